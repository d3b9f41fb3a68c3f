// The start's look at the buses as a program takes it: the environment it reads before, and what
// the environment holds and what was said on the error channel after.
#pragma once
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "process/sessionbus.h"
#include "support/keptenv.h"

// The environment the look reads, kept for the test and given back after it.
struct lookenv {
    keptenv session{"DBUS_SESSION_BUS_ADDRESS"}, runtime{"XDG_RUNTIME_DIR"}, a11y{"AT_SPI_BUS_ADDRESS"},
        alwayson{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"}, display{"DISPLAY"}, platform{"QT_QPA_PLATFORM"};
    lookenv() { unsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"); }
};

inline void setorunset(const char* name, const std::string& value) {
    if (value.empty())
        unsetenv(name);
    else
        setenv(name, value.c_str(), 1);
}

// What the environment holds after the look, and what it said.
struct afterlook {
    bool leftout = false;
    std::string session;             // DBUS_SESSION_BUS_ADDRESS, empty when unset
    std::optional<std::string> a11y; // AT_SPI_BUS_ADDRESS, when set
    std::string said;                // the error channel
};

// The look as the program takes it, with the session bus and the accessibility bus (each empty:
// not named) given.
inline afterlook lookwith(const std::string& session, const std::string& a11y) {
    setorunset("DBUS_SESSION_BUS_ADDRESS", session);
    setorunset("AT_SPI_BUS_ADDRESS", a11y);
    afterlook after;
    testing::internal::CaptureStderr();
    after.leftout = process::leaveoutsilentbuses("test");
    after.said = testing::internal::GetCapturedStderr();
    if (const char* s = std::getenv("DBUS_SESSION_BUS_ADDRESS")) after.session = s;
    if (const char* a = std::getenv("AT_SPI_BUS_ADDRESS")) after.a11y = a;
    return after;
}

// Lines in `text`.
inline int linesin(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}
