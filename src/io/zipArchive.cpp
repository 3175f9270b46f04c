/*
 * Extracts a ZIP archive entry by entry into a destination directory, and provides TempDir, a
 * directory made with mkdtemp under the system temp path and removed recursively when destroyed.
 * extractZip opens the archive read-only and checks the entry count. It works out a total byte
 * budget from the archive's size on disk, then checks each entry's name with safeComponents and
 * refuses encrypted entries and Unix symbolic links. Each entry then becomes a directory or is
 * streamed through one buffer into a newly created file. Sizes are checked against declared sizes
 * first and then against the bytes actually read, and any refusal throws LoadException.
 */
#include "zipArchive.h"

#include "core/exceptions.h"

#include <zip.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& prefix) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    // temp_directory_path reports an error when it finds no usable temporary location; the fixed
    // /tmp is used then.
    if (ec) base = "/tmp";
    std::string tmpl = (base / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the six X characters inside tmpl's own buffer and creates the directory
    // with mode 0700, so the rewritten string is the real path kept in path_.
    if (!::mkdtemp(tmpl.data()))
        throw LoadException("Could not create a temporary directory: " + std::string(std::strerror(errno)));
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; a directory that cannot be
    // removed is left behind without notice.
    fs::remove_all(path_, ec);
}

namespace {

// Deleters for unique_ptr, so the archive and each open entry are released on every exit,
// including the many throws below; zip_discard closes without writing anything back.
struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Splits an entry name at '/' and '\' (archives made on Windows use either)
// and refuses anything that could leave the extraction directory.
std::vector<std::string> safeComponents(const std::string& name, const std::string& archive) {
    // refuse never returns normally, so every check below that calls it ends the extraction.
    auto refuse = [&](const std::string& why) -> void {
        throw LoadException("Refused entry '" + name + "' of " + archive + ": " + why);
    };
    if (name.empty()) refuse("empty name");
    if (name[0] == '/' || name[0] == '\\') refuse("absolute path");
    // A letter followed by a colon, as in "C:x", is a Windows drive prefix even without a
    // separator.
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
        refuse("drive letter");
    std::vector<std::string> parts;
    std::string cur;
    // Empty components from repeated or trailing separators are dropped: "a//b/" gives {"a", "b"}.
    for (char c : name) {
        if (c == '/' || c == '\\') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    // Only whole ".." components are refused, so "..x" passes; a colon anywhere in a component is
    // refused because Windows reads it as a drive or alternate data stream.
    for (const auto& p : parts) {
        if (p == "..") refuse("parent directory component");
        if (p.find(':') != std::string::npos) refuse("drive letter or stream name");
    }
    return parts;
}

}  // namespace

void extractZip(const std::string& archivePath, const std::string& destDir, const ZipLimits& limits) {
    int err = 0;
    std::unique_ptr<zip_t, ZipCloser> za(zip_open(archivePath.c_str(), ZIP_RDONLY, &err));
    if (!za) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        const std::string why = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        throw LoadException("Could not open ZIP archive " + archivePath + ": " + why);
    }
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    if (count < 0) throw LoadException("Could not read ZIP archive " + archivePath);
    if (static_cast<std::uint64_t>(count) > limits.maxEntries)
        throw LoadException("ZIP archive " + archivePath + " has too many entries");

    const fs::path dest(destDir);
    std::uint64_t total = 0;
    std::error_code sizeError;
    const std::uint64_t archiveBytes = fs::file_size(archivePath, sizeError);
    // With the defaults a 10 MiB archive allows 10·100 + 64 = 1064 MiB, below the 8 GiB cap, so
    // maxTotal is 1064 MiB; if the size cannot be read only minAllowance (64 MiB) is allowed.
    // Clamping the size to UINT64_MAX / maxRatio / 2 keeps the product within half the range, so
    // the multiplication cannot wrap.
    const std::uint64_t byRatio = sizeError ? limits.minAllowance
                                            : std::min<std::uint64_t>(archiveBytes, UINT64_MAX / limits.maxRatio / 2) *
                                                      limits.maxRatio +
                                                  limits.minAllowance;
    const std::uint64_t maxTotal = std::min(limits.maxTotalBytes, byRatio);
    // One 64 KiB buffer is reused for every entry.
    std::vector<char> buf(1 << 16);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto idx = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za.get(), idx, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) || !st.name)
            throw LoadException("Could not read entry " + std::to_string(i) + " of ZIP archive " + archivePath);
        const std::string name = st.name;
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            throw LoadException("Encrypted entry '" + name + "' in ZIP archive " + archivePath);
        zip_uint8_t opsys = 0;
        zip_uint32_t attr = 0;
        // Unix archivers keep st_mode in the upper 16 bits of the external attributes; only
        // entries marked as Unix with the link type are caught, and entries whose attributes
        // cannot be read pass.
        if (zip_file_get_external_attributes(za.get(), idx, 0, &opsys, &attr) == 0 && opsys == ZIP_OPSYS_UNIX &&
            ((attr >> 16) & S_IFMT) == S_IFLNK)
            throw LoadException("Refused entry '" + name + "' of " + archivePath + ": symbolic link");
        const std::vector<std::string> parts = safeComponents(name, archivePath);
        // A trailing separator marks a directory entry; name is non-empty here because
        // safeComponents refuses empty names.
        const bool isDir = name.back() == '/' || name.back() == '\\';
        if (parts.empty()) {
            if (isDir) continue;  // "./"-like root entry
            throw LoadException("Refused entry '" + name + "' of " + archivePath + ": empty name");
        }
        fs::path target = dest;
        // Joining component by component turns both separator kinds into native joins below dest.
        for (const auto& p : parts) target /= p;
        std::error_code ec;
        if (isDir) {
            fs::create_directories(target, ec);
            if (ec) throw LoadException("Could not extract '" + name + "' of " + archivePath + ": " + ec.message());
            continue;
        }
        // Early refusal from the declared size when one is present. maxTotal - min(total,
        // maxTotal) is the budget left without unsigned underflow: with a 1064 MiB cap and 1000
        // MiB written, 64 MiB are left, so a declared 100 MiB entry is refused before any byte is
        // read.
        if ((st.valid & ZIP_STAT_SIZE) && (st.size > limits.maxEntryBytes || st.size > maxTotal - std::min(total, maxTotal)))
            throw LoadException("Entry '" + name + "' of ZIP archive " + archivePath + " is too large");
        fs::create_directories(target.parent_path(), ec);
        if (ec) throw LoadException("Could not extract '" + name + "' of " + archivePath + ": " + ec.message());

        // zf is declared before guard, so on a throw the descriptor is closed first, then the
        // entry, and the archive last.
        std::unique_ptr<zip_file_t, ZipFileCloser> zf(zip_fopen_index(za.get(), idx, 0));
        if (!zf) throw LoadException("Could not read entry '" + name + "' of ZIP archive " + archivePath);
        // O_EXCL and O_NOFOLLOW: a duplicate name or anything already in the way is refused
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            throw LoadException("Could not extract '" + name + "' of " + archivePath + ": " + std::strerror(errno));
        // Closes the descriptor on every exit from this iteration; the result of close is not
        // checked.
        struct FdGuard {
            int fd;
            ~FdGuard() { ::close(fd); }
        } guard{fd};
        std::uint64_t written = 0;
        for (;;) {
            const zip_int64_t n = zip_fread(zf.get(), buf.data(), buf.size());
            if (n < 0) throw LoadException("Could not read entry '" + name + "' of ZIP archive " + archivePath);
            if (n == 0) break;
            // Both limits are checked after a chunk is read but before it is written, so a chunk
            // that crosses a limit never reaches the disk.
            written += static_cast<std::uint64_t>(n);
            total += static_cast<std::uint64_t>(n);
            if (written > limits.maxEntryBytes)
                throw LoadException("Entry '" + name + "' of ZIP archive " + archivePath + " is too large");
            if (total > maxTotal)
                throw LoadException("ZIP archive " + archivePath + " expands to more than " + std::to_string(maxTotal >> 20) +
                                    " MiB");
            const char* p = buf.data();
            auto left = static_cast<std::size_t>(n);
            // write may store only part of the chunk or be interrupted by a signal; the loop
            // advances by what was written and retries on EINTR.
            while (left > 0) {
                const ssize_t w = ::write(fd, p, left);
                if (w < 0) {
                    if (errno == EINTR) continue;
                    throw LoadException("Could not extract '" + name + "' of " + archivePath + ": " +
                                        std::strerror(errno));
                }
                p += w;
                left -= static_cast<std::size_t>(w);
            }
        }
    }
}

}  // namespace tarvik
