// The fractal window in the real program on a real X server, driven as a teacher drives it:
// the complex calculator's fractal button, the end of the first drawing, a zoom box dragged on
// the picture and "Zoom in" from its menu, "back", Esc back to the calculator, and a stamp of
// picture and explanation onto the board.
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "x11driver.h"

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

    const auto main = waitforwindow([](const geometry& g) { return g.x == 0 && g.y == 0 && g.w > 1000; });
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
