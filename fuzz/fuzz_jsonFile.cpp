// The JSON workspace reader on arbitrary bytes, read from a file as the program does.
#include "fuzzFile.h"
#include "io/jsonFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tarvik::fuzz::loadFromBytes(data, size, "fuzz_jsonFile", ".json",
                                       [](const std::string& p) { return tarvik::loadJSONFile(p); });
}
