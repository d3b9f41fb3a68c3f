// The arithmetic of the desktop capture: the scale search, the band and the wait.
#include <gtest/gtest.h>

#include "board/capture.h"

TEST(capture, thescalesearchfindsthedesktopsfactorinhundredths) {
    struct scalecase {
        int sw, sh;
        int desktopw, desktoph;
        double expected;
    };
    const scalecase cases[] = {
        {1920, 1080, 1920, 1080, 1.0}, // the same size: settles just below 1
        {1536, 864, 1920, 1080, 1.25}, // the system scales the program by 1.25
        {1280, 720, 1920, 1080, 1.5},   {1024, 768, 2048, 1536, 2.0},
        {1920, 1080, 1000, 1000, 0.52}, // held by the smaller of the two ratios
        {800, 600, 0, 0, 0.0},          // nothing readable
    };
    for (const scalecase& c : cases) {
        SCOPED_TRACE(c.expected);
        const double r = board::desktopscale(
            c.sw, c.sh, [&](int x, int y) { return x >= 0 && y >= 0 && x < c.desktopw && y < c.desktoph; });
        EXPECT_DOUBLE_EQ(r, c.expected);
    }
}

TEST(capture, thebandneedsmorethanthreepixelseachwayandisthesameeitherway) {
    struct bandcase {
        QPoint start, pointer;
        QRect expected;
    };
    const bandcase cases[] = {
        {{100, 100}, {200, 150}, {100, 100, 101, 51}},
        {{200, 150}, {100, 100}, {100, 100, 101, 51}}, // up and to the left
        {{200, 100}, {100, 150}, {100, 100, 101, 51}}, // down and to the left
        {{100, 100}, {104, 104}, {100, 100, 5, 5}},    // 4 pixels: the smallest band
        {{100, 100}, {103, 200}, {}},                  // 3 across
        {{100, 100}, {200, 97}, {}},                   // 3 up
        {{100, 100}, {100, 100}, {}},
    };
    for (const bandcase& c : cases) {
        SCOPED_TRACE(c.pointer.x());
        EXPECT_EQ(board::captureband(c.start, c.pointer), c.expected);
    }
}

TEST(capture, thewaitendsafteritssecondsalsoacrossmidnight) {
    struct waitcase {
        double t0, t;
        bool over;
    };
    const waitcase cases[] = {
        {1000, 1002.9, false}, {1000, 1003, false},  {1000, 1003.01, true},
        {86399, 86400, false}, {86399, 1.5, false},  {86399, 2.01, true}, // past midnight
        {86398.5, 0.5, false}, {86398.5, 1.6, true},
    };
    for (const waitcase& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(board::waitover(c.t0, c.t, 3), c.over);
    }
}
