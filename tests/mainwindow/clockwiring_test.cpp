// The school bell heard through the MIDI module, and the caption-bar clock that opens the
// analog clock.
#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include "boardwindow.h"
#include "ebookclock/analogclock.h"
#include "ebookclock/recordingmidi.h"
#include "mainwindow/clock.h"
#include "mainwindow/clockwiring.h"
#include "services/timesource.h"
#include "services/windowhelpers.h"

namespace {

struct bellrun {
    std::vector<std::vector<midievent>> perstep; // what each tick of the bell timer sent
    int ticks = 0;
};

// Rings the bell and steps its timer until it is idle again.
bellrun ringandstep(recordingmidi& device) {
    bellrun run;
    platform::Timer bel;
    bel.setinterval(1);
    services::host.startbell = [&bel] { bel.setenabled(true); };
    services::lastring = -1000;
    services::ringbell();
    services::host.startbell = nullptr;
    while (bel.enabled() && run.ticks < 1000) {
        const std::size_t before = device.events.size();
        mainwindow::belltick(&bel);
        run.perstep.emplace_back(device.events.begin() + std::ptrdiff_t(before), device.events.end());
        ++run.ticks;
    }
    return run;
}

} // namespace

TEST(clockwiring, theschoolbellplaysitschimethroughthemidimodule) {
    QObject owner;
    mainwindow::wireclock(&owner);
    recordingmidi device;
    services::config.bellmuted = false;
    const bellrun run = ringandstep(device);
    ASSERT_EQ(run.ticks, 153); // the start, 2 silent steps, 100 steps, 50 quiet steps
    // The start opens the output and chooses the tubular bell on channel 2.
    EXPECT_EQ(run.perstep[0], (std::vector<midievent>{opened(), message(0xB2, 0, 0), message(0xC2, 14, 0)}));
    EXPECT_TRUE(run.perstep[1].empty());
    EXPECT_TRUE(run.perstep[2].empty());
    EXPECT_EQ(run.perstep[3], (std::vector<midievent>{message(0x92, 88, 127), message(0x92, 93, 127),
                                                      message(0x92, 72, 127), message(0x92, 78, 127)}));
    EXPECT_EQ(run.perstep[4], (std::vector<midievent>{message(0x92, 86, 127), message(0x92, 91, 127)}));
    EXPECT_EQ(run.perstep[102], (std::vector<midievent>{message(0x92, 86, 127), message(0x92, 91, 127),
                                                        message(0x92, 72, 127), message(0x92, 78, 127)}));
    int noteons = 0;
    for (int t = 3; t <= 102; ++t)
        for (const midievent& e : run.perstep[t]) {
            EXPECT_EQ(e.status, 0x92);
            EXPECT_EQ(e.data2, 127);
            ++noteons;
        }
    EXPECT_EQ(noteons, 268);
    for (int t = 103; t < 152; ++t) EXPECT_TRUE(run.perstep[t].empty()) << t;
    EXPECT_EQ(run.perstep[152], std::vector<midievent>{closed()});
    EXPECT_EQ(ebookclock::midistate.midirefcount, 0);
    // With the bell muted nothing sounds.
    device.events.clear();
    services::config.bellmuted = true;
    const bellrun muted = ringandstep(device);
    EXPECT_EQ(muted.ticks, 0);
    EXPECT_TRUE(device.events.empty());
    services::config.bellmuted = false;
}

TEST(clockwiring, achimekeepsitsnoteswhiletheclockisopenedandclosed) {
    QObject owner;
    mainwindow::wireclock(&owner);
    recordingmidi device;
    services::measures.screenpixelsx = 1920;
    services::measures.screenpixelsy = 1080;
    services::filltrigtables();
    services::timesource = [] { return QDateTime(QDate(2024, 3, 5), QTime(10, 8, 30)); };
    platform::Timer bel;
    bel.setinterval(1);
    services::host.startbell = [&bel] { bel.setenabled(true); };
    services::config.bellmuted = false;
    services::lastring = -1000;
    services::ringbell();
    for (int t = 0; t < 20; ++t) mainwindow::belltick(&bel);
    {
        ebookclock::analogclock clock;
        clock.ensureloaded();
        clock.KlokTimer->tick();
        clock.close();
    }
    int ticks = 20;
    while (bel.enabled() && ticks < 1000) {
        mainwindow::belltick(&bel);
        ++ticks;
    }
    services::host.startbell = nullptr;
    services::timesource = nullptr;
    int noteons = 0;
    for (const midievent& e : device.events) noteons += e.what == "message" && e.status == 0x92;
    EXPECT_EQ(noteons, 268);
    EXPECT_EQ(std::count(device.events.begin(), device.events.end(), closed()), 1);
    EXPECT_EQ(device.events.back(), closed());
}

struct clocklabelfixture : boardwindow::fixture {
    void SetUp() override {
        services::timesource = [] { return QDateTime(QDate(2024, 3, 5), QTime(10, 8, 30)); };
    }
    void TearDown() override {
        services::timesource = nullptr;
        boardwindow::fixture::TearDown();
    }
    // Presses the clock label and releases at `releaseat`; true when the analog clock opened
    // (modal) meanwhile. An opened clock is closed with a key.
    bool clickclock(QPoint releaseat, bool& wasmodal) {
        platform::Label* label = panel->justalabel[1];
        bool opened = false;
        QTimer look;
        look.setSingleShot(true);
        int waits = 0;
        QObject::connect(&look, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* clock = dynamic_cast<ebookclock::analogclock*>(w);
                if (!clock || !clock->isVisible()) continue;
                // The window system's answer to the full-screen state may come a moment later.
                if (clock->geometry() != clock->screen()->geometry() && ++waits < 100) {
                    look.start(50);
                    return;
                }
                opened = true;
                wasmodal = clock->windowModality() == Qt::ApplicationModal && clock->ismodal();
                EXPECT_TRUE(clock->windowState() & Qt::WindowFullScreen);
                EXPECT_EQ(clock->geometry(), clock->screen()->geometry());
                // Esc, as a keyboard gives it: a key with a character.
                QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(QChar(27)));
                QCoreApplication::sendEvent(clock, &esc);
            }
        });
        look.start(400);
        boardwindow::mouse(label, QEvent::MouseButtonPress, QPoint(2, 2), Qt::LeftButton, Qt::LeftButton);
        EXPECT_NE(label->styleSheet().indexOf("#FFFFFF"), -1); // white while pressed
        boardwindow::mouse(label, QEvent::MouseButtonRelease, releaseat, Qt::LeftButton, Qt::NoButton);
        EXPECT_NE(label->styleSheet().indexOf("#393072"), -1); // its colour back
        while (look.isActive()) QTest::qWait(100);
        return opened;
    }
};

TEST_F(clocklabelfixture, areleaseinsidethelabelopenstheanalogclockmodal) {
    build(1920, 1080);
    bool modal = false;
    EXPECT_TRUE(clickclock(QPoint(3, 3), modal));
    EXPECT_TRUE(modal);
    // Released outside: only the colour comes back.
    EXPECT_FALSE(clickclock(QPoint(-30, 40), modal));
    EXPECT_TRUE(form->isVisible());
}
