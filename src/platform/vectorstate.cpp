#include "platform/vectorstate.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cstdint>

#include <cpuid.h>
#include <immintrin.h>

namespace platform {

namespace {

bool haswideunits() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return has;
}

// Whether the processor reports which register states are in use (XGETBV with ECX = 1).
bool reportsinuse() {
    static const bool has = [] {
        if (!haswideunits()) return false;
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid_count(13, 1, &a, &b, &c, &d)) return false;
        return (a & (1u << 2)) != 0;
    }();
    return has;
}

__attribute__((target("avx"))) void zeroupper() { _mm256_zeroupper(); }

} // namespace

void settlevectorunits() {
    if (haswideunits()) zeroupper();
}

bool vectorunitsunsettled() {
    if (!reportsinuse()) return false;
    std::uint32_t lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(1));
    (void)hi;
    // Bit 2: the upper halves of the 256-bit registers.
    return (lo & (1u << 2)) != 0;
}

} // namespace platform

#else

namespace platform {

void settlevectorunits() {}
bool vectorunitsunsettled() { return false; }

} // namespace platform

#endif
