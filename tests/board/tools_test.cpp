// The board's input and drawing tools: presses, moves and releases routed to what lies over
// the board or to the draw tool; the pen, lines, shapes, previews, polygons and curves; one
// undo step per gesture; the board's keys and the wheel.
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/bitmaps.h"
#include "board/figures.h"
#include "board/input.h"
#include "board/lineoptions.h"
#include "board/papers.h"
#include "board/polygons.h"
#include "board/pool.h"
#include "board/stamp.h"
#include "board/tools.h"
#include "board/undo.h"
#include "platform/blits.h"
#include "services/globals.h"

#include "support/screens.h"
#include "support/fakesystem.h"
#include "support/freshstate.h"

using namespace board;
using platform::Surface;
using platform::white;

namespace {

bool inkat(int x, int y) { return bitmaps.zonderruitjes.point(x, y) != white; }

// True when some pixel within d of (x, y) holds ink.
bool inknear(int x, int y, int d = 1) {
    // The search covers a square of 2d + 1 pixels a side, 3 x 3 by default, which absorbs rounding
    // in the drawing. With d = 0 it tests the one pixel, as inkat does.
    for (int j = -d; j <= d; ++j)
        for (int i = -d; i <= d; ++i)
            if (inkat(x + i, y + j)) return true;
    return false;
}

// Counts over the whole layer, so a result of 0 after an undo also proves that no stray pixel
// stayed behind outside the shape's own box.
int inkcount() {
    int n = 0;
    for (int y = 0; y < bitmaps.zonderruitjes.height(); ++y)
        for (int x = 0; x < bitmaps.zonderruitjes.width(); ++x) n += inkat(x, y);
    return n;
}

// The board's handlers are called directly, without an event loop, so a test can check the outcome
// as soon as the call returns.
void press(double x, double y) { boardmousedown(1, 0, x, y); }
// Button 1 stands for a move with the button held; passing 0 makes it a hover move.
void move(double x, double y, int button = 1) { boardmousemove(button, 0, x, y); }
void release(double x, double y) { boardmouseup(1, 0, x, y); }
// No move comes between the two, so the tool sees a gesture without any length.
void click(double x, double y) {
    press(x, y);
    release(x, y);
}
// The last point gets a move as well as the release, so a preview has reached the end before the
// button goes up. The list must not be empty, and a single point gives a press and a release
// without a move.
void drag(std::vector<std::pair<double, double>> points) {
    press(points.front().first, points.front().second);
    for (std::size_t i = 1; i < points.size(); ++i) move(points[i].first, points[i].second);
    release(points.back().first, points.back().second);
}

// Fixture with a 400 x 300 board and host hooks that write what they were asked into a log. The
// tests drive the board through the mouse and key handlers and then read the ink layer, the
// composed picture, the undo state and that log.
class Tools : public ::testing::Test {
protected:
    fakesystem sys; // the operating system, faked: a low memory load, a clipboard of its own
    // Holds the hook calls in the order they came. Comparing the whole vector therefore checks the
    // order and also that nothing else was called.
    std::vector<std::string> calls;
    // Several tests also call this by hand at the top of a loop, with TearDown at its end, to give
    // each case a fresh board. Both must therefore bear being run again within one test. Neither
    // empties calls, so a test that compares the log after more than one gesture has to clear it
    // first.
    void SetUp() override {
        freshstate();
        // Board and window have the same size, which leaves nothing to scroll. The wheel test
        // makes the board taller for that reason.
        services::measures.boardwidth = 400;
        services::measures.boardheight = 300;
        services::pen.penwidth = 3;
        services::pen.pencolor = 0;
        bitmaps.windowwidth = 400;
        bitmaps.windowheight = 300;
        vulleegpapierhook = nullptr;
        sizeboard();
        // Both layers start with one-pixel lines and no fill, which the tests rely on when they
        // draw straight onto a surface to prepare it.
        for (Surface* b : {&bitmaps.papier, &bitmaps.zonderruitjes}) {
            b->drawwidth = 1;
            b->fillstyle = platform::filltransparent;
        }
        makeundobase();
        // The dot raster of the start-up, for the rastered grid modes.
        Surface tile(180, 180, white);
        // Dots stand 3 pixels apart, and j % 2 shifts the odd rows by one: row 0 has them at 0, 3,
        // 6 and row 3 at 1, 4, 7.
        for (int j = 0; j <= 180; j += 3)
            for (int i = 0; i <= 180; i += 3) tile.setpixel(i + (j % 2), j, 0);
        // The pool slot has to exist before pooled() can give the surface to copy into. The dots
        // are copied there because the local tile ends with this method.
        dcpoolop(poolnew, stamping.rastertile, 180, 180, white);
        platform::bitblt(pooled(stamping.rastertile), 0, 0, 180, 180, tile, 0, 0);
        newboard();
        // The hooks with a flag log a different word for each value, so a press that clips the
        // pointer and a release that frees it can be told apart in the log.
        host.clipmousehook = [this](bool on) { calls.push_back(on ? "clip" : "free"); };
        host.hidetoolframehook = [this](bool hide) { calls.push_back(hide ? "hideall" : "stepaside"); };
        host.armbctimerhook = [this] { calls.push_back("arm"); };
        // Button 9 also carries out a real undo, so a key that leads to it changes the board and
        // the undo state, not just the log.
        host.toolbutclickhook = [this](int i) {
            calls.push_back("tool" + std::to_string(i));
            if (i == 9) oeps(oepsundo);
        };
        host.subtoolbarclickhook = [this](int i) { calls.push_back("but" + std::to_string(i)); };
        host.askquithook = [this] { calls.push_back("quit"); };
        host.fullpanelhook = [this] { calls.push_back("fullpanel"); };
        host.showpointerhook = [this] { calls.push_back("pointer"); };
    }
    // The hooks hold this or references to a test's local variables, so they must be gone before
    // those are. A hook left in the global host would be called by the next test on objects that
    // no longer exist.
    void TearDown() override {
        clearpoints();
        host.geoplacehook = nullptr;
        host.passhandlehook = nullptr;
        host.gumstarttimerhook = nullptr;
        host.drawwiperhook = nullptr;
        host.clipmousehook = nullptr;
        host.hidetoolframehook = nullptr;
        host.armbctimerhook = nullptr;
        host.toolbutclickhook = nullptr;
        host.subtoolbarclickhook = nullptr;
        host.subtoolbarenabledhook = nullptr;
        host.askquithook = nullptr;
        host.fullpanelhook = nullptr;
        host.showpointerhook = nullptr;
        host.floatinghook = nullptr;
        host.movepapierhook = nullptr;
        host.boardscrolledhook = nullptr;
        freshstate();
    }
    // Every pixel of the segment holds ink (within a pixel of the exact line).
    void expectsegment(double x1, double y1, double x2, double y2) {
        // Rounding the length up keeps the steps at one pixel or less, so no gap wider than the
        // tolerance slips through. From (50, 50) to (60, 52) the length is 10.2, which gives 11
        // steps and 12 points tested.
        const int n = int(std::ceil(std::hypot(x2 - x1, y2 - y1)));
        for (int i = 0; i <= n; ++i) {
            // A segment whose ends coincide has n = 0; t is then 0 and the one point is tested
            // without dividing by zero.
            const double t = n ? double(i) / n : 0;
            const int x = int(std::lround(x1 + t * (x2 - x1))), y = int(std::lround(y1 + t * (y2 - y1)));
            // A failed ASSERT leaves this helper but not the test that called it, so a broken
            // segment is reported once, at its first gap, and the test goes on.
            ASSERT_TRUE(inknear(x, y)) << "no ink at " << x << "," << y;
        }
    }
};

} // namespace

TEST_F(Tools, PenStrokeIsContinuousAndEachStrokeOneUndoStep) {
    // The points lie up to 60 pixels apart, so the stroke is continuous only if the pen joins
    // successive moves with lines.
    drag({{50, 50}, {60, 52}, {100, 50}, {140, 90}, {140, 150}});
    expectsegment(50, 50, 60, 52);
    expectsegment(60, 52, 100, 50);
    expectsegment(100, 50, 140, 90);
    expectsegment(140, 90, 140, 150);
    EXPECT_EQ(bitmaps.papier.point(120, 70), bitmaps.zonderruitjes.point(120, 70)); // on the visible board too
    // Both must be back at rest after the release; an undo step still open would take in the next
    // stroke.
    EXPECT_EQ(input.stroking, 0);
    EXPECT_FALSE(undo.undotaken);
    // The panel stepped aside at the press, the pointer was kept on the board, and both
    // came back at the release.
    EXPECT_EQ(calls, (std::vector<std::string>{"clip", "stepaside", "free", "arm"}));
    // A click without moving leaves one dot; it is a stroke of its own.
    click(300, 200);
    EXPECT_TRUE(inkat(300, 200));
    EXPECT_FALSE(inkat(306, 200));
    // The first undo may take back the dot but not the stroke made before it; the second empties
    // the board and leaves nothing to undo.
    oeps(oepsundo);
    EXPECT_FALSE(inkat(300, 200));
    EXPECT_TRUE(inkat(100, 50));
    oeps(oepsundo);
    EXPECT_EQ(inkcount(), 0);
    EXPECT_FALSE(undo.canundo);
}

TEST_F(Tools, LineShowsARubberBandAndReachesTheInkAtTheRelease) {
    tools.drawtool = 1;
    press(50, 60);
    move(120, 90);
    move(150, 110);
    // A drag of the line tool is shown in tools.shape, a surface of its own, and the ink layer
    // stays untouched until the button goes up.
    EXPECT_EQ(inkcount(), 0) << "nothing reaches the ink while dragging";
    ASSERT_TRUE(tools.shape.visible);
    EXPECT_EQ(tools.shape.tag, "line");
    // Width |dx| + w + 2, height |dy| + w + 2, corner at the lesser point less w \ 2 + 1.
    EXPECT_EQ(tools.shape.left, 48);
    EXPECT_EQ(tools.shape.top, 58);
    EXPECT_EQ(tools.shape.surface.width(), 105);
    EXPECT_EQ(tools.shape.surface.height(), 55);
    // The preview has its own origin, so its corner is taken off the board's coordinates. The line
    // falls 50 over 100 pixels and passes y = 85 at x = 100; at x = 120 it is at 95, well clear of
    // the point tested next.
    EXPECT_EQ(tools.shape.surface.point(100 - 48, 85 - 58), 0) << "the line in the preview";
    EXPECT_EQ(tools.shape.surface.point(120 - 48, 60 - 58), white) << "the board under the preview";
    screenshot(tools.shape.surface, "tools-linepreview.png");
    release(150, 110);
    EXPECT_FALSE(tools.shape.visible);
    // The release empties the preview's surface as well as hiding it.
    EXPECT_EQ(tools.shape.surface.width(), 0);
    expectsegment(50, 60, 150, 110);
    EXPECT_TRUE(inkat(50, 60));
    EXPECT_TRUE(inkat(150, 110));
    EXPECT_FALSE(inknear(154, 114, 0));
    oeps(oepsundo);
    EXPECT_EQ(inkcount(), 0);
}

TEST_F(Tools, ShapesOutlinedAndFilled) {
    // Each case gives points that must hold ink, found within one pixel, and points that must be
    // bare, tested exactly. The point (102, 82) lies inside the box but outside the ellipse, which
    // tells tools 4 and 5 from the rectangles.
    struct {
        int tool;
        bool dashedoption;
        std::vector<std::pair<int, int>> ink, bare;
    } cases[] = {
        // Rectangle from (100, 80) to (200, 160): the outline, the inside left bare.
        {2, false, {{100, 80}, {150, 80}, {200, 120}, {150, 160}}, {{150, 120}, {210, 120}}},
        {3, false, {{100, 80}, {150, 120}, {199, 159}}, {{210, 120}, {90, 70}}},
        {3, true, {{150, 120}, {110, 120}, {150, 90}}, {{210, 120}}}, // a coloured shape is never dashed
        // Ellipse in that box: its top, bottom, left and right points; the inside and corners bare.
        {4, false, {{150, 80}, {150, 160}, {100, 120}, {200, 120}}, {{150, 120}, {102, 82}}},
        {5, false, {{150, 120}, {150, 82}, {102, 120}}, {{102, 82}, {198, 158}}},
    };
    for (const auto& c : cases) {
        SetUp();
        tools.drawtool = c.tool;
        lineopts.dashed = c.dashedoption;
        press(100, 80);
        move(200, 160);
        // The rectangle and ellipse tools share one tag, whereas the line tool's preview is tagged
        // "line".
        EXPECT_EQ(tools.shape.tag, "shape") << c.tool;
        EXPECT_EQ(inkcount(), 0) << c.tool;
        release(200, 160);
        for (auto [x, y] : c.ink) EXPECT_TRUE(inknear(x, y)) << "tool " << c.tool << " at " << x << "," << y;
        for (auto [x, y] : c.bare) EXPECT_FALSE(inkat(x, y)) << "tool " << c.tool << " at " << x << "," << y;
        oeps(oepsundo);
        EXPECT_EQ(inkcount(), 0) << c.tool;
        TearDown();
    }
}

TEST_F(Tools, AClickWithoutADragMarksACross) {
    for (int tool : {1, 2, 5}) {
        SetUp();
        tools.drawtool = tool;
        click(100, 100);
        EXPECT_FALSE(tools.shape.visible);
        // The arms run diagonally to 6 pixels from the centre. The points straight above and
        // straight left of it must stay bare, which rules out an upright cross or a filled blot.
        for (auto [x, y] : {std::pair{94, 94}, {106, 106}, {94, 106}, {106, 94}, {100, 100}})
            EXPECT_TRUE(inknear(x, y)) << tool << " at " << x << "," << y;
        EXPECT_FALSE(inkat(100, 94)) << tool;
        EXPECT_FALSE(inkat(94, 100)) << tool;
        TearDown();
    }
    // With snapping, a drag that snaps back to the press point does the same.
    SetUp();
    tools.drawtool = 1;
    lineopts.snapmode = 3;
    bitmaps.gridunitx = bitmaps.gridunity = 80; // snap steps of 100 pixels
    // The press at (98, 103) and the release at (130, 110) both snap to (100, 100), so the line
    // has no length although the pointer moved 32 pixels. The arms then end near (106, 106) and
    // (94, 106).
    press(98, 103);
    move(120, 90);
    release(130, 110);
    EXPECT_TRUE(inknear(107, 107));
    EXPECT_TRUE(inknear(93, 107));
}

TEST_F(Tools, ArrowHeadsAtTheReleaseEndAndAtBothEndsForEvenModes) {
    // Line from (100, 150) to (300, 150), width 3: an open head's strokes end 18 back and
    // 10 aside; a filled head fills that triangle.
    struct {
        // Modes 1 and 2 draw open heads, 3 and 4 filled ones; the even modes other than 0 have a
        // head at the start too.
        int mode;
        bool headatend, headatstart, filled;
    } cases[] = {
        {0, false, false, false}, {1, true, false, false}, {2, true, true, false},
        {3, true, false, true},   {4, true, true, true},
    };
    for (const auto& c : cases) {
        SetUp();
        tools.drawtool = 1;
        lineopts.arrowmode = c.mode;
        lineopts.divisions = 4; // arrows switch the ticks off
        drag({{100, 150}, {200, 150}, {300, 150}});
        // Halfway along an open head's stroke is 9 back and 5 aside of the tip, which is (291,
        // 145) for the tip at (300, 150). The start's head mirrors it at (109, 145).
        EXPECT_EQ(inknear(291, 145), c.headatend) << c.mode;
        EXPECT_EQ(inknear(109, 145), c.headatstart) << c.mode;
        // This point is 13 back and 4 aside. The head's stroke is about 7 aside there and the line
        // itself reaches one pixel from its middle, so ink here can come only from the fill.
        EXPECT_EQ(inkat(287, 146), c.filled) << c.mode; // inside the head, off its strokes
        // The first of the four parts ends at x = 100 + 200 / 4 = 150, so a tick would cross y =
        // 143 there.
        EXPECT_EQ(inknear(150, 143, 0), c.mode == 0) << c.mode << ": ticks only without arrows";
        oeps(oepsundo);
        EXPECT_EQ(inkcount(), 0) << c.mode << ": the heads belong to the line's undo step";
        TearDown();
    }
}

TEST_F(Tools, DividedLinesTicksAndTheirUndoInEveryDirection) {
    // Lines of every direction with four parts: ticks stand out across the inner points, and
    // one undo takes back every pixel, the ticks near either end included.
    const std::pair<int, int> ends[][2] = {
        {{100, 150}, {300, 150}},
        {{300, 150}, {100, 150}},
        {{200, 50}, {200, 250}},
        {{300, 250}, {110, 180}},
        {{110, 250}, {300, 180}},
        {{300, 60}, {100, 250}},
        // Nearly along an axis, pressed at the lower right: the ticks stand out of the
        // box of the two ends on both sides.
        {{300, 155}, {100, 150}},
        {{200, 250}, {195, 50}},
    };
    for (const auto& e : ends) {
        SetUp();
        tools.drawtool = 1;
        lineopts.divisions = 4;
        press(e[0].first, e[0].second);
        move(e[1].first, e[1].second);
        EXPECT_EQ(tools.shape.left, std::min(e[0].first, e[1].first) - 1 - 1 - 6)
            << "the preview leaves room for the ticks";
        release(e[1].first, e[1].second);
        // The first inner point, 5 pixels out across the line.
        const double dx = e[1].first - e[0].first, dy = e[1].second - e[0].second, l = std::hypot(dx, dy);
        // The quarter point is moved along (-dy, dx) / l, the unit vector across the line. From
        // (100, 150) to (300, 150) that tests (150, 155); with the ends swapped it tests (250,
        // 145), so the two directions look at opposite sides.
        const double px = e[0].first + dx / 4, py = e[0].second + dy / 4;
        EXPECT_TRUE(inknear(int(std::lround(px - dy / l * 5)), int(std::lround(py + dx / l * 5)))) << e[0].first;
        oeps(oepsundo);
        // A saved area that covered only the box of the two ends would leave parts of the ticks
        // behind, and the count would not be 0.
        EXPECT_EQ(inkcount(), 0) << e[0].first << "," << e[0].second;
        TearDown();
    }
}

TEST_F(Tools, TicksAndMarkersAreRepaintedOnTheScreen) {
    std::vector<std::array<int, 4>> repainted;
    // Records the rectangles the board asks to have repainted. Ink that is in the layer but in
    // none of them would not show up on the screen.
    host.refreshpapierhook = [&](int x, int y, int w, int h) { repainted.push_back({x, y, w, h}); };
    // A rectangle covers its left and top edges but not x + w or y + h, hence the strict
    // comparisons at the far side.
    auto shown = [&](int x, int y) {
        for (const auto& r : repainted)
            if (x >= r[0] && y >= r[1] && x < r[0] + r[2] && y < r[1] + r[3]) return true;
        return false;
    };
    tools.drawtool = 1;
    lineopts.divisions = 4;
    drag({{100, 150}, {300, 150}});
    // Ticks must reach 6 pixels out on both sides of the line at y = 150; without ink there the
    // two repaint checks below would prove nothing.
    ASSERT_TRUE(inkat(150, 144) && inkat(250, 156));
    EXPECT_TRUE(shown(150, 144));
    EXPECT_TRUE(shown(250, 156));
    // Emptied before each step, so that a rectangle from an earlier gesture cannot satisfy the
    // next check.
    repainted.clear();
    tools.drawtool = 7;
    for (auto [x, y] : {std::pair{100, 250}, {300, 250}}) click(x, y);
    EXPECT_TRUE(shown(150, 244));
    EXPECT_TRUE(shown(295, 245)) << "the new marker";
    repainted.clear();
    // The key goes in as a variable because boardkeydown can change it, as it does to swallow
    // Alt+F4.
    int esc = 27;
    boardkeydown(esc, 0);
    EXPECT_TRUE(shown(95, 245)) << "the markers leave the screen";
    EXPECT_TRUE(shown(303, 253));
    // TearDown does not clear this hook, and it refers to the local vector, so the test has to
    // take it away itself.
    host.refreshpapierhook = nullptr;
}

TEST_F(Tools, DashedLinesHaveGapsAndNoTicks) {
    tools.drawtool = 1;
    lineopts.dashed = true;
    lineopts.divisions = 4;
    press(100, 150);
    move(300, 150);
    int gaps = 0;
    // Looks at 180 pixels along the middle of the line and counts those that are not black. The
    // ends are left out because they say nothing about the dashes.
    for (int x = 110; x < 290; ++x) gaps += tools.shape.surface.point(x - tools.shape.left, 150 - tools.shape.top) != 0;
    EXPECT_GT(gaps, 40) << "the preview is dashed";
    release(300, 150);
    gaps = 0;
    for (int x = 110; x < 290; ++x) gaps += !inkat(x, 150);
    EXPECT_GT(gaps, 40);
    // Four divisions would put ticks at x = 150, 200 and 250; the dashed option has to suppress
    // them on either side of the line.
    EXPECT_FALSE(inknear(150, 144, 0));
    EXPECT_FALSE(inknear(200, 156, 0));
}

TEST_F(Tools, SnappingOfThePressAndTheRelease) {
    struct {
        // The step is 2.5, 5 or 10 x 800 / unit for modes 1, 2 and 3, and the snapped point is
        // then rounded to whole pixels. In mode 3 with unit 170, x = 71 is 1.51 steps of 47.06, so
        // it goes to 2 steps, 94.12, and ends as 94; y = 70 is 1.49 steps and ends as 47.
        int mode;
        double unitx, x, y, ex, ey;
    } cases[] = {
        {0, 170, 52, 49, 52, 49},           // snapping off
        {3, 0, 52, 49, 52, 49},             // a paper without a grid
        {1, 170, 52, 49, 47, 47},           // steps of 2.5 x 800 / 170 = 11.76
        {2, 170, 52, 49, 47, 47},           // 23.53
        {3, 170, 52, 49, 47, 47},           // 47.06
        {3, 170, 71, 70, 94, 47},           // rounded to the nearest step
        {2, 100, 52, 49, 40, 47},           // steps of 40 across, 23.53 down
        {2, 170, 100, 100, 94, 94},         // k = 4
        {2, 170, 35.3, 35.3, 47, 47},       // k = 2
        {2, 170, 11.76, 11.76, 0, 0},       // just below half a step
        {2, 170, 11.77, 11.77, 24, 24},     // just above it
        {2, 170, -11.77, -11.77, -24, -24}, // halves go away from the origin
    };
    for (const auto& c : cases) {
        lineopts.snapmode = c.mode;
        bitmaps.gridunitx = c.unitx;
        bitmaps.gridunity = 170;
        // snappoint writes its result into its arguments, so it works on copies of the case's
        // values.
        double x = c.x, y = c.y;
        snappoint(x, y);
        EXPECT_EQ(x, c.ex) << c.mode << " " << c.unitx;
        EXPECT_EQ(y, c.ey) << c.mode << " " << c.unitx;
    }
    // The line tool snaps its ends; the pen never snaps.
    lineopts.snapmode = 3;
    bitmaps.gridunitx = bitmaps.gridunity = 80; // 100 pixels
    // The grid starts at x = 5, so vertical grid lines lie at 5, 105 and 205. The press at 98 goes
    // to 105 and the release at 210 to 205, while y = 103 and 190 go to 100 and 200.
    bitmaps.gridoriginx = 5;
    tools.drawtool = 1;
    drag({{98, 103}, {190, 160}, {210, 190}});
    EXPECT_EQ(input.pressx, 105);
    EXPECT_EQ(input.pressy, 100);
    expectsegment(105, 100, 205, 200);
    tools.drawtool = 0;
    press(52, 49);
    EXPECT_EQ(input.pressx, 52);
    release(52, 49);
    EXPECT_TRUE(inkat(52, 49));
}

TEST_F(Tools, PolygonGrowsOneClickAtATimeAndClosesOnItsFirstMarker) {
    tools.drawtool = 7;
    click(50, 50);
    // The list keeps one hidden entry when no path is open, as the check after the closing click
    // shows. A size of 1 therefore means either no path or one vertex, and the visible flag
    // decides which.
    EXPECT_EQ(punten.size(), 1u);
    EXPECT_TRUE(punten[0].visible);
    EXPECT_EQ(punten[0].centre().x, 50);
    EXPECT_EQ(punten[0].centre().y, 50);
    EXPECT_EQ(inkcount(), 0) << "one vertex draws nothing";
    click(250, 50);
    expectsegment(50, 50, 250, 50);
    click(150, 200);
    expectsegment(250, 50, 150, 200);
    // (100, 125) is the middle of the edge that would join the third vertex to the first.
    EXPECT_FALSE(inkat(100, 125)) << "an open path";
    EXPECT_EQ(punten.size(), 3u);
    screenshot(bitmaps.papier, "tools-openpolygon.png");
    // One undo removes the whole open path, not only its last edge.
    oeps(oepsundo);
    EXPECT_EQ(inkcount(), 0);
    // The clicks again; the last lands 9 pixels from the first marker on both axes.
    clearpoints();
    // The undo is followed by clearpoints, so this click starts a new path and does not add a
    // vertex to the old one.
    click(50, 50);
    click(250, 50);
    click(150, 200);
    // Both axes differ by 9, the largest distance tested that still closes. The next test uses 10
    // on one axis and gets a fourth vertex.
    click(59, 41);
    EXPECT_EQ(punten.size(), 1u);
    EXPECT_FALSE(punten[0].visible) << "the markers go when the figure closes";
    expectsegment(150, 200, 50, 50);
    expectsegment(50, 50, 250, 50);
    EXPECT_FALSE(inkat(59, 41)) << "the closing click adds no vertex";
    screenshot(bitmaps.papier, "tools-closedpolygon.png");
    oeps(oepsundo);
    EXPECT_EQ(inkcount(), 0) << "one undo removes the whole figure";
}

TEST_F(Tools, ALastClickTenPixelsAwayDoesNotClose) {
    tools.drawtool = 7;
    for (auto [x, y] : {std::pair{50, 50}, {250, 50}, {150, 200}, {60, 50}}) click(x, y);
    EXPECT_EQ(punten.size(), 4u);
    // Tested on the exact pixel because the new edge to (60, 50) passes only about 5 pixels to the
    // right, at x = 105.
    EXPECT_FALSE(inknear(100, 125, 0));
    // Esc drops the markers; the path stays.
    int esc = 27;
    boardkeydown(esc, 0);
    EXPECT_EQ(punten.size(), 1u);
    EXPECT_FALSE(punten[0].visible);
    expectsegment(150, 200, 60, 50);
}

TEST_F(Tools, ASecondClickOnTheFirstMarkerKeepsTheChangeBeforeTheFigure) {
    tools.drawtool = 0;
    // This dot is the undo step before the figure. If the second polygon click took back a step
    // although the figure had drawn nothing yet, the dot would vanish.
    click(300, 250);
    tools.drawtool = 7;
    click(50, 50);
    click(52, 52); // on the first marker: nothing to close yet
    // Two vertices on the same spot are accepted; the path then goes on from the second one, at
    // (52, 52).
    EXPECT_EQ(punten.size(), 2u);
    click(250, 50);
    EXPECT_TRUE(inkat(300, 250)) << "the dot drawn before the figure survives";
    expectsegment(52, 52, 250, 50);
}

TEST_F(Tools, PolygonEdgesAreDashedOrTicked) {
    tools.drawtool = 7;
    lineopts.divisions = 3;
    for (auto [x, y] : {std::pair{50, 50}, {290, 50}, {290, 250}, {52, 52}}) click(x, y);
    // The closing edge from (290, 250) to (50, 50) gets its ticks too.
    const double dx = -240, dy = -200, l = std::hypot(dx, dy);
    // A third of the closing edge from (290, 250) is (210, 183.3). Five pixels across it gives
    // (213, 179), where the tick must show.
    const double px = 290 + dx / 3, py = 250 + dy / 3;
    EXPECT_TRUE(inknear(int(std::lround(px - dy / l * 5)), int(std::lround(py + dx / l * 5))));
    oeps(oepsundo);
    EXPECT_EQ(inkcount(), 0);
    lineopts.dashed = true;
    // The figure before was closed, so the first click here opens a new one without clearpoints.
    for (auto [x, y] : {std::pair{50, 50}, {290, 50}, {290, 250}, {52, 52}}) click(x, y);
    int gaps = 0;
    // Walks up the closing edge from (290, 250); for i = 120 the pixel is (170, 150). The ends are
    // skipped, where neighbouring edges add ink of their own.
    for (int i = 10; i < 230; ++i) gaps += !inkat(290 - i, 250 - i * 200 / 240);
    EXPECT_GT(gaps, 40) << "the closing edge is dashed";
}

TEST_F(Tools, CurvePointsPassThroughTheVertices) {
    const std::vector<platform::vertex> v = {{50, 50}, {150, 120}, {250, 60}};
    const auto open = curvepoints(v, false);
    // Each edge gives 20 points and one more ends the curve: 2 x 20 + 1 = 41 when open, 3 x 20 + 1
    // = 61 when closed. Vertex j is therefore found at index 20 j.
    ASSERT_EQ(open.size(), 41u);
    const auto closed = curvepoints(v, true);
    ASSERT_EQ(closed.size(), 61u);
    for (std::size_t j = 0; j < 3; ++j) {
        EXPECT_NEAR(open[20 * j].x, v[j].x, 1e-6);
        EXPECT_NEAR(open[20 * j].y, v[j].y, 1e-6);
        EXPECT_NEAR(closed[20 * j].x, v[j].x, 1e-6);
    }
    EXPECT_NEAR(closed[60].x, 50, 1e-6) << "the closed curve comes back to the first vertex";
    EXPECT_NEAR(closed[60].y, 50, 1e-6);
    // On the board: one connected line through the clicked vertices, never dashed.
    tools.drawtool = 6;
    lineopts.dashed = true;
    for (auto [x, y] : {std::pair{50, 50}, {150, 120}, {250, 60}}) click(x, y);
    // The computed points serve as the expected path, so the board must draw the same curve, and a
    // dashed one would fail at its first gap.
    for (std::size_t i = 1; i < open.size(); ++i) expectsegment(open[i - 1].x, open[i - 1].y, open[i].x, open[i].y);
    click(55, 55);
    for (std::size_t i = 1; i < closed.size(); ++i)
        expectsegment(closed[i - 1].x, closed[i - 1].y, closed[i].x, closed[i].y);
    screenshot(bitmaps.papier, "tools-closedcurve.png");
    oeps(oepsundo);
    EXPECT_EQ(inkcount(), 0);
}

TEST_F(Tools, ColouredPolygonFilledAndUnderTheInkInTheBackModes) {
    // Drawn straight onto the ink layer, without a tool or an undo step. composeall() then brings
    // papier up to date with it.
    bitmaps.zonderruitjes.line(40, 150, 360, 150, 0x0000FF); // red ink already there
    composeall();
    // The red line was there before the figure, so the undo is measured against this count and not
    // against 0.
    const int before = inkcount();
    services::pen.pencolor = 0xFF0000; // blue
    tools.drawtool = 8;
    bitmaps.drws = 2;
    for (auto [x, y] : {std::pair{50, 50}, {350, 80}, {200, 260}, {55, 45}}) click(x, y);
    // (200, 130) lies inside the triangle away from the red line, and (200, 150) lies on that
    // line. The pair shows the fill and which of the two inks wins.
    EXPECT_EQ(bitmaps.zonderruitjes.point(200, 130), 0xFF0000) << "filled";
    EXPECT_EQ(bitmaps.zonderruitjes.point(200, 150), 0x0000FF) << "the old ink on top";
    EXPECT_EQ(bitmaps.papier.point(200, 150), 0x0000FF);
    EXPECT_EQ(bitmaps.papier.point(200, 130), 0xFF0000);
    EXPECT_FALSE(inkat(60, 250));
    screenshot(bitmaps.papier, "tools-colouredpolygon.png");
    oeps(oepsundo);
    EXPECT_EQ(inkcount(), before) << "only the red line is left";
}

TEST_F(Tools, PreviewShowsTheOldInkOnTopInTheBackModes) {
    bitmaps.zonderruitjes.box(140, 100, 160, 200, 0x0000FF, true);
    composeall();
    services::pen.pencolor = 0xFF0000;
    tools.drawtool = 3;
    bitmaps.drws = 2;
    press(100, 120);
    move(250, 180);
    // Takes a point in board coordinates and reads it from the preview, so that the preview and
    // the finished board can be compared at the same places.
    const auto at = [](int x, int y) { return tools.shape.surface.point(x - tools.shape.left, y - tools.shape.top); };
    EXPECT_EQ(at(150, 150), 0x0000FF);
    EXPECT_EQ(at(200, 150), 0xFF0000);
    release(250, 180);
    EXPECT_EQ(bitmaps.papier.point(150, 150), 0x0000FF);
    EXPECT_EQ(bitmaps.papier.point(200, 150), 0xFF0000);
}

TEST_F(Tools, InputGoesToWhatLiesOverTheBoard) {
    struct hit {
        std::string what;
        double x, y;
    };
    std::vector<hit> hits;
    // Builds an overlay that logs what it is given. The name and the answer are copied into the
    // functions because these outlive the call, while hits is shared by reference.
    auto overlayof = [&](const std::string& name, bool takespress) {
        boardoverlay o;
        o.visible = [] { return true; };
        o.mousedown = [&hits, name, takespress](int, int, double& x, double& y) {
            hits.push_back({name + " down", x, y});
            // The answer tells the board whether the overlay took the press; in the cases below it
            // decides how many moves pass receives.
            return takespress;
        };
        o.mousemove = [&hits, name](int, int, double& x, double& y) { hits.push_back({name + " move", x, y}); };
        o.mouseup = [&hits, name](int, int, double& x, double& y) { hits.push_back({name + " up", x, y}); };
        return o;
    };
    struct {
        boardoverlay* overlay;
        std::string name;
        bool takespress;
        std::vector<std::string> expected;
    } cases[] = {
        {&geo, "geo", true, {"geo down", "geo move", "geo up"}},
        {&pass, "pass", false, {"pass down", "pass move", "pass up"}}, // a press off its handles stops there
        {&pass, "pass", true, {"pass down", "pass move", "pass move", "pass up"}},
        {&selbox, "selbox", true, {"selbox down", "selbox move", "selbox move", "selbox up"}},
    };
    host.geoplacehook = [](double& left, double& top) {
        left = 100.4;
        top = 200;
    };
    for (auto& c : cases) {
        hits.clear();
        calls.clear();
        *c.overlay = overlayof(c.name, c.takespress);
        // The test sends a single move. The second "move" expected for pass and selbox when they
        // take the press therefore comes from the board itself.
        drag({{50, 60}, {70, 80}});
        std::vector<std::string> got;
        for (const hit& h : hits) got.push_back(h.what);
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(inkcount(), 0) << c.name << ": nothing drawn by the board's tools";
        EXPECT_EQ(calls, (std::vector<std::string>{"clip", "stepaside", "free", "arm"})) << c.name;
        *c.overlay = {};
    }
    // The instrument gets its points relative to itself, in whole pixels.
    geo = overlayof("geo", true);
    hits.clear();
    press(50, 60);
    // The corner is at (100.4, 200), so the press arrives as 50 - 100.4 = -50.4, rounded to -50,
    // and 60 - 200 = -140.
    EXPECT_EQ(hits[0].x, -50);
    EXPECT_EQ(hits[0].y, -140);
    release(50, 60);
    geo = {};
    // The wiper: a press only arms its delay.
    int armings = 0;
    gum.visible = [] { return true; };
    host.gumstarttimerhook = [&] { ++armings; };
    // Set beforehand to show that a press disarms the wiper again before its delay starts.
    tools.wiperarmed = true;
    press(50, 60);
    EXPECT_EQ(armings, 1);
    EXPECT_FALSE(tools.wiperarmed);
    release(50, 60);
    EXPECT_EQ(inkcount(), 0);
}

TEST_F(Tools, WiperErasesOnlyOnceArmed) {
    // Starts from a board full of ink, so that each bare pixel is the wiper's work.
    bitmaps.zonderruitjes.box(0, 0, 399, 299, 0xFF00, true);
    composeall();
    gum.visible = [] { return true; };
    bool round = true;
    // The sprite is 33 pixels square with the pointer in its middle, so at (100, 100) it covers 84
    // to 116. (100, 85) is 15 from the centre and within the circle, while (85, 85) is 21 away and
    // is erased only by a square wiper.
    host.drawwiperhook = [&round](double x, double y, bool) {
        return wipersprite{int(x) - 16, int(y) - 16, 33, 33, round};
    };
    press(100, 100);
    move(100, 100);
    EXPECT_TRUE(inkat(100, 100)) << "not armed yet";
    tools.wiperarmed = true; // the arming timer ticked
    move(100, 100);
    EXPECT_FALSE(inkat(100, 100));
    EXPECT_FALSE(inkat(100, 85));
    EXPECT_TRUE(inkat(85, 85)) << "a round wiper leaves the corners";
    EXPECT_EQ(bitmaps.papier.point(100, 100), white) << "the paper shows again";
    round = false;
    move(200, 100);
    EXPECT_FALSE(inkat(185, 85));
    release(200, 100);
    // Both places were wiped in one gesture, so one undo must bring both back.
    oeps(oepsundo);
    EXPECT_TRUE(inkat(100, 100));
    EXPECT_TRUE(inkat(200, 100));
}

TEST_F(Tools, FillToolFillsAtTheUnsnappedReleasePoint) {
    bitmaps.zonderruitjes.box(100, 100, 200, 200, 0, false);
    composeall();
    services::pen.pencolor = 0xFF;
    tools.drawtool = 9;
    lineopts.snapmode = 3;
    bitmaps.gridunitx = bitmaps.gridunity = 80;
    // The snap step is 100, so a snapped release would go from (150, 150) to (200, 200), the
    // corner of the box. A fill at the press point would colour (50, 50), outside the box.
    drag({{20, 20}, {150, 150}});
    EXPECT_EQ(bitmaps.zonderruitjes.point(120, 180), 0xFF);
    EXPECT_FALSE(inkat(50, 50));
}

TEST_F(Tools, DragThatBeganElsewhereAndHoverMovesDrawNothing) {
    // The button is held but no press reached the board, as when a drag starts in another window.
    // The empty log shows that the pointer was not clipped and the panel did not move either.
    move(50, 50);
    move(80, 80);
    EXPECT_EQ(inkcount(), 0);
    move(90, 90, 0);
    EXPECT_EQ(inkcount(), 0);
    EXPECT_TRUE(calls.empty());
}

TEST_F(Tools, ReleaseClosesTheUndoStepUnlessASelectionFloats) {
    bool floats = true;
    host.floatinghook = [&] { return floats; };
    drag({{50, 50}, {100, 50}});
    EXPECT_TRUE(undo.undotaken) << "while a selection floats the changes stay one step";
    drag({{50, 80}, {100, 80}});
    // The step opened by the first stroke is still open here, so the third stroke joins it and its
    // release closes it.
    floats = false;
    drag({{50, 110}, {100, 110}});
    EXPECT_FALSE(undo.undotaken);
    oeps(oepsundo);
    EXPECT_EQ(inkcount(), 0) << "all three strokes were one step";
}

TEST_F(Tools, WheelScrollsTheBoardUnlessAStrokeRunsAlongTheInstrument) {
    services::measures.boardheight = 500; // taller than the window of 300
    std::vector<std::pair<int, int>> moved;
    host.movepapierhook = [&](int l, int t) { moved.push_back({l, t}); };
    int scrolled = 0;
    // Adds up the vertical shifts with their signs. After the five steps the board is back at its
    // starting place, so the sum must be 0.
    host.boardscrolledhook = [&](int, int dy) { scrolled += dy; };
    struct {
        double y;
        int top;
    } steps[] = {{-1, -40}, {-1, -80}, {+1, -40}, {+1, 0}, {+1, 0}};
    // An x of -32768 marks a turn of the wheel and y gives its direction; each turn moves the
    // board 40 pixels. The last step asks for more than the top allows and must not move anything,
    // hence four moves for five turns.
    for (const auto& s : steps) {
        double x = -32768, y = s.y;
        boardmousemove(0, 0, x, y);
        EXPECT_EQ(bitmaps.papiertop, s.top) << s.y;
    }
    EXPECT_EQ(scrolled, 0);
    EXPECT_EQ(moved.size(), 4u);
    for (int i = 0; i < 10; ++i) {
        double x = -32768, y = -1;
        boardmousemove(0, 0, x, y);
    }
    // The limit is the window's height less the board's, 300 - 500 = -200. Ten turns would
    // otherwise reach -400.
    EXPECT_EQ(bitmaps.papiertop, -200) << "no further than the board's bottom edge";
    // A stroke along the instrument keeps the board still.
    geo.visible = [] { return true; };
    input.stroking = 2;
    double x = -32768, y = 1;
    boardmousemove(0, 0, x, y);
    EXPECT_EQ(bitmaps.papiertop, -200);
    // The instrument stays visible while stroking goes back to 0, and the same turn now scrolls
    // from -200 to -160. Its presence alone does not hold the board.
    input.stroking = 0;
    boardmousemove(0, 0, x, y);
    EXPECT_EQ(bitmaps.papiertop, -160);
    EXPECT_EQ(inkcount(), 0);
}

TEST_F(Tools, KeysOfTheBoard) {
    std::vector<bool> enabled(8, false);
    host.subtoolbarenabledhook = [&](int i) { return enabled[std::size_t(i)]; };
    struct {
        // The shift value adds up 1 for Shift, 2 for Ctrl and 4 for Alt. A keyafter of 0 means
        // that boardkeydown swallowed the key by clearing the caller's variable.
        int key, shift;
        bool undoable, cutenabled;
        std::vector<std::string> expected;
        int keyafter;
    } cases[] = {
        {90, 2, true, false, {"tool9"}, 90},                       // Ctrl+Z
        {90, 3, true, false, {"tool9"}, 90},                       // Ctrl+Shift+Z
        {90, 2, false, false, {}, 90},                             // nothing to undo
        {8, 0, true, false, {"tool9"}, 8},                         // Backspace
        {8, 2, true, false, {}, 8},                                // Ctrl+Backspace
        {115, 4, true, false, {"quit"}, 0},                        // Alt+F4, swallowed
        {46, 0, false, true, {"but5"}, 46},                        // Delete
        {88, 2, false, true, {"but5"}, 88},                        // Ctrl+X
        {88, 2, false, false, {}, 88},                             // cut disabled
        {65, 2, false, false, {"fullpanel", "tool4", "but4"}, 65}, // Ctrl+A
        {90, 0, true, false, {}, 90},                              // a plain letter
    };
    for (const auto& c : cases) {
        calls.clear();
        // Set again for each case, because the hook for button 9 runs a real undo that can change
        // the state left for the next one.
        undo.canundo = c.undoable;
        enabled[5] = c.cutenabled;
        int key = c.key;
        undo.backspaceundo = false;
        boardkeydown(key, c.shift);
        EXPECT_EQ(calls, c.expected) << c.key << "+" << c.shift;
        EXPECT_EQ(key, c.keyafter) << c.key;
        // The mark belongs to an undo made with plain Backspace; Ctrl+Z and a Backspace with Ctrl
        // must leave it off.
        EXPECT_EQ(undo.backspaceundo, c.key == 8 && c.shift == 0 && c.undoable) << c.key;
    }
    // A hidden pointer shows again at any key; the desktop capture takes every key.
    services::config.pointerhidden = true;
    calls.clear();
    int key = 70;
    boardkeydown(key, 0);
    EXPECT_EQ(calls, std::vector<std::string>{"pointer"});
    scr.visible = [] { return true; };
    calls.clear();
    // Ctrl+Z with something to undo would log "tool9" on a normal board, so the empty log shows
    // that the key went no further.
    key = 90;
    undo.canundo = true;
    boardkeydown(key, 2);
    EXPECT_TRUE(calls.empty());
}

TEST_F(Tools, Gallery) {
    // Every tool once, for a person to look at.
    services::pen.penwidth = 2;
    // The options carry over from one drawing to the next, so the order of these lines matters:
    // each option is switched back before a drawing that should not have it.
    tools.drawtool = 0;
    drag({{20, 20}, {40, 60}, {60, 30}, {80, 70}, {100, 25}});
    tools.drawtool = 1;
    lineopts.arrowmode = 2;
    drag({{130, 30}, {250, 70}});
    lineopts.arrowmode = 5;
    drag({{130, 80}, {250, 80}});
    lineopts.arrowmode = 0;
    lineopts.divisions = 5;
    drag({{270, 30}, {380, 90}});
    lineopts.divisions = 1;
    lineopts.dashed = true;
    lineopts.dashpattern = true;
    drag({{20, 110}, {180, 110}});
    tools.drawtool = 2;
    drag({{20, 130}, {100, 190}});
    lineopts.dashpattern = false;
    tools.drawtool = 4;
    drag({{120, 130}, {200, 190}});
    lineopts.dashed = false;
    services::pen.pencolor = 0x00A000;
    tools.drawtool = 3;
    drag({{220, 130}, {290, 190}});
    tools.drawtool = 5;
    drag({{310, 130}, {390, 190}});
    services::pen.pencolor = 0xC00000;
    tools.drawtool = 8;
    for (auto [x, y] : {std::pair{20, 220}, {100, 210}, {80, 290}, {22, 222}}) click(x, y);
    services::pen.pencolor = 0;
    clearpoints(); // as choosing another draw shape does
    tools.drawtool = 6;
    // The last click is far from the first, so this curve stays open, while the figures before and
    // after it end within 9 pixels of their first marker and close.
    for (auto [x, y] : {std::pair{130, 280}, {180, 210}, {230, 280}, {280, 210}}) click(x, y);
    clearpoints();
    tools.drawtool = 7;
    for (auto [x, y] : {std::pair{300, 220}, {390, 230}, {340, 290}, {302, 218}}) click(x, y);
    screenshot(bitmaps.papier, "tools-gallery.png");
    // A loose lower bound: it notices a board left largely empty, but not a single shape that is
    // missing or wrong.
    EXPECT_GT(inkcount(), 3000);
}
