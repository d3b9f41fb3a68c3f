// The figure painter: every figure kind in every grid mode, dashes, pen widths, the pens'
// white, arrow heads, the dirty rectangle of each figure, and undo of what was painted.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/bitmaps.h"
#include "board/drawhelpers.h"
#include "board/ellipses.h"
#include "board/figures.h"
#include "board/lineoptions.h"
#include "board/pool.h"
#include "board/stamp.h"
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

constexpr double pi = 3.14159265358979;

// The start-up's dot raster: single black dots 3 pixels apart, every second row of dots
// shifted right by one pixel. A board pixel survives the raster when it is on a dot.
void figuresrastertile() {
    Surface tile(180, 180, white);
    for (int j = 0; j <= 180; j += 3)
        for (int i = 0; i <= 180; i += 3) tile.setpixel(i + (j % 2), j, 0);
    dcpoolop(poolnew, stamping.rastertile, 180, 180, white);
    platform::bitblt(pooled(stamping.rastertile), 0, 0, 180, 180, tile, 0, 0);
}
bool rasterdot(int x, int y) { return (y % 6 == 0 && x % 3 == 0) || (y % 6 == 3 && x % 3 == 1); }

// Squared paper: light blue lines every 20 pixels.
void figuressquaredpaper() {
    dcpoolop(poolnew, bitmaps.paperdc, services::measures.boardwidth, services::measures.boardheight, white);
    Surface& p = pooled(bitmaps.paperdc);
    for (int x = 0; x < p.width(); x += 20) p.line(x, 0, x, p.height(), 0xF0C080);
    for (int y = 0; y < p.height(); y += 20) p.line(0, y, p.width(), y, 0xF0C080);
}

struct rect {
    int x, y, w, h;
    bool holds(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

class Figures : public ::testing::Test {
protected:
    fakesystem sys; // the operating system, faked: a low memory load, a clipboard of its own
    std::vector<rect> refreshed;
    void SetUp() override {
        freshstate();
        services::measures.boardwidth = 400;
        services::measures.boardheight = 300;
        services::pen.penwidth = 3;
        services::pen.pencolor = 0x0000C0;
        vulleegpapierhook = figuressquaredpaper;
        host.refreshpapierhook = [this](int x, int y, int w, int h) { refreshed.push_back({x, y, w, h}); };
        sizeboard();
        makeundobase();
        figuresrastertile();
        newboard();
        bitmaps.papier.fillstyle = bitmaps.zonderruitjes.fillstyle = platform::filltransparent;
        refreshed.clear();
    }
    void TearDown() override {
        freshstate();
        vulleegpapierhook = nullptr;
        host.refreshpapierhook = nullptr;
    }
    // Ink already on the board: a thick green diagonal, a magenta block and single dots.
    static void oldink() {
        bitmaps.zonderruitjes.drawwidth = 7;
        bitmaps.zonderruitjes.line(20, 280, 380, 20, 0x00A000);
        bitmaps.zonderruitjes.box(150, 120, 190, 160, 0xC000C0, true);
        for (int i = 0; i < 400; i += 13) bitmaps.zonderruitjes.setpixel(i, (i * 7) % 300, 0x404040);
        bitmaps.zonderruitjes.drawwidth = 1;
        composeall();
    }
    static void emptyboard() {
        bitmaps.zonderruitjes.fill(white);
        composeall();
    }
};

// Every painted pixel of a surface (not pure white).
std::vector<bool> maskof(const Surface& s) {
    std::vector<bool> m(size_t(s.width() * s.height()));
    // Row by row: the colour of each pixel, as point() gives it, without a call per pixel.
    const std::uint32_t paper = platform::topixel(white);
    for (int y = 0; y < s.height(); ++y) {
        const std::uint32_t* row = s.scanline(y);
        for (int x = 0; x < s.width(); ++x) m[size_t(y * s.width() + x)] = (row[x] & 0xFFFFFFu) != paper;
    }
    return m;
}
int count(const std::vector<bool>& m) { return int(std::count(m.begin(), m.end(), true)); }

struct figurecase {
    const char* name;
    int code;
    double x2, y2, x1, y1, r;
    int width;
    bool dashed, dots, solidfill;
    int arrows, parts;
};

// Figures of every kind, with dashes, fills, divisions and several pen widths.
const figurecase figurecases[] = {
    {"point", figurepoint, 200, 150, 0, 0, 0, 7, false, false, false, 0, 1},
    {"thin point", figurepoint, 33, 41, 0, 0, 0, 1, false, false, false, 0, 1},
    {"line", figureline, 350, 100, 30, 200, 0, 3, false, false, false, 0, 1},
    {"divided line", figureline, 370, 60, 30, 60, 0, 2, false, false, false, 0, 4},
    {"dashed line", figureline, 350, 250, 30, 40, 0, 3, true, false, false, 0, 4},
    {"dash-dot line", figureline, 360, 270, 40, 270, 0, 2, true, true, false, 0, 1},
    {"rectangle", figurerectangle, 320, 220, 80, 70, 0, 3, false, false, false, 0, 1},
    {"filled rectangle", figurerectangle, 80, 70, 320, 220, 0, 5, false, false, true, 0, 1},
    {"dashed rectangle", figurerectangle, 320, 220, 80, 70, 0, 4, true, true, true, 0, 1},
    {"ellipse", figureellipse, 330, 250, 70, 50, 0, 3, false, false, false, 0, 1},
    {"dashed ellipse", figureellipse, 330, 250, 70, 50, 0, 3, true, false, false, 0, 1},
    {"dash-dot ellipse", figureellipse, 70, 250, 330, 50, 0, 2, true, true, false, 0, 1},
    {"segment", figuresegment, 390, 290, 10, 10, 0, 18, true, false, false, 0, 5},
    {"box", figurefilledrectangle, 260, 180, 140, 90, 0, 3, true, false, true, 0, 1},
    {"disc", figurefilledellipse, 260, 180, 140, 90, 0, 1, true, false, true, 0, 1},
    {"arc", figurearc, 200, 150, 20 * pi / 180, 160 * pi / 180, 100, 3, false, false, false, 0, 1},
    {"character", figurecharacter, 180, 130, 'W', 0, 0, 1, false, false, false, 0, 1},
    {"line off the board", figureline, 500, -50, -40, 200, 0, 7, false, false, false, 0, 1},
};

void setup(const figurecase& c) {
    services::pen.penwidth = c.width;
    lineopts.dashed = c.dashed;
    lineopts.dashpattern = c.dots;
    lineopts.arrowmode = c.arrows;
    lineopts.divisions = c.parts;
    bitmaps.papier.fillstyle = bitmaps.zonderruitjes.fillstyle =
        c.solidfill ? platform::fillsolid : platform::filltransparent;
    bitmaps.papier.fontname = "Arial";
    bitmaps.papier.fontsize = 28;
    bitmaps.papier.fontbold = true;
}

} // namespace

TEST_F(Figures, EveryKindInEveryGridMode) {
    for (const figurecase& c : figurecases) {
        SCOPED_TRACE(c.name);
        // The figure alone, drawn plainly on an empty board.
        setup(c);
        emptyboard();
        bitmaps.drws = 0;
        drawfigure(c.code, c.x2, c.y2, c.x1, c.y1, c.r);
        const std::vector<bool> plain = maskof(bitmaps.zonderruitjes);
        ASSERT_GT(count(plain), 0);
        for (int mode = 0; mode < 4; ++mode) {
            SCOPED_TRACE("mode " + std::to_string(mode));
            // The figure in this mode on an empty board: the plain figure, rastered in the
            // modes 1 and 3. Wide figures of an even width may differ from the plain one by a
            // pixel at their rounded ends: the drawing layer settles pixels whose centre lies
            // exactly on the figure's edge by where the picture lies.
            setup(c);
            emptyboard();
            bitmaps.drws = mode;
            drawfigure(c.code, c.x2, c.y2, c.x1, c.y1, c.r);
            const std::vector<bool> figure = maskof(bitmaps.zonderruitjes);
            int differ = 0;
            for (int y = 0; y < 300; ++y)
                for (int x = 0; x < 400; ++x) {
                    const bool want = plain[size_t(y * 400 + x)] && (!(mode & 1) || rasterdot(x, y));
                    if (want == figure[size_t(y * 400 + x)]) continue;
                    ++differ;
                    bool nearedge = false;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int X = x + dx, Y = y + dy;
                            if (X >= 0 && Y >= 0 && X < 400 && Y < 300)
                                nearedge = nearedge || plain[size_t(Y * 400 + X)] != plain[size_t(y * 400 + x)];
                        }
                    ASSERT_TRUE(nearedge) << x << "," << y;
                }
            EXPECT_LE(differ, c.width % 2 == 0 ? 8 : 0);
            // Over the ink already there: plain and rastered ink over the old ink, or under
            // it; the visible board is always paper with the ink over it.
            setup(c);
            emptyboard();
            oldink();
            const Surface before = bitmaps.zonderruitjes;
            refreshed.clear();
            bitmaps.drws = mode;
            drawfigure(c.code, c.x2, c.y2, c.x1, c.y1, c.r);
            const Surface& paper = pooled(bitmaps.paperdc);
            // Read row by row (each pixel's colour as point() gives it): every surface holds
            // the whole 400 by 300.
            const Surface* const all[] = {&before, &bitmaps.zonderruitjes, &bitmaps.papier, &paper};
            for (const Surface* s : all) {
                ASSERT_GE(s->width(), 400);
                ASSERT_GE(s->height(), 300);
            }
            for (int y = 0; y < 300; ++y) {
                const std::uint32_t *oldrow = before.scanline(y), *inkrow = bitmaps.zonderruitjes.scanline(y),
                                    *shownrow = bitmaps.papier.scanline(y), *paperrow = paper.scanline(y);
                for (int x = 0; x < 400; ++x) {
                    const int old = platform::tocolour(oldrow[x]);
                    const bool hit = figure[size_t(y * 400 + x)];
                    int ink = old;
                    if (hit && (mode < 2 || old == white)) ink = services::pen.pencolor;
                    ASSERT_EQ(platform::tocolour(inkrow[x]), ink) << x << "," << y;
                    ASSERT_EQ(platform::tocolour(shownrow[x]), ink == white ? platform::tocolour(paperrow[x]) : ink)
                        << x << "," << y;
                    // Only the refreshed rectangle changed.
                    if (ink != old) {
                        bool inside = false;
                        for (const rect& r : refreshed) inside = inside || r.holds(x, y);
                        ASSERT_TRUE(inside) << x << "," << y;
                    }
                }
            }
            ASSERT_FALSE(refreshed.empty());
            if (c.code == figurepoint || c.code == figuresegment || c.code >= figurearc) {
                EXPECT_EQ(bitmaps.papier.currentx, c.x2);
                EXPECT_EQ(bitmaps.papier.currenty, c.y2);
            }
            EXPECT_EQ(bitmaps.ldpic.width(), 0); // the scratch picture is given back
        }
    }
}

TEST_F(Figures, PatchesAreTheFiguresOwnRectangle) {
    // In the scratch modes the patch is the figure's box widened by the pen width: a square
    // of 2 w around a dot, 2 (w + r) around an arc's centre, and nothing of the rest of the
    // board is repainted.
    struct {
        int code;
        double x2, y2, x1, y1, r;
        int width;
        rect patch;
    } cases[] = {
        {figurepoint, 200, 150, 0, 0, 0, 7, {193, 143, 14, 14}},
        {figurepoint, 50, 60, 0, 0, 0, 1, {49, 59, 2, 2}},
        {figurearc, 200, 150, 0, 1, 100, 3, {97, 47, 206, 206}},
        {figureline, 30, 40, 130, 20, 0, 4, {26, 16, 108, 28}},
        {figureline, -30, 40, 130, 320, 0, 4, {0, 36, 134, 264}}, // cut at the board's edges
    };
    for (const auto& c : cases) {
        services::pen.penwidth = c.width;
        for (int mode = 1; mode < 4; ++mode) {
            bitmaps.drws = mode;
            refreshed.clear();
            drawfigure(c.code, c.x2, c.y2, c.x1, c.y1, c.r);
            ASSERT_EQ(refreshed.size(), 1u);
            EXPECT_EQ(refreshed[0].x, c.patch.x);
            EXPECT_EQ(refreshed[0].y, c.patch.y);
            EXPECT_EQ(refreshed[0].w, c.patch.w);
            EXPECT_EQ(refreshed[0].h, c.patch.h);
        }
    }
}

TEST_F(Figures, FreehandStrokeIsConnected) {
    // A dot at the press point, then segments without a start point: each starts where the
    // previous one ended, in every mode alike.
    const std::vector<std::pair<int, int>> points{{40, 40},  {90, 70},  {95, 150}, {200, 155},
                                                  {230, 60}, {231, 61}, {300, 200}};
    for (int width : {1, 3, 18}) {
        services::pen.penwidth = width;
        Surface expected(400, 300, white);
        expected.drawwidth = width;
        pendot(expected, points[0].first, points[0].second, services::pen.pencolor);
        for (size_t i = 1; i < points.size(); ++i)
            expected.line(points[i - 1].first, points[i - 1].second, points[i].first, points[i].second,
                          services::pen.pencolor);
        for (int mode = 0; mode < 4; mode += 2) { // the two unrastered modes
            emptyboard();
            bitmaps.drws = mode;
            drawfigure(figurepoint, points[0].first, points[0].second);
            for (size_t i = 1; i < points.size(); ++i) drawfigure(figuresegment, points[i].first, points[i].second);
            EXPECT_TRUE(bitmaps.zonderruitjes.image() == expected.image()) << width << " " << mode;
        }
    }
}

TEST_F(Figures, PenWidths) {
    // A horizontal line is as thick as the pen; its dot is as wide.
    for (int width : {1, 2, 3, 4, 5, 6, 7, 18}) {
        emptyboard();
        services::pen.penwidth = width;
        drawfigure(figureline, 300, 150, 100, 150);
        int thick = 0;
        for (int y = 0; y < 300; ++y) thick += bitmaps.zonderruitjes.point(200, y) != white;
        EXPECT_EQ(thick, width);
        emptyboard();
        drawfigure(figurepoint, 200, 100);
        int across = 0;
        for (int x = 0; x < 400; ++x) across += bitmaps.zonderruitjes.point(x, 100) != white;
        EXPECT_EQ(across, width);
    }
}

TEST_F(Figures, PaletteWhiteCoversTheGrid) {
    // The pens' white is ink: it hides the grid line x = 60 wherever it lies; rastered, the
    // grid shows through the raster's holes.
    services::pen.pencolor = palettewhite;
    services::pen.penwidth = 5;
    for (int mode = 0; mode < 4; ++mode) {
        emptyboard();
        bitmaps.drws = mode;
        drawfigure(figureline, 390, 42, 10, 42);
        const bool rastered = mode & 1;
        EXPECT_EQ(bitmaps.zonderruitjes.point(60, 42), palettewhite) << mode;
        EXPECT_EQ(bitmaps.papier.point(60, 42), palettewhite) << mode;
        EXPECT_EQ(bitmaps.papier.point(60, 43), rastered ? 0xF0C080 : palettewhite) << mode;
        EXPECT_EQ(bitmaps.papier.point(60, 50), 0xF0C080) << mode;
    }
}

TEST_F(Figures, DivisionTicksOnlyOnPlainLines) {
    // Ticks at the inner division points reach 3 + w to each side; a dashed line or a line
    // with arrow heads has none, and a line too short for its parts has none.
    services::pen.penwidth = 2;
    struct {
        bool dashed;
        int arrows, parts;
        double x2;
        bool ticks;
    } cases[] = {{false, 0, 4, 300, true},  {false, 0, 1, 300, false}, {true, 0, 4, 300, false},
                 {false, 2, 4, 300, false}, {false, 0, 4, 119, false}, {false, 0, 4, 121, true}};
    for (const auto& c : cases) {
        emptyboard();
        lineopts.dashed = c.dashed;
        lineopts.arrowmode = c.arrows;
        lineopts.divisions = c.parts;
        drawfigure(figureline, c.x2, 100, 100, 100);
        const int mid = int(100 + (c.x2 - 100) / std::max(c.parts, 1));
        EXPECT_EQ(bitmaps.zonderruitjes.point(mid, 96) != white, c.ticks) << c.x2 << " " << c.parts;
        EXPECT_EQ(bitmaps.zonderruitjes.point(mid, 104) != white, c.ticks);
        EXPECT_EQ(bitmaps.zonderruitjes.point(mid, 92), white); // 5 pixels to each side
        EXPECT_EQ(bitmaps.zonderruitjes.point(mid, 108), white);
    }
}

TEST_F(Figures, DivisionTicksAcrossAHundredPixelLine) {
    // A line from (0, 0) to (100, 0), laid at (20, 50) here, with a one-pixel pen: each tick
    // reaches h = 4 to each side, from (px, -4) towards (px, 4).
    struct {
        int parts;
        std::vector<int> ticks;
    } cases[] = {{4, {25, 50, 75}}, {2, {50}}, {25, {}}, {30, {}}, {1, {}}, {0, {}}};
    for (const auto& c : cases) {
        Surface s(140, 100, white);
        s.drawwidth = 1;
        s.forecolor = 0;
        divideline(s, 20, 50, 120, 50, c.parts);
        std::vector<int> found;
        for (int x = 0; x < 140; ++x)
            if (s.point(x, 47) != white) found.push_back(x - 20);
        EXPECT_EQ(found, c.ticks) << c.parts << " parts";
        for (int x : c.ticks) {
            EXPECT_NE(s.point(20 + x, 46), white) << c.parts << " " << x;
            EXPECT_NE(s.point(20 + x, 53), white) << c.parts << " " << x;
            EXPECT_EQ(s.point(20 + x, 45), white) << c.parts << " " << x;
            EXPECT_EQ(s.point(20 + x, 55), white) << c.parts << " " << x;
            EXPECT_EQ(s.point(19 + x, 47), white) << "one pixel wide";
        }
    }
}

TEST_F(Figures, DashedShapes) {
    services::pen.penwidth = 3;
    lineopts.dashed = true;
    // A dashed rectangle: dashes at all four corners, gaps along every side.
    drawfigure(figurerectangle, 300, 200, 100, 80);
    for (auto [x, y] : std::vector<std::pair<int, int>>{{100, 80}, {300, 80}, {100, 200}, {300, 200}})
        EXPECT_NE(bitmaps.zonderruitjes.point(x, y), white) << x << "," << y;
    int gapstop = 0, gapsleft = 0;
    for (int x = 100; x <= 300; ++x) gapstop += bitmaps.zonderruitjes.point(x, 80) == white;
    for (int y = 80; y <= 200; ++y) gapsleft += bitmaps.zonderruitjes.point(100, y) == white;
    EXPECT_GT(gapstop, 50);
    EXPECT_GT(gapsleft, 30);
    EXPECT_EQ(bitmaps.zonderruitjes.point(200, 140), white);
    // Codes 5 and 6 ignore the dashes.
    emptyboard();
    drawfigure(figurefilledrectangle, 300, 200, 100, 80);
    for (int x = 100; x <= 300; ++x) ASSERT_NE(bitmaps.zonderruitjes.point(x, 80), white) << x;
    emptyboard();
    Surface solid(400, 300, white);
    solid.drawwidth = 3;
    solid.forecolor = services::pen.pencolor;
    fillellipse(solid, 100, 80, 300, 200);
    drawfigure(figurefilledellipse, 300, 200, 100, 80);
    EXPECT_TRUE(bitmaps.zonderruitjes.image() == solid.image());
}

TEST_F(Figures, FillStyleDecidesTheInside) {
    for (int code : {figurerectangle, figurefilledrectangle, figureellipse, figurefilledellipse}) {
        for (bool solid : {false, true}) {
            emptyboard();
            bitmaps.papier.fillstyle = bitmaps.zonderruitjes.fillstyle =
                solid ? platform::fillsolid : platform::filltransparent;
            drawfigure(code, 300, 200, 100, 80);
            EXPECT_EQ(bitmaps.zonderruitjes.point(200, 140), solid ? services::pen.pencolor : white) << code;
            EXPECT_EQ(bitmaps.zonderruitjes.point(200, 80), services::pen.pencolor) << code; // the outline
            EXPECT_EQ(bitmaps.zonderruitjes.fillstyle, solid ? platform::fillsolid : platform::filltransparent);
        }
    }
}

TEST_F(Figures, CharacterOverInkKeepsTheInkAround) {
    bitmaps.papier.fontsize = 40;
    oldink();
    for (int mode = 1; mode < 4; ++mode) {
        emptyboard();
        oldink();
        bitmaps.drws = mode;
        const Surface before = bitmaps.zonderruitjes;
        drawfigure(figurecharacter, 100, 60, 'A', 0);
        int changed = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x) {
                const int old = before.point(x, y), now = bitmaps.zonderruitjes.point(x, y);
                if (old == now) continue;
                ++changed;
                ASSERT_EQ(now, services::pen.pencolor); // only the character's own pixels change
                if (mode > 1) {
                    ASSERT_EQ(old, white);
                }
            }
        EXPECT_GT(changed, 10);
    }
}

TEST_F(Figures, ArrowHeads) {
    struct {
        int width, kind;
        double ax, ay, bx, by;
        std::vector<std::pair<int, int>> painted, bare;
    } cases[] = {
        // Two strokes from the point 18 back and 10 aside.
        {3, arrowopen, 0, 100, 100, 100, {{82, 90}, {82, 110}, {91, 95}}, {{90, 100}, {82, 100}}},
        // Width 1, filled: computed and drawn for width 2 (height 12, 7 aside).
        {1, arrowfilled, 0, 100, 100, 100, {{88, 94}, {88, 106}, {94, 100}, {89, 100}}, {{86, 100}}},
        // Width 1, open: computed for width 2, drawn 1 pixel wide.
        {1, arrowopen, 0, 100, 100, 100, {{89, 94}, {89, 106}}, {{94, 100}}},
        // Width 18, filled: a triangle of height 108.
        {18, arrowfilled, 0, 150, 250, 150, {{145, 150}, {150, 100}}, {{130, 150}}},
        // Reversed: the point touches B, the base lies 6 w beyond it.
        {3, arrowreversed, 0, 100, 100, 100, {{101, 100}, {117, 100}, {117, 91}}, {{97, 100}, {121, 100}}},
    };
    for (const auto& c : cases) {
        emptyboard();
        clearundo();
        undo.undotaken = false;
        services::pen.penwidth = c.width;
        lineopts.dashed = true;
        lineends(c.ax, c.ay, c.bx, c.by, c.kind);
        EXPECT_TRUE(lineopts.dashed);               // restored
        EXPECT_EQ(services::pen.penwidth, c.width); // restored
        for (auto [x, y] : c.painted)
            EXPECT_NE(bitmaps.zonderruitjes.point(x, y), white) << c.width << "/" << c.kind << " " << x << "," << y;
        for (auto [x, y] : c.bare)
            EXPECT_EQ(bitmaps.zonderruitjes.point(x, y), white) << c.width << "/" << c.kind << " " << x << "," << y;
        // The head was recorded before it was painted: one undo takes it away.
        undo.undotaken = false;
        oeps(oepsundo);
        EXPECT_EQ(maskof(bitmaps.zonderruitjes), maskof(Surface(400, 300, white)));
    }
    // The open head of width 3 is exactly its two strokes.
    emptyboard();
    services::pen.penwidth = 3;
    lineopts.dashed = false;
    lineends(0, 100, 100, 100, arrowopen);
    Surface two(400, 300, white);
    two.drawwidth = 3;
    two.line(100, 100, 82, 90, services::pen.pencolor);
    two.line(100, 100, 82, 110, services::pen.pencolor);
    EXPECT_TRUE(bitmaps.zonderruitjes.image() == two.image());
    // A line of no length gets no head.
    emptyboard();
    clearundo();
    undo.undotaken = false;
    lineends(50, 50, 50, 50, arrowfilled);
    EXPECT_EQ(count(maskof(bitmaps.zonderruitjes)), 0);
    EXPECT_FALSE(undo.undotaken);
}

TEST_F(Figures, UndoRestoresEveryBit) {
    // Strokes in different modes, widths and colours, each one gesture; every undo brings
    // back the board exactly as it was before that gesture, and a further undo does nothing.
    oldink();
    oeps(oepsreset);
    struct stroke {
        int mode, width, colour;
        std::vector<std::pair<int, int>> points;
    };
    const std::vector<stroke> strokes{
        {0, 3, 0x0000C0, {{30, 30}, {100, 80}, {160, 40}, {250, 150}}},
        {1, 7, 0xC06000, {{350, 20}, {300, 120}, {320, 250}}},
        {2, 18, palettewhite, {{10, 150}, {390, 160}}},
        {3, 2, 0x000000, {{200, 290}, {205, 10}, {-20, -20}}},
    };
    std::vector<Surface> inks{bitmaps.zonderruitjes}, shown{bitmaps.papier};
    for (const stroke& s : strokes) {
        bitmaps.drws = s.mode;
        services::pen.penwidth = s.width;
        services::pen.pencolor = s.colour;
        oepspoint(s.points[0].first, s.points[0].second);
        drawfigure(figurepoint, s.points[0].first, s.points[0].second);
        for (size_t i = 1; i < s.points.size(); ++i) {
            oepspoint(s.points[i].first, s.points[i].second);
            drawfigure(figuresegment, s.points[i].first, s.points[i].second);
        }
        undo.undotaken = false; // the release ends the gesture
        inks.push_back(bitmaps.zonderruitjes);
        shown.push_back(bitmaps.papier);
    }
    for (size_t i = strokes.size(); i-- > 0;) {
        EXPECT_TRUE(undo.canundo);
        oeps(oepsundo);
        EXPECT_TRUE(bitmaps.zonderruitjes.image() == inks[i].image()) << "after undo of stroke " << i;
        EXPECT_TRUE(bitmaps.papier.image() == shown[i].image()) << "after undo of stroke " << i;
    }
    EXPECT_FALSE(undo.canundo);
    oeps(oepsundo);
    EXPECT_FALSE(undo.canundo); // nothing left: the button stays off
    EXPECT_TRUE(bitmaps.zonderruitjes.image() == inks[0].image());
}

TEST_F(Figures, FigureScreenshot) {
    // Every figure kind on squared paper, in the four grid modes, for a reviewer.
    services::measures.boardwidth = 820;
    services::measures.boardheight = 600;
    sizeboard();
    makeundobase();
    newboard();
    auto band = [](int mode, int top) {
        bitmaps.drws = mode;
        services::pen.pencolor = 0x0000C0;
        // Old ink the "back" modes keep on top.
        bitmaps.zonderruitjes.drawwidth = 9;
        bitmaps.zonderruitjes.line(0, top + 60, 800, top + 60, 0x00A000);
        compose(0, top, 800, 130);
        services::pen.penwidth = 3;
        drawfigure(figurepoint, 20, top + 20);
        drawfigure(figuresegment, 40, top + 90);
        drawfigure(figuresegment, 60, top + 30);
        lineopts.divisions = 4;
        drawfigure(figureline, 170, top + 110, 80, top + 20);
        lineopts.divisions = 1;
        lineopts.dashed = true;
        drawfigure(figureline, 250, top + 110, 190, top + 20);
        lineopts.dashpattern = true;
        drawfigure(figurerectangle, 350, top + 110, 270, top + 20);
        drawfigure(figureellipse, 460, top + 110, 370, top + 20);
        lineopts.dashed = lineopts.dashpattern = false;
        bitmaps.papier.fillstyle = bitmaps.zonderruitjes.fillstyle = platform::fillsolid;
        services::pen.pencolor = 0xC08000;
        drawfigure(figurefilledrectangle, 540, top + 110, 480, top + 20);
        services::pen.pencolor = 0x8000C0;
        drawfigure(figurefilledellipse, 630, top + 110, 560, top + 20);
        bitmaps.papier.fillstyle = bitmaps.zonderruitjes.fillstyle = platform::filltransparent;
        services::pen.pencolor = 0x0000C0;
        drawfigure(figurearc, 690, top + 100, 0.3, 2.8, 50);
        bitmaps.papier.fontsize = 36;
        bitmaps.papier.fontbold = true;
        drawfigure(figurecharacter, 730, top + 30, 'G', 0);
        services::pen.pencolor = palettewhite;
        services::pen.penwidth = 7;
        drawfigure(figureline, 810, top + 5, 790, top + 125);
        services::pen.pencolor = 0x0000C0;
        services::pen.penwidth = 3;
    };
    for (int mode = 0; mode < 4; ++mode) band(mode, 5 + mode * 128);
    // Arrow heads of the three kinds, at one end and at both, below the bands.
    bitmaps.drws = 0;
    services::pen.penwidth = 2;
    for (int mode = 1; mode <= 6; ++mode) {
        lineopts.arrowmode = mode;
        const double x0 = 20 + (mode - 1) * 133, y = 560;
        drawfigure(figureline, x0 + 110, y, x0, y - 30);
        lineends(x0, y - 30, x0 + 110, y, (mode - 1) / 2);
        if (mode % 2 == 0) lineends(x0 + 110, y, x0, y - 30, (mode - 1) / 2);
    }
    lineopts.arrowmode = 0;
    EXPECT_EQ(bitmaps.papier.point(20, 5), 0xF0C080); // paper where nothing was drawn
    screenshot(bitmaps.papier, "board_figures.png");
}

namespace {

// Groups of painted pixels touching each other (also across corners).
int components(const Surface& s) {
    std::vector<bool> seen(size_t(s.width() * s.height()));
    int groups = 0;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) {
            if (seen[size_t(y * s.width() + x)] || s.point(x, y) == white) continue;
            ++groups;
            std::vector<std::pair<int, int>> todo{{x, y}};
            seen[size_t(y * s.width() + x)] = true;
            while (!todo.empty()) {
                auto [px, py] = todo.back();
                todo.pop_back();
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int X = px + dx, Y = py + dy;
                        if (X < 0 || Y < 0 || X >= s.width() || Y >= s.height()) continue;
                        if (seen[size_t(Y * s.width() + X)] || s.point(X, Y) == white) continue;
                        seen[size_t(Y * s.width() + X)] = true;
                        todo.push_back({X, Y});
                    }
            }
        }
    return groups;
}

} // namespace

TEST(Ellipses, HalfPeriodFitsWholeDashesRoundTheEllipse) {
    struct {
        double w, a, b;
        bool dotted;
        int half;
    } cases[] = {
        {3, 100, 100, false, 6},    // period 24: 26 periods, 7 degrees lowered to 6
        {3, 100, 100, true, 12},    // period 48: 13 periods, 14 lowered to 12
        {3, 1, 1, false, 180},      // shorter than half a period: one period
        {18, 100, 100, false, 12},  // period 54
        {18, 100, 100, true, 30},   // period 108
        {1, 300, 20, false, 2},     // period 9 round a long flat ellipse: the finest dashes
        {30, 100, 100, false, 180}, // a pen too wide for dashes: one period, no division by 0
    };
    services::filltrigtables();
    for (const auto& c : cases) EXPECT_EQ(ellipsehalfperiod(c.w, c.a, c.b, c.dotted), c.half) << c.w << " " << c.a;
}

TEST(Ellipses, DashesAndDotsRoundACircle) {
    services::filltrigtables();
    const int colour = 0x0000C0;
    {
        // Radius 100, width 3, plain dashes: 30 dashes of 6 degrees.
        Surface s(300, 300);
        s.drawwidth = 3;
        s.forecolor = colour;
        drawellipse(s, 50, 50, 250, 250, false);
        EXPECT_EQ(components(s), 30);
        EXPECT_EQ(s.point(150 + 99, 150), white); // degrees 0 to 6 are a gap
    }
    {
        // The dash-dot style: 15 dashes of 12 degrees and a dot at degree 5 of every period,
        // in the middle of its gap (y grows downwards, so degree 5 lies below the centre).
        Surface s(300, 300);
        s.drawwidth = 3;
        s.forecolor = colour;
        drawellipse(s, 50, 50, 250, 250, true);
        EXPECT_EQ(components(s), 30);
        const double rad = pi / 180;
        for (int k = 0; k < 15; ++k) {
            const double d = (5 + 24 * k) * rad;
            const int x = int(std::floor(150 + 100 * std::cos(d))), y = int(std::floor(150 + 100 * std::sin(d) + 1e-9));
            EXPECT_EQ(s.point(x, y), colour) << k;
        }
    }
}

TEST(Ellipses, PolygonOutlineAndFill) {
    services::filltrigtables();
    struct {
        double x1, y1, x2, y2;
    } orders[] = {{100, 100, 300, 200}, {300, 200, 100, 100}, {100, 200, 300, 100}, {300, 100, 100, 200}};
    Surface first;
    for (const auto& o : orders) {
        Surface s(400, 300);
        s.forecolor = 0xC00000;
        s.fillcolor = 0x00C0C0;
        fillellipse(s, o.x1, o.y1, o.x2, o.y2);
        // The four ends of the axes are on the outline; the inside follows the fill style.
        for (auto [x, y] : std::vector<std::pair<int, int>>{{300, 150}, {100, 150}, {200, 100}, {200, 200}})
            EXPECT_EQ(s.point(x, y), 0xC00000) << x << "," << y;
        EXPECT_EQ(s.point(200, 150), white);
        EXPECT_EQ(s.point(99, 150), white);
        if (first.isnull()) first = s;
        EXPECT_TRUE(s.image() == first.image()); // corners in any order: the same ellipse
        Surface d(400, 300), e(400, 300);
        d.drawwidth = e.drawwidth = 2;
        drawellipse(d, o.x1, o.y1, o.x2, o.y2, true);
        drawellipse(e, 100, 100, 300, 200, true);
        EXPECT_TRUE(d.image() == e.image());
    }
    Surface filled(400, 300);
    filled.fillstyle = platform::fillsolid;
    filled.fillcolor = 0x00C0C0;
    fillellipse(filled, 100, 100, 300, 200);
    EXPECT_EQ(filled.point(200, 150), 0x00C0C0);
    EXPECT_EQ(filled.point(100, 150), 0);
}

TEST(Ellipses, ZeroSizeEllipseIsAtMostADot) {
    services::filltrigtables();
    for (bool dashes : {false, true}) {
        Surface s(100, 100);
        s.drawwidth = 3;
        if (dashes)
            drawellipse(s, 50, 50, 50, 50, true);
        else
            fillellipse(s, 50, 50, 50, 50);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                if (s.point(x, y) != white) {
                    EXPECT_LE(std::abs(x - 50) + std::abs(y - 50), 2);
                }
    }
}

TEST_F(Figures, UndoAfterStartUpAndAroundTheInstruments) {
    // Nothing drawn yet: undo changes nothing and leaves the button off.
    oeps(oepsreset);
    const Surface shown = bitmaps.papier;
    oeps(oepsundo);
    EXPECT_FALSE(undo.canundo);
    EXPECT_TRUE(bitmaps.papier.image() == shown.image());
    // A stroke, then undo while an instrument shows: the instrument is drawn anew over the
    // restored board instead of a plain repaint.
    oepspoint(50, 50);
    drawfigure(figurepoint, 50, 50);
    oepspoint(150, 90);
    drawfigure(figuresegment, 150, 90);
    undo.undotaken = false;
    int redrawn = 0;
    host.redrawinstrumenthook = [&] {
        ++redrawn;
        return true;
    };
    refreshed.clear();
    oeps(oepsundo);
    host.redrawinstrumenthook = nullptr;
    EXPECT_EQ(redrawn, 1);
    EXPECT_TRUE(refreshed.empty());
    EXPECT_TRUE(bitmaps.papier.image() == shown.image());
    EXPECT_FALSE(undo.canundo);
}

TEST_F(Figures, BackspaceUndoOfATypedCharacter) {
    // Two typed characters, each its own step flagged as typed; Backspace takes back the
    // second and sends the pointer a third into its box and half way down.
    bitmaps.papier.fontsize = 20;
    struct typed {
        int x, y, code;
    } chars[] = {{100, 100, 'a'}, {115, 100, 'b'}};
    std::vector<Surface> inks;
    for (const typed& t : chars) {
        inks.push_back(bitmaps.zonderruitjes);
        oepsq(t.x - 5, t.y, false);
        oepsq(t.x + 24, t.y + 29, false);
        drawfigure(figurecharacter, t.x, t.y, t.code, 0);
        undo.undotaken = false;
        undo.undoflag = 1; // the step just ended was one typed character
    }
    std::vector<std::pair<int, int>> pointer;
    host.undopointerhook = [&](int x, int y) { pointer.push_back({x, y}); };
    undo.backspaceundo = true;
    oeps(oepsundo);
    host.undopointerhook = nullptr;
    ASSERT_EQ(pointer.size(), 1u);
    EXPECT_EQ(pointer[0], std::make_pair(120, 115)); // 110 + 30 / 3, 100 + 30 \ 2
    EXPECT_EQ(undo.scratchpoint.x, 120);
    EXPECT_EQ(undo.scratchpoint.y, 115);
    EXPECT_FALSE(undo.backspaceundo);
    EXPECT_TRUE(undo.canundo);
    EXPECT_TRUE(bitmaps.zonderruitjes.image() == inks[1].image()); // the first character stays
    EXPECT_NE(count(maskof(bitmaps.zonderruitjes)), 0);
}
