// The SIMPSON reader (text and BINARY data) on arbitrary bytes.
#include "fuzzFile.h"
#include "io/simpson.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tarvik::fuzz::loadFromBytes(data, size, "fuzz_simpson", ".fid",
                                       [](const std::string& p) { return tarvik::loadSimpsonFile(p); });
}
