// The Magritek loader on a directory of acqu.par with .1d/.2d data files built
// from the input (see fuzzDir.h).
#include "fuzzDir.h"
#include "io/magritek.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tarvik::fuzz::loadFromSections(data, size, "fuzz_magritek", {"acqu.par", "data.1d", "data.2d", "other.2d"},
                                          [](const std::filesystem::path& dir) { return tarvik::loadMagritek(dir.string()); });
}
