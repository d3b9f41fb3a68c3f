// The present drawing of figures against the earlier one (surface_reference.cpp): on random
// backgrounds, with random pens, modes, styles, fills and points in and far beyond the
// surface, every pixel must come out the same.
#include <cstdint>
#include <functional>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/surface.h"
#include "surface_reference.h"

using namespace platform;
using platformtest::referencesurface;

namespace {

// Raw draws of one seeded generator, so every run meets the same cases.
struct dice {
    std::mt19937 rng;
    explicit dice(unsigned seed) : rng(seed) {}
    int upto(int n) { return int(rng() % unsigned(n)); } // 0 .. n-1
    bool oneIn(int n) { return upto(n) == 0; }
    int colour() { return int(rng() & 0xFFFFFF); }
    // A coordinate mostly on or near a surface of size `size`, now and then far outside, or
    // with a fraction that rounds either way.
    double coordinate(int size) {
        const int kind = upto(20);
        if (kind == 0) return (upto(2) ? 1 : -1) * double(1000 + upto(200000));
        if (kind == 1) return double(upto(size + 1)) + 0.5;
        return double(upto(size + 80) - 40) + (kind == 2 ? 0.25 * upto(4) : 0.0);
    }
};

// Sets a random drawing state on both surfaces alike.
void randomstate(dice& d, Surface& a, Surface& b) {
    static const int modes[] = {drawcopypen, drawcopypen,  drawcopypen,    drawinvert, drawxorpen,
                                drawmaskpen, drawmergepen, drawnotcopypen, drawnop};
    static const int widths[] = {1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 17, 24};
    const int width = widths[d.upto(16)];
    const int mode = d.oneIn(10) ? 1 + d.upto(16) : modes[d.upto(9)];
    const int style = d.upto(7);
    const int fill = d.upto(2) ? fillsolid : filltransparent;
    const int rule = d.upto(2) ? fillalternate : fillwinding;
    const int fore = d.colour(), fillc = d.colour(), back = d.colour();
    for (Surface* s : {&a, &b}) {
        s->drawwidth = width;
        s->drawmode = mode;
        s->drawstyle = style;
        s->fillstyle = fill;
        s->fillrule = rule;
        s->forecolor = fore;
        s->fillcolor = fillc;
        s->backcolor = back;
    }
}

void noisefill(Surface& s, unsigned seed) {
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) {
            seed = seed * 1103515245u + 12345u;
            s.setpixel(x, y, int((seed >> 8) & 0xFFFFFF));
        }
}

// The first pixel where two surfaces differ, or an empty text.
std::string firstdifference(const Surface& a, const Surface& b) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.point(x, y) != b.point(x, y))
                return std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(a.point(x, y)) +
                       " instead of " + std::to_string(b.point(x, y));
    return {};
}

// One kind of figure: draws the same random figure on the present and the earlier surface.
struct figurekind {
    const char* name;
    std::function<void(dice&, Surface&, referencesurface&)> draw;
};

std::vector<vertex> randompoints(dice& d, int w, int h) {
    std::vector<vertex> pts;
    const int n = d.oneIn(12) ? 1 + d.upto(2) : 3 + d.upto(8);
    for (int i = 0; i < n; ++i) {
        if (i > 0 && d.oneIn(10))
            pts.push_back(pts.back()); // a repeated corner
        else
            pts.push_back({d.coordinate(w), d.coordinate(h)});
    }
    return pts;
}

const figurekind kinds[] = {
    {"polygon",
     [](dice& d, Surface& a, referencesurface& b) {
         const auto pts = randompoints(d, a.width(), a.height());
         a.polygon(pts);
         b.polygon(pts);
     }},
    {"line",
     [](dice& d, Surface& a, referencesurface& b) {
         const double x1 = d.coordinate(a.width()), y1 = d.coordinate(a.height());
         const double x2 = d.oneIn(8) ? x1 : d.coordinate(a.width());
         const double y2 = d.oneIn(8) ? y1 : d.coordinate(a.height());
         a.line(x1, y1, x2, y2, a.forecolor);
         b.line(x1, y1, x2, y2, b.forecolor);
     }},
    {"box",
     [](dice& d, Surface& a, referencesurface& b) {
         const double x1 = d.coordinate(a.width()), y1 = d.coordinate(a.height());
         const double x2 = d.coordinate(a.width()), y2 = d.coordinate(a.height());
         const bool filled = d.oneIn(3);
         a.box(x1, y1, x2, y2, a.forecolor, filled);
         b.box(x1, y1, x2, y2, b.forecolor, filled);
     }},
    {"ellipse",
     [](dice& d, Surface& a, referencesurface& b) {
         const double cx = d.coordinate(a.width()), cy = d.coordinate(a.height());
         const double r = d.upto(60) + 0.5 * d.upto(2), aspect = 0.25 + 0.25 * d.upto(8);
         a.circle(cx, cy, r, a.forecolor, aspect);
         b.circle(cx, cy, r, b.forecolor, aspect);
     }},
    {"arc or pie",
     [](dice& d, Surface& a, referencesurface& b) {
         const double cx = d.coordinate(a.width()), cy = d.coordinate(a.height());
         const double r = 1 + d.upto(60), aspect = 0.5 + 0.25 * d.upto(4);
         const double s = (d.upto(2) ? -1 : 1) * 0.1 * (1 + d.upto(62));
         const double e = (d.upto(2) ? -1 : 1) * 0.1 * (1 + d.upto(62));
         a.arc(cx, cy, r, a.forecolor, s, e, aspect);
         b.arc(cx, cy, r, b.forecolor, s, e, aspect);
     }},
    {"dot",
     [](dice& d, Surface& a, referencesurface& b) {
         const double x = d.coordinate(a.width()), y = d.coordinate(a.height());
         a.pset(x, y, a.forecolor);
         b.pset(x, y, b.forecolor);
     }},
    {"text",
     [](dice& d, Surface& a, referencesurface& b) {
         static const char* texts[] = {"Vimrano", "x = 3,5", "Wg|", "π ÷ √", "☺ ⌨ 😀"};
         const std::string text = texts[d.upto(5)];
         const double size = 8 + d.upto(30);
         const int turn = d.oneIn(3) ? 10 * d.upto(360) : 0;
         const bool opaque = d.oneIn(3), bold = d.oneIn(2);
         const double x = d.upto(a.width() + 20) - 10, y = d.upto(a.height() + 20) - 10;
         for (Surface* s : {static_cast<Surface*>(&a), static_cast<Surface*>(&b)}) {
             s->fontsize = size;
             s->fontescapement = turn;
             s->fonttransparent = !opaque;
             s->fontbold = bold;
             s->currentx = x;
             s->currenty = y;
         }
         a.print(text);
         b.print(text);
     }},
};

} // namespace

// Each kind of figure, many times, each on a fresh random background of a random size.
TEST(SurfaceExact, FiguresMatchTheEarlierDrawingPixelForPixel) {
    for (const figurekind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        dice d(20261213u);
        const int cases = std::string(kind.name) == "text" ? 120 : 600;
        for (int c = 0; c < cases; ++c) {
            const int w = d.oneIn(20) ? 1 + d.upto(3) : 20 + d.upto(140);
            const int h = d.oneIn(20) ? 1 + d.upto(3) : 20 + d.upto(120);
            Surface a(w, h);
            referencesurface b(w, h);
            const unsigned seed = unsigned(d.rng());
            noisefill(a, seed);
            noisefill(b, seed);
            randomstate(d, a, b);
            kind.draw(d, a, b);
            const std::string diff = firstdifference(a, b);
            ASSERT_TRUE(diff.empty()) << "case " << c << " (" << w << " x " << h << ", width " << a.drawwidth
                                      << ", mode " << a.drawmode << ", style " << a.drawstyle << "): " << diff;
            ASSERT_EQ(a.currentx, b.currentx);
            ASSERT_EQ(a.currenty, b.currenty);
        }
    }
}

// Many figures drawn one over another, as a picture is built, in the copy and invert modes:
// what one figure leaves is what the next one draws on.
TEST(SurfaceExact, AStackOfFiguresMatchesTheEarlierDrawing) {
    dice d(77u);
    for (int round = 0; round < 40; ++round) {
        Surface a(160, 140);
        referencesurface b(160, 140);
        for (int k = 0; k < 25; ++k) {
            randomstate(d, a, b);
            kinds[d.upto(6)].draw(d, a, b);
        }
        const std::string diff = firstdifference(a, b);
        ASSERT_TRUE(diff.empty()) << "round " << round << ": " << diff;
    }
}

// Figures whose area is larger than the kept mask images, and thin and wide ones after them
// on a small surface, so a kept image is grown, given up and used again in every shape.
TEST(SurfaceExact, LargeAndSmallFiguresInTurn) {
    struct {
        int w, h;
        int width;
        std::vector<vertex> points;
    } cases[] = {
        {1200, 1000, 6, {{5, 5}, {1190, 40}, {1100, 990}, {30, 900}}},
        {40, 30, 3, {{5, 5}, {30, 8}, {20, 25}}},
        {3000, 20, 9, {{12, 10}, {2985, 9}, {1500, 11}}},
        {20, 3000, 2, {{10, 12}, {9, 2985}, {11, 1500}}},
        {700, 700, 5, {{20, 30}, {650, 12}, {600, 640}, {40, 600}}},
        {60, 50, 1, {{2, 2}, {57, 3}, {30, 47}}},
        {1200, 1000, 12, {{600, 20}, {1180, 500}, {600, 980}, {20, 500}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        Surface a(c.w, c.h);
        referencesurface b(c.w, c.h);
        for (Surface* s : {static_cast<Surface*>(&a), static_cast<Surface*>(&b)}) {
            s->drawwidth = c.width;
            s->fillstyle = fillsolid;
            s->fillcolor = 0x3366CC;
            s->forecolor = 0x112233;
        }
        a.polygon(c.points);
        b.polygon(c.points);
        a.line(c.points[0].x, c.points[0].y, c.points[1].x, c.points[1].y, 0x00FF00);
        b.line(c.points[0].x, c.points[0].y, c.points[1].x, c.points[1].y, 0x00FF00);
        a.circle(c.w / 2.0, c.h / 2.0, std::min(c.w, c.h) / 2.0 - 8, 0xFF00FF);
        b.circle(c.w / 2.0, c.h / 2.0, std::min(c.w, c.h) / 2.0 - 8, 0xFF00FF);
        const std::string diff = firstdifference(a, b);
        EXPECT_TRUE(diff.empty()) << diff;
    }
}
