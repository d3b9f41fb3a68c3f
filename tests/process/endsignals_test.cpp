// The signals that end a program from outside reach the listener on the window's thread from
// whatever event loop runs, a nested one too, once; later ones join that end, and only one long
// after the first ends the program at once.
// Handlers belong to the whole process, so each case runs in a process of its own, with an
// application object of its own.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "caseprocess.h"
#include "process/endsignals.h"
#include "support/rowsapart.h"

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

namespace {

// One signal of a case, sent so many ms after the one before it.
struct timedsignal {
    int signal;
    int afterms;
};

// When the signals after the first come: right behind it before any event loop runs (one
// sender), from a thread of their own while the listener's end runs a nested loop (the senders
// of a session's stop, the main program's SIGTERM to its keyboard), or all at once, each from a
// thread of its own.
enum class comes { beforeloop, duringend, together };

struct joincase {
    const char* what;
    comes when;
    std::vector<timedsignal> sends;
};

// Runs a case in the child: the listener is called once, with the first signal, and the process
// lives on until the listener's end has closed, after the last signal came.
[[noreturn]] void runjoin(const joincase& c) {
    process::catchendsignals();
    caseapp app;
    QObject owner;
    int calls = 0, got = 0;
    std::atomic<bool> sent{false}, go{false};
    std::atomic<int> done{0};
    std::vector<std::thread> senders;
    auto sendfrom = [&](std::size_t from) {
        for (std::size_t i = from; i < c.sends.size(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(c.sends[i].afterms));
            ::kill(::getpid(), c.sends[i].signal);
        }
        sent = true;
    };
    QEventLoop outer;
    process::onendsignal(&owner, [&](int signal) {
        ++calls;
        got = signal;
        if (c.when == comes::duringend) senders.emplace_back(sendfrom, 1);
        // The end under way, in a loop of its own, until the last signal came and a moment more.
        QEventLoop end;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &end, [&] {
            if (!sent) return;
            poll.stop();
            QTimer::singleShot(200, &end, &QEventLoop::quit);
        });
        poll.start(10);
        QTimer::singleShot(20000, &end, &QEventLoop::quit);
        end.exec();
        outer.quit();
    });
    if (c.when == comes::beforeloop) {
        sendfrom(0);
    } else if (c.when == comes::duringend) {
        sendfromanotherthread(c.sends[0].signal);
    } else {
        for (const timedsignal& t : c.sends)
            senders.emplace_back([&, signal = t.signal] {
                while (!go) std::this_thread::yield();
                ::kill(::getpid(), signal);
                if (++done == int(c.sends.size())) sent = true;
            });
        go = true;
    }
    QTimer::singleShot(20000, &outer, &QEventLoop::quit);
    outer.exec();
    for (std::thread& t : senders) t.join();
    const bool first = c.when == comes::together ? got != 0 : got == c.sends[0].signal;
    endwith(calls == 1 && first && got == process::endsignalcame(),
            "calls " + std::to_string(calls) + ", signal " + std::to_string(got) + ", the first came " +
                std::to_string(process::endsignalcame()));
}

} // namespace

// Signals that come while an end is under way join it: the session's stop sends SIGTERM and
// SIGCONT and at once SIGHUP to every process, a session manager may send its own, the terminal
// may go too. None of them reaches the listener again or ends the program.
TEST(endsignalsdeathtest, signalsduringanendjoinit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const joincase cases[] = {
        {"a session's stop, before the loop runs", comes::beforeloop, {{SIGTERM, 0}, {SIGCONT, 0}, {SIGHUP, 0}}},
        {"a session's stop, during the end", comes::duringend, {{SIGTERM, 0}, {SIGCONT, 0}, {SIGHUP, 0}}},
        {"several senders", comes::duringend, {{SIGTERM, 0}, {SIGTERM, 10}, {SIGHUP, 20}}},
        {"Ctrl+C, then the terminal gone", comes::beforeloop, {{SIGINT, 0}, {SIGHUP, 30}, {SIGINT, 0}}},
        {"the main program's SIGTERM to its keyboard, into the keyboard's end", comes::duringend,
         {{SIGHUP, 0}, {SIGTERM, 1500}}},
        {"the three at once from three threads", comes::together, {{SIGTERM, 0}, {SIGHUP, 0}, {SIGINT, 0}}},
    };
    // The rows wait on their signals' pauses: in two shares side by side.
    rowsapart(
        std::size(cases),
        [&](std::size_t i) {
            const joincase& c = cases[i];
            SCOPED_TRACE(c.what);
            EXPECT_EXIT(runjoin(c), ::testing::ExitedWithCode(0), "");
        },
        2);
}

// An end that has not closed long after the first signal is held up: a signal that comes after
// the join window, counted from the first (the ones joined do not extend it), ends the program at
// once by that signal, also while the window's thread is stuck and never reads the first.
TEST(endsignalsdeathtest, asignallongafterthefirstendstheprogram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    using namespace std::chrono_literals;
    struct escape {
        const char* what;
        bool stuck; // the window's thread never runs a loop, else the listener's end waits in one
        int first, last;
    };
    const escape escapes[] = {escape{"the window's thread stuck", true, SIGTERM, SIGINT},
                              escape{"the end held up in its loop", false, SIGHUP, SIGTERM}};
    // Each row waits past the join window: side by side.
    rowsapart(std::size(escapes), [&](std::size_t i) {
        const escape& e = escapes[i];
        SCOPED_TRACE(e.what);
        EXPECT_EXIT(
            {
                process::catchendsignals();
                caseapp app;
                QObject owner;
                std::thread later;
                auto sendlater = [&] {
                    ::kill(::getpid(), SIGHUP);
                    std::this_thread::sleep_for(process::joinwindow - 1s);
                    ::kill(::getpid(), SIGTERM); // joined: the window is the first's
                    std::this_thread::sleep_for(1500ms);
                    ::kill(::getpid(), e.last);
                };
                process::onendsignal(&owner, [&](int) {
                    if (e.stuck) return;
                    later = std::thread(sendlater);
                    QEventLoop held;
                    QTimer::singleShot(20000, &held, &QEventLoop::quit);
                    held.exec();
                    later.join();
                    endwith(false, "the held-up end outlived the last signal");
                });
                ::kill(::getpid(), e.first);
                if (e.stuck) {
                    sendlater();
                    std::this_thread::sleep_for(20s);
                    endwith(false, "the stuck program outlived the last signal");
                }
                QEventLoop loop;
                QTimer::singleShot(20000, &loop, &QEventLoop::quit);
                loop.exec();
                endwith(false, "the listener never ran");
            },
            ::testing::KilledBySignal(e.last), "");
    });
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

namespace {

// Who takes the end after one end signal, if anyone: nobody (the window's thread held up before
// any loop runs), the listener from the loop, the listener once the window's thread, starved of
// processor time, is back at its loop, the start's look between its steps (a signal no loop has
// read), or an orderly end that had begun before the signal came. Each taken end then runs on
// well past the bound, without a loop.
enum class takenby { nobody, listener, starvedlistener, startslook, orderlyend };

struct boundcase {
    const char* what;
    int signal;
    takenby who;
};

// Long enough for a loaded machine (some forty processes running on eight cores) to bring the
// window's thread to its loop or its next step, which may take it a second.
constexpr std::chrono::milliseconds testbound{1500};

// An end well past the bound, without a loop; the process closes with it.
[[noreturn]] void longend() {
    std::this_thread::sleep_for(testbound * 8);
    endwith(true, "");
}

// The calling thread's time waiting for a processor so far, by the scheduler's own count.
std::chrono::nanoseconds queuedtime() {
    std::ifstream in("/proc/self/task/" + std::to_string(::gettid()) + "/schedstat");
    long long running = 0, queued = -1;
    in >> running >> queued;
    return std::chrono::nanoseconds(queued);
}

// Work of the calling thread's own (its processor time, not the clock's) with no step taken.
void busyfor(std::chrono::nanoseconds work) {
    const auto used = [] {
        timespec t {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    };
    for (const auto start = used(); used() - start < work;) {
    }
}

// The window's thread starved as on a machine loaded far beyond its processors: the process kept
// to one processor, shared with a busy thread of ordinary priority while the window's thread runs
// at the lowest. It works a tenth of the bound of its own processor time when the signal comes,
// and so waits for the processor for many bounds; then its loop takes the end, which closes at
// once (the rows above keep a taken end from the bound).
[[noreturn]] void starvedend(int signal, QObject& owner) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) endwith(false, "no processors to choose from");
    int cpu = 0;
    while (!CPU_ISSET(cpu, &allowed)) ++cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) endwith(false, "the thread cannot be kept to one processor");
    // Made before the window's thread takes the lowest priority, which it would inherit.
    static std::atomic<bool> busy{true};
    std::thread([] {
        while (busy.load(std::memory_order_relaxed)) {
        }
    }).detach();
    if (setpriority(PRIO_PROCESS, ::gettid(), 19) != 0) endwith(false, "the thread's priority cannot be lowered");
    static std::chrono::nanoseconds queuedbefore{};
    process::onendsignal(&owner, [](int) {
        const auto waited = queuedtime() - queuedbefore;
        busy = false;
        // The case stands only when the thread really waited for the processor past the bound.
        if (waited < testbound * 2)
            endwith(false, "the window's thread waited only " + std::to_string(waited.count() / 1000000) +
                               " ms for a processor");
        endwith(true, "");
    });
    QTimer::singleShot(0, &owner, [signal] {
        queuedbefore = queuedtime();
        sendfromanotherthread(signal);
        busyfor(testbound / 10);
    });
    QEventLoop loop;
    QTimer::singleShot(std::chrono::seconds(120), &loop, &QEventLoop::quit);
    loop.exec();
    endwith(false, "the listener never ran");
}

[[noreturn]] void runbound(const boundcase& c) {
    process::catchendsignals(testbound);
    caseapp app;
    QObject owner;
    switch (c.who) {
    case takenby::nobody:
        ::kill(::getpid(), c.signal);
        std::this_thread::sleep_for(std::chrono::seconds(20));
        endwith(false, "the held-up program outlived its end signal's bound");
    case takenby::listener: {
        process::onendsignal(&owner, [](int) { longend(); });
        QTimer::singleShot(0, &owner, [&] { sendfromanotherthread(c.signal); });
        QEventLoop loop;
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        endwith(false, "the listener never ran");
    }
    case takenby::starvedlistener: starvedend(c.signal, owner);
    case takenby::startslook:
        ::kill(::getpid(), c.signal);
        if (process::takeendsignal() != c.signal) endwith(false, "the start's look found no signal");
        longend();
    case takenby::orderlyend:
        process::endbegins();
        ::kill(::getpid(), c.signal);
        longend();
    }
    endwith(false, "no case");
}

} // namespace

// One end signal always ends the program: when the window's thread has not taken the end within
// the bound, the program ends by that signal. An end that was taken, also one under way before
// the signal came, runs to its own close however long it takes. A window's thread that only waits
// for a processor is not held up: it takes the end late, and the end runs in order.
TEST(endsignalsdeathtest, anendnobodytakesendsafterthebound) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const boundcase cases[] = {
        {"SIGTERM, the window's thread held up", SIGTERM, takenby::nobody},
        {"SIGHUP, the window's thread held up", SIGHUP, takenby::nobody},
        {"SIGTERM, a long end from the listener", SIGTERM, takenby::listener},
        {"SIGINT, a long end from the listener", SIGINT, takenby::listener},
        {"SIGTERM, the listener's thread starved of processor time", SIGTERM, takenby::starvedlistener},
        {"SIGTERM, a long end from the start's look", SIGTERM, takenby::startslook},
        {"SIGTERM into a long orderly end", SIGTERM, takenby::orderlyend},
    };
    // Each row waits its bound out, or its long end: side by side.
    rowsapart(std::size(cases), [&](std::size_t i) {
        const boundcase& c = cases[i];
        SCOPED_TRACE(c.what);
        if (c.who == takenby::nobody)
            EXPECT_EXIT(runbound(c), ::testing::KilledBySignal(c.signal), "");
        else
            EXPECT_EXIT(runbound(c), ::testing::ExitedWithCode(0), "");
    });
}

namespace {

// Long work on the window's thread, no loop running, that takes a step every stepevery; the
// signal comes at step signalat. What else happens around the steps.
enum class besides {
    nothing,        // the listener ends the program, as the main program's end does
    listenerreturns, // the listener comes back (its end goes on elsewhere): the work goes on
    stepsinsideend, // the listener's own work takes steps of its own
    otherthread,    // a thread of the work's own takes a step first
    endbegunbefore, // an orderly end (the quit's writes) was under way when the signal came
};

struct stepcase {
    const char* what;
    int signal;
    besides also;
};

constexpr std::chrono::milliseconds stepevery{40};
constexpr int signalat = 3;
// The whole work lasts many bounds: only the steps keep it from the bound.
constexpr int worksteps = int(testbound * 12 / stepevery);

[[noreturn]] void runsteps(const stepcase& c) {
    process::catchendsignals(testbound);
    caseapp app;
    QObject owner;
    int calls = 0, calledat = -1, step = 0, nestedtaken = 0;
    process::onendsignal(&owner, [&](int signal) {
        ++calls;
        calledat = step;
        if (signal != c.signal) endwith(false, "the listener got signal " + std::to_string(signal));
        if (c.also == besides::stepsinsideend) {
            // The end's own writes take their steps: none of them runs the end again, and the
            // end, taken, is not cut short by the bound.
            for (int i = 0; i < worksteps; ++i) {
                nestedtaken += process::endstep();
                std::this_thread::sleep_for(stepevery);
            }
            endwith(calls == 1 && nestedtaken == 0, "a step inside the end ran the end again");
        }
        if (c.also == besides::listenerreturns) return;
        // Whoever began the end goes on with it; the loop, once back, still calls the listener.
        if (c.also == besides::endbegunbefore) endwith(calledat == worksteps, "a step took an end already under way");
        std::this_thread::sleep_for(testbound * 4);
        endwith(calledat == signalat, "the end was taken at step " + std::to_string(calledat));
    });
    if (c.also == besides::endbegunbefore) process::endbegins();
    for (step = 0; step < worksteps; ++step) {
        if (step == signalat) {
            sendfromanotherthread(c.signal);
            if (c.also == besides::otherthread) {
                bool taken = true;
                std::thread([&] { taken = process::endstep(); }).join();
                if (taken || calls) endwith(false, "a step on another thread took the end");
            }
        }
        const bool taken = process::endstep();
        if (taken != (calls > 0 && calledat == step)) endwith(false, "the step said the wrong thing");
        std::this_thread::sleep_for(stepevery);
    }
    // The work is done and the loop runs: it finds nothing more to run.
    QEventLoop loop;
    QTimer::singleShot(testbound * 2, &loop, &QEventLoop::quit);
    loop.exec();
    switch (c.also) {
    case besides::listenerreturns:
        endwith(calls == 1 && calledat == signalat, "the listener ran " + std::to_string(calls) + " times");
    default: endwith(false, "the work ran to its end with the signal untaken");
    }
}

} // namespace

// An end signal during long work on the window's thread that takes its steps is taken at the
// first step after it, where the listener runs as the loop would have run it; the bound never
// cuts such work short, however long it lasts in all. No step takes it twice, none inside the
// end's own work, none on another thread, and none where an orderly end was already under way.
TEST(endsignalsdeathtest, longworktakestheendbetweenitssteps) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const stepcase cases[] = {
        {"SIGTERM, the end runs at the step", SIGTERM, besides::nothing},
        {"SIGHUP, the end runs at the step", SIGHUP, besides::nothing},
        {"SIGINT, the listener comes back", SIGINT, besides::listenerreturns},
        {"SIGTERM, steps inside the end", SIGTERM, besides::stepsinsideend},
        {"SIGTERM, a step on another thread", SIGTERM, besides::otherthread},
        {"SIGTERM into an orderly end under way", SIGTERM, besides::endbegunbefore},
    };
    // Each row is seconds of steps and ends: side by side.
    rowsapart(std::size(cases), [&](std::size_t i) {
        const stepcase& c = cases[i];
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(runsteps(c), ::testing::ExitedWithCode(0), "");
    });
}
