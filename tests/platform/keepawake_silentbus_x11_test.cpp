// Keeping the display awake when the session bus takes the connection and then never says a
// word: the window's thread goes on at once, and the X settings are held off only once the bus
// is given up (here when it hangs up).
#include <chrono>
#include <cstdlib>
#include <string>

#include <QGuiApplication>
#include <QThread>
#include <gtest/gtest.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include "platform/keepawake.h"
#include "support/silentbus.h"
#include "support/watchdog.h"

namespace {

silentbus* bus = nullptr;

int screensavertimeout(Display* d) {
    int timeout = 0, interval = 0, blanking = 0, exposures = 0;
    XGetScreenSaver(d, &timeout, &interval, &blanking, &exposures);
    return timeout;
}

} // namespace

TEST(keepawakesilentbus, thewindowgoesonwhilethebusholdsthequestion) {
    ASSERT_GE(bus->listener, 0);
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* d = x11 ? x11->display() : nullptr;
    if (!d) GTEST_SKIP() << "no X display";
    int timeout = 0, interval = 0, blanking = 0, exposures = 0;
    XGetScreenSaver(d, &timeout, &interval, &blanking, &exposures);
    XSetScreenSaver(d, 600, interval, blanking, exposures);
    XSync(d, False);

    {
        // A keepawake() that waited for the bus would never come back from this one.
        testsupport::watchdog guard("keepawake() under a silent session bus", std::chrono::seconds(60));
        platform::keepawake();
    }
    // Back on the window's thread while the question is still out: nothing held yet, and the
    // bus still holds the program's connection.
    EXPECT_FALSE(platform::keptawake());
    EXPECT_EQ(screensavertimeout(d), 600);
    const int peer = bus->awaitclient();
    ASSERT_GE(peer, 0) << "the bus was never asked";
    QThread::msleep(200);
    EXPECT_TRUE(silentbus::stillheld(peer)) << "the question was given up before keepawake() came back";
    EXPECT_TRUE(platform::keepawakeasking());
    platform::keepawake(); // asked once

    // The bus hangs up: without an answer the X settings hold the display awake. The wait's end
    // is a time, not a count of turns, which a crowded machine stretches past the test's own end.
    close(peer);
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (platform::keepawakeasking() && std::chrono::steady_clock::now() < bound) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    ASSERT_FALSE(platform::keepawakeasking()) << "no end of the question came back";
    EXPECT_TRUE(platform::keptawake());
    EXPECT_EQ(screensavertimeout(d), 0);
    platform::releasekeepawake();
    EXPECT_FALSE(platform::keptawake());
    EXPECT_EQ(screensavertimeout(d), 600);
    XSetScreenSaver(d, timeout, interval, blanking, exposures);
    XSync(d, False);
}

// The silent bus is this process's session bus from the start.
int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1); // listing the tests
    silentbus silent;
    bus = &silent;
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + silent.path).c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
