// What the process may use of the machine's memory, read from a system's files (a tree of the
// test's own standing for /proc and /sys, and the running kernel's own cgroup files), and the
// pictures' memory account built on it: the budget, the account's size, the waits and refusals.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <QImage>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/memorylimits.h"
#include "platform/pictures.h"
#include "support/tempfolder.h"

namespace {

constexpr std::int64_t mib = 1024 * 1024;
constexpr std::int64_t gib = 1024 * mib;

void put(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::string meminfo(std::int64_t total, std::int64_t available) {
    std::string s = "MemTotal:       " + std::to_string(total / 1024) + " kB\nMemFree:          123456 kB\n";
    if (available >= 0) s += "MemAvailable:   " + std::to_string(available / 1024) + " kB\n";
    return s + "Buffers:           2048 kB\n";
}

std::string limitsfile(const std::string& soft) {
    return "Limit                     Soft Limit           Hard Limit           Units     \n"
           "Max cpu time              unlimited            unlimited            seconds   \n"
           "Max address space         " +
           soft + (soft.size() < 21 ? std::string(21 - soft.size(), ' ') : " ") +
           "unlimited            bytes     \n"
           "Max file locks            unlimited            unlimited            locks     \n";
}

// One cgroup folder's files: its limit, what it holds and its inactive page cache.
struct group {
    std::string folder; // below the tree's root
    std::string limit;  // the limit file's text ("" when the file is not there)
    std::int64_t used;
    std::int64_t inactive;
    std::string hierarchical; // v1: memory.stat's hierarchical_memory_limit ("" none)
};

struct row {
    const char* what;
    std::string cgroup;    // /proc/self/cgroup
    std::string mountinfo; // /proc/self/mountinfo
    std::vector<group> v1, v2;
    std::string aslimit; // /proc/self/limits soft value
    std::int64_t vmsize;
    std::int64_t total, available;
    std::int64_t headroom; // expected cgroupheadroom
    std::int64_t usable;   // expected usablememory
};

const std::string v1mounts =
    "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "32 31 0:29 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
    "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
const std::string v2mounts = "29 23 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";
const std::string unlimitedv1 = "9223372036854771712";

} // namespace

TEST(memorylimits, theleastofwhatbindstheprocess) {
    const row rows[] = {
        {"cgroup v1: the limit less what the group holds, its inactive page cache not counted",
         "4:memory:/process_api/abc\n1:cpu:/\n0::/\n",
         v1mounts,
         {{"/sys/fs/cgroup/memory/process_api/abc", std::to_string(1500 * mib), 600 * mib, 100 * mib, ""},
          {"/sys/fs/cgroup/memory/process_api", unlimitedv1, 9 * gib, 0, ""},
          {"/sys/fs/cgroup/memory", unlimitedv1, 12 * gib, 0, ""}},
         {},
         "unlimited",
         40 * gib,
         24 * gib,
         19 * gib,
         1000 * mib,
         1000 * mib},
        {"cgroup v2, nested: the own group \"max\", a group two levels up the tightest",
         "0::/user.slice/app/vimrano\n",
         v2mounts,
         {},
         {{"/sys/fs/cgroup/user.slice/app/vimrano", "max\n", 300 * mib, 0, ""},
          {"/sys/fs/cgroup/user.slice/app", std::to_string(4 * gib) + "\n", 2 * gib, 0, ""},
          {"/sys/fs/cgroup/user.slice", std::to_string(2 * gib) + "\n", 1900 * mib, 200 * mib, ""},
          {"/sys/fs/cgroup", "", 9 * gib, 0, ""}},
         "unlimited",
         40 * gib,
         24 * gib,
         19 * gib,
         348 * mib,
         348 * mib},
        {"a container's v1 mount showing its own group at the mount's root; the hierarchical limit above it",
         "9:memory:/docker/f00d\n",
         "100 90 0:40 /docker/f00d /sys/fs/cgroup/memory ro,nosuid - cgroup cgroup rw,memory\n",
         {{"/sys/fs/cgroup/memory", unlimitedv1, 200 * mib, 50 * mib, std::to_string(1 * gib)}},
         {},
         "unlimited",
         40 * gib,
         24 * gib,
         19 * gib,
         874 * mib,
         874 * mib},
        {"a mount point with a blank in its name",
         "0::/a\n",
         "29 23 0:26 / /sys/fs/my\\040groups rw - cgroup2 cgroup2 rw\n",
         {},
         {{"/sys/fs/my groups/a", std::to_string(512 * mib), 12 * mib, 0, ""}},
         "unlimited",
         40 * gib,
         24 * gib,
         19 * gib,
         500 * mib,
         500 * mib},
        {"the address-space limit less the address space in use",
         "0::/\n",
         v2mounts,
         {},
         {},
         std::to_string(4 * gib),
         3 * gib,
         24 * gib,
         8 * gib,
         -1,
         1 * gib},
        {"an address space beyond its limit leaves nothing", "0::/\n", v2mounts, {}, {}, std::to_string(4 * gib), 5 * gib,
         24 * gib, 8 * gib, -1, 0},
        {"no limit: the memory available", "0::/\n", v2mounts, {}, {}, "unlimited", 40 * gib, 24 * gib, 3 * gib, -1,
         3 * gib},
        {"a cgroup limit above what the machine has available", "0::/a\n", v2mounts, {},
         {{"/sys/fs/cgroup/a", std::to_string(64 * gib), 1 * gib, 0, ""}}, "unlimited", 40 * gib, 24 * gib, 5 * gib,
         63 * gib, 5 * gib},
        {"no MemAvailable: the physical memory", "", "", {}, {}, "", -1, 6 * gib, -1, -1, 6 * gib},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        tempfolder t;
        const std::filesystem::path root = t.path;
        put(root / "proc/meminfo", meminfo(r.total, r.available));
        if (!r.cgroup.empty()) put(root / "proc/self/cgroup", r.cgroup);
        if (!r.mountinfo.empty()) put(root / "proc/self/mountinfo", r.mountinfo);
        if (!r.aslimit.empty()) put(root / "proc/self/limits", limitsfile(r.aslimit));
        if (r.vmsize >= 0)
            put(root / "proc/self/status", "Name:\tvimrano\nVmPeak:\t 99999999 kB\nVmSize:\t" +
                                               std::to_string(r.vmsize / 1024) + " kB\nVmRSS:\t 1000 kB\n");
        for (const group& g : r.v1) {
            const std::filesystem::path f = root / g.folder.substr(1);
            put(f / "memory.limit_in_bytes", g.limit + "\n");
            put(f / "memory.usage_in_bytes", std::to_string(g.used) + "\n");
            std::string stat = "cache 1234\nrss 5678\ninactive_file 1\ntotal_inactive_file " +
                               std::to_string(g.inactive) + "\n";
            if (!g.hierarchical.empty()) stat = "hierarchical_memory_limit " + g.hierarchical + "\n" + stat;
            put(f / "memory.stat", stat);
        }
        for (const group& g : r.v2) {
            const std::filesystem::path f = root / g.folder.substr(1);
            if (!g.limit.empty()) put(f / "memory.max", g.limit);
            put(f / "memory.current", std::to_string(g.used) + "\n");
            put(f / "memory.stat", "anon 1\nfile 2\nactive_file 3\ninactive_file " + std::to_string(g.inactive) + "\n");
        }
        const platform::memorylimits m = platform::readmemorylimits(t.str());
        EXPECT_EQ(m.physical, r.total);
        EXPECT_EQ(m.cgroupheadroom, r.headroom);
        EXPECT_EQ(platform::usablememory(m), r.usable);
    }
}

TEST(memorylimits, therunningsystem) {
    const platform::memorylimits m = platform::readmemorylimits();
    const std::int64_t pages = ::sysconf(_SC_PHYS_PAGES) * ::sysconf(_SC_PAGESIZE);
    EXPECT_GT(m.physical, pages / 2);
    EXPECT_LE(m.physical, pages + 64 * mib);
    EXPECT_GT(m.available, 0);
    EXPECT_GT(m.addressinuse, 0);
    EXPECT_GT(platform::usablememory(m), 0);
    EXPECT_LE(platform::usablememory(m), m.physical);
}

namespace {

// A cgroup made by the test below the process's own (v1 memory, or v2 with the memory
// controller), with a memory limit; the process moves into it for the check and back out.
// Empty where the system does not let the test make one (no root, no memory controller).
struct limitedgroup {
    std::filesystem::path folder, home;
    bool v2 = false;
    std::string why; // why none could be made
    explicit limitedgroup(std::int64_t limit) {
        std::ifstream in("/proc/self/cgroup");
        std::string v1path, v2path;
        for (std::string line; std::getline(in, line);) {
            const auto first = line.find(':'), second = line.find(':', first + 1);
            const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
            if (line.compare(0, first, "0") == 0 && controllers == ",,") v2path = line.substr(second + 1);
            if (controllers.find(",memory,") != std::string::npos) v1path = line.substr(second + 1);
        }
        const std::string name = "vimrano-test-" + std::to_string(::getpid());
        std::error_code ec;
        if (!v1path.empty() && std::filesystem::exists("/sys/fs/cgroup/memory" + v1path)) {
            home = "/sys/fs/cgroup/memory" + v1path;
        } else if (!v2path.empty() && std::filesystem::exists("/sys/fs/cgroup/cgroup.controllers")) {
            home = "/sys/fs/cgroup" + v2path;
            v2 = true;
        } else {
            why = "no memory cgroup is mounted";
            return;
        }
        folder = home / name;
        if (!std::filesystem::create_directory(folder, ec) || ec) {
            why = "no cgroup can be made below " + home.string() + ": " + ec.message();
            folder.clear();
            return;
        }
        std::ofstream limitfile(folder / (v2 ? "memory.max" : "memory.limit_in_bytes"));
        if (!(limitfile << limit << std::flush)) {
            why = "the cgroup takes no memory limit";
            ::rmdir(folder.c_str());
            folder.clear();
        }
    }
    ~limitedgroup() {
        if (!folder.empty()) ::rmdir(folder.c_str());
    }
    bool ok() const { return !folder.empty(); }
    // Moves this process into the folder's group; false when the system refuses.
    static bool enter(const std::filesystem::path& f) {
        std::ofstream procs(f / "cgroup.procs");
        return bool(procs << ::getpid() << std::flush);
    }
};

} // namespace

// The kernel's own files: the process moved into a group with a limit reads that limit, less
// the little the group holds, and its usable memory is bounded by it.
TEST(memorylimits, arealcgroupslimit) {
    const std::int64_t limit = 1500 * mib;
    limitedgroup g(limit);
    if (!g.ok()) GTEST_SKIP() << g.why;
    if (!limitedgroup::enter(g.folder)) GTEST_SKIP() << "the process cannot move into " << g.folder;
    const platform::memorylimits m = platform::readmemorylimits();
    const bool back = limitedgroup::enter(g.home);
    ASSERT_TRUE(back) << "the process could not move back to " << g.home;
    EXPECT_EQ(m.cgrouplimit, limit);
    EXPECT_LE(m.cgroupheadroom, limit);
    EXPECT_GT(m.cgroupheadroom, limit - 200 * mib);
    EXPECT_LE(platform::usablememory(m), limit);
}

namespace {

struct account : ::testing::Test {
    void TearDown() override { platform::picturememory = {}; }
    // Usable memory as the test says, read by the account whenever it is idle.
    void usable(std::int64_t bytes) {
        platform::picturememory.usable = [bytes] { return bytes; };
    }
    tempfolder t;
    std::string png(int w, int h, QImage::Format format = QImage::Format_RGB32) {
        const std::string file = (t.path / (std::to_string(w) + "x" + std::to_string(h) + ".png")).string();
        QImage image(w, h, format);
        image.fill(Qt::white);
        EXPECT_TRUE(image.save(QString::fromStdString(file), "PNG"));
        return file;
    }
};

} // namespace

// The budget and the account from the usable memory: an eighth, within 256 MiB and 1 GiB but
// never over half, and the account one and a half budgets within half of what is usable.
TEST_F(account, thebudgetandtheaccountfollowtheusablememory) {
    struct sizes {
        std::int64_t usable, budget, account;
    };
    for (const sizes s : {sizes{24 * gib, 1 * gib, 1536 * mib}, sizes{4 * gib, 512 * mib, 768 * mib},
                          sizes{1100 * mib, 256 * mib, 384 * mib}, sizes{700 * mib, 256 * mib, 350 * mib},
                          sizes{300 * mib, 150 * mib, 150 * mib}, sizes{20 * mib, 64 * mib, 64 * mib}}) {
        SCOPED_TRACE(s.usable / mib);
        usable(s.usable);
        EXPECT_EQ(platform::picturebudget(), s.budget);
        EXPECT_EQ(platform::pictureaccountsize(), s.account);
    }
}

// A picture beyond the budget is refused unread; one within the budget but beyond what the
// account has free waits for the decodes ahead of it and is read once they give memory back,
// and is refused when nothing comes back for the patience. Nothing stays held.
TEST_F(account, adecodewaitsforroomandisrefusedwhennonecomes) {
    usable(300 * mib); // a budget and an account of 150 MiB
    const std::string big = png(4000, 4000); // 61 MiB at 32 bits a pixel: two fit, not three
    const std::string huge = png(6500, 6500); // 161 MiB: beyond the budget
    EXPECT_EQ(platform::readpicture(huge).status, platform::picturestatus::toolarge);
    EXPECT_EQ(platform::pictureaccountheld(), 0);

    // Two held by keepers on threads of their own leave no room for a third.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> holding{0};
    auto holder = [&] {
        platform::picturekeeper keep;
        const platform::picturefile p = platform::readpicture(big);
        EXPECT_TRUE(p.ok());
        ++holding;
        released.wait();
    };
    std::thread a(holder), b(holder);
    while (holding < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(platform::pictureaccountheld(), 2 * 61 * mib);

    // No room and nothing given back: refused once the patience is out.
    platform::picturememory.patience = 300;
    EXPECT_EQ(std::async(std::launch::async, [&] { return platform::readpicture(big).status; }).get(),
              platform::picturestatus::toolarge);

    // Room given back while it waits: read.
    platform::picturememory.patience = 60000;
    auto waiting = std::async(std::launch::async, [&] { return platform::readpicture(big).status; });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "a decode went on without room";
    // The window's thread never waits: refused at once, although the room comes two seconds on.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        release.set_value();
    });
    EXPECT_EQ(platform::readpicture(big).status, platform::picturestatus::toolarge);
    EXPECT_EQ(waiting.get(), platform::picturestatus::read);
    releaser.join();
    a.join();
    b.join();
    EXPECT_EQ(platform::pictureaccountheld(), 0);
}

// A grey or one-bit picture is held twice over (its own pixels and the 32-bit copy it becomes):
// what the account counts for it is the two together.
TEST_F(account, apictureofacolourtableisheldwithitscopy) {
    usable(24 * gib);
    const std::string mono = png(16000, 16000, QImage::Format_Mono);
    platform::picturekeeper keep;
    const platform::picturefile p = platform::readpicture(mono);
    ASSERT_TRUE(p.ok());
    EXPECT_GE(platform::pictureaccountheld(), std::int64_t(16000) * 16000 * 4 + std::int64_t(16000) * 16000 / 8);
    keep.release();
    EXPECT_EQ(platform::pictureaccountheld(), 0);
}
