#include "process/endsignals.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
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

// The timer armed by the first signal, whose expiry ends a program whose window's thread never
// took the end; made at the start (making one is not safe in a handler, arming it is).
timer_t boundtimer {};
bool hasboundtimer = false;
long long boundns = 0;

// The timer's own signal: a real-time one nobody else uses, so its expiry is told apart.
int boundsignal() { return SIGRTMIN; }

long long monotonicnow() {
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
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
            itimerspec once {};
            once.it_value.tv_sec = time_t(boundns / 1'000'000'000LL);
            once.it_value.tv_nsec = long(boundns % 1'000'000'000LL);
            timer_settime(boundtimer, 0, &once, nullptr);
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

// The bound after the first signal has passed. Unless the window's thread has begun the end by
// now, the program ends at once by the first signal, with its default action, as a late second
// one ends it. Only async-signal-safe calls here.
extern "C" void boundhandler(int, siginfo_t* info, void*) {
    if (!info || info->si_code != SI_TIMER || endtaken.load()) return;
    const int signal = firstsignal.load();
    if (!signal) return;
    const int saved = errno;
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
    // Before the handlers: the first signal arms it.
    makeboundtimer(bound);
    struct sigaction action {};
    action.sa_handler = endsignalhandler;
    // The three do not interrupt one another's handler; system calls interrupted go on.
    sigemptyset(&action.sa_mask);
    for (int s : endsignals) sigaddset(&action.sa_mask, s);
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
