#include "support/largeallocs.h"

#include <atomic>

#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<std::size_t> least{0}; // 0: not counting
std::atomic<int> blocks{0};

void note(std::size_t size) {
    const std::size_t from = least.load(std::memory_order_relaxed);
    if (from != 0 && size >= from) blocks.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
#define LARGEALLOCS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LARGEALLOCS_SANITIZER 1
#endif
#endif

#ifdef LARGEALLOCS_SANITIZER
// The sanitizer runtime's own call (its header is not always installed with the compiler).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                        void (*free_hook)(const volatile void*));

namespace {
void onmalloc(const volatile void*, std::size_t size) { note(size); }
void onfree(const volatile void*) {}
} // namespace

namespace largeallocs {
void count(std::size_t from) {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(onmalloc, onfree) != 0;
    (void)installed;
    blocks = 0;
    least = from;
}
} // namespace largeallocs
#else
// The C library's own allocator under its second name: the blocks stay the library's, so its
// free() and everything else of it take them as ever.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_realloc(void* block, std::size_t size);

void* malloc(std::size_t size) {
    note(size);
    return __libc_malloc(size);
}
void* realloc(void* block, std::size_t size) {
    note(size);
    return __libc_realloc(block, size);
}
}

namespace largeallocs {
void count(std::size_t from) {
    blocks = 0;
    least = from;
}
} // namespace largeallocs
#endif

// A large picture may also take a mapping of its own (platform::largeimage): an anonymous
// mapping that can be written, asked for by the program or a library it calls. The C library's
// own mappings (its allocator's, threads' stacks) are made inside it and never pass here.
extern "C" void* mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) {
    using mapper = void* (*)(void*, std::size_t, int, int, int, off_t);
    static std::atomic<mapper> next{nullptr};
    static thread_local bool finding = false;
    mapper call = next.load(std::memory_order_acquire);
    if (!call && !finding) {
        finding = true;
        call = reinterpret_cast<mapper>(dlsym(RTLD_NEXT, "mmap"));
        finding = false;
        next.store(call, std::memory_order_release);
    }
    if ((flags & MAP_ANONYMOUS) && !(flags & MAP_STACK) && (protection & PROT_WRITE)) note(length);
    if (!call)
        return reinterpret_cast<void*>(syscall(SYS_mmap, address, length, protection, flags, fd, offset));
    return call(address, length, protection, flags, fd, offset);
}

namespace largeallocs {
int made() { return blocks.load(); }
void stop() { least = 0; }
} // namespace largeallocs
