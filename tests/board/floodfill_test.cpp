// Flood fill of the ink layer at both pixel depths: closed and leaking areas, the board's
// edges, the fill through similar hues, the pens' white, and the undo step of a fill.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/bitmaps.h"
#include "board/floodfill.h"
#include "board/pool.h"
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

constexpr int gridcolour = 0xF0C080;
constexpr int outline = 0x202020;

void floodsquaredpaper() {
    dcpoolop(poolnew, bitmaps.paperdc, services::measures.boardwidth, services::measures.boardheight, white);
    Surface& p = pooled(bitmaps.paperdc);
    for (int x = 0; x < p.width(); x += 20) p.line(x, 0, x, p.height(), gridcolour);
    for (int y = 0; y < p.height(); y += 20) p.line(0, y, p.width(), y, gridcolour);
}

struct fillrect {
    int x, y, w, h;
};

class Fill : public ::testing::TestWithParam<int> {
protected:
    fakesystem sys; // the operating system, faked: a low memory load, a clipboard of its own
    std::vector<fillrect> refreshed;
    void SetUp() override {
        freshstate();
        services::measures.boardwidth = 240;
        services::measures.boardheight = 160;
        services::pen.penwidth = 1;
        services::pen.pencolor = 0x0000E0;
        fill.colordepth = GetParam();
        vulleegpapierhook = floodsquaredpaper;
        host.refreshpapierhook = [this](int x, int y, int w, int h) { refreshed.push_back({x, y, w, h}); };
        sizeboard();
        makeundobase();
        newboard();
        bitmaps.zonderruitjes.drawwidth = 1;
        bitmaps.zonderruitjes.fillstyle = platform::filltransparent;
        refreshed.clear();
    }
    void TearDown() override {
        freshstate();
        vulleegpapierhook = nullptr;
        host.refreshpapierhook = nullptr;
    }
    // The pen colour as the ink layer holds it after a fill at this depth.
    static int filled(int colour) {
        if (fill.colordepth == 32) return colour;
        const int r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
        const int r5 = r >> 3, g6 = g >> 2, b5 = b >> 3;
        return ((r5 << 3) | (r5 >> 2)) | (((g6 << 2) | (g6 >> 4)) << 8) | (((b5 << 3) | (b5 >> 2)) << 16);
    }
    static void ink(const std::vector<std::vector<int>>& boxes, bool closed = true) {
        for (const auto& b : boxes) {
            bitmaps.zonderruitjes.box(b[0], b[1], b[2], b[3], outline, false);
            if (!closed) bitmaps.zonderruitjes.setpixel(b[0], (b[1] + b[3]) / 2, white); // a gap
        }
        composeall();
    }
};

} // namespace

TEST_P(Fill, ClosedOutlineFillsItsInsideOnly) {
    ink({{100, 40, 160, 100}});
    undo.undotaken = false;
    floodfill(130, 70, 9);
    const int pen = filled(services::pen.pencolor);
    const Surface& paper = pooled(bitmaps.paperdc);
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 240; ++x) {
            const bool border =
                ((x == 100 || x == 160) && y >= 40 && y <= 100) || ((y == 40 || y == 100) && x >= 100 && x <= 160);
            const bool inside = x > 100 && x < 160 && y > 40 && y < 100;
            const int want = border ? outline : inside ? pen : white;
            ASSERT_EQ(bitmaps.zonderruitjes.point(x, y), want) << x << "," << y;
            // The paper's grid lines inside were no border, and the paper is not filled.
            ASSERT_EQ(bitmaps.papier.point(x, y), want == white ? paper.point(x, y) : want);
        }
    // One undo step of exactly the filled box; only that box was recomposed.
    EXPECT_FALSE(undo.undotaken);
    EXPECT_EQ(undo.oepsrect.leastx, 101);
    EXPECT_EQ(undo.oepsrect.greatestx, 159);
    EXPECT_EQ(undo.oepsrect.leasty, 41);
    EXPECT_EQ(undo.oepsrect.greatesty, 99);
    ASSERT_EQ(refreshed.size(), 1u);
    EXPECT_EQ(refreshed[0].x, 101);
    EXPECT_EQ(refreshed[0].y, 41);
    EXPECT_EQ(refreshed[0].w, 59);
    EXPECT_EQ(refreshed[0].h, 59);
}

TEST_P(Fill, LeakingOutlineFillsTheWholeBoard) {
    ink({{100, 40, 160, 100}}, false);
    undo.undotaken = false;
    const Surface before = bitmaps.zonderruitjes, shown = bitmaps.papier;
    floodfill(130, 70, 9);
    const int pen = filled(services::pen.pencolor);
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 240; ++x) {
            const int was = before.point(x, y);
            ASSERT_EQ(bitmaps.zonderruitjes.point(x, y), was == white ? pen : was) << x << "," << y;
        }
    EXPECT_EQ(undo.oepsrect.leastx, 0);
    EXPECT_EQ(undo.oepsrect.greatestx, 239);
    EXPECT_EQ(undo.oepsrect.leasty, 0);
    EXPECT_EQ(undo.oepsrect.greatesty, 159);
    // The fill of the whole board is one undo step that restores every pixel.
    oeps(oepsundo);
    EXPECT_TRUE(bitmaps.zonderruitjes.image() == before.image());
    EXPECT_TRUE(bitmaps.papier.image() == shown.image());
    EXPECT_FALSE(undo.canundo);
}

TEST_P(Fill, RunsStopAtTheBoardsEdges) {
    // Row 10 is a barrier except a pocket at its left end, which touches the end of row 9
    // only in the pixels' order; row 20 likewise with a pocket at its right end, just before
    // the start of row 21. Fills never wrap into the neighbouring row.
    bitmaps.zonderruitjes.line(0, 10, 240, 10, outline);
    bitmaps.zonderruitjes.setpixel(0, 10, white);
    bitmaps.zonderruitjes.setpixel(0, 9, outline);
    bitmaps.zonderruitjes.setpixel(0, 11, outline);
    bitmaps.zonderruitjes.line(0, 20, 240, 20, outline);
    bitmaps.zonderruitjes.setpixel(239, 20, white);
    bitmaps.zonderruitjes.setpixel(239, 19, outline);
    bitmaps.zonderruitjes.setpixel(239, 21, outline);
    composeall();
    const int pen = filled(services::pen.pencolor);
    floodfill(5, 5, 9);
    EXPECT_EQ(bitmaps.zonderruitjes.point(239, 9), pen);
    EXPECT_EQ(bitmaps.zonderruitjes.point(0, 10), white);
    EXPECT_EQ(bitmaps.zonderruitjes.point(5, 15), white);
    floodfill(5, 25, 9);
    EXPECT_EQ(bitmaps.zonderruitjes.point(0, 21), pen);
    EXPECT_EQ(bitmaps.zonderruitjes.point(239, 159), pen);
    EXPECT_EQ(bitmaps.zonderruitjes.point(239, 20), white);
    EXPECT_EQ(bitmaps.zonderruitjes.point(5, 15), white);
    // From the four corners and from points off the board: nothing is read outside.
    services::pen.pencolor = 0x00C000;
    for (auto [x, y] :
         std::vector<std::pair<int, int>>{{0, 0}, {239, 0}, {0, 159}, {239, 159}, {-1, 5}, {240, 5}, {5, 160}})
        floodfill(x, y, 11);
    EXPECT_EQ(bitmaps.zonderruitjes.point(100, 0), filled(0x00C000));
    EXPECT_EQ(bitmaps.zonderruitjes.point(100, 100), filled(0x00C000));
    EXPECT_EQ(bitmaps.zonderruitjes.point(100, 15), white);
}

TEST_P(Fill, PaletteWhiteErases) {
    bitmaps.zonderruitjes.box(40, 40, 200, 120, 0x3060C0, true);
    composeall();
    services::pen.pencolor = palettewhite;
    floodfill(100, 80, 9);
    EXPECT_EQ(bitmaps.zonderruitjes.point(100, 80), white);
    EXPECT_EQ(bitmaps.papier.point(100, 80), pooled(bitmaps.paperdc).point(100, 80));
    EXPECT_EQ(bitmaps.papier.point(100, 60), gridcolour); // the grid shows again
    // Filling no ink with the pens' white changes nothing and records nothing.
    const int entries = undocount();
    undo.undotaken = false;
    floodfill(10, 10, 9);
    EXPECT_EQ(undocount(), entries);
    EXPECT_FALSE(undo.undotaken);
}

TEST_P(Fill, NothingWhenTheStartHasThePenColour) {
    services::pen.pencolor = filled(0x00A0A0);
    bitmaps.zonderruitjes.box(40, 40, 200, 120, services::pen.pencolor, true);
    bitmaps.zonderruitjes.box(60, 60, 80, 80, 0x08A0B0, true); // within 16 in every byte, either depth
    composeall();
    oeps(oepsreset);
    const Surface before = bitmaps.zonderruitjes;
    floodfill(100, 100, 9);
    floodfill(100, 100, 11);
    floodfill(70, 70, 11); // similar hues of the pen's own colour
    EXPECT_TRUE(bitmaps.zonderruitjes.image() == before.image());
    EXPECT_TRUE(refreshed.empty());
    EXPECT_EQ(undo.oepsrect.greatestx, -1); // no change recorded
    EXPECT_FALSE(undo.canundo);
}

TEST_P(Fill, SimilarHuesAreCrossedOnlyByTheHueFill) {
    // Bands of colours side by side, the fill starting in the first. At 32 bits red, green
    // and blue each may differ by 16; at 16 bits the two bytes of the 5-6-5 value may, so a
    // small change of blue passes and any change of green's low bits does not.
    struct {
        int colour;
        bool match32, match16;
    } bands[] = {
        {0x808080, true, true},  {0x908070, true, true}, // red and blue 16 off
        {0x918080, false, true},                         // blue 17 off: 2 off in the 16-bit value's low byte
        {0x7F8F81, true, false},                         // green 15 off: 96 off in the low byte
        {0x808080, true, true},                          // the start colour again, behind the bands
    };
    for (int i = 0; i < 5; ++i) bitmaps.zonderruitjes.box(i * 48, 0, i * 48 + 47, 159, bands[i].colour, true);
    composeall();
    const Surface before = bitmaps.zonderruitjes;
    for (int tool : {9, 11}) {
        bitmaps.zonderruitjes = before;
        floodfill(5, 5, tool);
        EXPECT_EQ(fill.filltolerance, tool == 11 ? 16 : 0);
        bool reached = true;
        for (int i = 0; i < 5; ++i) {
            const bool match = fill.colordepth == 32 ? bands[i].match32 : bands[i].match16;
            reached = reached && (i == 0 || (tool == 11 && match));
            EXPECT_EQ(bitmaps.zonderruitjes.point(i * 48 + 24, 80) == filled(services::pen.pencolor), reached)
                << "tool " << tool << " band " << i;
        }
    }
}

TEST_P(Fill, DepthDecidesWhatCountsAsOneColour) {
    // 0xFEFEFE is another colour than pure white at 32 bits, the same at 16 bits.
    bitmaps.zonderruitjes.box(120, 0, 239, 159, 0xFEFEFE, true);
    composeall();
    floodfill(5, 5, 9);
    EXPECT_EQ(bitmaps.zonderruitjes.point(200, 80) == filled(services::pen.pencolor), fill.colordepth == 16);
    EXPECT_EQ(bitmaps.zonderruitjes.point(5, 5), filled(services::pen.pencolor));
}

TEST(FillMatch, ComparesTheThreeLowBytes) {
    struct {
        std::uint32_t a, b;
        int tolerance;
        bool match;
    } cases[] = {
        {0x123456, 0x123456, 0, true},     {0x123456, 0x123457, 0, false},
        {0xFF123456, 0x00123456, 0, true}, // the top byte is ignored
        {0x102030, 0x203040, 16, true},    {0x102030, 0x213040, 16, false},
        {0x000000, 0x000010, 16, true},    {0x0000FF, 0x0000EF, 16, true},
        {0xF800, 0xF7FF, 16, false}, // 16-bit values: high byte 0xF8 / 0xF7, low 0x00 / 0xFF
    };
    for (const auto& c : cases) {
        fill.filltolerance = c.tolerance;
        EXPECT_EQ(fillmatch(c.a, c.b), c.match) << std::hex << c.a << " " << c.b;
    }
    fill.filltolerance = 0;
}

TEST_P(Fill, FillScreenshot) {
    ink({{20, 20, 100, 90}, {60, 50, 140, 130}});
    bitmaps.zonderruitjes.drawwidth = 3;
    bitmaps.zonderruitjes.circle(190, 80, 40, outline);
    composeall();
    services::pen.pencolor = 0x00C0FF;
    floodfill(40, 40, 9);
    services::pen.pencolor = 0xC08000;
    floodfill(80, 70, 9);
    services::pen.pencolor = 0x8000C0;
    floodfill(190, 80, 9);
    screenshot(bitmaps.papier, "board_floodfill_" + std::to_string(fill.colordepth) + ".png");
    EXPECT_EQ(bitmaps.papier.point(30, 150), pooled(bitmaps.paperdc).point(30, 150));
}

INSTANTIATE_TEST_SUITE_P(Depths, Fill, ::testing::Values(32, 16),
                         [](const auto& info) { return "bits" + std::to_string(info.param); });
