// What this process may still take of the machine's memory. The machine's physical memory is not
// the answer inside a container, a desktop session's slice or a school's locked-down account:
// a memory cgroup's limit (the process's own group or any group above it), the address-space
// limit and the memory the system still has available all bound it, and the least of them is
// what a large allocation may count on without the kernel's out-of-memory killer taking the
// program, and the board with it.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

struct memorylimits {
    std::int64_t physical = -1;  // MemTotal; -1 unknown
    std::int64_t available = -1; // MemAvailable; -1 unknown
    // The least room left under a memory cgroup's limit, over the process's own group and every
    // group above it that the system shows (cgroup v2 memory.max, v1 memory.limit_in_bytes and
    // the hierarchical limit v1 reports): the limit less what the group holds, its page cache
    // that the kernel can drop at once (inactive file pages) not counted. -1 without a limit.
    std::int64_t cgroupheadroom = -1;
    std::int64_t cgrouplimit = -1;   // the limit of the group that leaves the least room; -1 none
    std::int64_t addresslimit = -1;  // RLIMIT_AS (its soft value); -1 unlimited
    std::int64_t addressinuse = -1;  // the process's address space now (VmSize); -1 unknown
};

// Reads the limits from the system's files below `root`: "" reads the running system's
// (/proc/meminfo, /proc/self/cgroup, /proc/self/mountinfo, /proc/self/limits, /proc/self/status
// and the cgroup folders that mountinfo names); a test gives a folder holding a tree of its own
// of the same files, the cgroup folders at their mount points below it.
memorylimits readmemorylimits(const std::string& root = "");

// The memory the process may still take: the least of the cgroup's room, the address-space limit
// less the address space in use (only where a limit is set: a sanitizer's shadow reserves
// terabytes of address space and runs without one) and MemAvailable; the physical memory where
// none of these is known, and the system's count of pages where that is not known either.
std::int64_t usablememory(const memorylimits& limits);

} // namespace platform
