// Drawing on the main window's board with injected mouse and key events on the offscreen
// platform: the pen's ink, the rubber band shown over the board but not in the ink, shapes and
// polygons chosen on the control panel, one undo step per gesture, the right and middle
// buttons ignored, and the panel stepping aside while drawing.
#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "board/bitmaps.h"
#include "board/input.h"
#include "board/lineoptions.h"
#include "board/papers.h"
#include "board/polygons.h"
#include "board/pool.h"
#include "board/tools.h"
#include "board/undo.h"
#include "controls/buttons.h"
#include "controls/captionbuttons.h"
#include "controls/popuplists.h"
#include "mainwindow/geoform.h"
#include "mainwindow/lineoptions.h"
#include "mainwindow/panelhooks.h"
#include "mainwindow/recentcolours.h"
#include "mainwindow/toolframe.h"
#include "services/globals.h"
#include "services/hooks.h"
#include "services/settings.h"
#include "boardwindow.h"
#include "support/tempfolder.h"

using namespace mainwindow;
using namespace boardwindow;

namespace {

struct drawingfixture : boardwindow::fixture {
    void SetUp() override { build(1920, 1080); }
    void press(QPoint p, Qt::MouseButton b = Qt::LeftButton) { mouse(board, QEvent::MouseButtonPress, p, b, b); }
    void move(QPoint p, Qt::MouseButtons held = Qt::LeftButton) {
        mouse(board, QEvent::MouseMove, p, Qt::NoButton, held);
    }
    void release(QPoint p, Qt::MouseButton b = Qt::LeftButton) {
        mouse(board, QEvent::MouseButtonRelease, p, b, Qt::NoButton);
    }
    void click(QPoint p) {
        press(p);
        release(p);
    }
    void clickbutton(QWidget* w) {
        const QPoint c(w->width() / 2, w->height() / 2);
        mouse(w, QEvent::MouseButtonPress, c, Qt::LeftButton, Qt::LeftButton);
        mouse(w, QEvent::MouseButtonRelease, c, Qt::LeftButton, Qt::NoButton);
    }
    // What the board shows on the screen at a point.
    QRgb shown(QPoint p) { return board->grab(QRect(p, QSize(1, 1))).toImage().pixel(0, 0) & 0xFFFFFF; }
};

} // namespace

TEST_F(drawingfixture, penstrokehidesthepanelandisoneundostep) {
    ASSERT_TRUE(panel->isVisible());
    press({400, 300});
    EXPECT_TRUE(panel->isHidden()) << "the panel steps aside while drawing";
    EXPECT_TRUE(form->papier->confined);
    for (int x = 410; x <= 600; x += 10) move({x, 300 + (x - 400) / 4});
    release({600, 350});
    EXPECT_FALSE(form->papier->confined);
    EXPECT_TRUE(form->controller->bctimer->isActive()) << "the panel's collapse timer is armed again";
    EXPECT_EQ(form->controller->bctimer->interval(), 750);
    for (int x = 400; x <= 600; x += 5) EXPECT_TRUE(inkat(x, 300 + (x - 400) / 4)) << x;
    EXPECT_EQ(shown({500, 325}), 0u) << "the stroke shows on the board";
    EXPECT_TRUE(panel->toolbut[9]->isEnabled());
    // A second stroke, then undo by the panel's button and by Ctrl+Z: one stroke each.
    press({400, 500});
    move({600, 500});
    release({600, 500});
    clickbutton(panel->toolbut[9]);
    EXPECT_FALSE(inkat(500, 500));
    EXPECT_TRUE(inkat(500, 325));
    key(board, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(inkcount(), 0);
    EXPECT_FALSE(panel->toolbut[9]->isEnabled());
}

TEST_F(drawingfixture, rightandmiddlebuttonsareignored) {
    for (Qt::MouseButton b : {Qt::RightButton, Qt::MiddleButton}) {
        press({400, 300}, b);
        move({500, 300}, b);
        release({500, 300}, b);
        EXPECT_TRUE(panel->isVisible()) << b;
        EXPECT_FALSE(board::input.boarddown) << b;
    }
    EXPECT_EQ(inkcount(), 0);
}

TEST_F(drawingfixture, straightlineshowsitsrubberbandovertheboardonly) {
    clickbutton(panel->draw[1]);
    ASSERT_EQ(board::tools.drawtool, 1);
    press({300, 200});
    move({500, 260});
    move({700, 400});
    QCoreApplication::processEvents();
    EXPECT_EQ(inkcount(), 0) << "the line is not in the ink while dragged";
    EXPECT_EQ(shown({500, 300}), 0u) << "but shows over the board";
    screenshot(form.get(), "drawing-rubberband.png");
    release({700, 400});
    EXPECT_FALSE(board::tools.shape.visible);
    EXPECT_TRUE(inkat(300, 200));
    EXPECT_TRUE(inkat(500, 300));
    EXPECT_TRUE(inkat(700, 400));
    EXPECT_FALSE(inkat(500, 260)) << "the first place of the rubber band left nothing";
}

TEST_F(drawingfixture, shapesandpolygonsfromthepanelsdrawshapes) {
    clickbutton(panel->draw[3]); // coloured rectangle
    press({200, 200});
    move({300, 300});
    release({300, 300});
    EXPECT_TRUE(inkat(250, 250));
    clickbutton(panel->draw[4]); // ellipse
    press({400, 200});
    move({600, 300});
    release({600, 300});
    EXPECT_TRUE(inkat(400, 250));
    EXPECT_FALSE(inkat(500, 250));
    // A polygon: its markers show over the board, red, and go when it closes.
    clickbutton(panel->draw[7]);
    click({800, 200});
    click({1000, 200});
    EXPECT_EQ(shown({1000, 200}) & 0xFF0000, 0xFF0000u) << "a red marker";
    click({900, 350});
    screenshot(form.get(), "drawing-polygon.png");
    click({803, 203});
    EXPECT_EQ(board::punten.size(), 1u);
    EXPECT_FALSE(board::punten[0].visible);
    EXPECT_TRUE(inkat(850, 275)) << "the closing edge";
    EXPECT_EQ(shown({1000, 200}), 0u) << "the marker is gone, the ink shows";
    // An unfinished polygon loses its markers to Esc and to another draw shape.
    click({800, 600});
    click({1000, 600});
    key(board, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(board::punten[0].visible);
    EXPECT_TRUE(inkat(900, 600));
    click({800, 700});
    click({1000, 700});
    clickbutton(panel->draw[0]);
    EXPECT_FALSE(board::punten[0].visible);
    screenshot(form.get(), "drawing-shapes.png");
}

TEST_F(drawingfixture, othertoolstaketheboardsinputwithoutdrawing) {
    for (int tool : {1, 2, 3, 4}) {
        form->controller->toolbutclick(tool);
        press({400, 300});
        move({600, 300});
        release({600, 300});
        EXPECT_EQ(inkcount(), 0) << tool;
    }
    form->controller->toolbutclick(0);
    press({400, 300});
    move({600, 300});
    release({600, 300});
    EXPECT_TRUE(inkat(500, 300));
}

TEST_F(drawingfixture, wheelstepscrollsaboardtallerthanthewindow) {
    services::hookwindow(board, services::hookinstall, services::kindboard);
    board::bitmaps.windowheight = 800; // the board reaches 280 pixels below the window
    auto wheel = [&](int delta) {
        QWheelEvent e(QPointF(500, 500), QPointF(board->mapToGlobal(QPoint(500, 500))), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(board, &e);
        QCoreApplication::processEvents();
    };
    wheel(-120); // towards the user: the board moves up
    EXPECT_EQ(board->y(), -40);
    wheel(-120);
    EXPECT_EQ(board->y(), -80);
    wheel(120);
    EXPECT_EQ(board->y(), -40);
    EXPECT_EQ(inkcount(), 0);
    services::hookwindow(board, services::hookrestore);
}
