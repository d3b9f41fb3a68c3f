#include <gtest/gtest.h>

#include "mainwindow/clock.h"
#include "mainwindow/toolframe.h"
#include "platform/widgets.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/windowhelpers.h"

using namespace mainwindow;

namespace {
struct bellrecorder {
    int started = 0;
    bellrecorder() {
        services::config.bellmuted = false;
        services::lastring = -1000;
        services::host.startbell = [this] { ++started; };
    }
    ~bellrecorder() { services::host.startbell = nullptr; }
};
} // namespace

TEST(clock, countdowntothenextbell) {
    struct {
        std::string plan;
        int hour, minute;
        std::string caption;
        bool rings;
    } cases[] = {
        {"", 14, 7, "14:07", false},
        {"08:30 12:00", 8, 30, "08:30 03:30", true},
        {"08:30 12:00", 12, 1, "12:01 20:29", false},
        {"12:00 08:30", 12, 1, "12:01 20:29", false}, // order does not matter
        {"08:30", 8, 30, "08:30", true},              // the only bell is now: no countdown
        {"24:00", 23, 59, "23:59 00:01", false},
        {"00:00", 0, 1, "00:01 23:59", false}, // tomorrow's first bell
    };
    for (const auto& c : cases) {
        bellrecorder bell;
        EXPECT_EQ(clockcaption(c.plan, c.hour, c.minute), c.caption) << c.plan;
        EXPECT_EQ(bell.started, c.rings ? 1 : 0) << c.plan;
    }
    bellrecorder bell;
    clockcaption("10:00 10:01", 10, 0);
    clockcaption("10:00 10:01", 10, 1);
    EXPECT_EQ(bell.started, 1); // two bell times a minute apart ring once
    services::config.bellmuted = true;
    services::lastring = -1000;
    EXPECT_EQ(clockcaption("10:00", 10, 0), "10:00");
    EXPECT_EQ(bell.started, 1);
    services::config.bellmuted = false;
}

TEST(clock, chimeplays100stepsthen50quietones) {
    std::vector<std::pair<int, int>> sent; // (tick, note)
    int opened = 0, closed = 0, tick = 0;
    midi.open = [&] { ++opened; };
    midi.close = [&] { ++closed; };
    midi.noteon = [&](int channel, int note, int velocity) {
        EXPECT_EQ(channel, 2);
        EXPECT_EQ(velocity, 127);
        sent.emplace_back(tick, note);
    };
    platform::Timer bel;
    bel.setinterval(1);
    bel.setenabled(true);
    for (tick = 0; tick < 400 && (bel.enabled() || tick == 0); ++tick) belltick(&bel);
    midi = {};
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(bel.enabled());
    EXPECT_EQ(bel.interval(), 1);
    EXPECT_TRUE(bel.tag.empty());
    // 50 x 4 notes of the melody and 34 x 2 of the low notes
    EXPECT_EQ(sent.size(), 200u + 68u);
    // Step 1 sounds on the fourth tick (after the start tick and two silent steps).
    EXPECT_EQ(sent.front().first, 3);
    EXPECT_EQ(sent.back().first, 102);
    EXPECT_EQ(tick, 1 + 2 + 100 + 50);
}

TEST(clock, titlelosescharactersuntilitfits) {
    toolframe panel(nullptr);
    services::config.schoolname = std::string(300, 'x');
    titlelabel(&panel);
    const std::string shown = panel.justalabel[0]->text().toStdString();
    EXPECT_LT(shown.size(), 300u);
    EXPECT_EQ(shown.back(), ' ');
    EXPECT_LT(panel.justalabel[0]->x() + panel.justalabel[0]->width(), panel.justalabel[1]->x());
    services::config.schoolname = "";
    titlelabel(&panel);
    EXPECT_EQ(panel.justalabel[0]->text().toStdString(), services::titletext() + " ");
}

TEST(clock, alongschoolnameiscutinafewlayouts) {
    // Names of any length (two million characters among them, which the window once spent
    // hours on) show the longest beginning that fits before the clock, and not one character
    // less; a name in several scripts is cut between whole characters.
    toolframe panel(nullptr);
    platform::Label* title = panel.justalabel[0];
    const int room = panel.justalabel[1]->x() - title->x();
    std::string mixed;
    for (int i = 0; i < 4000; ++i) mixed += i % 3 ? "\xc3\xa9" : "\xf0\x9d\x9c\x8b"; // é and a maths letter
    for (const std::string& name : {std::string(20000, 'w'), std::string(2000000, 'i'), mixed}) {
        services::config.schoolname = name;
        titlelabel(&panel);
        const QString shown = title->text();
        ASSERT_TRUE(shown.endsWith(' '));
        EXPECT_LT(title->width(), room);
        const QString full = QString::fromStdString(services::titletext() + " - " + name);
        const QString kept = shown.left(shown.size() - 1);
        ASSERT_TRUE(full.startsWith(kept));
        ASSERT_LT(kept.size(), full.size());
        EXPECT_FALSE(full[kept.size()].isLowSurrogate()) << "cut inside a character";
        // One character more does not fit.
        const int more = full[kept.size()].isHighSurrogate() ? 2 : 1;
        title->setText(full.left(kept.size() + more) + " ");
        title->adjustSize();
        EXPECT_GE(title->width(), room) << name.size();
    }
    services::config.schoolname = "";
}
