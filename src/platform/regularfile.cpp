#include "platform/regularfile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int openregular(const char* path, int flags, unsigned permission) {
    // O_NONBLOCK makes the open of a pipe return at once; O_NOCTTY keeps a terminal from
    // becoming ours. Neither changes what an open of a regular file does.
    const int fd = ::open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode_t(permission));
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
        return -1;
    }
    const int mode = ::fcntl(fd, F_GETFL);
    if (mode < 0 || ::fcntl(fd, F_SETFL, mode & ~O_NONBLOCK) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

bool notregular(int error) { return error == EISDIR || error == ENXIO; }

fileversion versionof(const struct stat& st) {
    fileversion v;
    if (!S_ISREG(st.st_mode)) return v;
    v.device = std::uint64_t(st.st_dev);
    v.inode = std::uint64_t(st.st_ino);
    v.size = std::int64_t(st.st_size);
    v.modified = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return v;
}

fileversion versionat(const char* path) {
    struct stat st;
    if (::stat(path, &st) != 0) return fileversion{};
    return versionof(st);
}

} // namespace platform
