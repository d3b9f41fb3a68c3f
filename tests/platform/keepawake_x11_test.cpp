/*
 * Runs one hold-and-release cycle of the display's wakefulness per bus setting on the real X
 * server, reading the screen saver timeout back after each step, and restores both the server's
 * settings and the environment variable at the end.
 */
#include <cstdlib>
#include <optional>
#include <string>

#include <QGuiApplication>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "platform/keepawake.h"
#include "process/sessionbus.h"

namespace {
int screensavertimeout(Display* d) {
    int timeout = 0, interval = 0, blanking = 0, exposures = 0;
    XGetScreenSaver(d, &timeout, &interval, &blanking, &exposures);
    return timeout;
}
} // namespace

// Without a session bus, and with one put aside at the start (which is never asked), the X
// settings hold the display awake at once.
TEST(keepawake, screensaverheldoffandgivenback) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) GTEST_SKIP() << "no X display";
    Display* d = x11->display();
    const char* kept = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied into a string because the setenv and unsetenv calls below may invalidate the pointer
    // getenv returned.
    const std::optional<std::string> before = kept ? std::optional<std::string>(kept) : std::nullopt;
    for (const char* address : {static_cast<const char*>(nullptr), process::busputaside}) {
        SCOPED_TRACE(address ? address : "no bus address");
        if (address)
            setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        int timeout = 0, interval = 0, blanking = 0, exposures = 0;
        XGetScreenSaver(d, &timeout, &interval, &blanking, &exposures);
        // A known nonzero timeout makes both changes visible: 600 drops to 0 while held and
        // returns to 600 on release.
        XSetScreenSaver(d, 600, interval, blanking, exposures);
        XSync(d, False);
        platform::keepawake();
        EXPECT_FALSE(platform::keepawakeasking());
        EXPECT_TRUE(platform::keptawake());
        EXPECT_EQ(screensavertimeout(d), 0);
        // Had this call saved the settings again, it would have stored 0, and the release would
        // leave 0 instead of 600.
        platform::keepawake(); // a second call keeps the first saved settings
        platform::releasekeepawake();
        EXPECT_FALSE(platform::keptawake());
        EXPECT_EQ(screensavertimeout(d), 600);
        // Reached even after a failed check, since EXPECT macros do not leave the test.
        XSetScreenSaver(d, timeout, interval, blanking, exposures);
        XSync(d, False);
    }
    if (before)
        setenv("DBUS_SESSION_BUS_ADDRESS", before->c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
}
