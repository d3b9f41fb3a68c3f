// Grabbing, moving and turning the set square with one or two fingers.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "board/bitmaps.h"
#include "board/input.h"
#include "board/papers.h"
#include "instruments/geo.h"
#include "instruments/geoinput.h"
#include "services/globals.h"
#include "support/freshstate.h"

using namespace instruments;

namespace {

// Drives the set square's press, move and release handlers with synthetic pointer events and
// checks the shared state in setsquare and geotouch. Each test first places the instrument at a
// known angle and centre, turns instrument points into board points, and then sends a press, its
// moves and a release in that order. Two host hooks stand in for the surroundings: one records the
// pointer shapes asked for, the other supplies a second finger when a test has set one. Event
// coordinates are relative to the picture's current corner, which shifts during a drag, so they
// are worked out afresh for each event.
class geoinputtest : public ::testing::Test {
protected:
    void SetUp() override {
        freshstate();
        services::config.langindex = 0;
        board::bitmaps.papier = platform::Surface(1600, 1200, platform::white);
        resetgeo();
        resetgeoinput();
        pointers.clear();
        second.reset();
        host.geopointerhook = [this](int p) { pointers.push_back(p); };
        host.geosecondtouchhook = [this](int& x, int& y) {
            if (!second) return false;
            x = second->first;
            y = second->second;
            return true;
        };
    }
    void TearDown() override {
        // Both hooks capture this fixture, and host outlives it; left in place they would reach
        // into a destroyed object on a later call.
        host.geopointerhook = nullptr;
        host.geosecondtouchhook = nullptr;
        resetgeo();
        resetgeoinput();
    }
    // Places the instrument with its centre of rotation at the board point (cx, cy).
    void place(double angle, double cx, double cy) {
        // The angle is set before geoangle and buildgeo run, and the offsets are read only after
        // them, so the corner handed to drawgeo belongs to this angle. Subtracting 400 puts
        // instrument point (400, 400), the centre, on (cx, cy).
        setsquare.georotation = angle;
        geoangle();
        buildgeo();
        drawgeo(cx - 400 + setsquare.geooffsetx, cy - 400 + setsquare.geooffsety, false);
    }
    // The board point of the instrument point (u, v), and the centre on the board.
    void boardpoint(double u, double v, double& bx, double& by) {
        double px, py;
        geoturn(400 + u, 400 + v, px, py);
        bx = px + setsquare.geoleft;
        by = py + setsquare.geotop;
    }
    void centre(double& bx, double& by) { boardpoint(0, 0, bx, by); }
    // Board events handed on as the board does: picture pixels, whole.
    void down(double bx, double by) {
        geomousedown(1, 0, std::round(bx - setsquare.geoleft), std::round(by - setsquare.geotop));
    }
    void move(double bx, double by, int button = 1) {
        geomousemove(button, 0, std::round(bx - setsquare.geoleft), std::round(by - setsquare.geotop));
    }
    void up(double bx, double by) {
        geomouseup(0, 0, std::round(bx - setsquare.geoleft), std::round(by - setsquare.geotop));
    }

    std::vector<int> pointers;
    // While empty, the hook returns false and leaves its arguments alone, so the handlers see one
    // finger. The values are picture pixels, like those of the mouse events.
    std::optional<std::pair<int, int>> second;
};

} // namespace

TEST_F(geoinputtest, movehandlemoveswithoutturning) {
    place(0.8, 600, 500);
    double hx, hy;
    boardpoint(800.0 / 6, 0, hx, hy); // the move handle
    down(hx, hy);
    // The corner minus the offset is the centre less a constant 400, so the differences below
    // measure how far the centre travelled. Ten steps of (13, -7) make (130, -70).
    const double cx0 = setsquare.geoleft - setsquare.geooffsetx, cy0 = setsquare.geotop - setsquare.geooffsety;
    for (int i = 1; i <= 10; ++i) move(hx + 13 * i, hy - 7 * i);
    up(hx + 130, hy - 70);
    EXPECT_NEAR(setsquare.georotation, 0.8, 1e-12);
    EXPECT_NEAR(setsquare.geoleft - setsquare.geooffsetx - cx0, 130, 1.0);
    EXPECT_NEAR(setsquare.geotop - setsquare.geooffsety - cy0, -70, 1.0);
    EXPECT_FALSE(setsquare.georotating);
    EXPECT_FALSE(geotouch.geodown);
}

TEST_F(geoinputtest, turnhandleturnsaboutthecentre) {
    place(0, 700, 600);
    double cx, cy, hx, hy;
    centre(cx, cy);
    boardpoint(300, 0, hx, hy); // the turn handle at 3S/8
    down(hx, hy);
    // Around the centre by 60 degrees, in steps.
    for (int a = 5; a <= 60; a += 5) {
        const double r = a * geopi / 180;
        // Screen y grows downwards, so the sine is subtracted and a growing angle runs
        // anticlockwise. At 60 degrees the finger is at about (cx + 150, cy - 260), where the
        // release follows.
        move(cx + 300 * std::cos(r), cy - 300 * std::sin(r));
        double nx, ny;
        centre(nx, ny);
        ASSERT_NEAR(nx, cx, 1.0) << a;
        ASSERT_NEAR(ny, cy, 1.0) << a;
    }
    up(cx + 150, cy - 260);
    EXPECT_NEAR(setsquare.georotation, geopi / 3, 0.02);
}

TEST_F(geoinputtest, tinyturnsareignored) {
    place(1.0, 700, 600);
    double hx, hy, cx, cy;
    centre(cx, cy);
    boardpoint(300, 0, hx, hy);
    down(hx, hy);
    // One pixel sideways at 300 pixels from the centre: about 0.0033 radians.
    const double ux = -setsquare.geosin, uy = -setsquare.geocos; // the screen direction of -v
    // At angle 1.0 the step is about (-0.84, -0.54). Rounding to whole pixels can make it up to
    // one pixel on both axes, a turn of at most about 0.0046 radians, which must still be ignored.
    move(hx + ux, hy + uy);
    EXPECT_EQ(setsquare.georotation, 1.0);
    up(hx, hy);
}

TEST_F(geoinputtest, rulerturnsaboutitsmiddlewithonefinger) {
    setsquare.geomode = 1;
    place(0, 700, 600);
    // Near one end: v = -350, in the middle of the ruler's width.
    double gx, gy;
    boardpoint(50, -350, gx, gy);
    down(gx, gy);
    // The grab is 350 pixels above the centre, so moving 40 pixels right goes across the lever
    // arm: the direction falls from about 81.9 to 75.6 degrees, some 0.11 radians and far more
    // than a tiny turn.
    move(gx + 40, gy);
    EXPECT_NE(setsquare.georotation, 0.0);
    up(gx + 40, gy);
}

TEST_F(geoinputtest, twofingersturnandkeepthemidpoint) {
    setsquare.geomode = 2;
    place(0.5, 700, 600);
    double cx, cy;
    centre(cx, cy);
    // Fingers 80 pixels either side of a point off the centre, on the body.
    const double mx = cx + 40, my = cy + 20;
    // The second finger is set before the press, so the hook can already report it when the press
    // is handled.
    second = std::make_pair(int(std::round(mx + 80 - setsquare.geoleft)), int(std::round(my - setsquare.geotop)));
    down(mx - 80, my);
    EXPECT_TRUE(geotouch.geotwofinger);
    double bu, bv; // the instrument point under the midpoint
    geoinstrumentpoint(mx - setsquare.geoleft, my - setsquare.geotop, bu, bv);
    // Turned 90 degrees about the midpoint in 9 steps, without sliding.
    for (int a = 10; a <= 90; a += 10) {
        const double r = a * geopi / 180;
        const double dx = 80 * std::cos(r), dy = -80 * std::sin(r);
        // Refreshed before every move, because the previous move may have shifted the corner that
        // both fingers are measured from. At 90 degrees this finger is 80 pixels above the
        // midpoint and the first one 80 below.
        second =
            std::make_pair(int(std::round(mx + dx - setsquare.geoleft)), int(std::round(my + dy - setsquare.geotop)));
        move(mx - dx, my - dy);
    }
    EXPECT_NEAR(setsquare.georotation, 0.5 + geopi / 2, 0.03);
    double nu, nv;
    geoinstrumentpoint(mx - setsquare.geoleft, my - setsquare.geotop, nu, nv);
    // The same instrument point must still lie under the midpoint; the two pixels allow for
    // rounding both fingers in each step.
    EXPECT_NEAR(nu, bu, 2.0);
    EXPECT_NEAR(nv, bv, 2.0);
    second.reset();
    up(mx, my);
}

TEST_F(geoinputtest, twofingerpresswithonecontactoffthebodyisnograb) {
    place(0, 700, 600);
    double gx, gy;
    boardpoint(100, 0, gx, gy);
    // The first finger is on the body at u = 100, but the second lies 600 pixels further right, at
    // u = 700.
    second = std::make_pair(int(std::round(gx + 600 - setsquare.geoleft)), int(std::round(gy - setsquare.geotop)));
    down(gx, gy);
    EXPECT_FALSE(geotouch.geoonbody);
    EXPECT_FALSE(setsquare.georotating);
    move(gx + 50, gy + 50);
    EXPECT_EQ(setsquare.georotation, 0.0);
    second.reset();
    up(gx + 50, gy + 50);
}

TEST_F(geoinputtest, turningthroughafullturnstaysinrange) {
    place(0.1, 700, 600);
    double cx, cy, hx, hy;
    centre(cx, cy);
    boardpoint(300, 0, hx, hy);
    down(hx, hy);
    // The direction passes below zero twice: at a = -10 it is about -0.07, which has to be stored
    // as about 6.21, and at a = -370 it has gone beyond a whole turn. The range checked is half
    // open, so a full turn itself must be stored as 0.
    for (int a = 0; a >= -400; a -= 10) {
        const double r = 0.1 + a * geopi / 180;
        move(cx + 300 * std::cos(r), cy - 300 * std::sin(r));
        ASSERT_GE(setsquare.georotation, 0.0);
        ASSERT_LT(setsquare.georotation, geotwopi);
    }
    up(cx, cy);
}

TEST_F(geoinputtest, pressandreleasewithoutmoveleavesitandrebuilds) {
    place(2.0, 700, 600);
    const int left = setsquare.geoleft, top = setsquare.geotop;
    double gx, gy;
    boardpoint(60, 30, gx, gy);
    down(gx, gy);
    // The flag is set by the press alone, before anything has turned.
    EXPECT_TRUE(setsquare.georotating);
    up(gx, gy);
    EXPECT_EQ(setsquare.geoleft, left);
    EXPECT_EQ(setsquare.geotop, top);
    // Exact equality holds because the angle must not be recomputed when no move came between
    // press and release.
    EXPECT_EQ(setsquare.georotation, 2.0);
    ASSERT_TRUE(setsquare.geocache.has_value());
    EXPECT_EQ(setsquare.geocache->angle, 2.0);
    int labels = 0;
    for (int y = 0; y < setsquare.geocachedc.height(); ++y)
        for (int x = 0; x < setsquare.geocachedc.width(); ++x) labels += setsquare.geocachedc.point(x, y) == 64;
    EXPECT_GT(labels, 0);
}

TEST_F(geoinputtest, pointersandfaraway) {
    place(0, 700, 600);
    struct row {
        double u, v;
        int pointer;
    } rows[] = {{100, 0, geopointermove},
                {-5, 0, geopointercross},
                {200, 195, geopointercross},
                {-100, 0, geopointeribeam},
                {600, 0, geopointeribeam}};
    // Button 0 makes these moves hovers, and each must report exactly one pointer. The cross still
    // shows 5 pixels outside the edge at u = 0, while 100 pixels outside gives the I-beam.
    for (const row& r : rows) {
        double bx, by;
        boardpoint(r.u, r.v, bx, by);
        pointers.clear();
        move(bx, by, 0);
        ASSERT_EQ(pointers.size(), 1u);
        EXPECT_EQ(pointers[0], r.pointer) << r.u << "," << r.v;
    }
    // A press far away draws nothing and shows the I-beam.
    const platform::Surface before = board::bitmaps.papier;
    pointers.clear();
    down(50, 50);
    EXPECT_FALSE(geotouch.geoonbody);
    EXPECT_EQ(pointers.back(), geopointeribeam);
    up(50, 50);
    EXPECT_TRUE(board::bitmaps.papier.image() == before.image());
    // A drag whose press did not reach the set square: not even the pointer changes.
    pointers.clear();
    move(300, 300, 1);
    EXPECT_TRUE(pointers.empty());
}
