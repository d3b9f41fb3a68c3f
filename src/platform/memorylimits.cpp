#include "platform/memorylimits.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// A small system file whole (these are a few kilobytes at most); empty when it cannot be read.
std::string limitsfile(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || text.size() > (1u << 20)) break;
        text.append(buffer, std::size_t(n));
    }
    ::close(fd);
    return text;
}

// A whole number at the start of the text (blanks before it skipped); -1 when there is none.
std::int64_t limitsnumber(const std::string& text, std::size_t at = 0) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (at >= text.size() || text[at] < '0' || text[at] > '9') return -1;
    errno = 0;
    const long long v = std::strtoll(text.c_str() + at, nullptr, 10);
    return errno == 0 ? std::int64_t(v) : -1;
}

// The number after "key" at the start of a line of the text ("MemTotal:", "inactive_file").
std::int64_t keyednumber(const std::string& text, const std::string& key) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        if (text.compare(at, key.size(), key) == 0 && at + key.size() < end &&
            (text[at + key.size()] == ' ' || text[at + key.size()] == '\t' || key.back() == ':'))
            return limitsnumber(text, at + key.size());
        at = end + 1;
    }
    return -1;
}

// A cgroup limit as its file gives it: "max" or a number; v1 gives "no limit" as a number close
// to 2^63 (the largest page count times the page size). -1 for none.
std::int64_t cgrouplimitvalue(const std::string& text) {
    if (text.compare(0, 3, "max") == 0) return -1;
    const std::int64_t v = limitsnumber(text);
    return v >= (std::int64_t(1) << 62) ? -1 : v;
}

// A path field of mountinfo, its escapes (\040 for a blank, \011, \012, \134) undone.
std::string unescaped(const std::string& field) {
    std::string out;
    for (std::size_t k = 0; k < field.size(); ++k) {
        if (field[k] == '\\' && k + 3 < field.size() && field[k + 1] >= '0' && field[k + 1] <= '3' && field[k + 2] >= '0' && field[k + 2] <= '7' &&
            field[k + 3] >= '0' && field[k + 3] <= '7') {
            out += char((field[k + 1] - '0') * 64 + (field[k + 2] - '0') * 8 + (field[k + 3] - '0'));
            k += 3;
        } else {
            out += field[k];
        }
    }
    return out;
}

struct cgroupmount {
    std::string root;       // the part of the hierarchy the mount shows
    std::string mountpoint; // where it is mounted
    bool v2 = false;
};

// The cgroup file systems that can tell memory limits: cgroup2 mounts, and v1 mounts of the
// memory controller.
std::vector<cgroupmount> cgroupmounts(const std::string& mountinfo) {
    std::vector<cgroupmount> mounts;
    std::istringstream lines(mountinfo);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;) f.push_back(w);
        const auto dash = std::find(f.begin(), f.end(), "-");
        if (f.size() < 5 || dash == f.end() || f.end() - dash < 2) continue;
        const std::string& type = *(dash + 1);
        const std::string options = f.end() - dash >= 4 ? "," + *(dash + 3) + "," : ",";
        cgroupmount m{unescaped(f[3]), unescaped(f[4]), type == "cgroup2"};
        if (m.v2 || (type == "cgroup" && options.find(",memory,") != std::string::npos)) mounts.push_back(m);
    }
    return mounts;
}

// The process's group in the v2 hierarchy and in the v1 memory hierarchy ("" when not there).
void owngroups(const std::string& cgroup, std::string& v2, std::string& v1memory) {
    std::istringstream lines(cgroup);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t first = line.find(':'), second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
        const std::string path = line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers == ",,")
            v2 = path;
        else if (controllers.find(",memory,") != std::string::npos)
            v1memory = path;
    }
}

// The room left under one group's limit: its limit less what it holds, less its page cache that
// can be dropped at once; -1 when the group has no limit. `limit` gets the limit.
std::int64_t groupheadroom(const std::string& folder, bool v2, std::int64_t& limit) {
    const std::string stat = limitsfile(folder + "/memory.stat");
    std::int64_t used = limitsnumber(limitsfile(folder + (v2 ? "/memory.current" : "/memory.usage_in_bytes")));
    std::int64_t inactive = keyednumber(stat, v2 ? "inactive_file" : "total_inactive_file");
    if (!v2 && inactive < 0) inactive = keyednumber(stat, "inactive_file");
    if (used >= 0 && inactive > 0) used = std::max<std::int64_t>(0, used - inactive);
    limit = cgrouplimitvalue(limitsfile(folder + (v2 ? "/memory.max" : "/memory.limit_in_bytes")));
    if (!v2) {
        // The least limit of this group and all above it, also of those this mount does not show.
        const std::int64_t hierarchical = keyednumber(stat, "hierarchical_memory_limit");
        if (hierarchical >= 0 && hierarchical < (std::int64_t(1) << 62) && (limit < 0 || hierarchical < limit))
            limit = hierarchical;
    }
    if (limit < 0) return -1;
    return std::max<std::int64_t>(0, limit - std::max<std::int64_t>(0, used));
}

} // namespace

memorylimits readmemorylimits(const std::string& root) {
    memorylimits m;
    const std::string meminfo = limitsfile(root + "/proc/meminfo");
    const std::int64_t total = keyednumber(meminfo, "MemTotal:"), available = keyednumber(meminfo, "MemAvailable:");
    if (total >= 0) m.physical = total * 1024;
    if (available >= 0) m.available = available * 1024;

    // RLIMIT_AS as the process's limits file gives it: "Max address space  <soft> <hard> bytes".
    const std::string limits = limitsfile(root + "/proc/self/limits");
    const std::size_t line = limits.find("Max address space");
    if (line != std::string::npos) {
        std::istringstream fields(limits.substr(line + std::strlen("Max address space"),
                                                limits.find('\n', line) - line - std::strlen("Max address space")));
        std::string soft;
        fields >> soft;
        if (soft != "unlimited") m.addresslimit = limitsnumber(soft);
    }
    const std::int64_t size = keyednumber(limitsfile(root + "/proc/self/status"), "VmSize:");
    if (size >= 0) m.addressinuse = size * 1024;

    std::string v2, v1memory;
    owngroups(limitsfile(root + "/proc/self/cgroup"), v2, v1memory);
    for (const cgroupmount& mount : cgroupmounts(limitsfile(root + "/proc/self/mountinfo"))) {
        const std::string& group = mount.v2 ? v2 : v1memory;
        if (group.empty()) continue;
        // The group's place below the mount: the mount shows the hierarchy from its root on.
        std::string relative;
        if (mount.root == "/") {
            relative = group;
        } else if (group.compare(0, mount.root.size(), mount.root) == 0 &&
                   (group.size() == mount.root.size() || group[mount.root.size()] == '/')) {
            relative = group.substr(mount.root.size());
        } else {
            continue; // a group this mount does not show
        }
        while (!relative.empty() && relative.back() == '/') relative.pop_back();
        // From the process's own group up to the top the mount shows.
        for (;;) {
            std::int64_t limit = -1;
            const std::int64_t room = groupheadroom(root + mount.mountpoint + relative, mount.v2, limit);
            if (room >= 0 && (m.cgroupheadroom < 0 || room < m.cgroupheadroom)) {
                m.cgroupheadroom = room;
                m.cgrouplimit = limit;
            }
            if (relative.empty()) break;
            relative.erase(relative.rfind('/'));
        }
    }
    return m;
}

std::int64_t usablememory(const memorylimits& limits) {
    std::int64_t least = -1;
    const auto take = [&least](std::int64_t v) {
        if (v >= 0 && (least < 0 || v < least)) least = v;
    };
    take(limits.cgroupheadroom);
    if (limits.addresslimit >= 0 && limits.addressinuse >= 0)
        take(std::max<std::int64_t>(0, limits.addresslimit - limits.addressinuse));
    take(limits.available >= 0 ? limits.available : limits.physical);
    if (least >= 0) return least;
    const long pages = ::sysconf(_SC_PHYS_PAGES), pagesize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pagesize > 0 ? std::int64_t(pages) * pagesize : 0;
}

} // namespace platform
