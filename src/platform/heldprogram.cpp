#include "platform/heldprogram.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <utility>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
// This version of the C library's header does not mark its functions as C ones for C++.
extern "C" {
#include <sys/pidfd.h>
}

namespace platform {

namespace {

// The kind of id that names a child by its process descriptor (P_PIDFD), which the C library's
// list of kinds does not name yet.
constexpr idtype_t bydescriptor = idtype_t(3);

} // namespace

heldprogram::heldprogram(int childpid, int lifeline)
    : pidfd(childpid > 0 ? pidfd_open(childpid, 0) : -1), pid(childpid), lifeline(lifeline) {}

heldprogram::heldprogram(heldprogram&& other) noexcept
    : pidfd(std::exchange(other.pidfd, -1)), pid(std::exchange(other.pid, 0)),
      lifeline(std::exchange(other.lifeline, -1)) {}

heldprogram& heldprogram::operator=(heldprogram&& other) noexcept {
    if (this != &other) {
        release();
        pidfd = std::exchange(other.pidfd, -1);
        pid = std::exchange(other.pid, 0);
        lifeline = std::exchange(other.lifeline, -1);
    }
    return *this;
}

heldprogram::~heldprogram() { release(); }

void heldprogram::release() {
    if (pidfd >= 0) {
        // An ended child is collected; a running one goes on by itself (this process's end
        // hands it to the system) until its lifeline, closed next, ends it.
        waitforend(0);
        if (pidfd >= 0) ::close(pidfd);
    }
    if (lifeline >= 0) ::close(lifeline);
    lifeline = -1;
    pidfd = -1;
    pid = 0;
}

bool heldprogram::running() { return !waitforend(0); }

bool heldprogram::waitforend(int ms) {
    if (pidfd < 0) return true;
    using clock = std::chrono::steady_clock;
    const clock::time_point end = clock::now() + std::chrono::milliseconds(ms > 0 ? ms : 0);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now()).count();
        pollfd ended{pidfd, POLLIN, 0};
        const int n = ::poll(&ended, 1, int(left > 0 ? left : 0));
        if (n > 0) break;
        if (n == 0 || errno != EINTR) return false;
    }
    // The child is collected by its descriptor, so no other child of this process can be taken
    // for it.
    siginfo_t info{};
    ::waitid(bydescriptor, id_t(pidfd), &info, WEXITED | WNOHANG);
    ::close(pidfd);
    pidfd = -1;
    pid = 0;
    return true;
}

bool heldprogram::terminate() {
    if (!running()) return false;
    return ::pidfd_send_signal(pidfd, SIGTERM, nullptr, 0) == 0;
}

} // namespace platform
