// The real program with its data folder on a USB stick, as a teacher carries it to a school's
// computer: FAT32, exFAT and NTFS, mounted as Debian mounts a stick. It starts without a
// message, keeps the board drawn across an end, and the next start shows it.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/programends.h"
#include "support/programhome.h"
#include "support/removabledisk.h"
#include "support/rowsapart.h"
#include "support/runningprogram.h"
#include "support/xtools.h"

// Last: its macros name nothing of the above.
#include <X11/Xlib.h>
#include "support/xscreenshot.h"

namespace {

using namespace std::chrono_literals;
using namespace xtools;

// Dark ink on the screen along row y from x1 to x2, give or take a pixel up or down, on light
// paper 30 pixels above and below it (a screen not painted yet is dark all over).
bool strokeshown(const QImage& image, int x1, int x2, int y) {
    for (int x = x1 + 20; x <= x2 - 20; x += 20) {
        bool ink = false;
        for (int dy = -1; dy <= 1 && !ink; ++dy) ink = image.valid(x, y + dy) && qGray(image.pixel(x, y + dy)) < 64;
        if (!ink) return false;
        for (const int dy : {-30, 30})
            if (!image.valid(x, y + dy) || qGray(image.pixel(x, y + dy)) < 160) return false;
    }
    return true;
}

// How long a start's board is waited for, as the other tests of the program's start wait for it:
// on a loaded machine the start under the sanitizers, each of its looks at the stick a round trip
// through the stick's driver, took over 30 s with the busy indicator up all along.
constexpr auto startbound = 60s;

std::string shots() {
    const char* s = std::getenv("VIMRANO_SCREENS");
    return s ? s : "/tmp";
}

// The program's data folder on the stick with these settings; the sockets stay off the stick, in
// the test's own runtime folder, as a stick holds none. Gives the data folder.
std::string preparestick(const removabledisk& stick, const std::string& settings) {
    const std::string data = stick.mountpoint + "/Vimrano";
    std::filesystem::create_directories(data);
    std::ofstream(data + "/Vimrano.ini", std::ios::binary) << settings;
    std::filesystem::create_directories(stick.place.path / "run");
    ::chmod((stick.place.path / "run").c_str(), 0700);
    return data;
}

} // namespace

TEST(stick, theboardiskeptacrossendsonastick) {
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    for (const auto kind : {removabledisk::fat32, removabledisk::exfat, removabledisk::ntfs}) {
        SCOPED_TRACE(removabledisk::name(kind));
        removabledisk stick(kind);
        if (!stick.missing.empty()) GTEST_SKIP() << "a removable drive cannot be tried here: " << stick.missing;
        const std::string data = preparestick(stick, "LANG=English\r\nNOSPLASHSCREEN=-1\r\n");
        const std::string name = removabledisk::name(kind);
        {
            program p(stick.place, {{"HOME", QString::fromStdString(stick.mountpoint)}});
            ASSERT_TRUE(waitfor([&] { return windowofsize(sw, sh).has_value(); }, startbound))
                << "no board on the stick\n" << diagnosis(p);
            EXPECT_FALSE(waitfor([&] { return waitingwindow(sw, sh).has_value(); }, 1500ms))
                << "a message came with the start\n" << diagnosis(p);
            strokeacross(500, 760, 300);
            ASSERT_TRUE(waitfor([&] { return strokeshown(screenshot(shots() + "/stick-" + name + ".png"), 500, 760, 300); }, 30s))
                << "no stroke\n" << diagnosis(p);
            run({"xdotool", "key", "alt+F4"});
            ASSERT_TRUE(p.process.waitForFinished(30000)) << "the quit request did not end the program\n" << diagnosis(p);
            EXPECT_EQ(p.process.exitCode(), 0) << diagnosis(p);
            EXPECT_FALSE(waitingwindow(sw, sh).has_value());
            const std::string errors = p.errors();
            EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
            EXPECT_EQ(errors.find("ERROR: AddressSanitizer"), std::string::npos) << errors;
        }
        const std::string ini = readfile(data + "/Vimrano.ini");
        EXPECT_NE(ini.find("ABEND=0\r\n"), std::string::npos) << ini;
        const QImage kept(QString::fromStdString(data + "/boards/currentboard.png"));
        EXPECT_EQ(kept.size(), QSize(sw, sh)) << "the board on the stick is not whole";
        {
            program next(stick.place, {{"HOME", QString::fromStdString(stick.mountpoint)}});
            ASSERT_TRUE(waitfor([&] { return windowofsize(sw, sh).has_value(); }, startbound))
                << "the next start shows no board\n" << diagnosis(next);
            EXPECT_TRUE(waitfor([&] { return strokeshown(screenshot(shots() + "/stick-" + name + "-next.png"), 500, 760, 300); }, 30s))
                << "the stroke did not come back\n" << diagnosis(next);
            EXPECT_FALSE(waitingwindow(sw, sh).has_value()) << diagnosis(next);
            run({"xdotool", "key", "alt+F4"});
            EXPECT_TRUE(next.process.waitForFinished(30000)) << "the quit request did not end the program";
        }
        // Nothing half-written stays on the stick: no temporary name, hidden or ending in "~".
        for (const auto& e : std::filesystem::recursive_directory_iterator(data)) {
            const std::string n = e.path().filename().string();
            EXPECT_FALSE(n.front() == '.' || n.back() == '~') << e.path().lexically_relative(data).string();
        }
        EXPECT_TRUE(std::filesystem::exists(data + "/boards/currentboard.pst"));
    }
}

namespace {

// The program's message over the board, when one shows.
std::optional<geometry> messagewindow(int sw, int sh) {
    for (const geometry& g : programwindows())
        if (!(g.w == sw && g.h == sh) && g.w >= 200 && g.h >= 60 && g.w > g.h) return g;
    return std::nullopt;
}

// The message's buttons, where a finger presses them: "OK" alone in the middle, or "No" and
// "Yes" side by side (77 pixels wide, 8 apart).
void pressok(const geometry& m) { click(m.x + m.w / 2, m.y + m.h - 8 - 18); }
void pressyes(const geometry& m) { click(m.x + (m.w - 162) / 2 + 85 + 38, m.y + m.h - 8 - 18); }

// Names on the disk under a folder, found by walking it.
std::vector<std::string> namesunder(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto e = std::filesystem::recursive_directory_iterator(folder, ec); !ec && e != std::filesystem::recursive_directory_iterator();
         e.increment(ec))
        names.push_back(e->path().lexically_relative(folder).string());
    return names;
}

// Whether the board on the disk holds the stroke strokeacross(x1, x2, y) drew: most of the row dark.
bool strokeondisk(const std::string& png, int x1, int x2, int y) {
    const QImage kept(QString::fromStdString(png));
    if (kept.isNull()) return false;
    int inked = 0;
    for (int x = x1 + 20; x <= x2 - 20; ++x)
        for (int dy = -4; dy <= 4; ++dy) inked += kept.valid(x, y + dy) && qGray(kept.pixel(x, y + dy)) < 160;
    return inked > (x2 - x1 - 40) / 2;
}

// The SHA-256 of a file's bytes.
QByteArray checksum(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result();
}

} // namespace

// The stick pulled (its mount lazily taken away, its driver gone with the device) as the lesson
// ends, before the end's writes or in the middle of them: nothing is ever written into the empty
// mount point; the program asks for the stick back with the board in memory, and once it is
// back "Yes" writes the board there and the program ends in order. The next start finds the
// board and no leftover of a replace cut short. Each file system at each moment is a row of its
// own (a stick of its own, two starts of the program over a driver that runs as a process of its
// own), and the build splits the rows over runs of their own, each with its own server.
TEST(stick, astickpulledattheendisaskedbackandtheboardgoesonit) {
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    struct moment {
        const char* what;
        int afterend; // ms after the end was asked for; -1: before
    };
    const removabledisk::kind kinds[] = {removabledisk::fat32, removabledisk::exfat, removabledisk::ntfs};
    const moment moments[] = {moment{"pulled before the end", -1}, moment{"pulled as the end writes", 0},
                              moment{"pulled 300 ms into the end", 300}};
    const auto [share, shares] = rowshare();
    ASSERT_GT(shares, share);
    for (std::size_t row = share; row < std::size(kinds) * std::size(moments); row += shares) {
        const auto kind = kinds[row / std::size(moments)];
        const moment m = moments[row % std::size(moments)];
        SCOPED_TRACE(std::string(removabledisk::name(kind)) + ", " + m.what);
        removabledisk stick(kind);
        if (!stick.missing.empty()) GTEST_SKIP() << "a removable drive cannot be tried here: " << stick.missing;
        const std::string data = preparestick(stick, "LANG=English\r\nNOSPLASHSCREEN=-1\r\n");
        program p(stick.place, {{"HOME", QString::fromStdString(stick.mountpoint)}});
        ASSERT_TRUE(waitfor([&] { return windowofsize(sw, sh).has_value(); }, startbound)) << diagnosis(p);
        strokeacross(500, 760, 300);
        ASSERT_TRUE(waitfor([&] { return strokeshown(screenshot(shots() + "/stick-pull.png"), 500, 760, 300); }, 30s))
            << diagnosis(p);
        if (m.afterend < 0) {
            ASSERT_TRUE(stick.pull());
        }
        run({"xdotool", "key", "alt+F4"});
        if (m.afterend >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(m.afterend));
            ASSERT_TRUE(stick.pull());
        }
        const auto pulledat = std::chrono::steady_clock::now();
        std::optional<geometry> asked;
        const bool settled = waitfor([&] {
            p.process.waitForFinished(0);
            return p.process.state() == QProcess::NotRunning || (asked = messagewindow(sw, sh)).has_value();
        }, 60s);
        ASSERT_TRUE(settled) << "neither an end nor a message\n" << diagnosis(p);
        std::cout << "figure: " << removabledisk::name(kind) << ", " << m.what << ": "
                  << (asked ? "asked for the stick back " : "ended before the pull took effect ")
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pulledat).count()
                  << " ms after the pull\n";
        // Whatever the moment, the empty mount point stays empty: nothing went beside the stick.
        EXPECT_EQ(namesunder(stick.mountpoint), std::vector<std::string>{}) << "written beside the stick";
        if (asked) {
            std::this_thread::sleep_for(1s);
            EXPECT_EQ(namesunder(stick.mountpoint), std::vector<std::string>{}) << "written beside the stick";
            ASSERT_TRUE(stick.mount()) << "the stick could not be put back";
            // Yes, and again for a question a tick asked before the end was asked for (the
            // end is asked for again once no message shows).
            for (int round = 0; round < 4 && p.process.state() != QProcess::NotRunning; ++round) {
                if (const auto q = messagewindow(sw, sh)) {
                    pressyes(*q);
                } else if (round > 0) {
                    run({"xdotool", "key", "alt+F4"});
                }
                p.process.waitForFinished(10000);
            }
            if (p.process.state() != QProcess::NotRunning) screenshot(shots() + "/stick-pull-stuck.png");
            ASSERT_EQ(p.process.state(), QProcess::NotRunning) << "the program did not end\n" << diagnosis(p);
            EXPECT_EQ(p.process.exitCode(), 0) << diagnosis(p);
        } else {
            // The end was over before the stick went: its board is on the stick.
            EXPECT_EQ(p.process.exitCode(), 0) << diagnosis(p);
            ASSERT_TRUE(stick.mount());
        }
        const std::string errors = p.errors();
        EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("ERROR: AddressSanitizer"), std::string::npos) << errors;
        EXPECT_TRUE(strokeondisk(data + "/boards/currentboard.png", 500, 760, 300)) << "the stroke is not on the stick";
        EXPECT_NE(readfile(data + "/Vimrano.ini").find("ABEND=0\r\n"), std::string::npos);
        // The next start from the stick: the board, and no leftover of a replace.
        {
            program next(stick.place, {{"HOME", QString::fromStdString(stick.mountpoint)}});
            ASSERT_TRUE(waitfor([&] { return windowofsize(sw, sh).has_value(); }, startbound)) << diagnosis(next);
            EXPECT_TRUE(waitfor([&] { return strokeshown(screenshot(shots() + "/stick-pull-next.png"), 500, 760, 300); }, 30s))
                << diagnosis(next);
            run({"xdotool", "key", "alt+F4"});
            EXPECT_TRUE(next.process.waitForFinished(30000));
        }
        for (const std::string& n : namesunder(data)) EXPECT_EQ(n.find("new~"), std::string::npos) << n;
    }
}

// A stick mounted read-only opens read-only: its board shows, a message says nothing will be
// kept, and the end changes nothing of the drive (its image byte for byte).
TEST(stick, areadonlystickshowsitsboardandkeepsnothing) {
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    for (const auto kind : {removabledisk::fat32, removabledisk::ntfs}) {
        SCOPED_TRACE(removabledisk::name(kind));
        removabledisk stick(kind);
        if (!stick.missing.empty()) GTEST_SKIP() << "a removable drive cannot be tried here: " << stick.missing;
        const std::string data = preparestick(stick, "LANG=English\r\nNOSPLASHSCREEN=-1\r\nABEND=0\r\n");
        std::filesystem::create_directories(data + "/boards");
        // A board with a dark bar where strokeshown looks.
        QImage board(sw, sh, QImage::Format_RGB32);
        board.fill(Qt::white);
        for (int y = 298; y <= 302; ++y)
            for (int x = 480; x <= 780; ++x) board.setPixel(x, y, qRgb(0, 0, 0));
        ASSERT_TRUE(board.save(QString::fromStdString(data + "/boards/currentboard.png"), "PNG"));
        std::ofstream(data + "/boards/currentboard.pst", std::ios::binary) << "0\r\n";
        ASSERT_TRUE(stick.unmount()) << stick.refused;
        const QByteArray before = checksum(stick.image);
        ASSERT_TRUE(stick.mount(true));
        program p(stick.place, {{"HOME", QString::fromStdString(stick.mountpoint)}});
        std::optional<geometry> told;
        ASSERT_TRUE(waitfor([&] { return (told = messagewindow(sw, sh)).has_value(); }, 60s))
            << "no message says nothing is kept\n" << diagnosis(p);
        screenshot(shots() + "/stick-readonly-" + std::string(removabledisk::name(kind)) + ".png");
        pressok(*told);
        ASSERT_TRUE(waitfor([&] { return windowofsize(sw, sh).has_value() && !messagewindow(sw, sh); }, 30s))
            << diagnosis(p);
        EXPECT_TRUE(waitfor([&] { return strokeshown(screenshot(shots() + "/stick-readonly-board.png"), 500, 760, 300); }, 30s))
            << "the stick's board does not show\n" << diagnosis(p);
        strokeacross(500, 760, 500);
        run({"xdotool", "key", "alt+F4"});
        ASSERT_TRUE(p.process.waitForFinished(30000)) << diagnosis(p);
        EXPECT_EQ(p.process.exitCode(), 0) << diagnosis(p);
        const std::string errors = p.errors();
        EXPECT_NE(errors.find("opens read-only"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("ERROR: AddressSanitizer"), std::string::npos) << errors;
        // The stick is taken out once the program has closed, its keyboard program with it (it
        // ends after the board, and its home is on the stick).
        EXPECT_TRUE(waitfor([&] { return keyboardsof(p.home + "/run").empty(); }, 30s)) << "the keyboard program stays";
        ASSERT_TRUE(stick.unmount()) << stick.refused;
        EXPECT_EQ(checksum(stick.image), before) << "the read-only stick changed";
    }
}

// A last board the start sets aside is told once the board shows: a message over the board, and
// the error channel names where it is kept. The board starts with what a file cut short holds.
TEST(stick, aboardsetasideatthestartistold) {
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    programhome home("LANG=English\r\nNOSPLASHSCREEN=-1\r\n");
    const std::filesystem::path boards = home.path / "Vimrano" / "boards";
    std::filesystem::create_directories(boards);
    // A board with a dark bar high up, cut at half its bytes: the bar is in the half kept.
    QImage board(sw, sh, QImage::Format_RGB32);
    board.fill(Qt::white);
    for (int y = 48; y <= 52; ++y)
        for (int x = 480; x <= 780; ++x) board.setPixel(x, y, qRgb(0, 0, 0));
    ASSERT_TRUE(board.save(QString::fromStdString((boards / "whole.png").string()), "PNG"));
    const std::string whole = readfile((boards / "whole.png").string());
    std::filesystem::remove(boards / "whole.png");
    std::ofstream(boards / "currentboard.png", std::ios::binary) << whole.substr(0, whole.size() / 2);
    program p(home);
    ASSERT_TRUE(waitfor([&] { return windowofsize(sw, sh).has_value(); }, startbound)) << diagnosis(p);
    std::optional<geometry> told;
    ASSERT_TRUE(waitfor([&] { return (told = messagewindow(sw, sh)).has_value(); }, 30s))
        << "the board set aside is not told\n" << diagnosis(p);
    screenshot(shots() + "/stick-setaside.png");
    pressok(*told);
    EXPECT_TRUE(waitfor([&] { return !messagewindow(sw, sh); }, 15s));
    EXPECT_TRUE(waitfor([&] { return strokeshown(screenshot(shots() + "/stick-setaside-board.png"), 500, 760, 50); }, 30s))
        << "the part the cut board holds does not show\n" << diagnosis(p);
    EXPECT_TRUE(readfile((boards / "currentboard.old.png").string()) == whole.substr(0, whole.size() / 2));
    EXPECT_NE(p.errors().find("it is kept as " + (boards / "currentboard.old.png").string()), std::string::npos)
        << p.errors();
    run({"xdotool", "key", "alt+F4"});
    EXPECT_TRUE(p.process.waitForFinished(30000));
    EXPECT_EQ(p.process.exitCode(), 0);
}
