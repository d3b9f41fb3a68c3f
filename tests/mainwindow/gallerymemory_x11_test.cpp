// The real program's gallery against the memory it may use and beside other work on its cores.
// In a memory cgroup with a limit of 1500 MiB, a page of 25 boards of 6000 x 4000 and a page of 25
// PNGs of 46 KB that each hold 15000 x 15000 pixels at one bit both show, a board beyond what the
// process may use refused with the picture message: the kernel never kills the program, and an
// end afterwards keeps the board. Without a limit the page of one-bit pictures stays under
// 2.5 GB. On two cores, each with a busy loop pinned to it, an end at several moments of a page of
// large boards is orderly: status 0, the board kept (the time it took is printed as a figure).
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QImage>
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

#include "support/keyboardprocesses.h"
#include "support/programends.h"
#include "support/programhome.h"
#include "support/runningprogram.h"
#include "support/tempfolder.h"
#include "support/xtools.h"

// The X library last: its names would clash with the toolkit's.
#include "support/xscreenshot.h"
#include "support/xwindows.h"

namespace {

using namespace std::chrono_literals;
using namespace xtools;

constexpr int slotcount = 25;
constexpr std::int64_t mib = 1024 * 1024;

std::string stemname(int slot) {
    char stem[16];
    std::snprintf(stem, sizeof stem, "board%03d", slot);
    return stem;
}

std::filesystem::path boardsof(const programhome& home) { return home.path / "Vimrano" / "boards"; }

int thumbnails(const programhome& home) {
    int n = 0;
    for (int slot = 0; slot < slotcount; ++slot)
        n += std::filesystem::exists(boardsof(home) / (stemname(slot) + ".tmb.png"));
    return n;
}

std::string filebytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void big32(std::string& s, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s += char(v >> shift & 0xFF);
}

// A PNG chunk with its check sum.
std::string pngchunk(const char* type, const std::string& data) {
    std::string s;
    big32(s, std::uint32_t(data.size()));
    const std::string typed = std::string(type, 4) + data;
    s += typed;
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char b : typed) {
        c ^= std::uint8_t(b);
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    big32(s, c ^ 0xFFFFFFFFu);
    return s;
}

// A white one-bit PNG of side x side pixels with three black rows across it: tens of kilobytes
// on the disk, side * side * 4 bytes as a board picture.
std::filesystem::path onebitpicture(const tempfolder& folder, int side) {
    const std::filesystem::path file = folder.path / ("onebit-" + std::to_string(side) + ".png");
    if (std::filesystem::exists(file)) return file;
    const int rowbytes = (side + 7) / 8;
    QByteArray raw;
    raw.reserve(qsizetype(side) * (rowbytes + 1));
    const QByteArray white = QByteArray(1, '\0') + QByteArray(rowbytes, char(0xFF));
    const QByteArray black = QByteArray(1, '\0') + QByteArray(rowbytes, '\0');
    for (int y = 0; y < side; ++y) raw += y % (side / 3) == side / 6 ? black : white;
    QByteArray z = qCompress(raw, 9).mid(4); // a zlib stream, without Qt's length in front
    std::string header;
    big32(header, std::uint32_t(side));
    big32(header, std::uint32_t(side));
    header += std::string("\x01\x00\x00\x00\x00", 5); // one bit, grey, no interlace
    std::ofstream(file, std::ios::binary) << "\x89PNG\r\n\x1a\n" << pngchunk("IHDR", header)
                                          << pngchunk("IDAT", z.toStdString()) << pngchunk("IEND", "");
    return file;
}

// A board picture of the size given, light with a sparse line of dots.
std::filesystem::path boardpicture(const tempfolder& folder, int w, int h) {
    const std::filesystem::path file = folder.path / ("board-" + std::to_string(w) + "x" + std::to_string(h) + ".png");
    if (std::filesystem::exists(file)) return file;
    QImage picture(w, h, QImage::Format_RGB32);
    picture.fill(qRgb(250, 250, 240));
    for (int x = 0; x < w; x += 7) picture.setPixel(x, (x * 13) % h, qRgb(0, 0, 90));
    picture.save(QString::fromStdString(file.string()), "PNG");
    return file;
}

// A memory cgroup of the test's own below the test's group, with a limit; the program started
// while the test stands in it is charged there from its first page. Empty (with the reason) where
// the system does not let the test make one.
struct memorygroup {
    std::filesystem::path folder, home;
    bool v2 = false;
    std::string why;
    explicit memorygroup(std::int64_t limit) {
        std::ifstream in("/proc/self/cgroup");
        std::string v1path, v2path;
        for (std::string line; std::getline(in, line);) {
            const auto first = line.find(':'), second = line.find(':', first + 1);
            const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
            if (line.compare(0, first, "0") == 0 && controllers == ",,") v2path = line.substr(second + 1);
            if (controllers.find(",memory,") != std::string::npos) v1path = line.substr(second + 1);
        }
        if (!v1path.empty() && std::filesystem::exists("/sys/fs/cgroup/memory" + v1path)) {
            home = "/sys/fs/cgroup/memory" + v1path;
        } else if (!v2path.empty() && std::filesystem::exists("/sys/fs/cgroup/cgroup.controllers")) {
            home = "/sys/fs/cgroup" + v2path;
            v2 = true;
        } else {
            why = "no memory cgroup is mounted";
            return;
        }
        folder = home / ("vimrano-gallery-" + std::to_string(::getpid()));
        std::error_code ec;
        if (!std::filesystem::create_directory(folder, ec) || ec) {
            why = "no cgroup can be made below " + home.string() + " (" + ec.message() + ")";
            folder.clear();
            return;
        }
        std::ofstream limitfile(folder / (v2 ? "memory.max" : "memory.limit_in_bytes"));
        if (!(limitfile << limit << std::flush)) {
            why = "the cgroup takes no memory limit";
            remove();
        }
    }
    ~memorygroup() { remove(); }
    void remove() {
        if (folder.empty()) return;
        // Whatever is left in it (a keyboard program) goes back to the test's group first.
        std::ifstream procs(folder / "cgroup.procs");
        for (std::string pid; std::getline(procs, pid);) std::ofstream(home / "cgroup.procs") << pid << std::flush;
        ::rmdir(folder.c_str());
        folder.clear();
    }
    bool ok() const { return !folder.empty(); }
    static bool enter(const std::filesystem::path& f) {
        std::ofstream procs(f / "cgroup.procs");
        return bool(procs << ::getpid() << std::flush);
    }
    std::int64_t number(const char* file, const char* key = nullptr) const {
        std::ifstream in(folder / file);
        for (std::string word; in >> word;) {
            if (!key) return std::stoll(word);
            if (word == key && in >> word) return std::stoll(word);
        }
        return -1;
    }
    // How often the kernel killed a process of the group for memory; -1 where it does not say.
    std::int64_t oomkills() const { return number(v2 ? "memory.events" : "memory.oom_control", "oom_kill"); }
    std::int64_t peak() const { return number(v2 ? "memory.peak" : "memory.max_usage_in_bytes"); }
};

// The highest resident size of a running process, in bytes.
std::int64_t peakof(qint64 pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return -1;
}

// The program's windows other than the board (programwindows leaves out the busy indicator,
// which the gallery's opening shows while a loaded machine keeps its first pictures coming).
std::vector<geometry> otherwindows(int sw, int sh) {
    std::vector<geometry> out;
    for (const geometry& g : programwindows())
        if (!(g.w == sw && g.h == sh) && g.w >= 150 && g.h >= 80) out.push_back(g);
    return out;
}

struct page {
    const char* what;
    std::function<std::filesystem::path(const tempfolder&)> picture;
};

// The program on a home with a page of boards: started (in the group when one is given), a
// stroke on the board kept on the disk by the running writes, the gallery opened from its
// panel button. Comes back once `reached` holds, with the program still running.
struct galleryrun {
    programhome home{"LANG=English\r\nNOSPLASHSCREEN=-1\r\nNOMINI=2\r\n"};
    std::optional<program> p;
    std::string boardbytes;
    int sw = 0, sh = 0;
    void start(const page& pg, const tempfolder& pictures, const memorygroup* group) {
        const auto [w, h] = screensize();
        sw = w;
        sh = h;
        ASSERT_GT(sw, 0);
        std::filesystem::create_directories(boardsof(home));
        const std::filesystem::path picture = pg.picture(pictures);
        ASSERT_TRUE(std::filesystem::exists(picture));
        boardbytes = filebytes(picture);
        for (int slot = 0; slot < slotcount; ++slot) {
            std::filesystem::copy_file(picture, boardsof(home) / (stemname(slot) + ".png"));
            std::ofstream(boardsof(home) / (stemname(slot) + ".pst"), std::ios::binary) << "0\r\nslot " << slot << "\r\n";
        }
        if (group) {
            ASSERT_TRUE(memorygroup::enter(group->folder)) << "the test could not enter " << group->folder;
        }
        p.emplace(home);
        if (group) {
            ASSERT_TRUE(memorygroup::enter(group->home)) << "the test could not go back to " << group->home;
        }
        ASSERT_TRUE(waitfor(
            [&] {
                p->restartifdropped();
                return windowofsize(sw, sh).has_value();
            },
            60s))
            << "no board\n"
            << diagnosis(*p);
        ASSERT_TRUE(waitfor([&] { return keyboardsof(home.runtime()).size() == 1; }, 30s))
            << "no keyboard program was started\n"
            << diagnosis(*p);
        std::this_thread::sleep_for(1000ms);
        const std::string startboard = fileversion(boardsof(home) / "currentboard.png");
        strokeacross(500, 760, 300);
        ASSERT_TRUE(waitfor([&] { return fileversion(boardsof(home) / "currentboard.png") != startboard; }, 60s))
            << "the board drawn was not kept on the disk while the program ran\n"
            << diagnosis(*p);
    }
    void opengallery() {
        const int px = int(sw * 0.02), py = int(sh * 0.98 - 101);
        click(px + 476 + 18, py + 28 + 18);
    }
    bool running() { return p->process.state() != QProcess::NotRunning && !p->process.waitForFinished(0); }
    // Ends the program with SIGTERM; the end is orderly and keeps the board. The time it took.
    long long end() {
        const auto signalled = std::chrono::steady_clock::now();
        ::kill(pid_t(p->process.processId()), SIGTERM);
        p->process.waitForFinished(30000);
        const long long took = msince(signalled);
        expectorderlyend(*p, home);
        expectboardkept(home, sw, sh);
        for (int slot = 0; slot < slotcount; ++slot) {
            const std::filesystem::path stem = boardsof(home) / stemname(slot);
            EXPECT_TRUE(filebytes(stem.string() + ".png") == boardbytes) << stemname(slot) << ".png changed";
            EXPECT_EQ(filebytes(stem.string() + ".pst"), "0\r\nslot " + std::to_string(slot) + "\r\n");
            if (!std::filesystem::exists(stem.string() + ".tmb.png")) continue;
            EXPECT_EQ(QImage(QString::fromStdString(stem.string() + ".tmb.png")).size(), QSize(120, 80))
                << stemname(slot) << ".tmb.png is not whole";
        }
        return took;
    }
};

const page largeboards{"25 boards of 6000 x 4000", [](const tempfolder& t) { return boardpicture(t, 6000, 4000); }};
const page onebitpictures{"25 PNGs of 46 KB holding 15000 x 15000 at one bit",
                          [](const tempfolder& t) { return onebitpicture(t, 15000); }};

} // namespace

// Under a limit of 1500 MiB both pages show (what the process cannot hold refused with the
// picture message), the kernel kills nothing, and the end keeps the board.
TEST(gallerymemory, bothpagesshowunderamemorylimit) {
    tempfolder pictures;
    for (const page& pg : {largeboards, onebitpictures}) {
        SCOPED_TRACE(pg.what);
        memorygroup group(1500 * mib);
        if (!group.ok()) GTEST_SKIP() << "no memory limit can be set here: " << group.why;
        galleryrun r;
        ASSERT_NO_FATAL_FAILURE(r.start(pg, pictures, &group));
        r.opengallery();
        // The page is done when the gallery shows, or the picture message does for its boards.
        ASSERT_TRUE(waitfor([&] { return !otherwindows(r.sw, r.sh).empty() || !r.running(); }, 400s))
            << "the page was not done: " << thumbnails(r.home) << " thumbnails\n"
            << diagnosis(*r.p);
        ASSERT_TRUE(r.running()) << "the program did not live through the page\n" << diagnosis(*r.p);
        std::this_thread::sleep_for(1000ms);
        ASSERT_TRUE(r.running()) << diagnosis(*r.p);
        screenshot(std::string(std::getenv("VIMRANO_SCREENS") ? std::getenv("VIMRANO_SCREENS") : "/tmp") +
                   (pg.what == largeboards.what ? "/gallery-limit-boards.png" : "/gallery-limit-onebit.png"));
        std::cout << "figure: " << pg.what << " under 1500 MiB: " << thumbnails(r.home) << " thumbnails, group peak "
                  << group.peak() / mib << " MiB, killed for memory " << group.oomkills() << " times\n";
        EXPECT_LE(group.oomkills(), 0) << "the kernel killed a process of the group for memory";
        r.end();
    }
}

// Without a limit the page of one-bit pictures stays under 2.5 GB: each picture's decode and its
// 32-bit copy come out of the one account, not one a core. Its peak comes with its first
// pictures, while every thread has one to decode; the rest of the page (minutes of decoding
// under the sanitizers) is not waited for: an end then is orderly.
TEST(gallerymemory, apageofonebitpicturesstaysundertwoandahalfgigabytes) {
    tempfolder pictures;
    galleryrun r;
    ASSERT_NO_FATAL_FAILURE(r.start(onebitpictures, pictures, nullptr));
    r.opengallery();
    ASSERT_TRUE(waitfor([&] { return thumbnails(r.home) >= 3 || !otherwindows(r.sw, r.sh).empty() || !r.running(); },
                        900s))
        << "the page did not go on: " << thumbnails(r.home) << " thumbnails\n"
        << diagnosis(*r.p);
    ASSERT_TRUE(r.running()) << diagnosis(*r.p);
    const std::int64_t peak = peakof(r.p->process.processId());
    std::cout << "figure: " << onebitpictures.what << ", no limit: peak " << peak / mib << " MiB, "
              << thumbnails(r.home) << " thumbnails\n";
    // A machine whose available memory is short of eight times such a picture's 0.9 GB refuses
    // them all with the picture message, as it should; any other shows them.
    std::int64_t available = -1;
    {
        std::ifstream in("/proc/meminfo");
        for (std::string key; in >> key;) {
            std::int64_t kb = 0;
            in >> kb;
            if (key == "MemAvailable:") available = kb * 1024;
            in.ignore(64, '\n');
        }
    }
    if (available > 10LL * 1000 * 1000 * 1000) {
        std::string shown;
        for (const geometry& g : otherwindows(r.sw, r.sh))
            shown += " " + std::to_string(g.w) + "x" + std::to_string(g.h) + "+" + std::to_string(g.x) + "+" +
                     std::to_string(g.y);
        EXPECT_GE(thumbnails(r.home), 3) << "the page's pictures were refused; windows besides the board:" << shown
                                         << "\n" << diagnosis(*r.p);
    }
    EXPECT_LT(peak, 2500LL * 1000 * 1000);
    r.end();
}

namespace {

// Busy loops pinned to the cores given, ended with the test.
struct hogs {
    std::vector<pid_t> pids;
    explicit hogs(const std::vector<int>& cores) {
        for (const int core : cores) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                cpu_set_t set;
                CPU_ZERO(&set);
                CPU_SET(core, &set);
                ::sched_setaffinity(0, sizeof set, &set);
                for (;;) __asm__ __volatile__("");
            }
            if (pid > 0) pids.push_back(pid);
        }
    }
    ~hogs() {
        for (const pid_t pid : pids) ::kill(pid, SIGKILL);
        for (const pid_t pid : pids) ::waitpid(pid, nullptr, 0);
    }
};

// Puts every thread of the process on the cores given (threads it starts later inherit them).
void pin(qint64 pid, const std::vector<int>& cores) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int core : cores) CPU_SET(core, &set);
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
        ::sched_setaffinity(pid_t(std::stol(task.path().filename().string())), sizeof set, &set);
}

} // namespace

// On two cores, each busy with a loop of other work: an end as the page begins, after its first
// thumbnail and halfway through is orderly, and the board is kept.
TEST(gallerymemory, anendbesideotherworkonthesamecoresisorderly) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "the machine has one core";
    const std::vector<int> cores{0, 1};
    tempfolder pictures;
    struct moment {
        const char* what;
        std::function<bool(const programhome&)> reached;
    };
    const moment moments[] = {
        {"as the fill begins",
         [](const programhome&) {
             std::this_thread::sleep_for(300ms);
             return true;
         }},
        {"after the first thumbnail", [](const programhome& home) { return thumbnails(home) >= 1; }},
        {"halfway through the page", [](const programhome& home) { return thumbnails(home) >= slotcount / 2; }},
    };
    for (const moment& m : moments) {
        SCOPED_TRACE(m.what);
        galleryrun r;
        ASSERT_NO_FATAL_FAILURE(r.start(largeboards, pictures, nullptr));
        pin(r.p->process.processId(), cores);
        hogs busy(cores);
        r.opengallery();
        ASSERT_TRUE(waitfor([&] { return m.reached(r.home) || !r.running(); }, 400s))
            << "the moment did not come: " << thumbnails(r.home) << " thumbnails\n"
            << diagnosis(*r.p);
        ASSERT_TRUE(r.running()) << diagnosis(*r.p);
        const long long took = r.end();
        std::cout << "figure: the end " << m.what << " on two busy cores: " << took << " ms after the signal, "
                  << thumbnails(r.home) << " thumbnails\n";
    }
}
