// The Minispec reader on arbitrary bytes.
#include "fuzzFile.h"
#include "io/minispec.h"

// Writes the whole input to a scratch file ending in .sig and runs loadMinispec on that path.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tarvik::fuzz::loadFromBytes(data, size, "fuzz_minispec", ".sig",
                                       [](const std::string& p) { return tarvik::loadMinispec(p); });
}
