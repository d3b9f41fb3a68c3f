/*
 * Finds the socket of the session bus and tests whether anything behind it speaks.
 * sessionbussocket turns the address text or the runtime folder into a busaddress, askbus connects
 * there and sends the opening of the greeting, and putasidesilentbus joins the two and changes the
 * process environment when the answer is silent. One deadline, set as askbus starts, covers
 * connecting, sending and receiving together.
 */
#include "platform/sessionbus.h"

#include <algorithm>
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

namespace platform {

namespace {

// A value of a bus address with its %XX escapes undone; nothing when an escape is broken.
std::optional<std::string> unescape(std::string_view v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '%') {
            out += v[i];
            continue;
        }
        // Both digits must lie inside the value: "%4" has size 2, so 0 + 2 >= 2 refuses it, while
        // "%41" passes and gives 4 * 16 + 1 = 65, an 'A'.
        if (i + 2 >= v.size()) return std::nullopt;
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        const int hi = hex(v[i + 1]), lo = hex(v[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// Only builds the name and does not look whether a socket is there; nothing for a null or empty
// folder.
std::optional<busaddress> runtimesocket(const char* runtime) {
    if (!runtime || !*runtime) return std::nullopt;
    return busaddress{std::string(runtime) + "/bus", false};
}

// Milliseconds left until `end`, at least 0.
int left(std::chrono::steady_clock::time_point end) {
    // The cast drops fractions, so under one millisecond counts as 0 and poll then looks once
    // without waiting.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return ms.count() > 0 ? static_cast<int>(ms.count()) : 0;
}

// Waits for `events` on the socket until `end`: whether they came.
bool await(int fd, short events, std::chrono::steady_clock::time_point end) {
    pollfd p{fd, events, 0};
    for (;;) {
        // The time left is worked out anew each round, so signals cannot stretch the wait. An
        // error or hang-up also counts as an event; the caller's next send or recv tells which it
        // was.
        const int n = poll(&p, 1, left(end));
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return false;
    }
}

} // namespace

std::optional<busaddress> sessionbussocket(const char* address, const char* runtime) {
    if (!address || !*address) {
        // Without an address the bus is looked for in the runtime folder.
        std::optional<busaddress> s = runtimesocket(runtime);
        struct stat st;
        if (!s || stat(s->name.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
        return s;
    }
    std::string_view first(address);
    // Of a list parted by ';' only the first entry counts, and within it the first key that names
    // a socket wins; other keys, such as guid, are passed over.
    first = first.substr(0, first.find(';'));
    if (first.substr(0, 5) != "unix:") return std::nullopt;
    std::string_view keys = first.substr(5);
    while (!keys.empty()) {
        const std::string_view pair = keys.substr(0, keys.find(','));
        // Takes the comma along with the pair; the last pair has none, so min keeps the cut within
        // the text.
        keys.remove_prefix(std::min(keys.size(), pair.size() + 1));
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        const std::string_view key = pair.substr(0, eq);
        const std::optional<std::string> value = unescape(pair.substr(eq + 1));
        if (!value) return std::nullopt;
        if (key == "path" && !value->empty()) return busaddress{*value, false};
        if (key == "abstract" && !value->empty()) return busaddress{*value, true};
        if (key == "runtime" && *value == "yes") return runtimesocket(runtime);
    }
    return std::nullopt;
}

busanswer askbus(const busaddress& where, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::size_t offset = where.abstract ? 1 : 0; // an abstract name starts with a nul byte
    if (where.name.size() + offset >= sizeof(a.sun_path)) return busanswer::absent;
    where.name.copy(a.sun_path + offset, where.name.size());
    // Every counted byte belongs to an abstract name, so its length leaves out a closing nul,
    // which a path includes: past the offset of sun_path, "/tmp/b" counts 7 bytes and abstract "b"
    // counts 2.
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + where.name.size() + (where.abstract ? 0 : 1));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return busanswer::absent;
    // A bus whose queue of connections stays full takes none: silent as well.
    while (connect(fd, reinterpret_cast<const sockaddr*>(&a), length) != 0) {
        // A full queue fails a non-blocking unix connect with EAGAIN and leaves nothing pending to
        // poll for, hence the retry every 10 ms.
        const bool full = errno == EAGAIN;
        if (errno == EINTR) continue;
        if (!full || left(end) == 0) {
            close(fd);
            return full ? busanswer::silent : busanswer::absent;
        }
        usleep(10000);
    }
    // The greeting's first step: a nul byte, then the wish to be known by this user's number.
    std::string hello(1, '\0');
    hello += "AUTH EXTERNAL ";
    static constexpr char digits[] = "0123456789abcdef";
    // The user number goes out as the hex of its ASCII digits: 1000 becomes 31303030.
    for (char c : std::to_string(getuid())) {
        hello += digits[static_cast<unsigned char>(c) >> 4];
        hello += digits[static_cast<unsigned char>(c) & 15];
    }
    hello += "\r\n";
    std::size_t sent = 0;
    while (sent < hello.size()) {
        // MSG_NOSIGNAL turns a hang-up into an error here instead of a SIGPIPE that would end the
        // process.
        const ssize_t n = send(fd, hello.data() + sent, hello.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!await(fd, POLLOUT, end)) {
                close(fd);
                return busanswer::silent;
            }
        } else {
            close(fd);
            return busanswer::absent;
        }
    }
    // Any answer will do (OK, REJECTED, ERROR): the bus speaks. A hang-up is an absent bus.
    busanswer result = busanswer::silent;
    while (await(fd, POLLIN, end)) {
        char c;
        const ssize_t n = recv(fd, &c, 1, 0);
        if (n > 0) {
            result = busanswer::answers;
            break;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            result = busanswer::absent;
            break;
        }
    }
    close(fd);
    return result;
}

bool putasidesilentbus(std::chrono::milliseconds bound) {
    const std::optional<busaddress> where =
        sessionbussocket(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"));
    // An absent bus leaves the environment alone; only silence, which could keep a client waiting,
    // changes it.
    if (!where || askbus(*where, bound) != busanswer::silent) return false;
    std::fputs("vimrano: the session bus does not answer; this run goes without it\n", stderr);
    // Affects only what reads the variable afterwards, child processes included, so this must come
    // before the first bus connection and before other threads use the environment.
    setenv("DBUS_SESSION_BUS_ADDRESS", busputaside, 1);
    return true;
}

} // namespace platform
