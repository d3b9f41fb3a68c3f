// Scroll bars kept in their Tags: the Tag form, the geometry of squares, track and knob by
// pixels, presses on the ends and the track, dragging, the disabled look, and the auto-repeat
// of a held end (500 ms, then every 25 ms with a growing step) driven by injected mouse input.
// A sheet of bars in their states is written for a reviewer.
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include "controls/buttons.h"
#include "controls/scrollbars.h"
#include "platform/form.h"
#include "platform/widgets.h"

using namespace controls;

void savescreen(const QImage& image, const std::string& name);

namespace {

constexpr int squarecolour = 9602433, arrowcolour = 15129818, outline = 13417140;
constexpr int trackback = 0xC0FFC0; // the filled part of the track: the bar's own back colour

struct bar {
    platform::PictureBox box;
    bar(int w, int h) : box(nullptr, w, h) { box.surface.backcolor = trackback; }
    int at(int x, int y) const { return box.surface.point(x, y); }
};

// The rows of a vertical bar's middle column that are black (the knob).
std::vector<int> knobrows(const bar& b) {
    std::vector<int> rows;
    const int x = b.box.surface.width() / 2;
    for (int y = 0; y < b.box.surface.height(); ++y)
        if (b.at(x, y) == 0) rows.push_back(y);
    return rows;
}

} // namespace

TEST(scrollbars, tagform) {
    struct tagcase {
        std::string before;
        std::optional<double> value;
        std::optional<int> mode;
        std::optional<bool> held;
        std::string after;
        double readvalue;
    };
    const std::vector<tagcase> table = {
        {"", 300, std::nullopt, std::nullopt, "00255", 255},
        {"", -5, std::nullopt, std::nullopt, "00000", 0},
        {"", std::nullopt, std::nullopt, std::nullopt, "00128", 128}, // an empty Tag reads as 128
        {"12", std::nullopt, std::nullopt, std::nullopt, "00128", 128},
        {"00128", 50, 2, true, "21050", 50},
        {"21050", std::nullopt, 0, false, "00050", 50},
        {"11007", std::nullopt, std::nullopt, std::nullopt, "11007", 7},
        {"00000", 100.5, std::nullopt, std::nullopt, "00100.5", 100.5},
    };
    for (const tagcase& c : table) {
        bar b(17, 200);
        b.box.tag = c.before;
        drawscrollbar(&b.box, c.value, c.mode, c.held);
        EXPECT_EQ(b.box.tag, c.after) << c.before;
        EXPECT_EQ(scrollbarvalue(&b.box), c.readvalue) << c.before;
    }
    bar fresh(17, 200);
    EXPECT_EQ(scrollbarvalue(&fresh.box), 128);
    EXPECT_EQ(fresh.box.tag, "00128");
    EXPECT_FALSE(scrollbaron(&fresh.box));
    fresh.box.tag = "01200";
    EXPECT_TRUE(scrollbaron(&fresh.box));
    double v = 0;
    int mode = -1;
    bool held = false;
    readscrollbar(&fresh.box, v, mode, held);
    EXPECT_EQ(v, 200);
    EXPECT_EQ(mode, 0);
    EXPECT_TRUE(held);
    writescrollbar(&fresh.box, 3, 1, false);
    EXPECT_EQ(fresh.box.tag, "10003");
}

TEST(scrollbars, verticalgeometry) {
    // 17 x 200: squares 17 x 17; the knob at y = 17 (value 0), 100 (128), 183 (255).
    struct knobcase {
        double value;
        int knob;
    };
    for (const knobcase& c : std::vector<knobcase>{{0, 17}, {128, 100}, {255, 183}}) {
        bar b(17, 200);
        drawscrollbar(&b.box, c.value, 0, false);
        const std::vector<int> rows = knobrows(b);
        ASSERT_FALSE(rows.empty()) << c.value;
        EXPECT_EQ(rows.front(), c.knob - 1) << c.value; // 17 / 20 = 0.85 either side
        EXPECT_EQ(rows.back(), c.knob + 1) << c.value;
        // Outline, squares, the filled track above the knob and white below it.
        EXPECT_EQ(b.at(0, 0), outline);
        EXPECT_EQ(b.at(16, 199), outline);
        EXPECT_EQ(b.at(2, 2), squarecolour);
        EXPECT_EQ(b.at(8, 5), arrowcolour); // inside the arrow pointing up
        EXPECT_EQ(b.at(2, 197), squarecolour);
        EXPECT_EQ(b.at(8, 194), arrowcolour);
        if (c.value == 128) {
            EXPECT_EQ(b.at(8, 60), trackback);
            EXPECT_EQ(b.at(8, 150), 0xFFFFFF);
            EXPECT_EQ(b.at(8, 184), 0xFFFFFF); // the white track runs to y = 184
            EXPECT_EQ(b.at(8, 186), squarecolour);
        }
        if (c.value == 255) {
            EXPECT_EQ(b.at(8, 150), trackback);
        }
        if (c.value == 0) {
            EXPECT_EQ(b.at(8, 20), 0xFFFFFF);
        }
    }
}

TEST(scrollbars, horizontalgeometryandclicks) {
    // A press on the track of a 200 x 17 bar at x = 100: 255 * 83 / 166 = 127.5, stored 128.
    bar b(200, 17);
    drawscrollbar(&b.box, 0, 0, false);
    scrollbardown(&b.box, 100, 8);
    EXPECT_EQ(b.box.tag, "01128");
    EXPECT_FALSE(scrollbarbusy());
    // The knob is a column at x = 100 +- 0.85.
    EXPECT_EQ(b.at(99, 8), 0);
    EXPECT_EQ(b.at(101, 8), 0);
    EXPECT_EQ(b.at(60, 8), trackback);
    EXPECT_EQ(b.at(150, 8), 0xFFFFFF);
    EXPECT_EQ(b.at(5, 8), arrowcolour); // the arrow pointing left
    // Dragging follows the pointer, clamped to the ends.
    scrollbarmove(&b.box, 17, 8);
    EXPECT_EQ(scrollbarvalue(&b.box), 0);
    scrollbarmove(&b.box, 1000, 8);
    EXPECT_EQ(scrollbarvalue(&b.box), 255);
    scrollbarup(&b.box);
    EXPECT_EQ(b.box.tag, "00255");
}

TEST(scrollbars, endsquarepressstartsrepeat) {
    // A press 3 pixels inside the low-end square of a 17 x 200 bar with value 10.
    bar b(17, 200);
    drawscrollbar(&b.box, 10, 0, false);
    scrollbardown(&b.box, 8, 3);
    EXPECT_EQ(scrollbarvalue(&b.box), 9);
    EXPECT_EQ(b.box.tag, "11009");
    EXPECT_EQ(b.at(2, 2), arrowcolour);    // the held square takes the arrow colour
    EXPECT_EQ(b.at(8, 8), squarecolour);   // and its arrow the square colour
    EXPECT_EQ(b.at(2, 197), squarecolour); // the other end is unchanged
    ASSERT_NE(slidertimer, nullptr);
    EXPECT_TRUE(scrollbarbusy());
    EXPECT_EQ(slidertimer->interval(), 500);
    // While an end is held, moving leaves the value alone.
    scrollbarmove(&b.box, 8, 100);
    EXPECT_EQ(scrollbarvalue(&b.box), 9);
    scrollbarup(&b.box);
    EXPECT_FALSE(scrollbarbusy());
    EXPECT_EQ(b.box.tag, "00009");
    EXPECT_EQ(b.at(2, 2), squarecolour);
}

TEST(scrollbars, repeatsteps) {
    // After the first step, the ticks move by 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4 ... (high end)
    // and by the same amounts downwards (low end), clamped at the ends.
    struct repeatcase {
        double start;
        int mode;
        std::vector<double> values; // after the press, then after each tick
    };
    const std::vector<repeatcase> table = {
        {100, 2, {101, 102, 103, 105, 107, 109, 111, 114, 117, 120, 123, 127}},
        {100, 1, {99, 98, 97, 95, 93, 91, 89, 86, 83, 80, 77, 73}},
        {250, 2, {251, 252, 253, 255, 255, 255}},
        {2, 1, {1, 0, 0, 0}},
    };
    for (const repeatcase& c : table) {
        bar b(17, 200);
        drawscrollbar(&b.box, c.start, 0, false);
        scrollbardown(&b.box, 8, c.mode == 1 ? 3 : 196);
        EXPECT_EQ(scrollbarvalue(&b.box), c.values[0]);
        for (size_t i = 1; i < c.values.size(); ++i) {
            scrollbarrepeat(nullptr, 0); // one tick of the timer
            EXPECT_EQ(scrollbarvalue(&b.box), c.values[i]) << c.start << " tick " << i;
            EXPECT_EQ(slidertimer->interval(), 25);
            EXPECT_TRUE(scrollbaron(&b.box));
        }
        scrollbarup(&b.box);
        EXPECT_FALSE(scrollbarbusy());
    }
}

TEST(scrollbars, disabledlook) {
    bar b(17, 200);
    b.box.setEnabled(false);
    drawscrollbar(&b.box, 128, 0, false);
    EXPECT_TRUE(knobrows(b).empty());                                     // no knob
    for (int y = 17; y <= 182; ++y) ASSERT_EQ(b.at(8, y), 0xFFFFFF) << y; // the whole track white
    EXPECT_EQ(b.at(2, 2), 16763080);
    EXPECT_EQ(b.at(8, 5), 13158655);
    EXPECT_EQ(b.at(0, 0), outline);
}

TEST(scrollbars, autorepeatbyinjectedmouse) {
    // A window's handlers as the colour sliders wire them; the repeat runs on the timer while
    // the button is held and stops at the release.
    platform::Form form;
    form.resize(100, 260);
    auto* slider = new platform::PictureBox(&form, 17, 200);
    slider->move(20, 20);
    drawscrollbar(slider, 100, 0, false);
    slider->mousedown = [&](int, int, double x, double y) { scrollbardown(slider, x, y); };
    slider->mousemove = [&](int button, int, double x, double y) {
        if (button & platform::leftbutton) scrollbarmove(slider, x, y);
    };
    slider->mouseup = [&](int, int, double, double) { scrollbarup(slider); };
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    QElapsedTimer clock;
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(8, 195));
    clock.start();
    EXPECT_EQ(scrollbarvalue(slider), 101);
    EXPECT_TRUE(scrollbarbusy());
    // Nothing more for the first 500 ms: every value read before 450 ms is still 101 (the
    // value is read before the clock, so a stalled machine cannot make a late read look early).
    int seenbefore = 0;
    for (;;) {
        const int value = scrollbarvalue(slider);
        if (clock.elapsed() >= 400) break;
        EXPECT_EQ(value, 101);
        ++seenbefore;
        QTest::qWait(10);
    }
    EXPECT_GT(seenbefore, 0);
    // Then the first tick, and every 25 ms after it (waited for with a generous bound).
    ASSERT_TRUE(QTest::qWaitFor([&] { return scrollbarvalue(slider) != 101; }, 10000));
    const qint64 first = clock.elapsed();
    EXPECT_GE(first, 450);
    EXPECT_GE(scrollbarvalue(slider), 102);
    // Ten more ticks, 25 ms apart, move it by 1 + 2 + 2 + 2 + 2 + 3 + 3 + 3 + 3 + 4 to 127.
    EXPECT_TRUE(QTest::qWaitFor([&] { return scrollbarvalue(slider) >= 127; }, 20000));
    const qint64 ten = clock.elapsed() - first;
    EXPECT_GE(scrollbarvalue(slider), 127);
    EXPECT_GE(ten, 10 * 25 * 9 / 10);
    // Held on, it runs into the end and stays there.
    EXPECT_TRUE(QTest::qWaitFor([&] { return scrollbarvalue(slider) == 255; }, 10000));
    QTest::qWait(100);
    EXPECT_EQ(scrollbarvalue(slider), 255);
    EXPECT_EQ(slider->tag, "21255");
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(8, 195));
    EXPECT_FALSE(scrollbarbusy());
    EXPECT_EQ(slider->tag, "00255");

    // Pressing the low end and letting go before 500 ms steps once only.
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(8, 4));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(8, 4));
    QTest::qWait(700);
    EXPECT_EQ(scrollbarvalue(slider), 254);

    // Dragging the knob with the button held.
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(8, 100)); // 255 * 83 / 166
    EXPECT_EQ(slider->tag, "01128");
    QMouseEvent drag(QEvent::MouseMove, QPointF(8, 17), slider->mapToGlobal(QPointF(8, 17)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &drag);
    EXPECT_EQ(slider->tag, "01000");
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(8, 17));
    EXPECT_EQ(slider->tag, "00000");
}

TEST(scrollbars, repeatofabarthatwentaway) {
    auto* b = new platform::PictureBox(nullptr, 17, 200);
    drawscrollbar(b, 100, 0, false);
    scrollbardown(b, 8, 196);
    EXPECT_TRUE(scrollbarbusy());
    delete b;
    scrollbarrepeat(nullptr, 0); // the tick finds no bar and ends the repeat
    EXPECT_FALSE(scrollbarbusy());
}

TEST(scrollbars, screenshot) {
    struct shown {
        int w, h;
        double value;
        int mode;
        bool enabled;
        const char* label;
    };
    const std::vector<shown> bars = {
        {17, 200, 0, 0, true, "0"},           {17, 200, 128, 0, true, "128"},
        {17, 200, 255, 0, true, "255"},       {17, 200, 60, 1, true, "low held"},
        {17, 200, 200, 2, true, "high held"}, {17, 200, 128, 0, false, "disabled"},
        {32, 200, 90, 0, true, "32 wide"},    {200, 17, 128, 0, true, "horizontal"},
        {200, 32, 40, 2, true, "held 32"},    {200, 32, 40, 0, false, "disabled"},
    };
    QImage sheet(560, 470, QImage::Format_RGB32);
    sheet.fill(platform::qcolour(standardbackcolour));
    QPainter p(&sheet);
    int x = 10, y = 10;
    for (const shown& s : bars) {
        platform::PictureBox box(nullptr, s.w, s.h);
        box.surface.backcolor = 0xE0D0C0;
        box.setEnabled(s.enabled);
        drawscrollbar(&box, s.value, s.mode, s.mode != 0);
        if (s.w > s.h && x > 10 && s.h < 100 && y < 240) {
            x = 10;
            y = 250;
        }
        p.drawImage(x, y, box.surface.image());
        p.drawText(x, y + s.h + 14, QString::fromUtf8(s.label));
        if (s.w < s.h)
            x += 70;
        else if (x + 2 * (s.w + 20) < sheet.width())
            x += s.w + 20;
        else {
            x = 10;
            y += s.h + 30;
        }
    }
    p.end();
    savescreen(sheet, "controls-scrollbars.png");
}
