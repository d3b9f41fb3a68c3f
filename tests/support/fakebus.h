// A real session bus of the test's own (dbus-daemon) and buses made by a test where the session bus should be, each taking a client's connection and
// then failing it in one of the ways a real address can: never a word, the first step of the
// greeting and then nothing, another service's answer, a hang-up. A server thread answers every
// connection; the connections stay open until the bus is destroyed.
#pragma once
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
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

// A real session bus daemon of the test's own, ended with the test; its address is empty when
// none could be started.
struct busdaemon {
    pid_t pid = -1;
    std::string address;
    busdaemon() {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            const int quiet = open("/dev/null", O_WRONLY);
            if (quiet >= 0) dup2(quiet, 2); // its notes on resource limits are no concern here
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1", nullptr);
            _exit(127);
        }
        close(out[1]);
        pollfd p{out[0], POLLIN, 0};
        char c = 0;
        std::string line;
        while (pid > 0 && poll(&p, 1, 30000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        if (c == '\n') address = line;
    }
    ~busdaemon() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    busdaemon(const busdaemon&) = delete;
    busdaemon& operator=(const busdaemon&) = delete;
};

// Every kind of address at which a bus takes the connection and never answers all of the
// greeting, with a name for each: the cases a whole program must come up under.
struct hangingbuses {
    fakebus silent{fakebus::silent}, greetsonly{fakebus::greetsonly}, garbage{fakebus::garbage},
        silenttcp{fakebus::silenttcp};
    tempfolder nothing;
    struct entry {
        const char* name;
        std::string address;
    };
    bool ok() const {
        for (const fakebus* b : {&silent, &greetsonly, &garbage, &silenttcp})
            if (b->listener < 0) return false;
        return true;
    }
    std::vector<entry> addresses() const {
        return {
            {"a silent socket", silent.address},
            {"a missing socket, then a silent one", "unix:path=" + nothing.str() + "/bus;" + silent.address},
            {"a bus that only says OK to the greeting", greetsonly.address},
            {"a socket that answers garbage", garbage.address},
            {"a silent bus over TCP", silenttcp.address},
        };
    }
};
