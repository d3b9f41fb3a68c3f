// Loaded ahead of a program (LD_PRELOAD), makes one file fail to be read, as a failing disk or
// a stick pulled halfway does: FAILREAD_FILE names the file (its path exactly as the program
// opens it), FAILREAD_AFTER how many reads of it go well first (0 when unset), counted over every
// open of it in the process, FAILREAD_ERRNO the cause, a number (EIO 5 when unset). Every read of
// the file after those fails, also through a new open. Opening it, looking at it and every other
// file go on as usual.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

bool isthefile(const char* path) {
    static const char* file = std::getenv("FAILREAD_FILE");
    return file && *file && path && std::strcmp(path, file) == 0;
}

int cause() {
    static const char* e = std::getenv("FAILREAD_ERRNO");
    return e && std::atoi(e) > 0 ? std::atoi(e) : EIO;
}

long goodreads() {
    static const char* n = std::getenv("FAILREAD_AFTER");
    return n && std::atol(n) > 0 ? std::atol(n) : 0;
}

// The descriptors open on the file, and the reads of it so far.
constexpr int tracked = 65536;
std::atomic<bool> marked[tracked];
std::atomic<long> reads{0};

void mark(int fd, bool on) {
    if (fd >= 0 && fd < tracked) marked[fd] = on;
}

// Whether this read of a descriptor fails: one on the file past the good reads.
bool fails(int fd) {
    if (fd < 0 || fd >= tracked || !marked[fd].load()) return false;
    if (reads.fetch_add(1) < goodreads()) return false;
    errno = cause();
    return true;
}

template <typename F> F next(const char* name) { return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name)); }

mode_t modeof(int flags, va_list& rest) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(rest, int)) : 0;
}

int opened(const char* path, int fd) {
    if (fd >= 0) mark(fd, isthefile(path));
    return fd;
}

} // namespace

#define VISIBLE extern "C" __attribute__((visibility("default")))

#define OPENLIKE(name, ...)                                                                                       \
    va_list rest;                                                                                                \
    va_start(rest, flags);                                                                                       \
    const mode_t mode = modeof(flags, rest);                                                                     \
    va_end(rest);                                                                                                \
    static auto real = next<decltype(&name)>(#name);                                                             \
    return opened(path, real(__VA_ARGS__, flags, mode));

VISIBLE int open(const char* path, int flags, ...) { OPENLIKE(open, path) }
VISIBLE int open64(const char* path, int flags, ...) { OPENLIKE(open64, path) }
VISIBLE int openat(int dir, const char* path, int flags, ...) { OPENLIKE(openat, dir, path) }
VISIBLE int openat64(int dir, const char* path, int flags, ...) { OPENLIKE(openat64, dir, path) }

VISIBLE int close(int fd) {
    mark(fd, false);
    static auto real = next<int (*)(int)>("close");
    return real(fd);
}

VISIBLE ssize_t read(int fd, void* data, size_t n) {
    if (fails(fd)) return -1;
    static auto real = next<ssize_t (*)(int, void*, size_t)>("read");
    return real(fd, data, n);
}

VISIBLE ssize_t pread(int fd, void* data, size_t n, off_t at) {
    if (fails(fd)) return -1;
    static auto real = next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    return real(fd, data, n, at);
}

VISIBLE ssize_t pread64(int fd, void* data, size_t n, off64_t at) {
    if (fails(fd)) return -1;
    static auto real = next<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
    return real(fd, data, n, at);
}

VISIBLE ssize_t readv(int fd, const struct iovec* parts, int count) {
    if (fails(fd)) return -1;
    static auto real = next<ssize_t (*)(int, const struct iovec*, int)>("readv");
    return real(fd, parts, count);
}
