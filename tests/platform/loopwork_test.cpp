// The window thread's stretches of work as a watcher sees them: a watch begun anew counts the work
// done after its start alone, also the part of a stretch that was under way then, whether the
// watcher looks while that stretch still runs or after it ended.
#include <chrono>
#include <functional>

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include "support/loopworkprobe.h"

using namespace std::chrono_literals;

namespace {

// Handles events until the condition holds or a generous bound passes.
bool turnuntil(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Runs `work` as one handler of the calling thread's loop; returns once the loop has come back
// from it (its stretch has ended).
::testing::AssertionResult inonestretch(loopworkprobe& probe, const std::function<void()>& work) {
    bool ran = false;
    std::int64_t after = 0;
    QTimer::singleShot(0, [&] {
        work();
        after = probe.stretches();
        ran = true;
    });
    // A timer of its own wakes the loop, so it comes back to wait for events at least once.
    QTimer tick;
    tick.start(10);
    if (!turnuntil([&] { return ran && probe.stretches() > after + 1; }))
        return ::testing::AssertionFailure() << (ran ? "the loop did not come back" : "the work never ran");
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(loopwork, awatchbegunanewcountsonlytheworkafteritsstart) {
    loopworkprobe probe(ownloopwork());
    ASSERT_TRUE(probe.ok());
    struct row {
        const char* what;
        std::chrono::milliseconds before, after; // the handler's work either side of the watch's start
        bool startinthehandler;                  // the watch begins while the handler works
        std::chrono::milliseconds atleast, below;
    };
    const row rows[] = {
        {"a long stretch ended before the watch, a short one after it", 300ms, 20ms, false, 15ms, 150ms},
        {"a long stretch under way when the watch began", 300ms, 60ms, true, 55ms, 150ms},
        {"a long stretch begun after the watch", 0ms, 300ms, true, 295ms, 10000ms},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.startinthehandler) {
            ASSERT_TRUE(inonestretch(probe, [&] {
                workfor(r.before);
                probe.reset();
                workfor(r.after);
            }));
        } else {
            ASSERT_TRUE(inonestretch(probe, [&] { workfor(r.before); }));
            probe.reset();
            ASSERT_TRUE(inonestretch(probe, [&] { workfor(r.after); }));
        }
        EXPECT_GE(probe.longest(), r.atleast);
        EXPECT_LT(probe.longest(), r.below);
    }
}

// Looked at while the stretch still runs, a watch begun in it counts its age from the start alone.
TEST(loopwork, astretchstillunderwaycountsfromthewatchsstart) {
    loopworkprobe probe(ownloopwork());
    ASSERT_TRUE(probe.ok());
    std::chrono::milliseconds seen{};
    ASSERT_TRUE(inonestretch(probe, [&] {
        workfor(300ms);
        probe.reset();
        workfor(60ms);
        seen = probe.longest();
    }));
    EXPECT_GE(seen, 55ms);
    EXPECT_LT(seen, 150ms);
}
