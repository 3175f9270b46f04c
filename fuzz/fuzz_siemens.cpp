// The Siemens IMA reader on arbitrary bytes: the DICOM container through
// GDCM, then our own CSA header parsing.
#include "fuzzFile.h"
#include "io/siemens.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tarvik::fuzz::loadFromBytes(data, size, "fuzz_siemens", ".IMA",
                                       [](const std::string& p) { return tarvik::loadSiemensIMA(p); });
}
