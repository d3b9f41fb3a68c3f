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

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include "process/displayreach.h"
#include "process/sessionbus.h"
#include "support/fakebus.h"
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

namespace {

// The test's X server reached over the network, through the delaying relay at no delay, which
// counts the connections it carried (its output in a file of the test's own).
struct networkdisplay {
    tempfolder folder;
    pid_t relay = -1;
    std::string name; // as DISPLAY names it
    networkdisplay() {
        const std::string out = folder.str() + "/relay.txt";
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return;
        const pid_t parent = getpid();
        relay = fork();
        if (relay == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);
            dup2(fd, 1);
            execl(SLOWLINK_PROGRAM, SLOWLINK_PROGRAM, "0", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fd);
        for (int tries = 0; tries < 3000 && name.empty(); ++tries) {
            const std::string first = lines(1);
            if (!first.empty() && first.back() == '\n') name = "127.0.0.1" + first.substr(0, first.size() - 1);
            else std::this_thread::sleep_for(10ms);
        }
    }
    // The first `count` lines the relay wrote, as far as they are there.
    std::string lines(int count) const {
        std::ifstream in(folder.str() + "/relay.txt");
        std::string all, line;
        for (int i = 0; i < count && std::getline(in, line); ++i) all += line + (in.eof() ? "" : "\n");
        return all;
    }
    // The connections the relay carried so far; -1 when it does not say.
    int connections() const {
        std::ifstream before(folder.str() + "/relay.txt");
        int had = 0;
        for (std::string line; std::getline(before, line);) ++had;
        kill(relay, SIGUSR1);
        for (int tries = 0; tries < 3000; ++tries) {
            std::ifstream in(folder.str() + "/relay.txt");
            std::string line, last;
            int n = 0;
            while (std::getline(in, line)) {
                ++n;
                last = line;
            }
            unsigned long long up = 0, down = 0, carried = 0;
            if (n > had && std::sscanf(last.c_str(), "up %llu down %llu connections %llu", &up, &down, &carried) == 3)
                return int(carried);
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }
    ~networkdisplay() {
        if (relay > 0) {
            kill(relay, SIGKILL);
            waitpid(relay, nullptr, 0);
        }
    }
    networkdisplay(const networkdisplay&) = delete;
    networkdisplay& operator=(const networkdisplay&) = delete;
};

} // namespace

// On a display reached over the network each connection costs the link its handshakes and its
// setup: the look makes one, on which it reads the root window's accessibility bus for the bus
// look, and the toolkit is handed that very connection when it asks for one to that display,
// once; a later asker gets a connection of its own. The bus look takes the root window's bus as
// the display's look read it: a silent one is left out, a healthy one kept.
TEST(displayreachx11, overthenetworkthetoolkitgetstheconnectionthelookmade) {
    const char* local = std::getenv("DISPLAY");
    ASSERT_NE(local, nullptr) << "no X display";
    const std::string localdisplay = local;
    busdaemon session, a11ybus;
    fakebus silent(fakebus::silent);
    ASSERT_FALSE(session.address.empty() || a11ybus.address.empty()) << "dbus-daemon did not start";
    const std::string aside = process::busputaside;
    const struct {
        const char* what;
        std::string root;      // the root window's AT_SPI_BUS
        std::string aftera11y; // AT_SPI_BUS_ADDRESS after the looks, empty: unset
    } rows[] = {
        {"a silent bus on the root window", silent.address, aside},
        {"a healthy bus on the root window", a11ybus.address, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const rootbusproperty property(localdisplay, r.root);
        ASSERT_TRUE(property.set) << "the root window's property could not be set";
        const networkdisplay link;
        ASSERT_FALSE(link.name.empty()) << "no relay";
        setenv("DISPLAY", link.name.c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", session.address.c_str(), 1);
        unsetenv("AT_SPI_BUS_ADDRESS");
        unsetenv("QT_QPA_PLATFORM");
        testing::internal::CaptureStderr();
        process::endwithoutdisplay("test");
        const bool leftout = process::leaveoutsilentbuses("test");
        const std::string said = testing::internal::GetCapturedStderr();
        const char* a11y = std::getenv("AT_SPI_BUS_ADDRESS");
        EXPECT_EQ(a11y ? a11y : "", r.aftera11y) << said;
        EXPECT_EQ(leftout, !r.aftera11y.empty()) << said;
        // The looks made one connection between them.
        EXPECT_EQ(link.connections(), 1);
        // The toolkit's ask for its display gets it, and it answers.
        int screen = -1;
        xcb_connection_t* handed = xcb_connect(nullptr, &screen);
        ASSERT_EQ(xcb_connection_has_error(handed), 0);
        EXPECT_EQ(screen, 0);
        xcb_generic_error_t* error = nullptr;
        free(xcb_get_input_focus_reply(handed, xcb_get_input_focus(handed), &error));
        EXPECT_EQ(error, nullptr);
        free(error);
        EXPECT_EQ(link.connections(), 1);
        // Handed over once: the next ask is a connection of its own.
        xcb_connection_t* another = xcb_connect(link.name.c_str(), nullptr);
        EXPECT_EQ(xcb_connection_has_error(another), 0);
        EXPECT_NE(another, handed);
        EXPECT_EQ(link.connections(), 2);
        xcb_disconnect(another);
        xcb_disconnect(handed);
        setenv("DISPLAY", localdisplay.c_str(), 1);
        unsetenv("AT_SPI_BUS_ADDRESS");
    }
}
