// A ZIP archive of arbitrary bytes through the loader entry point: extraction
// into a temporary folder, detection and dispatch of what it holds, removal.
#include "fuzzFile.h"
#include "io/specIO.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tarvik::fuzz::loadFromBytes(data, size, "fuzz_zipArchive", ".zip",
                                       [](const std::string& p) { return tarvik::autoLoadSingle(p); });
}
