// The compasses: limits, snapping and leg geometry, the facet painter and its hit map, the
// picture in its three modes, and dragging the pivot, the drawing leg, the head and the
// pencil through the board's own handlers, the pencil's arc being one undo step.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/bitmaps.h"
#include "board/drawhelpers.h"
#include "board/input.h"
#include "board/lineoptions.h"
#include "board/papers.h"
#include "board/pool.h"
#include "board/stamp.h"
#include "board/undo.h"
#include "instruments/compasses.h"
#include "services/globals.h"
#include "services/helpers.h"

#include "support/screens.h"
#include "support/fakesystem.h"
#include "support/freshstate.h"

using namespace instruments;
using platform::Surface;
using platform::white;

namespace {

constexpr double pi = 3.14159265358979;

// Squared paper, lines every 47 pixels (a centimetre at the size unit 800).
void squaredpaper() {
    board::dcpoolop(board::poolnew, board::bitmaps.paperdc, services::measures.boardwidth,
                    services::measures.boardheight, white);
    Surface& p = board::pooled(board::bitmaps.paperdc);
    for (int x = 0; x < p.width(); x += 47) p.line(x, 0, x, p.height(), 0xF0C080);
    for (int y = 0; y < p.height(); y += 47) p.line(0, y, p.width(), y, 0xF0C080);
}

class Compasses : public ::testing::Test {
protected:
    fakesystem sys; // the operating system, faked: a low memory load, a clipboard of its own
    int drawn = 0;
    std::vector<double> drawnradii; // the radius of every picture drawn
    std::vector<int> pointers;
    void SetUp() override {
        freshstate();
        services::measures.boardwidth = 1000;
        services::measures.boardheight = 700;
        services::measures.screenpixelsx = 1024;
        services::measures.screenpixelsy = 768;
        services::pen.penwidth = 3;
        services::pen.pencolor = 0x0000C0;
        board::bitmaps.gridunitx = board::bitmaps.gridunity = 170;
        board::vulleegpapierhook = squaredpaper;
        board::sizeboard();
        board::makeundobase();
        board::newboard();
        board::pass.visible = [] { return true; };
        board::pass.mousedown = [](int b, int s, double& x, double& y) { return pasmousedown(b, s, x, y); };
        board::pass.mousemove = [](int b, int s, double& x, double& y) { pasmousemove(b, s, x, y); };
        board::pass.mouseup = [](int b, int s, double& x, double& y) { pasmouseup(b, s, x, y); };
        board::host.passhandlehook = [] { return compasses.pashandle; };
        host.passdrawnhook = [this] {
            ++drawn;
            drawnradii.push_back(compasses.pasradius);
        };
        host.passpointerhook = [this](int shape) { pointers.push_back(shape); };
        startcompasses(std::sin(pi / 3), std::cos(pi / 3));
        drawpas(0);
        drawn = 0;
    }
    void TearDown() override {
        freshstate();
        board::vulleegpapierhook = nullptr;
        board::host.passhandlehook = nullptr;
        host.passdrawnhook = nullptr;
        host.passpointerhook = nullptr;
    }
    // A board point on the given handle, the one farthest from the pivot (or nearest).
    std::optional<std::pair<double, double>> pointon(int handle, bool farthest = true) const {
        std::optional<std::pair<double, double>> best;
        double bestd = 0;
        for (int y = 0; y < compasses.passhot.height(); ++y)
            for (int x = 0; x < compasses.passhot.width(); ++x) {
                if (compasses.passhot.point(x, y) != 16 * handle) continue;
                const double bx = x + compasses.passleft + 0.5, by = y + compasses.passtop + 0.5;
                const double d = std::hypot(bx - compasses.paspivotx, by - compasses.paspivoty);
                if (!best || (farthest ? d > bestd : d < bestd)) {
                    best = {bx, by};
                    bestd = d;
                }
            }
        return best;
    }
    static void press(double x, double y) { board::boardmousedown(1, 0, x, y); }
    static void move(double x, double y) { board::boardmousemove(1, 0, x, y); }
    static void release(double x, double y) { board::boardmouseup(1, 0, x, y); }
};

TEST_F(Compasses, RadiusLimitsAndLegGeometry) {
    const double u = 800.0 / 1700;
    EXPECT_DOUBLE_EQ(pasminradius(), 28);              // 6 x 800 / 170 = 28.2
    EXPECT_DOUBLE_EQ(pasmaxradius(), 23 * 800.0 / 17); // not rounded
    struct row {
        double in, held;
    } rows[] = {{0, 28}, {27.9, 28}, {500, 500}, {1082, 1082}, {5000, 23 * 800.0 / 17}};
    for (const row& r : rows) EXPECT_DOUBLE_EQ(holdradius(r.in), r.held) << r.in;

    double s, c;
    halfopening(pasmaxradius(), s, c);
    EXPECT_NEAR(s, 1120.0 / 1150, 1e-12);
    EXPECT_NEAR(bodyelevation(pasmaxradius()), pi / 2, 1e-12);
    EXPECT_NEAR(bodyelevation(pasminradius()) * 180 / pi, 31.6, 0.1);
    // The shadow is always steeper than the body.
    for (double r : {28.0, 120.0, 600.0}) EXPECT_GT(shadowelevation(r), bodyelevation(r));
    // The legs' tops lie 30u on either side of the middle: r = 2 (30u + 1150u s).
    for (double r : {28.0, 120.0, 700.0}) {
        halfopening(r, s, c);
        EXPECT_NEAR(2 * (30 * u + 1150 * u * s), r, 1e-9);
    }
}

TEST_F(Compasses, SnappingPivotAndRadius) {
    struct row {
        int mode;
        double gx, gy, radius, pivotx, expectradius, expectpivotx;
    } rows[] = {
        {0, 170, 170, 123, 301, 123, 301},              // snapping off
        {3, 170, 170, 123, 301, 141, 282},              // 10 units: steps of 47.06
        {1, 170, 170, 20, 301, 28, 306},                // a snapped radius is held at 0.6 cm
        {3, 170, 170, 5000, 301, 23 * 800.0 / 17, 282}, // and at 23 cm, not rounded
        {2, 170, 98.15, 123, 301, 123, 306},            // grid units differ: the radius stays
    };
    for (const row& r : rows) {
        board::lineopts.snapmode = r.mode;
        board::bitmaps.gridunitx = r.gx;
        board::bitmaps.gridunity = r.gy;
        board::bitmaps.gridoriginx = board::bitmaps.gridoriginy = 0;
        compasses.pasradius = r.radius;
        compasses.paspivotx = r.pivotx;
        compasses.paspivoty = 300;
        snapcompasses();
        EXPECT_DOUBLE_EQ(compasses.pasradius, r.expectradius) << "mode " << r.mode;
        EXPECT_DOUBLE_EQ(compasses.paspivotx, r.expectpivotx) << "mode " << r.mode;
    }
}

TEST_F(Compasses, FacetShading) {
    const int steel = 13164774;
    struct row {
        int face;
        double ny, nz;
        int expect;
    } rows[] = {
        {steel, 0, 1, 192 + 256 * 187 + 65536 * 167},
        {steel, -0.6, 0.8, 238 + 256 * 231 + 65536 * 207},
        {steel, 0.6, 0.8, 146 + 256 * 142 + 65536 * 127},
        {steel, 0.6, -0.8, 238 + 256 * 231 + 65536 * 207},
        {0xFFFFFF, -1, 0.0001, 0xFFFFFF},
        {steel, 1, 0, 192 + 256 * 187 + 65536 * 167}, // seen edge-on
    };
    for (const row& r : rows) EXPECT_EQ(shadecolor(r.face, r.ny, r.nz), r.expect) << r.ny << " " << r.nz;
}

TEST_F(Compasses, RadiusLabel) {
    struct row {
        double radius;
        std::string text;
    } rows[] = {{800.0 / 17, " 1.00 cm "},
                {28.235, " 0.60 cm "},
                {5 * 800.0 / 17, " 5.00 cm "},
                {2.35 * 800 / 17, " 2.35 cm "},
                {2.3 * 800 / 17, " 2.30 cm "}};
    for (const row& r : rows) EXPECT_EQ(radiuslabel(r.radius), r.text) << r.radius;
}

TEST_F(Compasses, FacetPainterPlacesShadesAndMapsHandles) {
    compasses.paspivotx = 100;
    compasses.paspivoty = 100;
    compasses.pascos = 1;
    compasses.passin = 0;
    compasses.pasradius = 50;
    compasses.passleft = compasses.passtop = 0;
    compasses.pass = Surface(200, 200, white);
    compasses.passhot = Surface(200, 200, white);
    // A small square at the tip of the drawing leg, legs shut and the plane flat on the board.
    const std::vector<paspoint> square{{}, {-3, -3, 0}, {3, -3, 0}, {3, 3, 0}, {-3, 3, 0}};
    const std::vector<paspoint> before = square;
    drawpasbody(square, 0, 1, 0, 1, 1, false, 13164774, false, 48);
    EXPECT_EQ(square.size(), before.size());
    for (std::size_t i = 0; i < square.size(); ++i) EXPECT_EQ(square[i].x, before[i].x);
    EXPECT_EQ(compasses.pass.point(150, 100), 192 + 256 * 187 + 65536 * 167); // facing the viewer
    EXPECT_EQ(pashandleat(150, 100), 3);
    EXPECT_EQ(pashandleat(100, 100), -1); // white: no handle
    EXPECT_EQ(pashandleat(-5, 100), -1);  // outside the picture
    // A shadow only darkens the picture and leaves the hit map alone.
    drawpasbody(square, 0, 1, 0, 1, 0, true, 13164774, false, 0);
    EXPECT_EQ(compasses.pass.point(100, 100), 248 + 256 * 240 + 65536 * 255);
    EXPECT_EQ(compasses.passhot.point(100, 100), white);
    // A head facet moves with its anchor by (legsin h, (legcos - 1) h) and is not turned.
    const double h = 40, ls = 0.6, lc = 0.8;
    drawpasbody({{0, float(h), 0}, {-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, ls, lc, 0, 1, 2, false, 13164774,
                false, 32);
    EXPECT_EQ(pashandleat(100 + ls * h, 100 - (lc - 1) * h), 2);
}

TEST_F(Compasses, PictureTipsAndHandles) {
    for (double angle : {0.0, 1.0, 2.5, 4.0}) {
        for (double r : {40.0, 120.0, 250.0}) {
            compasses.paspivotx = 500;
            compasses.paspivoty = 350;
            compasses.pasradius = r;
            compasses.passin = std::sin(angle);
            compasses.pascos = std::cos(angle);
            drawpas(0);
            // The needle stands on the pivot and the pencil on the tip of the radius.
            const auto needle = pointon(0, false);
            ASSERT_TRUE(needle);
            EXPECT_LE(std::hypot(needle->first - compasses.paspivotx, needle->second - compasses.paspivoty), 2.5)
                << angle << " " << r;
            const double tx = compasses.paspivotx + r * compasses.pascos,
                         ty = compasses.paspivoty - r * compasses.passin;
            std::optional<std::pair<double, double>> lead;
            double best = 1e9;
            for (int y = 0; y < compasses.passhot.height(); ++y)
                for (int x = 0; x < compasses.passhot.width(); ++x)
                    if (compasses.passhot.point(x, y) == 48) {
                        const double d =
                            std::hypot(x + compasses.passleft + 0.5 - tx, y + compasses.passtop + 0.5 - ty);
                        if (d < best) best = d;
                    }
            EXPECT_LE(best, 2.5) << angle << " " << r;
            // A head standing beyond the board's top is cut off with the picture.
            for (int handle = 0; handle < 4; ++handle)
                if (handle != 2 || compasses.passtop > 0) {
                    EXPECT_TRUE(pointon(handle)) << handle << " " << angle << " " << r;
                }
        }
    }
    compasses.paspivotx = 500;
    compasses.paspivoty = 350;
    compasses.pasradius = 200;
    compasses.passin = std::sin(pi / 3);
    compasses.pascos = std::cos(pi / 3);
    drawpas(0);
    screenshot(compasses.pass, "compasses-plain.png");
    drawpas(1);
    screenshot(compasses.pass, "compasses-pivotcross.png");
    // The cross inverts the board: a white pixel beside the pivot turns black.
    EXPECT_EQ(compasses.pass.point(int(compasses.paspivotx - compasses.passleft - 12),
                                   int(compasses.paspivoty - compasses.passtop)),
              0);
    drawpas(2);
    screenshot(compasses.pass, "compasses-circle.png");
    // The label sits on the middle of the radius line, on its yellow ground.
    const double mx = compasses.paspivotx - compasses.passleft + 100 * compasses.pascos,
                 my = compasses.paspivoty - compasses.passtop - 100 * compasses.passin;
    int yellow = 0;
    for (int dy = -8; dy <= 8; ++dy)
        for (int dx = -30; dx <= 30; ++dx)
            if (compasses.pass.point(int(mx) + dx, int(my) + dy) == 0x8CFFFF) ++yellow;
    EXPECT_GT(yellow, 50);
    screenshot(compasses.passhot, "compasses-hitmap.png");
}

TEST_F(Compasses, PictureStaysOnTheVisibleBoard) {
    compasses.paspivotx = 10;
    compasses.paspivoty = 15;
    compasses.pasradius = 120;
    drawpas(0);
    EXPECT_EQ(compasses.passleft, 0);
    EXPECT_EQ(compasses.passtop, 0);
    board::bitmaps.papierleft = -200;
    compasses.paspivotx = 210;
    drawpas(0);
    EXPECT_EQ(compasses.passleft, 200);
    EXPECT_LE(compasses.pass.width(), services::measures.screenpixelsx);
}

TEST_F(Compasses, PressOffTheHandlesDoesNothing) {
    const double x0 = compasses.paspivotx, y0 = compasses.paspivoty, r0 = compasses.pasradius, s0 = compasses.passin;
    const Surface ink = board::bitmaps.zonderruitjes;
    for (auto [x, y] : {std::pair{5.0, 5.0}, std::pair{900.0, 600.0}}) {
        EXPECT_FALSE(pasmousedown(1, 0, x, y));
        press(x, y);
        move(x + 40, y + 40);
        release(x + 40, y + 40);
        EXPECT_EQ(pointers.back(), 3) << x; // the I-beam away from the handles
        EXPECT_EQ(compasses.pasdragx, -10000);
    }
    EXPECT_EQ(compasses.paspivotx, x0);
    EXPECT_EQ(compasses.paspivoty, y0);
    EXPECT_EQ(compasses.pasradius, r0);
    EXPECT_EQ(compasses.passin, s0);
    EXPECT_TRUE(board::bitmaps.zonderruitjes.image() == ink.image());
}

TEST_F(Compasses, DraggingThePivotMovesTheCompasses) {
    const auto p = pointon(0);
    ASSERT_TRUE(p);
    const double x0 = compasses.paspivotx, y0 = compasses.paspivoty, r0 = compasses.pasradius;
    press(p->first, p->second);
    EXPECT_EQ(compasses.pashandle, 0);
    move(p->first + 30, p->second - 20);
    EXPECT_DOUBLE_EQ(compasses.paspivotx, x0 + 30);
    EXPECT_DOUBLE_EQ(compasses.paspivoty, y0 - 20);
    EXPECT_EQ(pointers.back(), 5);
    // The pivot cross shows while dragging: the pixels beside the pivot are inverted.
    const int cx = int(compasses.paspivotx - compasses.passleft), cy = int(compasses.paspivoty - compasses.passtop);
    EXPECT_NE(compasses.pass.point(cx - 12, cy),
              board::bitmaps.papier.point(int(compasses.paspivotx) - 12, int(compasses.paspivoty)));
    release(p->first + 30, p->second - 20);
    EXPECT_EQ(compasses.pashandle, 0);
    EXPECT_EQ(compasses.pasradius, r0);
    EXPECT_EQ(compasses.pass.point(cx - 12, cy),
              board::bitmaps.papier.point(int(compasses.paspivotx) - 12, int(compasses.paspivoty)));

    // With snapping on the pivot moves in grid steps (10 units of 170 per 800: 47.06 pixels).
    board::lineopts.snapmode = 3;
    board::bitmaps.gridoriginx = board::bitmaps.gridoriginy = 0;
    drawpas(0);
    const auto q = pointon(0);
    ASSERT_TRUE(q);
    press(q->first, q->second);
    move(q->first + 60, q->second);
    const double step = 10 * 800.0 / 170;
    EXPECT_EQ(compasses.paspivotx, services::roundto(step * services::roundto(compasses.paspivotx / step, 0), 0));
    EXPECT_NE(compasses.paspivotx, compasses.pasfromx + 60);
    release(q->first + 60, q->second);
}

TEST_F(Compasses, DraggingTheDrawingLegOpensTheCompasses) {
    const auto p = pointon(1);
    ASSERT_TRUE(p);
    const double r0 = compasses.pasradius;
    drawnradii.clear();
    press(p->first, p->second);
    // The press itself swings the leg to the pointer in four pictures, the first the old one.
    EXPECT_EQ(compasses.pashandle, 4);
    ASSERT_EQ(drawnradii.size(), 4u);
    const double r1 = drawnradii[3];
    EXPECT_DOUBLE_EQ(drawnradii[0], r0);
    EXPECT_NEAR(drawnradii[1], r0 + (r1 - r0) / 3, 1e-9);
    EXPECT_NEAR(drawnradii[2], r0 + 2 * (r1 - r0) / 3, 1e-9);
    EXPECT_DOUBLE_EQ(compasses.pasfromradius, r0);
    EXPECT_NEAR(compasses.pasradius,
                holdradius(std::hypot(p->first - compasses.paspivotx, p->second - compasses.paspivoty)), 1e-9);
    struct row {
        double dx, dy, radius, cosine, sine;
    } rows[] = {
        {200, 0, 200, 1, 0},
        {0, -300, 300, 0, 1},
        {-3, -4, 28, -0.6, 0.8},          // held at 0.6 cm
        {3000, 0, 23 * 800.0 / 17, 1, 0}, // held at 23 cm
        {0, 0, 23 * 800.0 / 17, 1, 0},    // on the needle: nothing changes
    };
    for (const row& r : rows) {
        drawn = 0;
        move(compasses.paspivotx + r.dx, compasses.paspivoty + r.dy);
        EXPECT_DOUBLE_EQ(compasses.pasradius, r.radius) << r.dx << " " << r.dy;
        EXPECT_NEAR(compasses.pascos, r.cosine, 1e-12);
        EXPECT_NEAR(compasses.passin, r.sine, 1e-12);
        EXPECT_EQ(pointers.back(), 2); // the cross while opening
    }
    move(compasses.paspivotx + 250, compasses.paspivoty);
    screenshot(compasses.pass, "compasses-opening.png");
    release(compasses.paspivotx + 250, compasses.paspivoty);
    EXPECT_EQ(compasses.pashandle, 0);
    EXPECT_DOUBLE_EQ(compasses.pasradius, 250);
}

TEST_F(Compasses, DraggingTheHeadTurnsWithoutDrawing) {
    const auto p = pointon(2);
    ASSERT_TRUE(p);
    const Surface ink = board::bitmaps.zonderruitjes;
    const double r0 = compasses.pasradius, a0 = board::polarangle(compasses.passin, compasses.pascos);
    const double dx = p->first - compasses.paspivotx, dy = p->second - compasses.paspivoty;
    press(p->first, p->second);
    EXPECT_EQ(compasses.pashandle, 2);
    // A quarter turn counter-clockwise (y up) of the pointer about the needle.
    move(compasses.paspivotx + dy, compasses.paspivoty - dx);
    EXPECT_NEAR(std::remainder(board::polarangle(compasses.passin, compasses.pascos) - a0 - pi / 2, 2 * pi), 0, 1e-9);
    EXPECT_EQ(compasses.pasradius, r0);
    // A whole turn brings it back.
    move(p->first, p->second);
    EXPECT_NEAR(std::remainder(board::polarangle(compasses.passin, compasses.pascos) - a0, 2 * pi), 0, 1e-9);
    release(p->first, p->second);
    EXPECT_EQ(board::input.stroking, 0);
    EXPECT_TRUE(board::bitmaps.zonderruitjes.image() == ink.image());
}

TEST_F(Compasses, ThePencilDrawsAnArcUndoneInOneStep) {
    board::undo.undotaken = false;
    board::oeps(board::oepsreset);
    const auto p = pointon(3);
    ASSERT_TRUE(p);
    const Surface ink = board::bitmaps.zonderruitjes, shown = board::bitmaps.papier;
    const double cx = compasses.paspivotx, cy = compasses.paspivoty, r = compasses.pasradius;
    const double d = std::hypot(p->first - cx, p->second - cy);
    const double a0 = std::atan2(cy - p->second, p->first - cx);
    press(p->first, p->second);
    EXPECT_EQ(compasses.pashandle, 3);
    EXPECT_EQ(board::input.stroking, 3);
    EXPECT_TRUE(board::bitmaps.zonderruitjes.image() == ink.image()); // the press draws nothing
    // Turning the wheel does not scroll the board under the pencil.
    double wx = -32768, wy = 1;
    const int left = board::bitmaps.papierleft;
    board::boardmousemove(0, 0, wx, wy);
    EXPECT_EQ(board::bitmaps.papierleft, left);
    // Three quarters of a turn in steps of 30 degrees.
    for (int k = 1; k <= 9; ++k) {
        const double a = a0 + k * pi / 6;
        move(cx + d * std::cos(a), cy - d * std::sin(a));
    }
    release(cx + d * std::cos(a0 + 1.5 * pi), cy - d * std::sin(a0 + 1.5 * pi));
    EXPECT_EQ(compasses.pashandle, 0);
    EXPECT_EQ(board::input.stroking, 0);
    // The arc lies on the circle of the radius from the start direction onwards.
    const double start = pi / 3; // the compasses' direction at the press
    int onarc = 0, offarc = 0;
    for (int k = 0; k < 360; k += 5) {
        const double a = start + k * pi / 180;
        const int x = int(std::lround(cx + r * std::cos(a))), y = int(std::lround(cy - r * std::sin(a)));
        const bool ink = board::bitmaps.zonderruitjes.point(x, y) == services::pen.pencolor;
        if (k <= 265)
            onarc += ink;
        else if (k >= 275 && k <= 355)
            offarc += ink;
    }
    EXPECT_GE(onarc, 50);
    EXPECT_EQ(offarc, 0);
    // The needle's mark.
    int marks = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            marks += board::bitmaps.zonderruitjes.point(int(cx) + dx, int(cy) + dy) == 0 &&
                     board::bitmaps.papier.point(int(cx) + dx, int(cy) + dy) == 0;
    EXPECT_GE(marks, 1);
    screenshot(board::bitmaps.papier, "compasses-arc-board.png");
    drawpas(0);
    screenshot(compasses.pass, "compasses-after-arc.png");
    // One undo step takes the whole arc and the mark away.
    EXPECT_TRUE(board::undo.canundo);
    board::oeps(board::oepsundo);
    EXPECT_TRUE(board::bitmaps.zonderruitjes.image() == ink.image());
    EXPECT_TRUE(board::bitmaps.papier.image() == shown.image());
    EXPECT_FALSE(board::undo.canundo);
}

TEST_F(Compasses, RepeatedMovesOnThePictureAreDropped) {
    compasses.passlastbutton = compasses.passlastshift = 0;
    compasses.passlastx = compasses.passlasty = 0;
    EXPECT_FALSE(passmovefilter(0, 0, 0, 0)); // the start state counts as a passed-on move
    EXPECT_TRUE(passmovefilter(1, 0, 10, 12));
    EXPECT_FALSE(passmovefilter(1, 0, 10, 12));
    EXPECT_TRUE(passmovefilter(1, 1, 10, 12));
    EXPECT_TRUE(passmovefilter(1, 1, 10, 13));
}

} // namespace
