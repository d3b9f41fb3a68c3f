// How the kernel holds a piece of this process's memory, as it lists it in /proc/self/smaps: the
// mapping that holds an address, and whether the program advised it for large pages (the "hg"
// flag that madvise(MADV_HUGEPAGE) sets). The advice is what the program controls; whether the
// system then gives large pages depends on its settings and its free memory.
#pragma once
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace largepages {

constexpr std::uintptr_t largepage = 2 * 1024 * 1024;

struct mappingseen {
    bool found = false;
    std::uintptr_t start = 0, end = 0; // [start, end)
    bool advised = false;              // advised for large pages
};

inline mappingseen mappingat(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    mappingseen seen;
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        // A mapping's first line: "start-end perms offset dev inode [path]", in hexadecimal.
        const std::size_t dash = line.find('-');
        const std::size_t space = line.find(' ');
        if (dash != std::string::npos && space != std::string::npos && dash < space &&
            line.find_first_not_of("0123456789abcdef") == dash) {
            if (inside) return seen;
            const std::uintptr_t start = std::stoull(line.substr(0, dash), nullptr, 16);
            const std::uintptr_t end = std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16);
            inside = at >= start && at < end;
            if (inside) seen = {true, start, end, false};
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            std::istringstream flags(line.substr(8));
            for (std::string flag; flags >> flag;)
                if (flag == "hg") seen.advised = true;
        }
    }
    return seen;
}

} // namespace largepages
