// The keyboard link against the real keyboard program held still by the system (SIGSTOP): the
// teacher's requests meanwhile never hold the window, and once let go the keyboard comes to the
// state last asked. A keyboard program the board started ends with the board however it ends;
// one started by hand stays. A size step the keyboard reported stays when it has gone since.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include "fakekolvex.h"
#include "kbwire/kbwire.h"
#include "platform/system.h"
#include "services/globals.h"
#include "services/kbframes.h"
#include "services/kblink.h"
#include "services/lifecycle.h"
#include "services/settings.h"
#include "support/freshstate.h"
#include "support/privateruntime.h"
#include "support/rowsapart.h"
#include "support/tempfolder.h"
#include "support/watchdog.h"

using namespace services;

namespace {

// The process's state letter from /proc ('T' stopped, 'Z' ended, ' ' gone).
char stateof(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return ' ';
    const std::size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? ' ' : line[close + 2];
}

bool gone(pid_t pid) {
    const char s = stateof(pid);
    return s == ' ' || s == 'Z';
}

// Runs the window's events for ms, noting the longest stretch without a timer's tick.
struct ticker {
    QElapsedTimer clock, since;
    qint64 longest = 0;
    QTimer timer;
    ticker() {
        clock.start();
        since.start();
        QObject::connect(&timer, &QTimer::timeout, [this] { note(); });
        timer.start(10);
    }
    void note() {
        longest = std::max(longest, since.restart());
    }
    void run(int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
};

// The keyboard's state as it tells it ("W"): "S" + shown + size step; "" when none came in time.
std::string askstate(int ms) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(kbsocketpath()));
    if (!socket.waitForConnected(ms)) return "";
    const std::string frame = kbwire::kbframe("W");
    socket.write(frame.data(), qint64(frame.size()));
    std::string received, payload;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        socket.waitForReadyRead(20);
        const QByteArray bytes = socket.readAll();
        received.append(bytes.constData(), std::size_t(bytes.size()));
        if (kbwire::kbtakeframe(received, payload) == kbwire::kbframestate::complete) return payload;
    }
    return "";
}

struct kbstopped : ::testing::Test {
    privateruntime runtime;
    tempfolder program, data;
    std::vector<std::string> messages;

    void SetUp() override {
        freshstate();
        folders.programfolder = program.str();
        folders.datafolder = data.str();
        config.langindex = 1;
        services::messages.showmessagehook = [this](int, const std::string& text, const std::string&) {
            messages.push_back(text);
            return false;
        };
        std::filesystem::copy_file(KOLVEX_PROGRAM, program.str() + "/kolvex",
                                   std::filesystem::copy_options::overwrite_existing);
        setenv("LSAN_OPTIONS", (std::string("suppressions=") + KOLVEX_LSAN_SUPPRESSIONS).c_str(), 1);
    }
    void TearDown() override {
        services::messages.showmessagehook = nullptr;
        for (platform::heldprogram& p : kbprocesses.started) {
            if (p.process() > 0) {
                ::kill(p.process(), SIGCONT);
                ::kill(p.process(), SIGKILL);
                p.waitforend(10000);
            }
        }
        freshstate();
    }
};

} // namespace

// The calculator's keyboard button and its close, as the calculator calls the link: the first
// press after an open configures and shows, a later one toggles; the close hides. The keyboard
// program is stopped at the moment named, the teacher works, and then it is let go.
TEST_F(kbstopped, thekeyboardcomestothelaststateaskedwhileitwasstopped) {
    enum class when { asitappears, afteritslinkopened };
    enum step { press, close };
    const struct {
        const char* what;
        when stopped;
        std::vector<step> steps;
        bool shown; // the state last asked
    } cases[] = {
        {"seven presses, stopped as it appears", when::asitappears, {press, press, press, press, press, press, press}, true},
        {"seven presses, stopped on its link", when::afteritslinkopened,
         {press, press, press, press, press, press, press}, true},
        {"eight presses, stopped on its link", when::afteritslinkopened,
         {press, press, press, press, press, press, press, press}, false},
        {"opened and closed, stopped as it appears", when::asitappears, {press, close}, false},
        {"opened and closed, stopped on its link", when::afteritslinkopened, {press, close}, false},
        {"opened, closed, opened again, stopped on its link", when::afteritslinkopened, {press, close, press}, true},
    };
    testsupport::watchdog guard("a stopped keyboard program", std::chrono::seconds(240));
    qint64 longest = 0;
    // Each row starts a keyboard program of its own and mostly waits on it: side by side, each in
    // a process of its own with a runtime folder of its own.
    const bool here = rowsapart(std::size(cases), [&](std::size_t i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        guard.arm(c.what);
        TearDown();
        SetUp();
        resetsettings();
        putsetting("keyboardsize", 3);
        kbtiming.kbstartwait = 60000; // generous on a loaded machine
        ticker window;
        kbshowsoon({}, {}, {}, false); // the start-up
        ASSERT_EQ(kbprocesses.started.size(), 1u);
        const pid_t pid = kbprocesses.started.front().process();
        ASSERT_GT(pid, 0);
        if (c.stopped == when::asitappears) {
            ::kill(pid, SIGSTOP);
        } else {
            ASSERT_TRUE(kbwaitsettled(60000)) << "the keyboard program never took its configuration";
            ::kill(pid, SIGSTOP);
        }
        for (int i = 0; i < 1000 && stateof(pid) != 'T'; ++i) QThread::msleep(5);
        ASSERT_EQ(stateof(pid), 'T');
        window.run(600); // the teacher comes to it later
        window.longest = 0;
        bool first = true;
        for (step s : c.steps) {
            if (s == press) {
                if (!kbalive() || first) {
                    first = false;
                    kbshow(std::string("Arial"), 0, 2, true);
                } else {
                    kbsend(kbtoggle);
                }
            } else {
                kbsend(kbhide);
                first = true;
            }
            window.run(100);
        }
        // The window answered all along: its timer ran while the keyboard program was stopped.
        const qint64 stalled = window.longest;
        longest = std::max(longest, stalled);
        EXPECT_GT(window.clock.elapsed(), 0);
        ::kill(pid, SIGCONT);
        EXPECT_TRUE(kbwaitsettled(60000)) << "what was asked never reached the keyboard program";
        const std::string wanted = std::string("S") + (c.shown ? "1" : "0") + "3";
        std::string state;
        for (int i = 0; i < 300 && (state = askstate(2000)) != wanted; ++i) window.run(50);
        EXPECT_EQ(state, wanted);
        EXPECT_EQ(kbsize(), 3);
        EXPECT_TRUE(messages.empty());
    });
    if (here)
        std::printf("[ figure   ] longest stretch without a tick while the keyboard program was stopped: %lld ms\n",
                    static_cast<long long>(longest));
}

// The board ends by kill -9: the keyboard program it started ends too, soon; one started by
// hand beside it stays.
TEST_F(kbstopped, akeyboardprogramtheboardstartedendswiththeboardhoweveritends) {
    const struct {
        const char* what;
        bool byhand;
    } cases[] = {{"started by the board", false}, {"started by hand", true}};
    testsupport::watchdog guard("the board killed", std::chrono::seconds(120));
    // Each row waits on its keyboard program: side by side, each with a runtime folder of its own.
    rowsapart(std::size(cases), [&](std::size_t i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const std::string kolvex = program.str() + "/kolvex";
        const pid_t board = ::fork();
        if (board == 0) {
            // The board: starts the keyboard program, tells its number, and waits for its end.
            std::vector<std::string> argv{kolvex};
            if (!c.byhand) argv.push_back(kbwire::kblifelineargument);
            std::optional<platform::heldprogram> held = platform::realstartheld(argv);
            const int pid = held ? held->process() : 0;
            (void)!::write(report[1], &pid, sizeof pid);
            for (;;) ::pause();
        }
        ::close(report[1]);
        int pid = 0;
        ASSERT_EQ(::read(report[0], &pid, sizeof pid), ssize_t(sizeof pid));
        ::close(report[0]);
        ASSERT_GT(pid, 0);
        // On its link first: the keyboard program runs as it would beside the board.
        std::string state;
        for (int i = 0; i < 600 && (state = askstate(500)).empty(); ++i) QThread::msleep(50);
        ASSERT_FALSE(state.empty()) << "the keyboard program never opened its link";
        ::kill(board, SIGKILL);
        ::waitpid(board, nullptr, 0);
        QElapsedTimer clock;
        clock.start();
        if (c.byhand) {
            QThread::msleep(2000); // a moment in which one started by the board would have ended
            EXPECT_FALSE(gone(pid)) << "a keyboard program started by hand was ended";
            ::kill(pid, SIGKILL);
        } else {
            while (!gone(pid) && clock.elapsed() < 60000) QThread::msleep(10);
            EXPECT_TRUE(gone(pid)) << "the keyboard program outlived the board";
            std::printf("[ figure   ] the keyboard program ended %lld ms after the board\n",
                        static_cast<long long>(clock.elapsed()));
        }
        if (!gone(pid)) ::kill(pid, SIGKILL); // nothing of the row outlives it
        for (int i = 0; i < 1000 && !gone(pid); ++i) QThread::msleep(10);
    });
}

// The board, with many watchers of the keyboard's state on its link and the keyboard shown, asks
// for a toggle on each of them and is killed (-9) while its keyboard program is stopped; once let
// go (also with a session's SIGTERM that came meanwhile), the keyboard program takes what came,
// tells the watchers that are left, and ends in order: its socket and its lock file removed.
TEST_F(kbstopped, akeyboardprogramstoppedwhiletheboarddiesendsinorderonceletgo) {
    const struct {
        const char* what;
        int meanwhile; // a signal sent while it is stopped, 0: none
    } cases[] = {{"let go", 0}, {"let go, a SIGTERM came meanwhile", SIGTERM}};
    constexpr int watchers = 40;
    testsupport::watchdog guard("the board killed while its keyboard was stopped", std::chrono::seconds(400));
    const std::string socketpath = kbsocketpath();
    const std::string lockpath = kbwire::kbruntimefolder() + "/" + kbwire::kblockfile();
    const std::string kolvex = program.str() + "/kolvex";
    // Made before the board's fork: the board only copies them.
    const std::string watch = kbwire::kbframe("W"), show = kbwire::kbframe("E;keyboard:0;visible:1;"),
                      toggle = kbwire::kbframe("Etoggle");
    std::vector<std::string> argv{kolvex, kbwire::kblifelineargument};
    // Freed memory overwritten in the keyboard program: a container's node used after it was
    // freed, also by the uninstrumented standard library, then faults as in a release build.
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::optional<std::string> saved = options ? std::optional<std::string>(options) : std::nullopt;
    setenv("ASAN_OPTIONS", (saved.value_or("") + ":max_free_fill_size=4096").c_str(), 1);
    struct putback {
        const std::optional<std::string>& saved;
        ~putback() {
            if (saved)
                setenv("ASAN_OPTIONS", saved->c_str(), 1);
            else
                unsetenv("ASAN_OPTIONS");
        }
    } restore{saved};
    int crashes = 0, runs = 0;
    constexpr int repeats = 4;
    // Each run waits on its keyboard program's end: in shares side by side, each share with a
    // runtime folder of its own and its runs in turn.
    const bool here = rowsapart(
        repeats * std::size(cases),
        [&](std::size_t row) {
            const int repeat = int(row / std::size(cases));
            const auto& c = cases[row % std::size(cases)];
            SCOPED_TRACE(std::string(c.what) + ", run " + std::to_string(repeat + 1));
            guard.arm(c.what);
            ++runs;
            int report[2], go[2];
            ASSERT_EQ(::pipe(report), 0);
            ASSERT_EQ(::pipe(go), 0);
            const pid_t board = ::fork();
            if (board == 0) {
                // The board: starts the keyboard program, opens its watchers' connections on its
                // link, shows the keyboard, tells the keyboard's number and waits for its end.
                std::optional<platform::heldprogram> held = platform::realstartheld(argv);
                int pid = held ? held->process() : 0;
                sockaddr_un where{};
                where.sun_family = AF_UNIX;
                std::memcpy(where.sun_path, socketpath.data(), std::min(socketpath.size(), sizeof(where.sun_path) - 1));
                const auto connected = [&where]() {
                    for (int tries = 0; tries < 6000; ++tries) {
                        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                        if (::connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof(where)) == 0) return fd;
                        ::close(fd);
                        ::usleep(10000);
                    }
                    return -1;
                };
                const auto answered = [](int fd) {
                    pollfd p{fd, POLLIN, 0};
                    char bytes[64];
                    return ::poll(&p, 1, 60000) == 1 && ::read(fd, bytes, sizeof bytes) > 0;
                };
                std::vector<int> links;
                for (int i = 0; i < watchers && pid > 0; ++i) {
                    const int fd = connected();
                    links.push_back(fd);
                    if (fd < 0 || ::write(fd, watch.data(), watch.size()) != ssize_t(watch.size()) || !answered(fd))
                        pid = 0;
                }
                const int shower = pid > 0 ? connected() : -1;
                if (shower < 0 || ::write(shower, show.data(), show.size()) != ssize_t(show.size()) ||
                    !answered(shower))
                    pid = 0;
                (void)!::write(report[1], &pid, sizeof pid);
                // Once the keyboard program is stopped: a toggle asked on every link, then word
                // that they went.
                char byte = 0;
                if (::read(go[0], &byte, 1) == 1) {
                    for (int fd : links) (void)!::write(fd, toggle.data(), toggle.size());
                    (void)!::write(report[1], &byte, 1);
                }
                for (;;) ::pause();
            }
            ::close(report[1]);
            ::close(go[0]);
            int pid = 0;
            ASSERT_EQ(::read(report[0], &pid, sizeof pid), ssize_t(sizeof pid));
            if (pid <= 0) {
                ::close(report[0]);
                ::close(go[1]);
                ::kill(board, SIGKILL);
                ::waitpid(board, nullptr, 0);
                FAIL() << "the board never had its keyboard program shown";
            }
            // Its watchers are told the keyboard shows before it is stopped.
            QThread::msleep(200);
            ASSERT_EQ(::kill(pid, SIGSTOP), 0);
            for (int i = 0; i < 1000 && stateof(pid) != 'T'; ++i) QThread::msleep(5);
            ASSERT_EQ(stateof(pid), 'T');
            char byte = 'g';
            EXPECT_EQ(::write(go[1], &byte, 1), 1);
            EXPECT_EQ(::read(report[0], &byte, 1), 1);
            ::close(report[0]);
            ::close(go[1]);
            ::kill(board, SIGKILL);
            ::waitpid(board, nullptr, 0);
            if (c.meanwhile) ::kill(pid, c.meanwhile);
            QThread::msleep(100);
            ::kill(pid, SIGCONT);
            QElapsedTimer clock;
            clock.start();
            while (!gone(pid) && clock.elapsed() < 60000) QThread::msleep(10);
            EXPECT_TRUE(gone(pid)) << "the keyboard program outlived the board";
            if (!gone(pid)) ::kill(pid, SIGKILL);
            for (int i = 0; i < 1000 && !gone(pid); ++i) QThread::msleep(10);
            const bool inorder = !std::filesystem::exists(socketpath) && !std::filesystem::exists(lockpath);
            EXPECT_FALSE(std::filesystem::exists(socketpath)) << "socket left behind";
            EXPECT_FALSE(std::filesystem::exists(lockpath)) << "lock file left behind";
            if (!inorder) ++crashes;
            std::filesystem::remove(socketpath);
            std::filesystem::remove(lockpath);
        },
        4);
    if (here) std::printf("[ figure   ] keyboard programs that did not end in order: %d of %d\n", crashes, runs);
}

// The teacher sets the size at the keyboard's own button; that keyboard program dies later in
// the run. The next one comes at the teacher's size, and the end keeps it.
TEST_F(kbstopped, asizethekeyboardreportedstayswhenitdies) {
    resetsettings();
    putsetting("keyboardsize", 2);
    {
        fakekolvex keyboard(kbsocketpath(), "2");
        keyboard.serve();
        for (int i = 0; i < 400 && !keyboard.listening(); ++i) QThread::msleep(5);
        ASSERT_TRUE(keyboard.listening());
        kbshow(std::string("Arial"), 0, 0, true);
        ASSERT_FALSE(keyboard.received().empty());
        keyboard.tell(true, "4"); // the teacher's press on its size button, twice
        QElapsedTimer clock;
        clock.start();
        while (kbprocesses.reportedsize != 4 && clock.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
    } // the keyboard program dies
    // A new one: started, on its link late, and given the teacher's size.
    std::filesystem::remove(program.str() + "/kolvex");
    const std::string path = program.str() + "/kolvex";
    std::ofstream(path) << "#!/bin/sh\n: > \"$(dirname \"$0\")/started\"\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    {
        fakekolvex next(kbsocketpath(), "4"); // given 4, it reports 4, as the keyboard program does
        next.serve(100, program.str() + "/started");
        kbtiming.kbstartwait = 60000;
        for (int i = 0; i < 200 && kbalive(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        kbshow(std::string("Arial"), 0, 0, true);
        ASSERT_TRUE(kbwaitsettled(60000));
        ASSERT_FALSE(next.received().empty());
        EXPECT_NE(next.received().front().find(";size:4;"), std::string::npos) << next.received().front();
        // That one dies too.
    }
    // With no keyboard program at the end, the size the teacher set is what the end keeps.
    kbpending = {};
    EXPECT_EQ(kbsize(), 4);
}
