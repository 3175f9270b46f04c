#pragma once
// Safe extraction of ZIP archives into a private temporary directory.
#include <cstdint>
#include <string>

namespace tarvik {

// A fresh directory that is removed with everything in it when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "tarvik");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

struct ZipLimits {
    std::uint64_t maxEntries = 10000;
    std::uint64_t maxEntryBytes = std::uint64_t(4) << 30;
    std::uint64_t maxTotalBytes = std::uint64_t(8) << 30;
    // Extracted bytes grow at most linearly with the archive: no more than
    // maxRatio times its size plus minAllowance (measured data compresses a
    // few times; a stream of zeros compresses a thousandfold).
    std::uint64_t maxRatio = 100;
    std::uint64_t minAllowance = std::uint64_t(64) << 20;
};

// Extracts every entry into `destDir` (an empty directory). Refuses, with a
// LoadException naming the archive, absolute names, drive letters, ".."
// components, symbolic links, encrypted entries, duplicate names and archives
// beyond the limits. Sizes are counted while reading; declared sizes are not
// trusted. On an error, what was written stays in destDir for its owner to remove.
void extractZip(const std::string& archivePath, const std::string& destDir, const ZipLimits& limits = {});

}  // namespace tarvik
