// Block copies: clipping, raster operations, the colour key, alpha, stretching, mirroring and
// the parallelogram copy.
#include <gtest/gtest.h>

#include "platform/blits.h"

using namespace platform;

namespace {

Surface numbered(int w, int h) {
    Surface s(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s.setpixel(x, y, x + 256 * y + 0x10000);
    return s;
}

int col(int pixel) { return pixel & 0xFF; }
int row(int pixel) { return (pixel >> 8) & 0xFF; }

} // namespace

TEST(Blits, ClipAdjustsPositionsAndSizes) {
    struct {
        int sw, sh, dw, dh;
        int w, h, xs, ys, xd, yd;
        int ew, eh, exs, eys, exd, eyd;
    } cases[] = {
        // A negative destination moves the source along and shrinks the block.
        {200, 200, 200, 200, 100, 50, 20, 0, -10, 5, 90, 50, 30, 0, 0, 5},
        // A negative source moves the destination along.
        {200, 200, 200, 200, 100, 50, -7, -3, 0, 0, 93, 47, 0, 0, 7, 3},
        // Overhangs: the smaller of the two cuts wins.
        {50, 40, 80, 80, 100, 100, 10, 0, 0, 0, 40, 40, 10, 0, 0, 0},
        {80, 80, 50, 40, 100, 100, 0, 0, 20, 10, 30, 30, 0, 0, 20, 10},
        // Wholly outside: nothing left.
        {50, 50, 50, 50, 10, 10, 60, 0, 0, 0, -10, 10, 60, 0, 0, 0},
    };
    for (const auto& c : cases) {
        int w = c.w, h = c.h, xs = c.xs, ys = c.ys, xd = c.xd, yd = c.yd;
        blitclip(c.sw, c.sh, c.dw, c.dh, w, h, xs, ys, xd, yd);
        EXPECT_EQ(w, c.ew);
        EXPECT_EQ(h, c.eh);
        EXPECT_EQ(xs, c.exs);
        EXPECT_EQ(ys, c.eys);
        EXPECT_EQ(xd, c.exd);
        EXPECT_EQ(yd, c.eyd);
    }
}

TEST(Blits, TransparentBlitAtNegativeDestination) {
    Surface src = numbered(120, 20), dest(100, 30, 0);
    transparentblit(dest, -10, 5, 100, 10, src, 3, 2, white);
    // Destination column 0 holds source column 13; the block is 90 wide.
    EXPECT_EQ(col(dest.point(0, 5)), 13);
    EXPECT_EQ(row(dest.point(0, 5)), 2);
    EXPECT_EQ(col(dest.point(89, 14)), 13 + 89);
    EXPECT_EQ(dest.point(90, 5), 0);
    EXPECT_EQ(dest.point(0, 4), 0);
    EXPECT_EQ(dest.point(0, 15), 0);
    // Wholly outside, or from an empty surface: nothing happens, nothing is read.
    Surface before = dest;
    transparentblit(dest, -500, 0, 100, 10, src, 0, 0, white);
    transparentblit(dest, 0, 0, 100, 10, Surface(), 0, 0, white);
    transparentblit(dest, 0, 0, 100, 10, src, 500, 500, white);
    EXPECT_TRUE(dest.image() == before.image());
}

TEST(Blits, ColourKeyIsExactWhiteOnly) {
    const int colours[] = {0xFFFFFF, 0xFFFFF7, 0xFFFFFE, 0xFEFFFF, 0xFFFEFF, 0x000000, 0x808080};
    Surface src(7, 1), dest(7, 1, 0x0000FF);
    for (int i = 0; i < 7; ++i) src.setpixel(i, 0, colours[i]);
    transparentblit(dest, 0, 0, 7, 1, src, 0, 0, white);
    EXPECT_EQ(dest.point(0, 0), 0x0000FF);
    for (int i = 1; i < 7; ++i) EXPECT_EQ(dest.point(i, 0), colours[i]) << i;
}

TEST(Blits, RasterOperations) {
    struct {
        int op, s, d, expected;
    } cases[] = {
        {blitcopy, 0x123456, 0xABCDEF, 0x123456},   {blitpaint, 0x0F0000, 0x0000F0, 0x0F00F0},
        {blitand, 0xFFFFFF, 0x123456, 0x123456},    {blitand, 0x000000, 0x123456, 0x000000},
        {blitinvert, 0xFFFFFF, 0x123456, 0xEDCBA9},
    };
    for (const auto& c : cases) {
        Surface src(3, 3, c.s), dest(3, 3, c.d);
        bitblt(dest, 1, 1, 5, 5, src, 0, 0, c.op);
        EXPECT_EQ(dest.point(2, 2), c.expected) << c.op;
        EXPECT_EQ(dest.point(0, 0), c.d);
    }
}

TEST(Blits, CopyWithinOneSurfaceReadsBeforeWriting) {
    for (int dx : {-3, 0, 3})
        for (int dy : {-2, 0, 2}) {
            Surface s = numbered(20, 20);
            bitblt(s, 5 + dx, 5 + dy, 10, 10, s, 5, 5);
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 10; ++x) {
                    int p = s.point(5 + dx + x, 5 + dy + y);
                    ASSERT_EQ(col(p), 5 + x);
                    ASSERT_EQ(row(p), 5 + y);
                }
        }
}

TEST(Blits, AlphaBlendsWithOneOpacity) {
    struct {
        int alpha, expected;
    } cases[] = {{0, 0xFFFFFF}, {255, 0x000000}, {128, 0x7F7F7F}, {64, 0xBFBFBF}};
    for (const auto& c : cases) {
        Surface src(2, 2, 0), dest(2, 2, white);
        alphablit(dest, 0, 0, 2, 2, src, 0, 0, c.alpha);
        EXPECT_EQ(dest.point(1, 1), c.expected) << c.alpha;
    }
}

TEST(Blits, StretchNearestAndMirrored) {
    Surface src = numbered(4, 2);
    Surface big(8, 4, 0);
    stretchblt(big, 0, 0, 8, 4, src, 0, 0, 4, 2, stretchnearest);
    EXPECT_EQ(col(big.point(0, 0)), 0);
    EXPECT_EQ(col(big.point(1, 0)), 0);
    EXPECT_EQ(col(big.point(7, 3)), 3);
    EXPECT_EQ(row(big.point(7, 3)), 1);

    // A negative width runs from x + w to x - 1 and mirrors left to right.
    Surface mirrored(4, 2, 0);
    stretchblt(mirrored, 4, 0, -4, 2, src, 0, 0, 4, 2, stretchnearest);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(col(mirrored.point(x, 0)), 3 - x);
    Surface flipped(4, 2, 0);
    stretchblt(flipped, 0, 2, 4, -2, src, 0, 0, 4, 2, stretchnearest);
    EXPECT_EQ(row(flipped.point(0, 0)), 1);

    // Clipped at the destination's edges without reading outside the source.
    Surface small(3, 3, 0);
    stretchblt(small, -2, -2, 8, 4, src, 0, 0, 4, 2, stretchnearest);
    EXPECT_EQ(col(small.point(0, 0)), 1);
}

TEST(Blits, HalftoneAverages) {
    Surface checker(2, 2, white);
    checker.setpixel(0, 0, 0);
    checker.setpixel(1, 1, 0);
    Surface one(1, 1, 0x0000FF);
    stretchblt(one, 0, 0, 1, 1, checker, 0, 0, 2, 2, stretchhalftone);
    int p = one.point(0, 0);
    EXPECT_NEAR(p & 0xFF, 128, 2);
    EXPECT_EQ(p & 0xFF, (p >> 8) & 0xFF);

    Surface src = numbered(4, 2), mirrored(4, 2, 0);
    stretchblt(mirrored, 4, 0, -4, 2, src, 0, 0, 4, 2, stretchhalftone);
    EXPECT_EQ(col(mirrored.point(0, 0)), 3);
    EXPECT_EQ(col(mirrored.point(3, 1)), 0);
}

TEST(Blits, ParallelogramMapsTheCorners) {
    // A quarter turn: the source's top edge goes down the destination's left side... turned
    // anticlockwise, so the upper-left corner lands at the lower left.
    Surface src = numbered(3, 2), dest(2, 3, 0);
    const vertex corners[3] = {{0, 3}, {0, 0}, {2, 3}};
    plgblt(dest, corners, src, 0, 0, 3, 2);
    EXPECT_EQ(col(dest.point(0, 2)), 0);
    EXPECT_EQ(row(dest.point(0, 2)), 0);
    EXPECT_EQ(col(dest.point(0, 0)), 2);
    EXPECT_EQ(row(dest.point(1, 2)), 1);
    // An identity parallelogram is a plain copy.
    Surface copy(3, 2, 0);
    const vertex same[3] = {{0, 0}, {3, 0}, {0, 2}};
    plgblt(copy, same, src, 0, 0, 3, 2);
    EXPECT_TRUE(copy.image() == src.image());
}

TEST(Blits, CopyRegionShowsTheSourceUnderThePicture) {
    Surface src = numbered(50, 50), pic(5, 5, 0);
    copyregion(pic, 10, 8, src, 20, 30);
    EXPECT_EQ(pic.width(), 10);
    EXPECT_EQ(pic.height(), 8);
    EXPECT_EQ(col(pic.point(0, 0)), 20);
    EXPECT_EQ(row(pic.point(9, 7)), 37);
    pic.backcolor = 0x00FF00;
    clearpicture(pic);
    EXPECT_EQ(pic.point(3, 3), 0x00FF00);
}

// A stretch whose destination rectangle runs far past the destination surface only works on
// the part that shows: it neither builds the whole stretched picture nor reads outside it.
TEST(Blits, HugeStretchesWorkOnlyOnWhatShows) {
    struct {
        double xd, yd, wd, hd;
        int mode;
        int expectedcol, expectedrow; // of the pixel at (0, 0)
    } cases[] = {
        {0, 0, 1e6, 1e6, stretchhalftone, 0, 0},
        {0, 0, 1e6, 1e6, stretchnearest, 0, 0},
        {-999990, -999990, 1e6, 1e6, stretchhalftone, 3, 1}, // the far corner shows
        {1e6, 0, -1e6, 1e6, stretchhalftone, 3, 0},          // mirrored
        {0, 0, 1e8, 40000, stretchhalftone, 0, 0},
    };
    const Surface src = numbered(4, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.xd << "," << c.yd << " " << c.wd << "x" << c.hd << " mode " << c.mode);
        Surface dest(10, 10, 0x00FF00);
        stretchblt(dest, c.xd, c.yd, c.wd, c.hd, src, 0, 0, 4, 2, c.mode);
        const int p = dest.point(0, 0);
        EXPECT_EQ(p >> 16, 1); // a source pixel, not the back colour
        EXPECT_EQ(col(p), c.expectedcol);
        EXPECT_EQ(row(p), c.expectedrow);
        // Magnified this much every pixel shown is that one source pixel.
        EXPECT_EQ(dest.point(9, 9), p);
    }
}
