// Pixel tests of the raster layer on offscreen surfaces.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/blits.h"
#include "platform/surface.h"
#include "platform/vectorstate.h"

#include "support/screens.h"
#include "support/watchdog.h"

using namespace platform;

namespace {

// Visits only pixels inside the surface, so an empty surface gives 0. The match is exact: a pixel
// off by one in any channel isn't counted.
int countcolour(const Surface& s, int colour) {
    int n = 0;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) n += s.point(x, y) == colour;
    return n;
}

// Sizes are compared first, because point answers -1 outside a surface and the loops run over a's
// size only. Two empty surfaces count as equal.
bool samepixels(const Surface& a, const Surface& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.point(x, y) != b.point(x, y)) return false;
    return true;
}

// A surface with a different colour in every pixel.
Surface noise(int w, int h, unsigned seed) {
    Surface s(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Unsigned arithmetic wraps by definition, so a seed gives the same picture on every
            // run. The shift drops the lowest eight bits, which repeat in short cycles in a
            // generator of this kind, and the mask keeps the result within a 24-bit colour.
            seed = seed * 1103515245u + 12345u;
            s.setpixel(x, y, int((seed >> 8) & 0xFFFFFF));
        }
    return s;
}

} // namespace

TEST(Surface, ColourNumbersCrossAsRedGreenBlue) {
    Surface s(4, 4);
    s.setpixel(1, 1, 0x0000FF); // red
    // The two sides order the channels differently: a colour number holds red in its low byte, the
    // image holds it in bits 16 to 23. So 0x0000FF goes in, 0xFF0000 is stored, and point turns it
    // back. The mask leaves the image's top byte out of the comparison.
    EXPECT_EQ(s.image().pixel(1, 1) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(s.point(1, 1), 0x0000FF);
    EXPECT_EQ(s.point(0, 0), white);
}

TEST(Surface, LineLeavesItsEndPointUnpainted) {
    struct {
        int x1, y1, x2, y2;
    } cases[] = {{2, 2, 12, 2}, {12, 2, 2, 2}, {3, 1, 3, 15}, {1, 1, 14, 14},
                 {14, 3, 2, 9}, {5, 15, 7, 0}, {4, 4, 4, 4}};
    for (const auto& c : cases) {
        Surface s(20, 20);
        s.line(c.x1, c.y1, c.x2, c.y2, black);
        // A line paints one pixel per step along its longer axis, without the last. From 14,3 to
        // 2,9 that is max(12, 6) = 12 pixels; from 4,4 to 4,4 it is none.
        const int steps = std::max(std::abs(c.x2 - c.x1), std::abs(c.y2 - c.y1));
        SCOPED_TRACE(::testing::Message() << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2);
        EXPECT_EQ(countcolour(s, black), steps);
        EXPECT_EQ(s.point(c.x2, c.y2), white);
        // With no steps the start is also the end point, which was just required to be white.
        if (steps > 0) {
            EXPECT_EQ(s.point(c.x1, c.y1), black);
        }
        // The current position moves to the end point although that pixel stays unpainted, and it
        // does so for the line of no length too.
        EXPECT_EQ(s.currentx, c.x2);
        EXPECT_EQ(s.currenty, c.y2);
    }
}

// Unlike a line, a box includes its far corner: columns 2 to 7 and rows 3 to 9 make 6 * 7 = 42
// pixels. The outline counts two full rows of 6 and two columns of 5 between them, 22 in all. A
// box of no height comes down to a single row, here 6 pixels.
TEST(Surface, BoxesHoldBothCorners) {
    struct {
        int x1, y1, x2, y2;
        bool filled;
        int expected;
    } cases[] = {
        {2, 3, 7, 9, true, 6 * 7},          // filled
        {7, 9, 2, 3, true, 6 * 7},          // corners in either order
        {2, 3, 7, 9, false, 2 * 6 + 2 * 5}, // outline: every border pixel once
        {4, 4, 4, 4, false, 1},
        {4, 4, 9, 4, false, 6},
        {-5, -5, 3, 2, true, 4 * 3}, // cut at the surface's edge
    };
    for (const auto& c : cases) {
        Surface s(12, 12);
        s.box(c.x1, c.y1, c.x2, c.y2, black, c.filled);
        SCOPED_TRACE(::testing::Message() << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2);
        EXPECT_EQ(countcolour(s, black), c.expected);
        // The box that starts at -5,-5 has its first corner outside, where point answers -1 and
        // not the pen's colour. Its count alone checks it: columns 0 to 3 by rows 0 to 2.
        if (c.x1 >= 0) {
            EXPECT_EQ(s.point(c.x1, c.y1), black);
            EXPECT_EQ(s.point(c.x2, c.y2), black);
        }
    }
}

TEST(Surface, BoxFillFollowsFillStyleInsideThePen) {
    Surface s(12, 12);
    s.fillstyle = fillsolid;
    s.fillcolor = 0x00FF00;
    // The last argument only decides whether the box is filled with the pen's own colour. When it
    // is false, fillstyle and fillcolor still apply to the inside: the box is 8 by 6 pixels, its
    // border takes one on each side, and 6 * 4 are left for the fill.
    s.box(1, 1, 8, 6, 0x0000FF, false);
    EXPECT_EQ(s.point(1, 1), 0x0000FF);
    EXPECT_EQ(s.point(8, 6), 0x0000FF);
    EXPECT_EQ(s.point(4, 3), 0x00FF00);
    EXPECT_EQ(countcolour(s, 0x00FF00), 6 * 4);
}

// Draws each figure on white in one colour: every pixel must come out white or exactly
// that colour (nothing in between), and something must have been drawn.
TEST(Surface, FiguresAreNeverAntialiased) {
    // Three different bytes, so that a figure drawn with red and blue exchanged would not pass for
    // this colour.
    const int ink = 0x123456;
    struct figure {
        const char* name;
        std::function<void(Surface&)> draw;
    };
    const figure figures[] = {
        {"thin line", [&](Surface& s) { s.line(3, 5, 90, 61, ink); }},
        {"wide line",
         [&](Surface& s) {
             s.drawwidth = 7;
             s.line(3, 5, 90, 61, ink);
         }},
        {"wide dot",
         [&](Surface& s) {
             s.drawwidth = 18;
             s.pset(40, 40, ink);
         }},
        {"circle", [&](Surface& s) { s.circle(50, 50, 30, ink); }},
        {"filled ellipse",
         [&](Surface& s) {
             s.fillstyle = fillsolid;
             // Fill and pen share the ink because the check below accepts one colour besides
             // white. For the same reason the polygon and the texts, whose calls take no colour,
             // set forecolor.
             s.fillcolor = ink;
             s.drawwidth = 3;
             s.circle(50, 50, 40, ink, 0.5);
         }},
        {"arc",
         [&](Surface& s) {
             s.drawwidth = 2;
             s.arc(50, 50, 30, ink, 0.3, 2.5);
         }},
        {"pie",
         [&](Surface& s) {
             s.fillstyle = fillsolid;
             s.fillcolor = ink;
             // The same angles as the arc above but negative, which asks for the radii to the
             // centre as well and so gives fillstyle a closed area to fill.
             s.arc(50, 50, 30, ink, -0.3, -2.5);
         }},
        {"polygon",
         [&](Surface& s) {
             s.fillstyle = fillsolid;
             s.fillcolor = ink;
             s.forecolor = ink;
             s.polygon({{10, 10}, {90, 20}, {50, 90}, {20, 60}});
         }},
        {"text",
         [&](Surface& s) {
             s.forecolor = ink;
             s.fontsize = 20;
             s.fontbold = true;
             s.printat(5, 30, "Vimrano 123");
         }},
        {"turned text",
         [&](Surface& s) {
             s.forecolor = ink;
             s.fontsize = 16;
             // The angle is in tenths of a degree, so this is 45 degrees.
             s.fontescapement = 450;
             s.printat(20, 80, "Schuin");
         }},
    };
    // One cell of 100 by 100 for each of the ten figures; another figure needs a wider sheet, or
    // its cell falls off the right edge.
    Surface sheet(10 * 100, 100);
    int i = 0;
    for (const auto& f : figures) {
        Surface s(100, 100);
        f.draw(s);
        SCOPED_TRACE(f.name);
        int inked = 0;
        for (int y = 0; y < s.height(); ++y)
            for (int x = 0; x < s.width(); ++x) {
                int p = s.point(x, y);
                // A stray pixel ends the whole test here, so the sheet is written only when every
                // figure has passed.
                ASSERT_TRUE(p == white || p == ink) << x << "," << y << ": " << std::hex << p;
                inked += p == ink;
            }
        // A figure that draws nothing would pass the colour check above, so some ink is required.
        EXPECT_GT(inked, 5);
        bitblt(sheet, 100 * i++, 0, 100, 100, s, 0, 0);
    }
    screenshot(sheet, "platform_figures.png");
}

// Inverting a pixel twice gives back its old value, so the second drawing must touch exactly the
// same pixels as the first. A blended edge, or a dotted pattern that carried on from where the
// first drawing stopped, would leave traces.
TEST(Surface, InvertDrawnTwiceRestores) {
    const std::function<void(Surface&)> draws[] = {
        [](Surface& s) { s.line(1, 2, 50, 33, 0); },
        [](Surface& s) {
            s.drawwidth = 5;
            s.line(1, 2, 50, 33, 0);
        },
        [](Surface& s) {
            s.drawstyle = styledot;
            s.box(3, 3, 40, 30, 0, false);
        },
        [](Surface& s) {
            s.fillstyle = fillsolid;
            s.circle(30, 30, 20, 0);
        },
        [](Surface& s) {
            s.fillstyle = fillsolid;
            s.fillrule = fillwinding;
            // The corners are ordered so that two edges cross at 30,30, giving two triangles that
            // meet in a point.
            s.polygon({{5, 5}, {55, 5}, {5, 55}, {55, 55}});
        },
    };
    for (const auto& draw : draws) {
        // Against noise, a pixel left changed shows up whatever its colour was. The surface is
        // only 40 high, so the circle and the polygon are also cut at its lower edge.
        Surface s = noise(60, 40, 7);
        Surface before = s;
        s.drawmode = drawinvert;
        draw(s);
        // Without this check a drawing that did nothing would pass as restored. It also relies on
        // the copy having pixels of its own.
        EXPECT_FALSE(samepixels(s, before));
        draw(s);
        EXPECT_TRUE(samepixels(s, before));
    }
}

// Each mode works bit by bit on the 24 colour bits: mask is pen AND pixel, merge is OR, xor of
// white with 0x123456 gives 0xEDCBA9. Invert disregards the pen, nop leaves the pixel, and
// notcopypen writes the pen's complement whatever was there.
TEST(Surface, DrawModesCombinePenAndPixel) {
    struct {
        int mode;
        int pen, old, expected;
    } cases[] = {
        {drawcopypen, 0x123456, 0xABCDEF, 0x123456},  {drawmaskpen, 0xEADED8, 0x0F0F0F, 0xEADED8 & 0x0F0F0F},
        {drawmergepen, 0x0000FF, 0x00FF00, 0x00FFFF}, {drawxorpen, 0xFFFFFF, 0x123456, 0xEDCBA9},
        {drawinvert, 0, 0x123456, 0xEDCBA9},          {drawnop, 0x123456, 0xABCDEF, 0xABCDEF},
        {drawnotcopypen, 0x123456, 0, 0xEDCBA9},
    };
    for (const auto& c : cases) {
        Surface s(5, 5, c.old);
        s.drawmode = c.mode;
        s.box(1, 1, 3, 3, c.pen, true);
        EXPECT_EQ(s.point(2, 2), c.expected) << "mode " << c.mode;
        EXPECT_EQ(s.point(0, 0), c.old);
    }
}

TEST(Surface, PolygonFillRules) {
    // A five-pointed star: its centre is inside by the winding rule, outside by alternate.
    std::vector<vertex> star;
    for (int k = 0; k < 5; ++k) {
        // Each step turns 144 degrees, two fifths of a circle, so every edge skips a corner and
        // the edges cross. The first corner is at the top, 50,10, because y grows downwards.
        double a = -M_PI / 2 + k * 4 * M_PI / 5;
        star.push_back({50 + 40 * std::cos(a), 50 + 40 * std::sin(a)});
    }
    for (int rule : {fillalternate, fillwinding}) {
        Surface s(100, 100);
        s.fillstyle = fillsolid;
        s.fillcolor = 0xFF;
        // Without an outline, only the fill can have coloured the pixels checked below.
        s.drawstyle = styleinvisible;
        s.fillrule = rule;
        s.polygon(star);
        // The edges go round the middle twice: an even number, so alternate leaves it open, while
        // winding fills any count other than zero. The tip at 50,20 is enclosed once and is filled
        // under both rules.
        EXPECT_EQ(s.point(50, 52), rule == fillwinding ? 0xFF : white);
        EXPECT_EQ(s.point(50, 20), 0xFF); // a point of the star
    }
}

TEST(Surface, PixelsOutsideAreIgnored) {
    Surface s(10, 10);
    // -1 cannot be mistaken for a colour, since colours run from 0 to 0xFFFFFF.
    EXPECT_EQ(s.point(-1, 0), -1);
    EXPECT_EQ(s.point(10, 3), -1);
    s.setpixel(-1, 5, 0);
    s.setpixel(10, 5, 0);
    s.pset(100, 100, 0);
    s.drawwidth = 9;
    // The centre is outside, but a pen 9 wide reaches about 4.5 pixels, and 0,0 is only 2.8 away.
    // Cutting must therefore go by the dot's extent and not by its centre.
    s.pset(-2, -2, 0); // partly inside
    EXPECT_EQ(s.point(0, 0), 0);
    Surface empty;
    EXPECT_EQ(empty.point(0, 0), -1);
    // A surface without size has no pixels to write to; these calls only have to return.
    empty.line(0, 0, 10, 10, 0);
    empty.box(0, 0, 5, 5, 0, true);
}

TEST(Surface, LinesFarOutsideAreCutQuickly) {
    Surface s(50, 50);
    s.line(-1e9, 25, 1e9, 25, 0);
    EXPECT_EQ(countcolour(s, 0), 50);
    s.drawwidth = 3;
    // 1e12 does not fit a 32-bit integer, so the line has to be cut while its coordinates are
    // still floating point.
    s.line(25, -1e12, 25, 1e12, 0xFF);
    EXPECT_EQ(s.point(25, 10), 0xFF);
}

TEST(Surface, TextMeasuresAndLandsWhereAsked) {
    Surface s(300, 100);
    s.fontname = "Arial";
    s.fontsize = 24;
    const int w = s.textwidth("Hello"), h = s.textheight("Hello");
    // The bounds are loose because the exact measures depend on the font the machine supplies.
    // What follows is checked against the measured w and h instead.
    EXPECT_GT(w, 40);
    EXPECT_LT(w, 120);
    EXPECT_GT(h, 24);
    EXPECT_LT(h, 50);
    EXPECT_GT(s.textwidth("Hello world"), w);
    s.printat(100, 20, "Hello");
    // Printing moves the current position on by the same width that textwidth reports, so text
    // printed next would join on.
    EXPECT_NEAR(s.currentx, 100 + w, 0.01);
    int minx = 1000, maxx = -1, miny = 1000, maxy = -1;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            if (s.point(x, y) != white) {
                minx = std::min(minx, x);
                maxx = std::max(maxx, x);
                miny = std::min(miny, y);
                maxy = std::max(maxy, y);
            }
    EXPECT_GE(minx, 100);
    EXPECT_LE(maxx, 100 + w);
    EXPECT_GE(miny, 20);
    EXPECT_LE(maxy, 20 + h);

    // Turned a quarter anticlockwise the text runs upwards from its corner.
    Surface t(100, 200);
    t.fontsize = 24;
    t.fontescapement = 900;
    t.printat(20, 150, "Hello");
    // Starts below the surface, so text that painted nothing fails the first bound. The text
    // climbs from y = 150 by its width, which puts its highest pixel near 150 - w, with 10 pixels
    // of play either way.
    int top = 1000;
    for (int y = 0; y < t.height(); ++y)
        for (int x = 0; x < t.width(); ++x)
            if (t.point(x, y) != white) top = std::min(top, y);
    EXPECT_LT(top, 150 - w + 10);
    EXPECT_GT(top, 150 - w - 10);
}

TEST(Surface, OpaqueTextFillsItsCell) {
    Surface s(200, 60, 0x00FF00);
    s.fonttransparent = false;
    s.backcolor = white;
    s.printat(10, 10, "ab");
    // The corner of the cell lies outside the letters' strokes, so it shows the background colour;
    // 5,5 is outside the cell and keeps the surface's own green.
    EXPECT_EQ(s.point(10, 10), white);
    EXPECT_EQ(s.point(5, 5), 0x00FF00);
}

TEST(Surface, ResizeKeepsTheTopLeft) {
    Surface s(4, 4, 0x10);
    s.setpixel(3, 3, 0x20);
    // Set after construction and different from 0x10, so that pixels gained by growing can be told
    // from old ones: 3,3 is the old far corner, 5,4 the new one.
    s.backcolor = 0x30;
    ASSERT_TRUE(s.resize(6, 5));
    EXPECT_EQ(s.point(3, 3), 0x20);
    EXPECT_EQ(s.point(5, 4), 0x30);
    // Shrinking to nothing counts as success and leaves a null surface.
    ASSERT_TRUE(s.resize(0, 0));
    EXPECT_TRUE(s.isnull());
}

// A thin line of no length paints nothing, but from width 2 on it leaves a round dot. The counts
// are squares with their corners taken off: 4 * 4 - 4 = 12, 5 * 5 - 4 = 21, 8 * 8 - 12 = 52, while
// widths 2 and 3 stay full squares.
TEST(SurfaceDots, ALineOfNoLengthIsADotAsWideAsThePen) {
    // Pen width, pixels of the dot, and its width across.
    struct {
        int width, pixels, across;
    } cases[] = {{2, 4, 2}, {3, 9, 3}, {4, 12, 4}, {5, 21, 5}, {8, 52, 8}};
    for (const auto& c : cases) {
        platform::Surface s(40, 40, platform::white);
        s.drawwidth = c.width;
        s.line(20, 20, 20, 20, 0);
        int pixels = 0, left = 40, right = -1;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                if (s.point(x, y) == 0) {
                    ++pixels;
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        EXPECT_EQ(pixels, c.pixels) << c.width;
        EXPECT_EQ(right - left + 1, c.across) << c.width;
        EXPECT_EQ(s.point(20, 20), 0) << c.width; // the dot covers its own pixel
        // A point set with the same pen is the same dot.
        platform::Surface dot(40, 40, platform::white);
        dot.drawwidth = c.width;
        dot.pset(20, 20, 0);
        // Compares the whole images, so the two dots must agree in place as well as in shape.
        EXPECT_EQ(dot.image(), s.image()) << c.width;
    }
}

// Figures that lie far off the surface or are far larger than it are cut to it: each ends
// quickly, touches no pixel outside, and paints what of it crosses the surface.
TEST(Surface, FiguresFarOutsideAreCutQuickly) {
    struct figure {
        const char* name;
        std::function<void(Surface&)> draw;
        int paints; // 1: something of it crosses the 60 x 40 surface, 0: nothing does,
                    // -1: not checked (a curve this large is drawn as an approximation)
    };
    const double far = 1e9;
    const figure figures[] = {
        {"huge circle through the surface", [&](Surface& s) { s.circle(30 - far, 20, far, 0); }, -1},
        {"huge filled circle",
         [&](Surface& s) {
             s.fillstyle = fillsolid;
             s.fillcolor = 0;
             s.circle(30, 20, far, 0);
         },
         1},
        {"circle far away",
         [&](Surface& s) {
             s.drawwidth = 5;
             s.circle(far, far, 10, 0);
         },
         0},
        {"huge arc", [&](Surface& s) { s.arc(30, 20 + far, far, 0, 1.0, 2.0); }, -1},
        {"huge pie",
         [&](Surface& s) {
             s.fillstyle = fillsolid;
             s.fillcolor = 0;
             // Runs from 0.1 to 6.0 radians, nearly the full 6.28, around a centre on the surface;
             // only a narrow wedge to the right stays open.
             s.arc(30, 20, far, 0, -0.1, -6.0);
         },
         1},
        {"huge polygon",
         [&](Surface& s) {
             s.fillstyle = fillsolid;
             s.fillcolor = 0;
             s.polygon({{-far, -far}, {far, -far}, {0, far}});
         },
         1},
        {"wide box outline far past",
         [&](Surface& s) {
             s.drawwidth = 9;
             // Only the top edge, at y = 10, crosses the surface; the other three lie a thousand
             // million pixels away.
             s.box(-far, 10, far, far, 0, false);
         },
         1},
        {"text far away",
         [&](Surface& s) {
             s.fontsize = 30;
             s.printat(far, -far, "far");
         },
         0},
        {"turned text off the left",
         [&](Surface& s) {
             // Half a turn makes the text run leftwards from x = -5, away from the surface.
             s.fontescapement = 1800;
             s.printat(-5, 30, "x");
         },
         0},
        {"wide dot far away",
         [&](Surface& s) {
             s.drawwidth = 18;
             s.pset(-far, far, 0);
         },
         0},
        {"dot far wider than the surface",
         [&](Surface& s) {
             s.drawwidth = 200000;
             s.pset(30, 20, 0);
         },
         1},
        {"line of no length, as wide",
         [&](Surface& s) {
             s.drawwidth = 200000;
             s.line(9, 9, 9, 9, 0);
         },
         1},
    };
    // Cut to the surface, each figure ends in a moment even on a loaded machine; the bound only
    // stops a figure drawn uncut, point by point along its full size, from blocking the suite.
    testsupport::watchdog guard("figures", std::chrono::seconds(60));
    for (const auto& f : figures) {
        SCOPED_TRACE(f.name);
        Surface s(60, 40);
        guard.arm(f.name);
        f.draw(s);
        // Counts whatever is no longer white, so paint of any colour is noticed. Figures marked -1
        // skip both checks and only have to finish.
        const int inked = 60 * 40 - countcolour(s, white);
        if (f.paints == 1) {
            EXPECT_GT(inked, 0);
        }
        if (f.paints == 0) {
            EXPECT_EQ(inked, 0);
        }
    }
}

// A filled box wholly beside the surface draws nothing and writes nowhere outside it (it
// once filled a row backwards past its end); one that overlaps draws only its part.
TEST(Surface, FilledBoxesBesideTheSurface) {
    // Once cut to the surface, a box beside it has its limits the wrong way round: columns 25 to
    // 40 become 25 to 19 on a surface 20 wide. That must be taken as empty. The box over the right
    // edge keeps columns 18 and 19 of row 0, hence 2.
    struct {
        const char* name;
        double x1, y1, x2, y2;
        int inked;
    } cases[] = {
        {"right of it", 25, 2, 40, 8, 0},
        {"left of it", -30, 2, -5, 8, 0},
        {"above it", 2, -9, 8, -1, 0},
        {"below it, far", 2, 1e9, 8, 2e9, 0},
        {"over the right edge", 18, 0, 40, 0, 2},
        {"over every edge", -5, -5, 50, 50, 20 * 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Surface s(20, 10);
        s.box(c.x1, c.y1, c.x2, c.y2, 0, true);
        EXPECT_EQ(countcolour(s, 0), c.inked);
    }
}

// The toolkit's wide fills and wide-pen lines may leave the upper halves of the wide vector
// registers in use, which slows all plain vector arithmetic after them several times over (the
// formula evaluator's among it). Every such drawing of a picture leaves them settled. Where the
// processor cannot tell their state, the checks hold trivially.
TEST(Surface, DrawingLeavesTheWideVectorRegistersSettled) {
    struct row {
        const char* what;
        std::function<void(Surface&)> draw;
    };
    const row rows[] = {
        {"clearing", [](Surface& s) { s.cls(); }},
        {"filling", [](Surface& s) { s.fill(0x123456); }},
        {"a wide line",
         [](Surface& s) {
             s.drawwidth = 3;
             s.line(10, 10, 250, 10, black);
             s.line(20, 5, 20, 190, black);
         }},
        {"a wide slanted line",
         [](Surface& s) {
             s.drawwidth = 5;
             s.line(3, 7, 280, 160, 0xFF);
         }},
        {"large text",
         [](Surface& s) {
             s.fontsize = 48;
             s.printat(10, 10, "x y");
         }},
        {"small text",
         [](Surface& s) {
             s.fontsize = 10;
             s.printat(100, 100, "-0.25");
         }},
    };
    for (const row& r : rows) {
        Surface s(300, 200);
        r.draw(s);
        // The state belongs to the processor and not to the surface, so it is read straight after
        // the drawing, before other work can change it.
        EXPECT_FALSE(vectorunitsunsettled()) << r.what;
    }
    // Checks the pair itself: after settling, the query must report nothing unsettled.
    settlevectorunits();
    EXPECT_FALSE(vectorunitsunsettled());
}
