// The real program on a real X server when one data file's reads fail (a failing disk, a stick
// pulled halfway): the statistics window's read of the data kept from the last run fails on its
// worker, the disk message shows, and the end that follows, by its OK or by the system's end
// signal while it shows, writes the board with the stroke drawn just before. The program ends
// with status 1, its abnormal end counted, and leaves no keyboard program behind. And a last
// board the program cannot read is kept as it was, under a name of its own, while the new board
// takes its place.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <QImage>
#include <QProcess>
#include <QSize>
#include <QString>
#include <gtest/gtest.h>

#include "support/bigpictures.h"
#include "support/keyboardprocesses.h"
#include "support/programends.h"
#include "support/programhome.h"
#include "support/runningprogram.h"
#include "support/xtools.h"

// Last: the X library's macros name nothing of the above.
#include "support/xwindows.h"

namespace {

using namespace std::chrono_literals;
using namespace xtools;

// The program's window that waits for an answer: not the board over the screen, not the
// statistics window (900 x 600 and more); a message is wider than tall.
std::optional<geometry> messagewindow(int sw, int sh) {
    for (const geometry& g : programwindows())
        if (!(g.w == sw && g.h == sh) && g.w >= 200 && g.h >= 60 && g.w < 900 && g.w > g.h) return g;
    return std::nullopt;
}

// Whether the board on the disk holds a stroke strokeacross(x1, x2, y) drew: most of the row's
// pixels between its ends dark.
bool strokeondisk(const std::filesystem::path& png, int x1, int x2, int y) {
    const QImage kept(QString::fromStdString(png.string()));
    if (kept.isNull()) return false;
    int inked = 0;
    for (int x = x1 + 20; x <= x2 - 20; ++x)
        for (int dy = -4; dy <= 4; ++dy) inked += kept.valid(x, y + dy) && qGray(kept.pixel(x, y + dy)) < 160;
    return inked > (x2 - x1 - 40) / 2;
}

} // namespace

TEST(diskstop, afailingdatafilenevercoststheboard) {
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    const int panelheight = 101, px = int(sw * 0.02), py = int(sh * 0.98 - panelheight);
    const int statx = px + 350 + 18, staty = py + 28 + 18;
    enum class answer { ok, endsignal };
    for (const answer a : {answer::endsignal, answer::ok}) {
        SCOPED_TRACE(a == answer::ok ? "the message answered with OK" : "an end signal while the message shows");
        // A round counts only when the board on the disk lacked the stroke as the message showed:
        // the housekeeping tick writes a changed board every few seconds, and one that came first
        // would have kept the stroke whatever the stop does. The stroke is drawn right after such
        // a write, so that the next one is seconds away.
        bool counted = false;
        for (int attempt = 0; attempt < 4 && !counted; ++attempt) {
            SCOPED_TRACE("attempt " + std::to_string(attempt));
            programhome home("LANG=English\r\nNOSPLASHSCREEN=-1\r\nNOMINI=2\r\n");
            const std::filesystem::path folder = home.path / "Vimrano";
            const std::filesystem::path data = folder / "laststatdata.txt", png = folder / "boards" / "currentboard.png";
            // More than two of the reader's blocks: its third read fails.
            {
                std::ofstream out(data, std::ios::binary);
                for (int row = 0; row < 40000; ++row) out << row << " " << row % 17 << " " << row % 5 << "\r\n";
            }
            const char* sanitizer = std::getenv("ASAN_OPTIONS");
            program p(home, {{"LD_PRELOAD", FAILREAD_MODULE},
                             {"FAILREAD_FILE", QString::fromStdString(data.string())},
                             {"FAILREAD_AFTER", "2"},
                             // Loaded ahead of the sanitizer's runtime, which then must not insist on coming first.
                             {"ASAN_OPTIONS", QString(sanitizer ? sanitizer : "") + ":verify_asan_link_order=0"}});
            ASSERT_TRUE(waitfor([&] { return windowofsize(sw, sh).has_value(); }, 60s)) << diagnosis(p);
            ASSERT_TRUE(waitfor([&] { return keyboardsof(home.runtime()).size() == 1; }, 60s)) << diagnosis(p);
            std::this_thread::sleep_for(1000ms);
            // A first stroke, and the housekeeping write that takes it.
            strokeacross(500, 760, 200);
            ASSERT_TRUE(waitfor([&] { return strokeondisk(png, 500, 760, 200); }, 30s))
                << "the running board was never written\n" << diagnosis(p);
            // The stroke that only the stop can keep, then the statistics window from the panel.
            strokeacross(500, 760, 300);
            click(statx, staty);
            std::optional<geometry> message;
            ASSERT_TRUE(waitfor([&] { return (message = messagewindow(sw, sh)).has_value(); }, 60s))
                << "no disk message\n" << diagnosis(p);
            if (strokeondisk(png, 500, 760, 300)) {
                // A housekeeping write came first: this round tells nothing. Its program goes.
                ::kill(pid_t(p.process.processId()), SIGTERM);
                p.process.waitForFinished(30000);
                continue;
            }
            counted = true;
            if (a == answer::endsignal) {
                ::kill(pid_t(p.process.processId()), SIGTERM);
            } else {
                pointer(message->x + message->w / 2, message->y + message->h - 8 - 18);
                run({"xdotool", "click", "1"});
            }
            ASSERT_TRUE(p.process.waitForFinished(60000)) << "the program did not end\n" << diagnosis(p);
            EXPECT_EQ(p.process.exitStatus(), QProcess::NormalExit) << diagnosis(p);
            EXPECT_EQ(p.process.exitCode(), 1) << diagnosis(p);
            EXPECT_TRUE(strokeondisk(png, 500, 760, 300)) << "the stroke drawn before the stop is lost\n" << diagnosis(p);
            EXPECT_EQ(QImage(QString::fromStdString(png.string())).size(), QSize(sw, sh));
            const std::string ini = readfile((folder / "Vimrano.ini").string());
            EXPECT_NE(ini.find("ABEND=1\r\n"), std::string::npos) << ini;
            EXPECT_TRUE(waitfor([&] { return keyboardsof(home.runtime()).empty(); }))
                << "the keyboard program outlived the end";
            const std::string errors = p.errors();
            EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
            EXPECT_EQ(errors.find("ERROR: AddressSanitizer"), std::string::npos) << errors;
        }
        EXPECT_TRUE(counted) << "a housekeeping write came before every stop";
    }
}

// A last board that claims 20000 x 20000 pixels in a few kilobytes: the start sets it aside with
// its side file and says so once, in a message over the board and on the error channel, the blank
// board shows on the side file's paper, and the end by
// the system's signal writes the board drawn meanwhile under the usual name, the one set aside
// kept byte for byte.
TEST(lastboard, onethatcannotbereadiskeptbesidethenewone) {
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    programhome home("LANG=English\r\nNOSPLASHSCREEN=-1\r\nNOMINI=2\r\n");
    const std::filesystem::path boards = home.path / "Vimrano" / "boards";
    std::filesystem::create_directories(boards);
    const std::string huge = pngdeclaring(20000, 20000);
    std::ofstream(boards / "currentboard.png", std::ios::binary) << huge;
    std::ofstream(boards / "currentboard.pst", std::ios::binary) << "2\r\n";
    program p(home);
    ASSERT_TRUE(waitfor([&] { return windowofsize(sw, sh).has_value(); }, 60s)) << diagnosis(p);
    ASSERT_TRUE(waitfor([&] { return keyboardsof(home.runtime()).size() == 1; }, 60s)) << diagnosis(p);
    // The message that tells of the board set aside is answered as a teacher would, at its button.
    std::optional<geometry> told;
    ASSERT_TRUE(waitfor([&] { return (told = messagewindow(sw, sh)).has_value(); }, 60s))
        << "the board set aside is not told\n" << diagnosis(p);
    click(told->x + told->w / 2, told->y + told->h - 8 - 18);
    ASSERT_TRUE(waitfor([&] { return !messagewindow(sw, sh); }, 30s)) << diagnosis(p);
    std::this_thread::sleep_for(1000ms);
    strokeacross(500, 760, 300);
    std::this_thread::sleep_for(300ms);
    ::kill(pid_t(p.process.processId()), SIGTERM);
    ASSERT_NO_FATAL_FAILURE(expectorderlyend(p, home));
    expectboardkept(home, sw, sh);
    EXPECT_EQ(readfile((boards / "currentboard.pst").string()), "2\r\n");
    EXPECT_TRUE(readfile((boards / "currentboard.old.png").string()) == huge) << "the board set aside changed";
    EXPECT_EQ(readfile((boards / "currentboard.old.pst").string()), "2\r\n");
    const std::string errors = p.errors();
    std::size_t said = 0;
    for (std::size_t at = errors.find("currentboard.old.png"); at != std::string::npos;
         at = errors.find("currentboard.old.png", at + 1))
        ++said;
    EXPECT_EQ(said, 1u) << errors;
}
