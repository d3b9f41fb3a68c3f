#include "process/childlook.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "process/endsignals.h"

namespace process {

namespace {

using clock = std::chrono::steady_clock;

// The child's parent-death signal: it ends the child's whole group, so a program a library ran
// for the look goes with it however this process ends.
constexpr int parentgone = SIGUSR1;

void endgroup(int) { kill(0, SIGKILL); }

[[noreturn]] void runchild(const std::function<void(int)>& look, int report, pid_t parent, const sigset_t& mask) {
    // A group of its own, ended as a whole. It is out of the terminal's foreground group too:
    // Ctrl+C there reaches this process, which ends the look, and not the child.
    const bool group = setpgid(0, 0) == 0;
    // The end signals are the parent's: their handler would write into its pipe.
    for (int s : endsignals) signal(s, SIG_DFL);
    struct sigaction ending {};
    ending.sa_handler = endgroup;
    sigemptyset(&ending.sa_mask);
    if (group) sigaction(parentgone, &ending, nullptr);
    sigset_t childmask = mask;
    sigdelset(&childmask, parentgone);
    pthread_sigmask(SIG_SETMASK, &childmask, nullptr);
    // Nobody left to end it if the parent dies first; set before the parent is looked at, so
    // that a parent that dies at any moment is caught by one or the other.
    prctl(PR_SET_PDEATHSIG, group ? parentgone : SIGKILL);
    if (getppid() != parent) _exit(0);
    look(report);
    _exit(0); // nothing of the parent's runs here: no exit handlers, no flushes
}

} // namespace

void tellparent(int report, std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = write(report, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        at += std::size_t(n);
    }
}

childlook lookinchild(const std::function<void(int)>& look, const std::function<bool(std::string_view)>& whole,
                      const lookrules& rules) {
    const auto bound = rules.bound.value_or(std::chrono::milliseconds(0));
    clock::time_point end = clock::now() + bound;
    childlook found;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return found;
    // Blocked for the whole look but while it waits: none is handled between the fork and the
    // child's own handling of them, and none comes between a look for one and the wait.
    sigset_t blocked, mask;
    sigemptyset(&blocked);
    for (int s : endsignals) sigaddset(&blocked, s);
    pthread_sigmask(SIG_BLOCK, &blocked, &mask);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        runchild(look, report[1], parent, mask);
    }
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        pthread_sigmask(SIG_SETMASK, &mask, nullptr);
        return found;
    }
    // Set here as well: the group exists before the parent may end it, whoever runs first.
    setpgid(child, child);
    found.end = lookend::bound;
    pollfd p{report[0], POLLIN, 0};
    for (;;) {
        if (rules.givesway && endsignalcame()) {
            found.end = lookend::endsignal;
            break;
        }
        timespec wait{};
        timespec* timeout = nullptr;
        if (rules.bound) {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(end - clock::now()).count();
            if (left <= 0) break;
            wait.tv_sec = time_t(left / 1'000'000'000);
            wait.tv_nsec = long(left % 1'000'000'000);
            timeout = &wait;
        }
        // The end signals come in only here: one that came before waits until now, and one
        // during the wait ends it.
        const int n = ppoll(&p, 1, timeout, &mask);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            found.end = lookend::childgone;
            break;
        }
        if (n == 0) break; // the bound
        char buffer[4096];
        const ssize_t r = read(report[0], buffer, sizeof(buffer));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            found.end = lookend::childgone;
            break;
        }
        if (found.report.size() < rules.most) {
            found.report.append(buffer, std::min(std::size_t(r), rules.most - found.report.size()));
            if (rules.restartswithbytes) end = clock::now() + bound;
        }
        if (whole(found.report)) {
            found.end = lookend::whole;
            break;
        }
    }
    close(report[0]);
    // Ended in every case, with all it started, so that the wait for it ends too; one that
    // reported is ending anyway. The child itself also if its group could not be made.
    kill(-child, SIGKILL);
    kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    found.status = status;
    // A signal held since the last wait comes now, before the caller looks.
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    // A child that died by an end signal without its report most often shared it with this
    // process (a whole session or service stopped): that end is this look's end.
    if (found.end == lookend::childgone && rules.givesway && endsignalcame()) found.end = lookend::endsignal;
    return found;
}

} // namespace process
