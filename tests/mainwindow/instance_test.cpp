// Who may meet a starting copy: the runtime folder must be closed to other users, and a
// socket served by another user is no running copy of ours. What a start does with the running
// copy's answer: ends when it comes forward (or keeps silent), waits for an ending one to be
// gone and then runs.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

#include <QCoreApplication>
#include <QLocalServer>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>

#include "mainwindow/instance.h"
#include "platform/system.h"
#include "services/lifecycle.h"
#include "support/foreignserver.h"
#include "support/tempfolder.h"

using namespace mainwindow;

namespace {

// Points XDG_RUNTIME_DIR at a folder of the test for its lifetime.
struct runtimefolder {
    tempfolder folder;
    std::string saved;
    bool hadsaved = false;
    std::string path;
    explicit runtimefolder(mode_t mode) {
        path = folder.str() + "/run";
        std::filesystem::create_directories(path);
        chmod(path.c_str(), mode);
        if (const char* r = std::getenv("XDG_RUNTIME_DIR")) {
            saved = r;
            hadsaved = true;
        }
        setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
    }
    ~runtimefolder() {
        if (hadsaved)
            setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
};

bool within(const std::string& path, const std::string& folder) { return path.rfind(folder + "/", 0) == 0; }

void sleepms(int ms) {
    timespec t{ms / 1000, long(ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {}
}

// A copy of the program as the socket sees it, in a process of its own: it serves the socket
// and does with the first start that comes what its script says.
struct scriptedcopy {
    enum how {
        comesforward, // answers "forward" and goes on running
        silent,       // takes the start, never answers, goes on running
        endsafter,    // answers "ending" and ends `ms` later
        endsunasked,  // ends `ms` after the start connected, never having taken it
        neverends,    // answers "ending" and goes on running
    };
    pid_t child = -1;
    bool listening = false;

    scriptedcopy(const std::string& path, how script, int ms = 0) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) return;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        int ready[2];
        if (pipe(ready) != 0) return;
        child = fork();
        if (child == 0) {
            // Only calls that are safe after a fork.
            close(ready[0]);
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            unlink(address.sun_path);
            if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0)
                _exit(1);
            if (write(ready[1], "r", 1) != 1) _exit(1);
            if (script == endsunasked) {
                pollfd p{fd, POLLIN, 0};
                poll(&p, 1, -1);
                sleepms(ms);
                _exit(0);
            }
            const int peer = accept(fd, nullptr, nullptr);
            char c = 0;
            while (read(peer, &c, 1) == 1 && c != '\n') {}
            const char* answer = script == comesforward ? "forward\n" : script == silent ? "" : "ending\n";
            if (*answer && write(peer, answer, std::strlen(answer)) < 0) _exit(1);
            if (script == endsafter) {
                sleepms(ms);
                _exit(0);
            }
            for (;;) ::pause();
        }
        close(ready[1]);
        char answer = 0;
        listening = child > 0 && read(ready[0], &answer, 1) == 1 && answer == 'r';
        close(ready[0]);
    }
    // Whether the process has ended (it is not collected here).
    bool ended() const {
        siginfo_t info{};
        return waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child;
    }
    ~scriptedcopy() {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    scriptedcopy(const scriptedcopy&) = delete;
    scriptedcopy& operator=(const scriptedcopy&) = delete;
};

// Runs `ask` on a thread of its own while this thread's loop serves the socket; its result.
template <class F> auto whileserving(F ask) {
    auto asked = std::async(std::launch::async, ask);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (asked.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents();
    return asked.get();
}

} // namespace

TEST(instance, aruntimefolderotherscanwriteisrefused) {
    struct {
        mode_t mode;
        bool used;
    } cases[] = {
        {0700, true}, {0750, true}, {0777, false}, {01777, false}, {0770, false}, {0702, false},
    };
    for (const auto& c : cases) {
        runtimefolder runtime(c.mode);
        const std::string path = instancesocketpath();
        ASSERT_FALSE(path.empty()) << std::oct << c.mode;
        EXPECT_EQ(within(path, runtime.path), c.used) << std::oct << c.mode << " " << path;
        // Wherever it lies, the socket's folder is ours and closed to everybody else.
        struct stat st;
        const std::string parent = std::filesystem::path(path).parent_path().string();
        ASSERT_EQ(stat(parent.c_str(), &st), 0) << parent;
        EXPECT_EQ(st.st_uid, getuid()) << parent;
        EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u) << parent;
    }
}

TEST(instance, asocketanotheruserservesisnorunningcopy) {
    runtimefolder runtime(0700);
    const std::string path = instancesocketpath();
    ASSERT_TRUE(within(path, runtime.path)) << path;
    foreignserver planted(path);
    if (!planted.running()) GTEST_SKIP() << "serving a socket as another user needs root";

    // The start goes on, takes the socket over and is asked by the next start of its user.
    EXPECT_EQ(showprevinstance(), copyfound::none);
    int asked = 0;
    QLocalServer* server = listenforinstances([&] { ++asked; });
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(whileserving([] { return showprevinstance(); }), copyfound::forward);
    EXPECT_EQ(asked, 1);
    delete server;
}

// What a start does with each way the copy it finds may take it; the waits kept short.
TEST(instance, astartwaitsforanendingcopyandthenruns) {
    runtimefolder runtime(0700);
    const std::string path = instancesocketpath();
    ASSERT_TRUE(within(path, runtime.path)) << path;
    const int answerwait = 500, endwait = 1500;
    struct {
        const char* what;
        scriptedcopy::how script;
        int ms;
        copyfound found;
        bool copyended; // the copy had ended by the time the start made up its mind
    } cases[] = {
        {"comes forward", scriptedcopy::comesforward, 0, copyfound::forward, false},
        {"keeps silent", scriptedcopy::silent, 0, copyfound::forward, false},
        {"ends soon after answering", scriptedcopy::endsafter, 300, copyfound::none, true},
        {"ends at once after answering", scriptedcopy::endsafter, 0, copyfound::none, true},
        {"ends without having taken the start", scriptedcopy::endsunasked, 300, copyfound::none, true},
        {"does not end in time", scriptedcopy::neverends, 0, copyfound::stillending, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scriptedcopy copy(path, c.script, c.ms);
        ASSERT_TRUE(copy.listening);
        EXPECT_EQ(showprevinstance(answerwait, endwait), c.found);
        EXPECT_EQ(copy.ended(), c.copyended);
    }
    // A copy already gone, its socket left behind: the start runs at once.
    {
        scriptedcopy copy(path, scriptedcopy::endsunasked, 0);
        ASSERT_TRUE(copy.listening);
        ASSERT_EQ(kill(copy.child, SIGKILL), 0);
        ASSERT_EQ(waitpid(copy.child, nullptr, 0), copy.child);
        copy.child = -1;
        ASSERT_TRUE(std::filesystem::exists(path));
        EXPECT_EQ(showprevinstance(answerwait, endwait), copyfound::none);
    }
}

// The running copy answers every start of its user: it comes forward while it is not ending;
// once its end has begun it says so and stays where it is.
TEST(instance, therunningcopyanswerswhetheritisending) {
    runtimefolder runtime(0700);
    const std::string path = instancesocketpath();
    struct {
        const char* what;
        bool ending;   // the main window's own end under way
        bool endasked; // the system asked for the end
        const char* answer;
    } cases[] = {
        {"running", false, false, "forward"},
        {"its end under way", true, false, "ending"},
        {"the system asked for the end", false, true, "ending"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int forward = 0;
        services::lifecycle.endasked = c.endasked;
        std::unique_ptr<QLocalServer> server(listenforinstances([&] { ++forward; }, [&] { return c.ending; }));
        ASSERT_TRUE(server);
        const platform::peeranswer a = whileserving([&] { return platform::os.askpeer(path, "forward\n", 10000); });
        services::lifecycle.endasked = false;
        EXPECT_TRUE(a.reached);
        EXPECT_EQ(a.answer.toStdString(), c.answer);
        EXPECT_EQ(forward, c.ending || c.endasked ? 0 : 1);
        // The copy that answered is this very process: it is not gone.
        ASSERT_TRUE(a.gone);
        EXPECT_FALSE(a.gone(0));
    }
}
