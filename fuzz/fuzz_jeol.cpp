// The JEOL Delta loader on arbitrary bytes, read from a .jdf file as the program does.
#include "fuzzFile.h"
#include "io/jeol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tarvik::fuzz::loadFromBytes(data, size, "fuzz_jeol", ".jdf",
                                       [](const std::string& p) { return tarvik::loadJEOLDelta(p); });
}
