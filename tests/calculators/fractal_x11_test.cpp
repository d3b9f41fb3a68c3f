// The fractal window in the real program on a real X server, driven as a teacher drives it:
// the complex calculator's fractal button, the end of the first drawing, a zoom box dragged on
// the picture and "Zoom in" from its menu, "back", Esc back to the calculator, and a stamp of
// picture and explanation onto the board. Heavy drawings tapped, replaced and left: the window's
// thread never works longer than a quarter of a second without taking its events (by its own
// processor clock), a probe pings the window and sees it answered, and the program ends in order
// while a drawing runs.
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <utility>
#include <vector>
#include <fstream>

#include "support/loopworkprobe.h"
#include "x11driver.h"

// Last: the X library's macros name nothing of the above.
#include "support/pingprobe.h"

namespace {

using namespace std::chrono_literals;

std::string clipboardtext() { return run({"xclip", "-selection", "clipboard", "-o"}); }

// The text of an input box, copied through the clipboard.
std::string inputtext(int x, int y) {
    click(x, y);
    key("ctrl+a");
    key("ctrl+c");
    return clipboardtext();
}

bool isfractal(const geometry& g) { return g.w > 500 && g.w < 620 && g.h > 650 && g.h < 800; }
bool iscomplex(const geometry& g) { return g.w > 800 && g.w < 1000 && g.h > 300 && g.h < 700; }

} // namespace

TEST(fractalx11, zoomingbackandstamping) {
    installedprogram installed("LANG=English\r\nNOSPLASHSCREEN=-1\r\n");
    QProcess& program = installed.process;
    ASSERT_TRUE(program.waitForStarted(5000));

    const auto main = startedboard(program);
    ASSERT_TRUE(main) << installed.errors();
    const int px = int(main->w * 0.02), py = int(main->h * 0.98 - 101);
    std::this_thread::sleep_for(1500ms);

    // The complex calculator (the graph button, then the fourth button of its row), then its
    // fractal button.
    click(px + 290, py + 45);
    click(px + 433, py + 68);
    auto complex = waitforwindow(iscomplex);
    ASSERT_TRUE(complex) << "no complex calculator";
    ASSERT_TRUE(windowfade::waitforfade(complex->id)) << "the complex calculator did not fade in";
    const int fractalbuttonx = complex->x + 34 + 752 + 18, fractalbuttony = complex->y + 28 + 8 + 18;
    click(fractalbuttonx, fractalbuttony);
    auto fractal = waitforwindow(isfractal);
    ASSERT_TRUE(fractal) << "no fractal window";
    EXPECT_FALSE(waitforwindow(iscomplex, 300ms)) << "the calculator stays open beside it";
    const int fx = fractal->x + 34, fy = fractal->y + 28, W = 489;
    // The end of the drawing: the white time box in the picture's bottom right corner.
    auto drawn = [&](const char* name) {
        return waitfor(
            [&] {
                const QImage shot = grab(name);
                return shot.pixel(fx + W - 2, fy + W - 2) == qRgb(255, 255, 255);
            },
            60s);
    };
    ASSERT_TRUE(drawn("x11-fractal-default.png")) << "the first drawing did not end";

    // A zoom box from pixel (100, 100) to (300, 250): the inputs follow it.
    run({"xdotool", "mousemove", QString::number(fx + 100), QString::number(fy + 100)});
    std::this_thread::sleep_for(150ms);
    run({"xdotool", "mousedown", "1"});
    for (int step = 1; step <= 10; ++step) {
        run({"xdotool", "mousemove", QString::number(fx + 100 + 20 * step), QString::number(fy + 100 + 15 * step)});
        std::this_thread::sleep_for(30ms);
    }
    run({"xdotool", "mouseup", "1"});
    std::this_thread::sleep_for(300ms);
    grab("x11-fractal-zoombox.png");
    // Click inside the box: the one-item menu; its item is "Zoom in".
    const auto before = programwindows().size();
    click(fx + 200, fy + 170);
    auto menu = waitforwindow([&](const geometry& g) { return g.w < 500 && g.h < 300 && !isfractal(g); }, 10s);
    ASSERT_TRUE(menu) << "no zoom menu (" << before << " windows before)";
    grab("x11-fractal-zoommenu.png");
    click(menu->x + menu->w / 2, menu->y + menu->h / 2);
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(drawn("x11-fractal-zoomed.png")) << "the zoomed drawing did not end";
    // Inputs 3 to 6 hold the box's range (from re at pixel 100, to re at pixel 300).
    const int inputx = fx + 152 + 55, inputrow = fractal->y + 28 + W + 6 + 12;
    EXPECT_EQ(inputtext(inputx, inputrow + 2 * 26), "-1.1820040899796"); // evaluated: 14 digits
    EXPECT_EQ(inputtext(inputx, inputrow + 3 * 26), "0.45398773006135");
    // "back": the range before the zoom.
    click(fx + 328 + 38, fy + W + 112 + 27 + 3 + 13);
    ASSERT_TRUE(drawn("x11-fractal-back.png"));
    EXPECT_EQ(inputtext(inputx, inputrow + 2 * 26), "-2");

    // Bad input: "-3!" as the iteration count is taken as 1; nothing stops.
    click(fx + 252 + 30, inputrow);
    key("ctrl+a");
    type("-3!");
    key("Return");
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(inputtext(fx + 252 + 30, inputrow), "1");
    ASSERT_TRUE(drawn("x11-fractal-iter1.png"));

    // Esc: back to the calculator.
    key("Escape");
    complex = waitforwindow(iscomplex);
    ASSERT_TRUE(complex) << "Esc did not return to the calculator";
    EXPECT_FALSE(waitforwindow(isfractal, 300ms));
    // Each window's fade starts again from nothing (it went at an alpha of 0).
    ASSERT_TRUE(windowfade::waitforfade(complex->id)) << "the calculator did not fade in again";

    // Open it again and stamp: the window goes, the calculator stays away, the picture and
    // its explanation are on the board.
    click(fractalbuttonx, fractalbuttony);
    fractal = waitforwindow(isfractal);
    ASSERT_TRUE(fractal);
    ASSERT_TRUE(windowfade::waitforfade(fractal->id)) << "the fractal window did not fade in again";
    click(fractal->x + 12, fractal->y + 60); // the left place bar
    ASSERT_TRUE(waitfor([&] { return !waitforwindow(isfractal, 200ms); }));
    EXPECT_FALSE(waitforwindow(iscomplex, 1000ms)) << "the calculator came back after the stamp";
    const QImage board = grab("x11-fractal-stamped.png");
    int coloured = 0, text = 0;
    for (int y = fy; y < fy + W; y += 7)
        for (int x = fx; x < fx + W; x += 7) coloured += board.pixel(x, y) != qRgb(255, 255, 255);
    for (int y = fy + W; y < fy + W + 60; ++y)
        for (int x = fx; x < fx + W; ++x) text += qGray(board.pixel(x, y)) < 80;
    EXPECT_GT(coloured, 2000) << "no picture on the board";
    EXPECT_GT(text, 100) << "no explanation under the picture";

    // Quit: the settings of the last drawing reach the disk. (The collapsed panel grows to its
    // whole size within its button's click: the next press is handled on the whole panel.)
    click(px + 25, py + 45);
    click(px + 684 - 17, py + 14);
    ASSERT_TRUE(waitfor([&] { return program.waitForFinished(100); }, 20s));
    const std::string ini = installed.settings();
    EXPECT_NE(ini.find("M.FROMX=-2"), std::string::npos) << ini;
    EXPECT_NE(ini.find("M.ITER=1\r"), std::string::npos) << ini;
}

TEST(fractalx11, heavydrawingsleavethewindowanswering) {
    installedprogram installed("LANG=English\r\nNOSPLASHSCREEN=-1\r\n");
    QProcess& program = installed.process;
    ASSERT_TRUE(program.waitForStarted(5000));
    const auto main = startedboard(program);
    ASSERT_TRUE(main) << installed.errors();
    const int px = int(main->w * 0.02), py = int(main->h * 0.98 - 101);
    std::this_thread::sleep_for(1500ms);
    click(px + 290, py + 45);
    click(px + 433, py + 68);
    const auto complex = waitforwindow(iscomplex);
    ASSERT_TRUE(complex) << "no complex calculator";
    ASSERT_TRUE(windowfade::waitforfade(complex->id)) << "the complex calculator did not fade in";
    click(complex->x + 34 + 752 + 18, complex->y + 28 + 8 + 18);
    const auto fractal = waitforwindow(isfractal);
    ASSERT_TRUE(fractal) << "no fractal window";
    const int fx = fractal->x + 34, fy = fractal->y + 28, W = 489;
    const int inputrow = fy + W + 6 + 12;
    // The time box, white, shows in the picture's bottom right corner once a drawing ends.
    auto timeshown = [&] {
        const QImage shot = grab("x11-fractal-heavy.png");
        return shot.pixel(fx + W - 2, fy + W - 2) == qRgb(255, 255, 255);
    };
    ASSERT_TRUE(waitfor(timeshown, 60s)) << "the first drawing did not end";
    pingprobe probe(fractal->id);
    ASSERT_TRUE(probe.ok());
    loopworkprobe work(installed.loopworkfile(), program.processId());
    ASSERT_TRUE(work.ok()) << "no figures of the window thread's work\n" << installed.errors();

    // 999 iterations of the power 2.5: most border points of the first rectangles never escape.
    click(fx + 282, inputrow);
    key("ctrl+a");
    type("999");
    click(fx + 444, inputrow);
    key("ctrl+a");
    type("2.5");
    const int buttons = fy + W + 112;
    const int drawx = fx + 328 + 38, drawy = buttons + 2 * 30 + 13, backy = buttons + 30 + 13;
    struct step {
        const char* what;
        std::vector<std::pair<int, int>> taps; // taps one after another, a moment apart
    };
    const step steps[] = {
        {"draw tapped", {{drawx, drawy}}},
        // "filled" on: every point of the picture takes a colour of its own count.
        {"filled tapped, then draw", {{fx + 88 + 38, buttons + 13}, {drawx, drawy}}},
        // "back" while the filled picture is drawn: the drawing in progress is replaced.
        {"back tapped during a drawing", {{fx + 88 + 38, buttons + 13}, {drawx, drawy}, {drawx, backy}}},
    };
    for (const step& s : steps) {
        std::this_thread::sleep_for(300ms);
        probe.reset();
        work.reset();
        const int answeredbefore = probe.answered();
        for (const auto& [x, y] : s.taps) {
            click(x, y);
            std::this_thread::sleep_for(400ms);
        }
        const bool ended = waitfor(timeshown, 180s);
        const auto longest = probe.longest();
        const auto longestwork = work.longest();
        ASSERT_TRUE(ended) << s.what << ": the drawing did not end";
        std::cout << "figure: fractal window, " << s.what << ": the window's thread worked at most "
                  << longestwork.count() << " ms without taking its events, longest unanswered ping "
                  << longest.count() << " ms\n";
        EXPECT_LT(longestwork, workbound) << s.what << ": the window's thread held its events back";
        EXPECT_GT(probe.answered(), answeredbefore) << s.what << ": the probe saw no answer at all";
    }

    probe.stop(); // no ping to a window that goes
    // A filled picture of 998 iterations, then Esc and an end signal while it is drawn: the
    // drawing goes on in the hidden window, and the end comes in order all the same.
    click(fx + 282, inputrow);
    key("ctrl+a");
    type("998");
    click(drawx, drawy);
    // A drawing under way hides the time box; a loaded machine may take the tap late, so the test
    // waits for the program's own sign that it began rather than for a moment.
    ASSERT_TRUE(waitfor([&] { return !timeshown(); }, 60s)) << "the filled picture's drawing was not seen under way";
    key("Escape");
    ASSERT_TRUE(waitforwindow(iscomplex)) << "Esc did not return to the calculator";
    // The end signal a session's stop sends.
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(waitfor([&] { return program.waitForFinished(100); }, 30s)) << "the program did not end";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << installed.errors();
    EXPECT_EQ(installed.errors().find("Sanitizer"), std::string::npos) << installed.errors();
}
