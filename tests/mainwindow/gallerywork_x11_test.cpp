// The real program on a real X server while the gallery fills a page whose thumbnails take long
// to make: 25 boards of 6000 x 4000 without thumbnails, and boards in a home folder where every
// open of a file waits (a loaded network home). The window's thread never works longer than a
// quarter of a second without taking its events (by its own processor clock), the window answers
// the window manager's ping throughout, and an end signal at any moment of the fill ends the program as a quit does: by
// itself with status 0, the board written, the clean-end mark set, the keyboard program ended;
// the slots' boards and side files as they were, and each thumbnail on the disk whole.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QImage>
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/keyboardprocesses.h"
#include "support/loopworkprobe.h"
#include "support/programhome.h"
#include "support/programends.h"
#include "support/rowsapart.h"
#include "support/runningprogram.h"
#include "support/tempfolder.h"
#include "support/xtools.h"

// The X library last: its names would clash with the toolkit's. The waits' looks for the
// program's windows go in the test's own process (support/xwindows.h), not an xdotool run each.
#include "support/pingprobe.h"
#include "support/xwindows.h"

namespace {

using namespace std::chrono_literals;
using namespace xtools;

constexpr int slotcount = 25;

std::string filebytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::filesystem::path boardsof(const programhome& home) { return home.path / "Vimrano" / "boards"; }

std::string stemname(int slot) {
    char stem[16];
    std::snprintf(stem, sizeof stem, "board%03d", slot);
    return stem;
}

int thumbnails(const programhome& home) {
    int n = 0;
    for (int slot = 0; slot < slotcount; ++slot)
        n += std::filesystem::exists(boardsof(home) / (stemname(slot) + ".tmb.png"));
    return n;
}

// Counts the opens of the current board's files (its picture, its side file and their hidden
// new versions) in the boards folder from its making on: each one a round trip in a network home.
class boardopens {
public:
    explicit boardopens(const std::filesystem::path& folder) : fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd >= 0 && ::inotify_add_watch(fd, folder.c_str(), IN_OPEN) < 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~boardopens() {
        if (fd >= 0) ::close(fd);
    }
    boardopens(const boardopens&) = delete;
    boardopens& operator=(const boardopens&) = delete;
    bool ok() const { return fd >= 0; }
    // The opens seen so far.
    int count() {
        alignas(inotify_event) char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) return opens;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                const std::string name = e->len ? e->name : "";
                if (name.rfind("currentboard", 0) == 0 || name.rfind(".currentboard", 0) == 0) ++opens;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
    }

private:
    int fd;
    int opens = 0;
};

// A board picture of the size given, light with a sparse line of dots, as PNG bytes on the disk.
std::filesystem::path boardpicture(const tempfolder& folder, int w, int h) {
    const std::filesystem::path file = folder.path / ("board-" + std::to_string(w) + "x" + std::to_string(h) + ".png");
    if (std::filesystem::exists(file)) return file;
    QImage picture(w, h, QImage::Format_RGB32);
    picture.fill(qRgb(250, 250, 240));
    for (int x = 0; x < w; x += 7) picture.setPixel(x, (x * 13) % h, qRgb(0, 0, 90));
    for (int y = 0; y < h; y += 3) picture.setPixel((y * 5) % w, y, qRgb(180, 20, 20));
    picture.save(QString::fromStdString(file.string()), "PNG");
    return file;
}

// The gallery's fill, watched: the moment the end comes (never: the fill runs to its close).
struct moment {
    const char* what;
    std::function<bool(const programhome&)> reached;
};

struct galleryrun {
    const char* what;
    int w, h;
    bool slowhome; // every open of a file in the boards folder waits 250 ms
};

// One run of the program on a home with a page of boards: a stroke on the board, the gallery
// opened from its panel button, the window's answers watched, the end signal at the moment
// given (or, with none, once the page is whole and shown).
void rungallery(const galleryrun& r, const tempfolder& pictures, const moment* end) {
    SCOPED_TRACE(std::string(r.what) + (end ? std::string(", the end ") + end->what : ", the whole page"));
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    const int panelheight = 101, px = int(sw * 0.02), py = int(sh * 0.98 - panelheight);
    programhome home("LANG=English\r\nNOSPLASHSCREEN=-1\r\nNOMINI=2\r\n");
    std::filesystem::create_directories(boardsof(home));
    const std::filesystem::path picture = boardpicture(pictures, r.w, r.h);
    ASSERT_TRUE(std::filesystem::exists(picture));
    for (int slot = 0; slot < slotcount; ++slot) {
        std::filesystem::copy_file(picture, boardsof(home) / (stemname(slot) + ".png"));
        std::ofstream(boardsof(home) / (stemname(slot) + ".pst"), std::ios::binary) << "0\r\nslot " << slot << "\r\n";
    }
    const std::string boardbytes = filebytes(picture);
    std::vector<std::pair<QString, QString>> env;
    if (r.slowhome) {
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        env = {{"LD_PRELOAD", SLOWOPEN_MODULE},
               {"SLOWOPEN_FOLDER", QString::fromStdString(boardsof(home).string())},
               // Loaded ahead of the sanitizer's runtime, which then must not insist on coming first.
               {"ASAN_OPTIONS", QString(sanitizer ? sanitizer : "") + ":verify_asan_link_order=0"}};
    }
    program p(home, env);
    std::optional<geometry> board;
    ASSERT_TRUE(waitfor(
        [&] {
            p.restartifdropped();
            for (const geometry& g : programwindows())
                if (g.w == sw && g.h == sh) board = g;
            return board.has_value();
        },
        60s))
        << "no board\n"
        << diagnosis(p);
    ASSERT_TRUE(waitfor([&] { return keyboardsof(home.runtime()).size() == 1; }, 30s))
        << "no keyboard program was started\n"
        << diagnosis(p);
    std::this_thread::sleep_for(1000ms);
    const std::string startboard = fileversion(boardsof(home) / "currentboard.png");
    strokeacross(500, 760, 300);
    // The running writes put the stroke on the disk within a housekeeping tick or two.
    ASSERT_TRUE(waitfor([&] { return fileversion(boardsof(home) / "currentboard.png") != startboard; }, 60s))
        << "the board drawn was not kept on the disk while the program ran\n"
        << diagnosis(p);
    std::this_thread::sleep_for(300ms);
    pingprobe probe(board->id);
    ASSERT_TRUE(probe.ok());
    loopworkprobe work(p.loopworkfile(), p.process.processId());
    ASSERT_TRUE(work.ok()) << "no figures of the window thread's work\n" << diagnosis(p);
    std::this_thread::sleep_for(200ms);
    probe.reset();
    work.reset();
    const int answeredbefore = probe.answered();
    click(px + 476 + 18, py + 28 + 18);
    auto galleryshown = [&] {
        for (const geometry& g : programwindows())
            if (!(g.w == sw && g.h == sh) && g.w >= 300 && g.h >= 300) return true;
        return false;
    };
    const auto bound = std::chrono::steady_clock::now() + 240s;
    auto reached = [&] { return end ? end->reached(home) : thumbnails(home) == slotcount && galleryshown(); };
    while (!reached() && std::chrono::steady_clock::now() < bound && p.process.state() != QProcess::NotRunning)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(reached()) << "the moment did not come: " << thumbnails(home) << " thumbnails\n" << diagnosis(p);
    const auto longest = probe.longest();
    const auto longestwork = work.longest();
    const int answered = probe.answered() - answeredbefore;
    // The window goes with the end: nothing more is sent to it.
    probe.stop();
    std::cout << "figure: " << r.what << (end ? std::string(", ") + end->what : std::string(", whole page"))
              << ": the window's thread worked at most " << longestwork.count()
              << " ms without taking its events, longest unanswered ping " << longest.count() << " ms (" << answered
              << " answered), " << thumbnails(home) << " thumbnails\n";
    EXPECT_GT(answered, 0) << "the probe saw no answer at all";
    EXPECT_LT(longestwork, workbound) << "the window's thread held its events back";
    const std::string boardfile = fileversion(boardsof(home) / "currentboard.png");
    boardopens opens(boardsof(home));
    ASSERT_TRUE(opens.ok());
    const auto signalled = std::chrono::steady_clock::now();
    ::kill(pid_t(p.process.processId()), SIGTERM);
    ASSERT_TRUE(p.process.waitForFinished(30000)) << "the signal did not end the program\n" << diagnosis(p);
    const int endopens = opens.count();
    std::cout
        << "figure: " << r.what << (end ? std::string(", ") + end->what : std::string(", whole page")) << ": ended "
        << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled).count()
        << " ms after the signal, " << endopens << " opens of the board's files\n";
    EXPECT_EQ(p.process.exitStatus(), QProcess::NormalExit) << "the signal itself ended the program";
    EXPECT_EQ(p.process.exitCode(), 0) << diagnosis(p);
    const std::string ini = readfile((home.path / "Vimrano" / "Vimrano.ini").string());
    EXPECT_NE(ini.find("ABEND=0\r\n"), std::string::npos) << ini;
    // The board on the disk is the one shown: the stroke in a whole picture of the screen's size.
    // The running writes had put it there already, so the end opens none of its files again
    // (in a slow home folder each open would hold the end up).
    const QImage kept(QString::fromStdString((boardsof(home) / "currentboard.png").string()));
    EXPECT_EQ(kept.size(), QSize(sw, sh)) << "the board on the disk is not whole";
    int inked = 0;
    for (int x = 520; x <= 740; ++x)
        for (int y = 296; y <= 304; ++y) inked += kept.valid(x, y) && qGray(kept.pixel(x, y)) < 160;
    EXPECT_GT(inked, 100) << "the stroke drawn is not on the disk";
    EXPECT_EQ(fileversion(boardsof(home) / "currentboard.png"), boardfile)
        << "the end wrote again the board the disk held already";
    EXPECT_EQ(endopens, 0) << "the end opened the board's files, which the disk held already as shown";
    EXPECT_TRUE(waitfor([&] { return keyboardsof(home.runtime()).empty(); }))
        << "the keyboard program outlived the end";
    const std::string errors = p.errors();
    EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("ERROR: AddressSanitizer"), std::string::npos) << errors;
    // The slots as they were; each thumbnail on the disk a whole picture of its size.
    for (int slot = 0; slot < slotcount; ++slot) {
        const std::filesystem::path stem = boardsof(home) / stemname(slot);
        EXPECT_TRUE(filebytes(stem.string() + ".png") == boardbytes) << stemname(slot) << ".png changed";
        EXPECT_EQ(filebytes(stem.string() + ".pst"), "0\r\nslot " + std::to_string(slot) + "\r\n");
        if (!std::filesystem::exists(stem.string() + ".tmb.png")) continue;
        const QImage thumb(QString::fromStdString(stem.string() + ".tmb.png"));
        EXPECT_EQ(thumb.size(), QSize(120, 80)) << stemname(slot) << ".tmb.png is not whole";
    }
}

void rungalleryatmoments(const galleryrun& r) {
    tempfolder pictures;
    const moment moments[] = {
        {"as the fill begins",
         [](const programhome&) {
             std::this_thread::sleep_for(150ms);
             return true;
         }},
        {"after the first thumbnail", [](const programhome& home) { return thumbnails(home) >= 1; }},
        {"halfway through the page", [](const programhome& home) { return thumbnails(home) >= slotcount / 2; }},
    };
    // The whole page, then an end at each moment: each a row of its own, and the build splits the
    // rows over runs of their own, so that four runs of a page on a loaded machine do not meet one
    // run's timeout.
    const auto [share, shares] = rowshare();
    ASSERT_GT(shares, share);
    for (std::size_t row = share; row < 1 + std::size(moments); row += shares)
        ASSERT_NO_FATAL_FAILURE(rungallery(r, pictures, row == 0 ? nullptr : &moments[row - 1]));
}

} // namespace

TEST(gallerywork, apageoflargeboardsleavesthewindowansweringandendsinorder) {
    rungalleryatmoments({"the gallery on a page of large boards", 6000, 4000, false});
}

TEST(gallerywork, apageinaslowhomefolderleavesthewindowansweringandendsinorder) {
    rungalleryatmoments({"the gallery on a page of boards in a slow home folder", 1024, 768, true});
}
