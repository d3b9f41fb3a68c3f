// The real program on a real X server through a teacher's everyday actions at the panel: every
// paper chosen from the paper list, a choice from each of the other lists of the panel (pen
// width, grid mode), the panel growing back from its one button after a stroke, every other
// button of the panel tapped (its window opened and closed, or its act done), paging through a
// gallery of big boards, the 3D window turning its figure, and a folder of 20,000 files opened in
// the file chooser. The window's thread never works longer than a quarter of a second without
// taking its events again (by its own processor clock, which a busy machine does not lengthen), a
// probe pings the board window all along and sees it answered, and the action is seen done on the
// screen (the paper shown, the list gone, the panel whole, the window gone again).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/keyboardprocesses.h"
#include "support/loopworkprobe.h"
#include "support/programends.h"
#include "support/progress.h"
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

// The share of a part of the screen (every third pixel) that is not bare white paper.
double covered(const QImage& part) {
    if (part.isNull()) return 0;
    int n = 0, all = 0;
    for (int y = 0; y < part.height(); y += 3)
        for (int x = 0; x < part.width(); x += 3, ++all) n += (part.pixel(x, y) & 0xFFFFFFu) != 0xFFFFFFu;
    return all ? double(n) / all : 0;
}

// The program started with a board and its panel at the usual place, the window watched.
struct runningboard {
    programhome home;
    program p;
    int sw = 0, sh = 0;
    QPoint panel; // the panel's top left corner
    std::optional<geometry> board;
    std::unique_ptr<loopworkprobe> work; // the window thread's work, from the board's showing on

    explicit runningboard(const std::string& settings, const std::function<void(const programhome&)>& prepare = {})
        : home(settings), p((prepare ? prepare(home) : void(), home)) {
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
        work = std::make_unique<loopworkprobe>(p.loopworkfile(), p.process.processId());
        if (!work->ok()) return ::testing::AssertionFailure() << "no figures of the window thread's work\n" << diagnosis(p);
        // The panel shows a moment after the start: its buttons are tapped once it is on the
        // screen (before, a tap lands on the board).
        const QRect whole(panel.x() + 4, panel.y() + 4, 684 - 8, 101 - 8);
        if (!waitfor([&] { return covered(screenimage(whole)) > 0.75; }, 60s))
            return ::testing::AssertionFailure() << "no control panel on the board\n" << diagnosis(p);
        return ::testing::AssertionSuccess();
    }
};

// The board's middle, where every paper has lines.
QRect boardmiddle(int sw, int sh) { return {sw / 4, sh / 5, sw / 2, sh / 2}; }

// Whether the probe has seen an answer since `before` answers: one that a busy machine delays
// is waited for (a window that never answers at all is no proof of anything, but a ping's
// round trip through a loaded machine is no measure of the window either).
bool answeredsince(const pingprobe& probe, int before) {
    return waitfor([&] { return probe.answered() > before; }, 30s);
}

// One choice from a list of the panel: its button tapped, the list awaited, the row tapped, and
// then the list gone and `done` holding. The window thread's longest stretch of work and the
// longest unanswered ping from the tap on the row on come back (nothing when a step did not come
// about: the failure is recorded).
struct answers {
    std::chrono::milliseconds work, ping;
};
std::optional<answers> choosefromlist(runningboard& b, pingprobe& probe, QPoint button, int rows,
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
    b.work->reset();
    const int answeredbefore = probe.answered();
    tap(list->x + list->w / 2, list->y + 5 + int(lineheight * (row + 0.5)));
    const bool gone = progress::waitwhileworking(b.p.process.processId(),
                                                 [&] { return !listshown(b.sw, b.sh).has_value() && done(); });
    // What comes right after the choice (the board repainted) is part of it.
    std::this_thread::sleep_for(400ms);
    const answers longest{b.work->longest(), probe.longest()};
    if (!gone) {
        ADD_FAILURE() << "the choice was not seen done\n" << diagnosis(b.p);
        return std::nullopt;
    }
    EXPECT_TRUE(answeredsince(probe, answeredbefore)) << "the probe saw no answer at all";
    return longest;
}

// A figure line, and the window thread's work held to the bound.
void say(const std::string& what, const answers& a) {
    std::cout << "figure: " << what << ": the window's thread worked at most " << a.work.count()
              << " ms without taking its events (longest unanswered ping " << a.ping.count() << " ms)\n";
    EXPECT_LT(a.work, workbound) << "the window's thread held its events back";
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
        say(std::string("the paper ") + names[kind] + " chosen", *longest);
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
        say(std::string(l.what) + ", a row chosen", *longest);
    }
    probe.stop();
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
    b.work->reset();
    tap(b.panel.x() + 8 + 18, b.panel.y() + 28 + 18);
    ASSERT_TRUE(waitfor([&] { return covered(screenimage(right)) > 0.75; })) << "the panel did not grow back whole\n"
                                                                              << diagnosis(b.p);
    std::this_thread::sleep_for(300ms);
    probe.stop();
    EXPECT_GT(probe.answered(), 0);
    say("the panel grown from its one button", {b.work->longest(), probe.longest()});
}

// The file chooser on a folder of 20,000 files, reached as a teacher reaches it: the statistics
// window from the panel, its edit panel, its "load" button, the chooser's bar, and the folder's
// row in the list. From the tap on the row until the list shows again with the folder read, the
// window answers.
TEST(everydayping, thefilechooseropensafolderof20000files) {
    tempfolder place;
    const std::filesystem::path big = place.path / "big";
    std::filesystem::create_directories(big);
    // Made with the plain calls: a stream for each file took four times as long under the
    // sanitizers on a crowded machine.
    for (int i = 0; i < 20000; ++i) {
        const std::string file = (big / ("data" + std::to_string(i) + ".csv")).string();
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << file;
        const bool whole = ::write(fd, "1 2\r\n", 5) == 5;
        ::close(fd);
        ASSERT_TRUE(whole) << file;
    }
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
    b.work->reset();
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
    const answers longest{b.work->longest(), probe.longest()};
    ASSERT_TRUE(shown) << "the list did not show again with the folder's files\n" << diagnosis(b.p);
    screenimage().save("build/screens/everydayping-chooser-20000.png");
    EXPECT_TRUE(answeredsince(probe, answeredbefore)) << "the probe saw no answer at all";
    say("a folder of 20,000 files opened in the file chooser", longest);
    probe.stop();
}

namespace {

// The program's shown windows besides the board (and the busy indicator, which programwindows
// leaves out): tool windows, messages, dialogs and popup lists.
std::vector<geometry> otherwindows(int sw, int sh) {
    std::vector<geometry> out;
    for (const geometry& g : programwindows())
        if (!(g.w == sw && g.h == sh) && g.w >= 60 && g.h >= 20) out.push_back(g);
    return out;
}

// The time the program's window thread (its main thread) has spent on a processor so far: what
// it worked through, whatever else ran beside it on the machine.
std::chrono::milliseconds windowthreadtime(const runningboard& b) {
    const long long pid = b.p.process.processId();
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
    long long ns = 0;
    in >> ns;
    return std::chrono::milliseconds(ns / 1000000);
}

// What a tap on a control brings: a window of its own that Escape closes, or an act on the
// board alone (a tool chosen, a popup of the board's own, the board cleared), seen done after a
// moment.
enum class brings { window, act };

struct panelcontrol {
    const char* what;
    QPoint place; // from the panel's corner (for the graph tools: from the graph popup's corner)
    brings outcome;
    bool ingraphs = false; // one of the graph tools, in the popup the graphs button opens
};

// A tap on the control and, for a window, its window awaited, shown a moment and closed with
// Escape; the window thread's longest stretch of work and the longest unanswered ping from the
// tap to the moment after the close, and all the thread's work in that time.
struct tapfigure {
    answers longest;
    std::chrono::milliseconds atwork;
};
std::optional<tapfigure> tapcontrol(runningboard& b, pingprobe& probe, QPoint at, brings outcome,
                                    const std::function<void()>& before = {}) {
    const auto workbefore = windowthreadtime(b);
    probe.reset();
    b.work->reset();
    const int answeredbefore = probe.answered();
    if (before) before();
    tap(at.x(), at.y());
    if (outcome == brings::window) {
        // A tap that came while the program still settled the last window is made once more.
        bool opened = waitfor([&] { return !otherwindows(b.sw, b.sh).empty(); }, 20s);
        for (int attempt = 0; attempt < 2 && !opened; ++attempt) {
            if (before) before();
            tap(at.x(), at.y());
            opened = waitfor([&] { return !otherwindows(b.sw, b.sh).empty(); }, 30s);
        }
        if (!opened) {
            ADD_FAILURE() << "no window opened\n" << diagnosis(b.p);
            return std::nullopt;
        }
        // Shown whole (the first showing fades in) before it goes again.
        std::this_thread::sleep_for(800ms);
        // Escape, else a tap on the close button at the right end of the window's caption.
        run({"xdotool", "key", "Escape"});
        bool closed = waitfor([&] { return otherwindows(b.sw, b.sh).empty(); }, 5s);
        for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
            const std::vector<geometry> shown = otherwindows(b.sw, b.sh);
            if (!shown.empty()) tap(shown.front().x + shown.front().w - 17, shown.front().y + 14);
            closed = waitfor([&] { return otherwindows(b.sw, b.sh).empty(); }, 20s);
        }
        if (!closed) {
            ADD_FAILURE() << "the window did not close on Escape\n" << diagnosis(b.p);
            return std::nullopt;
        }
    }
    std::this_thread::sleep_for(600ms);
    const answers longest{b.work->longest(), probe.longest()};
    const auto atwork = windowthreadtime(b) - workbefore;
    EXPECT_TRUE(answeredsince(probe, answeredbefore)) << "the probe saw no answer at all";
    return tapfigure{longest, atwork};
}

void say(const std::string& what, const tapfigure& f) {
    say(what + " (the window's thread at work " + std::to_string(f.atwork.count()) + " ms in all)", f.longest);
}

} // namespace

// Every button of the panel tapped in turn as a finger does: each tool window opened and closed,
// each popup list opened and left, each act done (the caption bar's quit excepted: it ends the
// program; the minimise button comes last). The window answers the window manager throughout.
TEST(everydayping, everybuttonofthepaneltapped) {
    runningboard b("LANG=English\r\nNOSPLASHSCREEN=-1\r\nNOMINI=2\r\nSITE=127.0.0.1:9\r\n");
    ASSERT_TRUE(b.started());
    pingprobe probe(b.board->id);
    ASSERT_TRUE(probe.ok());
    ASSERT_TRUE(waitfor([&] { return probe.answered() > 3; }));
    strokeacross(500, 760, 300);
    std::this_thread::sleep_for(500ms);
    // The top row's buttons are 36 pixels wide from y 28, the second row's 24 from y 70; the
    // right-hand group and the caption bar's buttons close up to the mathematics tools.
    const int panelwidth = 684;
    auto top = [](int left) { return QPoint(left + 18, 28 + 18); };
    auto second = [](int left) { return QPoint(left + 12, 70 + 12); };
    const panelcontrol controls[] = {
        {"the tool button 1", top(46), brings::act},
        {"the tool button 2", top(84), brings::act},
        {"the tool button 3", top(122), brings::act},
        {"the tool button 4", top(160), brings::act},
        {"the pen button", top(8), brings::act},
        {"the calculator", top(198), brings::window},
        {"the text window", top(236), brings::window},
        {"the function grapher", {4 + 18, 4 + 18}, brings::window, true},
        {"the parameter grapher", {44 + 18, 4 + 18}, brings::window, true},
        {"the slope field grapher", {84 + 18, 4 + 18}, brings::window, true},
        {"the complex numbers window", {124 + 18, 4 + 18}, brings::window, true},
        {"the 3D window", top(312), brings::window},
        {"the statistics window", top(350), brings::window},
        {"the share button (no server)", top(438), brings::window},
        {"the gallery", top(476), brings::window},
        {"the print button", top(514), brings::window},
        // A fresh home has no links: the list has no row to show.
        {"the links button (no links)", top(552), brings::act},
        {"the settings window", top(590), brings::window},
        {"the undo button", top(640), brings::act},
        {"the new board button", top(400), brings::act},
        {"the fonts window", second(60), brings::window},
        {"the colour list", second(112), brings::window},
        {"the cover sheet shown", second(138), brings::act},
        {"the cover sheet hidden", second(138), brings::act},
        {"the pointer hidden", second(164), brings::act},
        {"the pointer shown", second(164), brings::act},
    };
    for (const panelcontrol& c : controls) {
        SCOPED_TRACE(c.what);
        QPoint at = b.panel + c.place;
        std::function<void()> before;
        if (c.ingraphs) {
            // The graphs button opens the popup of the graph tools at its middle.
            const QPoint graphs = b.panel + top(274);
            before = [graphs] {
                tap(graphs.x(), graphs.y());
                std::this_thread::sleep_for(600ms);
            };
            at = graphs + c.place;
        }
        const auto figure = tapcontrol(b, probe, at, c.outcome, before);
        ASSERT_TRUE(figure.has_value());
        say(std::string(c.what) + " tapped", *figure);
    }
    // The caption bar's collapse-mode button cycles through its three modes back to the first;
    // the minimise button comes last. The bar's buttons lie at its right end.
    for (int k = 0; k < 3; ++k) {
        const auto figure = tapcontrol(b, probe, b.panel + QPoint(panelwidth - 102 + 17, 14), brings::act);
        ASSERT_TRUE(figure.has_value());
        say("the collapse mode button tapped", *figure);
    }
    // Minimised, the board goes where a window manager keeps it (with none, it stays).
    const auto figure = tapcontrol(b, probe, b.panel + QPoint(panelwidth - 68 + 17, 14), brings::act);
    ASSERT_TRUE(figure.has_value());
    say("the minimise button tapped", *figure);
    probe.stop();
}

namespace {

std::filesystem::path boardsfolder(const programhome& home) { return home.path / "Vimrano" / "boards"; }

std::string boardstem(int slot) {
    char stem[16];
    std::snprintf(stem, sizeof stem, "board%03d", slot);
    return stem;
}

// A board picture of the size given, light with sparse dots, as PNG bytes in the folder.
std::filesystem::path boardpng(const std::filesystem::path& folder, int w, int h) {
    const std::filesystem::path file = folder / ("picture-" + std::to_string(w) + "x" + std::to_string(h) + ".png");
    QImage picture(w, h, QImage::Format_RGB32);
    picture.fill(qRgb(250, 250, 240));
    for (int x = 0; x < w; x += 7) picture.setPixel(x, (x * 13) % h, qRgb(0, 0, 90));
    for (int y = 0; y < h; y += 3) picture.setPixel((y * 5) % w, y, qRgb(180, 20, 20));
    picture.save(QString::fromStdString(file.string()), "PNG");
    return file;
}

// The slots from..to (inclusive) hold the board picture, each with its caption; no thumbnails.
void fillslots(const programhome& home, const std::filesystem::path& picture, int from, int to) {
    std::filesystem::create_directories(boardsfolder(home));
    for (int slot = from; slot <= to; ++slot) {
        std::filesystem::copy_file(picture, boardsfolder(home) / (boardstem(slot) + ".png"));
        std::ofstream(boardsfolder(home) / (boardstem(slot) + ".pst"), std::ios::binary) << "0\r\nslot " << slot << "\r\n";
    }
}

int thumbnailsof(const programhome& home, int from, int to) {
    int n = 0;
    for (int slot = from; slot <= to; ++slot)
        n += std::filesystem::exists(boardsfolder(home) / (boardstem(slot) + ".tmb.png"));
    return n;
}

} // namespace

// Paging through the gallery with its arrows: 200 boards of 1920 x 1080 on eight pages and a ninth
// page with five boards of 6000 x 4000, none with its thumbnail yet (each page makes them), then
// back a page (its thumbnails kept). The window answers the window manager at every page.
TEST(everydayping, pagingthroughthegallery) {
    tempfolder pictures;
    const std::filesystem::path screen = boardpng(pictures.path, 1920, 1080);
    const std::filesystem::path big = boardpng(pictures.path, 6000, 4000);
    runningboard b("LANG=English\r\nNOSPLASHSCREEN=-1\r\nNOMINI=2\r\n", [&](const programhome& home) {
        fillslots(home, screen, 0, 199);
        fillslots(home, big, 200, 204);
    });
    ASSERT_TRUE(b.started());
    pingprobe probe(b.board->id);
    ASSERT_TRUE(probe.ok());
    ASSERT_TRUE(waitfor([&] { return probe.answered() > 3; }));
    // The gallery's panel button, its first page made whole.
    const QPoint button = b.panel + QPoint(476 + 18, 28 + 18);
    std::optional<geometry> gallery;
    auto shown = [&] {
        gallery.reset();
        for (const geometry& g : otherwindows(b.sw, b.sh))
            if (g.w >= 300 && g.h >= 300) gallery = g;
        return gallery.has_value();
    };
    for (int attempt = 0; attempt < 3 && !shown(); ++attempt) {
        tap(button.x(), button.y());
        waitfor(shown, 20s);
    }
    ASSERT_TRUE(shown()) << "the gallery did not open\n" << diagnosis(b.p);
    ASSERT_TRUE(waitfor([&] { return thumbnailsof(b.home, 0, 24) == 25; }, 120s))
        << "the first page's thumbnails were not made\n"
        << diagnosis(b.p);
    std::this_thread::sleep_for(1000ms);
    // The arrows either end of the page's title, under the window's caption.
    const QPoint next(gallery->x + 7 + 746 - 16, gallery->y + 28 + 3 + 16);
    const QPoint previous(gallery->x + 7 + 16, gallery->y + 28 + 3 + 16);
    struct page {
        const char* what;
        QPoint arrow;
        int from, to; // the slots whose thumbnails the page makes (none: from > to)
    };
    std::vector<page> pages;
    for (int k = 1; k < 8; ++k)
        pages.push_back({"the next page, 25 boards of 1920 x 1080", next, 25 * k, 25 * k + 24});
    pages.push_back({"the next page, 5 boards of 6000 x 4000", next, 200, 204});
    pages.push_back({"the page before, its thumbnails kept", previous, 1, 0});
    for (const page& pg : pages) {
        SCOPED_TRACE(pg.what);
        const auto workbefore = windowthreadtime(b);
        probe.reset();
        b.work->reset();
        const int answeredbefore = probe.answered();
        tap(pg.arrow.x(), pg.arrow.y());
        if (pg.from <= pg.to) {
            ASSERT_TRUE(waitfor([&] { return thumbnailsof(b.home, pg.from, pg.to) == pg.to - pg.from + 1; }, 120s))
                << "the page's thumbnails were not made\n"
                << diagnosis(b.p);
        }
        // The page shown whole after its last thumbnail.
        std::this_thread::sleep_for(1000ms);
        const tapfigure figure{{b.work->longest(), probe.longest()}, windowthreadtime(b) - workbefore};
        EXPECT_TRUE(answeredsince(probe, answeredbefore)) << "the probe saw no answer at all";
        say(std::string("gallery, ") + pg.what, figure);
    }
    screenshot(std::string(std::getenv("VIMRANO_SCREENS") ? std::getenv("VIMRANO_SCREENS") : "/tmp") +
               "/everydayping-gallery.png");
    probe.stop();
}

// The 3D window turning its figure with the most faces (the twenty-sided prism, 22 faces): a drag
// over the picture, and each end arrow of the turning sliders held down for two seconds. The
// window answers the window manager all along, and the figure turns.
TEST(everydayping, the3dwindowturningitsfigure) {
    runningboard b("LANG=English\r\nNOSPLASHSCREEN=-1\r\nNOMINI=2\r\n");
    ASSERT_TRUE(b.started());
    pingprobe probe(b.board->id);
    ASSERT_TRUE(probe.ok());
    ASSERT_TRUE(waitfor([&] { return probe.answered() > 3; }));
    const QPoint button = b.panel + QPoint(312 + 18, 28 + 18);
    std::optional<geometry> composer;
    auto shown = [&] {
        composer.reset();
        for (const geometry& g : otherwindows(b.sw, b.sh))
            if (g.w >= 500 && g.h >= 500) composer = g;
        return composer.has_value();
    };
    for (int attempt = 0; attempt < 3 && !shown(); ++attempt) {
        tap(button.x(), button.y());
        waitfor(shown, 20s);
    }
    ASSERT_TRUE(shown()) << "the 3D window did not open\n" << diagnosis(b.p);
    std::this_thread::sleep_for(1500ms); // the fade-in
    const int wx = composer->x, wy = composer->y;
    // The catalogue's buttons right of the picture, three a row; the prism is the 33rd.
    tap(wx + 413 + 4 + 80 + 18, wy + 28 + 39 * 10 + 18);
    std::this_thread::sleep_for(800ms);
    const QRect picture(wx + 34, wy + 28, 379, 371);
    const std::string screens = std::getenv("VIMRANO_SCREENS") ? std::getenv("VIMRANO_SCREENS") : "/tmp";
    screenshot(screens + "/everydayping-3d-chosen.png");

    // A drag over the picture, in small steps as a finger moves.
    QImage before = screenimage(picture);
    auto workbefore = windowthreadtime(b);
    probe.reset();
    b.work->reset();
    int answeredbefore = probe.answered();
    {
        QStringList chain{"xdotool", "mousemove", QString::number(wx + 34 + 100), QString::number(wy + 28 + 150),
                          "sleep", "0.15", "mousedown", "1"};
        for (int step = 1; step <= 40; ++step)
            chain << "mousemove" << QString::number(wx + 34 + 100 + 4 * step) << QString::number(wy + 28 + 150 + 2 * step)
                  << "sleep" << "0.03";
        chain << "mouseup" << "1";
        run(chain, 30000);
    }
    std::this_thread::sleep_for(600ms);
    const tapfigure dragged{{b.work->longest(), probe.longest()}, windowthreadtime(b) - workbefore};
    EXPECT_TRUE(answeredsince(probe, answeredbefore)) << "the probe saw no answer at all";
    say("the 3D window, a drag over the prism of 22 faces", dragged);
    EXPECT_NE(screenimage(picture), before) << "the drag turned nothing";
    screenshot(screens + "/everydayping-3d-dragged.png");

    // The strip of sliders under the picture scrolled by the wheel over its own bar to the turning
    // sliders (the strip's seventh to ninth rows).
    const int stripx = wx + 114 + 4, stripy = wy + 28 + 371 + 8;
    pointer(wx + 114 + 268 + 15, stripy + 70);
    for (int i = 0; i < 6; ++i) run({"xdotool", "click", "5"});
    std::this_thread::sleep_for(1000ms);
    screenshot(screens + "/everydayping-3d-strip.png");
    before = screenimage(picture);
    // Each turning slider's end arrows, held: the first and second turning sliders lie on the
    // strip's rows 7 and 8, 36 pixels apart, the strip scrolled by six rows.
    struct held {
        const char* what;
        int row;
        bool right;
    };
    const held arrows[] = {{"the first turning slider's right arrow", 7 - 6, true},
                           {"the first turning slider's left arrow", 7 - 6, false},
                           {"the second turning slider's left arrow", 8 - 6, false},
                           {"the second turning slider's right arrow", 8 - 6, true}};
    for (const held& h : arrows) {
        SCOPED_TRACE(h.what);
        const int x = h.right ? stripx + 257 - 15 : stripx + 15, y = stripy + 36 * h.row + 15;
        workbefore = windowthreadtime(b);
        probe.reset();
        b.work->reset();
        answeredbefore = probe.answered();
        run({"xdotool", "mousemove", QString::number(x), QString::number(y), "sleep", "0.15", "mousedown", "1", "sleep",
             "2", "mouseup", "1"});
        std::this_thread::sleep_for(600ms);
        const tapfigure figure{{b.work->longest(), probe.longest()}, windowthreadtime(b) - workbefore};
        EXPECT_TRUE(answeredsince(probe, answeredbefore)) << "the probe saw no answer at all";
        say(std::string("the 3D window, ") + h.what + " held 2 s", figure);
    }
    EXPECT_NE(screenimage(picture), before) << "the held arrows turned nothing";
    screenshot(screens + "/everydayping-3d-held.png");
    run({"xdotool", "key", "Escape"});
    EXPECT_TRUE(waitfor([&] { return !shown(); }, 20s)) << "the 3D window did not close";
    probe.stop();
}
