// The compasses on the main window's board: the compasses tool shows them at the middle of
// the board, presses on their picture drive them through the board's handlers, the pencil's
// arc is one undo step, a press beside them does nothing, and another tool hides them.
#include <cmath>
#include <optional>

#include "board/input.h"
#include "board/pool.h"
#include "board/undo.h"
#include "boardwindow.h"
#include "instruments/compasses.h"
#include "mainwindow/compasseswiring.h"

using namespace boardwindow;

namespace {

struct compassesfixture : fixture {
    // A point of the compasses' picture (its own coordinates) on the handle, farthest from
    // the needle.
    static std::optional<QPoint> onhandle(int handle) {
        std::optional<QPoint> best;
        double bestd = -1;
        const platform::Surface& h = instruments::compasses.passhot;
        for (int y = 0; y < h.height(); ++y)
            for (int x = 0; x < h.width(); ++x) {
                if (h.point(x, y) != 16 * handle) continue;
                const double d = std::hypot(x + instruments::compasses.passleft - instruments::compasses.paspivotx,
                                            y + instruments::compasses.passtop - instruments::compasses.paspivoty);
                if (d > bestd) {
                    bestd = d;
                    best = QPoint(x, y);
                }
            }
        return best;
    }
    void onpass(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held) {
        mouse(form->compasses->view, type, p, button, held);
    }
};

} // namespace

TEST_F(compassesfixture, shownbythetoolanddrivenbytheirpicture) {
    build(1920, 1080);
    form->controller->toolbutclick(1);
    ASSERT_TRUE(form->controller->compassesshown);
    ASSERT_TRUE(form->compasses->view->isVisible());
    EXPECT_EQ(instruments::compasses.paspivotx, 960);
    EXPECT_EQ(instruments::compasses.paspivoty, 540);
    EXPECT_EQ(instruments::compasses.pasradius, 120);
    EXPECT_EQ(form->compasses->view->geometry(),
              QRect(instruments::compasses.passleft, instruments::compasses.passtop,
                    instruments::compasses.pass.width(), instruments::compasses.pass.height()));
    screenshot(form.get(), "compasses-window.png");

    // A press beside the compasses neither drags nor draws.
    board::undo.undotaken = false;
    press(QPoint(200, 900));
    move(QPoint(260, 950));
    release(QPoint(260, 950));
    EXPECT_FALSE(inkat(230, 925));
    EXPECT_EQ(instruments::compasses.paspivotx, 960);

    // The pivot leg moves the compasses; the picture follows.
    const auto leg = onhandle(0);
    ASSERT_TRUE(leg);
    const QPoint at = *leg + form->compasses->view->pos();
    press(at);
    move(at + QPoint(-100, 50));
    release(at + QPoint(-100, 50));
    EXPECT_EQ(instruments::compasses.paspivotx, 860);
    EXPECT_EQ(instruments::compasses.paspivoty, 590);
    EXPECT_EQ(form->compasses->view->pos(), QPoint(instruments::compasses.passleft, instruments::compasses.passtop));

    // The pencil, pressed on the compasses' own picture, turns them round and draws.
    const auto pencil = onhandle(3);
    ASSERT_TRUE(pencil);
    const double cx = instruments::compasses.paspivotx, cy = instruments::compasses.paspivoty,
                 r = instruments::compasses.pasradius;
    const QPoint start = *pencil + form->compasses->view->pos();
    const double d = std::hypot(start.x() - cx, start.y() - cy), a0 = std::atan2(cy - start.y(), start.x() - cx);
    onpass(QEvent::MouseButtonPress, *pencil, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(instruments::compasses.pashandle, 3);
    for (int k = 1; k <= 6; ++k) {
        const double a = a0 + k * 3.14159265358979 / 6;
        const QPoint p(int(std::lround(cx + d * std::cos(a))), int(std::lround(cy - d * std::sin(a))));
        onpass(QEvent::MouseMove, p - form->compasses->view->pos(), Qt::NoButton, Qt::LeftButton);
    }
    const QPoint end = QPoint(int(std::lround(cx - d * std::cos(a0))), int(std::lround(cy + d * std::sin(a0))));
    onpass(QEvent::MouseButtonRelease, end - form->compasses->view->pos(), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(instruments::compasses.pashandle, 0);
    EXPECT_EQ(board::input.stroking, 0);
    // Half a circle from the compasses' direction at the press.
    const double first = 3.14159265358979 / 3;
    int inked = 0;
    for (int k = 5; k <= 175; k += 10) {
        const double a = first + k * 3.14159265358979 / 180;
        inked += inkat(int(std::lround(cx + r * std::cos(a))), int(std::lround(cy - r * std::sin(a))));
    }
    EXPECT_GE(inked, 15);
    screenshot(form.get(), "compasses-window-arc.png");

    // One undo takes the arc away; the compasses are drawn again over the board.
    key(board, Qt::Key_Backspace);
    int left = 0;
    for (int y = int(cy - r - 3); y <= int(cy + r + 3); ++y)
        for (int x = int(cx - r - 3); x <= int(cx + r + 3); ++x) left += inkat(x, y);
    EXPECT_EQ(left, 0);

    // Another tool hides them.
    form->controller->toolbutclick(0);
    EXPECT_FALSE(form->controller->compassesshown);
    EXPECT_FALSE(form->compasses->view->isVisible());
}
