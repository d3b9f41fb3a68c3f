#include "keyboard/kbsignals.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <QSocketNotifier>

namespace keyboard {

namespace {

// The pipe's writing end, as the handler sees it: -1 while no watcher lives.
std::atomic<int> writeend{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

void onsignal(int signo) {
    const int saved = errno;
    const int fd = writeend.load();
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signo);
        [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
    }
    errno = saved;
}

} // namespace

kbsignals::kbsignals(std::function<void()> onend) : onend(std::move(onend)) {
    if (writeend.load() >= 0 || ::pipe2(pipeends, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipeends[0] = pipeends[1] = -1;
        return;
    }
    notifier = new QSocketNotifier(pipeends[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] { take(); });
    writeend.store(pipeends[1]);
    // A parent that waits for signals on a descriptor of its own blocks them, and its children
    // start with them blocked: the window's thread takes them again.
    sigset_t mask;
    sigemptyset(&mask);
    for (int s : watched) sigaddset(&mask, s);
    pthread_sigmask(SIG_UNBLOCK, &mask, nullptr);
    for (std::size_t i = 0; i < std::size(watched); ++i) {
        struct sigaction now {};
        if (sigaction(watched[i], nullptr, &now) != 0) continue;
        if (watched[i] != SIGTERM && now.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = onsignal;
        sigemptyset(&action.sa_mask);
        // Once taken, the signal has its default action again: a second one ends the program
        // at once, even when the window's thread is too busy to read the pipe.
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        installed[i] = sigaction(watched[i], &action, &earlier[i]) == 0;
    }
}

kbsignals::~kbsignals() {
    if (!notifier) return;
    for (std::size_t i = 0; i < std::size(watched); ++i)
        if (installed[i]) sigaction(watched[i], &earlier[i], nullptr);
    writeend.store(-1);
    delete notifier;
    ::close(pipeends[0]);
    ::close(pipeends[1]);
}

void kbsignals::take() {
    unsigned char numbers[16];
    ssize_t n;
    while ((n = ::read(pipeends[0], numbers, sizeof numbers)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            if (ending) {
                // A second signal, come before its handling was given back: end at once.
                std::signal(numbers[i], SIG_DFL);
                std::raise(numbers[i]);
                continue;
            }
            ending = true;
            // From here on each of the signals ends the program by itself.
            for (std::size_t k = 0; k < std::size(watched); ++k)
                if (installed[k]) std::signal(watched[k], SIG_DFL);
            if (onend) onend();
        }
    }
}

} // namespace keyboard
