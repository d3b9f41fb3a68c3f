// Drawing along the set square on the main window's board: a stroke near the hypotenuse
// lands on it (beside it once the edge button is on) as one undo step; the instrument's
// angle buttons turn it and show it turned; other sub-toolbar buttons still reach their tools.
#include <cmath>

#include "boardwindow.h"
#include "board/selection.h"
#include "instruments/geo.h"
#include "instruments/geoedge.h"
#include "mainwindow/instrumentwiring.h"

using namespace boardwindow;

namespace {
struct setsquareedgefixture : fixture {
    // The board point of the instrument point (u, v).
    static QPoint at(double u, double v) {
        double px, py;
        instruments::geoturn(400 + u, 400 + v, px, py);
        return {int(std::lround(px + instruments::setsquare.geoleft)),
                int(std::lround(py + instruments::setsquare.geotop))};
    }
    // A stroke along the hypotenuse, 4 pixels outside it, from v = -150 to v = 150.
    void stroke() {
        press(at(-4, -150));
        for (int i = 1; i <= 15; ++i) move(at(-4, -150 + 20 * i));
        release(at(-4, 150));
    }
};
} // namespace

TEST_F(setsquareedgefixture, strokesalongthehypotenuseandturningbuttons) {
    build(1920, 1080);
    instruments::setsquare.georotation = 1.0;
    instruments::geoangle();
    instruments::setsquare.geomode = 0;
    instruments::rim.edgeoffset = false;
    form->controller->toolbutclick(2);
    ASSERT_TRUE(form->controller->instrumentshown);
    board::oeps(board::oepsreset);

    // On the edge: the centre line of the ink on u = 0.
    stroke();
    for (int v = -140; v <= 140; v += 40) {
        const QPoint p = at(0, v);
        EXPECT_TRUE(inkat(p.x(), p.y())) << v;
        const QPoint in = at(4, v), out = at(-4, v);
        EXPECT_EQ(inkat(in.x(), in.y()), inkat(out.x(), out.y())) << v;
    }
    screenshot(form.get(), "setsquare-edgestroke.png");
    board::oeps(board::oepsundo);
    for (int v = -140; v <= 140; v += 40) {
        const QPoint p = at(0, v);
        EXPECT_FALSE(inkat(p.x(), p.y())) << v;
    }

    // The edge button: the stroke lies beside the edge, half a pen width outwards.
    form->controller->subtoolbarclick(35);
    EXPECT_TRUE(instruments::rim.edgeoffset);
    EXPECT_TRUE(instruments::rim.edgeoffset);
    services::pen.penwidth = 8;
    stroke();
    for (int v = -140; v <= 140; v += 40) {
        const QPoint c = at(-4, v), in = at(2, v), out = at(-10, v);
        EXPECT_TRUE(inkat(c.x(), c.y())) << v;
        EXPECT_FALSE(inkat(in.x(), in.y())) << v;
        EXPECT_FALSE(inkat(out.x(), out.y())) << v;
    }
    board::oeps(board::oepsundo);
    EXPECT_FALSE(board::undo.canundo);
    screenshot(panel->but[35], "setsquare-thabutton-on.png");
    form->controller->subtoolbarclick(35);
    EXPECT_FALSE(instruments::rim.edgeoffset);
    screenshot(panel->but[35], "setsquare-thabutton-off.png");
    // Pressed and released off the button: no click, and the icon stays on its face.
    platform::PictureBox* tha = panel->but[35];
    mouse(tha, QEvent::MouseButtonPress, middle(tha), Qt::LeftButton, Qt::LeftButton);
    mouse(tha, QEvent::MouseButtonRelease, QPoint(-20, -20), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(instruments::rim.edgeoffset);
    EXPECT_EQ(tha->surface.point(tha->surface.width() / 2, tha->surface.height() * 3 / 4), 0xFFA4A4);
    EXPECT_EQ(tha->surface.point(tha->surface.width() / 2, tha->surface.height() * 2 / 5), platform::black);

    // The angle buttons turn it about its centre and show it turned.
    QWidget* view = form->instrument->view();
    const QPoint centre = at(0, 0);
    struct turn {
        int index;
        double degrees;
    };
    const turn turns[] = {{12, 90}, {18, 180}, {33, 181}, {34, 180}, {34, 179}, {15, 135}, {15, 45}};
    for (const turn& t : turns) {
        SCOPED_TRACE(t.index);
        form->controller->subtoolbarclick(t.index);
        EXPECT_NEAR(instruments::setsquare.georotation, t.degrees * 3.14159265358979 / 180, 1e-9);
        EXPECT_FALSE(instruments::setsquare.georotating);
        EXPECT_EQ(view->geometry(), QRect(instruments::setsquare.geoleft, instruments::setsquare.geotop,
                                          instruments::setsquare.geo.width(), instruments::setsquare.geo.height()));
        const QPoint c = at(0, 0);
        EXPECT_LE((c - centre).manhattanLength(), 2);
    }
    // At 45 degrees the triangle's right angle points up and to the right.
    instruments::geoturnbutton(12);
    EXPECT_NEAR(instruments::setsquare.georotation, 3.14159265358979 / 2, 1e-9);
    const QPoint corner = at(399, 0);
    EXPECT_NEAR(corner.x(), centre.x(), 2);
    EXPECT_LT(corner.y(), centre.y() - 390);
    screenshot(form.get(), "setsquare-turned90.png");

    // Buttons of other tools still reach theirs: "paste transparent" toggles its option.
    const bool before = board::sel.pastetransparent;
    form->controller->subtoolbarclick(9);
    EXPECT_NE(board::sel.pastetransparent, before);
}
