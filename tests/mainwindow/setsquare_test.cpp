// The set square on the main window's board: the instrument tool shows it in the middle of
// the board, a drag on its move handle through the board moves it without turning, a press
// far from it draws nothing, repeated clicks change its kind and another tool hides it.
#include <cmath>

#include "boardwindow.h"
#include "instruments/geo.h"
#include "instruments/geoinput.h"
#include "mainwindow/instrumentwiring.h"

using namespace boardwindow;

namespace {
struct setsquarefixture : fixture {
    // Pixels of the set square's picture other than white (the paper's lines show in it).
    static int countnonwhite() {
        int n = 0;
        for (int y = 0; y < instruments::setsquare.geo.height(); y += 3)
            for (int x = 0; x < instruments::setsquare.geo.width(); x += 3)
                if (instruments::setsquare.geomask.point(x, y) == platform::black &&
                    instruments::setsquare.geo.point(x, y) != platform::white)
                    ++n;
        return n;
    }
};
} // namespace

TEST_F(setsquarefixture, shownmovedandhidden) {
    build(1920, 1080);
    instruments::setsquare.georotation = instruments::geopi / 3;
    instruments::geoangle();
    instruments::setsquare.geomode = 0;
    form->controller->toolbutclick(2);
    ASSERT_TRUE(form->controller->instrumentshown);
    QWidget* view = form->instrument->view();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->isVisible());
    EXPECT_EQ(view->geometry(), QRect(instruments::setsquare.geoleft, instruments::setsquare.geotop,
                                      instruments::setsquare.geo.width(), instruments::setsquare.geo.height()));
    // The move handle (c/3 along +u) lies in the middle of the board.
    double hx, hy;
    instruments::geoturn(400 + 400.0 / 3, 400, hx, hy);
    hx += instruments::setsquare.geoleft;
    hy += instruments::setsquare.geotop;
    EXPECT_NEAR(hx, 960, 1.5);
    EXPECT_NEAR(hy, 540, 1.5);
    screenshot(form.get(), "setsquare-window.png");

    // Dragged on the move handle through the board: moved, not turned.
    const double angle = instruments::setsquare.georotation;
    const QPoint at(int(std::lround(hx)), int(std::lround(hy)));
    press(at);
    move(at + QPoint(-60, 40));
    move(at + QPoint(-120, 80));
    release(at + QPoint(-120, 80));
    EXPECT_EQ(instruments::setsquare.georotation, angle);
    instruments::geoturn(400 + 400.0 / 3, 400, hx, hy);
    EXPECT_NEAR(hx + instruments::setsquare.geoleft, 840, 1.5);
    EXPECT_NEAR(hy + instruments::setsquare.geotop, 620, 1.5);
    EXPECT_EQ(view->pos(), QPoint(instruments::setsquare.geoleft, instruments::setsquare.geotop));

    // A new paper under it: the set square is drawn again over the new board.
    board::changepapier(3);
    int checked = 0;
    for (int y = 0; y < instruments::setsquare.geo.height(); y += 5)
        for (int x = 0; x < instruments::setsquare.geo.width(); x += 5)
            if (instruments::setsquare.geomask.point(x, y) == platform::black &&
                instruments::setsquare.geocachedc.point(x, y) == platform::white) {
                ++checked;
                ASSERT_EQ(
                    instruments::setsquare.geo.point(x, y),
                    board::bitmaps.papier.point(instruments::setsquare.geoleft + x, instruments::setsquare.geotop + y));
            }
    EXPECT_GT(checked, 100);
    EXPECT_NE(countnonwhite(), 0);

    // A press and drag far from it draws nothing.
    press(QPoint(1800, 100));
    move(QPoint(1850, 150));
    release(QPoint(1850, 150));
    EXPECT_FALSE(inkat(1825, 125));

    // The tool clicked again: the next kind, the ruler.
    form->controller->toolbutclick(2);
    EXPECT_EQ(instruments::setsquare.geomode, 1);
    EXPECT_EQ(view->width(), instruments::setsquare.geo.width());
    screenshot(form.get(), "setsquare-ruler.png");

    // Another tool hides it and keeps its state.
    const int left = instruments::setsquare.geoleft;
    form->controller->toolbutclick(1);
    EXPECT_FALSE(form->controller->instrumentshown);
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(instruments::setsquare.geoleft, left);
}
