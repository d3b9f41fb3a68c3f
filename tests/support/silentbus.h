// A socket that listens where the session bus should be and answers nothing: a client's
// connection is taken and then left without a word, as a bus that hangs does.
#pragma once
#include <chrono>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "support/tempfolder.h"

struct silentbus {
    tempfolder folder;
    std::string path = folder.str() + "/bus";
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    silentbus() {
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        path.copy(where.sun_path, sizeof(where.sun_path) - 1);
        if (bind(listener, reinterpret_cast<sockaddr*>(&where), sizeof(where)) != 0 || listen(listener, 4) != 0) {
            close(listener);
            listener = -1;
        }
    }
    ~silentbus() {
        if (listener >= 0) close(listener);
    }
    silentbus(const silentbus&) = delete;
    silentbus& operator=(const silentbus&) = delete;
    // The connection a client made (waiting in the queue), -1 when none came.
    int take() const { return accept4(listener, nullptr, nullptr, SOCK_NONBLOCK); }
    // The connection a client makes within a generous bound, -1 when none came. The bound is a
    // time: a count of pauses would stretch on a crowded machine.
    int awaitclient() const {
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int peer = take();
        while (peer < 0 && std::chrono::steady_clock::now() < bound) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            peer = take();
        }
        return peer;
    }
    // Whether the client still holds the connection: whatever it sent is read, and it has not
    // hung up.
    static bool stillheld(int peer) {
        for (char buffer[256];;) {
            const ssize_t n = recv(peer, buffer, sizeof(buffer), 0);
            if (n == 0) return false;
            if (n < 0) return true;
        }
    }
};
