// The board's bitmaps: composition, the dot raster, stamping, undo, and the drawing helpers.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/bitmaps.h"
#include "board/drawhelpers.h"
#include "board/pool.h"
#include "board/stamp.h"
#include "board/undo.h"
#include "platform/blits.h"
#include "services/fatal.h"
#include "services/globals.h"

#include "support/screens.h"
#include "support/fakesystem.h"
#include "support/freshstate.h"
#include "support/watchdog.h"

using namespace board;
using platform::Surface;
using platform::white;

namespace {

bool samepixels(const Surface& a, const Surface& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.point(x, y) != b.point(x, y)) return false;
    return true;
}

// The start-up's dot raster: single black dots 3 pixels apart, every second row of dots
// shifted right by one pixel.
void makerastertile() {
    Surface tile(180, 180, white);
    for (int j = 0; j <= 180; j += 3)
        for (int i = 0; i <= 180; i += 3) tile.setpixel(i + (j % 2), j, 0);
    dcpoolop(poolnew, stamping.rastertile, 180, 180, white);
    platform::bitblt(pooled(stamping.rastertile), 0, 0, 180, 180, tile, 0, 0);
}

// Squared paper: light blue lines every 20 pixels.
void squaredpaper() {
    dcpoolop(poolnew, bitmaps.paperdc, services::measures.boardwidth, services::measures.boardheight, white);
    Surface& p = pooled(bitmaps.paperdc);
    for (int x = 0; x < p.width(); x += 20) p.line(x, 0, x, p.height(), 0xF0C080);
    for (int y = 0; y < p.height(); y += 20) p.line(0, y, p.width(), y, 0xF0C080);
}

class Board : public ::testing::Test {
protected:
    fakesystem sys; // the operating system, faked: a low memory load, a clipboard of its own
    int refreshes = 0;
    void SetUp() override {
        freshstate();
        services::measures.boardwidth = 320;
        services::measures.boardheight = 200;
        services::pen.penwidth = 3;
        vulleegpapierhook = squaredpaper;
        host.refreshpapierhook = [this](int, int, int, int) { ++refreshes; };
        sizeboard();
        makeundobase();
        makerastertile();
        newboard();
    }
    void TearDown() override {
        freshstate();
        vulleegpapierhook = nullptr;
        host.refreshpapierhook = nullptr;
    }
};

} // namespace

TEST_F(Board, CompositionShowsPaperWhereTheInkIsPureWhite) {
    const Surface& paper = pooled(bitmaps.paperdc);
    ASSERT_EQ(paper.point(40, 7), 0xF0C080);             // a grid line
    bitmaps.zonderruitjes.setpixel(40, 7, palettewhite); // the pens' white over the grid line
    bitmaps.zonderruitjes.setpixel(40, 9, 0xFF);
    bitmaps.zonderruitjes.setpixel(60, 7, white); // no ink: the grid line shows
    bitmaps.zonderruitjes.setpixel(41, 7, 0xFFFFFE);
    compose(0, 0, 320, 200);
    EXPECT_EQ(bitmaps.papier.point(40, 7), palettewhite);
    EXPECT_EQ(bitmaps.papier.point(40, 9), 0xFF);
    EXPECT_EQ(bitmaps.papier.point(60, 7), 0xF0C080);
    EXPECT_EQ(bitmaps.papier.point(41, 7), 0xFFFFFE);
    EXPECT_EQ(bitmaps.papier.point(45, 9), white);
}

TEST_F(Board, CompositionTouchesOnlyTheDirtyRectangle) {
    bitmaps.zonderruitjes.box(0, 0, 319, 199, 0x00FF00, true); // ink everywhere, not yet shown
    compose(100, 50, 20, 20);
    EXPECT_EQ(bitmaps.papier.point(100, 50), 0x00FF00);
    EXPECT_EQ(bitmaps.papier.point(119, 69), 0x00FF00);
    EXPECT_NE(bitmaps.papier.point(120, 69), 0x00FF00);
    EXPECT_NE(bitmaps.papier.point(100, 70), 0x00FF00);
    EXPECT_NE(bitmaps.papier.point(99, 50), 0x00FF00);
    // Rectangles past the board's edge are cut.
    compose(310, 190, 50, 50);
    compose(-30, -30, 40, 40);
    EXPECT_EQ(bitmaps.papier.point(319, 199), 0x00FF00);
    EXPECT_EQ(bitmaps.papier.point(0, 0), 0x00FF00);
}

TEST_F(Board, ChangingThePaperKeepsTheInk) {
    bitmaps.zonderruitjes.box(50, 50, 90, 90, 0xFF, true);
    int shown = -1;
    host.paperkindshownhook = [&](int kind) { shown = kind; };
    vulleegpapierhook = [] {
        dcpoolop(poolnew, bitmaps.paperdc, services::measures.boardwidth, services::measures.boardheight, 0xE0E0E0);
    };
    changepapier(5);
    EXPECT_EQ(bitmaps.paperkind, 5);
    EXPECT_EQ(shown, 5);
    EXPECT_EQ(bitmaps.papier.point(60, 60), 0xFF);
    EXPECT_EQ(bitmaps.papier.point(10, 10), 0xE0E0E0);
    changepapier(std::nullopt);
    EXPECT_EQ(bitmaps.paperkind, 5);
    host.paperkindshownhook = nullptr;
    screenshot(bitmaps.papier, "board_changed_paper.png");
}

// A paper change first drops a floating selection into the ink, then builds the paper, lays
// the ink over it, redraws a shown instrument over the new board, repaints and names the kind.
TEST_F(Board, PaperChangeSteps) {
    std::vector<std::string> steps;
    host.dropselectionhook = [&] {
        steps.push_back("drop");
        bitmaps.zonderruitjes.setpixel(5, 5, 0xFF); // the selection lands in the ink
    };
    vulleegpapierhook = [&] {
        steps.push_back("build");
        dcpoolop(poolnew, bitmaps.paperdc, services::measures.boardwidth, services::measures.boardheight, 0xE0E0E0);
    };
    host.redrawinstrumenthook = [&] {
        // The instrument builds its picture from the board under it: already the new one.
        steps.push_back(bitmaps.papier.point(5, 5) == 0xFF && bitmaps.papier.point(6, 6) == 0xE0E0E0 ? "instrument"
                                                                                                     : "too early");
        return true;
    };
    host.refreshpapierhook = [&](int x, int y, int w, int h) {
        steps.push_back("refresh " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
                        std::to_string(h));
    };
    host.paperkindshownhook = [&](int kind) { steps.push_back("kind " + std::to_string(kind)); };
    changepapier(7);
    EXPECT_EQ(steps, (std::vector<std::string>{"drop", "build", "instrument", "refresh 0,0,320,200", "kind 7"}));
    host.dropselectionhook = nullptr;
    host.redrawinstrumenthook = nullptr;
    host.paperkindshownhook = nullptr;
}

TEST_F(Board, PlacedInTheWindow) {
    struct {
        int ww, wh, left, top;
    } cases[] = {{325, 210, 3, 5}, {320, 200, 0, 0}, {300, 400, 0, 100}, {100, 100, 0, 0}};
    for (const auto& c : cases) {
        bitmaps.windowwidth = c.ww;
        bitmaps.windowheight = c.wh;
        setpapierpos();
        EXPECT_EQ(bitmaps.papierleft, c.left);
        EXPECT_EQ(bitmaps.papiertop, c.top);
    }
}

TEST_F(Board, DotRasterLandsBoardAligned) {
    for (auto [bx, by] : std::vector<std::pair<int, int>>{{0, 0}, {7, 13}, {-7, -5}, {200, 101}}) {
        Surface target(60, 40, 0);
        tilepattern(target, bx, by);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x) {
                const int X = bx + x, Y = by + y;
                if (X < 0 || Y < 0) continue; // off the board: never shown
                const int mx = ((X % 3) + 3) % 3, my = ((Y % 6) + 6) % 6;
                const bool survives = (my == 0 && mx == 0) || (my == 3 && mx == 1);
                ASSERT_EQ(target.point(x, y), survives ? 0 : white) << "at board " << X << "," << Y;
            }
    }
}

TEST_F(Board, DotRasterWithoutATileDoesNothing) {
    dcpoolop(poolfree, stamping.rastertile);
    Surface target(30, 30, 0);
    tilepattern(target, 3, 4); // returns at once rather than stepping by a width of 0
    EXPECT_EQ(target.point(10, 10), 0);
}

TEST_F(Board, StampRasteredBehindTheInk) {
    // Ink already on the board, then a black picture stamped over it in "rastered back".
    bitmaps.zonderruitjes.box(30, 30, 40, 40, 0xFF, true);
    compose(0, 0, 320, 200);
    Surface picture(40, 30, 0);
    picture.box(0, 0, 9, 29, white, true); // white part: never reaches the board
    bitmaps.drws = 3;
    undo.undotaken = false;
    stamponboard(picture, 25, 20);
    EXPECT_FALSE(undo.undotaken);
    EXPECT_EQ(stamping.stamppoint.x, 25);
    for (int y = 20; y < 50; ++y)
        for (int x = 25; x < 65; ++x) {
            const int ink = bitmaps.zonderruitjes.point(x, y);
            const bool old = x >= 30 && x <= 40 && y >= 30 && y <= 40;
            const bool dot = (y % 6 == 0 && x % 3 == 0) || (y % 6 == 3 && x % 3 == 1);
            const bool stamped = x >= 35;
            if (old)
                ASSERT_EQ(ink, 0xFF) << x << "," << y;
            else if (stamped && dot)
                ASSERT_EQ(ink, 0) << x << "," << y;
            else
                ASSERT_EQ(ink, white) << x << "," << y;
            ASSERT_EQ(bitmaps.papier.point(x, y), ink == white ? pooled(bitmaps.paperdc).point(x, y) : ink);
        }
    screenshot(bitmaps.papier, "board_stamp_rastered_back.png");
}

TEST_F(Board, StampTakesItsOwnUndoStep) {
    Surface before = bitmaps.zonderruitjes;
    Surface picture(50, 40, 0x0080FF);
    undo.undotaken = false;
    stamponboard(picture, 100, 100);
    EXPECT_EQ(bitmaps.zonderruitjes.point(120, 120), 0x0080FF);
    Surface stamped = bitmaps.zonderruitjes;
    // A pen stroke after the stamp takes a snapshot of its own; undoing it keeps the stamp.
    oepspoint(10, 10);
    bitmaps.zonderruitjes.box(8, 8, 12, 12, 0xFF0000, true);
    undo.undotaken = false;
    oeps(oepsundo);
    EXPECT_TRUE(samepixels(bitmaps.zonderruitjes, stamped));
    oeps(oepsundo);
    EXPECT_TRUE(samepixels(bitmaps.zonderruitjes, before));
    EXPECT_FALSE(undo.canundo);
}

TEST_F(Board, WhiteStampChangesNothingButIsRecorded) {
    bitmaps.zonderruitjes.box(0, 0, 50, 50, 0xFF, true);
    compose(0, 0, 320, 200);
    Surface ink = bitmaps.zonderruitjes, shown = bitmaps.papier;
    undo.undotaken = false;
    stamponboard(Surface(40, 40, white), 20, 20);
    EXPECT_TRUE(samepixels(bitmaps.zonderruitjes, ink));
    EXPECT_TRUE(samepixels(bitmaps.papier, shown));
    EXPECT_EQ(undo.oepsrect.leastx, 20);
    EXPECT_EQ(undo.oepsrect.greatestx, 59);
    // A stamp partly off the board is cut at its edge.
    stamponboard(Surface(40, 40, 0), 300, -20);
    EXPECT_EQ(bitmaps.zonderruitjes.point(319, 0), 0);
    EXPECT_EQ(undo.oepsrect.greatestx, 319);
    EXPECT_EQ(undo.oepsrect.leasty, 0);
}

TEST_F(Board, RecordingWidensTheRectangleInsideTheBoard) {
    services::pen.penwidth = 3;
    undo.undotaken = false;
    oepspoint(100, 50);
    EXPECT_EQ(undo.oepsrect.leastx, 97);
    EXPECT_EQ(undo.oepsrect.greatestx, 102);
    EXPECT_EQ(undo.oepsrect.leasty, 47);
    EXPECT_EQ(undo.oepsrect.greatesty, 52);
    oepsq(-5, 10, false);
    oepsq(2000, 10, false);
    EXPECT_EQ(undo.oepsrect.leastx, 0);
    EXPECT_EQ(undo.oepsrect.greatestx, 319);
}

TEST_F(Board, UndoOfAnErasedBoardRestoresEveryPixel) {
    // Ink of many colours, drawn as one change.
    undo.undotaken = false;
    oepsq(0, 0, false);
    oepsq(319, 199, false);
    unsigned seed = 99;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            seed = seed * 1103515245u + 12345u;
            if ((seed >> 20) % 3) bitmaps.zonderruitjes.setpixel(x, y, int((seed >> 4) & 0xFFFFFF));
        }
    composeall();
    undo.undotaken = false;
    Surface ink = bitmaps.zonderruitjes, shown = bitmaps.papier;
    // Erase: one change covering the whole board.
    oepsq(0, 0, false);
    oepsq(319, 199, false);
    bitmaps.zonderruitjes.fill(white);
    composeall();
    undo.undotaken = false;
    oeps(oepsundo);
    EXPECT_TRUE(bitmaps.zonderruitjes.image() == ink.image());
    EXPECT_TRUE(bitmaps.papier.image() == shown.image());
    EXPECT_TRUE(undo.canundo);
    screenshot(bitmaps.papier, "board_undo_erase.png");
}

TEST_F(Board, UndoWithNothingDoneChangesNothing) {
    Surface shown = bitmaps.papier;
    int buttons = 0;
    host.setoepsbuttonhook = [&] { ++buttons; };
    oeps(oepsreset);
    oeps(oepsundo);
    EXPECT_TRUE(samepixels(bitmaps.papier, shown));
    EXPECT_EQ(undocount(), 0);
    EXPECT_GE(buttons, 2);
    host.setoepsbuttonhook = nullptr;
}

TEST_F(Board, BackspaceUndoPointsAtTheTypedCharacter) {
    undo.undotaken = false;
    undo.undoflag = 1;
    oepsq(90, 40, false);
    oepsq(119, 59, false);
    bitmaps.zonderruitjes.box(95, 45, 110, 55, 0, true);
    undo.undotaken = false;
    int px = -1, py = -1;
    host.undopointerhook = [&](int x, int y) {
        px = x;
        py = y;
    };
    undo.backspaceundo = true;
    oeps(oepsundo);
    EXPECT_EQ(px, 100);
    EXPECT_EQ(py, 50);
    EXPECT_FALSE(undo.backspaceundo);
    EXPECT_EQ(bitmaps.zonderruitjes.point(100, 50), white);
    host.undopointerhook = nullptr;
}

TEST(DrawHelpers, PolarAngle) {
    const double pi = 3.14159265358979;
    struct {
        double dy, dx, expected;
    } cases[] = {{1, 1, pi / 4}, {-1, 0, 3 * pi / 2}, {0, -1, pi}, {-1, 1, 2 * pi - pi / 4},
                 {0, 0, pi / 2}, {1, 0, pi / 2},      {0, 1, 0},   {-1, -1, 5 * pi / 4}};
    for (const auto& c : cases) EXPECT_NEAR(polarangle(c.dy, c.dx), c.expected, 1e-12);
}

namespace {

// Runs of painted pixels along row y: (first, last) of each.
std::vector<std::pair<int, int>> runs(const Surface& s, int y) {
    std::vector<std::pair<int, int>> out;
    for (int x = 0; x < s.width(); ++x) {
        if (s.point(x, y) == white) continue;
        if (!out.empty() && out.back().second == x - 1)
            out.back().second = x;
        else
            out.push_back({x, x});
    }
    return out;
}

} // namespace

TEST(DrawHelpers, DashedLinePeriods) {
    {
        Surface s(120, 5);
        dashedline(s, 0, 2, 4, 2, false); // no longer than half a period: solid
        EXPECT_EQ(runs(s, 2), (std::vector<std::pair<int, int>>{{0, 3}}));
    }
    {
        // Period 9 stretched to 100 / 11: a quarter dash at each end, half dashes between.
        Surface s(120, 5);
        dashedline(s, 0, 2, 100, 2, false);
        auto r = runs(s, 2);
        ASSERT_EQ(r.size(), 12u);
        EXPECT_EQ(r.front(), std::make_pair(0, 1));
        EXPECT_EQ(r.back(), std::make_pair(98, 99));
        const double p = 100.0 / 11;
        for (size_t i = 1; i + 1 < r.size(); ++i) {
            EXPECT_NEAR(r[i].first, i * p - p / 4, 1.0);
            EXPECT_NEAR(r[i].second + 1, i * p + p / 4, 1.0);
        }
    }
    {
        // With dots: period 17 stretched to 100 / 6, a dot in the middle of every gap.
        Surface s(120, 5);
        dashedline(s, 0, 2, 100, 2, true);
        std::vector<int> dots;
        for (auto [a, b] : runs(s, 2))
            if (a == b) dots.push_back(a);
        EXPECT_EQ(dots, (std::vector<int>{8, 25, 42, 58, 75, 92}));
    }
    {
        // Width 2: period 17.
        Surface s(120, 9);
        s.drawwidth = 2;
        dashedline(s, 0, 4, 102, 4, false);
        EXPECT_EQ(runs(s, 4).size(), 7u);
    }
}

TEST(DrawHelpers, InvertFrameTwiceRestores) {
    Surface s(40, 30);
    unsigned seed = 5;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            seed = seed * 1103515245u + 12345u;
            s.setpixel(x, y, int(seed >> 8) & 0xFFFFFF);
        }
    s.drawwidth = 4;
    s.drawmode = platform::drawcopypen;
    Surface before = s;
    invertframe(s, 2);
    EXPECT_FALSE(samepixels(s, before));
    EXPECT_EQ(s.point(2, 2), before.point(2, 2) ^ 0xFFFFFF); // a dot at the corner
    EXPECT_EQ(s.point(1, 1), before.point(1, 1));
    EXPECT_EQ(s.point(20, 15), before.point(20, 15));
    invertframe(s, 2);
    EXPECT_TRUE(samepixels(s, before));
    EXPECT_EQ(s.drawwidth, 4);
    EXPECT_EQ(s.drawmode, platform::drawcopypen);
}

TEST(DrawHelpers, ArcTakesTheShorterWay) {
    services::filltrigtables();
    const double rad = 3.14159265358979 / 180;
    {
        // 350 to 10 degrees: the 20 degrees through 0, right of the centre only.
        Surface s(200, 200);
        drawarc(s, 100, 100, 80, 350 * rad, 10 * rad);
        int left = 0, right = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x)
                if (s.point(x, y) != white) (x < 100 ? left : right)++;
        EXPECT_EQ(left, 0);
        EXPECT_GT(right, 20);
        EXPECT_EQ(s.point(180, 100), 0); // through 0 degrees
    }
    {
        // Both ends inside one whole degree: one straight segment.
        Surface s(200, 200);
        drawarc(s, 100, 100, 80, 30.2 * rad, 30.7 * rad);
        int painted = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x) painted += s.point(x, y) != white;
        EXPECT_LE(painted, 1);
        Surface none(10, 10);
        drawarc(none, 5, 5, 3, 1, 1);
        EXPECT_EQ(none.point(8, 5), white);
    }
}

TEST_F(Board, ComposedBoardScreenshot) {
    // Strokes in several colours, a stroke in the pens' white across the grid, a rastered
    // stamp with text, and a dashed and a dash-dot line: shown for a reviewer.
    bitmaps.zonderruitjes.drawwidth = bitmaps.papier.drawwidth = 3;
    auto stroke = [](double x1, double y1, double x2, double y2, int colour) {
        oepspoint(x1, y1);
        oepspoint(x2, y2);
        bitmaps.zonderruitjes.line(x1, y1, x2, y2, colour);
        bitmaps.papier.line(x1, y1, x2, y2, colour);
    };
    undo.undotaken = false;
    for (int i = 0; i < 36; ++i) {
        double a = i * 10 * 3.14159265358979 / 180, b = (i + 1) * 10 * 3.14159265358979 / 180;
        stroke(80 + 50 * std::cos(a), 90 - 50 * std::sin(a), 80 + 50 * std::cos(b), 90 - 50 * std::sin(b), 0xC00000);
    }
    stroke(10, 170, 300, 150, 0x008000);
    bitmaps.zonderruitjes.drawwidth = bitmaps.papier.drawwidth = 9;
    stroke(150, 20, 300, 60, palettewhite);
    undo.undotaken = false;
    bitmaps.zonderruitjes.drawwidth = 2;
    dashedline(bitmaps.zonderruitjes, 150, 110, 310, 110, false);
    dashedline(bitmaps.zonderruitjes, 150, 125, 310, 125, true);
    composeall();
    Surface picture(120, 50, white);
    picture.fontsize = 16;
    picture.fontbold = true;
    picture.forecolor = 0x800080;
    picture.printat(6, 10, "y = x²");
    picture.fillstyle = platform::fillsolid;
    picture.fillcolor = 0x0080FF;
    picture.circle(100, 25, 15, 0);
    bitmaps.drws = 1;
    stamponboard(picture, 180, 140);
    bitmaps.drws = 0;
    EXPECT_EQ(bitmaps.papier.point(200, 33), palettewhite); // white ink hides the grid line at x 200
    screenshot(bitmaps.papier, "board_composed.png");
}

// A dashed line that runs far past the picture (a projected edge close to the eye, a wild
// coordinate) is drawn only where it shows, quickly, with the dashes where the whole line
// puts them.
TEST(DrawHelpers, DashedLineFarOutsideIsCutToThePicture) {
    struct {
        double x1, y1, x2, y2;
        bool dots;
    } cases[] = {
        {-1e9, 20, 1e9, 20, false},    {-1e12, 20, 1e12, 20, true}, {50, -1e10, 50, 1e10, false},
        {-3e9, -3e9, 3e9, 3e9, false}, {-1e15, 20, 30, 20, true},
    };
    // Cut to the picture, each line ends in a moment; the bound only stops a line walked dash
    // by dash along its full length from blocking the suite.
    testsupport::watchdog guard("dashed lines", std::chrono::seconds(60));
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2);
        Surface s(100, 40);
        guard.arm("dashed line");
        dashedline(s, c.x1, c.y1, c.x2, c.y2, c.dots);
        int painted = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 100; ++x) painted += s.point(x, y) != white;
        EXPECT_GT(painted, 5); // dashes show
        EXPECT_LT(painted, 100 * 40);
    }
    // A coordinate that is no number at all does not hang the drawing.
    {
        guard.arm("a coordinate that is no number");
        Surface s(100, 40);
        dashedline(s, 0, 20, std::numeric_limits<double>::infinity(), 20, false);
        dashedline(s, std::nan(""), 20, 50, 20, true);
    }
    // Cut and whole give the same pixels: the line drawn on a small picture, and shifted
    // onto a picture wide enough to hold all of it.
    for (bool dots : {false, true})
        for (int width : {1, 3}) {
            SCOPED_TRACE(::testing::Message() << "dots " << dots << " width " << width);
            Surface cut(100, 40), whole(4300, 40);
            cut.drawwidth = whole.drawwidth = width;
            dashedline(cut, -2000, 17, 2011, 23, dots);
            dashedline(whole, 100, 17, 4111, 23, dots);
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 100; ++x) ASSERT_EQ(cut.point(x, y), whole.point(x + 2100, y)) << x << "," << y;
        }
}
