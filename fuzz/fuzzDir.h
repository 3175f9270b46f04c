#pragma once
// Shared harness of the fuzz targets whose loader reads a directory of
// several files. The input is a small container of sections, each a line
// "@@@@<name>" followed by the file's bytes ("@@@@procpar\n...@@@@fid\n<bytes>");
// sections whose name is one of the target's files are written into a fresh
// scratch directory, then the loader runs on it. A LoadException is the
// expected way to refuse bad input; anything else is a finding.
#include "core/exceptions.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

#include <unistd.h>

namespace tarvik::fuzz {

inline const std::filesystem::path& scratchDir(const std::string& stem) {
    static const std::filesystem::path p =
        std::filesystem::temp_directory_path() / (stem + "_" + std::to_string(::getpid()));
    return p;
}

// Writes the sections named in `names` into `dir` (emptied first); names may
// hold one subdirectory level ("datdir/data").
inline void writeSections(std::string_view in, const std::filesystem::path& dir, const std::set<std::string>& names) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir, ec);
    constexpr std::string_view MARK = "@@@@";  // four bytes: rare inside binary data
    std::size_t pos = in.find(MARK);
    while (pos != std::string_view::npos) {
        const std::size_t nameEnd = in.find('\n', pos);
        if (nameEnd == std::string_view::npos) return;
        const std::string name(in.substr(pos + MARK.size(), nameEnd - pos - MARK.size()));
        const std::size_t next = in.find(MARK, nameEnd + 1);
        const std::string_view body =
            in.substr(nameEnd + 1, next == std::string_view::npos ? std::string_view::npos : next - nameEnd - 1);
        if (names.count(name)) {
            const std::filesystem::path p = dir / name;
            std::filesystem::create_directories(p.parent_path(), ec);
            std::ofstream f(p, std::ios::binary);
            f.write(body.data(), static_cast<std::streamsize>(body.size()));
        }
        pos = next;
    }
}

template <class Load> int loadFromSections(const std::uint8_t* data, std::size_t size, const std::string& stem,
                                           const std::set<std::string>& names, Load load) {
    const std::filesystem::path& dir = scratchDir(stem);
    writeSections(std::string_view(reinterpret_cast<const char*>(data), size), dir, names);
    try {
        (void)load(dir);
    } catch (const LoadException&) {
    }
    return 0;
}

}  // namespace tarvik::fuzz
