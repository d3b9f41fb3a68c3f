// Both programs started without a display they can reach: one line on the error channel that
// names what DISPLAY holds (shown safely, whatever its bytes) or that it is not set, status 1,
// no abort and no core, and nothing written into the home folder. Also a display host that never
// completes the connection ends the start instead of holding it, and a key file the connection
// would wait on is named as what blocks. A server that took the connection is waited for as the
// toolkit would wait for it, and an end signal then ends the start at once and quietly.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <csignal>
#include <cstdio>
#include <string_view>
#include <fstream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <filesystem>
#include <gtest/gtest.h>

#include "support/rowsapart.h"
#include "support/spawned.h"
#include "support/tempfolder.h"

using namespace std::chrono_literals;

namespace {

// A display number on this machine with no X server, as the connection library itself finds.
std::string displaywithoutserver() {
    for (int n = 199; n < 400; ++n) {
        const std::string name = ":" + std::to_string(n);
        xcb_connection_t* x = xcb_connect(name.c_str(), nullptr);
        const bool none = xcb_connection_has_error(x) != 0;
        xcb_disconnect(x);
        if (none) return name;
    }
    return "";
}

// A free X display's TCP port on the loopback, bound and listening with room for `waiting`
// connections the listener has not taken.
struct loopbackdisplay {
    int fd = -1;
    int port = 0;
    std::string name;
    explicit loopbackdisplay(int waiting) {
        for (int n = 150; n < 400 && name.empty(); ++n) {
            fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in where{};
            where.sin_family = AF_INET;
            where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            where.sin_port = htons(uint16_t(6000 + n));
            if (bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof(where)) == 0 && listen(fd, waiting) == 0) {
                name = "127.0.0.1:" + std::to_string(n);
                port = 6000 + n;
            } else {
                close(fd);
                fd = -1;
            }
        }
    }
    ~loopbackdisplay() {
        if (fd >= 0) close(fd);
    }
    loopbackdisplay(const loopbackdisplay&) = delete;
    loopbackdisplay& operator=(const loopbackdisplay&) = delete;
};

// A display host whose connection is never completed: its listener's queue is full and never
// taken from, so the kernel drops every new connection's first packet and the client tries
// again and again.
struct silentdisplay {
    loopbackdisplay listener{0};
    std::vector<int> queued;
    std::string name;
    silentdisplay() {
        if (listener.name.empty()) return;
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        where.sin_port = htons(uint16_t(listener.port));
        // The first fills the queue; the ones after it wait for good.
        for (int i = 0; i < 2; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof(where));
            queued.push_back(fd);
        }
        name = listener.name;
    }
    ~silentdisplay() {
        for (int fd : queued) close(fd);
    }
    silentdisplay(const silentdisplay&) = delete;
    silentdisplay& operator=(const silentdisplay&) = delete;
};

// A display number of this machine's local socket that no server serves, listened on at the
// socket's abstract name (where the connection library asks first), with room for `waiting`
// connections the listener has not taken.
struct localdisplay {
    int fd = -1;
    std::string name;
    explicit localdisplay(int waiting) {
        for (int n = 400; n < 700 && name.empty(); ++n) {
            const std::string file = "/tmp/.X11-unix/X" + std::to_string(n);
            struct stat st {};
            if (lstat(file.c_str(), &st) == 0) continue;
            fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un where{};
            where.sun_family = AF_UNIX;
            std::memcpy(where.sun_path + 1, file.data(), file.size());
            const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + file.size());
            if (bind(fd, reinterpret_cast<sockaddr*>(&where), length) == 0 && listen(fd, waiting) == 0) {
                name = ":" + std::to_string(n);
            } else {
                close(fd);
                fd = -1;
            }
        }
    }
    ~localdisplay() {
        if (fd >= 0) close(fd);
    }
    localdisplay(const localdisplay&) = delete;
    localdisplay& operator=(const localdisplay&) = delete;
};

// A display host that takes every connection and never says a word on it, as an X server does
// while another client holds its grab, over the network or on this machine's local socket:
// served by a process of its own, which tells the test through a pipe of each connection it took.
struct takingdisplay {
    loopbackdisplay network{16};
    localdisplay local{16};
    pid_t server = -1;
    int taken = -1; // a byte for each connection taken
    std::string name;
    explicit takingdisplay(bool overnetwork = true) {
        const int listener = overnetwork ? network.fd : local.fd;
        const std::string listened = overnetwork ? network.name : local.name;
        int told[2];
        if (listened.empty() || pipe2(told, O_CLOEXEC) != 0) return;
        const pid_t parent = getpid();
        server = fork();
        if (server == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(0);
            close(told[0]);
            for (;;) {
                const int fd = accept(listener, nullptr, nullptr); // kept open, never answered
                if (fd >= 0) (void)!write(told[1], "a", 1);
            }
        }
        close(told[1]);
        taken = told[0];
        if (server > 0) name = listened;
    }
    // Whether a connection was taken within `bound` since the last one this saw.
    bool tookone(std::chrono::milliseconds bound) const {
        pollfd p{taken, POLLIN, 0};
        char byte = 0;
        return poll(&p, 1, int(bound.count())) == 1 && read(taken, &byte, 1) == 1;
    }
    ~takingdisplay() {
        if (server > 0) {
            kill(server, SIGKILL);
            waitpid(server, nullptr, 0);
        }
        if (taken >= 0) close(taken);
    }
    takingdisplay(const takingdisplay&) = delete;
    takingdisplay& operator=(const takingdisplay&) = delete;
};

// A display host that turns every connection down with the reason given, as an X server does:
// the setup's answer "failed" (status 0, the reason at most 255 bytes) or, with `authenticate`,
// "authenticate" (status 2, a reason of any length in steps of 4 bytes). Served by a process of
// its own.
struct refusingdisplay {
    loopbackdisplay listener{16};
    pid_t server = -1;
    std::string name;
    refusingdisplay(const std::string& reason, bool authenticate) {
        if (listener.name.empty()) return;
        const pid_t parent = getpid();
        server = fork();
        if (server == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(0);
            for (;;) {
                const int fd = accept(listener.fd, nullptr, nullptr);
                if (fd < 0) continue;
                unsigned char head[12];
                if (readall(fd, head, sizeof head)) {
                    const bool little = head[0] == 'l';
                    const auto card16 = [little](const unsigned char* at) {
                        return little ? unsigned(at[0] | at[1] << 8) : unsigned(at[0] << 8 | at[1]);
                    };
                    const unsigned skip = (card16(head + 6) + 3) / 4 * 4 + (card16(head + 8) + 3) / 4 * 4;
                    std::string rest(skip, '\0');
                    if (skip == 0 || readall(fd, rest.data(), skip)) {
                        const std::size_t padded = (reason.size() + 3) / 4 * 4;
                        std::string answer(8, '\0');
                        answer[0] = char(authenticate ? 2 : 0);
                        answer[1] = char(authenticate ? 0 : reason.size());
                        const auto put16 = [&answer, little](std::size_t at, unsigned value) {
                            answer[at + (little ? 0 : 1)] = char(value & 0xff);
                            answer[at + (little ? 1 : 0)] = char(value >> 8);
                        };
                        if (!authenticate) put16(2, 11);
                        put16(6, unsigned(padded / 4));
                        answer += reason;
                        answer.resize(8 + padded, '\0');
                        (void)!write(fd, answer.data(), answer.size());
                    }
                }
                close(fd);
            }
        }
        if (server > 0) name = listener.name;
    }
    static bool readall(int fd, void* into, std::size_t size) {
        for (std::size_t at = 0; at < size;) {
            const ssize_t n = read(fd, static_cast<char*>(into) + at, size - at);
            if (n <= 0) return false;
            at += std::size_t(n);
        }
        return true;
    }
    ~refusingdisplay() {
        if (server > 0) {
            kill(server, SIGKILL);
            waitpid(server, nullptr, 0);
        }
    }
    refusingdisplay(const refusingdisplay&) = delete;
    refusingdisplay& operator=(const refusingdisplay&) = delete;
};

// Bytes as the line shows them: printable ASCII as it is, a backslash or a double quote after a
// backslash, any other byte as \xNN.
std::string shown(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\' || byte == '"') {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7f) {
            out += c;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        }
    }
    return out;
}

// The processes `pid` started that still run.
std::vector<pid_t> childrenof(pid_t pid) {
    std::vector<pid_t> found;
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    for (pid_t child = 0; in >> child;) found.push_back(child);
    return found;
}

// The environment of a program started with a home of its own and nothing of the test's display.
std::vector<std::string> startenv(const tempfolder& home, const std::string& display) {
    for (const char* folder : {"run", "tmp"}) std::filesystem::create_directories(home.path / folder);
    return {"HOME=" + home.str(),
            "XDG_RUNTIME_DIR=" + home.str() + "/run",
            "TMPDIR=" + home.str() + "/tmp",
            "XDG_CONFIG_HOME",
            "XDG_DATA_HOME",
            "XDG_CACHE_HOME",
            "XAUTHORITY",
            "DISPLAY=" + display,
            "QT_QPA_PLATFORM"};
}

std::string programname(const std::string& path) {
    return path.find("kolvex") != std::string::npos ? "Kolvex" : "Vimrano";
}

// Everything under a folder, as paths relative to it.
std::vector<std::string> contents(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        found.push_back(std::filesystem::relative(e.path(), folder).string());
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

TEST(nodisplay, bothprogramssayitinonelineandendwithstatusone) {
    const std::string noserver = displaywithoutserver();
    ASSERT_FALSE(noserver.empty()) << "every display number has a server";
    const silentdisplay silent;
    ASSERT_FALSE(silent.name.empty()) << "no free TCP port for a display";
    const std::string longname(300, 'x');
    struct row {
        const char* what;
        std::optional<std::string> display; // none: unset
        const char* platform;               // QT_QPA_PLATFORM, null: unset
        std::string shows;                  // what the line must hold
    };
    const row rows[] = {
        {"DISPLAY unset", std::nullopt, nullptr, "DISPLAY is not set"},
        {"DISPLAY empty", "", nullptr, "DISPLAY is empty"},
        {"a colon alone", ":", "xcb", "DISPLAY=\":\""},
        {"no number", ":abc", nullptr, "DISPLAY=\":abc\""},
        {"a display with no server", noserver, "xcb", "DISPLAY=\"" + noserver + "\""},
        {"300 characters", longname, nullptr, "DISPLAY=\"" + longname.substr(0, 160) + "... (300 bytes)\""},
        {"bytes that are not UTF-8, a line end among them", std::string(":\xff\xfe\n\x01", 5), nullptr,
         "DISPLAY=\":\\xff\\xfe\\x0a\\x01\""},
        {"a display host that never answers", silent.name, nullptr,
         "DISPLAY=\"" + silent.name + "\" does not answer"},
    };
    const char* const programs[] = {VIMRANO_PROGRAM, KOLVEX_PROGRAM};
    // Most rows end at once, two wait the silent host's bound out: in shares side by side, the two
    // in different ones, each row with a home and a display of its own.
    rowsapart(
        std::size(programs) * std::size(rows),
        [&](std::size_t i) {
            const char* path = programs[i / std::size(rows)];
            const row& r = rows[i % std::size(rows)];
            const std::string program = programname(path);
            SCOPED_TRACE(program + ", " + r.what);
            const tempfolder home, out;
            for (const char* folder : {"run", "tmp"}) std::filesystem::create_directories(home.path / folder);
            const std::vector<std::string> before = contents(home.path);
            std::vector<std::string> env{"HOME=" + home.str(),
                                         "XDG_RUNTIME_DIR=" + home.str() + "/run",
                                         "TMPDIR=" + home.str() + "/tmp",
                                         "XDG_CONFIG_HOME",
                                         "XDG_DATA_HOME",
                                         "XDG_CACHE_HOME",
                                         "XAUTHORITY",
                                         r.display ? "DISPLAY=" + *r.display : "DISPLAY",
                                         r.platform ? std::string("QT_QPA_PLATFORM=") + r.platform : "QT_QPA_PLATFORM"};
            spawned p(path, env, out.str() + "/errors.txt");
            ASSERT_TRUE(p.waitend(60s)) << "it did not end";
            EXPECT_TRUE(p.exitedwith(1)) << p.how();
            EXPECT_FALSE(p.core());
            const std::string said = p.errors();
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
            EXPECT_FALSE(said.empty() || said.back() != '\n') << said;
            EXPECT_EQ(said.rfind(program + ": ", 0), 0u) << said;
            EXPECT_NE(said.find(r.shows), std::string::npos) << said;
            EXPECT_EQ(contents(home.path), before) << "something was written";
        },
        3);
}

// The key file the connection library reads once the server took the connection, when it is a
// named pipe, a socket, a terminal or a device that reads without end: the library would wait on
// it for good (or read it without end), so the line names the key file, and the start ends at
// once without opening it. What reads to an end (the null device, an empty key file, a file of
// any bytes, none at all, a folder) is left to the library: the start goes on to the server, here
// one that turns the connection down.
TEST(nodisplay, akeyfilethatisnofileisnamedaswhatblocks) {
    const refusingdisplay server("No protocol specified", false);
    ASSERT_FALSE(server.name.empty()) << "no free TCP port for a display";
    enum class kind { fifo, socket, terminal, device, link, empty, bytes, folder, missing };
    struct row {
        const char* what;
        bool named;           // XAUTHORITY names it; otherwise it is the home folder's
        kind is;
        const char* device;   // the device, or the one a link points to
        std::string shows;    // empty: the key file is left to the library
    };
    const row rows[] = {
        {"XAUTHORITY a named pipe", true, kind::fifo, nullptr, "is a named pipe"},
        {"the home folder's key file a named pipe", false, kind::fifo, nullptr, "is a named pipe"},
        {"XAUTHORITY a device that never ends", true, kind::device, "/dev/zero", "is a device"},
        {"XAUTHORITY /dev/urandom", true, kind::device, "/dev/urandom", "is a device"},
        {"XAUTHORITY a link to /dev/zero", true, kind::link, "/dev/zero", "is a device"},
        {"XAUTHORITY a socket", true, kind::socket, nullptr, "is a socket"},
        {"the home folder's key file a socket", false, kind::socket, nullptr, "is a socket"},
        {"XAUTHORITY a terminal", true, kind::terminal, nullptr, "is a terminal"},
        {"XAUTHORITY /dev/null", true, kind::device, "/dev/null", ""},
        {"XAUTHORITY a link to /dev/null", true, kind::link, "/dev/null", ""},
        {"the home folder's key file a link to /dev/null", false, kind::link, "/dev/null", ""},
        {"XAUTHORITY an empty file", true, kind::empty, nullptr, ""},
        {"XAUTHORITY a file of every byte", true, kind::bytes, nullptr, ""},
        {"XAUTHORITY a folder", true, kind::folder, nullptr, ""},
        {"XAUTHORITY a file that does not exist", true, kind::missing, nullptr, ""},
    };
    for (const char* path : {VIMRANO_PROGRAM, KOLVEX_PROGRAM}) {
        const std::string program = programname(path);
        for (const row& r : rows) {
            SCOPED_TRACE(program + ", " + r.what);
            const tempfolder home, out, keys;
            std::string keyfile = r.named ? keys.str() + "/key" : home.str() + "/.Xauthority";
            int held = -1; // a socket's listener, a terminal's own end
            switch (r.is) {
            case kind::fifo: ASSERT_EQ(mkfifo(keyfile.c_str(), 0600), 0); break;
            case kind::socket: {
                held = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_un where{};
                where.sun_family = AF_UNIX;
                ASSERT_LT(keyfile.size(), sizeof(where.sun_path));
                std::memcpy(where.sun_path, keyfile.data(), keyfile.size());
                ASSERT_EQ(bind(held, reinterpret_cast<const sockaddr*>(&where), sizeof(where)), 0);
                ASSERT_EQ(listen(held, 4), 0);
                break;
            }
            case kind::terminal: {
                held = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
                ASSERT_GE(held, 0);
                ASSERT_EQ(grantpt(held), 0);
                ASSERT_EQ(unlockpt(held), 0);
                keyfile = ptsname(held);
                break;
            }
            case kind::device: keyfile = r.device; break;
            case kind::link: std::filesystem::create_symlink(r.device, keyfile); break;
            case kind::empty: std::ofstream(keyfile, std::ios::binary).flush(); break;
            case kind::bytes: {
                std::ofstream file(keyfile, std::ios::binary);
                for (int i = 0; i < 4096; ++i) file.put(char(i * 7 + i / 256));
                break;
            }
            case kind::folder: std::filesystem::create_directory(keyfile); break;
            case kind::missing: break;
            }
            std::vector<std::string> env = startenv(home, server.name);
            if (r.named) env.push_back("XAUTHORITY=" + keyfile);
            spawned p(path, env, out.str() + "/errors.txt");
            ASSERT_TRUE(p.waitend(60s)) << "it did not end";
            if (held >= 0) close(held);
            EXPECT_TRUE(p.exitedwith(1)) << p.how();
            const std::string said = p.errors();
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
            EXPECT_EQ(said.find("does not answer"), std::string::npos) << said;
            if (r.shows.empty()) {
                EXPECT_NE(said.find("turned the connection down (No protocol specified)"), std::string::npos) << said;
                continue;
            }
            EXPECT_EQ(said.rfind(program + ": the X key file ", 0), 0u) << said;
            const std::string key = r.named ? "XAUTHORITY=\"" + keyfile + "\"" : "\"" + keyfile + "\"";
            EXPECT_NE(said.find(key + " " + r.shows), std::string::npos) << said;
        }
    }
}

// A server that turns the connection down is taken at its word, whatever the words: a reason of
// any bytes (zero bytes, line ends, the letters of every verdict after a zero byte, bytes that
// read as the look's own records) and any length up to the most the protocol allows (255 bytes
// for a refusal, far more for a request of authentication) is a refusal, named in the line,
// never a display reached.
TEST(nodisplay, arefusalisarefusalwhateveritswords) {
    std::string everybyte;
    for (int b = 1; b < 256; ++b) everybyte += char(b);
    std::string pairs;
    while (pairs.size() < 254) pairs += std::string("\0r", 2);
    std::string verdicts;
    for (const char letter : std::string("rpndstkC")) verdicts += std::string(1, '\0') + letter;
    std::string longpairs;
    while (longpairs.size() < 200000) longpairs += std::string("\0r", 2);
    struct row {
        const char* what;
        std::string reason;
        bool authenticate;
    };
    const row rows[] = {
        {"ends with a zero byte and r", std::string("no\0r", 4), false},
        {"a zero byte and r alone", std::string("\0r", 2), false},
        {"zero bytes and r, 254 bytes", pairs, false},
        {"zero bytes and r, 254 bytes, then x", pairs + "x", false},
        {"every verdict's letter after a zero byte", verdicts + std::string("\0r", 2), false},
        {"the look's own records", std::string("C\0\0\0\0V\0\0\0\x01r", 11), false},
        {"every byte but zero, 255 bytes", everybyte, false},
        {"every byte, 255 bytes, ending with a zero byte and r", std::string(1, '\0') + everybyte.substr(0, 252) + std::string("\0r", 2), false},
        {"a line end, a zero byte and r", std::string("refused\n\0r", 10), false},
        {"200000 bytes of zero bytes and r, asking for authentication", longpairs, true},
        {"a zero byte and r, asking for authentication", std::string("\0r\0r", 4), true},
    };
    for (const char* path : {VIMRANO_PROGRAM, KOLVEX_PROGRAM}) {
        const std::string program = programname(path);
        for (const row& r : rows) {
            SCOPED_TRACE(program + ", " + r.what);
            const refusingdisplay server(r.reason, r.authenticate);
            ASSERT_FALSE(server.name.empty()) << "no free TCP port for a display";
            const tempfolder home, out;
            spawned p(path, startenv(home, server.name), out.str() + "/errors.txt");
            ASSERT_TRUE(p.waitend(60s)) << "it did not end";
            EXPECT_TRUE(p.exitedwith(1)) << p.how();
            EXPECT_FALSE(p.core());
            const std::string said = p.errors();
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
            EXPECT_EQ(said.rfind(program + ": the X server at DISPLAY=\"" + server.name + "\" turned the connection down (", 0), 0u)
                << said;
            // The reason's first bytes, as the line shows them.
            EXPECT_NE(said.find("(" + shown(std::string_view(r.reason).substr(0, 40))), std::string::npos) << said;
        }
    }
}

// A server that took the connection and does not answer (as while another client holds its
// grab) is waited for; an end signal then ends the start at once and quietly, as one during
// the rest of the start does: status 0, nothing said, the look's child gone with it. Ctrl+C
// reaches the look's child as well when it shares the terminal's group, and its death by that
// signal says nothing of the server; a look's child that was stopped holds nothing up either.
// Over the network the look's child hands the connection the server took to the program, which
// waits on it itself, as its toolkit's own connection: the end is as quiet there.
TEST(nodisplay, anendsignalduringthecheckendsthestartquietly) {
    struct row {
        const char* what;
        int signal;
        bool tochild;  // the look's child gets the signal too
        bool stopped;  // the look's child is stopped first
        bool overnetwork; // else on this machine's local socket
    };
    const row rows[] = {
        {"SIGTERM", SIGTERM, false, false, false},
        {"SIGHUP", SIGHUP, false, false, false},
        {"Ctrl+C, to the program and its look", SIGINT, true, false, false},
        {"SIGTERM with the look's child stopped", SIGTERM, false, true, false},
        {"SIGTERM to both, the look's child stopped", SIGTERM, true, true, false},
        {"SIGTERM, over the network", SIGTERM, false, false, true},
        {"SIGHUP, over the network", SIGHUP, false, false, true},
        {"Ctrl+C, over the network", SIGINT, false, false, true},
    };
    // The programs get these at their default actions, also when this run ignores them (a run in
    // the background, under nohup): they then keep them ignored, as they should.
    const defaultsignals defaults;
    const char* const programs[] = {VIMRANO_PROGRAM, KOLVEX_PROGRAM};
    // Most of each row is waiting on the start or on a stopped look: in shares side by side, the
    // rows with a stopped look in different ones, each row with a home and a display of its own.
    rowsapart(
        std::size(programs) * std::size(rows),
        [&](std::size_t i) {
            const char* path = programs[i / std::size(rows)];
            const row& r = rows[i % std::size(rows)];
            const std::string program = programname(path);
            SCOPED_TRACE(program + ", " + r.what);
            const takingdisplay server(r.overnetwork);
            ASSERT_FALSE(server.name.empty()) << "no free display to listen on";
            const tempfolder home, out;
            spawned p(path, startenv(home, server.name), out.str() + "/errors.txt");
            ASSERT_TRUE(server.tookone(60s)) << "the check never connected";
            if (r.overnetwork) {
                // The program waits on the server itself once its look's child has handed over
                // the connection and gone.
                for (int tries = 0; tries < 6000 && !childrenof(p.pid).empty(); ++tries)
                    std::this_thread::sleep_for(10ms);
                ASSERT_TRUE(childrenof(p.pid).empty()) << "the look's child stayed";
                ASSERT_EQ(kill(p.pid, r.signal), 0);
                ASSERT_TRUE(p.waitend(60s)) << "it did not end";
                EXPECT_TRUE(p.exitedwith(0)) << p.how();
                EXPECT_EQ(p.errors(), "");
                return;
            }
            const std::vector<pid_t> look = childrenof(p.pid);
            ASSERT_EQ(look.size(), 1u) << "the look's child is not there";
            if (r.stopped) {
                ASSERT_EQ(kill(look[0], SIGSTOP), 0);
                // Long enough for any bound of the check to have passed.
                std::this_thread::sleep_for(6s);
            }
            // As the terminal sends it: to the program, then at once to the look's child.
            ASSERT_EQ(kill(p.pid, r.signal), 0);
            if (r.tochild) kill(look[0], r.signal);
            ASSERT_TRUE(p.waitend(60s)) << "it did not end";
            EXPECT_TRUE(p.exitedwith(0)) << p.how();
            EXPECT_EQ(p.errors(), "");
            EXPECT_NE(kill(look[0], 0), 0) << "the look's child outlived the program";
        },
        7);
}
