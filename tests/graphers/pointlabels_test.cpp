/*
 * Checks how marked points on a graph are labelled: the rounding of the coordinate texts, and the
 * dot and text box drawn for each point. A call of pointlabels without coordinates empties the
 * table and must come before points are added. A call with a new point then appends a dot row
 * followed by a label row, counted from 1, so odd rows are dots and even rows labels. labelat
 * reads the same table to turn a pixel back into a label's text.
 */
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "graphers/axes.h"
#include "graphers/pointlabels.h"
#include "platform/surface.h"
#include "services/globals.h"
#include "support/screens.h"

using namespace graphers;

namespace {

const std::string labelpi = pisign;

// Gives a test a picture with one axis line and an already emptied table. The line is drawn before
// the clearing call, because that call takes the backup.
struct labelled : ::testing::Test {
    platform::Surface picture{621, 400, 0xF7FFFF};
    platform::Surface backup;
    labeltable table;
    double xmin = -5, xmax = 5, ymin = -5, ymax = 5;
    labelpiflags flags;
    void SetUp() override {
        services::filltrigtables();
        picture.fontname = "Arial";
        picture.line(0, 200, 620, 200, 0xFF0000);
        pointlabels(std::nullopt, std::nullopt, table, xmin, xmax, ymin, ymax, 621, 400, picture, backup, flags);
    }
    // Values become pixels here since pointlabels takes pixel positions; with xmin -5 and xmax 5,
    // x = 1 gives 6 * 621 / 10 = 372.6.
    double px(double x) const { return (x - xmin) * 621 / (xmax - xmin); }
    // Rows grow downwards, so ymin lands on row 399 and larger values on smaller rows: y = 1 gives
    // 399 - 240 = 159.
    double py(double y) const { return 399 - (y - ymin) * 400 / (ymax - ymin); }
    bool add(double x, double y) {
        return pointlabels(px(x), py(y), table, xmin, xmax, ymin, ymax, 621, 400, picture, backup, flags);
    }
};

// Edges count as part of a box, so two boxes that merely share a border pixel already overlap.
bool overlaps(const labelrow& a, const labelrow& b) {
    return a.left <= b.right && a.right >= b.left && a.top <= b.bottom && a.bottom >= b.top;
}

} // namespace

TEST(LabelTexts, RangeSetsTheRounding) {
    // A range of 10 keeps three decimals and 11 only two, while 0.1 keeps four. The optional last
    // argument drops one more decimal, and the markup text has ten.
    EXPECT_EQ(labelkeytext(1.41421356, 10, false), "1.414");
    EXPECT_EQ(labelkeytext(1.41421356, 11, false), "1.41");
    EXPECT_EQ(labelkeytext(1.41421356, 1, false), "1.414");
    EXPECT_EQ(labelkeytext(1.41421356, 0.1, false), "1.4142");
    EXPECT_EQ(labelkeytext(1.41421356, 10, false, true), "1.41");
    EXPECT_EQ(labelmarkuptext(1.41421356237, 10, false), "1.4142135624");
}

TEST(LabelTexts, PiForms) {
    EXPECT_EQ(labelkeytext(graphpi, 10, true), labelpi);
    EXPECT_EQ(labelkeytext(-graphpi, 10, true), "-" + labelpi);
    EXPECT_EQ(labelkeytext(graphpi / 2, 10, true), "1/2" + labelpi);
    EXPECT_EQ(labelmarkuptext(graphpi / 2, 10, true), "1::2" + labelpi);
    EXPECT_EQ(labelkeytext(0, 10, true), "0");
    EXPECT_EQ(labelkeytext(1, 10, true), "1"); // 1 / pi needs a denominator above 9999
}

TEST_F(labelled, ClearingEmptiesTheTableAndTakesTheBackup) {
    ASSERT_TRUE(add(1, 1));
    EXPECT_EQ(table.count, 2);
    pointlabels(std::nullopt, std::nullopt, table, xmin, xmax, ymin, ymax, 621, 400, picture, backup, flags);
    EXPECT_EQ(table.count, 0);
    EXPECT_EQ(labelat(px(1), py(1), table), "");
}

TEST_F(labelled, AddsADotAndALabelAndFindsTheLabel) {
    ASSERT_TRUE(add(std::sqrt(2.0), 0));
    ASSERT_EQ(table.count, 2);
    const labelrow& dot = table.rows[1];
    const labelrow& label = table.rows[2];
    EXPECT_EQ(dot.key, "");
    // Dot boxes have a fixed size, whatever the value; the empty key above is what tells them from
    // labels.
    EXPECT_EQ(dot.right - dot.left, 6);
    EXPECT_EQ(dot.bottom - dot.top, 7);
    EXPECT_EQ(label.key, "(1.414,0)"); // the pixel turns back into the exact value
    EXPECT_EQ(label.markup.rfind("<greek>X = 1.41", 0), 0u);
    // The first try lies up and to the right of the dot.
    EXPECT_GT((label.left + label.right) / 2, dot.right);
    EXPECT_LT(label.bottom, dot.top);
    const double cx = (label.left + label.right) / 2, cy = (label.top + label.bottom) / 2;
    EXPECT_EQ(labelat(cx, cy, table), label.markup);
    // The left and top edges belong to the label, and one pixel further left finds nothing.
    EXPECT_EQ(labelat(label.left, label.top, table), label.markup);
    EXPECT_EQ(labelat(label.left - 1, label.top, table), "");
    EXPECT_EQ(labelat(std::nullopt, cy, table), "");
    // The label's fill and the red dot are on the picture; the backup is clean.
    EXPECT_EQ(picture.point(int(cx), int(label.bottom) - 1), 9240575);
    EXPECT_EQ(picture.point(int((dot.left + dot.right) / 2) - 2, int((dot.top + dot.bottom) / 2) + 1), 255);
    EXPECT_NE(backup.point(int(cx), int(label.bottom) - 1), 9240575);
    screenshot(picture, "graphers_label_one.png");
}

TEST_F(labelled, TheSamePointTwiceAddsNothing) {
    ASSERT_TRUE(add(1, 1));
    EXPECT_FALSE(add(1, 1));
    // Duplicates are recognised by text: at range 10, 1.0001 rounds to three decimals and reads 1,
    // as the first point does.
    EXPECT_FALSE(add(1.0001, 1)); // the same rounded texts
    EXPECT_EQ(table.count, 2);
}

TEST_F(labelled, TwentyLabelsNeverOverlapEachOtherOrADot) {
    double slowest = 0;
    for (int i = 0; i < 20; ++i) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(add(-4 + 0.4 * i, (i % 5) - 2.0));
        // Each pass overwrites the time, so the value left after the loop is that of the twentieth
        // call. It is reported but not asserted.
        slowest = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    RecordProperty("twentieth_label_ms", std::to_string(slowest));
    std::printf("adding the 20th label took %.2f ms\n", slowest);
    ASSERT_EQ(table.count, 40);
    for (int i = 1; i <= table.count; ++i) {
        // Starting at i + 1 compares each pair once and no row with itself.
        for (int j = i + 1; j <= table.count; ++j) {
            const labelrow& a = table.rows[std::size_t(i)];
            const labelrow& b = table.rows[std::size_t(j)];
            if (a.key.empty() && b.key.empty()) continue; // two dots may touch
            if (a.left < -500 || b.left < -500) continue; // unplaced
            EXPECT_FALSE(overlaps(a, b)) << i << " " << j;
        }
    }
    screenshot(picture, "graphers_label_twenty.png");
}

TEST_F(labelled, CornerPointsAndNegativeRedraw) {
    // The dot sits near pixel (617.9, 1), so a box up and to the right would leave the picture.
    ASSERT_TRUE(add(4.95, 4.95)); // top right corner: the label goes elsewhere
    const labelrow& label = table.rows[2];
    EXPECT_GT(label.left, 1);
    EXPECT_LT(label.right, 620);
    EXPECT_GT(label.top, 1);
    const labelrow before = label;
    const platform::Surface drawn = picture;
    // A negative first coordinate without a second redraws the existing labels: no row is added,
    // none moves, and the picture stays identical.
    EXPECT_TRUE(pointlabels(-1.0, std::nullopt, table, xmin, xmax, ymin, ymax, 621, 400, picture, backup, flags));
    EXPECT_EQ(table.count, 2);
    EXPECT_EQ(table.rows[2].left, before.left);
    EXPECT_EQ(picture.image(), drawn.image());
}

// The label row is still stored when no position fits, so the count is 2, but its left edge holds
// unplacedleft and labelat cannot hit it.
TEST_F(labelled, ALabelWithNoRoomStaysUnplaced) {
    platform::Surface tiny(30, 30);
    platform::Surface tinybackup;
    labeltable t;
    pointlabels(std::nullopt, std::nullopt, t, 0, 1, 0, 1, 30, 30, tiny, tinybackup, flags);
    pointlabels(15.0, 15.0, t, 0, 1, 0, 1, 30, 30, tiny, tinybackup, flags);
    ASSERT_EQ(t.count, 2);
    EXPECT_EQ(t.rows[2].left, unplacedleft);
    EXPECT_EQ(labelat(15, 15, t), "");
}

TEST_F(labelled, ParametricKeysHaveTwoCentredLines) {
    pointlabels(px(1), py(1), table, xmin, xmax, ymin, ymax, 621, 400, picture, backup, flags,
                labeltvalue{graphpi, 0, 10});
    ASSERT_EQ(table.count, 2);
    // A carriage return separates the two lines, and T is rounded to two decimals here while the
    // markup keeps ten.
    EXPECT_EQ(table.rows[2].key, "(1,1)\r(T=3.14)");
    EXPECT_NE(table.rows[2].markup.find("/T = 3.1415926536"), std::string::npos);
    // The wider of the two lines sets the box width, plus one pixel.
    const int w = std::max(picture.textwidth("(1,1)"), picture.textwidth("(T=3.14)")) + 1;
    EXPECT_EQ(table.rows[2].right - table.rows[2].left, w);
}
