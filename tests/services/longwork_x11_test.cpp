// Long work on a worker, watched from the X server: the window's thread keeps taking its events
// (by its own processor clock it never works long without them) and answering the window
// manager's ping while its work runs, and a press made meanwhile is handled once, after the work.
#include <atomic>
#include <chrono>
#include <thread>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "services/longwork.h"
#include "support/loopworkprobe.h"
#include "support/pingprobe.h"
#include "support/xinprocess.h"

using namespace std::chrono_literals;

namespace {

struct shownbutton {
    QPushButton button{"press"};
    shownbutton() {
        button.setGeometry(100, 100, 200, 120);
        button.show();
        xinprocess::waitfor([this] { return button.isVisible() && button.windowHandle() && button.windowHandle()->isExposed(); });
        QTest::qWait(200);
    }
};

} // namespace

TEST(longworkx11, thewindowanswersthewindowmanagerwhileitsworkrunsonaworker) {
    shownbutton shown;
    struct row {
        const char* what;
        bool onworker;
    };
    for (const row& r : {row{"work on the window's thread", false}, row{"work on a worker", true}}) {
        SCOPED_TRACE(r.what);
        pingprobe probe(shown.button.winId());
        ASSERT_TRUE(probe.ok());
        loopworkprobe loop(ownloopwork());
        // The probe sees answers from an idle window first.
        ASSERT_TRUE(xinprocess::waitfor([&] { return probe.answered() > 3; }));
        probe.reset();
        loop.reset();
        const int answeredbefore = probe.answered();
        const auto work = [] { workfor(1500ms); };
        if (r.onworker)
            services::waitforwork(work);
        else
            work();
        QTest::qWait(100);
        probe.stop();
        if (r.onworker) {
            EXPECT_LT(loop.longest(), workbound);
            EXPECT_GT(probe.answered(), answeredbefore) << "the window answered no ping during the work";
        } else {
            // Both watches see a window's thread that works without taking its events.
            EXPECT_GE(loop.longest(), 1000ms);
            EXPECT_GE(probe.longest(), 1000ms);
        }
    }
}

TEST(longworkx11, apressduringtheworkishandledonceaftertheworkisdone) {
    shownbutton shown;
    std::atomic<bool> workdone{false};
    int presses = 0;
    bool pressedduringwork = false;
    QObject::connect(&shown.button, &QPushButton::clicked, [&] {
        ++presses;
        if (!workdone) pressedduringwork = true;
    });
    // The press comes from another process while the work runs.
    QTimer::singleShot(300, [&] {
        std::thread([p = xinprocess::centre(&shown.button)] { xinprocess::clickat(p); }).detach();
    });
    services::waitforwork([&] {
        std::this_thread::sleep_for(2000ms);
        workdone = true;
    });
    EXPECT_EQ(presses, 0) << "the press was handled in the middle of the caller";
    ASSERT_TRUE(xinprocess::waitfor([&] { return presses > 0; }));
    QTest::qWait(300);
    EXPECT_EQ(presses, 1);
    EXPECT_FALSE(pressedduringwork);
}
