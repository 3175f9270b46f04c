// The JSON workspace reader on arbitrary bytes, read from a file as the program does.
#include "core/exceptions.h"
#include "io/jsonFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

const std::filesystem::path& scratchFile() {
    static const std::filesystem::path p =
        std::filesystem::temp_directory_path() / ("fuzz_jsonFile_" + std::to_string(::getpid()) + ".json");
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& path = scratchFile();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
    try {
        (void)tarvik::loadJSONFile(path.string());
    } catch (const tarvik::LoadException&) {
        // refusing bad input with a LoadException is the expected outcome
    }
    return 0;
}
