#include "process/sessionbus.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <dbus/dbus.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "process/endsignals.h"

namespace process {

namespace {

using clock = std::chrono::steady_clock;

// Milliseconds left until `end`, at least 0.
int left(clock::time_point end) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now()).count();
    return ms > 0 ? static_cast<int>(ms) : 0;
}

// What the child reports through its pipe.
constexpr char answered = 'a', failed = 'f';

// The child: connects as the toolkit's bus library does (the connection, the greeting, and the
// Hello that registers it on the bus) and reports whether all of it came through. It may wait
// for good; the parent ends it at the bound.
[[noreturn]] void askinchild(const char* address, int report, pid_t parent, const sigset_t& mask) {
    // The end signals are the parent's: their handler would write into its pipe.
    for (int s : endsignals) signal(s, SIG_DFL);
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    // Nobody left to end it if the parent dies first.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    DBusError error;
    dbus_error_init(&error);
    char verdict = failed;
    if (DBusConnection* connection = dbus_connection_open_private(address, &error))
        if (dbus_bus_register(connection, &error)) verdict = answered;
    [[maybe_unused]] const ssize_t written = write(report, &verdict, 1);
    _exit(0); // nothing of the parent's runs here: no exit handlers, no flushes
}

// What is known of the address without asking: an address the library cannot read is refused
// at once; one with an entry that starts a bus of its own (autolaunch) is not asked, so that
// the look never starts a bus. Nothing when the bus is to be asked.
std::optional<busanswer> withoutasking(const std::string& address) {
    DBusAddressEntry** entries = nullptr;
    int count = 0;
    DBusError error;
    dbus_error_init(&error);
    if (!dbus_parse_address(address.c_str(), &entries, &count, &error)) {
        dbus_error_free(&error);
        return busanswer::fails;
    }
    std::optional<busanswer> known;
    for (int i = 0; i < count; ++i) {
        const char* method = dbus_address_entry_get_method(entries[i]);
        if (method && std::strcmp(method, "autolaunch") == 0) known = busanswer::unasked;
    }
    dbus_address_entries_free(entries);
    return known;
}

} // namespace

std::string sessionbusaddress(const char* address, const char* runtime) {
    if (address && *address) return address;
    if (!runtime || !*runtime) return {};
    const std::string socket = std::string(runtime) + "/bus";
    struct stat st {};
    if (stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
    char* escaped = dbus_address_escape_value(socket.c_str());
    if (!escaped) return {};
    std::string result = std::string("unix:path=") + escaped;
    dbus_free(escaped);
    return result;
}

busanswer askbus(const std::string& address, std::chrono::milliseconds bound) {
    const clock::time_point end = clock::now() + bound;
    if (const std::optional<busanswer> known = withoutasking(address)) return *known;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return busanswer::unasked;
    // No end signal is handled between the fork and the child's own handling of them.
    sigset_t blocked, mask;
    sigemptyset(&blocked);
    for (int s : endsignals) sigaddset(&blocked, s);
    pthread_sigmask(SIG_BLOCK, &blocked, &mask);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        askinchild(address.c_str(), report[1], parent, mask);
    }
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        return busanswer::unasked;
    }
    busanswer result = busanswer::silent;
    pollfd p{report[0], POLLIN, 0};
    for (;;) {
        const int n = poll(&p, 1, left(end));
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
            // The verdict, or the pipe closed by a child that died without one.
            char verdict = 0;
            ssize_t got;
            while ((got = read(report[0], &verdict, 1)) < 0 && errno == EINTR) {
            }
            result = got == 1 && verdict == answered ? busanswer::answers : busanswer::fails;
        }
        break;
    }
    close(report[0]);
    // Ended in every case, so that the wait for it ends too; one that reported is ending anyway.
    kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return result;
}

bool putasidesilentbus(const char* program, std::chrono::milliseconds bound) {
    const std::string address =
        sessionbusaddress(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"));
    if (address.empty() || address == busputaside || askbus(address, bound) != busanswer::silent) return false;
    std::fprintf(stderr, "%s: the session bus does not answer; this run goes without it\n", program);
    setenv("DBUS_SESSION_BUS_ADDRESS", busputaside, 1);
    return true;
}

} // namespace process
