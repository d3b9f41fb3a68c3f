#include <cmath>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "graphers/axes.h"
#include "graphers/graphkit.h"
#include "platform/surface.h"
#include "services/numtext.h"
#include "support/screens.h"

using namespace graphers;

namespace {
const std::string pi = pisign;
}

TEST(Axes, TickStepTakesTheFirstStepAbove19Pixels) {
    struct row {
        double s, u, expected;
    };
    for (const row& r : {row{1, 0.05, 1}, row{1, 0.1, 2}, row{1, 0.5, 10}, row{3, 1, 30}, row{9.5, 0.5, 19},
                         row{0.001, 0.001, 0.02}}) {
        EXPECT_DOUBLE_EQ(tickstep(r.s, r.u), r.expected) << r.s << " " << r.u;
    }
}

TEST(Axes, AutoStepGivesSixToTwentySteps) {
    struct row {
        double r, expected;
    };
    for (const row& r : {row{10, 1}, row{8, 0.5}, row{20, 2}, row{0.35, 0.05}, row{3.16, 0.2}}) {
        EXPECT_DOUBLE_EQ(autostep(r.r), r.expected) << r.r;
    }
}

TEST(Axes, TickLabelPicksTheShortestText) {
    struct row {
        double v, s;
        bool inpi;
        std::string expected;
    };
    const double p = graphpi;
    for (const row& r :
         {row{0.30000000000000004, 0.1, false, "0.3"}, row{p / 2, p / 2, true, "1/2" + pi}, row{p, p / 2, true, pi},
          row{-2 * p, p / 2, true, "-2" + pi}, row{-p, p, true, "-" + pi}, row{0.5, 0.5, true, "0.5"},
          row{1.0 / 3, 1.0 / 3, false, "1/3"}, row{0.125, 0.125, false, "0.125"}, row{2.5e-7, 2.5e-7, false, "2.5E-7"},
          row{1.2e7, 1e6, false, "1.2E7"}, row{0, 1, true, "0"}, row{2.5e-7, 0, false, "2.5E-7"}}) {
        EXPECT_EQ(ticklabel(r.v, r.s, r.inpi), r.expected) << r.v;
    }
}

TEST(Axes, PiText) {
    EXPECT_EQ(pitext("1"), pi);
    EXPECT_EQ(pitext("-1"), "-" + pi);
    EXPECT_EQ(pitext("3/4"), "3/4" + pi);
    EXPECT_EQ(textlength("1/2" + pi), 4);
}

TEST(Axes, FitRangesWithShowXAxis) {
    struct row {
        double ymin, ymax, emin, emax;
    };
    for (const row& r : {row{2, 10, -0.5, 10}, row{-3, -1, -3, 0.15}, row{-5, 5, -5, 5}}) {
        double xmin = 0, xmax = 1, ymin = r.ymin, ymax = r.ymax;
        const double shift = fitranges(xmin, xmax, ymin, ymax, true, false, false, 621, 1.04);
        EXPECT_NEAR(ymin, r.emin, 1e-12);
        EXPECT_NEAR(ymax, r.emax, 1e-12);
        EXPECT_EQ(shift, 0);
        EXPECT_EQ(xmin, 0);
        EXPECT_EQ(xmax, 1);
    }
}

TEST(Axes, FitRangesSameRatioAndShowYAxisShift) {
    double xmin = 0, xmax = 10, ymin = 0, ymax = 10;
    double shift = fitranges(xmin, xmax, ymin, ymax, false, false, true, 600, 1.04);
    EXPECT_NEAR(xmin, -2.8, 1e-12);
    EXPECT_NEAR(xmax, 12.8, 1e-12);
    EXPECT_NEAR(shift, 2.8, 1e-12);
    EXPECT_EQ(ymin, 0);
    EXPECT_EQ(ymax, 10);

    // Show y-axis on a range right of 0: xmin moves to minus a twentieth of the range.
    xmin = 2, xmax = 10, ymin = -1, ymax = 1;
    shift = fitranges(xmin, xmax, ymin, ymax, false, true, false, 600, 1.04);
    EXPECT_NEAR(xmin, -0.5, 1e-12);
    EXPECT_NEAR(shift, 2.5, 1e-12);

    // A narrow x range under same ratio: the y range is widened instead.
    xmin = 0, xmax = 10, ymin = 0, ymax = 1;
    shift = fitranges(xmin, xmax, ymin, ymax, false, false, true, 600, 1.04);
    EXPECT_EQ(shift, 0);
    EXPECT_NEAR(ymax - ymin, 10 * (400.0 / 600) / 1.04, 1e-12);
    EXPECT_NEAR((ymin + ymax) / 2, 0.5, 1e-12);
}

namespace {

struct picture {
    platform::Surface s{621, 400, 0xF7FFFF};
    picture() {
        s.fontname = "Arial";
        s.fontbold = false;
    }
    int count(int colour, int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (s.point(x, y) == colour) ++n;
        return n;
    }
};

} // namespace

TEST(Axes, DrawAxesPlacesAxesGridAndLabels) {
    picture p;
    drawaxes(p.s, 621, -5, 5, -5, 5, 1, 1, false, false);
    screenshot(p.s, "graphers_axes_plain.png");
    // The axes cross at the middle: column 310.5, row 199.
    EXPECT_EQ(p.s.point(310, 5), platform::black);
    EXPECT_EQ(p.s.point(5, 199), platform::black);
    // A grid line at x = 1: column 372.6.
    EXPECT_GT(p.count(gridcolour, 371, 100, 374, 100), 0);
    // Tick labels below the x axis.
    EXPECT_GT(p.count(platform::black, 360, 205, 385, 225), 4);
    EXPECT_EQ(p.s.drawwidth, 3);
    EXPECT_EQ(p.s.fontsize, 10);
}

TEST(Axes, DrawAxesPiGridInPiUnits) {
    picture p;
    drawaxes(p.s, 621, -7, 7, -2, 2, autostep(14), autostep(4), true, false);
    screenshot(p.s, "graphers_axes_pi.png");
    // The pi grid line at x = pi: column 621 * (pi + 7) / 14.
    const int c = int(621 * (graphpi + 7) / 14);
    EXPECT_GT(p.count(pigridcolour, c - 1, 50, c + 1, 50), 0);
}

TEST(Axes, XAxisAtTheEdges) {
    picture bottom;
    drawaxes(bottom.s, 621, -5, 5, 0, 10, 1, 1, false, false);
    EXPECT_EQ(bottom.s.point(100, 399), platform::black);
    picture top;
    drawaxes(top.s, 621, -5, 5, -10, 0, 1, 1, false, false);
    EXPECT_NE(top.s.point(100, 0), platform::black); // Y0 = 400: no axis drawn
    // The labels then go along the top edge.
    EXPECT_GT(top.count(platform::black, 0, 0, 620, 15), 0);
}

TEST(Axes, DrawAxesEndsWhenTheStepIsLostInPrecision) {
    // An x range of 5E-13 at x = 1000 with a step of 5E-14: x + step == x.
    picture p;
    const double lo = 1000, hi = 1000 + 5e-13;
    drawaxes(p.s, 621, lo, hi, 0, 1, 5e-14, 0.1, true, true);
    drawaxes(p.s, 621, lo, hi, lo, hi, 5e-14, 5e-14, false, false);
    SUCCEED();
}

TEST(Axes, FractionPrecheckNeverHidesAFraction) {
    // Wherever the fraction search finds a fraction, the precheck lets it run.
    std::mt19937 random(19);
    std::uniform_real_distribution<double> any(-50, 50);
    std::uniform_int_distribution<int> num(-20000, 20000), den(1, 9999);
    int skipped = 0;
    for (int i = 0; i < 20000; ++i) {
        const double v = i % 2 ? any(random) : double(num(random)) / den(random);
        const std::string f = services::tofraction(v);
        if (!mayhavefraction(v)) {
            ++skipped;
            EXPECT_EQ(f, "") << v;
        }
    }
    for (const double v : {graphpi / graphpi, 0.5 / graphpi, 1.0 / 3, 2.0 / 9999, 9998.0 / 9999, 1e-10, 123456.25})
        if (!mayhavefraction(v)) {
            EXPECT_EQ(services::tofraction(v), "") << v;
        }
    EXPECT_GT(skipped, 5000); // irrational-looking values are skipped
}

// The axes and tick marks are filled in as bars; a bar must cover exactly the pixels of the
// picture's own 3-pixel line between the same whole-pixel ends, also where it leaves the picture.
TEST(Axes, WideBarsCoverTheWideLinesPixels) {
    struct row {
        int x1, y1, x2, y2;
    };
    const row rows[] = {{10, 5, 10, 30},  {10, 30, 10, 5},  {0, 0, 0, 49},    {59, 10, 59, 20},  {30, -5, 30, 70},
                        {-1, 10, -1, 20}, {60, 10, 60, 20}, {61, 10, 61, 20}, {20, 10, 20, 11},  {20, 10, 20, 14},
                        {5, 10, 50, 10},  {50, 10, 5, 10},  {0, 0, 59, 0},    {0, 49, 60, 49},   {-10, 25, 80, 25},
                        {10, -1, 20, -1}, {10, 50, 20, 50}, {10, 51, 20, 51}, {-500, 3, 900, 3}, {7, -900, 7, 900}};
    for (const row& r : rows) {
        platform::Surface bar(60, 50), line(60, 50);
        // A background of many colours, so that a pixel painted twice or left out shows.
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 60; ++x) {
                const int c = (x * 2654435761u + y * 40503u) & 0xFFFFFF;
                bar.setpixel(x, y, c);
                line.setpixel(x, y, c);
            }
        thickbar(bar, r.x1, r.y1, r.x2, r.y2, platform::black);
        line.drawwidth = 3;
        line.line(r.x1, r.y1, r.x2, r.y2, platform::black);
        int differing = 0;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 60; ++x) differing += bar.point(x, y) != line.point(x, y);
        EXPECT_EQ(differing, 0) << r.x1 << "," << r.y1 << " - " << r.x2 << "," << r.y2;
    }
}

// An axis that falls on half a pixel lies where the picture's lines round it: halves go to the
// even neighbour (the y axis at column 310.5 takes 309..311, the x axis at row 199 198..200).
TEST(Axes, AxesOnHalfPixelsRoundToTheEvenNeighbour) {
    picture p;
    drawaxes(p.s, 621, -5, 5, -5, 5, 1, 1, false, false);
    for (const int y : {140, 180, 300}) {
        EXPECT_NE(p.s.point(308, y), platform::black) << y;
        for (int x = 309; x <= 311; ++x) EXPECT_EQ(p.s.point(x, y), platform::black) << x << "," << y;
        EXPECT_NE(p.s.point(312, y), platform::black) << y;
    }
    for (const int x : {30, 150, 530}) {
        EXPECT_NE(p.s.point(x, 197), platform::black) << x;
        for (int y = 198; y <= 200; ++y) EXPECT_EQ(p.s.point(x, y), platform::black) << x << "," << y;
        EXPECT_NE(p.s.point(x, 201), platform::black) << x;
    }
    // The tick mark at x = 1 (column 372.6): columns 372..374 from row 196 to row 202.
    for (int y = 196; y <= 202; ++y)
        for (int x = 372; x <= 374; ++x) EXPECT_EQ(p.s.point(x, y), platform::black) << x << "," << y;
    EXPECT_NE(p.s.point(371, 196), platform::black);
    EXPECT_NE(p.s.point(375, 196), platform::black);
    EXPECT_NE(p.s.point(373, 195), platform::black);
}
