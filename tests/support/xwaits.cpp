// Loaded ahead of a program (LD_PRELOAD), counts the round trips its X connections cost up to the
// first picture put on a full-screen window: each connection's set-up, and each wait for a reply
// that a link of any length would make: a wait for a request whose reply had not come with an
// earlier wait. Every request sent before a wait is taken to be answered with it (the server
// answers in order), so a reply asked for early and taken late is free, and the count is the
// same on any machine and at any load: it follows only what the program sends and when it waits.
// It counts in the process that loaded it and in the processes it forks (looks taken in a child),
// not in programs those run. XWAITS_FILE names the file written: one line for each round trip
// ("connect" or "reply", the process, and the request's number), "drawn" once the first picture
// goes to a window that was made as large as the screen, or later resized to it (put over the
// connection, through shared memory or copied from a pixmap), and nothing after; "map" for each
// window mapped, followed by a line "mapped" with the process, its width and its height as made.
// With XWAITS_STACKS set, each round trip's line is followed by the calls that led to it.
// XWAITS_PICTURES names a second file, written for as long as the program runs: one line for each
// picture that goes to the server ("put", its width, height and bytes, into a window or a pixmap;
// "copy", its width and height, from a pixmap onto a full-screen window), so the bytes of a start
// and the pictures that follow its first can be counted.
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <map>
#include <vector>

namespace {

template <typename F> F next(const char* name) { return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name)); }

std::mutex guard;

struct connection {
    uint64_t sent = 0;    // the number of the last request sent
    uint64_t answered = 0; // every reply up to this one has come
    int width = 0, height = 0;
    std::set<uint32_t> large; // windows as large as the screen
    std::map<uint32_t, std::pair<int, int>> made; // the windows' sizes as made
};
std::map<xcb_connection_t*, connection>* connections = new std::map<xcb_connection_t*, connection>;
bool drawn = false;
// Inside one of the wrapped calls (which may call others): only the outermost counts.
thread_local int depth = 0;

struct inside {
    inside() { ++depth; }
    ~inside() { --depth; }
    inside(const inside&) = delete;
    inside& operator=(const inside&) = delete;
};

// Whether this process counts: the one that loaded the module first, and the processes it forks,
// not the programs any of them runs (which find the mark in their environment).
bool counting = false;

__attribute__((constructor)) void mark() {
    if (std::getenv("XWAITS_COUNTED")) return;
    counting = true;
    setenv("XWAITS_COUNTED", "1", 1);
}

void note(const char* what, uint64_t request) {
    const char* file = std::getenv("XWAITS_FILE");
    if (!counting || !file || !*file || drawn) return;
    const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    char line[96];
    const int n = std::snprintf(line, sizeof line, "%s %d %llu\n", what, int(::getpid()),
                                static_cast<unsigned long long>(request));
    if (n > 0) [[maybe_unused]] const ssize_t w = ::write(fd, line, std::size_t(n));
    if (std::getenv("XWAITS_STACKS") && std::strcmp(what, "drawn") != 0) {
        void* calls[40];
        ::backtrace_symbols_fd(calls, ::backtrace(calls, 40), fd);
    }
    ::close(fd);
}

// A picture sent to the server, kept whatever the first picture's mark says.
void picture(const char* what, unsigned width, unsigned height, uint64_t bytes) {
    const char* file = std::getenv("XWAITS_PICTURES");
    if (!counting || !file || !*file) return;
    const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    char line[96];
    const int n = std::snprintf(line, sizeof line, "%s %d %u %u %llu\n", what, int(::getpid()), width, height,
                                static_cast<unsigned long long>(bytes));
    if (n > 0) [[maybe_unused]] const ssize_t w = ::write(fd, line, std::size_t(n));
    if (std::getenv("XWAITS_STACKS")) {
        void* calls[40];
        ::backtrace_symbols_fd(calls, ::backtrace(calls, 40), fd);
    }
    ::close(fd);
}

// A line of its own in the first file, under the same rule as the round trips'.
void noteline(const char* text) {
    const char* file = std::getenv("XWAITS_FILE");
    if (!counting || !file || !*file || drawn) return;
    const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string line = std::string(text) + "\n";
    [[maybe_unused]] const ssize_t w = ::write(fd, line.data(), line.size());
    ::close(fd);
}

connection& of(xcb_connection_t* c) { return (*connections)[c]; }

uint64_t widen(const connection& k, unsigned int request) {
    uint64_t full = (k.sent & ~uint64_t(0xffffffff)) | request;
    if (full > k.sent && full >= (uint64_t(1) << 32)) full -= uint64_t(1) << 32;
    return full;
}

void waitfor(xcb_connection_t* c, uint64_t request) {
    const std::lock_guard hold(guard);
    connection& k = of(c);
    if (request <= k.answered) return;
    note("reply", request);
    k.answered = k.sent > request ? k.sent : request;
}

void made(xcb_connection_t* c) {
    if (!c || xcb_connection_has_error(c)) return;
    const std::lock_guard hold(guard);
    note("connect", 0);
    connection& k = of(c);
    k = {};
    const xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(c));
    if (screen.rem) {
        k.width = screen.data->width_in_pixels;
        k.height = screen.data->height_in_pixels;
    }
}

// The first bytes of a request, however the caller split them, taken before the connection
// library sends it (sending uses its parts up).
struct head {
    unsigned char bytes[32] = {};
    std::size_t have = 0;
    uint64_t length = 0; // the whole request's bytes
    bool core = true;
    bool sharedput = false; // the shared-memory extension's picture put
};

head headof(const iovec* parts, int count) {
    head h;
    for (int i = 0; i < count && h.have < sizeof h.bytes; ++i) {
        const std::size_t take = std::min(parts[i].iov_len, sizeof h.bytes - h.have);
        // A part without bytes of its own is padding the library fills with zeros.
        if (parts[i].iov_base) std::memcpy(h.bytes + h.have, parts[i].iov_base, take);
        h.have += take;
        h.length += parts[i].iov_len;
    }
    return h;
}

head headof(const iovec* parts, const xcb_protocol_request_t* r) {
    head h = headof(parts, int(r->count));
    h.core = r->ext == nullptr;
    h.sharedput = r->ext && r->ext->name && std::strcmp(r->ext->name, "MIT-SHM") == 0 && r->opcode == 3;
    if (h.have > 0) h.bytes[0] = r->opcode; // set by the library as it sends
    return h;
}

// The requests that make, resize and draw on windows, as they go out (of the core protocol:
// extension requests only move the count on).
void looked(xcb_connection_t* c, const head& h, uint64_t request) {
    const auto card32 = [&](std::size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, h.bytes + at, 4);
        return v;
    };
    const auto card16 = [&](std::size_t at) {
        uint16_t v = 0;
        std::memcpy(&v, h.bytes + at, 2);
        return v;
    };
    const std::size_t have = h.have;
    const std::lock_guard hold(guard);
    connection& k = of(c);
    if (request > k.sent) k.sent = request;
    if (h.sharedput && have >= 8 && k.large.count(card32(4))) {
        // The extension's put: total size at 8, the part put at 20 (width) and 22 (height).
        if (have >= 24) picture("put", card16(20), card16(22), uint64_t(card16(20)) * card16(22) * 4);
        if (!drawn) {
            note("drawn", request);
            drawn = true;
        }
    }
    if (!h.core || have < 4) return;
    switch (h.bytes[0]) {
    case XCB_CREATE_WINDOW:
        if (have >= 20) k.made[card32(4)] = {card16(16), card16(18)};
        if (have >= 20 && card16(16) >= k.width && card16(18) >= k.height && k.width > 0) k.large.insert(card32(4));
        break;
    case XCB_CONFIGURE_WINDOW:
        if (have >= 12) {
            const uint16_t mask = card16(8);
            std::size_t at = 12;
            int w = -1, h = -1;
            for (int bit = 0; bit < 7 && at + 4 <= have; ++bit) {
                if (!(mask & (1 << bit))) continue;
                if (bit == 2) w = int(card32(at));
                if (bit == 3) h = int(card32(at));
                at += 4;
            }
            if (w >= k.width && h >= k.height && k.width > 0) k.large.insert(card32(4));
        }
        break;
    case XCB_MAP_WINDOW:
        if (have >= 8) {
            note("map", card32(4));
            const auto size = k.made.find(card32(4));
            if (size != k.made.end()) {
                char line[64];
                std::snprintf(line, sizeof line, "mapped %d %d %d", int(::getpid()), size->second.first,
                              size->second.second);
                noteline(line);
            }
        }
        break;
    case XCB_COPY_AREA: // a picture put into a pixmap first, then copied onto the window
        if (have >= 12 && k.large.count(card32(8))) {
            if (have >= 28) picture("copy", card16(24), card16(26), 0);
            if (!drawn) {
                note("drawn", request);
                drawn = true;
            }
        }
        break;
    case XCB_PUT_IMAGE:
        if (have >= 16) picture("put", card16(12), card16(14), h.length);
        if (have >= 8 && k.large.count(card32(4)) && !drawn) {
            note("drawn", request);
            drawn = true;
        }
        break;
    default: break;
    }
}

} // namespace

#define VISIBLE extern "C" __attribute__((visibility("default")))

VISIBLE xcb_connection_t* xcb_connect_to_display_with_auth_info(const char* display, xcb_auth_info_t* auth,
                                                                 int* screen) {
    static const auto real =
        next<xcb_connection_t* (*)(const char*, xcb_auth_info_t*, int*)>("xcb_connect_to_display_with_auth_info");
    const inside in;
    xcb_connection_t* c = real(display, auth, screen);
    if (depth == 1) made(c);
    return c;
}

VISIBLE xcb_connection_t* xcb_connect_to_fd(int fd, xcb_auth_info_t* auth) {
    static const auto real = next<xcb_connection_t* (*)(int, xcb_auth_info_t*)>("xcb_connect_to_fd");
    const inside in;
    xcb_connection_t* c = real(fd, auth);
    if (depth == 1) made(c);
    return c;
}

VISIBLE xcb_connection_t* xcb_connect(const char* display, int* screen) {
    static const auto real = next<xcb_connection_t* (*)(const char*, int*)>("xcb_connect");
    const inside in;
    xcb_connection_t* c = real(display, screen);
    if (depth == 1) made(c);
    return c;
}

VISIBLE unsigned int xcb_send_request(xcb_connection_t* c, int flags, iovec* vector, const xcb_protocol_request_t* r) {
    static const auto real = next<unsigned int (*)(xcb_connection_t*, int, iovec*, const xcb_protocol_request_t*)>(
        "xcb_send_request");
    const inside in;
    const head h = headof(vector, r);
    const unsigned int request = real(c, flags, vector, r);
    if (depth == 1 && request) {
        uint64_t full = 0;
        {
            const std::lock_guard hold(guard);
            connection& k = of(c);
            full = widen(k, request);
            if (full <= k.sent && request > (k.sent & 0xffffffff)) full = k.sent + 1;
            if (full < k.sent) full += uint64_t(1) << 32;
        }
        looked(c, h, full);
    }
    return request;
}

VISIBLE uint64_t xcb_send_request64(xcb_connection_t* c, int flags, iovec* vector, const xcb_protocol_request_t* r) {
    static const auto real =
        next<uint64_t (*)(xcb_connection_t*, int, iovec*, const xcb_protocol_request_t*)>("xcb_send_request64");
    const inside in;
    const head h = headof(vector, r);
    const uint64_t request = real(c, flags, vector, r);
    if (depth == 1 && request) looked(c, h, request);
    return request;
}

VISIBLE int xcb_take_socket(xcb_connection_t* c, void (*back)(void*), void* closure, int flags, uint64_t* sent) {
    static const auto real = next<int (*)(xcb_connection_t*, void (*)(void*), void*, int, uint64_t*)>("xcb_take_socket");
    const inside in;
    const int taken = real(c, back, closure, flags, sent);
    if (taken && sent) {
        const std::lock_guard hold(guard);
        connection& k = of(c);
        if (*sent > k.sent) k.sent = *sent;
    }
    return taken;
}

// The requests of the X library, written in one piece for the connection library to send.
VISIBLE int xcb_writev(xcb_connection_t* c, iovec* vector, int count, uint64_t requests) {
    static const auto real = next<int (*)(xcb_connection_t*, iovec*, int, uint64_t)>("xcb_writev");
    const inside in;
    uint64_t first = 0;
    {
        const std::lock_guard hold(guard);
        first = of(c).sent + 1;
    }
    // Each request of the piece, in turn, read before the library sends (and uses up) it.
    std::vector<head> heads;
    std::size_t total = 0;
    for (int i = 0; i < count; ++i) total += vector[i].iov_len;
    std::vector<unsigned char> all(total);
    std::size_t at = 0;
    for (int i = 0; i < count; ++i) {
        if (vector[i].iov_len && vector[i].iov_base) std::memcpy(all.data() + at, vector[i].iov_base, vector[i].iov_len);
        at += vector[i].iov_len;
    }
    for (std::size_t pos = 0; pos + 4 <= total && heads.size() < requests;) {
        uint16_t units = 0;
        std::memcpy(&units, all.data() + pos + 2, 2);
        std::size_t length = std::size_t(units) * 4;
        if (units == 0 && pos + 8 <= total) {
            uint32_t big = 0;
            std::memcpy(&big, all.data() + pos + 4, 4);
            length = std::size_t(big) * 4;
        }
        if (length < 4) break;
        const iovec part{all.data() + pos, std::min(length, total - pos)};
        heads.push_back(headof(&part, 1));
        pos += length;
    }
    const int written = real(c, vector, count, requests);
    if (written && depth == 1) {
        // The X library's own requests: only those of the core protocol are told apart (the
        // extensions' major numbers are 128 and above).
        for (std::size_t i = 0; i < heads.size(); ++i) {
            head h = heads[i];
            h.core = h.bytes[0] < 128;
            looked(c, h, first + i);
        }
        const std::lock_guard hold(guard);
        connection& k = of(c);
        if (first - 1 + requests > k.sent) k.sent = first - 1 + requests;
    }
    return written;
}

VISIBLE void* xcb_wait_for_reply(xcb_connection_t* c, unsigned int request, xcb_generic_error_t** e) {
    static const auto real = next<void* (*)(xcb_connection_t*, unsigned int, xcb_generic_error_t**)>("xcb_wait_for_reply");
    const inside in;
    if (depth == 1) {
        uint64_t full = 0;
        {
            const std::lock_guard hold(guard);
            full = widen(of(c), request);
        }
        waitfor(c, full);
    }
    return real(c, request, e);
}

VISIBLE void* xcb_wait_for_reply64(xcb_connection_t* c, uint64_t request, xcb_generic_error_t** e) {
    static const auto real = next<void* (*)(xcb_connection_t*, uint64_t, xcb_generic_error_t**)>("xcb_wait_for_reply64");
    const inside in;
    if (depth == 1) waitfor(c, request);
    return real(c, request, e);
}

VISIBLE xcb_generic_error_t* xcb_request_check(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    static const auto real = next<xcb_generic_error_t* (*)(xcb_connection_t*, xcb_void_cookie_t)>("xcb_request_check");
    const inside in;
    if (depth == 1) {
        uint64_t full = 0;
        {
            const std::lock_guard hold(guard);
            full = widen(of(c), cookie.sequence);
        }
        waitfor(c, full);
    }
    return real(c, cookie);
}

VISIBLE void xcb_disconnect(xcb_connection_t* c) {
    static const auto real = next<void (*)(xcb_connection_t*)>("xcb_disconnect");
    {
        const std::lock_guard hold(guard);
        connections->erase(c);
    }
    real(c);
}
