// A real session bus of the test's own (dbus-daemon) and buses made by a test where the session bus should be, each taking a client's connection and
// then failing it in one of the ways a real address can: never a word, the first step of the
// greeting and then nothing, another service's answer, a hang-up. A server thread answers every
// connection; the connections stay open until the bus is destroyed.
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/prctl.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/tempfolder.h"

struct fakebus {
    enum kind {
        silent,          // takes the connection, says nothing
        greetsonly,      // answers the first step of the greeting with OK, then nothing
        garbage,         // answers another service's line, then nothing
        garbagehangsup,  // answers another service's line and hangs up
        silenttcp,       // a silent listener on 127.0.0.1 that never even takes the connection
    };

    tempfolder folder;
    std::string address; // as DBUS_SESSION_BUS_ADDRESS names it
    int listener = -1;

    explicit fakebus(kind k) : how(k) {
        if (how == silenttcp) {
            listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in where{};
            where.sin_family = AF_INET;
            where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof(where);
            if (bind(listener, reinterpret_cast<sockaddr*>(&where), length) != 0 || listen(listener, 16) != 0 ||
                getsockname(listener, reinterpret_cast<sockaddr*>(&where), &length) != 0) {
                close(listener);
                listener = -1;
                return;
            }
            address = "tcp:host=127.0.0.1,port=" + std::to_string(ntohs(where.sin_port));
            return; // connections wait in the queue, never taken
        }
        const std::string path = folder.str() + "/bus";
        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        path.copy(where.sun_path, sizeof(where.sun_path) - 1);
        if (bind(listener, reinterpret_cast<sockaddr*>(&where), sizeof(where)) != 0 || listen(listener, 16) != 0) {
            close(listener);
            listener = -1;
            return;
        }
        address = "unix:path=" + path;
        if (how != silent && pipe2(stop, O_CLOEXEC) == 0) server = std::thread([this] { serve(); });
    }
    ~fakebus() {
        if (server.joinable()) {
            [[maybe_unused]] const ssize_t n = write(stop[1], "x", 1);
            server.join();
        }
        for (int fd : {stop[0], stop[1], listener})
            if (fd >= 0) close(fd);
    }
    fakebus(const fakebus&) = delete;
    fakebus& operator=(const fakebus&) = delete;

private:
    kind how;
    int stop[2] = {-1, -1};
    std::thread server;

    // Answers each client's first bytes once, as the kind says.
    void serve() {
        struct client {
            int fd;
            bool answered;
        };
        std::vector<client> clients;
        for (;;) {
            std::vector<pollfd> watched{{stop[0], POLLIN, 0}, {listener, POLLIN, 0}};
            for (const client& c : clients) watched.push_back({c.fd, POLLIN, 0});
            if (poll(watched.data(), watched.size(), -1) < 0) continue;
            if (watched[0].revents) break;
            std::vector<client> kept;
            for (std::size_t i = 0; i < clients.size(); ++i) {
                client c = clients[i];
                bool open = true;
                if (watched[i + 2].revents & (POLLIN | POLLHUP)) {
                    char buffer[256];
                    open = recv(c.fd, buffer, sizeof(buffer), MSG_DONTWAIT) > 0; // else the client hung up
                    if (open && !c.answered) {
                        c.answered = true;
                        const std::string line = how == greetsonly ? "OK 0123456789abcdef0123456789abcdef\r\n"
                                                                   : "HTTP/1.0 400 Bad Request\r\n\r\n";
                        send(c.fd, line.data(), line.size(), MSG_NOSIGNAL);
                        open = how != garbagehangsup;
                    }
                }
                if (open)
                    kept.push_back(c);
                else
                    close(c.fd);
            }
            clients = std::move(kept);
            if (watched[1].revents & POLLIN) {
                const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) clients.push_back({fd, false});
            }
        }
        for (const client& c : clients) close(c.fd);
    }
};

// A process of the test's own that prints one line once it is ready, ended with the test (and
// with the test program, should that die first). The environment is the test's, with the session
// bus given when not empty. `line` is empty when it was not ready within the bound.
struct linedprocess {
    pid_t pid = -1;
    std::string line;
    linedprocess(const std::vector<std::string>& argv, const std::string& sessionbus = {}, bool quiet = false) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (sessionbus.empty() || std::string(*e).rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0) env.push_back(*e);
        if (!sessionbus.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + sessionbus);
        std::vector<char*> args, envp; // made before the fork: the child only calls what is safe there
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        args.push_back(nullptr);
        envp.push_back(nullptr);
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        const int quietfd = quiet ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
        const pid_t parent = getpid();
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);
            dup2(out[1], 1);
            if (quietfd >= 0) dup2(quietfd, 2);
            execvpe(args[0], args.data(), envp.data());
            _exit(127);
        }
        close(out[1]);
        if (quietfd >= 0) close(quietfd);
        pollfd p{out[0], POLLIN, 0};
        char c = 0;
        std::string read;
        while (pid > 0 && poll(&p, 1, 30000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') read += c;
        close(out[0]);
        if (c == '\n') line = read;
    }
    ~linedprocess() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    linedprocess(const linedprocess&) = delete;
    linedprocess& operator=(const linedprocess&) = delete;
};

// A real session bus daemon of the test's own, ended with the test; its address is empty when
// none could be started. Its notes on resource limits are no concern here.
struct busdaemon {
    linedprocess daemon{{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, {}, true};
    const std::string& address = daemon.line;
    busdaemon() = default;
    busdaemon(const busdaemon&) = delete;
    busdaemon& operator=(const busdaemon&) = delete;
};

// A session bus that answers the first client whole and then freezes: a real bus daemon behind
// a relay that carries the first connection (the start's look at the bus) both ways, and takes
// every later one (the toolkit's own, a moment after the look) without a word. `connections`
// counts the clients taken; the address is empty when it could not be made.
struct freezingbus {
    tempfolder folder;
    linedprocess daemon{{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                         "--address=unix:path=" + folder.str() + "/daemon"},
                        {},
                        true};
    std::string address;
    std::atomic<int> connections{0};

    freezingbus() {
        if (daemon.line.empty()) return;
        const std::string path = folder.str() + "/bus";
        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        path.copy(where.sun_path, sizeof(where.sun_path) - 1);
        if (bind(listener, reinterpret_cast<sockaddr*>(&where), sizeof(where)) != 0 || listen(listener, 16) != 0 ||
            pipe2(stop, O_CLOEXEC) != 0)
            return;
        address = "unix:path=" + path;
        relay = std::thread([this] { serve(); });
    }
    ~freezingbus() {
        if (relay.joinable()) {
            [[maybe_unused]] const ssize_t n = write(stop[1], "x", 1);
            relay.join();
        }
        for (int fd : {stop[0], stop[1], listener})
            if (fd >= 0) close(fd);
    }
    freezingbus(const freezingbus&) = delete;
    freezingbus& operator=(const freezingbus&) = delete;

private:
    int listener = -1;
    int stop[2] = {-1, -1};
    std::thread relay;

    int todaemon() const {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        (folder.str() + "/daemon").copy(where.sun_path, sizeof(where.sun_path) - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof(where)) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    void serve() {
        int client = -1, upstream = -1; // the first connection and its way to the daemon
        std::vector<int> frozen;
        for (;;) {
            std::vector<pollfd> watched{{stop[0], POLLIN, 0}, {listener, POLLIN, 0}};
            if (client >= 0) {
                watched.push_back({client, POLLIN, 0});
                watched.push_back({upstream, POLLIN, 0});
            }
            if (poll(watched.data(), watched.size(), -1) < 0) continue;
            if (watched[0].revents) break;
            if (client >= 0) {
                bool open = true;
                for (int i : {2, 3}) {
                    if (!(watched[std::size_t(i)].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                    const int from = i == 2 ? client : upstream, to = i == 2 ? upstream : client;
                    char buffer[4096];
                    const ssize_t n = recv(from, buffer, sizeof(buffer), MSG_DONTWAIT);
                    open = open && n > 0 && send(to, buffer, std::size_t(n), MSG_NOSIGNAL) == n;
                }
                if (!open) {
                    close(upstream);
                    frozen.push_back(client); // kept, as the rest
                    client = upstream = -2;   // the relay carried its one connection
                }
            }
            if (watched[1].revents & POLLIN) {
                const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) continue;
                ++connections;
                if (client == -1 && (upstream = todaemon()) >= 0)
                    client = fd;
                else
                    frozen.push_back(fd);
            }
        }
        for (int fd : frozen) close(fd);
        if (client >= 0) close(client);
        if (upstream >= 0) close(upstream);
    }
};

#ifdef VIMRANO_BUSSTANDIN
// What a desktop's accessibility service may be on a session bus (tests/support/busstandin.cpp):
// one that owns its name and answers its two status reads and the accessibility bus's address,
// or one that owns the name and answers nothing. `ready` once it owns the name.
struct a11yservice {
    linedprocess standin;
    bool ready() const { return standin.line == "ready"; }
    // Answering, with the status reads' values and the address it names; a late one leaves the
    // first call it gets unanswered, as a service still starting up keeps its first caller waiting.
    a11yservice(const std::string& sessionbus, bool screenreader, bool enabled, const std::string& address,
                bool late = false)
        : standin(late ? std::vector<std::string>{VIMRANO_BUSSTANDIN, "service", screenreader ? "1" : "0",
                                                  enabled ? "1" : "0", address, "late"}
                       : std::vector<std::string>{VIMRANO_BUSSTANDIN, "service", screenreader ? "1" : "0",
                                                  enabled ? "1" : "0", address},
                  sessionbus) {}
    // Mute.
    explicit a11yservice(const std::string& sessionbus) : standin({VIMRANO_BUSSTANDIN, "mute"}, sessionbus) {}
};

// The accessibility registry on an accessibility bus, owning its name and answering nothing:
// the toolkit asks it as soon as it has joined that bus. `ready` once it owns the name.
struct muteregistry {
    linedprocess standin;
    bool ready() const { return standin.line == "ready"; }
    explicit muteregistry(const std::string& a11ybus)
        : standin({VIMRANO_BUSSTANDIN, "mute", "org.a11y.atspi.Registry"}, a11ybus) {}
};

// A bus that completes the greeting, answers Hello with a unique name and then answers nothing
// more; its address is empty when it could not be made.
struct hellobus {
    tempfolder folder;
    linedprocess standin{{VIMRANO_BUSSTANDIN, "hello", folder.str()}};
    const std::string& address = standin.line;
};
#endif

// The processes whose command line holds the word given, as their ids.
inline std::vector<pid_t> processeswith(const std::string& word) {
    std::vector<pid_t> out;
    if (DIR* proc = opendir("/proc")) {
        while (const dirent* e = readdir(proc)) {
            const std::string name = e->d_name;
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const int fd = open(("/proc/" + name + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            std::string line;
            char buffer[4096];
            for (ssize_t n; (n = read(fd, buffer, sizeof(buffer))) > 0;) line.append(buffer, std::size_t(n));
            close(fd);
            for (std::size_t at = 0; at < line.size();) {
                const std::size_t end = std::min(line.find('\0', at), line.size());
                if (line.compare(at, end - at, word) == 0) out.push_back(pid_t(std::stol(name)));
                at = end + 1;
            }
        }
        closedir(proc);
    }
    return out;
}

// Every way the start can be kept waiting on a bus, with a name for each: the cases a whole
// program must come up under. Most are an address at which a session bus takes the connection
// and never answers all of the greeting, or answers Hello and then nothing; the rest offer a
// session bus that answers while the accessibility stack it names does not (a service that owns
// its name and answers nothing, one that names an accessibility bus that never greets, an
// accessibility bus named in the environment or on the root window that never greets, an
// accessibility bus that answers Hello and then nothing, one whose registry answers nothing).
// Without an address the bus library autolaunches: the bus registered for the display (its
// service mute), or, with none registered, a bus of its own and the root window's silent bus.
// The root window is read too when the platform is a list that falls back to X.
struct hangingbuses {
    fakebus silent{fakebus::silent}, greetsonly{fakebus::greetsonly}, garbage{fakebus::garbage},
        silenttcp{fakebus::silenttcp};
    tempfolder nothing;
#ifdef VIMRANO_BUSSTANDIN
    hellobus hello;
    busdaemon plain, withmute, withsilentbus, withhellobus, withmuteregistry; // each a healthy session bus
    busdaemon registrybus; // an accessibility bus
    a11yservice mute{withmute.address};
    a11yservice namessilent{withsilentbus.address, false, true, silent.address};
    a11yservice nameshello{withhellobus.address, false, true, hello.address};
    a11yservice namesmuteregistry{withmuteregistry.address, false, true, registrybus.address};
    muteregistry registry{registrybus.address};
    // A number no other program's `sleep` holds: the program the bus library runs for the
    // address is found by it.
    std::string unique = std::to_string(7000000 + getpid());
#endif
    hangingbuses() = default;
    ~hangingbuses() {
#ifdef VIMRANO_BUSSTANDIN
        for (pid_t pid : processeswith(unique)) kill(pid, SIGKILL); // one a program under test left
#endif
    }
    hangingbuses(const hangingbuses&) = delete;
    hangingbuses& operator=(const hangingbuses&) = delete;
    struct entry {
        const char* name;
        std::string address;          // the session bus, as DBUS_SESSION_BUS_ADDRESS names it; empty: unset
        bool sessionbusanswers = false; // it answers (or would be started); what it leads to does not
        std::string a11yaddress{};    // AT_SPI_BUS_ADDRESS, when not empty
        std::string rootproperty{};   // the root window's AT_SPI_BUS, when not empty
        std::string leftover{};       // the argument of a program the address runs, which must end with the start's look
        std::string registered{};     // the session bus registered for the display (registeredbus), when not empty
        std::string platform{};       // QT_QPA_PLATFORM, when not the plain xcb
        // Only on an X display: what it holds is asked there, or the bus library's autolaunch
        // goes through it.
        bool onx() const { return !rootproperty.empty() || !registered.empty() || address.empty(); }
        // The session bus the look leaves in the environment where that bus answers: the one
        // given, or the one autolaunch reached; empty: none.
        std::string sessionafter() const { return address.empty() ? registered : address; }
    };
    bool ok() const {
        for (const fakebus* b : {&silent, &greetsonly, &garbage, &silenttcp})
            if (b->listener < 0) return false;
#ifdef VIMRANO_BUSSTANDIN
        for (const std::string* a : {&hello.address, &plain.address, &withmute.address, &withsilentbus.address,
                                     &withhellobus.address, &withmuteregistry.address, &registrybus.address})
            if (a->empty()) return false;
        return mute.ready() && namessilent.ready() && nameshello.ready() && namesmuteregistry.ready() &&
               registry.ready();
#else
        return true;
#endif
    }
    std::vector<entry> addresses() const {
        return {
            {"a silent socket", silent.address},
            {"a missing socket, then a silent one", "unix:path=" + nothing.str() + "/bus;" + silent.address},
            {"a bus that only says OK to the greeting", greetsonly.address},
            {"a socket that answers garbage", garbage.address},
            {"a silent bus over TCP", silenttcp.address},
            {"a silent socket before an entry that starts a bus", silent.address + ";autolaunch:"},
#ifdef VIMRANO_BUSSTANDIN
            {"a bus that answers Hello, then nothing more", hello.address},
            {"a program that never speaks", "unixexec:path=/bin/sleep,argv0=sleep,argv1=" + unique, false, "", "",
             unique},
            {"an accessibility service that owns its name and answers nothing", withmute.address, true},
            {"an accessibility service that names a bus that never greets", withsilentbus.address, true},
            {"an accessibility bus in the environment that never greets", plain.address, true, silent.address},
            {"an accessibility bus on the root window that never greets", plain.address, true, "", silent.address},
            {"an accessibility service that names a bus that answers Hello, then nothing more", withhellobus.address,
             true},
            {"an accessibility bus whose registry owns its name and answers nothing", withmuteregistry.address, true},
            {"no address: the display's bus, whose accessibility service answers nothing", "", true, "", "", "",
             withmute.address},
            {"no address and no bus for the display: a silent bus on the root window", "", true, "", silent.address},
            {"a silent bus on the root window, the platform a list with X after Wayland", plain.address, true, "",
             silent.address, "", "", "wayland;xcb"},
#endif
        };
    }
};

#ifdef VIMRANO_BUSSTANDIN
// The desktop's accessibility stack in health: a session bus, the service on it, enabled, and
// the accessibility bus it names (a second bus daemon).
struct healthya11y {
    busdaemon session, a11ybus;
    a11yservice service{session.address, false, true, a11ybus.address};
    bool ok() const { return !a11ybus.address.empty() && service.ready(); }
};
#endif

// The processes with a connection on the bus at the address, as the bus itself tells them
// (ListNames, then GetConnectionUnixProcessID for each unique name), asked with dbus-send.
inline std::vector<pid_t> busclients(const std::string& address) {
    auto ask = [&](const std::string& call) {
        const std::string command = "dbus-send --bus='" + address +
                                    "' --print-reply --reply-timeout=5000 --dest=org.freedesktop.DBus "
                                    "/org/freedesktop/DBus org.freedesktop.DBus." +
                                    call + " 2>/dev/null";
        std::string out;
        if (FILE* f = popen(command.c_str(), "r")) {
            char buffer[4096];
            for (std::size_t n; (n = fread(buffer, 1, sizeof(buffer), f)) > 0;) out.append(buffer, n);
            pclose(f);
        }
        return out;
    };
    std::vector<pid_t> out;
    const std::string names = ask("ListNames");
    for (std::size_t at = names.find("string \":"); at != std::string::npos; at = names.find("string \":", at + 1)) {
        const std::size_t from = at + 8, to = names.find('"', from);
        const std::string pid = ask("GetConnectionUnixProcessID string:" + names.substr(from, to - from));
        const std::size_t u = pid.find("uint32 ");
        if (u != std::string::npos) out.push_back(pid_t(std::stol(pid.substr(u + 7))));
    }
    return out;
}

#ifdef VIMRANO_BUSSTANDIN
// A session bus registered for an X display as dbus-launch registers the bus it starts, so that
// the bus library's autolaunch finds it there: for as long as the test holds it, when the address
// is not empty.
struct registeredbus {
    std::unique_ptr<linedprocess> holder;
    bool set = false;
    registeredbus(const std::string& display, const std::string& address) {
        if (address.empty()) return;
        holder = std::make_unique<linedprocess>(
            std::vector<std::string>{VIMRANO_BUSSTANDIN, "registered", display, address});
        set = holder->line == "ready";
    }
};
#endif

// Whether the process is running: not gone, nor ended and waiting for its parent.
inline bool processrunning(pid_t pid) {
    char state = ' ';
    if (FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r")) {
        char line[512] = {};
        const std::size_t n = std::fread(line, 1, sizeof line - 1, stat);
        std::fclose(stat);
        const char* close = std::strrchr(line, ')');
        if (n > 0 && close && close[1] == ' ') state = close[2];
    }
    return state != ' ' && state != 'Z' && state != 'X';
}

// The running programs of a session bus (dbus-launch, the bus daemon) started for a program that
// had `setting` in its environment: the bus library's autolaunch, or the program's own bus.
inline std::vector<pid_t> busprocesseswith(const std::string& setting) {
    std::vector<pid_t> found;
    if (DIR* proc = opendir("/proc")) {
        while (const dirent* e = readdir(proc)) {
            const std::string name = e->d_name;
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            auto slurp = [&](const char* what) {
                std::string text;
                const int fd = open(("/proc/" + name + "/" + what).c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) return text;
                char buffer[4096];
                for (ssize_t n; (n = read(fd, buffer, sizeof(buffer))) > 0;) text.append(buffer, std::size_t(n));
                close(fd);
                return text;
            };
            if (slurp("comm").rfind("dbus-", 0) != 0) continue;
            const std::string environment = '\0' + slurp("environ");
            if (environment.find('\0' + setting + '\0') == std::string::npos) continue;
            if (processrunning(pid_t(std::stol(name)))) found.push_back(pid_t(std::stol(name)));
        }
        closedir(proc);
    }
    return found;
}

// The programs of a session bus that the bus library's autolaunch started (dbus-launch, which
// stays to end the bus with the display, and the bus daemon) for a program started with
// `setting` in its environment: ended, so that no bus outlives the test nor is found on the
// display by the next. How many there were. Each is asked to end first, as a session's end asks
// it, so that the bus daemon takes its socket's file away with it; what still runs after a
// while is killed.
inline int endautolaunchedbuses(const std::string& setting) {
    const std::vector<pid_t> found = busprocesseswith(setting);
    // All are found before any is asked: dbus-launch, asked to end, ends its bus itself, which
    // the look for it would then no longer see.
    for (const pid_t pid : found) kill(pid, SIGTERM);
    for (int i = 0; i < 400 && std::any_of(found.begin(), found.end(), processrunning); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (const pid_t pid : found)
        if (processrunning(pid)) kill(pid, SIGKILL);
    return int(found.size());
}

#ifdef VIMRANO_BUSSTANDIN
// The root window's AT_SPI_BUS on an X display, where a desktop may name its accessibility bus:
// set for a test (when the address is not empty) and taken away again after it. A stand-in
// holds a connection to the server meanwhile: a server that resets when its last client goes
// would drop the property at once.
struct rootbusproperty {
    std::string display;
    std::unique_ptr<linedprocess> holder;
    bool set = false;
    rootbusproperty(std::string on, const std::string& address) : display(std::move(on)) {
        if (address.empty()) return;
        holder = std::make_unique<linedprocess>(std::vector<std::string>{VIMRANO_BUSSTANDIN, "rootbus", display, address});
        set = holder->line == "ready";
    }
    ~rootbusproperty() {
        if (!set) return;
        const char* argv[] = {"xprop", "-display", display.c_str(), "-root", "-remove", "AT_SPI_BUS", nullptr};
        pid_t pid = -1;
        if (posix_spawnp(&pid, "xprop", nullptr, nullptr, const_cast<char**>(argv), environ) == 0)
            waitpid(pid, nullptr, 0);
    }
    rootbusproperty(const rootbusproperty&) = delete;
    rootbusproperty& operator=(const rootbusproperty&) = delete;
};
#endif
