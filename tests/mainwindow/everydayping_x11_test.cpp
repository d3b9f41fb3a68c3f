// The real program on a real X server through a teacher's everyday actions at the panel: every
// paper chosen from the paper list, a choice from each of the other lists of the panel (pen
// width, grid mode), the panel growing back from its one button after a stroke, and a folder of
// 20,000 files opened in the file chooser. A probe pings
// the board window all along: the window answers the window manager within 250 ms throughout,
// and the action is seen done on the screen (the paper shown, the list gone, the panel whole).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <gtest/gtest.h>

#include "support/keyboardprocesses.h"
#include "support/programends.h"
#include "support/programhome.h"
#include "support/runningprogram.h"
#include "support/xtools.h"

// Last: the X library's macros name nothing of the above.
#include "support/pingprobe.h"
#include "support/xscreenshot.h"
#include "support/xwindows.h"

namespace {

using namespace std::chrono_literals;
using namespace xtools;

// The longest a ping may wait for its answer before a desktop would take the window for hung.
constexpr auto pingbound = 250ms;

// A press and release at a place, after the pointer rested there a moment; no wait after it.
void tap(int x, int y) {
    run({"xdotool", "mousemove", QString::number(x), QString::number(y), "sleep", "0.15", "click", "1"});
}

// The program's shown window besides the board (the panel is a part of the board's window): an
// open popup list.
std::optional<geometry> listshown(int sw, int sh) {
    for (const geometry& g : programwindows()) {
        if ((g.w == sw && g.h == sh) || g.w < 20 || g.h < 40) continue;
        return g;
    }
    return std::nullopt;
}

// The program started with a board and its panel at the usual place, the window watched.
struct runningboard {
    programhome home;
    program p;
    int sw = 0, sh = 0;
    QPoint panel; // the panel's top left corner
    std::optional<geometry> board;

    explicit runningboard(const std::string& settings) : home(settings), p(home) {
        const auto size = screensize();
        sw = size.first;
        sh = size.second;
        panel = QPoint(int(sw * 0.02), int(sh * 0.98 - 101));
    }
    // Waits for the board and the keyboard program; false with the reason given when they
    // do not come.
    ::testing::AssertionResult started() {
        if (sw <= 0) return ::testing::AssertionFailure() << "no screen size";
        if (!waitfor(
                [&] {
                    p.restartifdropped();
                    board = windowofsize(sw, sh);
                    return board.has_value();
                },
                60s))
            return ::testing::AssertionFailure() << "no board\n" << diagnosis(p);
        if (!waitfor([&] { return keyboardsof(home.runtime()).size() == 1; }, 30s))
            return ::testing::AssertionFailure() << "no keyboard program\n" << diagnosis(p);
        // The panel shows a moment after the start.
        std::this_thread::sleep_for(1500ms);
        return ::testing::AssertionSuccess();
    }
};

// The board's middle, where every paper has lines.
QRect boardmiddle(int sw, int sh) { return {sw / 4, sh / 5, sw / 2, sh / 2}; }

// One choice from a list of the panel: its button tapped, the list awaited, the row tapped, and
// then the list gone and `done` holding. The longest unanswered ping from the tap on the row on
// comes back (nothing when a step did not come about: the failure is recorded).
std::optional<std::chrono::milliseconds> choosefromlist(runningboard& b, pingprobe& probe, QPoint button, int rows,
                                                        int row, const std::function<bool()>& done) {
    tap(b.panel.x() + button.x(), b.panel.y() + button.y());
    std::optional<geometry> list;
    if (!waitfor([&] { return (list = listshown(b.sw, b.sh)).has_value(); }, 30s)) {
        ADD_FAILURE() << "the list did not open\n" << diagnosis(b.p);
        return std::nullopt;
    }
    // The list's rows under a one-pixel border and a 4-pixel margin, all of one height.
    const double lineheight = (list->h - 9) / double(rows);
    if (lineheight < 10) {
        ADD_FAILURE() << "a list of " << list->h << " pixels for " << rows << " rows";
        return std::nullopt;
    }
    std::this_thread::sleep_for(300ms);
    probe.reset();
    const int answeredbefore = probe.answered();
    tap(list->x + list->w / 2, list->y + 5 + int(lineheight * (row + 0.5)));
    const bool gone = waitfor([&] { return !listshown(b.sw, b.sh).has_value() && done(); }, 30s);
    // What comes right after the choice (the board repainted) is part of it.
    std::this_thread::sleep_for(400ms);
    const auto longest = probe.longest();
    if (!gone) {
        ADD_FAILURE() << "the choice was not seen done\n" << diagnosis(b.p);
        return std::nullopt;
    }
    EXPECT_GT(probe.answered(), answeredbefore) << "the probe saw no answer at all";
    return longest;
}

} // namespace

// Every paper of the list, one after the other (each differs from the one before on the board's
// middle), ending on blank paper again.
TEST(everydayping, everypaperchosenfromthelist) {
    runningboard b("LANG=English\r\nNOSPLASHSCREEN=-1\r\nNOMINI=2\r\n");
    ASSERT_TRUE(b.started());
    pingprobe probe(b.board->id);
    ASSERT_TRUE(probe.ok());
    ASSERT_TRUE(waitfor([&] { return probe.answered() > 3; }));
    const QRect middle = boardmiddle(b.sw, b.sh);
    const char* names[] = {"blank",       "writing",   "squared",  "small squared", "graph",
                           "semi-log",    "log-log",   "probability", "isometric", "hexagonal",
                           "axonometric", "polar",     "music"};
    std::vector<int> kinds;
    for (int k = 1; k < 13; ++k) kinds.push_back(k);
    kinds.push_back(0);
    for (const int kind : kinds) {
        SCOPED_TRACE(std::string("the paper ") + names[kind]);
        const QImage before = screenimage(middle);
        ASSERT_FALSE(before.isNull());
        const auto longest =
            choosefromlist(b, probe, QPoint(8 + 12, 70 + 12), 13, kind, [&] { return screenimage(middle) != before; });
        ASSERT_TRUE(longest.has_value());
        std::cout << "figure: the paper " << names[kind] << " chosen: longest unanswered ping " << longest->count()
                  << " ms\n";
        EXPECT_LT(*longest, pingbound) << "the window left the window manager's ping unanswered";
    }
    const QImage blank = screenimage(middle);
    int coloured = 0;
    for (int y = 0; y < blank.height(); y += 3)
        for (int x = 0; x < blank.width(); x += 3) coloured += (blank.pixel(x, y) & 0xFFFFFFu) != 0xFFFFFFu;
    EXPECT_EQ(coloured, 0) << "the blank paper chosen last is not bare on the board's middle";
    probe.stop();
}

// The pen width and grid mode lists: a choice from each, the list then gone.
TEST(everydayping, achoicefromeachotherlistofthepanel) {
    runningboard b("LANG=English\r\nNOSPLASHSCREEN=-1\r\nNOMINI=2\r\n");
    ASSERT_TRUE(b.started());
    pingprobe probe(b.board->id);
    ASSERT_TRUE(probe.ok());
    ASSERT_TRUE(waitfor([&] { return probe.answered() > 3; }));
    struct panellist {
        const char* what;
        QPoint button; // from the panel's corner
        int rows, row;
    };
    const panellist lists[] = {
        {"the pen width list", {34 + 12, 70 + 12}, 8, 4},
        {"the grid mode list", {86 + 12, 70 + 12}, 4, 1},
    };
    for (const panellist& l : lists) {
        SCOPED_TRACE(l.what);
        const auto longest = choosefromlist(b, probe, l.button, l.rows, l.row, [] { return true; });
        ASSERT_TRUE(longest.has_value());
        std::cout << "figure: " << l.what << ", a row chosen: longest unanswered ping " << longest->count() << " ms\n";
        EXPECT_LT(*longest, pingbound) << "the window left the window manager's ping unanswered";
    }
    probe.stop();
}

// The share of a part of the screen (every third pixel) that is not bare white paper.
double covered(const QImage& part) {
    if (part.isNull()) return 0;
    int n = 0, all = 0;
    for (int y = 0; y < part.height(); y += 3)
        for (int x = 0; x < part.width(); x += 3, ++all) n += (part.pixel(x, y) & 0xFFFFFFu) != 0xFFFFFFu;
    return all ? double(n) / all : 0;
}

// With the panel collapsing while the board is drawn on: a stroke, the panel back as its one
// button, the button tapped, and the panel grown whole.
TEST(everydayping, thepanelgrowsbackfromitsonebutton) {
    runningboard b("LANG=English\r\nNOSPLASHSCREEN=-1\r\nNOMINI=0\r\n");
    ASSERT_TRUE(b.started());
    // The panel's right part: panel while it is whole, bare paper while it is one button.
    const QRect right(b.panel.x() + 300, b.panel.y() + 10, 400, 80);
    ASSERT_GT(covered(screenimage(right)), 0.75) << "the panel is not whole at the start\n" << diagnosis(b.p);
    strokeacross(500, 760, 300);
    ASSERT_TRUE(waitfor([&] { return covered(screenimage(right)) < 0.05; }))
        << "the panel did not collapse to its button after the stroke\n"
        << diagnosis(b.p);
    std::this_thread::sleep_for(500ms);
    pingprobe probe(b.board->id);
    ASSERT_TRUE(probe.ok());
    ASSERT_TRUE(waitfor([&] { return probe.answered() > 3; }));
    probe.reset();
    tap(b.panel.x() + 8 + 18, b.panel.y() + 28 + 18);
    ASSERT_TRUE(waitfor([&] { return covered(screenimage(right)) > 0.75; })) << "the panel did not grow back whole\n"
                                                                              << diagnosis(b.p);
    std::this_thread::sleep_for(300ms);
    probe.stop();
    std::cout << "figure: the panel grown from its one button: longest unanswered ping " << probe.longest().count()
              << " ms\n";
    EXPECT_GT(probe.answered(), 0);
    EXPECT_LT(probe.longest(), pingbound) << "the window left the window manager's ping unanswered";
}

// The file chooser on a folder of 20,000 files, reached as a teacher reaches it: the statistics
// window from the panel, its edit panel, its "load" button, the chooser's bar, and the folder's
// row in the list. From the tap on the row until the list shows again with the folder read, the
// window answers.
TEST(everydayping, thefilechooseropensafolderof20000files) {
    tempfolder place;
    const std::filesystem::path big = place.path / "big";
    std::filesystem::create_directories(big);
    for (int i = 0; i < 20000; ++i) std::ofstream(big / ("data" + std::to_string(i) + ".csv")) << "1 2\r\n";
    runningboard b("LANG=English\r\nNOSPLASHSCREEN=-1\r\nNOMINI=2\r\ns.basefolder=" + place.str() + "\r\n");
    ASSERT_TRUE(b.started());
    // The statistics window from the panel.
    tap(b.panel.x() + 350 + 18, b.panel.y() + 28 + 18);
    std::optional<geometry> stat;
    ASSERT_TRUE(waitfor(
        [&] {
            for (const geometry& g : programwindows())
                if (g.w >= 600 && g.h >= 400 && !(g.w == b.sw && g.h == b.sh)) stat = g;
            return stat.has_value();
        },
        60s))
        << "no statistics window\n"
        << diagnosis(b.p);
    std::this_thread::sleep_for(1500ms);
    // Its "load" button, on the edit panel it opens with: the chooser in the folder above "big".
    tap(stat->x + 34 + 377 + 4 + 38, stat->y + 28 + 321 + 12);
    std::optional<geometry> chooser;
    ASSERT_TRUE(waitfor(
        [&] {
            for (const geometry& g : programwindows())
                if (g.w >= 500 && g.w < 600 && g.h >= 100 && g.h < 200) chooser = g;
            return chooser.has_value();
        },
        30s))
        << "no file chooser\n"
        << diagnosis(b.p);
    std::this_thread::sleep_for(1000ms);
    tap(chooser->x + 8 + 266, chooser->y + 28 + 8 + 30);
    std::optional<geometry> list;
    ASSERT_TRUE(waitfor(
        [&] {
            for (const geometry& g : programwindows())
                if (g.w >= 20 && g.h >= 40 && g.h < 400 && !(g.x == chooser->x && g.y == chooser->y) &&
                    !(g.x == stat->x && g.y == stat->y) && !(g.w == b.sw && g.h == b.sh))
                    list = g;
            return list.has_value();
        },
        30s))
        << "the chooser's list did not open\n"
        << diagnosis(b.p);
    std::this_thread::sleep_for(500ms);
    pingprobe probe(b.board->id);
    ASSERT_TRUE(probe.ok());
    ASSERT_TRUE(waitfor([&] { return probe.answered() > 3; }));
    probe.reset();
    const int answeredbefore = probe.answered();
    // Its rows: the folders' heading, the parent, "big".
    const double lineheight = (list->h - 9) / 3.0;
    tap(list->x + list->w / 2, list->y + 5 + int(lineheight * 2.5));
    std::optional<geometry> biglist;
    const bool shown = waitfor(
        [&] {
            for (const geometry& g : programwindows())
                if (g.w >= 20 && g.h >= 400 && !(g.x == stat->x && g.y == stat->y) && !(g.w == b.sw && g.h == b.sh))
                    biglist = g;
            return biglist.has_value();
        },
        60s);
    std::this_thread::sleep_for(400ms);
    const auto longest = probe.longest();
    ASSERT_TRUE(shown) << "the list did not show again with the folder's files\n" << diagnosis(b.p);
    screenimage().save("build/screens/everydayping-chooser-20000.png");
    EXPECT_GT(probe.answered(), answeredbefore) << "the probe saw no answer at all";
    std::cout << "figure: a folder of 20,000 files opened in the file chooser: longest unanswered ping "
              << longest.count() << " ms\n";
    EXPECT_LT(longest, pingbound) << "the window left the window manager's ping unanswered";
    probe.stop();
}
