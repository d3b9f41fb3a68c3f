// The signals that end a program from outside reach the listener on the window's thread from
// whatever event loop runs, a nested one too, once; a second signal ends the program at once.
// Handlers belong to the whole process, so each case runs in a process of its own, with an
// application object of its own.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <unistd.h>

#include "caseprocess.h"
#include "process/endsignals.h"

namespace {



// The signal taken by a thread other than the window's (the system gives a signal to whichever
// thread it likes): its handler runs there.
void sendfromanotherthread(int signal) {
    std::thread([signal] { std::raise(signal); }).join();
}

struct arrival {
    int signal;
    bool nested; // sent while a nested event loop runs
    bool early;  // sent before anyone listens and before any event loop runs
};

// Runs a case in the child: the listener must be called once, on the thread of the event loop,
// with the signal sent, while the loop it was sent in runs.
[[noreturn]] void runarrival(const arrival& a) {
    process::catchendsignals();
    caseapp app;
    QObject owner;
    int calls = 0, got = 0;
    bool onthread = false, innested = false;
    QEventLoop outer, inner;
    bool nestedrunning = false;
    process::onendsignal(&owner, [&](int signal) {
        ++calls;
        got = signal;
        onthread = QThread::currentThread() == QCoreApplication::instance()->thread();
        innested = nestedrunning;
        // A moment more of the loop shows whether a second call comes.
        QTimer::singleShot(100, &owner, [&] {
            inner.quit();
            outer.quit();
        });
    });
    if (a.early) ::kill(::getpid(), a.signal); // waits in the pipe: nothing runs the loop yet
    QTimer::singleShot(0, &owner, [&] {
        if (a.nested) {
            QTimer::singleShot(0, &owner, [&] { sendfromanotherthread(a.signal); });
            nestedrunning = true;
            inner.exec();
            nestedrunning = false;
        } else if (!a.early) {
            sendfromanotherthread(a.signal);
        }
    });
    // Bounded: a signal that never arrives ends the case as a failure, not as a hang.
    QTimer::singleShot(20000, &owner, [&] {
        inner.quit();
        outer.quit();
    });
    outer.exec();
    endwith(calls == 1 && got == a.signal && onthread && innested == a.nested,
            "calls " + std::to_string(calls) + ", signal " + std::to_string(got) + ", on the loop's thread " +
                std::to_string(onthread) + ", inside the nested loop " + std::to_string(innested));
}

} // namespace

TEST(endsignalsdeathtest, thefirstsignalreachesthelisteneronitsthread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // each case in a fresh process
    const arrival cases[] = {
        {SIGTERM, false, false}, {SIGHUP, false, false}, {SIGINT, false, false},
        {SIGTERM, true, false},  {SIGHUP, true, false},  {SIGINT, true, false},
        {SIGTERM, false, true},
    };
    for (const arrival& a : cases) {
        SCOPED_TRACE("signal " + std::to_string(a.signal) + (a.nested ? ", nested loop" : "") +
                     (a.early ? ", before the loop" : ""));
        EXPECT_EXIT(runarrival(a), ::testing::ExitedWithCode(0), "");
    }
}

TEST(endsignalsdeathtest, asecondsignalendstheprogramatonce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct twosignals {
        int first, second;
        bool whilelistening; // the second comes while the listener runs, else before the loop ran
    };
    const twosignals cases[] = {
        {SIGTERM, SIGTERM, false}, {SIGTERM, SIGHUP, false}, {SIGINT, SIGTERM, false},
        {SIGHUP, SIGINT, false},   {SIGTERM, SIGTERM, true}, {SIGHUP, SIGTERM, true},
    };
    for (const twosignals& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second) +
                     (c.whilelistening ? " while the listener runs" : ""));
        EXPECT_EXIT(
            {
                process::catchendsignals();
                caseapp app;
                QObject owner;
                process::onendsignal(&owner, [&](int) {
                    // The orderly end under way waits on something that takes long.
                    if (c.whilelistening) sendfromanotherthread(c.second);
                    QEventLoop wait;
                    QTimer::singleShot(20000, &wait, &QEventLoop::quit);
                    wait.exec();
                    endwith(false, "the second signal did not end the program");
                });
                sendfromanotherthread(c.first);
                if (!c.whilelistening) sendfromanotherthread(c.second);
                QEventLoop loop;
                QTimer::singleShot(20000, &loop, &QEventLoop::quit);
                loop.exec();
                endwith(false, "the program outlived both signals");
            },
            ::testing::KilledBySignal(c.second), "");
    }
}

namespace {

// How a signal stood when the program started.
enum class startedwith { ignored, blocked };

// A case of a signal that stood so at the start: it is sent to the whole process; the listener
// must get it when it is to be taken, else SIGTERM alone, sent after it.
[[noreturn]] void runstartedwith(int signal, startedwith how, bool taken) {
    if (how == startedwith::ignored) {
        std::signal(signal, SIG_IGN);
    } else {
        sigset_t mask;
        sigemptyset(&mask);
        sigaddset(&mask, signal);
        sigprocmask(SIG_BLOCK, &mask, nullptr);
    }
    process::catchendsignals();
    caseapp app;
    QObject owner;
    int calls = 0, got = 0;
    QEventLoop loop;
    process::onendsignal(&owner, [&](int signal) {
        ++calls;
        got = signal;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
    });
    QTimer::singleShot(0, &owner, [&] {
        ::kill(::getpid(), signal);
        // A moment for the first to be taken, were it taken.
        if (!taken) QTimer::singleShot(200, &owner, [] { ::kill(::getpid(), SIGTERM); });
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    const int expected = taken ? signal : SIGTERM;
    endwith(calls == 1 && got == expected, "calls " + std::to_string(calls) + ", signal " + std::to_string(got));
}

} // namespace

// SIGHUP or SIGINT ignored when the program started (nohup, a start in the background from a
// shell) stays ignored: it reaches nobody and does not count as the first, so the next signal
// is the one the listener gets. SIGTERM ignored at the start is taken all the same, and so is
// a signal the program was started with blocked (by a parent that takes its signals through a
// descriptor).
TEST(endsignalsdeathtest, howasignalstoodatthestart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        int signal;
        startedwith how;
        bool taken;
    } cases[] = {
        {SIGHUP, startedwith::ignored, false},  {SIGINT, startedwith::ignored, false},
        {SIGTERM, startedwith::ignored, true},  {SIGTERM, startedwith::blocked, true},
        {SIGHUP, startedwith::blocked, true},   {SIGINT, startedwith::blocked, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.signal) + (c.how == startedwith::ignored ? " ignored" : " blocked"));
        EXPECT_EXIT(runstartedwith(c.signal, c.how, c.taken), ::testing::ExitedWithCode(0), "");
    }
}
