// The start's look at the buses as a program takes it: the environment it reads before, and what
// the environment holds and what was said on the error channel after.
#pragma once
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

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
// not named) given, within `bound`.
inline afterlook lookwith(const std::string& session, const std::string& a11y,
                          std::chrono::milliseconds bound = process::busbound) {
    setorunset("DBUS_SESSION_BUS_ADDRESS", session);
    setorunset("AT_SPI_BUS_ADDRESS", a11y);
    afterlook after;
    testing::internal::CaptureStderr();
    after.leftout = process::leaveoutsilentbuses("test", bound);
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

// The children of the process's main thread (where the look forks), from the kernel's list.
inline std::vector<pid_t> childrennow() {
    std::ifstream list("/proc/" + std::to_string(getpid()) + "/task/" + std::to_string(getpid()) + "/children");
    std::vector<pid_t> children;
    for (pid_t pid = 0; list >> pid;) children.push_back(pid);
    return children;
}

// Kills the look's child with SIGKILL before it has reported all: the first child of the main
// thread that was not there when this was made, as soon as it is there; with a listener of a bus
// that never answers given, only once the child's connection waits there (it then waits on that
// bus for good, its earlier verdicts sent). The listener must have had no connection before.
struct lookkiller {
    std::vector<pid_t> before = childrennow();
    bool killed = false;
    std::thread killer;
    explicit lookkiller(int listener = -1)
        : killer([this, listener] {
              using namespace std::chrono_literals;
              for (int i = 0; i < 20000 && !killed; ++i) {
                  for (const pid_t pid : childrennow())
                      if (std::find(before.begin(), before.end(), pid) == before.end()) {
                          pollfd waiting{listener, POLLIN, 0};
                          if (listener >= 0 && poll(&waiting, 1, 30000) != 1) return;
                          killed = kill(pid, SIGKILL) == 0;
                          break;
                      }
                  if (!killed) std::this_thread::sleep_for(1ms);
              }
          }) {}
    // Whether the child was killed; waits for the killer first.
    bool done() {
        if (killer.joinable()) killer.join();
        return killed;
    }
    ~lookkiller() { done(); }
    lookkiller(const lookkiller&) = delete;
    lookkiller& operator=(const lookkiller&) = delete;
};
