// The start's look at the display on a real X server while another client holds the server's
// grab, as window managers, screen tools and lockers do for seconds: the server took the
// connection, and the look waits for it as the toolkit would, also with its own child stopped
// meanwhile; an end signal ends it at once and quietly, the grab still held.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/rowsapart.h"
#include "support/spawned.h"
#include "support/tempfolder.h"

// Last: its macros would clash with the names above.
#include <X11/Xlib.h>

using namespace std::chrono_literals;

namespace {

// Another client of the server, holding its grab until it is let go or ends.
struct grabber {
    Display* x = XOpenDisplay(nullptr);
    grabber() {
        if (!x) return;
        XGrabServer(x);
        XSync(x, False);
    }
    void letgo() {
        if (!x) return;
        XUngrabServer(x);
        XSync(x, False);
    }
    ~grabber() {
        if (x) XCloseDisplay(x);
    }
    grabber(const grabber&) = delete;
    grabber& operator=(const grabber&) = delete;
};

// The look's child, once `pid` has started it.
pid_t lookof(pid_t pid) {
    for (int tries = 0; tries < 6000; ++tries) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        pid_t child = 0;
        if (in >> child) return child;
        std::this_thread::sleep_for(10ms);
    }
    return -1;
}

// Whether the look's child waits on the server: asleep with a connection open. The child's own
// first connection, which tells it the server took it, is closed before it opens the one it then
// waits on, and its bound is over from then on: a child stopped before would run out of its bound
// while stopped, which is not what the row asks.
bool waitingonserver(pid_t look) {
    std::ifstream stat("/proc/" + std::to_string(look) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'S') return false;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(look) + "/fd", ec)) {
        std::error_code lec;
        if (std::filesystem::read_symlink(fd.path(), lec).string().rfind("socket:", 0) == 0) return true;
    }
    return false;
}

} // namespace

TEST(displayreachx11, agrabbedserveriswaitedforandanendsignalstillendsthestart) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X display";
    struct row {
        const char* what;
        bool stopped;     // the look's child is stopped during the grab and let go after it
        int signal;       // sent during the grab, 0: none
    };
    const row rows[] = {
        {"a grab of 7 s", false, 0},
        {"a grab of 7 s, the look's child stopped during it", true, 0},
        {"SIGTERM during the grab", false, SIGTERM},
        {"Ctrl+C during the grab", false, SIGINT},
    };
    // The programs get these at their default actions, also when this run ignores them (a run in
    // the background, under nohup): they then keep them ignored, as they should.
    const defaultsignals defaults;
    // Each row holds the grab of its server for seconds: side by side, each on a server of its own.
    rowsapart(
        std::size(rows),
        [&](std::size_t i) {
        const row& r = rows[i];
        SCOPED_TRACE(r.what);
        grabber grab;
        ASSERT_NE(grab.x, nullptr);
        const tempfolder out;
        const auto start = std::chrono::steady_clock::now();
        spawned p(VIMRANO_DISPLAYCHECK, {"XAUTHORITY", "QT_QPA_PLATFORM"}, out.str() + "/errors.txt");
        const pid_t look = lookof(p.pid);
        ASSERT_GT(look, 0) << "the look never started";
        if (r.signal) {
            ASSERT_EQ(kill(p.pid, r.signal), 0);
            // The grab is held until the start has ended: it must end without it.
            ASSERT_TRUE(p.waitend(60s)) << "it did not end while the grab was held";
            grab.letgo();
            EXPECT_TRUE(p.exitedwith(0)) << p.how();
            EXPECT_EQ(p.errors(), "");
            return;
        }
        if (r.stopped) {
            const auto bound = std::chrono::steady_clock::now() + 5s;
            while (!waitingonserver(look) && std::chrono::steady_clock::now() < bound)
                std::this_thread::sleep_for(2ms);
            ASSERT_TRUE(waitingonserver(look)) << "the look's child never waited on the server";
            ASSERT_EQ(kill(look, SIGSTOP), 0);
        }
        std::this_thread::sleep_until(start + 7s);
        grab.letgo();
        if (r.stopped) {
            std::this_thread::sleep_for(1s);
            EXPECT_EQ(kill(look, SIGCONT), 0);
        }
        ASSERT_TRUE(p.waitend(60s)) << "it did not end once the grab was let go";
        EXPECT_TRUE(p.exitedwith(0)) << p.how();
        EXPECT_EQ(p.errors(), "reached\n");
        },
        0, VIMRANO_XSERVERRUN);
}
