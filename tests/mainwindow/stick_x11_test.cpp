// The real program with its data folder on a USB stick, as a teacher carries it to a school's
// computer: FAT32, exFAT and NTFS, mounted as Debian mounts a stick. It starts without a
// message, keeps the board drawn across an end, and the next start shows it.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/programends.h"
#include "support/removabledisk.h"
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

// A window of the program other than the board: a message.
bool messageshown(int sw, int sh) {
    for (const geometry& g : programwindows())
        if (!(g.w == sw && g.h == sh) && g.w >= 200 && g.h >= 60) return true;
    return false;
}

std::string shots() {
    const char* s = std::getenv("VIMRANO_SCREENS");
    return s ? s : "/tmp";
}

} // namespace

TEST(stick, theboardiskeptacrossendsonastick) {
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    for (const auto kind : {removabledisk::fat32, removabledisk::exfat, removabledisk::ntfs}) {
        SCOPED_TRACE(removabledisk::name(kind));
        removabledisk stick(kind);
        if (!stick.missing.empty()) GTEST_SKIP() << "a removable drive cannot be tried here: " << stick.missing;
        const std::string data = stick.mountpoint + "/Vimrano";
        std::filesystem::create_directories(data);
        std::ofstream(data + "/Vimrano.ini", std::ios::binary) << "LANG=English\r\nNOSPLASHSCREEN=-1\r\n";
        // The sockets stay off the stick, in the test's own runtime folder: a stick holds none.
        std::filesystem::create_directories(stick.place.path / "run");
        ::chmod((stick.place.path / "run").c_str(), 0700);
        const std::string name = removabledisk::name(kind);
        {
            program p(stick.place, {{"HOME", QString::fromStdString(stick.mountpoint)}});
            ASSERT_TRUE(waitfor([&] { return windowofsize(sw, sh).has_value(); }, 30s))
                << "no board on the stick\n" << diagnosis(p);
            EXPECT_FALSE(waitfor([&] { return messageshown(sw, sh); }, 1500ms))
                << "a message came with the start\n" << diagnosis(p);
            strokeacross(500, 760, 300);
            ASSERT_TRUE(waitfor([&] { return strokeshown(screenshot(shots() + "/stick-" + name + ".png"), 500, 760, 300); }, 30s))
                << "no stroke\n" << diagnosis(p);
            run({"xdotool", "key", "alt+F4"});
            ASSERT_TRUE(p.process.waitForFinished(30000)) << "the quit request did not end the program\n" << diagnosis(p);
            EXPECT_EQ(p.process.exitCode(), 0) << diagnosis(p);
            EXPECT_FALSE(messageshown(sw, sh));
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
            ASSERT_TRUE(waitfor([&] { return windowofsize(sw, sh).has_value(); }, 30s))
                << "the next start shows no board\n" << diagnosis(next);
            EXPECT_TRUE(waitfor([&] { return strokeshown(screenshot(shots() + "/stick-" + name + "-next.png"), 500, 760, 300); }, 30s))
                << "the stroke did not come back\n" << diagnosis(next);
            EXPECT_FALSE(messageshown(sw, sh)) << diagnosis(next);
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
