#include "process/displayreach.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <X11/Xauth.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/bigreq.h>
#include <xcb/xcb.h>

#include "process/childlook.h"
#include "process/endsignals.h"
#include "process/sessionbus.h"

namespace process {

namespace {

// The child's report is made of records, each a kind letter, its length (4 bytes, most
// significant first) and that many bytes: the mark that the server took the connection ('C',
// empty), from which on the look waits as long as the server takes, the root window's
// accessibility bus as it was read ('A': the property's bytes, empty when there is none), then
// the verdict ('V': its
// letter, then the words that go with it: what the connection library wrote on the error channel,
// a server's reason for turning the connection down, or what the key file is). The library's
// words never go into the report as they come: the record's length says where they end, so that
// no bytes of theirs, whatever they are, read as a verdict, and a report cut short has none.
constexpr std::size_t recordhead = 5;
// The library's words kept at most; a server's reason for a refusal is at most 255 bytes, the
// one of a server that asks for more authentication up to 256 KiB.
constexpr std::size_t wordsmost = 4096;
constexpr struct {
    displayanswer answer;
    char said;
} verdicts[] = {
    {displayanswer::reached, 'r'},  {displayanswer::unreadable, 'p'}, {displayanswer::noserver, 'n'},
    {displayanswer::refused, 'd'},  {displayanswer::noscreen, 's'},   {displayanswer::silent, 't'},
    {displayanswer::keyfile, 'k'},
};
constexpr char taken[recordhead] = {'C', 0, 0, 0, 0};

char said(displayanswer answer) {
    for (const auto& v : verdicts)
        if (v.answer == answer) return v.said;
    return '?';
}

std::string record(char kind, std::string_view bytes) {
    const auto size = std::uint32_t(bytes.size());
    std::string made{kind, char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
    made.append(bytes);
    return made;
}

// Hands the records of a report to `take`, in order, until it says to stop (false); true when it
// stopped, false when the records ran out or the last one is cut short (more is to come).
bool readrecords(std::string_view report, const std::function<bool(char kind, std::string_view bytes)>& take) {
    for (std::size_t at = 0; at < report.size();) {
        if (report.size() - at < recordhead) return false;
        const auto byte = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(report[at + i])); };
        const std::size_t size = (byte(1) << 24) | (byte(2) << 16) | (byte(3) << 8) | byte(4);
        if (report.size() - at - recordhead < size) return false;
        if (!take(report[at], report.substr(at + recordhead, size))) return true;
        at += recordhead + size;
    }
    return false;
}

// In the child: the report's descriptor, for the bound's handler.
int reportfd = -1;

// The connection was not made within the bound: the child's own verdict. Only
// async-signal-safe calls here.
extern "C" void connectiontooslow(int) {
    const char verdict[recordhead + 1] = {'V', 0, 0, 0, 1, said(displayanswer::silent)};
    [[maybe_unused]] const ssize_t n = write(reportfd, verdict, sizeof(verdict));
    _exit(0);
}

// The null device, which reads as an empty file: an empty key file to the library.
bool nulldevice(dev_t device) { return major(device) == 1 && minor(device) == 3; }

// Terminals: the virtual consoles and serial lines, the controlling terminal and the console,
// and the pseudo-terminals of terminal windows.
bool terminaldevice(dev_t device) {
    const unsigned int number = major(device);
    return number == 4 || number == 5 || (number >= 136 && number <= 143);
}

// What the key file the library reads is, when it is something the library would wait on or
// read without end: a named pipe, a socket, a terminal or another device (a disk would be read
// through to its end as keys). Empty for what reads to an end: a regular file, the null device,
// a missing file and a folder. Asked of its kind alone: it is never opened here (opening a pipe
// waits for a writer, and opening a device may already act on it).
std::string waitingkeyfile() {
    const char* file = XauFileName();
    struct stat st {};
    if (!file || stat(file, &st) != 0) return {};
    if (S_ISFIFO(st.st_mode)) return "a named pipe";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISCHR(st.st_mode) && nulldevice(st.st_rdev)) return {};
    if (S_ISCHR(st.st_mode) && terminaldevice(st.st_rdev)) return "a terminal";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    return {};
}

int streamsocket(int family) { return socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0); }

// A connected socket, or -1.
int connectunix(const std::string& path, bool abstract) {
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    const std::size_t at = abstract ? 1 : 0;
    if (at + path.size() >= sizeof(where.sun_path)) return -1;
    std::memcpy(where.sun_path + at, path.data(), path.size());
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + at + path.size() + (abstract ? 0 : 1));
    const int fd = streamsocket(AF_UNIX);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&where), length) == 0) return fd;
    close(fd);
    return -1;
}

int connecttcp(std::string host, const std::string& protocol, int port) {
    if (!protocol.empty() && protocol != "tcp" && protocol != "inet" && protocol != "inet6") return -1;
    if (host.empty()) host = "localhost";
    addrinfo hints{};
    hints.ai_family = protocol == "inet" ? AF_INET : protocol == "inet6" ? AF_INET6 : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
    int made = -1;
    for (const addrinfo* a = found; a && made < 0; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            const int on = 1;
            if (a->ai_family != AF_UNIX) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            made = fd;
        } else {
            close(fd);
        }
    }
    freeaddrinfo(found);
    return made;
}

// The socket of a connection the server took at the display, by the connection library's choice
// of where to ask: "protocol/host:number", TCP to a host other than "unix", else the local socket
// (its abstract name, then its file) and TCP on this machine when neither takes it; -1 when none
// took it. A name read differently from the library only costs the longer wait: the library's
// own connection is still bounded.
int servertakes(const char* display) {
    char* parsedhost = nullptr;
    int number = 0, screen = 0;
    if (!xcb_parse_display(display, &parsedhost, &number, &screen)) return -1;
    const std::string host = parsedhost ? parsedhost : "";
    std::free(parsedhost);
    const std::string name = display;
    const std::size_t slash = name.rfind('/', name.rfind(':'));
    const std::string protocol = slash == std::string::npos ? "" : name.substr(0, slash);
    const int port = 6000 + number;
    if (protocol != "unix" && !host.empty() && host != "unix") return connecttcp(host, protocol, port);
    if (!protocol.empty() && protocol != "unix") return -1;
    const std::string file = "/tmp/.X11-unix/X" + std::to_string(number);
    for (const bool abstract : {true, false})
        if (const int fd = connectunix(file, abstract); fd >= 0) return fd;
    return protocol.empty() && host.empty() ? connecttcp(host, protocol, port) : -1;
}

// The key the connection library would send on the connection `fd` to display `number`, as it
// chooses it: by the peer's address (this machine's name for the local socket and the loopback
// address), among the kinds it knows. False when the choice is one this look does not make
// itself (a key that has to be computed): the connection is then made by the library.
bool keyfor(int fd, int number, std::string& name, std::string& data) {
    // The protocol's address families of the key file's entries.
    constexpr unsigned short FamilyInternet = 0, FamilyInternet6 = 6;
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return false;
    unsigned short family = FamilyLocal;
    const char* address = nullptr;
    unsigned short length = 0;
    in_addr mapped{};
    if (peer.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
        address = reinterpret_cast<const char*>(&in->sin_addr);
        length = sizeof in->sin_addr;
        if (in->sin_addr.s_addr != htonl(INADDR_LOOPBACK)) family = FamilyInternet;
    } else if (peer.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&peer);
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
            std::memcpy(&mapped, in6->sin6_addr.s6_addr + 12, sizeof mapped);
            address = reinterpret_cast<const char*>(&mapped);
            length = sizeof mapped;
            if (mapped.s_addr != htonl(INADDR_LOOPBACK)) family = FamilyInternet;
        } else if (!IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) {
            address = reinterpret_cast<const char*>(&in6->sin6_addr);
            length = sizeof in6->sin6_addr;
            family = FamilyInternet6;
        }
    } else if (peer.ss_family != AF_UNIX) {
        return false;
    }
    char host[256] = {};
    if (family == FamilyLocal) {
        if (gethostname(host, sizeof host - 1) != 0) return false;
        address = host;
        length = static_cast<unsigned short>(std::strlen(host));
    }
    const std::string displaynumber = std::to_string(number);
    static const char* kinds[] = {"MIT-MAGIC-COOKIE-1", "XDM-AUTHORIZATION-1"};
    int kindlengths[] = {18, 19};
    Xauth* key = XauGetBestAuthByAddr(family, length, address, static_cast<unsigned short>(displaynumber.size()),
                                      displaynumber.c_str(), 2, const_cast<char**>(kinds), kindlengths);
    if (!key) return true; // none: the library sends none either
    name.assign(key->name, key->name_length);
    data.assign(key->data, key->data_length);
    XauDisposeAuth(key);
    return name == kinds[0];
}

// One byte with room for one descriptor beside it: the hand-over as both of its ends send and take it.
struct handovermessage {
    char byte = 0;
    iovec part{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    handovermessage() {
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
    }
    handovermessage(const handovermessage&) = delete;
    handovermessage& operator=(const handovermessage&) = delete;
};

// Hands the socket `fd` over `channel` to the program; false when it could not go.
bool handsocket(int channel, int fd) {
    handovermessage m;
    cmsghdr* held = CMSG_FIRSTHDR(&m.message);
    held->cmsg_level = SOL_SOCKET;
    held->cmsg_type = SCM_RIGHTS;
    held->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(held), &fd, sizeof(int));
    ssize_t sent = 0;
    while ((sent = sendmsg(channel, &m.message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {}
    return sent == 1;
}

// The socket the look's child handed over, or -1.
int takesocket(int channel) {
    handovermessage m;
    msghdr& message = m.message;
    ssize_t got = 0;
    while ((got = recvmsg(channel, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {}
    if (got != 1) return -1;
    int fd = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int)))
            std::memcpy(&fd, CMSG_DATA(c), sizeof(int));
    return fd;
}

// The child: the connection as the toolkit makes it, and the X library's questions when it opens
// the display (whether the server takes big requests, the resource database on the first
// screen's root window, the keyboard extension), each of which waits while another client holds
// the server's grab; then the verdict.
// The library's words on the error channel come into the report too.
void connectinchild(const char* display, int report, std::chrono::milliseconds bound, int handover) {
    // The library's words go to a file in memory, read once it is done: it never waits on them.
    const int words = memfd_create("displaywords", MFD_CLOEXEC);
    if (words < 0 || dup2(words, STDERR_FILENO) < 0) return;
    reportfd = report;
    const auto verdict = [report, words](displayanswer answer, std::string said) {
        // The bound's own verdict does not follow this one.
        const itimerval none{};
        setitimer(ITIMER_REAL, &none, nullptr);
        if (said.empty()) {
            char buffer[wordsmost];
            ssize_t n = 0;
            while ((n = pread(words, buffer, sizeof(buffer), 0)) < 0 && errno == EINTR) {}
            if (n > 0) said.assign(buffer, std::size_t(n));
        }
        tellparent(report, record('V', std::string(1, process::said(answer)) + said));
    };
    char* host = nullptr;
    int number = 0, screen = 0;
    const bool readable = xcb_parse_display(display, &host, &number, &screen) != 0;
    std::free(host);
    // Asked before the library reads it: it reads the key file once the server took the
    // connection, and a pipe there would hold it for good.
    if (readable) {
        const std::string keyfile = waitingkeyfile();
        if (!keyfile.empty()) {
            verdict(displayanswer::keyfile, keyfile);
            return;
        }
    }
    // The bound of the connection, on the child's own clock: its own verdict when it comes.
    signal(SIGALRM, connectiontooslow);
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(bound).count();
    itimerval once{};
    once.it_value.tv_sec = time_t(us / 1'000'000);
    once.it_value.tv_usec = suseconds_t(us % 1'000'000);
    if (us <= 0) once.it_value.tv_usec = 1;
    setitimer(ITIMER_REAL, &once, nullptr);
    const int socket = readable ? servertakes(display) : -1;
    if (socket >= 0) {
        // From here the look waits as the toolkit would.
        const itimerval none{};
        setitimer(ITIMER_REAL, &none, nullptr);
        tellparent(report, {taken, sizeof(taken)});
    }
    // The connection the server took is the one asked on, with the key the library would send:
    // a display over the network pays for each connection made.
    int screennumber = screen;
    std::string keyname, keydata;
    xcb_connection_t* x = nullptr;
    const bool keyknown = socket >= 0 && keyfor(socket, number, keyname, keydata);
    if (keyknown && handover >= 0 && handsocket(handover, socket)) {
        // The socket went to the program before a byte went over it: the toolkit's own
        // connection is made on it there, and this look asks nothing on a connection of its own.
        close(socket);
        verdict(displayanswer::reached, {});
        return;
    }
    if (keyknown) {
        xcb_auth_info_t key{int(keyname.size()), keyname.data(), int(keydata.size()), keydata.data()};
        x = xcb_connect_to_fd(socket, keyname.empty() ? nullptr : &key);
    } else {
        if (socket >= 0) close(socket);
        x = xcb_connect(display, &screennumber);
    }
    int error = xcb_connection_has_error(x);
    if (!error && screennumber >= xcb_setup_roots_length(xcb_get_setup(x))) error = XCB_CONN_CLOSED_INVALID_SCREEN;
    displayanswer answer = displayanswer::reached;
    if (error == XCB_CONN_CLOSED_PARSE_ERR)
        answer = displayanswer::unreadable;
    else if (error == XCB_CONN_CLOSED_INVALID_SCREEN)
        answer = displayanswer::noscreen;
    else if (error != 0)
        answer = displayanswer::noserver; // refused when the server said why (the parent tells)
    if (answer == displayanswer::reached) {
        // The X library's open asks for big requests, the resource database and the keyboard
        // extension, each held by another client's grab as the toolkit's own questions would be.
        // They go together, with the name of the root window's accessibility bus the bus look
        // reads next, and the answers are taken after: one round trip where there were four (a
        // display over the network pays for each), and the bus look needs no connection of its own.
        const xcb_screen_iterator_t first = xcb_setup_roots_iterator(xcb_get_setup(x));
        constexpr char big[] = "BIG-REQUESTS", keyboard[] = "XKEYBOARD", accessbus[] = "AT_SPI_BUS";
        const auto bigcookie = xcb_query_extension(x, sizeof(big) - 1, big);
        std::optional<xcb_get_property_cookie_t> resources;
        if (first.rem)
            resources =
                xcb_get_property(x, false, first.data->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 0);
        const auto keyboardcookie = xcb_query_extension(x, sizeof(keyboard) - 1, keyboard);
        const auto buscookie = xcb_intern_atom(x, true, sizeof(accessbus) - 1, accessbus);
        std::free(xcb_query_extension_reply(x, bigcookie, nullptr));
        if (resources) std::free(xcb_get_property_reply(x, *resources, nullptr));
        std::free(xcb_query_extension_reply(x, keyboardcookie, nullptr));
        xcb_intern_atom_reply_t* bus = xcb_intern_atom_reply(x, buscookie, nullptr);
        // The root window of the screen the toolkit uses.
        xcb_screen_iterator_t screens = first;
        for (int i = 0; i < screennumber && screens.rem; ++i) xcb_screen_next(&screens);
        // No such name on the server: no window names a bus, and nothing more is asked.
        std::string named;
        bool read = bus && screens.rem;
        if (read && bus->atom != XCB_ATOM_NONE) {
            // As the toolkit reads it: the first 512 bytes, a string.
            xcb_get_property_reply_t* value = xcb_get_property_reply(
                x, xcb_get_property(x, false, screens.data->root, bus->atom, XCB_ATOM_STRING, 0, 128), nullptr);
            read = value != nullptr;
            if (value && value->type == XCB_ATOM_STRING) {
                const int length = xcb_get_property_value_length(value);
                if (length > 0) named.assign(static_cast<const char*>(xcb_get_property_value(value)), std::size_t(length));
            }
            std::free(value);
        }
        std::free(bus);
        if (read) tellparent(report, displayrootbus(named));
        // The server went away meanwhile.
        if (xcb_connection_has_error(x)) answer = displayanswer::noserver;
    }
    xcb_disconnect(x);
    verdict(answer, {});
}

// The toolkit's own connection, made here on the socket the look's child handed over and held
// until the toolkit asks for its connection to that display (see xcb_connect below); only in
// the process that made it.
xcb_connection_t* heldconnection = nullptr;
pid_t heldby = 0;
std::string helddisplay;
// The size in pixels of the held connection's screen, as its setup gave it.
std::optional<std::pair<int, int>> heldscreen;

// On the socket the server took, the connection the toolkit will use: its setup, then the root
// window's accessibility bus for the bus look, asked together with the first of what the X
// library's open waits for (whether the server takes big requests), so that the look costs the
// link no round trip the toolkit's start would not make. The look's verdict on it: reached
// (with the bus read), or why the display cannot be had. An end signal meanwhile ends the
// process at once, quietly: nothing of the run is made yet.
displaylook connectforthetoolkit(const char* display, int fd) {
    char* host = nullptr;
    int number = 0, screen = 0;
    xcb_parse_display(display, &host, &number, &screen);
    std::free(host);
    std::string keyname, keydata;
    keyfor(fd, number, keyname, keydata);
    xcb_auth_info_t key{int(keyname.size()), keyname.data(), int(keydata.size()), keydata.data()};
    // The library writes a server's reason for turning the connection down on the error
    // channel: it goes to a file in memory, for the line that says why.
    const int words = memfd_create("displaywords", MFD_CLOEXEC);
    const int saved = words >= 0 ? fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3) : -1;
    if (saved >= 0) dup2(words, STDERR_FILENO);
    endquietlywhilewaiting(true);
    if (endsignalcame()) {
        takeendsignal();
        _exit(0);
    }
    xcb_connection_t* x = xcb_connect_to_fd(fd, keyname.empty() ? nullptr : &key);
    int error = xcb_connection_has_error(x);
    if (!error && screen >= xcb_setup_roots_length(xcb_get_setup(x))) error = XCB_CONN_CLOSED_INVALID_SCREEN;
    std::optional<std::string> rootbus;
    if (!error) {
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x));
        for (int i = 0; i < screen && screens.rem; ++i) xcb_screen_next(&screens);
        heldscreen = std::pair<int, int>(screens.data->width_in_pixels, screens.data->height_in_pixels);
        constexpr char accessbus[] = "AT_SPI_BUS";
        xcb_prefetch_extension_data(x, &xcb_big_requests_id);
        const auto buscookie = xcb_intern_atom(x, true, sizeof(accessbus) - 1, accessbus);
        xcb_intern_atom_reply_t* bus = xcb_intern_atom_reply(x, buscookie, nullptr);
        std::optional<xcb_get_property_cookie_t> value;
        // As the toolkit reads it: the first 512 bytes, a string.
        if (bus && bus->atom != XCB_ATOM_NONE)
            value = xcb_get_property(x, false, screens.data->root, bus->atom, XCB_ATOM_STRING, 0, 128);
        // The big requests asked for now, their answer taken by the X library's open.
        xcb_prefetch_maximum_request_length(x);
        xcb_flush(x);
        if (bus) rootbus = std::string();
        if (value) {
            xcb_get_property_reply_t* named = xcb_get_property_reply(x, *value, nullptr);
            if (!named) rootbus.reset();
            if (named && named->type == XCB_ATOM_STRING && xcb_get_property_value_length(named) > 0)
                rootbus = std::string(static_cast<const char*>(xcb_get_property_value(named)),
                                      std::size_t(xcb_get_property_value_length(named)));
            std::free(named);
        }
        std::free(bus);
        error = xcb_connection_has_error(x);
    }
    endquietlywhilewaiting(false);
    std::string said;
    if (saved >= 0) {
        dup2(saved, STDERR_FILENO);
        close(saved);
        char buffer[wordsmost];
        ssize_t n = 0;
        while ((n = pread(words, buffer, sizeof(buffer), 0)) < 0 && errno == EINTR) {}
        if (n > 0) said.assign(buffer, std::size_t(n));
    }
    if (words >= 0) close(words);
    displayanswer answer = displayanswer::reached;
    if (error == XCB_CONN_CLOSED_INVALID_SCREEN)
        answer = displayanswer::noscreen;
    else if (error != 0)
        answer = displayanswer::noserver;
    if (answer != displayanswer::reached) {
        heldscreen.reset();
        xcb_disconnect(x);
        return readdisplayreport(displayverdict(answer, said));
    }
    heldconnection = x;
    heldby = getpid();
    helddisplay = display;
    displaylook look;
    look.how = displayanswer::reached;
    look.rootbus = rootbus;
    return look;
}

} // namespace

std::string displayrootbus(std::string_view value) { return record('A', value); }

std::string displayverdict(displayanswer answer, std::string_view words) {
    return record('V', std::string(1, said(answer)) + std::string(words));
}

bool displayreportwhole(std::string_view report) {
    bool whole = false;
    const bool stopped = readrecords(report, [&whole](char kind, std::string_view) {
        whole = kind == 'V';
        return kind == 'C' || kind == 'A';
    });
    return whole || stopped;
}

displaylook readdisplayreport(std::string_view report) {
    displaylook look;
    std::string words;
    bool given = false;
    std::optional<std::string> rootbus;
    readrecords(report, [&](char kind, std::string_view bytes) {
        if (kind == 'A') rootbus = std::string(bytes);
        if (kind != 'V' || bytes.empty()) return kind == 'C' || kind == 'A';
        for (const auto& v : verdicts)
            if (v.said == bytes[0]) {
                look.how = v.answer;
                given = true;
            }
        words = std::string(bytes.substr(1));
        return false;
    });
    if (!given) return {};
    if (look.how == displayanswer::reached) look.rootbus = rootbus;
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ')) words.pop_back();
    if (look.how == displayanswer::keyfile) look.reason = words;
    // A server that took the connection and said why it would not serve it.
    if (look.how == displayanswer::noserver && !words.empty()) {
        look.how = displayanswer::refused;
        look.reason = words;
    }
    return look;
}

bool needsdisplay(const char* platform) {
    if (!platform || !*platform) return true;
    const std::string name = platform;
    if (name.find(';') != std::string::npos) return false;
    return strcasecmp(name.substr(0, name.find(':')).c_str(), "xcb") == 0;
}

displaylook lookatdisplay(const char* display, std::chrono::milliseconds bound) {
    displaylook look;
    // Asked of the library, either would be read as "the display in DISPLAY".
    if (!display) {
        look.how = displayanswer::unset;
        return look;
    }
    if (!*display) {
        look.how = displayanswer::empty;
        return look;
    }
    lookrules rules;
    // Once the server took the connection the look waits as the toolkit would: the bound of the
    // connection is the child's own, counted while it makes it.
    rules.givesway = true;
    // On a display over the network the child hands over the socket the server took, and the
    // toolkit's connection is made on it here: each connection made costs the link its
    // handshakes and its setup.
    int handover[2] = {-1, -1};
    if (displayovernetwork(display) && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, handover) != 0)
        handover[0] = handover[1] = -1;
    const int channel = handover[1];
    const childlook found = lookinchild(
        [display, bound, channel](int report) { connectinchild(display, report, bound, channel); }, displayreportwhole,
        rules);
    if (channel >= 0) close(channel);
    const int taken = handover[0] >= 0 ? takesocket(handover[0]) : -1;
    if (handover[0] >= 0) close(handover[0]);
    if (found.end == lookend::endsignal) look.how = displayanswer::ended;
    // Any other end without a verdict (no child, a child killed) says nothing of the server.
    if (found.end == lookend::whole) look = readdisplayreport(found.report);
    if (taken >= 0 && look.how == displayanswer::reached) return connectforthetoolkit(display, taken);
    if (taken >= 0) close(taken);
    return look;
}

std::string shownbytes(std::string_view bytes, std::size_t most) {
    std::string shown;
    const std::size_t count = std::min(bytes.size(), most);
    for (std::size_t i = 0; i < count; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '\\' || byte == '"') {
            shown += '\\';
            shown += char(byte);
        } else if (byte >= 0x20 && byte < 0x7f) {
            shown += char(byte);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof(hex), "\\x%02x", byte);
            shown += hex;
        }
    }
    if (bytes.size() > most) shown += "... (" + std::to_string(bytes.size()) + " bytes)";
    return shown;
}

std::string displayline(const char* program, const char* display, const displaylook& look) {
    const std::string name = program;
    const std::string value = display ? "DISPLAY=\"" + shownbytes(display) + "\"" : "";
    const std::string inside = "start " + name + " inside the desktop session";
    const std::string running = ", or set DISPLAY to the desktop's display (such as :0)";
    switch (look.how) {
    case displayanswer::reached: return {};
    case displayanswer::unset:
        return name + ": DISPLAY is not set, so there is no X display to show on; " + inside + running + ".";
    case displayanswer::empty:
        return name + ": DISPLAY is empty, so there is no X display to show on; " + inside + running + ".";
    case displayanswer::unreadable:
        return name + ": " + value + " is not the name of an X display; " + inside + running + ".";
    case displayanswer::noserver:
        return name + ": no X server can be reached at " + value + "; " + inside + running + ".";
    case displayanswer::refused:
        return name + ": the X server at " + value + " turned the connection down (" + shownbytes(look.reason) +
               "); " + inside + ", or give XAUTHORITY the session's key file.";
    case displayanswer::noscreen:
        return name + ": the X server at " + value + " has no such screen; " + inside + running + ".";
    case displayanswer::keyfile: {
        const char* named = std::getenv("XAUTHORITY");
        const char* file = XauFileName();
        const std::string key = named && *named ? "XAUTHORITY=\"" + shownbytes(named) + "\""
                                                : "\"" + shownbytes(file ? file : "") + "\"";
        return name + ": the X key file " + key + " is " + (look.reason.empty() ? "not a regular file" : look.reason) +
               ", not a file of keys: the connection to the X server at " + value +
               " would wait on it for good; give XAUTHORITY the session's key file.";
    }
    case displayanswer::ended:
    case displayanswer::unknown: return {};
    case displayanswer::silent: break;
    }
    return name + ": the X server at " + value + " does not answer; " + inside + running + ".";
}

bool displayovernetwork(const char* display) {
    if (!display) return false;
    std::string_view name(display);
    // protocol/host:display.screen; a path to a socket is local.
    if (name.empty() || name.front() == '/') return false;
    std::string_view protocol;
    const std::size_t colon = name.rfind(':');
    if (colon == std::string_view::npos) return false;
    std::string_view host = name.substr(0, colon);
    if (const std::size_t slash = host.find('/'); slash != std::string_view::npos) {
        protocol = host.substr(0, slash);
        host = host.substr(slash + 1);
    }
    if (!host.empty() && host.back() == ':') host.remove_suffix(1); // "host::0"
    const auto is = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
    };
    if (!protocol.empty()) return !is(protocol, "unix") && !is(protocol, "local");
    return !host.empty() && host != "unix";
}

std::optional<std::pair<int, int>> heldscreensize() {
    if (!heldconnection || heldby != getpid()) return std::nullopt;
    return heldscreen;
}

void sharedimagesonlylocally(const char* display) {
    if (displayovernetwork(display) && !std::getenv("QT_XCB_NO_MITSHM")) setenv("QT_XCB_NO_MITSHM", "1", 1);
}

void endwithoutdisplay(const char* program, std::chrono::milliseconds bound) {
    if (!needsdisplay(std::getenv("QT_QPA_PLATFORM"))) return;
    const char* display = std::getenv("DISPLAY");
    const displaylook look = lookatdisplay(display, bound);
    if (look.how == displayanswer::ended) {
        // Ended before anything of the run was made or written: nothing to keep, nothing to say.
        process::takeendsignal();
        std::fflush(nullptr);
        std::_Exit(0);
    }
    // The bus look that follows takes the root window's bus as this look read it.
    rootbusread(look.rootbus);
    if (look.how == displayanswer::reached || look.how == displayanswer::unknown) return;
    std::fprintf(stderr, "%s\n", displayline(program, display, look).c_str());
    std::fflush(stderr);
    std::exit(1);
}

} // namespace process

// The toolkit opens its display through the X library, which asks the connection library for a
// connection by the display's name. The connection the display's look made for it is handed
// over once, when the name is that display's and the asker is the process that made it (a
// child forked since shares the socket and must not use it); any other is made as always.
extern "C" __attribute__((visibility("default"))) xcb_connection_t* xcb_connect(const char* display, int* screen) {
    const char* name = display && *display ? display : std::getenv("DISPLAY");
    if (process::heldconnection && process::heldby == getpid() && name && process::helddisplay == name) {
        xcb_connection_t* held = process::heldconnection;
        process::heldconnection = nullptr;
        if (screen) {
            char* host = nullptr;
            int number = 0;
            *screen = 0;
            xcb_parse_display(name, &host, &number, screen);
            std::free(host);
        }
        return held;
    }
    return xcb_connect_to_display_with_auth_info(display, nullptr, screen);
}
