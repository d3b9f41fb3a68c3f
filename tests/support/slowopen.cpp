// Loaded ahead of a program (LD_PRELOAD), makes every open of a file under one folder wait, as a
// loaded network home does: SLOWOPEN_FOLDER names the folder, SLOWOPEN_MS the wait (250 when
// unset). Opens elsewhere (the libraries, the fonts, the runtime folder's sockets) go at once.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool slowpath(const char* path) {
    static const char* folder = std::getenv("SLOWOPEN_FOLDER");
    if (!folder || !*folder || !path) return false;
    const std::size_t n = std::strlen(folder);
    return std::strncmp(path, folder, n) == 0 && (path[n] == '/' || path[n] == '\0');
}

void wait() {
    static const char* ms = std::getenv("SLOWOPEN_MS");
    const long wait = ms ? std::atol(ms) : 250;
    if (wait > 0) ::usleep(useconds_t(wait) * 1000);
}

template <typename F> F next(const char* name) { return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name)); }

mode_t modeof(int flags, va_list& rest) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(rest, int)) : 0;
}

} // namespace

#define VISIBLE extern "C" __attribute__((visibility("default")))

VISIBLE int open(const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = modeof(flags, rest);
    va_end(rest);
    if (slowpath(path)) wait();
    static auto real = next<int (*)(const char*, int, ...)>("open");
    return real(path, flags, mode);
}

VISIBLE int open64(const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = modeof(flags, rest);
    va_end(rest);
    if (slowpath(path)) wait();
    static auto real = next<int (*)(const char*, int, ...)>("open64");
    return real(path, flags, mode);
}

VISIBLE int openat(int dir, const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = modeof(flags, rest);
    va_end(rest);
    if (slowpath(path)) wait();
    static auto real = next<int (*)(int, const char*, int, ...)>("openat");
    return real(dir, path, flags, mode);
}

VISIBLE int openat64(int dir, const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = modeof(flags, rest);
    va_end(rest);
    if (slowpath(path)) wait();
    static auto real = next<int (*)(int, const char*, int, ...)>("openat64");
    return real(dir, path, flags, mode);
}

VISIBLE FILE* fopen(const char* path, const char* how) {
    if (slowpath(path)) wait();
    static auto real = next<FILE* (*)(const char*, const char*)>("fopen");
    return real(path, how);
}

VISIBLE FILE* fopen64(const char* path, const char* how) {
    if (slowpath(path)) wait();
    static auto real = next<FILE* (*)(const char*, const char*)>("fopen64");
    return real(path, how);
}
