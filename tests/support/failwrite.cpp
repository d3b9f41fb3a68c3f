// Loaded ahead of a program (LD_PRELOAD), makes one folder unusable for writing, as a read-only
// home or a full disk does (also for root, whom permissions would not stop): FAILWRITE_FOLDER
// names the folder, FAILWRITE_ERRNO the cause, a number (EACCES 13 when unset).
//   EACCES (and any cause but ENOSPC): what would create, change or remove anything under the
//   folder is refused (an open to write, a new folder, a removal, a rename); reading goes on.
//   ENOSPC: as a full disk, files and folders can still be made, but no byte reaches a file
//   opened under the folder (a write fails).
// Elsewhere everything goes on as usual.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool inside(const char* path) {
    static const char* folder = std::getenv("FAILWRITE_FOLDER");
    if (!folder || !*folder || !path) return false;
    const std::size_t n = std::strlen(folder);
    return std::strncmp(path, folder, n) == 0 && (path[n] == '/' || path[n] == '\0');
}

int cause() {
    static const char* e = std::getenv("FAILWRITE_ERRNO");
    return e && std::atoi(e) > 0 ? std::atoi(e) : EACCES;
}

bool full() { return cause() == ENOSPC; }

// The descriptors opened under the folder, whose writes fail on a full disk.
constexpr int tracked = 65536;
std::atomic<bool> marked[tracked];

void mark(int fd, bool on) {
    if (fd >= 0 && fd < tracked) marked[fd] = on;
}
bool ismarked(int fd) { return fd >= 0 && fd < tracked && marked[fd].load(); }

bool changes(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0; }
bool changes(const char* how) { return how && std::strpbrk(how, "wa+") != nullptr; }

template <typename F> F next(const char* name) { return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name)); }

mode_t modeof(int flags, va_list& rest) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(rest, int)) : 0;
}

// An open under the folder: refused, or tracked for its writes. -2: go on as usual.
int refuse(const char* path, int flags) {
    if (!inside(path) || !changes(flags) || full()) return -2;
    errno = cause();
    return -1;
}

int opened(const char* path, int fd) {
    if (fd >= 0) mark(fd, inside(path) && full());
    return fd;
}

} // namespace

#define VISIBLE extern "C" __attribute__((visibility("default")))

#define OPENLIKE(name, ...)                                                                                       \
    va_list rest;                                                                                                \
    va_start(rest, flags);                                                                                       \
    const mode_t mode = modeof(flags, rest);                                                                     \
    va_end(rest);                                                                                                \
    if (const int r = refuse(path, flags); r != -2) return r;                                                    \
    static auto real = next<decltype(&name)>(#name);                                                             \
    return opened(path, real(__VA_ARGS__, flags, mode));

VISIBLE int open(const char* path, int flags, ...) { OPENLIKE(open, path) }
VISIBLE int open64(const char* path, int flags, ...) { OPENLIKE(open64, path) }
VISIBLE int openat(int dir, const char* path, int flags, ...) { OPENLIKE(openat, dir, path) }
VISIBLE int openat64(int dir, const char* path, int flags, ...) { OPENLIKE(openat64, dir, path) }

VISIBLE int creat(const char* path, mode_t mode) { return open(path, O_WRONLY | O_CREAT | O_TRUNC, mode); }
VISIBLE int creat64(const char* path, mode_t mode) { return open64(path, O_WRONLY | O_CREAT | O_TRUNC, mode); }

VISIBLE FILE* fopen(const char* path, const char* how) {
    if (inside(path) && changes(how) && !full()) {
        errno = cause();
        return nullptr;
    }
    static auto real = next<FILE* (*)(const char*, const char*)>("fopen");
    FILE* f = real(path, how);
    if (f) mark(fileno(f), inside(path) && full());
    return f;
}

VISIBLE FILE* fopen64(const char* path, const char* how) { return fopen(path, how); }

VISIBLE int close(int fd) {
    mark(fd, false);
    static auto real = next<int (*)(int)>("close");
    return real(fd);
}

VISIBLE ssize_t write(int fd, const void* data, size_t n) {
    if (ismarked(fd) && n > 0) {
        errno = ENOSPC;
        return -1;
    }
    static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    return real(fd, data, n);
}

VISIBLE ssize_t pwrite(int fd, const void* data, size_t n, off_t at) {
    if (ismarked(fd) && n > 0) {
        errno = ENOSPC;
        return -1;
    }
    static auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    return real(fd, data, n, at);
}

VISIBLE ssize_t pwrite64(int fd, const void* data, size_t n, off64_t at) {
    if (ismarked(fd) && n > 0) {
        errno = ENOSPC;
        return -1;
    }
    static auto real = next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    return real(fd, data, n, at);
}

VISIBLE ssize_t writev(int fd, const struct iovec* parts, int count) {
    if (ismarked(fd)) {
        errno = ENOSPC;
        return -1;
    }
    static auto real = next<ssize_t (*)(int, const struct iovec*, int)>("writev");
    return real(fd, parts, count);
}

#define REFUSED(path)                                                                                            \
    if (inside(path) && !full()) {                                                                               \
        errno = cause();                                                                                         \
        return -1;                                                                                               \
    }

VISIBLE int mkdir(const char* path, mode_t mode) {
    struct stat st;
    if (inside(path) && !full() && ::stat(path, &st) != 0) {
        errno = cause();
        return -1;
    }
    static auto real = next<int (*)(const char*, mode_t)>("mkdir");
    return real(path, mode);
}

VISIBLE int unlink(const char* path) {
    REFUSED(path)
    static auto real = next<int (*)(const char*)>("unlink");
    return real(path);
}

VISIBLE int remove(const char* path) {
    REFUSED(path)
    static auto real = next<int (*)(const char*)>("remove");
    return real(path);
}

VISIBLE int rename(const char* from, const char* to) {
    REFUSED(from)
    REFUSED(to)
    static auto real = next<int (*)(const char*, const char*)>("rename");
    return real(from, to);
}
