// A popup list of 20,000 rows (a folder of that many files) under a real X server: opened,
// scrolled by dragging and by the wheel and closed by a tap outside it, all by the pointer of
// the server, while the window's thread never works longer than a quarter of a second without
// taking its events (by its own processor clock) and the window manager's ping is answered.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include "controls/popuplists.h"
#include "controls/popupwindow.h"
#include "services/globals.h"
#include "support/loopworkprobe.h"
#include "support/pingprobe.h"
#include "support/xinprocess.h"
#include "support/xtools.h"

using namespace std::chrono_literals;

namespace {

// xdotool from the finger's own thread: the window's thread goes on with its loop meanwhile.
void xdotool(const std::string& args) {
    // The tools' UTF-8 locale (support/toolenvironment.h), here through the shell.
    const std::string command = "LC_ALL=C.UTF-8 xdotool " + args;
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
}

} // namespace

TEST(popupx11, alistof20000rowsopensandscrollsbyfingerwhilethewindowanswers) {
    xtools::windowmanager wm;
    ASSERT_TRUE(wm.ready()) << "no window manager (openbox) on the X server";
    QWidget board;
    board.setWindowFlag(Qt::FramelessWindowHint);
    board.setStyleSheet("background: white");
    board.showFullScreen();
    bool active = false;
    for (int attempt = 0; attempt < 20 && !active; ++attempt) {
        board.activateWindow();
        active = QTest::qWaitForWindowActive(&board, 1000);
    }
    ASSERT_TRUE(active);
    services::measures.screenpixelsx = board.width();
    services::measures.screenpixelsy = board.height();

    std::vector<std::pair<std::string, services::value>> names;
    for (int i = 0; i < 20000; ++i) names.emplace_back("picture " + std::to_string(i) + ".png", services::value("1"));
    controls::popupadd("big", "");
    ASSERT_EQ(controls::popupaddnames("big", names), 20000);
    controls::fatpopupform& f = controls::fatpopup();

    pingprobe probe(board.winId());
    ASSERT_TRUE(probe.ok());
    loopworkprobe work(ownloopwork());
    ASSERT_TRUE(xinprocess::waitfor([&] { return probe.answered() > 3; }, 30000ms));
    xdotool("mousemove 40 40");
    QTest::qWait(200);

    // What the window's thread sees of the open list, handed to the finger's thread.
    std::atomic<bool> open{false};
    std::atomic<int> listx{0}, listy{0}, listw{0}, listh{0};
    int firsttop = 1, lasttop = 1, rows = 0, mostpainted = 0;
    const int screenwidth = board.width();
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!f.isVisible() || f.rowtops.empty()) return;
        if (!open) {
            firsttop = f.Pic->y();
            rows = f.lastindex + 1;
            listx = f.x();
            listy = f.y();
            listw = f.width();
            listh = f.height();
            open = true;
        }
        lasttop = f.Pic->y();
        mostpainted = std::max(mostpainted, f.Pic->surface.height());
    });
    watch.start();
    // A list still open two minutes after the call, or thirty seconds after the finger's last
    // move, is closed and the test fails. The guard waits for the finger while it moves: a busy
    // machine may take any time over its steps (each its own xdotool run), and the list must not
    // close under it.
    std::atomic<bool> fingermoving{false}, over{false};
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (!f.isVisible()) return;
        if (fingermoving) {
            guard.start(30000);
            return;
        }
        ADD_FAILURE() << "list still open";
        f.quit("-1");
    });
    guard.start(120000);

    // The finger starts once the list is open, and gives up when the call is over without it.
    std::thread finger([&] {
        while (!open && !over) std::this_thread::sleep_for(20ms);
        if (!open) return;
        fingermoving = true;
        const int x = listx + listw / 2, y = listy + listh / 2;
        const std::string at = std::to_string(x) + " ";
        // Two drags upward by the finger, each in steps as a finger moves.
        for (int drag = 0; drag < 2; ++drag) {
            std::string moves = "mousemove " + at + std::to_string(y + 150) + " mousedown 1";
            for (int step = 1; step <= 10; ++step) moves += " sleep 0.02 mousemove " + at + std::to_string(y + 150 - 30 * step);
            xdotool(moves + " mouseup 1 sleep 0.3");
        }
        // Three turns of the wheel, then a tap outside the list closes it.
        xdotool("mousemove " + at + std::to_string(y) + " click 5 sleep 0.1 click 5 sleep 0.1 click 5 sleep 0.3");
        const int outx = listx + listw + 40 < screenwidth ? listx + listw + 40 : 5;
        xdotool("mousemove " + std::to_string(outx) + " " + std::to_string(y) + " sleep 0.1 click 1");
        fingermoving = false;
    });
    probe.reset();
    work.reset();
    const std::string chosen = controls::showpopup("big");
    over = true;
    const auto longestwork = work.longest();
    probe.stop();
    finger.join();
    watch.stop();

    std::cout << "figure: a popup list of 20,000 rows opened, dragged, wheeled and closed: the window's thread "
              << "worked at most " << longestwork.count() << " ms without taking its events, longest unanswered ping "
              << probe.longest().count() << " ms" << std::endl;
    EXPECT_EQ(chosen, "-1");
    EXPECT_EQ(rows, 20000);
    EXPECT_TRUE(open);
    // Two drags of 300 pixels upward and three wheel turns downward: the list moved up.
    EXPECT_LT(lasttop, firsttop - 400);
    EXPECT_GT(mostpainted, 0);
    EXPECT_LT(mostpainted, 4 * board.height()) << "the list was painted whole";
    EXPECT_GT(probe.answered(), 0);
    EXPECT_LT(longestwork, workbound) << "the window's thread held its events back";
    controls::popupadd("", "");
}
