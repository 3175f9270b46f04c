#pragma once
// The programs' version and where they find what they read at run time. A
// build tree (or an unpacked archive) keeps the resources beside the program;
// an installed tree keeps them in the data folder, found relative to the
// program so that the tree may be moved (DESTDIR, an unpacked package).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvik {

// "1.0": the version of the whole project.
const char* programVersion();

// The running executable. `argv0` serves where the system cannot tell (no
// /proc); empty when neither gives an answer.
std::filesystem::path programPath(const char* argv0 = nullptr);
// Its folder.
std::filesystem::path programDirectory(const char* argv0 = nullptr);

// Where the resources of a program in `programDir` may be, in the order
// looked at: the program's own folder, then the installed data folder.
std::vector<std::filesystem::path> resourceCandidates(const std::filesystem::path& programDir);

// The first candidate that holds the resources (its isotope table), or
// nullopt when none does.
std::optional<std::filesystem::path> findResourceDirectory(const std::filesystem::path& programDir);

// The folder of the reference manual and the tutorial: the folder above the
// resources in a build tree, the installed documentation folder otherwise.
std::filesystem::path documentDirectory(const std::filesystem::path& programDir);

// The second line of `--version`: "Resources: DIR", or a line naming the
// places looked at when none holds them. `found` tells which.
std::string resourceReport(const std::filesystem::path& programDir, bool* found = nullptr);

}  // namespace tarvik
