// Loaded ahead of a program (LD_PRELOAD), makes the reading of one folder's entries fail partway,
// as a failing disk or a stick pulled during a listing does: FAILREADDIR_FOLDER names the folder
// (a "/" at its end or not), FAILREADDIR_AFTER how many entries each opening of it gives first
// (2 when unset), FAILREADDIR_ERRNO the cause, a number (EIO 5 when unset). Each read of its
// entries after those gives none with that cause, also through a new opening. Every other folder
// reads as usual.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string trimmed(const char* path) {
    std::string p = path ? path : "";
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

bool isthefolder(const char* path) {
    static const char* folder = std::getenv("FAILREADDIR_FOLDER");
    return folder && *folder && path && trimmed(path) == trimmed(folder);
}

int cause() {
    static const char* e = std::getenv("FAILREADDIR_ERRNO");
    return e && std::atoi(e) > 0 ? std::atoi(e) : EIO;
}

long goodentries() {
    static const char* n = std::getenv("FAILREADDIR_AFTER");
    return n && std::atol(n) >= 0 && *n ? std::atol(n) : 2;
}

// The openings of the folder now open, each with the entries it gave so far.
constexpr int tracked = 64;
std::atomic<DIR*> openings[tracked];
std::atomic<long> given[tracked];

int slotof(DIR* dir) {
    for (int i = 0; i < tracked; ++i)
        if (dir && openings[i].load() == dir) return i;
    return -1;
}

template <typename F> F next(const char* name) { return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name)); }

// Whether this read of an opening fails: one of the folder's, past its good entries.
bool fails(DIR* dir) {
    const int slot = slotof(dir);
    if (slot < 0 || given[slot].fetch_add(1) < goodentries()) return false;
    errno = cause();
    return true;
}

} // namespace

#define VISIBLE extern "C" __attribute__((visibility("default")))

VISIBLE DIR* opendir(const char* path) {
    static auto real = next<DIR* (*)(const char*)>("opendir");
    DIR* dir = real(path);
    if (dir && isthefolder(path))
        for (int i = 0; i < tracked; ++i) {
            DIR* none = nullptr;
            if (openings[i].compare_exchange_strong(none, dir)) {
                given[i] = 0;
                break;
            }
        }
    return dir;
}

VISIBLE int closedir(DIR* dir) {
    const int slot = slotof(dir);
    if (slot >= 0) openings[slot] = nullptr;
    static auto real = next<int (*)(DIR*)>("closedir");
    return real(dir);
}

VISIBLE struct dirent* readdir(DIR* dir) {
    if (fails(dir)) return nullptr;
    static auto real = next<struct dirent* (*)(DIR*)>("readdir");
    return real(dir);
}

VISIBLE struct dirent64* readdir64(DIR* dir) {
    if (fails(dir)) return nullptr;
    static auto real = next<struct dirent64* (*)(DIR*)>("readdir64");
    return real(dir);
}
