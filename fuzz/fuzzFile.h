#pragma once
// Shared harness of the fuzz targets whose loader reads one file: the input
// bytes become a scratch file, then the loader runs on it. A LoadException is
// the expected way to refuse bad input; anything else is a finding.
#include "core/exceptions.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace tarvik::fuzz {

template <class Load>
int loadFromBytes(const std::uint8_t* data, std::size_t size, const std::string& stem, const std::string& ext,
                  Load load) {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / (stem + "_" + std::to_string(::getpid()) + ext);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
    try {
        (void)load(path.string());
    } catch (const LoadException&) {
    }
    return 0;
}

}  // namespace tarvik::fuzz
