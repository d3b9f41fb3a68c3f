// Makes the one memory fault SANITIZERFAULT names, for the check that the sanitizers' compiled-in
// defaults (sanitizeroptions.cpp, linked here as into every test program and both programs) still
// report it (sanitizers_test.cpp). "none" makes no fault and must end cleanly.
//
//   useafterfree          a small block read right after it was freed
//   useafterfreelater     a small block read after SANITIZERFAULT_FREED_MB megabytes of other
//                         blocks were freed in between and then many blocks of its size were
//                         taken (and kept), as a program goes on after the free
//   largeuseafterfree     a block of 8 MB (a picture's size: a mapping of its own) read after its free
//   overflow              a small block written one byte past its end
//   largeoverflow         a block of 8 MB read one byte past its end
//   leak                  a block whose only pointer is lost; found by the check at the exit
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The faults below are made on purpose; the compiler sees some of them.
#pragma GCC diagnostic ignored "-Wuse-after-free"

namespace {

// Every block passes through here, so that the compiler keeps each allocation and access.
char* volatile held = nullptr;
// Blocks kept to the end (reachable: no leak).
char* kept[20000];

constexpr std::size_t small = 64;
constexpr std::size_t large = std::size_t{8} << 20;

[[gnu::noinline]] char* takeblock(std::size_t size) {
    auto* p = static_cast<char*>(std::malloc(size));
    if (p) std::memset(p, 1, size < 4096 ? size : 4096);
    held = p;
    return held;
}

[[gnu::noinline]] int readat(char* p, std::size_t at) { return static_cast<volatile char*>(p)[at]; }

[[gnu::noinline]] void leakablock() {
    takeblock(4096);
    held = nullptr;
}

} // namespace

int main() {
    const char* name = std::getenv("SANITIZERFAULT");
    const std::string fault = name ? name : "";
    if (fault == "none") {
        // The same traffic as the faults, done right.
        for (int i = 0; i < 1000; ++i) std::free(takeblock(small));
        std::free(takeblock(large));
        held = nullptr;
        return 0;
    }
    if (fault == "useafterfree") {
        char* p = takeblock(small);
        std::free(p);
        return readat(p, 8);
    }
    if (fault == "useafterfreelater") {
        const char* mb = std::getenv("SANITIZERFAULT_FREED_MB");
        const std::size_t blocks = (mb ? std::strtoul(mb, nullptr, 10) : 0) * 16;
        char* p = takeblock(small);
        std::free(p);
        for (std::size_t i = 0; i < blocks; ++i) std::free(takeblock(std::size_t{64} << 10));
        // Once out of the freed blocks held back, its place is taken again by one of these:
        // the read then meets a live block and goes unseen.
        for (char*& k : kept) k = takeblock(small);
        readat(p, 8);
        return 0;
    }
    if (fault == "largeuseafterfree") {
        char* p = takeblock(large);
        std::free(p);
        return readat(p, large / 2);
    }
    if (fault == "overflow") {
        char* p = takeblock(small);
        static_cast<volatile char*>(p)[small] = 2;
        std::free(p);
        return 0;
    }
    if (fault == "largeoverflow") {
        char* p = takeblock(large);
        const int c = readat(p, large);
        std::free(p);
        return c;
    }
    if (fault == "leak") {
        leakablock();
        return 0;
    }
    std::fprintf(stderr, "sanitizerfaults: no fault \"%s\"\n", fault.c_str());
    return 2;
}
