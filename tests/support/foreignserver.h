// A local socket served by another user (nobody), for the tests of who serves a socket.
// Taking on another user needs root; without it running() is false and the test skips.
#pragma once
#include <csignal>
#include <cstring>
#include <string>

#include <grp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

struct foreignserver {
    static constexpr uid_t nobody = 65534;
    pid_t child = -1;
    bool listening = false;
    std::string path;

    explicit foreignserver(const std::string& socketpath) : path(socketpath) {
        if (geteuid() != 0 || path.size() >= sizeof(sockaddr_un{}.sun_path)) return;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        int ready[2];
        if (pipe(ready) != 0) return;
        child = fork();
        if (child == 0) {
            // Only calls that are safe after a fork: the socket is made as root in the folder,
            // then served as nobody, which is who its peers see.
            close(ready[0]);
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            unlink(address.sun_path);
            if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(1);
            if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(1);
            if (listen(fd, 8) != 0) _exit(1);
            if (write(ready[1], "r", 1) != 1) _exit(1);
            for (;;) accept(fd, nullptr, nullptr); // connections are kept and never answered
        }
        close(ready[1]);
        char answer = 0;
        listening = child > 0 && read(ready[0], &answer, 1) == 1 && answer == 'r';
        close(ready[0]);
    }
    bool running() const { return listening; }
    ~foreignserver() {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    foreignserver(const foreignserver&) = delete;
    foreignserver& operator=(const foreignserver&) = delete;
};
