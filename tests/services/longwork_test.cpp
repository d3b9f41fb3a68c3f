// Long work on a worker while the window's thread stays in its loop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

#include "services/longwork.h"

using namespace std::chrono_literals;

TEST(longwork, theworkrunsonaworkerandtheloopgoesonmeanwhile) {
    const QThread* windowthread = QThread::currentThread();
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    std::atomic<bool> workdone{false};
    const QThread* ranon = nullptr;
    const int result = services::waitforwork([&] {
        ranon = QThread::currentThread();
        std::this_thread::sleep_for(300ms);
        workdone = true;
        return 42;
    });
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(workdone);
    EXPECT_NE(ranon, windowthread);
    // The window's thread ran its timers while it waited.
    EXPECT_GT(ticks, 3);
}

TEST(longwork, aworkthatendsbeforethewaitbeginsortakesnotimeendsthewait) {
    for (int i = 0; i < 200; ++i) EXPECT_EQ(services::waitforwork([i] { return i; }), i);
    services::waitforwork([] {});
}

TEST(longwork, afailureoftheworkcomesoutonthewindowsthread) {
    EXPECT_THROW(services::waitforwork([]() -> int { throw std::runtime_error("no room"); }), std::runtime_error);
    // The next work runs as usual.
    EXPECT_EQ(services::waitforwork([] { return std::string("whole"); }), "whole");
}

TEST(longwork, offthewindowsthreadtheworkrunsinplace) {
    std::thread other([] {
        const auto here = std::this_thread::get_id();
        EXPECT_FALSE(services::onwindowthread());
        EXPECT_EQ(services::waitforwork([] { return std::this_thread::get_id(); }), here);
    });
    other.join();
    EXPECT_TRUE(services::onwindowthread());
}

namespace {
int niceness() { return ::getpriority(PRIO_PROCESS, id_t(::gettid())); }
} // namespace

// The wait for long work leaves its worker at the window's thread's priority: lowered, it would
// hold the toolkit's shared locks while preempted, and the window's thread with them.
TEST(longwork, theworkerrunsatthewindowspriority) {
    const int window = niceness();
    EXPECT_EQ(services::waitforwork([] { return niceness(); }), window);
    EXPECT_EQ(niceness(), window);
}

TEST(longwork, aworkstartedinsidethewaitofanotherendsinitsturn) {
    // A timer that fires during the outer wait starts work of its own: both come back whole.
    int inner = 0;
    QTimer::singleShot(20, [&] { inner = services::waitforwork([] {
                                     std::this_thread::sleep_for(100ms);
                                     return 7;
                                 }); });
    const int outer = services::waitforwork([] {
        std::this_thread::sleep_for(50ms);
        return 5;
    });
    EXPECT_EQ(outer, 5);
    EXPECT_EQ(inner, 7);
}
