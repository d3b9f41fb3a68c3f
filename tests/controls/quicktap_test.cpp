// The scroll bars' end squares under a finger: a quick tap (press and release arriving
// together) steps once and leaves no repeat behind; a held end still repeats until released.
#include <cmath>
#include <string>
#include <vector>

#include <QTest>
#include <gtest/gtest.h>

#include "controls/scrollbars.h"
#include "platform/form.h"
#include "platform/widgets.h"
#include "support/touch.h"

using namespace controls;

TEST(quicktap, scrollbarendstepsoncepertap) {
    struct tapcase {
        const char* name;
        int width, height;
        QPoint at; // in the bar
        double expected;
    };
    const std::vector<tapcase> table = {
        {"vertical low end", 17, 200, {8, 4}, 127},
        {"vertical high end", 17, 200, {8, 195}, 129},
        {"horizontal low end", 200, 17, {4, 8}, 127},
        {"horizontal high end", 200, 17, {195, 8}, 129},
    };
    for (const tapcase& c : table) {
        SCOPED_TRACE(c.name);
        platform::Form form;
        form.resize(260, 260);
        auto* bar = new platform::PictureBox(&form, c.width, c.height);
        bar->move(20, 20);
        // Wired as the windows wire their bars.
        bar->mousedown = [bar](int, int, double x, double y) { scrollbardown(bar, x, y); };
        bar->mousemove = [bar](int button, int, double x, double y) {
            if (button) scrollbarmove(bar, x, y);
        };
        bar->mouseup = [bar](int, int, double, double) { scrollbarup(bar); };
        drawscrollbar(bar, 128, 0, false);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        EXPECT_TRUE(touch::within(touch::tap(bar, c.at), bar));
        EXPECT_EQ(scrollbarvalue(bar), c.expected);
        EXPECT_FALSE(scrollbarbusy());
        EXPECT_FALSE(scrollbaron(bar));
        // Nothing steps on: the events still to come are handled and the repeat's timer, the
        // one thing that steps a bar by itself, stays stopped after them.
        QTest::qWait(100);
        EXPECT_FALSE(scrollbarbusy());
        EXPECT_EQ(scrollbarvalue(bar), c.expected);
        // Held, the end repeats; the release ends it.
        touch::press(bar, c.at);
        EXPECT_TRUE(scrollbarbusy());
        const double pressed = scrollbarvalue(bar);
        EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(scrollbarvalue(bar) - pressed) >= 2; }, 5000));
        touch::release(bar, c.at);
        EXPECT_FALSE(scrollbarbusy());
    }
}
