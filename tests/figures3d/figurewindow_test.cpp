#include <chrono>
#include <iostream>
#include <set>
#include <QElapsedTimer>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "../support/toolwindowfixture.h"
#include "board/bitmaps.h"
#include "board/clipboard.h"
#include "board/stamp.h"
#include "board/undo.h"
#include "support/freshboard.h"
#include "controls/scrollbars.h"
#include "figures3d/catalogue.h"
#include "figures3d/figurewindow.h"
#include "figures3d/painting.h"
#include "figures3d/sliders.h"
#include "services/globals.h"
#include "services/hooks.h"
#include "services/langtext.h"
#include "services/settings.h"
#include "support/loopworkprobe.h"
#include "support/touch.h"

using namespace figures3d;

namespace {

class figurewindowTest : public toolwindowfixture<figuur3Dform> {
protected:
    void SetUp() override {
        toolwindowfixture::SetUp();
        figure3d = {};
        savedlang = services::config.langindex;
        services::config.langindex = 1; // English
        services::resetlangtext();
    }
    void TearDown() override {
        toolwindowfixture::TearDown();
        figure3d = {};
        services::config.langindex = savedlang;
        services::resetlangtext();
    }
    int savedlang = 0;
    double value(int i) { return controls::scrollbarvalue(window->colscroll[std::size_t(i)]); }
    void setvalue(int i, double v) {
        controls::drawscrollbar(window->colscroll[std::size_t(i)], v, std::nullopt, std::nullopt);
        window->setslider(i);
    }
    int facecount() {
        projected p;
        figurestate copy = figure3d;
        copy.cachetext.clear();
        projectfigure(copy, 379, 371, -1, -1, p);
        return p.lastface + 1;
    }
};

} // namespace

TEST(sliderparameter, valuestoparameters) {
    figurestate s;
    struct row {
        int slider;
        double v;
        double expected;
        double figurestate::*unused;
    };
    auto thickness = [&s](double v) {
        sliderparameter(s, 5, v);
        return s.linethickness;
    };
    EXPECT_EQ(thickness(12), 0);
    EXPECT_EQ(thickness(13), 1);
    EXPECT_EQ(thickness(255), 10);
    sliderparameter(s, 7, 0);
    EXPECT_EQ(s.turnaround, float(-3.14159265358979));
    sliderparameter(s, 7, 128);
    EXPECT_NEAR(s.turnaround, 0.01232, 1e-5);
    sliderparameter(s, 7, 255);
    EXPECT_NEAR(s.turnaround, 3.14159265358979, 1e-6);
    for (int i = 10; i <= 13; ++i) {
        sliderparameter(s, i, 0);
        sliderparameter(s, i, 255);
    }
    EXPECT_EQ(s.stretchx, 1);
    EXPECT_EQ(s.enlarge, 1);
    sliderparameter(s, 12, 0);
    EXPECT_EQ(s.stretchy, -1);
    sliderparameter(s, 1, 200);
    EXPECT_EQ(s.lightcolor, 200 * 256);
    // Each slider shows back the value that set it.
    for (int i = 0; i < slidercount; ++i)
        for (double v : {0.0, 13.0, 128.0, 200.0, 255.0}) {
            figurestate t;
            t.lightcolor = 0x102030;
            sliderparameter(t, i, v);
            if (i == 5) continue; // eleven thicknesses over 256 values
            EXPECT_EQ(slidervalue(t, i), v) << i;
        }
}

TEST_F(figurewindowTest, startfigurefromthesetting) {
    struct row {
        const char* stored;
        int figure;
    } rows[] = {{nullptr, 27}, {"36", 27}, {"3.5", 27}, {"-1", 27}, {"0", 0}, {"abc", 0}, {"-3!", 0}, {"12", 12}};
    for (const auto& r : rows) {
        services::resetsettings();
        services::settings.settingsstore = "\t";
        services::settings.settingsloaded = true;
        if (r.stored) services::putsetting("3dfig", std::string(r.stored));
        window.reset();
        figure3d = {};
        open();
        EXPECT_EQ(figure3d.figindex, r.figure) << (r.stored ? r.stored : "missing");
    }
    screenshot("figures3d-window.png");
}

TEST_F(figurewindowTest, fadesinto230in51steps) {
    auto& w = open();
    services::pen.fadealpha = 0;
    std::vector<int> steps;
    for (int i = 0; i < 60 && services::pen.fadealpha < 230; ++i) {
        w.fadetick();
        steps.push_back(services::pen.fadealpha);
    }
    EXPECT_EQ(std::vector<int>(steps.begin(), steps.begin() + 12),
              (std::vector<int>{15, 29, 42, 54, 66, 77, 87, 96, 105, 113, 121, 128}));
    EXPECT_EQ(steps.size(), 51u);
    EXPECT_EQ(steps.back(), 230);
}

TEST_F(figurewindowTest, modegroupskeeptheirowncolours) {
    auto& w = open();
    EXPECT_EQ(figure3d.lightcolor, 0);
    w.choosemode(4);
    EXPECT_EQ(figure3d.lightcolor, 13813960);
    EXPECT_EQ(value(0), 200);
    screenshot("figures3d-mode4-sliders.png");
    EXPECT_EQ(value(2), 210);
    EXPECT_TRUE(w.colscroll[3]->isEnabled());
    w.choosemode(5);
    EXPECT_EQ(figure3d.lightcolor, 13813960);
    w.choosemode(1);
    EXPECT_EQ(figure3d.lightcolor, 0);
    EXPECT_FALSE(w.colscroll[3]->isEnabled());
    // A stretch slider keeps its knob across a change of mode.
    setvalue(10, 40);
    w.choosemode(3);
    EXPECT_EQ(value(10), 40);
}

TEST_F(figurewindowTest, choosingagainresetsthefigure) {
    auto& w = open();
    setvalue(11, 200);
    setvalue(13, 150);
    setvalue(6, 100);
    w.figuurup(185, 185); // a click cuts the front face
    EXPECT_EQ(facecount(), 5);
    setvalue(7, 90); // the cut stays after a slider move
    EXPECT_EQ(facecount(), 5);
    w.choosefigure(27);
    EXPECT_EQ(facecount(), 6);
    EXPECT_EQ(figure3d.stretchx, 0);
    EXPECT_EQ(figure3d.enlarge, 0);
    EXPECT_EQ(figure3d.perspective, 0);
    EXPECT_EQ(value(11), 128);
    EXPECT_EQ(figure3d.drawmode, 2);
}

TEST_F(figurewindowTest, wheelstepsaslider) {
    auto& w = open();
    setvalue(6, 100);
    w.slidermove(6, 0, services::markermove, -1); // towards the user
    EXPECT_EQ(value(6), 110);
    w.slidermove(6, 0, services::markermove, 1);
    w.slidermove(6, 0, services::markermove, 1);
    EXPECT_EQ(value(6), 90);
    EXPECT_EQ(figure3d.perspective, 90.0f / 64);
    setvalue(6, 5);
    w.slidermove(6, 0, services::markermove, 1);
    EXPECT_EQ(value(6), 0);
    // The strip scroller moves by 26 and snaps to a whole slider pitch.
    w.slidermove(14, 0, services::markermove, -1);
    EXPECT_EQ(w.xframe3->y(), -36);
    screenshot("figures3d-strip-top.png");
    for (int i = 0; i < 12; ++i) w.slidermove(14, 0, services::markermove, -1);
    EXPECT_EQ(w.xframe3->y(), -360);
    EXPECT_EQ(value(14), 255);
    screenshot("figures3d-strip-bottom.png");
}

// A quick tap on a slider's end arrow (press and release arriving together) moves it one step
// and leaves no repeat: every slider, brought into view by the strip scroller, at both ends.
TEST_F(figurewindowTest, tappedsliderendsteponce) {
    auto& w = open();
    std::set<std::pair<int, int>> tapped;
    // The strip scroller brings the sliders of the strip into view in turn.
    for (const double strip : {0.0, 64.0, 128.0, 192.0, 255.0}) {
        setvalue(14, strip);
        controls::drawscrollbar(w.colscroll[14], strip, std::nullopt, std::nullopt);
        QApplication::processEvents();
        for (int i = 0; i < 14; ++i) {
            auto* bar = w.colscroll[std::size_t(i)];
            if (!bar->isVisible() || !bar->isEnabled()) continue;
            const bool vertical = bar->width() < bar->height();
            const int s = vertical ? bar->width() : bar->height(), l = vertical ? bar->height() : bar->width();
            for (int end = 0; end < 2; ++end) {
                const int along = end == 0 ? s / 2 : l - s / 2 - 1;
                const QPoint at = vertical ? QPoint(s / 2, along) : QPoint(along, s / 2);
                if (tapped.count({i, end}) || !touch::within(touch::spotof(bar, at).under, bar)) continue;
                SCOPED_TRACE("slider " + std::to_string(i) + " end " + std::to_string(end));
                setvalue(i, 100);
                touch::tap(bar, at);
                EXPECT_EQ(value(i), end == 0 ? 99 : 101);
                EXPECT_FALSE(controls::scrollbarbusy());
                EXPECT_EQ(w.heldslider, -1);
                tapped.insert({i, end});
            }
        }
    }
    EXPECT_GE(tapped.size(), 20u);
    std::array<double, 14> values{};
    for (int i = 0; i < 14; ++i) values[std::size_t(i)] = value(i);
    QTest::qWait(600); // beyond the repeat's first delay
    for (int i = 0; i < 14; ++i) EXPECT_EQ(value(i), values[std::size_t(i)]) << i;
}

TEST_F(figurewindowTest, dragturnsthefigure) {
    auto& w = open();
    setvalue(9, 40);
    const double before7 = value(7), before8 = value(8);
    ASSERT_GT(before8, 64);
    ASSERT_LT(before8, 192);
    w.figuurdown(10, 10);
    w.figuurmove(1, 10, 10 + 371); // one move of the full height
    EXPECT_EQ(value(9), 128);
    EXPECT_EQ(value(8), int(before8 + 64) % 256);
    EXPECT_EQ(value(7), before7);
    w.figuurmove(1, 10 + 379, 10 + 371); // the full width, now turned over: the other way
    const double s = value(8) > 192 || value(8) < 64 ? -1 : 1;
    EXPECT_EQ(value(7), int(before7 + s * 64 + 256) % 256);
    w.figuurup(10 + 379, 10 + 371);
    EXPECT_FALSE(w.dragging);
    EXPECT_EQ(facecount(), 6); // a drag cuts nothing
    screenshot("figures3d-after-drag.png");
    // Three pixels on a picture 371 high already make a step.
    w.figuurdown(100, 100);
    const double at = value(8);
    w.figuurmove(1, 100, 103);
    EXPECT_FALSE(w.dragging); // under the threshold: no drag yet
    w.figuurmove(1, 100, 112);
    EXPECT_TRUE(w.dragging);
    w.figuurup(100, 112);
    EXPECT_NE(value(8), at);
}

// A finger's moves that wait in a row while the window's thread is busy each turn the figure by
// their own step, and the picture is drawn once for them all, at the next turn of the event loop;
// a drag's end draws what is still owed.
TEST_F(figurewindowTest, movesthatcametogetherturnbyeachanddrawonce) {
    auto& w = open();
    setvalue(9, 128);
    const double before8 = value(8);
    const QImage before = w.figuur->surface.image().copy();
    w.figuurdown(10, 10);
    // Each move of 37 pixels on a picture 371 high is a step of round(64 * 37 / 371) = 6.
    for (int k = 1; k <= 4; ++k) w.figuurmove(1, 10, 10 + 37 * k);
    EXPECT_EQ(value(8), int(before8 + 4 * 6) % 256) << "every move counted";
    EXPECT_TRUE(w.figuur->surface.image() == before) << "nothing drawn inside the row of moves";
    QCoreApplication::processEvents();
    const QImage turned = w.figuur->surface.image().copy();
    EXPECT_FALSE(turned == before) << "the turned figure drawn at the loop's next turn";
    w.figuurmove(1, 10, 10 + 37 * 6);
    w.figuurup(10, 10 + 37 * 6);
    EXPECT_FALSE(w.figuur->surface.image() == turned) << "the drag's end draws its last move";
}

TEST_F(figurewindowTest, clickcutsinfilledmodesonly) {
    auto& w = open();
    w.choosemode(0);
    w.figuurdown(185, 185);
    w.figuurup(185, 185);
    EXPECT_EQ(facecount(), 6);
    w.choosemode(4);
    w.figuurdown(185, 185);
    w.figuurup(185, 185);
    EXPECT_EQ(facecount(), 5);
    screenshot("figures3d-after-cut.png");
}

TEST_F(figurewindowTest, copyleavesthemarkout) {
    auto& w = open();
    w.copyfigure();
    platform::Surface copy;
    ASSERT_TRUE(board::getclipboardpicture(copy));
    EXPECT_EQ(copy.width(), 379);
    // The mark's corner is white in the copy and drawn again in the window.
    EXPECT_EQ(copy.point(25, 10), platform::white);
    EXPECT_NE(w.figuur->surface.point(25, 10), platform::white);
    EXPECT_TRUE(figure3d.decorations);
}

TEST_F(figurewindowTest, escandaltf4hideandkeepthefigure) {
    auto& w = open();
    w.choosefigure(12);
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(services::getsetting("3dfig"), "12");
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(figure3d.figindex, 12);
    QTest::keyClick(&w, Qt::Key_F4, Qt::AltModifier);
    EXPECT_FALSE(w.isVisible());
}

// An end arrow held while the window hides: the repeat ends and the press returns.
TEST_F(figurewindowTest, heldendarrowstopswhenthewindowhides) {
    auto& w = open();
    setvalue(6, 100);
    QTimer::singleShot(800, &w, [&w] { w.hide3d(); });
    w.sliderdown(6, 250, 15); // the high end arrow
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(controls::scrollbarbusy());
    const double stopped = value(6);
    EXPECT_GT(stopped, 100);
    QTest::qWait(200);
    EXPECT_EQ(value(6), stopped);
}

// Stamping lays the figure onto the board where the picture shows, without the mark, as one
// undoable change, and hides the window.
TEST_F(figurewindowTest, stampsontheboardwithundo) {
    auto& w = open();
    services::measures.boardwidth = 1400;
    services::measures.boardheight = 1000;
    board::vulleegpapierhook = nullptr;
    board::sizeboard();
    board::makeundobase();
    board::newboard();
    QWidget boardview;
    boardview.setGeometry(0, 0, 1400, 1000);
    boardview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&boardview));
    board::stamping.boardwidget = &boardview;
    w.raise();

    const QPoint at = boardview.mapFromGlobal(w.figuur->mapToGlobal(QPoint(0, 0)));
    auto ink = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += board::bitmaps.zonderruitjes.point(at.x() + x, at.y() + y) != 0xFFFFFF;
        return n;
    };
    ASSERT_EQ(ink(0, 0, 379, 371), 0);
    board::undo.undotaken = false;
    w.stamp();
    EXPECT_FALSE(w.isVisible());
    EXPECT_GT(ink(60, 60, 379, 371), 1000);
    EXPECT_EQ(ink(0, 0, 50, 50), 0); // no orientation mark on the board
    board::oeps(board::oepsundo);
    EXPECT_EQ(ink(0, 0, 379, 371), 0);
    board::stamping.boardwidget = nullptr;
    freeboardbitmaps();
}

// The catalogue's thumbnails are drawn a few at a time once the window's loop turns, with the
// settings of the opening: turned, enlarged and drawn in another mode before their turn came,
// the figure leaves them as a window whose thumbnails were all drawn first shows them.
TEST_F(figurewindowTest, thumbnailsdrawnlatekeepthesettingsoftheopening) {
    auto thumbnails = [](figuur3Dform& w) {
        QElapsedTimer clock;
        clock.start();
        while (w.thumbtimer->enabled() && clock.elapsed() < 30000) QCoreApplication::processEvents();
        EXPECT_FALSE(w.thumbtimer->enabled()) << "the thumbnails were not all drawn";
        std::vector<QImage> out;
        for (int i = 0; i < 36; ++i) {
            EXPECT_EQ(w.shadowfigure[std::size_t(i)], i);
            out.push_back(w.figbut[std::size_t(i)]->surface.image().copy());
        }
        return out;
    };
    window = std::make_unique<figuur3Dform>();
    const std::vector<QImage> undisturbed = thumbnails(*window);
    window.reset();
    figure3d = {};
    window = std::make_unique<figuur3Dform>();
    // Before any thumbnail's turn but the chosen figure's.
    EXPECT_EQ(window->shadowfigure[0], -1);
    setvalue(7, 30);
    setvalue(8, 200);
    setvalue(13, 255);
    window->choosemode(5);
    window->choosefigure(4);
    // A thumbnail pressed before its turn is drawn at once.
    window->drawthumbnails(9);
    EXPECT_EQ(window->shadowfigure[9], 9);
    window->choosefigure(27);
    const std::vector<QImage> late = thumbnails(*window);
    for (int i = 0; i < 36; ++i) EXPECT_TRUE(late[std::size_t(i)] == undisturbed[std::size_t(i)]) << "thumbnail " << i;
    int inked = 0;
    for (const QImage& t : late)
        for (int y = 0; y < t.height(); ++y)
            for (int x = 0; x < t.width(); ++x) inked += qGray(t.pixel(x, y)) < 100;
    EXPECT_GT(inked, 36 * 20) << "the thumbnails hold no figures";
}

// Opened from the panel, the window is built in one turn of the window's thread and shown in a
// later one, so what came meanwhile is answered; opened again it shows at once. A window freed
// while its first opening waits for its turn (the program going) is not shown.
TEST_F(figurewindowTest, afirstopeningtakesaturnbeforeitshows) {
    int turnsbeforeshown = 0;
    bool shown = false;
    bool freeing = false;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        figuur3Dform* w = figureslot.loaded() ? &figureslot.get() : nullptr;
        if (w && freeing && !w->isVisible()) figureentry().unload();
        if (!w || !figureslot.loaded() || !w->isVisible()) {
            if (!shown) ++turnsbeforeshown;
            return;
        }
        if (shown) return;
        shown = true;
        w->hide3d();
    });
    turn.start();
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] { QApplication::closeAllWindows(); });
    safety.start(60000);

    figureentry().show();
    EXPECT_TRUE(shown);
    EXPECT_GE(turnsbeforeshown, 1);

    turnsbeforeshown = 0;
    shown = false;
    figureentry().show();
    EXPECT_TRUE(shown);
    EXPECT_EQ(turnsbeforeshown, 0);
    figureentry().unload();

    shown = false;
    freeing = true;
    figureentry().show();
    EXPECT_FALSE(shown);
    EXPECT_FALSE(figureslot.loaded());
}

// A first opening's drawing is spread over turns of the window's thread: the longest turn holds
// well under the whole of the work done until the window shows (by the thread's own processor
// clock, which a busy machine does not lengthen).
TEST_F(figurewindowTest, afirstopeningspreadsitsworkoverturns) {
    loopworkprobe work(ownloopwork());
    ASSERT_TRUE(work.ok());
    std::chrono::milliseconds longest{}, whole{};
    bool shown = false;
    QTimer turn;
    turn.setInterval(0);
    std::int64_t start = 0;
    QObject::connect(&turn, &QTimer::timeout, [&] {
        if (shown || !figureslot.loaded() || !figureslot.get().isVisible()) return;
        shown = true;
        longest = work.longest();
        whole = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::nanoseconds(platform::threadprocessortime() - start));
        figureslot.get().hide3d();
    });
    turn.start();
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] { QApplication::closeAllWindows(); });
    safety.start(60000);
    // The tap that opens it is one turn of the loop.
    QTimer::singleShot(0, [&] {
        work.reset();
        start = platform::threadprocessortime();
        figureentry().show();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown; }, 60000));
    std::cout << "figure: the first opening's longest turn " << longest.count() << " ms of " << whole.count() << " ms\n";
    EXPECT_LT(longest.count(), whole.count() * 6 / 10);
    QTest::qWait(50);
    figureentry().unload();
}
