// Who may meet a starting copy: the runtime folder must be closed to other users, and a
// socket served by another user is no running copy of ours. One lock decides which copy runs:
// what a start does with the copy that holds it (ends when it comes forward or keeps silent,
// waits for an ending one to be gone and then runs), and starts that come together.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QLocalServer>
#include <QProcess>
#include <QProcessEnvironment>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "mainwindow/instance.h"
#include "platform/system.h"
#include "process/copylock.h"
#include "services/lifecycle.h"
#include "support/foreignserver.h"
#include "support/keptenv.h"
#include "support/tempfolder.h"
#include "startprocess.h"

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

// Takes the one-copy lock's byte on the descriptor, and with `ending` the byte that marks the end,
// as the running copy does; safe after a fork.
bool lockbytes(int fd, bool ending) {
    for (off_t byte = 0; byte < (ending ? 2 : 1); ++byte) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = byte;
        lock.l_len = 1;
        if (fcntl(fd, F_SETLK, &lock) != 0) return false;
    }
    return true;
}

// A copy of the program as a start sees it, in a process of its own: it holds the lock, serves
// the socket and does with the first start that comes what its script says. Where its script
// waits for the test's word, the test decides when the copy takes its next step (ends, or serves
// its socket), so that what a start meets comes in the order the test wants on any machine.
struct scriptedcopy {
    enum how {
        comesforward, // answers "forward" and goes on running
        silent,       // takes the start, never answers, goes on running
        endsafter,    // answers "ending" (its end not marked on the lock) and ends, at once or on the word
        endsunasked,  // ends the moment a start connected, never having taken it
        saysending,   // answers "ending" and goes on running, its end never marked
        heldupend,    // its end marked, its window's thread held up: never answers, ends on the word
                      // (never, without it)
        lockonly,     // holds the lock and never serves the socket
        servesafter,  // holds the lock and serves the socket only on the word, then comes forward
    };
    pid_t child = -1;
    bool listening = false;
    int word = -1; // the test's end of the pipe the copy waits on for its word

    scriptedcopy(const std::string& path, how script, bool onword = false) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) return;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const std::string lockpath = instancelockpath();
        int ready[2], go[2];
        if (pipe(ready) != 0) return;
        if (pipe2(go, O_CLOEXEC) != 0) {
            close(ready[0]);
            close(ready[1]);
            return;
        }
        child = fork();
        if (child == 0) {
            // Only calls that are safe after a fork.
            close(ready[0]);
            close(go[1]);
            auto waitforword = [&] {
                char c = 0;
                while (read(go[0], &c, 1) < 0 && errno == EINTR) {}
            };
            const int lock = open(lockpath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (lock < 0 || !lockbytes(lock, script == heldupend)) _exit(1);
            if (script == lockonly || script == servesafter) {
                if (write(ready[1], "r", 1) != 1) _exit(1);
                if (script == lockonly)
                    for (;;) ::pause();
                waitforword();
            }
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            unlink(address.sun_path);
            if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0)
                _exit(1);
            if (script != servesafter && write(ready[1], "r", 1) != 1) _exit(1);
            if (script == heldupend) {
                if (!onword)
                    for (;;) ::pause();
                waitforword();
                _exit(0);
            }
            if (script == endsunasked) {
                pollfd p{fd, POLLIN, 0};
                while (poll(&p, 1, -1) < 0 && errno == EINTR) {}
                _exit(0);
            }
            const int peer = accept(fd, nullptr, nullptr);
            char c = 0;
            while (read(peer, &c, 1) == 1 && c != '\n') {}
            const char* answer = script == comesforward || script == servesafter ? "forward\n"
                                 : script == silent                              ? ""
                                                                                 : "ending\n";
            if (*answer && write(peer, answer, std::strlen(answer)) < 0) _exit(1);
            if (script == endsafter) {
                if (onword) waitforword();
                _exit(0);
            }
            for (;;) ::pause();
        }
        close(ready[1]);
        close(go[0]);
        word = go[1];
        char answer = 0;
        listening = child > 0 && read(ready[0], &answer, 1) == 1 && answer == 'r';
        close(ready[0]);
    }
    // Lets the copy take the step it waits for.
    void sayword() {
        if (word >= 0 && write(word, "g", 1) != 1) ADD_FAILURE() << "the copy did not take its word";
    }
    // Whether the process has ended (it is not collected here).
    bool ended() const {
        siginfo_t info{};
        return waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child;
    }
    // Whether the process ends within `ms`. Its locks go in its exit a moment before it can be
    // collected, so a start that took the lock may look a little before the end is complete.
    bool endswithin(int ms) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!ended()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            sleepms(2);
        }
        return true;
    }
    ~scriptedcopy() {
        if (word >= 0) close(word);
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    scriptedcopy(const scriptedcopy&) = delete;
    scriptedcopy& operator=(const scriptedcopy&) = delete;
};

// Whether a thread of this process waits for the process `pid` to end: it holds a descriptor of
// that process (what a start opens while it waits for the holder of the lock to be gone).
bool waitsfor(pid_t pid) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkec;
        if (std::filesystem::read_symlink(e.path(), linkec).string() != "anon_inode:[pidfd]") continue;
        std::ifstream info("/proc/self/fdinfo/" + e.path().filename().string());
        std::string line;
        while (std::getline(info, line))
            if (line.rfind("Pid:", 0) == 0 && std::atoi(line.c_str() + 4) == pid) return true;
    }
    return false;
}

// Whether this kernel gives descriptors of processes at all; without them a start waits for a
// holder in plain steps, and nothing shows that it waits.
bool processdescriptors() {
    const int fd = int(syscall(SYS_pidfd_open, getpid(), 0));
    if (fd < 0) return false;
    close(fd);
    return true;
}

// Waits until `met` holds, at most a bound far beyond any load (the test fails if it runs out).
template <class F> bool waituntil(F met) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!met()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        sleepms(1);
    }
    return true;
}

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

    // The start takes the lock, goes on, takes the socket over and is asked by the next start of
    // its user.
    EXPECT_EQ(showprevinstance(), copyfound::none);
    int asked = 0;
    QLocalServer* server = listenforinstances([&] { ++asked; });
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(whileserving([] { return platform::os.askpeer(instancesocketpath(), "forward\n", 10000).answer; }),
              "forward");
    EXPECT_EQ(asked, 1);
    delete server;
    process::dropcopylock();
}

// What a start does with each way the copy that holds the lock may take it. A copy whose end
// has begun is waited for, also while its window's thread is held up and it answers nothing; a
// copy whose socket is not served yet is asked again. Whatever a copy does, the start ends within
// its bound, and says so where it gives up. Where a row's outcome needs a bound to run out, the
// copy never does what the bound waits for and the bound is short; where it needs a copy's step,
// the test gives the copy its word once the start is where the row wants it, and the bounds are
// far beyond any load.
TEST(instance, astartwaitsforanendingcopyandthenruns) {
    runtimefolder runtime(0700);
    const std::string path = instancesocketpath();
    ASSERT_TRUE(within(path, runtime.path)) << path;
    const bool seeswaits = processdescriptors();
    // Short bounds, for rows that wait them out; ample ones, for rows whose copy does its part.
    const int shortanswer = 500, shortend = 1500, ample = 60000;
    enum wordwhen {
        none,      // the copy takes no word
        waiting,   // once the start waits for the copy to be gone
        pastanswer // once the start waits for the copy to be gone and longer than a start waits for an answer
    };
    struct {
        const char* what;
        scriptedcopy::how script;
        wordwhen word;
        int answerwait, endwait;
        copyfound found;
        bool copyended;   // the copy had ended by the time the start made up its mind
        const char* says; // on the error channel
    } cases[] = {
        {"comes forward", scriptedcopy::comesforward, none, ample, ample, copyfound::forward, false, ""},
        {"keeps silent", scriptedcopy::silent, none, shortanswer, ample, copyfound::forward, false,
         "did not answer in time"},
        {"ends soon after answering", scriptedcopy::endsafter, waiting, ample, ample, copyfound::none, true, ""},
        {"ends at once after answering", scriptedcopy::endsafter, none, ample, ample, copyfound::none, true, ""},
        {"ends without having taken the start", scriptedcopy::endsunasked, none, ample, ample, copyfound::none, true,
         ""},
        {"ends, held up longer than the answer's wait", scriptedcopy::heldupend, pastanswer, shortanswer, ample,
         copyfound::none, true, ""},
        {"serves its socket a moment after it took the lock", scriptedcopy::servesafter, waiting, ample, ample,
         copyfound::forward, false, ""},
        {"says it ends and never does", scriptedcopy::saysending, none, ample, shortend, copyfound::stillending, false,
         "still ending"},
        {"its end held up for good", scriptedcopy::heldupend, none, ample, shortend, copyfound::stillending, false,
         "still ending"},
        {"holds the lock and never serves its socket", scriptedcopy::lockonly, none, ample, shortend,
         copyfound::stillending, false, "does not answer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scriptedcopy copy(path, c.script, c.word != none);
        ASSERT_TRUE(copy.listening);
        testing::internal::CaptureStderr();
        const auto began = std::chrono::steady_clock::now();
        auto start = std::async(std::launch::async, [&] { return showprevinstance(c.answerwait, c.endwait); });
        if (c.word != none) {
            // Without descriptors of processes nothing shows the start waiting; the copy takes its
            // step at once then, and the row still holds.
            if (seeswaits) {
                EXPECT_TRUE(waituntil([&] { return waitsfor(copy.child); })) << "the start never waited for the copy";
            }
            if (c.word == pastanswer)
                std::this_thread::sleep_until(began + std::chrono::milliseconds(c.answerwait + 500));
            copy.sayword();
        }
        EXPECT_EQ(start.get(), c.found);
        const std::string said = testing::internal::GetCapturedStderr();
        if (c.copyended)
            EXPECT_TRUE(copy.endswithin(ample));
        else
            EXPECT_FALSE(copy.ended());
        if (*c.says)
            EXPECT_NE(said.find(c.says), std::string::npos) << said;
        else
            EXPECT_EQ(said, "");
        // A start that found no copy holds the lock: the next row's copy takes it.
        EXPECT_EQ(process::holdscopylock(instancelockpath()), c.found == copyfound::none);
        process::dropcopylock();
    }
    // A copy already gone, its socket left behind: the start runs at once.
    {
        scriptedcopy copy(path, scriptedcopy::endsunasked);
        ASSERT_TRUE(copy.listening);
        ASSERT_EQ(kill(copy.child, SIGKILL), 0);
        ASSERT_EQ(waitpid(copy.child, nullptr, 0), copy.child);
        copy.child = -1;
        ASSERT_TRUE(std::filesystem::exists(path));
        EXPECT_EQ(showprevinstance(shortanswer, shortend), copyfound::none);
        process::dropcopylock();
    }
    // With the real waits: an end that holds the copy's window's thread longer than a start
    // waits for an answer does not make the start count as taken.
    {
        scriptedcopy copy(path, scriptedcopy::heldupend, true);
        ASSERT_TRUE(copy.listening);
        const auto began = std::chrono::steady_clock::now();
        auto start = std::async(std::launch::async, [] { return showprevinstance(); });
        std::this_thread::sleep_until(began + std::chrono::milliseconds(instanceanswerwait + 1000));
        copy.sayword();
        EXPECT_EQ(start.get(), copyfound::none);
        EXPECT_TRUE(copy.endswithin(ample));
        process::dropcopylock();
    }
}

// Only the copy that holds the lock serves the socket: a start that could not take it never
// takes the running copy's socket, which stays reachable.
TEST(instance, onlythelocksholderservesthesocket) {
    runtimefolder runtime(0700);
    const std::string path = instancesocketpath();
    scriptedcopy copy(path, scriptedcopy::comesforward);
    ASSERT_TRUE(copy.listening);
    EXPECT_EQ(listenforinstances([] {}), nullptr);
    EXPECT_EQ(showprevinstance(500, 1500), copyfound::forward);
    EXPECT_FALSE(copy.ended());
}

// A start meets the copy of its display however DISPLAY spells it, and no copy of another
// display or screen: the lock and the socket are named by the display. A long host name still
// gives a socket that is served in the private folder.
TEST(instance, astartmeetsthecopyofitsdisplayunderanyspelling) {
    runtimefolder runtime(0700);
    keptenv display("DISPLAY");
    const std::string longhost(200, 'h');
    const struct {
        std::string copy, start;
        copyfound found;
    } cases[] = {
        {":0", ":0.0", copyfound::forward},
        {":0", "unix:0", copyfound::forward},
        {":0", "unix:0.0", copyfound::forward},
        {":0.0", ":0", copyfound::forward},
        {":4", "unix/:04.0", copyfound::forward},
        {"host:2", "host:2.0", copyfound::forward},
        {longhost + ":0", longhost + ":0.0", copyfound::forward},
        {":0", ":1", copyfound::none},
        {":0", ":0.1", copyfound::none},
        {":0", "localhost:0", copyfound::none},
        {":0", "host:0", copyfound::none},
        {longhost + ":0", longhost + "x:0", copyfound::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.copy.substr(0, 20) + " and " + c.start.substr(0, 20));
        setenv("DISPLAY", c.copy.c_str(), 1);
        const std::string path = instancesocketpath();
        EXPECT_TRUE(within(path, runtime.path)) << path;
        scriptedcopy copy(path, scriptedcopy::comesforward);
        ASSERT_TRUE(copy.listening) << path;
        setenv("DISPLAY", c.start.c_str(), 1);
        EXPECT_EQ(showprevinstance(500, 1500), c.found);
        EXPECT_EQ(process::holdscopylock(instancelockpath()), c.found == copyfound::none);
        process::dropcopylock();
    }
}

// The running copy answers every start of its user: it comes forward while it is not ending;
// once its end has begun it says so and stays where it is.
TEST(instance, therunningcopyanswerswhetheritisending) {
    runtimefolder runtime(0700);
    const std::string path = instancesocketpath();
    ASSERT_EQ(process::takecopylock(instancelockpath()).how, process::copylook::taken);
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
    }
    process::dropcopylock();
}

// Also the body of the starts that the next test makes together: with VIMRANO_STARTCASE set it
// runs as one of them. Alone: a start in a folder with no copy takes the lock and serves the
// socket, and the next start is told "forward".
TEST(instance, astartfindsnoneandthenservesthenext) {
    if (std::getenv("VIMRANO_STARTCASE")) {
        std::printf("ready\n");
        std::fflush(stdout);
        std::string line;
        if (!std::getline(std::cin, line)) return;
        const copyfound found = showprevinstance();
        std::printf("found %s\n", found == copyfound::none      ? "none"
                                  : found == copyfound::forward ? "forward"
                                                                : "stillending");
        std::fflush(stdout);
        if (found != copyfound::none) return;
        int asked = 0;
        std::unique_ptr<QLocalServer> server(listenforinstances([&] { ++asked; }));
        std::printf("serving %d\n", int(bool(server)));
        std::fflush(stdout);
        // Until the input closes.
        for (;;) {
            QCoreApplication::processEvents();
            pollfd p{0, POLLIN, 0};
            if (poll(&p, 1, 5) > 0 && !std::getline(std::cin, line)) break;
        }
        std::printf("asked %d\n", asked);
        std::fflush(stdout);
        return;
    }
    runtimefolder runtime(0700);
    EXPECT_EQ(showprevinstance(), copyfound::none);
    int asked = 0;
    std::unique_ptr<QLocalServer> server(listenforinstances([&] { ++asked; }));
    ASSERT_TRUE(server);
    EXPECT_EQ(whileserving([] { return platform::os.askpeer(instancesocketpath(), "forward\n", 10000).answer; }),
              "forward");
    EXPECT_EQ(asked, 1);
    server.reset();
    process::dropcopylock();
}

// Starts released at one moment, with no copy running or while one is ending (its window's
// thread held up by its end): exactly one of them runs, and every other one asks that one to
// come forward.
TEST(instance, startstogetherrunonecopy) {
    constexpr int starts = 4;
    struct {
        const char* what;
        int endingfor; // ms a copy that is ending still lives (0: no copy)
    } cases[] = {{"no copy running", 0}, {"a copy ending", 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        runtimefolder runtime(0700);
        std::vector<std::unique_ptr<startprocess>> started;
        for (int i = 0; i < starts; ++i) started.push_back(std::make_unique<startprocess>(runtime.path));
        for (auto& s : started) ASSERT_TRUE(s->waitfor("ready\n")) << s->said.toStdString();
        std::optional<scriptedcopy> ending;
        if (c.endingfor) {
            ending.emplace(instancesocketpath(), scriptedcopy::heldupend, true);
            ASSERT_TRUE(ending->listening);
        }
        for (auto& s : started) s->process.write("go\n");
        for (auto& s : started) s->process.waitForBytesWritten(1000);
        // The ending copy lives on a while after the starts came (at least that long: the starts
        // wait far longer for it).
        if (ending) {
            sleepms(c.endingfor);
            ending->sayword();
        }
        int ran = 0, forward = 0;
        startprocess* running = nullptr;
        for (auto& s : started) {
            ASSERT_TRUE(s->waitfor("found ")) << s->said.toStdString();
            if (s->said.contains("found none")) {
                ++ran;
                running = s.get();
                EXPECT_TRUE(s->waitfor("serving 1\n")) << s->said.toStdString();
            }
            forward += s->said.contains("found forward");
        }
        EXPECT_EQ(ran, 1);
        EXPECT_EQ(forward, starts - 1);
        if (ending) {
            EXPECT_TRUE(ending->endswithin(30000));
        }
        if (ran != 1) continue;
        for (auto& s : started)
            if (s.get() != running) {
                EXPECT_TRUE(s->process.waitForFinished(30000));
                EXPECT_EQ(s->process.exitCode(), 0);
            }
        running->process.closeWriteChannel();
        ASSERT_TRUE(running->waitfor("asked "));
        EXPECT_TRUE(running->said.contains("asked " + QByteArray::number(forward) + "\n"))
            << running->said.toStdString();
        EXPECT_TRUE(running->process.waitForFinished(30000));
    }
}
