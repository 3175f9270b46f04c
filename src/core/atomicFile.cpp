#include "atomicFile.h"

#include "exceptions.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik {

namespace fs = std::filesystem;

void writeFileAtomic(const std::string& path, std::string_view bytes) {
    const fs::path target(path);
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    std::string tmpl = (dir / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
    auto fail = [&](const std::string& why) {
        throw SpectrumException("Could not save '" + path + "': " + why);
    };
    int fd = mkstemp(tmpl.data());
    if (fd < 0) fail(std::strerror(errno));
    auto cleanup = [&] {
        if (fd >= 0) ::close(fd);
        ::unlink(tmpl.c_str());
    };
    // keep the permissions of the file being replaced, else the usual ones
    struct stat st {};
    mode_t mode = 0666;
    if (::stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    ::fchmod(fd, mode);
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t w = ::write(fd, p, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            const std::string why = std::strerror(errno);
            cleanup();
            fail(why);
        }
        p += w;
        left -= static_cast<std::size_t>(w);
    }
    if (::fsync(fd) != 0) {
        const std::string why = std::strerror(errno);
        cleanup();
        fail(why);
    }
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) {
        const std::string why = std::strerror(errno);
        cleanup();
        fail(why);
    }
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        cleanup();
        fail(why);
    }
}

}  // namespace tarvik
