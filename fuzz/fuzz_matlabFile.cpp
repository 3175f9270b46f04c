// The MATLAB workspace reader (level 5 and 7.3) on arbitrary bytes, read from a file.
#include "fuzzFile.h"
#include "io/matlabFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tarvik::fuzz::loadFromBytes(data, size, "fuzz_matlabFile", ".mat",
                                       [](const std::string& p) { return tarvik::loadMatlabFile(p); });
}
