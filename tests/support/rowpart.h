// A test whose rows the build splits over several runs, each with an X server of its own
// (cmake/modules.cmake, ROWPARTS): VIMRANO_ROWPART=k/n has this run take the k-th, (k+n)-th, ...
// row (counted from 1). Without it, as in a direct run, the run takes every row.
#pragma once
#include <cstddef>
#include <cstdio>
#include <cstdlib>

inline bool rowofthispart(std::size_t row) {
    const char* part = std::getenv("VIMRANO_ROWPART");
    unsigned k = 0, n = 0;
    if (!part || std::sscanf(part, "%u/%u", &k, &n) != 2 || n == 0 || k == 0 || k > n) return true;
    return row % n == k - 1;
}
