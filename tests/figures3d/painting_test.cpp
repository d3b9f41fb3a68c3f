#include <algorithm>
#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "../support/screens.h"
#include "figures3d/catalogue.h"
#include "figures3d/painting.h"

using namespace figures3d;

namespace {

class paintingTest : public ::testing::Test {
protected:
    void SetUp() override {
        buildcatalogue();
        figure3d = {};
    }
    void TearDown() override { figure3d = {}; }
    void choose(int index, int mode) {
        figure3d.figindex = index;
        figure3d.newfigure = true;
        figure3d.drawmode = mode;
    }
    platform::Surface picture{379, 371};
};

std::set<int> colours(const platform::Surface& s) {
    std::set<int> found;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) found.insert(s.point(x, y));
    return found;
}

} // namespace

TEST(shadecolor, contrastzerogivesninetenthsofthelight) {
    const face f = {0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 10, 0};
    EXPECT_EQ(shadecolor(f, 0, 5, 0xFFFFFF, 0.3, 0), 230 + 230 * 256 + 230 * 65536);
    EXPECT_EQ(shadecolor(f, 3, 5, 100 + 256 * 11, 0.7, 0), 90 + 256 * 10); // 9.9 -> 10
}

TEST(shadecolor, contrastonefollowsthelight) {
    // A face whose normal lies along (-5, -5, -10): the light colour itself (nearest face).
    // u = (1, -1, 0) and v = (1, 1, -1) give the normal (1, 1, 2).
    const face along = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, -1, 0, 0, 0, 0, 1, 1, -1};
    EXPECT_EQ(shadecolor(along, 0, 0, 0x123456, 0, 1), 0x123456);
    // A normal across every light direction of colour temperature 0: black.
    const face across = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0};
    EXPECT_EQ(shadecolor(across, 0, 0, 0xFFFFFF, 0, 1), 0);
    // Points on one line have no normal: a colour, not a failure.
    const face flat = {0, 0, 0, 1, 1, 1, 0, 0, 0, 2, 2, 2, 0, 0, 0, 3, 3, 3};
    const int c = shadecolor(flat, 0, 0, 0xFFFFFF, 0.5, 0.5);
    EXPECT_GE(c, 0);
    EXPECT_LE(c, 0xFFFFFF);
}

TEST(taperwidth, widerinfront) {
    struct row {
        int thickness;
        double z;
        int width;
    } rows[] = {{10, 0, 12}, {10, 370, 8}, {0, 0, 5}, {3, 0, 5}, {1, 231.25, 2}, {0, 5000, 1}, {0, -370, 9}};
    for (const auto& r : rows) EXPECT_EQ(taperwidth(r.thickness, r.z, 370), r.width) << r.thickness << " " << r.z;
    EXPECT_EQ(taperwidth(5, 100, 0), 7); // a picture without depth range
}

TEST_F(paintingTest, penwidthsbymode) {
    struct row {
        int mode, thickness, width;
    } rows[] = {{2, 7, 6}, {2, 0, 1}, {2, 1, 1}, {2, 2, 1}, {3, 7, 7},
                {3, 0, 1}, {0, 0, 1}, {0, 4, 4}, {4, 0, 1}, {5, 6, 6}};
    for (const auto& r : rows) {
        figure3d = {};
        choose(27, r.mode);
        figure3d.linethickness = r.thickness;
        figure3d.decorations = false;
        drawfigure3d(picture, -1, -1);
        EXPECT_EQ(picture.drawwidth, r.width) << r.mode << " " << r.thickness;
    }
}

TEST_F(paintingTest, shadedfacesatcontrastzeroshareonecolour) {
    choose(27, 5);
    figure3d.lightcolor = 0xFFFFFF;
    figure3d.contrast = 0;
    figure3d.linethickness = 0;
    figure3d.decorations = false;
    drawfigure3d(picture, -1, -1);
    EXPECT_EQ(colours(picture), (std::set<int>{0xFFFFFF, 230 + 230 * 256 + 230 * 65536}));
}

TEST_F(paintingTest, markturnswiththefigure) {
    choose(6, 3);
    drawfigure3d(picture, -1, -1);
    // Seen edge-on (no turn over): the blue axis upright and the yellow disc a line across it.
    EXPECT_EQ(picture.point(25, 35), 0xFF0000);
    EXPECT_EQ(picture.point(25, 10), 0xFF0000);
    EXPECT_EQ(picture.point(5, 25), 0x00E0E0);
    EXPECT_EQ(picture.point(5, 30), 0xFFFFFF);
    // Turned over, the disc opens and the red and green axes show.
    figure3d.turnover = 0.5f;
    drawfigure3d(picture, -1, -1);
    const auto mark = [this] {
        std::set<int> found;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 50; ++x) found.insert(picture.point(x, y));
        return found;
    }();
    EXPECT_TRUE(mark.count(0x0000FF));
    EXPECT_TRUE(mark.count(0x00E000));
    EXPECT_GT(std::count_if(mark.begin(), mark.end(), [](int c) { return c == 0x00E0E0; }), 0);
    figure3d.decorations = false;
    drawfigure3d(picture, -1, -1);
    EXPECT_EQ(picture.point(25, 35), 0xFFFFFF);
}

TEST_F(paintingTest, enlargementaroundthecentre) {
    choose(6, 0);
    figure3d.decorations = false;
    drawfigure3d(picture, -1, -1);
    auto leftedge = [this] {
        for (int x = 0; x < picture.width(); ++x)
            if (picture.point(x, 185) != 0xFFFFFF) return x;
        return -1;
    };
    const int plain = leftedge();
    figure3d.enlarge = float(std::log10(1.2));
    drawfigure3d(picture, -1, -1);
    EXPECT_NEAR(leftedge(), 180 + 1.2 * (plain - 180), 1);
}

// Pictures for a reviewer: the prism and the dodecahedron in every draw mode, with the mark.
TEST_F(paintingTest, screens) {
    for (int index : {27, 34})
        for (int mode = 0; mode < 6; ++mode) {
            figure3d = {};
            choose(index, mode);
            figure3d.lightcolor = mode > 3 ? 13813960 : 0;
            figure3d.linethickness = 3;
            drawfigure3d(picture, -1, -1);
            int ink = 0;
            for (int y = 50; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x) ink += picture.point(x, y) != 0xFFFFFF;
            EXPECT_GT(ink, 1000) << index << " " << mode;
            screenshot(picture, "figures3d-figure" + std::to_string(index) + "-mode" + std::to_string(mode) + ".png");
        }
}

// The triangular pyramid stretched along the blue axis, turned over and with the strongest
// perspective: its apex lies beyond the eye. It is drawn large, in front, below the base.
TEST_F(paintingTest, perspectivebeyondtheeyedraws) {
    for (int mode : {1, 4}) {
        figure3d = {};
        choose(12, mode);
        drawfigure3d(picture, -1, -1);
        figure3d.stretchy = float(255 / 127.5 - 1);
        figure3d.turnover = float(192 * 6.28318530717959 / 255 - 3.14159265358979);
        figure3d.perspective = 255.0f / 64;
        figure3d.lightcolor = mode == 4 ? 13813960 : 0;
        drawfigure3d(picture, -1, -1);
        int ink = 0;
        for (int y = 60; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) ink += picture.point(x, y) != 0xFFFFFF;
        EXPECT_GT(ink, 1000) << mode;
        screenshot(picture, "figures3d-perspective-beyond-eye-mode" + std::to_string(mode) + ".png");
    }
}
