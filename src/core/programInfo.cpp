#include "programInfo.h"

#include <system_error>

// Set by the build from the project version and the install layout; the
// fallbacks keep a bare compile of this file working.
#ifndef TARVIK_VERSION
#define TARVIK_VERSION "0"
#endif
#ifndef TARVIK_INSTALL_RESOURCES
#define TARVIK_INSTALL_RESOURCES "../share/tarvik"
#endif
#ifndef TARVIK_INSTALL_DOCS
#define TARVIK_INSTALL_DOCS "../share/doc/tarvik"
#endif

namespace tarvik {

namespace fs = std::filesystem;

namespace {
// Every resource folder holds the isotope table; icons alone could be a
// stray folder of pictures.
constexpr const char* kMarker = "IsotopeProperties";

bool holdsResources(const fs::path& dir) {
    std::error_code ec;
    return fs::is_regular_file(dir / kMarker, ec);
}
}  // namespace

const char* programVersion() { return TARVIK_VERSION; }

fs::path programPath(const char* argv0) {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && !self.empty()) return self;
    if (argv0 && *argv0) {
        const fs::path p = fs::weakly_canonical(fs::absolute(argv0, ec), ec);
        if (!ec) return p;
    }
    return {};
}

fs::path programDirectory(const char* argv0) { return programPath(argv0).parent_path(); }

std::vector<fs::path> resourceCandidates(const fs::path& programDir) {
    return {programDir, (programDir / TARVIK_INSTALL_RESOURCES).lexically_normal()};
}

std::optional<fs::path> findResourceDirectory(const fs::path& programDir) {
    for (const fs::path& dir : resourceCandidates(programDir))
        if (holdsResources(dir)) return dir;
    return std::nullopt;
}

fs::path documentDirectory(const fs::path& programDir) {
    if (holdsResources(programDir)) return programDir.parent_path();
    return (programDir / TARVIK_INSTALL_DOCS).lexically_normal();
}

std::string resourceReport(const fs::path& programDir, bool* found) {
    const auto dir = findResourceDirectory(programDir);
    if (found) *found = dir.has_value();
    if (dir) return "Resources: " + dir->string();
    std::string places;
    for (const fs::path& p : resourceCandidates(programDir)) places += (places.empty() ? "" : ", ") + p.string();
    return std::string("Resources: not found (no ") + kMarker + " in " + places + ")";
}

}  // namespace tarvik
