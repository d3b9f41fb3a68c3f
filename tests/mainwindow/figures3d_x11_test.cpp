// The real program on a real X server with the 3D figure composer: tool button 8 opens it, a
// drag turns the figure, the wheel steps a slider, "copy figure" puts the picture without the
// orientation mark on the clipboard, a place bar stamps it onto the board, and undo takes the
// stamp back.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include "support/keyboardprocesses.h"
#include "support/programhome.h"
#include "support/tempfolder.h"
#include "support/xtools.h"

// Last: Xlib's macros name nothing of the above.
#include "support/xscreenshot.h"

namespace {

using namespace std::chrono_literals;
using namespace xtools;

// The composer's waits allow for a slow start of the whole program.
bool waitlong(const std::function<bool()>& holds) { return waitfor(holds, 30s); }

QImage grab(const std::string& name) {
    const char* dir = std::getenv("VIMRANO_SCREENS");
    const std::string shot = std::string(dir ? dir : "/tmp") + "/" + name;
    return screenshot(shot);
}

// Pixels of a rectangle of the screen that are not white.
int ink(const QImage& image, int x0, int y0, int w, int h) {
    int n = 0;
    for (int y = y0; y < y0 + h; y += 2)
        for (int x = x0; x < x0 + w; x += 2) n += image.valid(x, y) && image.pixel(x, y) != qRgb(255, 255, 255);
    return n;
}

// The same on a part of the screen, the rectangle given where it lies on the screen.
int ink(const screenpart& part, int x0, int y0, int w, int h) { return ink(part.image, x0 - part.at.x(), y0 - part.at.y(), w, h); }

// The same on that rectangle of the screen, taken alone: what a wait looks at again and again.
int inkon(int x0, int y0, int w, int h) { return ink(screenpartof(QRect(x0, y0, w, h)), x0, y0, w, h); }

} // namespace

TEST(program, figurecomposercopiesandstamps) {
    programhome home("LANG=English\r\nNOSPLASHSCREEN=-1\r\n");
    const keyboardsended keyboards{home.str() + "/run"};
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(home.str()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(home.str() + "/run"));
    env.insert("QT_QPA_PLATFORM", "xcb");
    program.setProcessEnvironment(env);
    program.setStandardErrorFile(QString::fromStdString(home.str() + "/errors.txt"));
    program.start(VIMRANO_PROGRAM, {});
    ASSERT_TRUE(program.waitForStarted(5000));

    const QImage first = grab("figures3d-x11-start.png");
    const int sw = first.width(), sh = first.height();
    ASSERT_GT(sw, 0);
    const int panelheight = 101, px = int(sw * 0.02), py = int(sh * 0.98 - panelheight);
    // The panel has come when its tool buttons cover its place.
    ASSERT_TRUE(waitlong([&] { return inkon(px + 8, py + 30, 300, 30) > 500; })) << "no control panel";
    grab("figures3d-x11-panel.png");
    // The composer's window, centred: 571 x 557 with its picture at (34, 28).
    const int wx = (sw - 571) / 2, wy = (sh - 557) / 2;
    const int fx = wx + 34, fy = wy + 28;
    // The board under the composer's place, once the paper shows there.
    int boardbefore = 0;
    ASSERT_TRUE(waitlong([&] {
        boardbefore = inkon(fx + 60, fy + 60, 300, 290);
        return boardbefore < 1000;
    })) << "no paper on the board";
    grab("figures3d-x11-board.png");

    // Tool button 8; a click that comes while the program is still settling is made again.
    auto opened = [&] { return inkon(fx + 60, fy + 60, 300, 290) > 300; };
    bool open = false;
    for (int attempt = 0; attempt < 3 && !open; ++attempt) {
        std::this_thread::sleep_for(1000ms);
        click(px + 312 + 18, py + 28 + 18);
        open = waitfor(opened, 15s);
    }
    grab("figures3d-x11-open.png");
    ASSERT_TRUE(open) << "the composer did not open";
    std::this_thread::sleep_for(1500ms); // the fade-in

    // A drag on the picture turns the figure.
    const QImage beforedrag = grab("figures3d-x11-beforedrag.png");
    pointer(fx + 150, fy + 150);
    runbytes({"xdotool", "mousedown", "1"});
    for (int step = 1; step <= 5; ++step) pointer(fx + 150 + 20 * step, fy + 150 + 10 * step);
    runbytes({"xdotool", "mouseup", "1"});
    const QImage afterdrag = grab("figures3d-x11-afterdrag.png");
    EXPECT_NE(beforedrag.copy(fx, fy, 379, 371), afterdrag.copy(fx, fy, 379, 371)) << "the drag turned nothing";

    // The wheel over the red light slider moves its knob.
    const int sx = wx + 114 + 4, sy = wy + 28 + 371 + 8;
    pointer(sx + 128, sy + 15);
    for (int i = 0; i < 5; ++i) runbytes({"xdotool", "click", "5"});
    std::this_thread::sleep_for(300ms);
    EXPECT_NE(afterdrag.copy(sx, sy, 257, 31), grab("figures3d-x11-wheel.png").copy(sx, sy, 257, 31))
        << "the wheel did not move the slider";

    // Copy: the clipboard's picture is the figure without the mark in its corner.
    click(wx + 413 + 4 + 58, wy + 28 + 480 + 19);
    QImage copy;
    waitfor(
        [&] {
            const QByteArray png = runbytes({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"});
            copy.loadFromData(png, "PNG");
            return !copy.isNull();
        },
        10s);
    ASSERT_FALSE(copy.isNull()) << "nothing on the clipboard";
    EXPECT_EQ(copy.width(), 379);
    EXPECT_EQ(copy.height(), 371);
    EXPECT_EQ(ink(copy, 0, 0, 50, 50), 0) << "the copy carries the orientation mark";
    EXPECT_GT(ink(copy, 50, 50, 320, 310), 300);
    copy.save(
        QString::fromStdString(std::string(std::getenv("VIMRANO_SCREENS") ? std::getenv("VIMRANO_SCREENS") : "/tmp") +
                               "/figures3d-x11-clipboard.png"));

    // Stamp with the left place bar: the window goes and the figure is on the board.
    click(wx + 17, wy + 28 + 250);
    // The composer's place on the screen: all that the checks below look at.
    const QRect composer = QRect(wx + 420, wy + 40, 110, 500) | QRect(fx, fy, 360, 350);
    screenpart stamped;
    EXPECT_TRUE(waitlong([&] {
        stamped = screenpartof(composer);
        return ink(stamped, wx + 420, wy + 40, 110, 500) == 0; // the catalogue has gone
    })) << "the window did not hide";
    grab("figures3d-x11-stamped.png");
    EXPECT_GT(ink(stamped, fx + 60, fy + 60, 300, 290), boardbefore + 300)
        << "the board under the stamp did not change";
    EXPECT_EQ(ink(stamped, fx, fy, 50, 50), 0) << "the mark reached the board";
    std::this_thread::sleep_for(300ms);
    pointer(sw - 300, 200);
    runbytes({"xdotool", "key", "ctrl+z"});
    EXPECT_TRUE(waitlong([&] { return inkon(fx + 60, fy + 60, 300, 290) <= boardbefore; }))
        << "undo did not take the stamp back";
    grab("figures3d-x11-undone.png");
    runbytes({"xdotool", "key", "alt+F4"});
    EXPECT_TRUE(program.waitForFinished(10000));
}
