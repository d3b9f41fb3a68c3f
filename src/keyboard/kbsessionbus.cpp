/*
 * Speaks to the session bus's socket directly to learn whether the bus is alive. The address in
 * the environment is turned into a socket path or an abstract name, that socket is sent the
 * opening of the greeting, and only silence makes the program rewrite its own environment.
 * Connecting, sending and waiting share one deadline. The environment is both input and output
 * here, so the check has to run before anything else reads the bus address.
 */
#include "keyboard/kbsessionbus.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace keyboard {

namespace {

using clock = std::chrono::steady_clock;

// Gives -1 for anything but a hexadecimal digit, so the caller can tell a broken escape from the
// digit 0.
int hexdigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A value of a bus address with its %XX escapes undone; nothing when an escape is broken.
std::optional<std::string> unescaped(std::string_view v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '%') {
            out += v[i];
            continue;
        }
        // Both digits must lie inside the value: "%4" has size 2, and 0 + 2 >= 2 rejects it, while
        // "%2F" passes and becomes 2 * 16 + 15 = 47, a slash.
        if (i + 2 >= v.size()) return std::nullopt;
        const int hi = hexdigit(v[i + 1]), lo = hexdigit(v[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

std::optional<kbbusaddress> inruntime(const char* runtime) {
    if (!runtime || !*runtime) return std::nullopt;
    return kbbusaddress{std::string(runtime) + "/bus", false};
}

// Milliseconds left until `end`, at least 0.
int left(clock::time_point end) {
    // A negative timeout would make poll wait without end, hence the floor of 0. The cast cuts off
    // fractions, so less than a millisecond counts as none.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now()).count();
    return ms > 0 ? static_cast<int>(ms) : 0;
}

// Waits until `end` for `events` on the socket: whether they came.
bool await(int fd, short events, clock::time_point end) {
    // The time left is worked out again after each interruption, so signals cannot stretch the
    // wait. A hang-up or an error also makes poll return above 0, so the caller learns the outcome
    // from its own send or recv.
    pollfd p{fd, events, 0};
    for (;;) {
        const int n = poll(&p, 1, left(end));
        if (n > 0) return true;
        if (n == 0 || errno != EINTR) return false;
    }
}

// The socket closed on every way out.
struct socketfd {
    int fd;
    ~socketfd() {
        if (fd >= 0) close(fd);
    }
};

} // namespace

std::optional<kbbusaddress> kbbussocket(const char* address, const char* runtime) {
    if (!address || !*address) {
        const std::optional<kbbusaddress> s = inruntime(runtime);
        struct stat st {};
        if (!s || stat(s->name.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
        return s;
    }
    std::string_view entry(address);
    entry = entry.substr(0, entry.find(';'));
    if (!entry.starts_with("unix:")) return std::nullopt;
    std::string_view keys = entry.substr(5);
    while (!keys.empty()) {
        const std::size_t comma = keys.find(',');
        const std::string_view pair = keys.substr(0, comma);
        keys = comma == std::string_view::npos ? std::string_view() : keys.substr(comma + 1);
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        const std::string_view key = pair.substr(0, eq);
        // The value is decoded before its key is looked at, so a broken escape under an unknown
        // key ahead of the path rejects the address too.
        const std::optional<std::string> value = unescaped(pair.substr(eq + 1));
        if (!value) return std::nullopt;
        if (key == "path" && !value->empty()) return kbbusaddress{*value, false};
        if (key == "abstract" && !value->empty()) return kbbusaddress{*value, true};
        if (key == "runtime" && *value == "yes") return inruntime(runtime);
    }
    return std::nullopt;
}

kbbusanswer kbaskbus(const kbbusaddress& where, std::chrono::milliseconds bound) {
    const clock::time_point end = clock::now() + bound;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::size_t lead = where.abstract ? 1 : 0; // an abstract name begins with a nul byte
    // A path needs room for its closing nul and an abstract name for its leading one. With the 108
    // bytes Linux gives, a path may have 107 characters.
    if (where.name.empty() || where.name.size() + lead >= sizeof(a.sun_path)) return kbbusanswer::absent;
    where.name.copy(a.sun_path + lead, where.name.size());
    // The length of an abstract name must be exact, as trailing nul bytes would count as part of
    // the name.
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + lead + where.name.size() + (where.abstract ? 0 : 1));
    const socketfd s{socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    if (s.fd < 0) return kbbusanswer::absent;
    // A bus whose queue of connections stays full takes none within the bound: silent too.
    while (connect(s.fd, reinterpret_cast<const sockaddr*>(&a), length) != 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return kbbusanswer::absent;
        if (left(end) == 0) return kbbusanswer::silent;
        // A socket that is not yet connected cannot be polled for room in the bus's queue, so the
        // connection is tried again every 10 ms.
        usleep(10000);
    }
    // The greeting's first step: a nul byte, then the wish to be known by this user's number,
    // its decimal digits written in hexadecimal.
    std::string hello(1, '\0');
    hello += "AUTH EXTERNAL ";
    static constexpr char digits[] = "0123456789abcdef";
    // User number 1000 goes out as "31303030": the digit 1 is character 0x31 and 0 is 0x30.
    for (const char c : std::to_string(getuid())) {
        hello += digits[static_cast<unsigned char>(c) >> 4];
        hello += digits[static_cast<unsigned char>(c) & 15];
    }
    hello += "\r\n";
    for (std::size_t sent = 0; sent < hello.size();) {
        // MSG_NOSIGNAL turns a bus that has hung up into an error return, where SIGPIPE would end
        // the program.
        const ssize_t n = send(s.fd, hello.data() + sent, hello.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!await(s.fd, POLLOUT, end)) return kbbusanswer::silent;
        } else {
            return kbbusanswer::absent;
        }
    }
    // Any answer will do (OK, REJECTED, ERROR): the bus speaks. A hang-up is an absent bus.
    while (await(s.fd, POLLIN, end)) {
        char c;
        const ssize_t n = recv(s.fd, &c, 1, 0);
        if (n > 0) return kbbusanswer::answers;
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) return kbbusanswer::absent;
    }
    return kbbusanswer::silent;
}

bool kbputasidesilentbus(std::chrono::milliseconds bound) {
    const std::optional<kbbusaddress> where =
        kbbussocket(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"));
    // An absent bus is left alone like an answering one.
    if (!where || kbaskbus(*where, bound) != kbbusanswer::silent) return false;
    std::fputs("kolvex: the session bus does not answer; this run goes without it\n", stderr);
    setenv("DBUS_SESSION_BUS_ADDRESS", kbbusputaside, 1);
    return true;
}

} // namespace keyboard
