// The Bruker EPR reader on arbitrary bytes: the input is split at its first
// NUL byte into the ".par" text and the ".spc" data.
#include "core/exceptions.h"
#include "io/brukerEPR.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

void put(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string base =
        (std::filesystem::temp_directory_path() / ("fuzz_brukerEPR_" + std::to_string(::getpid()))).string();
    std::size_t cut = 0;
    while (cut < size && data[cut] != 0) ++cut;
    put(base + ".par", data, cut);
    put(base + ".spc", data + std::min(cut + 1, size), size - std::min(cut + 1, size));
    try {
        (void)tarvik::loadBrukerEPR(base);
    } catch (const tarvik::LoadException&) {
    }
    return 0;
}
