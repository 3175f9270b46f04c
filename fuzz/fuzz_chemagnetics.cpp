// The Chemagnetics loader on a directory of acq, acq_2 and data built from the
// input (see fuzzDir.h).
#include "fuzzDir.h"
#include "io/chemagnetics.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tarvik::fuzz::loadFromSections(data, size, "fuzz_chemagnetics", {"acq", "acq_2", "data"},
                                          [](const std::filesystem::path& dir) { return tarvik::loadChemFile(dir.string()); });
}
