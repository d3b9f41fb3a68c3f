// The set square and the compasses on the main window, as a teacher uses them on a board that
// scrolls or that is smaller than the screen: they keep their place on the screen while the
// board moves under them (edge scroll, wheel, erase), drags that start on their pictures stay
// on the visible board, and typing waits while the button is held on them.
#include <cmath>
#include <cstdint>

#include "boardwindow.h"
#include "instruments/compasses.h"
#include "instruments/geo.h"
#include "instruments/geoinput.h"
#include "mainwindow/compasseswiring.h"
#include "mainwindow/instrumentwiring.h"
#include "services/hooks.h"

using namespace boardwindow;

namespace {

struct instrumentfixture : fixture {
    // The set square's move handle in board pixels.
    static QPointF setsquarehandle() {
        const double c = instruments::geocentre();
        double hx, hy;
        instruments::geoturn(c + c / 3, c, hx, hy);
        return {hx + instruments::setsquare.geoleft, hy + instruments::setsquare.geotop};
    }
    void showsetsquare() {
        instruments::setsquare.georotation = instruments::geopi / 3;
        instruments::geoangle();
        instruments::setsquare.geomode = 0;
        form->controller->toolbutclick(2);
        ASSERT_TRUE(form->controller->instrumentshown);
    }
    // Where a board point shows in the window.
    QPointF onscreen(QPointF p) const { return p + QPointF(board->pos()); }
    // The shown picture holds the board under it where the set square lets it through.
    static int boardshowsthrough() {
        int checked = 0;
        for (int y = 0; y < instruments::setsquare.geo.height(); y += 7)
            for (int x = 0; x < instruments::setsquare.geo.width(); x += 7)
                if (instruments::setsquare.geomask.point(x, y) == platform::black &&
                    instruments::setsquare.geocachedc.point(x, y) == platform::white) {
                    ++checked;
                    if (instruments::setsquare.geo.point(x, y) !=
                        board::bitmaps.papier.point(instruments::setsquare.geoleft + x,
                                                    instruments::setsquare.geotop + y))
                        return -1;
                }
        return checked;
    }
    // A point of the compasses' picture on a handle (their own coordinates).
    static QPoint onhandle(int handle) {
        const platform::Surface& h = instruments::compasses.passhot;
        for (int y = 0; y < h.height(); ++y)
            for (int x = 0; x < h.width(); ++x)
                if (h.point(x, y) == 16 * handle) return {x, y};
        return {-1, -1};
    }
    static std::uint64_t inkchecksum() {
        std::uint64_t h = 1469598103934665603ull;
        for (int y = 0; y < board::bitmaps.zonderruitjes.height(); ++y)
            for (int x = 0; x < board::bitmaps.zonderruitjes.width(); ++x) {
                h ^= board::bitmaps.zonderruitjes.point(x, y);
                h *= 1099511628211ull;
            }
        return h;
    }
    void typeletter() {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
        QCoreApplication::sendEvent(board, &down);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a");
        QCoreApplication::sendEvent(board, &up);
    }
};

} // namespace

TEST_F(instrumentfixture, thesetsquarekeepsitsplaceonthescreenwhiletheboardmoves) {
    // A board 485 pixels wider and 420 higher than the window; the keep-place of the program
    // itself (nothing stubbed).
    build(2405, 1500);
    // Paper lines, so that the board under the set square differs from place to place.
    board::changepapier(3);
    showsetsquare();
    QWidget* view = form->instrument->view();
    QPointF handle = onscreen(setsquarehandle());
    // Each step leaves the handle where the step before left it on the screen.
    auto expectkept = [&](const char* what) {
        SCOPED_TRACE(what);
        EXPECT_NEAR(onscreen(setsquarehandle()).x(), handle.x(), 0.01);
        EXPECT_NEAR(onscreen(setsquarehandle()).y(), handle.y(), 0.01);
        EXPECT_EQ(view->pos(), QPoint(instruments::setsquare.geoleft, instruments::setsquare.geotop));
        EXPECT_GT(boardshowsthrough(), 100) << "the picture shows the board now under it";
        handle = onscreen(setsquarehandle());
    };

    // Held edge button to the right: the board moves left under the set square.
    pressbutton(form->scrolling->sbut[2]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return board->x() <= -30; }, 5000));
    releasebutton(form->scrolling->sbut[2]);
    ASSERT_LT(board->x(), 0);
    expectkept("edge scroll");
    screenshot(form.get(), "setsquare-scrolled.png");

    // A wheel step towards the user moves the board up 40 pixels.
    const int top = board->y();
    double x = services::markermove, y = -1;
    board::boardmousemove(0, 0, x, y);
    ASSERT_EQ(board->y(), top - 40);
    expectkept("wheel step");

    // Erasing the board puts it back at its start place.
    form->controller->toolbutclick(15);
    ASSERT_EQ(board->pos(), QPoint(0, 0));
    expectkept("erase");

    // The compasses keep theirs as before.
    form->controller->toolbutclick(1);
    ASSERT_TRUE(form->controller->compassesshown);
    const QPointF pivot = onscreen({instruments::compasses.paspivotx, instruments::compasses.paspivoty});
    board::input.scrolldirection = 2;
    board::scrollpapier(40);
    ASSERT_EQ(board->x(), -40);
    EXPECT_EQ(onscreen({instruments::compasses.paspivotx, instruments::compasses.paspivoty}), pivot);
}

TEST_F(instrumentfixture, dragsstartingontheinstrumentsstayonthevisibleboard) {
    build(1601, 900); // the board lies at (160, 90) in the window
    ASSERT_EQ(board->pos(), QPoint(160, 90));

    // The set square, dragged by its move handle towards the window's top left corner.
    showsetsquare();
    QWidget* view = form->instrument->view();
    const QPointF h = setsquarehandle();
    const QPoint at(int(std::lround(h.x())) - instruments::setsquare.geoleft,
                    int(std::lround(h.y())) - instruments::setsquare.geotop);
    mouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    const QPoint corner = view->mapFromGlobal(form->mapToGlobal(QPoint(5, 5)));
    mouse(view, QEvent::MouseMove, corner, Qt::NoButton, Qt::LeftButton);
    // The handle goes no further than the board's top left corner.
    EXPECT_NEAR(setsquarehandle().x(), 0, 1.5);
    EXPECT_NEAR(setsquarehandle().y(), 0, 1.5);
    mouse(view, QEvent::MouseButtonRelease, view->mapFromGlobal(form->mapToGlobal(QPoint(160, 90))), Qt::LeftButton,
          Qt::NoButton);

    // The compasses, dragged by their pivot leg towards the window's bottom right corner.
    form->controller->toolbutclick(1);
    ASSERT_TRUE(form->controller->compassesshown);
    const QPoint leg = onhandle(0);
    ASSERT_GE(leg.x(), 0);
    const QPoint legonboard = leg + form->compasses->view->pos();
    const double px = instruments::compasses.paspivotx, py = instruments::compasses.paspivoty;
    mouse(form->compasses->view, QEvent::MouseButtonPress, leg, Qt::LeftButton, Qt::LeftButton);
    const QPoint far = form->compasses->view->mapFromGlobal(form->mapToGlobal(QPoint(1915, 1075)));
    mouse(form->compasses->view, QEvent::MouseMove, far, Qt::NoButton, Qt::LeftButton);
    // The last visible board pixel is (1600, 899): the pivot moved as far as the pointer was let go.
    EXPECT_EQ(instruments::compasses.paspivotx, px + 1600 - legonboard.x());
    EXPECT_EQ(instruments::compasses.paspivoty, py + 899 - legonboard.y());
    mouse(form->compasses->view, QEvent::MouseButtonRelease, far, Qt::LeftButton, Qt::NoButton);
}

TEST_F(instrumentfixture, typingwaitswhilethebuttonisheldonaninstrument) {
    build(1920, 1080);
    QCursor::setPos(form->mapToGlobal(QPoint(300, 800)));
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which == 0 ? "set square" : "compasses");
        QWidget* view = nullptr;
        QPoint at;
        if (which == 0) {
            showsetsquare();
            view = form->instrument->view();
            const QPointF h = setsquarehandle();
            at = QPoint(int(std::lround(h.x())) - instruments::setsquare.geoleft,
                        int(std::lround(h.y())) - instruments::setsquare.geotop);
        } else {
            form->controller->toolbutclick(1);
            ASSERT_TRUE(form->controller->compassesshown);
            view = form->compasses->view;
            at = onhandle(0);
        }
        const std::uint64_t before = inkchecksum();
        mouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        typeletter();
        EXPECT_EQ(inkchecksum(), before) << "nothing typed while the button is held";
        mouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        typeletter();
        EXPECT_NE(inkchecksum(), before) << "typed once the button is up";
    }
}
