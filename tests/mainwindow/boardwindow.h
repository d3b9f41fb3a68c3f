// A main window with its board and control panel made the way the start-up makes them, on
// the offscreen platform, for tests that drive it with injected mouse and key events. The
// board measures are given per test, so that a board larger than the window can be scrolled.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>

#include "board/bitmaps.h"
#include "board/input.h"
#include "board/lineoptions.h"
#include "board/papers.h"
#include "board/pointers.h"
#include "board/polygons.h"
#include "board/pool.h"
#include "board/stamp.h"
#include "board/tools.h"
#include "board/undo.h"
#include "controls/buttons.h"
#include "instruments/geo.h"
#include "instruments/geoedge.h"
#include "controls/captionbuttons.h"
#include "controls/popuplists.h"
#include "mainwindow/geoform.h"
#include "mainwindow/lineoptions.h"
#include "mainwindow/panelhooks.h"
#include "mainwindow/recentcolours.h"
#include "mainwindow/toolframe.h"
#include "services/globals.h"
#include "services/settings.h"
#include "services/windowhelpers.h"
#include "support/tempfolder.h"

namespace boardwindow {

inline void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, modifiers);
    QCoreApplication::sendEvent(w, &e);
}

inline void key(QWidget* w, int qtkey, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent down(QEvent::KeyPress, qtkey, modifiers);
    QCoreApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, qtkey, modifiers);
    QCoreApplication::sendEvent(w, &up);
}

inline void screenshot(QWidget* w, const std::string& name) {
    const char* dir = std::getenv("VIMRANO_SCREENS");
    if (!dir) return;
    QDir().mkpath(dir);
    w->grab().save(QString::fromStdString(std::string(dir) + "/" + name));
}

inline bool inkat(int x, int y) { return board::bitmaps.zonderruitjes.point(x, y) != platform::white; }

// The pixels of ink on the board, read row by row (each pixel's colour as point() gives it).
inline int inkcount() {
    const platform::Surface& ink = board::bitmaps.zonderruitjes;
    const std::uint32_t paper = platform::topixel(platform::white);
    int n = 0;
    for (int y = 0; y < ink.height(); ++y) {
        const std::uint32_t* row = ink.scanline(y);
        for (int x = 0; x < ink.width(); ++x) n += (row[x] & 0xFFFFFFu) != paper;
    }
    return n;
}

struct fixture : ::testing::Test {
    tempfolder folder;
    std::unique_ptr<mainwindow::geoform> form;
    mainwindow::toolframe* panel = nullptr;
    QWidget* board = nullptr;

    // The window covers a 1920 x 1080 screen; the board has the measures given. `whole`: false
    // leaves the board as its first frame shows it, its layers still to come.
    void build(int boardwidth, int boardheight, bool whole = true) {
        makewindow(boardwidth, boardheight);
        // The start-up's own phases for the panel and the board, in their order; the board has
        // the measures given.
        form->startingup = true;
        form->start->panelpictures();
        form->start->makeboard();
        if (whole) form->start->boardlayers();
        form->start->readypanel();
        form->startingup = false;
        form->start->finish();
        form->show();
        form->controller->showpanelnow(); // as the start-up shows it with the window
        QCoreApplication::processEvents();
    }
    // The settings of a first start and the main window over the 1920 x 1080 screen with its
    // colours, before the start-up's phases; the board has the measures given.
    void makewindow(int boardwidth, int boardheight) {
        services::folders.datafolder = folder.str();
        services::resetsettings();
        services::config.langindex = 1;
        services::measures.twipsx = services::measures.twipsy = 15;
        services::measures.screenpixelsx = 1920;
        services::measures.screenpixelsy = 1080;
        services::measures.boardwidth = boardwidth;
        services::measures.boardheight = boardheight;
        services::config.nomathtools = false;
        services::config.pointerhidden = false;
        services::pen.pencolor = 0;
        services::folders.paperlist.clear();
        services::filltrigtables();
        controls::popupadd("", "");
        board::lineopts.dashed = board::lineopts.dashpattern = false;
        board::lineopts.arrowmode = board::lineopts.snapmode = 0;
        board::lineopts.divisions = 1;
        mainwindow::toolwindows.clear();
        board::bitmaps.paperkind = 0;
        board::bitmaps.drws = 0;
        form = std::make_unique<mainwindow::geoform>();
        panel = form->controller->panel;
        board = form->papier;
        form->setGeometry(0, 0, 1920, 1080);
        controls::colorform(form.get());
    }
    void TearDown() override {
        board::clearpoints();
        form.reset();
        int none = 0;
        board::dcpoolop(board::poolclear, none);
        board::clearundo();
        services::resetsettings();
        mainwindow::toolwindows.clear();
    }
    void press(QPoint p) { mouse(board, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton); }
    void move(QPoint p, Qt::MouseButtons held = Qt::LeftButton) {
        mouse(board, QEvent::MouseMove, p, Qt::NoButton, held);
    }
    void release(QPoint p) { mouse(board, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }
    static QPoint middle(QWidget* w) { return {w->width() / 2, w->height() / 2}; }
    static void pressbutton(QWidget* w) {
        mouse(w, QEvent::MouseButtonPress, middle(w), Qt::LeftButton, Qt::LeftButton);
    }
    static void releasebutton(QWidget* w) {
        mouse(w, QEvent::MouseButtonRelease, middle(w), Qt::LeftButton, Qt::NoButton);
    }
    static void clickbutton(QWidget* w) {
        pressbutton(w);
        releasebutton(w);
    }
    // Lets the event loop run for a while (timers tick).
    static void wait(int ms) { QTest::qWait(ms); }
    // Ink of one colour over the whole board.
    static void inkeverywhere(int colour) {
        board::bitmaps.zonderruitjes.fill(colour);
        board::composeall();
    }
};

// A main window whose board takes the stamps of tool windows, as the start-up sets it.
struct stampingfixture : fixture {
    void SetUp() override {
        build(1200, 800);
        board::stamping.boardwidget = form->papier;
    }
    void TearDown() override {
        board::stamping.boardwidget = nullptr;
        fixture::TearDown();
    }
};

// The visible top-level window of the kind given, or nullptr.
template <class Window> Window* showntoplevel() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = dynamic_cast<Window*>(w); f && f->isVisible()) return f;
    return nullptr;
}

// Runs `act` on the window of the kind given as soon as it shows, from the loop that shows it
// (a modal window's own loop, or a loop of long work while the window loads); gives up after a
// generous bound, and the test then finds `act` never ran.
template <class Window> void whenshown(std::function<void(Window*)> act) {
    auto* poll = new QTimer;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    QObject::connect(poll, &QTimer::timeout, [poll, end, act = std::move(act)] {
        Window* shown = showntoplevel<Window>();
        if (!shown && std::chrono::steady_clock::now() < end) return;
        poll->stop();
        poll->deleteLater();
        if (shown) act(shown);
    });
    poll->start(10);
}

} // namespace boardwindow
