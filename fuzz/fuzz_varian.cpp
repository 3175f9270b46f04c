// The Varian loader on an experiment directory built from the input (see
// fuzzDir.h): procpar with a raw fid, and a processed data file with procpar
// one level up.
#include "fuzzDir.h"
#include "io/varian.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tarvik::fuzz::loadFromSections(data, size, "fuzz_varian", {"procpar", "fid", "datdir/data"},
                                          [](const std::filesystem::path& dir) {
                                              try {
                                                  (void)tarvik::loadVarianFile((dir / "datdir").string());
                                              } catch (const tarvik::LoadException&) {
                                              }
                                              return tarvik::loadVarianFile(dir.string());
                                          });
}
