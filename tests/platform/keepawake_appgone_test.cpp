// The desktop's answer to the keep-awake question comes after the application has ended (the
// teacher quit while the session bus was slow): it is dropped, and nothing reaches the
// application that is gone.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <QGuiApplication>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/keepawake.h"
#include "support/silentbus.h"

extern char** environ;

namespace {

constexpr const char* childmark = "VIMRANO_KEEPAWAKE_APPGONE_CHILD";

// The quit with the question out, then the bus hanging up.
void quitwhiletheanswerisout() {
    silentbus bus;
    ASSERT_GE(bus.listener, 0);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus.path).c_str(), 1);
    static int argc = 1;
    static char name[] = "keepawake";
    static char* argv[] = {name, nullptr};
    auto app = std::make_unique<QGuiApplication>(argc, argv);

    platform::keepawake();
    const int peer = bus.awaitclient();
    ASSERT_GE(peer, 0) << "the bus was never asked";
    ASSERT_TRUE(platform::keepawakeasking());

    app.reset();
    // The bus hangs up: the question ends without an answer, with nobody left to take it.
    close(peer);
    // Time for the question's thread to come to its end; a post to the application that is
    // gone faults in that time.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

} // namespace

// Qt itself is not built with the address checker, so a post to a freed application would read
// the stale but intact memory unnoticed. The case runs in a child whose freed memory is
// overwritten at once, where such a post faults.
TEST(keepawakeappgone, ananswerafterthequitreachesnothing) {
    if (std::getenv(childmark)) {
        quitwhiletheanswerisout();
        return;
    }
    const char* before = std::getenv("ASAN_OPTIONS");
    std::string options = std::string(before ? before : "") + (before && *before ? ":" : "") +
                          "max_free_fill_size=4096:free_fill_byte=190";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    setenv(childmark, "1", 1);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=keepawakeappgone.*";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t child = 0;
    const int started = posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, environ);
    unsetenv(childmark);
    if (before)
        setenv("ASAN_OPTIONS", before, 1);
    else
        unsetenv("ASAN_OPTIONS");
    ASSERT_EQ(started, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child ended with status " << status << " (see its output above)";
}
