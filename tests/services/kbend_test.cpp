// The keyboard link once the program's end has begun: every connection and every answer gets
// a short wait whatever the usual waits are, no keyboard program is started any more, and one
// that this run started and that did not take the exit is ended through its process.
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QProcess>
#include <QStringList>

#include "fakekolvex.h"
#include "services/globals.h"
#include "services/kbframes.h"
#include "services/kblink.h"
#include "services/lifecycle.h"
#include "support/freshstate.h"
#include "support/keyboardprocesses.h"
#include "support/privateruntime.h"
#include "support/rowsapart.h"
#include "support/tempfolder.h"
#include "support/watchdog.h"

using namespace services;

namespace {

struct kbend : ::testing::Test {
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
        // Waits that would outlast the watchdog many times over.
        kbtiming.kbanswerwait = 3600000;
        kbtiming.kbstartwait = 3600000;
    }
    void TearDown() override {
        services::messages.showmessagehook = nullptr;
        freshstate();
    }
    // A keyboard program that only leaves a mark that it was started.
    void installprogram() {
        const std::string path = program.str() + "/kolvex";
        std::ofstream(path) << "#!/bin/sh\n: > \"$(dirname \"$0\")/started\"\n";
        chmod(path.c_str(), 0755);
    }
    bool started() const { return std::filesystem::exists(program.str() + "/started"); }
};

// A socket whose connections the system takes but nobody ever reads or answers: a keyboard
// program stopped by the system or hung.
struct stalledsocket {
    int fd = -1;
    std::string path;
    explicit stalledsocket(std::string where) : path(std::move(where)) {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        unlink(path.c_str());
        ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 16) == 0;
    }
    ~stalledsocket() {
        close(fd);
        unlink(path.c_str());
    }
    bool ok = false;
};

} // namespace

TEST_F(kbend, everyexchangewaitsonlybrieflyoncetheendhasbegun) {
    stalledsocket keyboard(kbsocketpath());
    ASSERT_TRUE(keyboard.ok);
    // A configuration sent before the end, still waiting for its answer.
    kbshowsoon("Arial", 0, 0, true);
    ASSERT_TRUE(kbunderway());
    kbendbegins();
    bool running = false;
    {
        testsupport::watchdog guard("the first exchange at the end", std::chrono::seconds(60));
        kbsend(kbhide); // a tool window hidden by the end tells the keyboard to hide
        EXPECT_FALSE(kbunderway());
        guard.arm("the size step at the end");
        EXPECT_EQ(kbsize(&running), 0);
        guard.arm("a configuration at the end");
        kbshow("Arial", 0, 0, false);
        guard.arm("the exit at the end");
        kbsend(kbexit);
        guard.arm("the clean-up");
        lifecycle.cleanuphooks.showtaskbar = [](bool) {};
        lifecycle.cleanuphooks.setcursorshown = [](bool) {};
        restoresystem();
    }
    EXPECT_TRUE(running);
    EXPECT_TRUE(messages.empty());
}

TEST_F(kbend, nokeyboardprogramisstartedoncetheendhasbegun) {
    installprogram();
    kbendbegins();
    {
        testsupport::watchdog guard("a configuration at the end", std::chrono::seconds(60));
        kbshow("Arial", 0, 0, true);
        kbshowsoon("Arial", 0, 0, true);
        EXPECT_FALSE(kbunderway());
        kbsend(kbtoggle);
    }
    // Given a moment in which a started stand-in would have left its mark.
    for (int i = 0; i < 50 && !started(); ++i) usleep(20000);
    EXPECT_FALSE(started());
    EXPECT_TRUE(messages.empty());
}

// The clean-up itself begins the end for the link: the exit of a stop waits only briefly.
TEST_F(kbend, thecleanupbeginstheend) {
    stalledsocket keyboard(kbsocketpath());
    ASSERT_TRUE(keyboard.ok);
    lifecycle.cleanuphooks.showtaskbar = [](bool) {};
    lifecycle.cleanuphooks.setcursorshown = [](bool) {};
    {
        testsupport::watchdog guard("the clean-up beside a keyboard program that never answers",
                                    std::chrono::seconds(60));
        restoresystem();
    }
    EXPECT_TRUE(kbtiming.endbegun);
}

namespace {

// A stand-in keyboard program in the program folder: it writes its process number to "started"
// and then, with a file "lockheld" there, ends at once, as a second keyboard program ends when
// another holds the lock; with a file "serve" there, it becomes (in the same process) the
// stand-in that serves the link itself (kbstandin.cpp); otherwise it runs until a file "exit"
// shows (what the test's end of the link makes of the exit), never opening a link itself. The
// end signal ends it with a mark "terminated".
std::string installstandin(const tempfolder& program) {
    const std::string path = program.str() + "/kolvex";
    std::ofstream(path) << "#!/bin/sh\n"
                           "here=$(dirname \"$0\")\n"
                           "trap ': > \"$here/terminated\"; exit 0' TERM\n"
                           "echo $$ > \"$here/started.new\" && mv \"$here/started.new\" \"$here/started\"\n"
                           "[ -e \"$here/lockheld\" ] && exit 0\n"
                           "[ -e \"$here/serve\" ] && exec \"" << KBSTANDIN_PROGRAM << "\" \"$here\"\n"
                           "while [ ! -e \"$here/exit\" ]; do sleep 0.05; done\n";
    chmod(path.c_str(), 0755);
    return path;
}

pid_t readpid(const std::string& file) {
    std::ifstream in(file);
    long pid = 0;
    in >> pid;
    return pid_t(pid);
}

bool waituntil(const std::function<bool()>& condition, std::chrono::seconds bound = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        usleep(10000);
    }
    return true;
}

} // namespace

// At the end, a keyboard program this run started that has not ended within the end's wait is
// sent the end signal; one that took the exit, one that ended by itself, and one that this run
// did not start are not, and the end waits on none of these. Where no signal is wanted, the
// end's wait is set longer than the watchdog allows, so a wait for the process would show. The
// exit counts as taken only when its answer comes from the started program itself: the answer of
// another keyboard program changes nothing for the one this run started.
TEST_F(kbend, akeyboardprogramthisrunstartedendswiththeprogram) {
    enum link {
        nolink,    // nobody serves the link
        another,   // the test serves it, the started stand-in does not
        endingit,  // the test serves it, and the exit it takes ends the started stand-in
        itself,    // the started stand-in serves it, ending only when the test lets it go
        itselfmute // the started stand-in takes the link's requests but never answers
    };
    const struct {
        const char* what;
        bool ownstart;  // the test started it before (not this run); it serves the link
        link serving;   // who serves the link
        bool lockheld;  // the one this run starts ends at once by itself
        bool stopped;   // stopped by the system before the end, let go after it
        bool signalled; // it gets the end signal
    } cases[] = {
        {"started and never opening its link", false, nolink, false, false, true},
        {"started and stopped before its link opened", false, nolink, false, true, true},
        {"started and taking the exit over the link", false, endingit, false, false, false},
        {"ended by itself at once, another keyboard serving", false, another, true, false, false},
        {"not started by this run", true, another, false, false, false},
        {"started, taking the exit on its own link, ending only after the end", false, itself, false, false, false},
        {"started, serving its own link and stopped before the end", false, itself, false, true, true},
        {"started, serving its own link and never answering", false, itselfmute, false, false, true},
        {"started, never opening its link, another keyboard taking the exit", false, another, false, false, true},
    };
    // Each row waits on stand-ins of its own: in shares side by side, each share with a runtime
    // folder of its own and its rows in turn.
    rowsapart(
        std::size(cases),
        [&](std::size_t i) {
            const auto& c = cases[i];
            SCOPED_TRACE(c.what);
            freshstate();
            folders.programfolder = program.str();
            folders.datafolder = data.str();
            config.langindex = 1;
            kbtiming.kbanswerwait = 3600000;
            kbtiming.kbstartwait = 3600000;
            // One that serves its own link ends only when let go after the end: a wait for it would
            // end in the end signal, which leaves its mark.
            if (!c.signalled && c.serving != itself) kbtiming.kbendwait = 3600000;
            lifecycle.cleanuphooks.showtaskbar = [](bool) {};
            lifecycle.cleanuphooks.setcursorshown = [](bool) {};
            for (const char* mark :
                 {"started", "terminated", "exit", "lockheld", "serve", "mute", "letgo", "listening"})
                std::filesystem::remove(program.str() + "/" + mark);
            const std::string standin = installstandin(program);
            if (c.lockheld) std::ofstream(program.str() + "/lockheld");
            if (c.serving == itself || c.serving == itselfmute) std::ofstream(program.str() + "/serve");
            if (c.serving == itselfmute) std::ofstream(program.str() + "/mute");
            const std::string started = program.str() + "/started";

            fakekolvex keyboard(kbsocketpath());
            QProcess own;
            if (c.ownstart) {
                own.start("/bin/sh", {QString::fromStdString(standin)});
                ASSERT_TRUE(own.waitForStarted(30000));
                ASSERT_TRUE(waituntil([&] { return std::filesystem::exists(started); }));
                keyboard.serve();
                ASSERT_TRUE(waituntil([&] { return keyboard.listening(); }));
            } else if (c.serving == another || c.serving == endingit) {
                // Its end of the link: the exit ends the stand-in. With the lock held, the keyboard
                // program that holds it is this server, listening once the started one has gone.
                if (c.serving == endingit)
                    keyboard.onexecute([this](const std::string& text) {
                        if (text == "exit") std::ofstream(program.str() + "/exit");
                    });
                keyboard.serve(0, started);
            }
            kbshowsoon("Arial", 0, 0, false); // as the start-up leaves it
            ASSERT_TRUE(waituntil([&] { return std::filesystem::exists(started); }));
            const pid_t pid = readpid(started);
            ASSERT_GT(pid, 0);
            const auto gone = [pid] {
                const char state = processstate(pid);
                return state == ' ' || state == 'Z';
            };
            // One that ends at once by itself has ended before the end begins (on a loaded machine
            // its own end can come later than the test's next step).
            if (c.lockheld) {
                ASSERT_TRUE(waituntil(gone));
            }
            if (c.serving == itself || c.serving == itselfmute) {
                ASSERT_TRUE(waituntil([&] { return std::filesystem::exists(program.str() + "/listening"); }));
            }
            // The test's end of the link is there before the end: a keyboard not on its link at the
            // end is late and not waited for.
            if (!c.lockheld && (c.serving == another || c.serving == endingit)) {
                ASSERT_TRUE(waituntil([&] { return keyboard.listening(); }));
            }
            if (c.stopped) {
                ::kill(pid, SIGSTOP);
                ASSERT_TRUE(waituntil([&] { return processstate(pid) == 'T'; }));
            }
            {
                testsupport::watchdog guard("the end", std::chrono::seconds(60));
                restoresystem();
            }
            // The end has returned: a stand-in serving its own link may end now.
            std::ofstream(program.str() + "/letgo");
            if (c.stopped) {
                // The signal waits until the stopped program is let go, and then ends it.
                EXPECT_FALSE(std::filesystem::exists(program.str() + "/terminated"));
                ::kill(pid, SIGCONT);
            }
            if (c.signalled) {
                EXPECT_TRUE(waituntil([&] { return std::filesystem::exists(program.str() + "/terminated"); }))
                    << "the keyboard program was not ended";
            } else {
                // Given a moment in which a signalled stand-in would have left its mark.
                usleep(500000);
                EXPECT_FALSE(std::filesystem::exists(program.str() + "/terminated"));
            }
            if (!c.ownstart) {
                EXPECT_TRUE(waituntil(gone)) << "the keyboard program this run started still runs";
            } else {
                EXPECT_EQ(own.state(), QProcess::Running) << "the keyboard program of another was ended";
                EXPECT_GT(keyboard.received().size(), 0u);
                EXPECT_EQ(keyboard.received().back(), "Eexit");
                own.kill();
                own.waitForFinished(30000);
            }
            // Whatever the outcome, nothing of the row runs on: a stand-in left running ends by itself,
            // before the next row takes its marks away.
            std::ofstream(program.str() + "/exit");
            if (!c.ownstart) waituntil(gone);
            EXPECT_TRUE(messages.empty());
        },
        3);
}
