// The upload's progress window: the red part ends at the share of the width, the rounded
// percentage stands in the middle, a negative value hides the window and a later one shows it
// again, centred at 0.8 x 0.1 of the screen and never taking the focus.
#include <string>

#include <QApplication>
#include <QImage>
#include <gtest/gtest.h>

#include "controls/progress.h"
#include "services/globals.h"

using namespace controls;

void savescreen(const QImage& image, const std::string& name);

namespace {

struct screenguard {
    int x = services::measures.screenpixelsx, y = services::measures.screenpixelsy;
    ~screenguard() {
        services::measures.screenpixelsx = x;
        services::measures.screenpixelsy = y;
    }
};

// The last red column of the top row of the bar (-1 when none is red); the label stands in
// the middle rows, so the top row shows the bar alone.
int lastred(const platform::Surface& s) {
    int last = -1;
    for (int x = 0; x < s.width(); ++x)
        if (s.point(x, 0) == 255) last = x;
    return last;
}

int colouredpixels(const platform::Surface& s, int colour) {
    int n = 0;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) n += s.point(x, y) == colour;
    return n;
}

} // namespace

TEST(progress, barlabelandvisibility) {
    screenguard guard;
    services::measures.screenpixelsx = 1920;
    services::measures.screenpixelsy = 1080;
    struct {
        double percent;
        std::string label;
        int lastred; // last red column of the inside (1534 pixels wide)
    } cases[] = {
        {0, "0%", -1},       {42.5, "43%", 651}, // 0.425 x 1534 = 651.95: the red part ends there, the label rounds up
        {100, "100%", 1533},                     // all red
        {-2.5, "", 0},                           // below 0: hidden
        {12.4, "12%", 189},                      // shown again: 0.124 x 1534 = 190.2
    };
    progressform& f = progresswindow();
    for (const auto& c : cases) {
        showprogress(c.percent);
        if (c.percent < 0) {
            EXPECT_FALSE(f.isVisible());
            continue;
        }
        ASSERT_TRUE(f.isVisible()) << c.percent;
        EXPECT_EQ(f.size(), QSize(1536, 108));
        EXPECT_EQ(f.pos(), QPoint((1920 - 1536) / 2, (1080 - 108) / 2));
        EXPECT_EQ(f.label, c.label);
        const platform::Surface& s = f.picture;
        ASSERT_EQ(s.width(), 1534);
        ASSERT_EQ(s.height(), 106);
        const int red = lastred(s);
        EXPECT_NEAR(red, c.lastred, 1) << c.percent;
        // Left of the edge red, right of it white, in the rows the label leaves free.
        for (int y : {0, 5, s.height() - 1}) {
            if (c.lastred >= 0) {
                EXPECT_EQ(s.point(0, y), 255) << c.percent;
            }
            if (c.lastred < s.width() - 1) {
                EXPECT_EQ(s.point(s.width() - 1, y), 0xFFFFFF) << c.percent;
            }
        }
        // The label is printed in black in the middle of the bar.
        const int ink = colouredpixels(s, 0);
        EXPECT_GT(ink, 50) << c.percent;
        int minx = s.width(), maxx = -1, miny = s.height(), maxy = -1;
        for (int y = 0; y < s.height(); ++y)
            for (int x = 0; x < s.width(); ++x)
                if (s.point(x, y) == 0) {
                    minx = std::min(minx, x);
                    maxx = std::max(maxx, x);
                    miny = std::min(miny, y);
                    maxy = std::max(maxy, y);
                }
        EXPECT_NEAR((minx + maxx) / 2.0, s.width() / 2.0, 6) << c.percent;
        EXPECT_NEAR((miny + maxy) / 2.0, s.height() / 2.0, 12) << c.percent;
        // It takes no input and never the focus.
        EXPECT_FALSE(f.isEnabled());
        EXPECT_TRUE(f.windowFlags() & Qt::WindowDoesNotAcceptFocus);
        EXPECT_FALSE(f.isActiveWindow());
        if (c.percent == 42.5) savescreen(f.grab().toImage(), "progress-42.png");
    }
    showprogress(-1);
    EXPECT_FALSE(f.isVisible());
}
