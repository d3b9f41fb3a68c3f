// Both programs started without a display they can reach: one line on the error channel that
// names what DISPLAY holds (shown safely, whatever its bytes) or that it is not set, status 1,
// no abort and no core, and nothing written into the home folder. Also a display host that never
// completes the connection ends the start instead of holding it, and a key file the connection
// would wait on is named as what blocks. A server that took the connection is waited for as the
// toolkit would wait for it, and an end signal then ends the start at once and quietly.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <csignal>
#include <fstream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <filesystem>
#include <gtest/gtest.h>

#include "support/spawned.h"
#include "support/tempfolder.h"

using namespace std::chrono_literals;

namespace {

// A display number on this machine with no X server, as the connection library itself finds.
std::string displaywithoutserver() {
    for (int n = 199; n < 400; ++n) {
        const std::string name = ":" + std::to_string(n);
        xcb_connection_t* x = xcb_connect(name.c_str(), nullptr);
        const bool none = xcb_connection_has_error(x) != 0;
        xcb_disconnect(x);
        if (none) return name;
    }
    return "";
}

// A free X display's TCP port on the loopback, bound and listening with room for `waiting`
// connections the listener has not taken.
struct loopbackdisplay {
    int fd = -1;
    int port = 0;
    std::string name;
    explicit loopbackdisplay(int waiting) {
        for (int n = 150; n < 400 && name.empty(); ++n) {
            fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in where{};
            where.sin_family = AF_INET;
            where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            where.sin_port = htons(uint16_t(6000 + n));
            if (bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof(where)) == 0 && listen(fd, waiting) == 0) {
                name = "127.0.0.1:" + std::to_string(n);
                port = 6000 + n;
            } else {
                close(fd);
                fd = -1;
            }
        }
    }
    ~loopbackdisplay() {
        if (fd >= 0) close(fd);
    }
    loopbackdisplay(const loopbackdisplay&) = delete;
    loopbackdisplay& operator=(const loopbackdisplay&) = delete;
};

// A display host whose connection is never completed: its listener's queue is full and never
// taken from, so the kernel drops every new connection's first packet and the client tries
// again and again.
struct silentdisplay {
    loopbackdisplay listener{0};
    std::vector<int> queued;
    std::string name;
    silentdisplay() {
        if (listener.name.empty()) return;
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        where.sin_port = htons(uint16_t(listener.port));
        // The first fills the queue; the ones after it wait for good.
        for (int i = 0; i < 2; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof(where));
            queued.push_back(fd);
        }
        name = listener.name;
    }
    ~silentdisplay() {
        for (int fd : queued) close(fd);
    }
    silentdisplay(const silentdisplay&) = delete;
    silentdisplay& operator=(const silentdisplay&) = delete;
};

// A display host that takes every connection and never says a word on it, as an X server does
// while another client holds its grab: served by a process of its own, which tells the test
// through a pipe of each connection it took.
struct takingdisplay {
    loopbackdisplay listener{16};
    pid_t server = -1;
    int taken = -1; // a byte for each connection taken
    std::string name;
    takingdisplay() {
        int told[2];
        if (listener.name.empty() || pipe2(told, O_CLOEXEC) != 0) return;
        const pid_t parent = getpid();
        server = fork();
        if (server == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(0);
            close(told[0]);
            for (;;) {
                const int fd = accept(listener.fd, nullptr, nullptr); // kept open, never answered
                if (fd >= 0) (void)!write(told[1], "a", 1);
            }
        }
        close(told[1]);
        taken = told[0];
        if (server > 0) name = listener.name;
    }
    // Whether a connection was taken within `bound` since the last one this saw.
    bool tookone(std::chrono::milliseconds bound) const {
        pollfd p{taken, POLLIN, 0};
        char byte = 0;
        return poll(&p, 1, int(bound.count())) == 1 && read(taken, &byte, 1) == 1;
    }
    ~takingdisplay() {
        if (server > 0) {
            kill(server, SIGKILL);
            waitpid(server, nullptr, 0);
        }
        if (taken >= 0) close(taken);
    }
    takingdisplay(const takingdisplay&) = delete;
    takingdisplay& operator=(const takingdisplay&) = delete;
};

// The processes `pid` started that still run.
std::vector<pid_t> childrenof(pid_t pid) {
    std::vector<pid_t> found;
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    for (pid_t child = 0; in >> child;) found.push_back(child);
    return found;
}

// The environment of a program started with a home of its own and nothing of the test's display.
std::vector<std::string> startenv(const tempfolder& home, const std::string& display) {
    for (const char* folder : {"run", "tmp"}) std::filesystem::create_directories(home.path / folder);
    return {"HOME=" + home.str(),
            "XDG_RUNTIME_DIR=" + home.str() + "/run",
            "TMPDIR=" + home.str() + "/tmp",
            "XDG_CONFIG_HOME",
            "XDG_DATA_HOME",
            "XDG_CACHE_HOME",
            "XAUTHORITY",
            "DISPLAY=" + display,
            "QT_QPA_PLATFORM"};
}

std::string programname(const std::string& path) {
    return path.find("kolvex") != std::string::npos ? "Kolvex" : "Vimrano";
}

// Everything under a folder, as paths relative to it.
std::vector<std::string> contents(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        found.push_back(std::filesystem::relative(e.path(), folder).string());
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

TEST(nodisplay, bothprogramssayitinonelineandendwithstatusone) {
    const std::string noserver = displaywithoutserver();
    ASSERT_FALSE(noserver.empty()) << "every display number has a server";
    const silentdisplay silent;
    ASSERT_FALSE(silent.name.empty()) << "no free TCP port for a display";
    const std::string longname(300, 'x');
    struct row {
        const char* what;
        std::optional<std::string> display; // none: unset
        const char* platform;               // QT_QPA_PLATFORM, null: unset
        std::string shows;                  // what the line must hold
    };
    const row rows[] = {
        {"DISPLAY unset", std::nullopt, nullptr, "DISPLAY is not set"},
        {"DISPLAY empty", "", nullptr, "DISPLAY is empty"},
        {"a colon alone", ":", "xcb", "DISPLAY=\":\""},
        {"no number", ":abc", nullptr, "DISPLAY=\":abc\""},
        {"a display with no server", noserver, "xcb", "DISPLAY=\"" + noserver + "\""},
        {"300 characters", longname, nullptr, "DISPLAY=\"" + longname.substr(0, 160) + "... (300 bytes)\""},
        {"bytes that are not UTF-8, a line end among them", std::string(":\xff\xfe\n\x01", 5), nullptr,
         "DISPLAY=\":\\xff\\xfe\\x0a\\x01\""},
        {"a display host that never answers", silent.name, nullptr,
         "DISPLAY=\"" + silent.name + "\" does not answer"},
    };
    for (const char* path : {VIMRANO_PROGRAM, KOLVEX_PROGRAM}) {
        const std::string program = std::string(path).find("kolvex") != std::string::npos ? "Kolvex" : "Vimrano";
        for (const row& r : rows) {
            SCOPED_TRACE(program + ", " + r.what);
            const tempfolder home, out;
            for (const char* folder : {"run", "tmp"}) std::filesystem::create_directories(home.path / folder);
            const std::vector<std::string> before = contents(home.path);
            std::vector<std::string> env{"HOME=" + home.str(),
                                         "XDG_RUNTIME_DIR=" + home.str() + "/run",
                                         "TMPDIR=" + home.str() + "/tmp",
                                         "XDG_CONFIG_HOME",
                                         "XDG_DATA_HOME",
                                         "XDG_CACHE_HOME",
                                         "XAUTHORITY",
                                         r.display ? "DISPLAY=" + *r.display : "DISPLAY",
                                         r.platform ? std::string("QT_QPA_PLATFORM=") + r.platform : "QT_QPA_PLATFORM"};
            spawned p(path, env, out.str() + "/errors.txt");
            ASSERT_TRUE(p.waitend(60s)) << "it did not end";
            EXPECT_TRUE(p.exitedwith(1)) << p.how();
            EXPECT_FALSE(p.core());
            const std::string said = p.errors();
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
            EXPECT_FALSE(said.empty() || said.back() != '\n') << said;
            EXPECT_EQ(said.rfind(program + ": ", 0), 0u) << said;
            EXPECT_NE(said.find(r.shows), std::string::npos) << said;
            EXPECT_EQ(contents(home.path), before) << "something was written";
        }
    }
}

// The key file the connection library reads once the server took the connection, when it is a
// named pipe or a device: the library would wait on it for good (or read it without end), so
// the line names the key file, and the start ends at once without opening it.
TEST(nodisplay, akeyfilethatisnofileisnamedaswhatblocks) {
    const takingdisplay server;
    ASSERT_FALSE(server.name.empty()) << "no free TCP port for a display";
    struct row {
        const char* what;
        bool named;           // XAUTHORITY names it; otherwise it is the home folder's
        const char* device;   // an existing device, or null for a named pipe made here
        std::string shows;
    };
    const row rows[] = {
        {"XAUTHORITY a named pipe", true, nullptr, "is a named pipe"},
        {"the home folder's key file a named pipe", false, nullptr, "is a named pipe"},
        {"XAUTHORITY a device that never ends", true, "/dev/zero", "is a device"},
    };
    for (const char* path : {VIMRANO_PROGRAM, KOLVEX_PROGRAM}) {
        const std::string program = programname(path);
        for (const row& r : rows) {
            SCOPED_TRACE(program + ", " + r.what);
            const tempfolder home, out, keys;
            std::string keyfile = r.device ? r.device : (r.named ? keys.str() + "/key" : home.str() + "/.Xauthority");
            if (!r.device) {
                ASSERT_EQ(mkfifo(keyfile.c_str(), 0600), 0);
            }
            std::vector<std::string> env = startenv(home, server.name);
            if (r.named) env.push_back("XAUTHORITY=" + keyfile);
            spawned p(path, env, out.str() + "/errors.txt");
            ASSERT_TRUE(p.waitend(60s)) << "it did not end";
            EXPECT_TRUE(p.exitedwith(1)) << p.how();
            const std::string said = p.errors();
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
            EXPECT_EQ(said.rfind(program + ": the X key file ", 0), 0u) << said;
            const std::string key = r.named ? "XAUTHORITY=\"" + keyfile + "\"" : "\"" + keyfile + "\"";
            EXPECT_NE(said.find(key + " " + r.shows), std::string::npos) << said;
            EXPECT_EQ(said.find("does not answer"), std::string::npos) << said;
        }
    }
}

// A server that took the connection and does not answer (as while another client holds its
// grab) is waited for; an end signal then ends the start at once and quietly, as one during
// the rest of the start does: status 0, nothing said, the look's child gone with it. Ctrl+C
// reaches the look's child as well when it shares the terminal's group, and its death by that
// signal says nothing of the server; a look's child that was stopped holds nothing up either.
TEST(nodisplay, anendsignalduringthecheckendsthestartquietly) {
    struct row {
        const char* what;
        int signal;
        bool tochild;  // the look's child gets the signal too
        bool stopped;  // the look's child is stopped first
    };
    const row rows[] = {
        {"SIGTERM", SIGTERM, false, false},
        {"SIGHUP", SIGHUP, false, false},
        {"Ctrl+C, to the program and its look", SIGINT, true, false},
        {"SIGTERM with the look's child stopped", SIGTERM, false, true},
        {"SIGTERM to both, the look's child stopped", SIGTERM, true, true},
    };
    // The programs get these at their default actions, also when this run ignores them (a run in
    // the background, under nohup): they then keep them ignored, as they should.
    const defaultsignals defaults;
    for (const char* path : {VIMRANO_PROGRAM, KOLVEX_PROGRAM}) {
        const std::string program = programname(path);
        for (const row& r : rows) {
            SCOPED_TRACE(program + ", " + r.what);
            const takingdisplay server;
            ASSERT_FALSE(server.name.empty()) << "no free TCP port for a display";
            const tempfolder home, out;
            spawned p(path, startenv(home, server.name), out.str() + "/errors.txt");
            ASSERT_TRUE(server.tookone(60s)) << "the check never connected";
            const std::vector<pid_t> look = childrenof(p.pid);
            ASSERT_EQ(look.size(), 1u) << "the look's child is not there";
            if (r.stopped) {
                ASSERT_EQ(kill(look[0], SIGSTOP), 0);
                // Long enough for any bound of the check to have passed.
                std::this_thread::sleep_for(6s);
            }
            // As the terminal sends it: to the program, then at once to the look's child.
            ASSERT_EQ(kill(p.pid, r.signal), 0);
            if (r.tochild) kill(look[0], r.signal);
            ASSERT_TRUE(p.waitend(60s)) << "it did not end";
            EXPECT_TRUE(p.exitedwith(0)) << p.how();
            EXPECT_EQ(p.errors(), "");
            EXPECT_NE(kill(look[0], 0), 0) << "the look's child outlived the program";
        }
    }
}
