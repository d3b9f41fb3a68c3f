// Loads the module given and has the dynamic loader place its thread-local block in the heap
// at 16 bytes past a page boundary, then ends normally, leaving the leak check to run at the
// exit. With the compiled-in sanitizer defaults the check must end cleanly; a leak checker
// that takes such a block for an older C library's layout reads a wrong range and faults.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "dtlsexit: %s\n", dlerror());
        return 2;
    }
    auto tlsblock = reinterpret_cast<char* (*)()>(dlsym(module, "tlsblock"));
    if (!tlsblock) return 2;
    // Blocks as small as the thread-local one come from one run of slots, 32 bytes apart under
    // AddressSanitizer: take them until the next one stands 16 bytes past a page boundary.
    std::vector<void*> taken;
    bool placed = false;
    for (int i = 0; i < 100000 && !placed; ++i) {
        void* p = std::malloc(8);
        taken.push_back(p);
        placed = (reinterpret_cast<std::uintptr_t>(p) + 32) % 4096 == 16;
    }
    const auto block = reinterpret_cast<std::uintptr_t>(tlsblock());
    std::printf("thread-local block at %#lx (%s)\n", static_cast<unsigned long>(block),
                block % 4096 == 16 ? "16 bytes past a page boundary" : "elsewhere");
    std::fflush(stdout);
    for (void* p : taken) std::free(p);
    return block % 4096 == 16 ? 0 : 3;
}
