// The NMRPipe loader on a file and the members of a numbered series built from
// the input (see fuzzDir.h): test1.ft3 is loaded, test2.ft3 and test3.ft3 can
// complete a series.
#include "fuzzDir.h"
#include "io/pipe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tarvik::fuzz::loadFromSections(data, size, "fuzz_pipe", {"test1.ft3", "test2.ft3", "test3.ft3"},
                                          [](const std::filesystem::path& dir) { return tarvik::loadPipe((dir / "test1.ft3").string()); });
}
