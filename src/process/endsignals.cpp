#include "process/endsignals.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <thread>
#include <utility>

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

#include "process/copylock.h"

#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

namespace process {

namespace {

// The pipe from the handler to the listener: [0] read by the window's thread, [1] written by the
// handler. Neither end is passed on to the programs this one starts.
int wakepipe[2] = {-1, -1};

// The first signal's number, 0 before one came. Lock-free, so the handler may use it.
std::atomic<int> firstsignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
// When the first came, on the monotonic clock (ns); 0 until its handler has read the clock.
std::atomic<long long> firstcame{0};
static_assert(std::atomic<long long>::is_always_lock_free);

constexpr long long joinwindowns = std::chrono::nanoseconds(joinwindow).count();

// True once the window's thread has begun the end.
std::atomic<bool> endtaken{false};
// While set, the start waits on the display's server with nothing made or written yet: an end
// signal ends the process at once, with status 0.
std::atomic<bool> endsquietly{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// The timer armed by the first signal, whose ticks count how long the window's thread is held up
// and end a program whose window's thread never took the end; made at the start (making one is
// not safe in a handler, arming it is).
timer_t boundtimer {};
bool hasboundtimer = false;
long long boundns = 0;
long long tickns = 0;

// The window's thread's scheduler figures ("/proc/self/task/<id>/schedstat"), built before any
// signal can come: the handlers only open and read it.
char schedstatpath[64] = {};

// The time counted since the first signal (each tick's, a tick's length at most), the last
// tick's clock, and the window's thread's wait for a processor as the first signal found it. The
// bound handler alone changes them once the first signal's handler has set them.
std::atomic<long long> countedns{0}, lasttick{0}, queuedatfirst{0};
static_assert(std::atomic<long long>::is_always_lock_free);

// The timer's own signal: a real-time one nobody else uses, so its expiry is told apart.
int boundsignal() { return SIGRTMIN; }

long long monotonicnow() {
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// The time (ns) the window's thread has spent ready to run but waiting for a processor, the second
// of its scheduler figures; 0 when they cannot be read. Only async-signal-safe calls.
long long queuedns() {
    if (!schedstatpath[0]) return 0;
    const int fd = open(schedstatpath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[96];
    ssize_t n;
    do n = read(fd, text, sizeof text - 1);
    while (n < 0 && errno == EINTR);
    close(fd);
    if (n <= 0) return 0;
    int field = 0;
    long long value = 0;
    for (ssize_t i = 0; i < n; ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            if (field == 1) value = value * 10 + (text[i] - '0');
        } else if (text[i] == ' ' && ++field > 1) {
            break;
        }
    }
    return value;
}

void notetid(pid_t tid) {
    std::snprintf(schedstatpath, sizeof schedstatpath, "/proc/self/task/%d/schedstat", int(tid));
}

// Only async-signal-safe calls here.
extern "C" void endsignalhandler(int signal) {
    const int saved = errno;
    const long long now = monotonicnow();
    int expected = 0;
    if (firstsignal.compare_exchange_strong(expected, signal)) {
        firstcame.store(now);
        // Every start sees the end from now on, whatever holds up the window's thread.
        markcopyending();
        if (endsquietly.load()) _exit(0);
        const char byte = char(signal);
        [[maybe_unused]] const ssize_t written = write(wakepipe[1], &byte, 1);
        if (hasboundtimer && !endtaken.load()) {
            countedns.store(0);
            lasttick.store(now);
            queuedatfirst.store(queuedns());
            itimerspec ticks {};
            ticks.it_value.tv_sec = time_t(tickns / 1'000'000'000LL);
            ticks.it_value.tv_nsec = long(tickns % 1'000'000'000LL);
            ticks.it_interval = ticks.it_value;
            timer_settime(boundtimer, 0, &ticks, nullptr);
        }
        errno = saved;
        return;
    }
    // A later one joins the end the first began and leaves no trace, unless the first came
    // longer ago than any end takes (the first's time not read yet: it came at the same moment).
    const long long first = firstcame.load();
    if (first == 0 || now - first <= joinwindowns) {
        errno = saved;
        return;
    }
    // The end is held up: the program ends now, by this signal. It is blocked while this
    // handler runs, so it comes the moment the handler returns, with its default action.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
    errno = saved;
}

// A tick of the bound after the first signal. The time since the first signal counts but for
// what the window's thread spent waiting for a processor (the system adds a wait to its figures
// when the thread runs again): a loaded machine delays the end, and only a thread held up (in a
// wait that does not end, or in work that takes no steps) uses the bound up. A time in which
// the process had no turn at all (stopped, or this handler itself kept waiting) counts as one
// tick at most. Once the bound is used up and the window's thread has not begun the end, the
// program ends at once by the first signal, with its default action, as a late second one ends
// it. Only async-signal-safe calls here.
extern "C" void boundhandler(int, siginfo_t* info, void*) {
    if (!info || info->si_code != SI_TIMER) return;
    const int saved = errno;
    if (endtaken.load()) {
        const itimerspec none {};
        timer_settime(boundtimer, 0, &none, nullptr);
        errno = saved;
        return;
    }
    const int signal = firstsignal.load();
    if (!signal) {
        errno = saved;
        return;
    }
    const long long now = monotonicnow();
    const long long span = std::min(now - lasttick.exchange(now), tickns);
    const long long counted = countedns.fetch_add(span) + span;
    if (counted - (queuedns() - queuedatfirst.load()) < boundns) {
        errno = saved;
        return;
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    // To the process: whichever thread does not block it ends it, this one once its handler
    // returns (the end signals are blocked while it runs).
    kill(getpid(), signal);
    errno = saved;
}

// The timer of the bound and its handler; without either the first signal waits as it always
// did.
void makeboundtimer(std::chrono::milliseconds bound) {
    boundns = std::chrono::nanoseconds(bound).count();
    if (boundns <= 0) boundns = 1;
    tickns = std::max(boundns / 50, 1'000'000LL);
    struct sigaction action {};
    action.sa_sigaction = boundhandler;
    sigemptyset(&action.sa_mask);
    for (int s : endsignals) sigaddset(&action.sa_mask, s);
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    if (sigaction(boundsignal(), &action, nullptr) != 0) return;
    sigevent expiry {};
    expiry.sigev_notify = SIGEV_SIGNAL;
    expiry.sigev_signo = boundsignal();
    hasboundtimer = timer_create(CLOCK_MONOTONIC, &expiry, &boundtimer) == 0;
}

// The listener, its notifier and its thread; on that thread only.
struct listener {
    QPointer<QSocketNotifier> notifier;
    std::function<void(int)> ended;
    std::thread::id thread;
    // Set before it runs: it runs once, whether from the loop or from a step of long work.
    bool ran = false;
};
listener listening;

void runlistener(int signal) {
    if (listening.ran) return;
    listening.ran = true;
    // Whatever the listener runs (event loops, steps of work among it) finds nothing more here.
    if (listening.notifier) listening.notifier->setEnabled(false);
    endbegins();
    // A copy: the listener may end the owner, and the notifier with it.
    const std::function<void(int)> ended = listening.ended;
    if (ended) ended(signal);
}

// Drops the window system's events once an end signal came (dropwindoweventsonend).
class windoweventsdrop : public QObject, public QAbstractNativeEventFilter {
public:
    explicit windoweventsdrop(QObject* owner) : QObject(owner) {
        if (auto* dispatcher = QAbstractEventDispatcher::instance()) dispatcher->installNativeEventFilter(this);
    }
    ~windoweventsdrop() override {
        if (auto* dispatcher = QAbstractEventDispatcher::instance()) dispatcher->removeNativeEventFilter(this);
    }
    bool nativeEventFilter(const QByteArray&, void*, qintptr*) override { return firstsignal.load() != 0; }
};

} // namespace

void catchendsignals(std::chrono::milliseconds bound) {
    if (wakepipe[0] >= 0) return;
    if (pipe2(wakepipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        wakepipe[0] = wakepipe[1] = -1;
        return; // the signals keep their default action: the program ends as it always did
    }
    // Before the handlers: the first signal arms it. Called first thing in main, this thread is
    // the window's until a listener says otherwise.
    notetid(gettid());
    makeboundtimer(bound);
    struct sigaction action {};
    action.sa_handler = endsignalhandler;
    // The three do not interrupt one another's handler, nor the bound's tick the first one's
    // arming; system calls interrupted go on.
    sigemptyset(&action.sa_mask);
    for (int s : endsignals) sigaddset(&action.sa_mask, s);
    if (hasboundtimer) sigaddset(&action.sa_mask, boundsignal());
    action.sa_flags = SA_RESTART;
    for (int s : endsignals) {
        // SIGHUP or SIGINT ignored from the start stays ignored: whoever started the program
        // asked for that (nohup, a start from the shell in the background). Nobody ignores
        // SIGTERM on purpose for a child; it would only leave the program deaf to its end.
        struct sigaction was {};
        if (s != SIGTERM && sigaction(s, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
    // A parent that takes its signals through a descriptor blocks them, and its children start
    // with them blocked. Called before any other thread exists, every later thread inherits this.
    sigset_t mask;
    sigemptyset(&mask);
    for (int s : endsignals) sigaddset(&mask, s);
    if (hasboundtimer) sigaddset(&mask, boundsignal());
    pthread_sigmask(SIG_UNBLOCK, &mask, nullptr);
}

void onendsignal(QObject* owner, std::function<void(int signal)> ended) {
    if (wakepipe[0] < 0) return;
    auto* notifier = new QSocketNotifier(wakepipe[0], QSocketNotifier::Read, owner);
    listening.notifier = notifier;
    listening.ended = std::move(ended);
    listening.thread = std::this_thread::get_id();
    notetid(gettid());
    listening.ran = false;
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char byte = 0;
        int signal = 0;
        while (read(wakepipe[0], &byte, 1) == 1)
            if (!signal) signal = static_cast<unsigned char>(byte);
        if (signal) runlistener(signal);
    });
}

void dropwindoweventsonend(QObject* owner) {
    if (wakepipe[0] < 0 || !owner) return;
    new windoweventsdrop(owner);
}

bool endstep() {
    const int signal = firstsignal.load();
    // The listener's own state is the window's thread's: another thread (a worker of long work)
    // looks at nothing more than the signal.
    if (!signal || std::this_thread::get_id() != listening.thread || endtaken.load() || listening.ran ||
        !listening.notifier)
        return false;
    // The byte in the pipe is this signal's (later ones leave none): the loop finds nothing.
    char byte = 0;
    while (read(wakepipe[0], &byte, 1) == 1) {
    }
    runlistener(signal);
    return true;
}

int endsignalcame() { return firstsignal.load(); }

void endquietlywhilewaiting(bool on) { endsquietly.store(on); }

void endbegins() { endtaken.store(true); }

int takeendsignal() {
    const int signal = firstsignal.load();
    if (signal) endbegins();
    return signal;
}

} // namespace process
