// The JCAMP-DX reader on arbitrary bytes.
#include "fuzzFile.h"
#include "io/jcamp.h"

// Writes the whole input to a scratch file ending in .dx and runs loadJCAMP on that path.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tarvik::fuzz::loadFromBytes(data, size, "fuzz_jcamp", ".dx",
                                       [](const std::string& p) { return tarvik::loadJCAMP(p); });
}
