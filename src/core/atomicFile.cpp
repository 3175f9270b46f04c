#include "atomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik {

namespace fs = std::filesystem;

namespace {

std::string errnoText() { return std::strerror(errno); }

// The file a save to `path` replaces: the final target of a chain of symbolic
// links (which need not exist yet), else the path itself.
std::string finalTarget(const std::string& path) {
    fs::path p(path);
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(p, ec))) return p.string();
        const fs::path next = fs::read_symlink(p, ec);
        if (ec) return p.string();
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    throw SpectrumException("Could not save '" + path + "': too many levels of symbolic links");
}

// Temporary files of our own that no save holds any more (a save holds a lock
// on its file until it ends). Other files are never touched.
void removeStaleTemporaries(const fs::path& dir) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(SAVE_TEMP_PREFIX, 0) != 0) continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        if (::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type == F_UNLCK) ::unlink(it->path().c_str());
        ::close(fd);
    }
}

}  // namespace

AtomicSave::AtomicSave(const std::string& path, const SaveOptions& options) : path_(path), target_(finalTarget(path)) {
    const fs::path target(target_);
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";

    struct stat st {};
    const bool exists = ::stat(target_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) fail("it is a folder");
    if (exists && !options.replaceReadOnly) {
        const bool noWriteBits = (st.st_mode & 0222) == 0;
        if (noWriteBits || (::access(target_.c_str(), W_OK) != 0 && errno == EACCES))
            throw ReadOnlyTargetException(path_);
    }
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
        if (errno == EACCES)
            fail("the folder '" + dir.string() + "' is not writable (the file is saved through a new file beside it)");
        if (errno == EROFS) fail("the folder '" + dir.string() + "' is on a read-only file system");
    }

    removeStaleTemporaries(dir);
    // short, whatever the length of the target's name (names up to 255 bytes save)
    const std::string name = target.filename().string();
    std::size_t keep = std::min<std::size_t>(name.size(), 24);
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    const std::string stem = name.substr(0, keep);
    temp_ = (dir / (std::string(SAVE_TEMP_PREFIX) + stem + "-XXXXXX")).string();
    fd_ = ::mkstemp(temp_.data());
    if (fd_ < 0) {
        const int err = errno;
        temp_.clear();
        if (err == EACCES) fail("the folder '" + dir.string() + "' is not writable");
        fail(std::strerror(err));
    }
    ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
    // marks the file as in use for other saves' clean-up; a lock of the open
    // file itself, so that a library reopening and closing it (matio, HDF5,
    // which takes flock locks of its own) neither drops nor meets it
    struct flock inUse {};
    inUse.l_type = F_WRLCK;
    inUse.l_whence = SEEK_SET;
    ::fcntl(fd_, F_OFD_SETLK, &inUse);
    // keep the permissions of the file being replaced, else the usual ones
    mode_t mode = 0666;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    ::fchmod(fd_, mode);
}

AtomicSave::~AtomicSave() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void AtomicSave::fail(const std::string& why) const { throw SpectrumException("Could not save '" + path_ + "': " + why); }

void AtomicSave::write(std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t w = ::write(fd_, p, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            fail(errnoText());
        }
        p += w;
        left -= static_cast<std::size_t>(w);
    }
}

void AtomicSave::commit() {
    if (::fsync(fd_) != 0) fail(errnoText());
    // renamed while still open (and locked), so no other save's clean-up takes it
    if (::rename(temp_.c_str(), target_.c_str()) != 0) fail(errnoText());
    committed_ = true;
    ::close(fd_);
    fd_ = -1;
}

void writeFileAtomic(const std::string& path, std::string_view bytes, const SaveOptions& options) {
    AtomicSave save(path, options);
    save.write(bytes);
    save.commit();
}

}  // namespace tarvik
