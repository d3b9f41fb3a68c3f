// The keyboard program's link as a test reaches it: its socket in a runtime folder and one
// request over it, as the board program sends them.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "kbwire/kbwire.h"

// The keyboard program's link socket in a runtime folder ("kolvex-cmd-" and the display), or "".
inline std::string kolvexsocket(const std::string& runtime) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(runtime, ec))
        if (entry.is_socket() && entry.path().filename().string().rfind(kbwire::kbsocketname, 0) == 0)
            return entry.path().string();
    return "";
}

// One request over the keyboard program's link; the answer frame's text, "" when none came
// within the bound.
inline std::string kolvexrequest(const std::string& path, const std::string& text,
                                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    path.copy(where.sun_path, sizeof(where.sun_path) - 1);
    std::string received, payload;
    const std::string frame = kbwire::kbframe(text);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof(where)) == 0 &&
        send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == ssize_t(frame.size())) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (kbwire::kbtakeframe(received, payload) != kbwire::kbframestate::complete) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            char buffer[256];
            ssize_t n = 0;
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0 || (n = read(fd, buffer, sizeof(buffer))) <= 0) {
                payload.clear();
                break;
            }
            received.append(buffer, std::size_t(n));
        }
    }
    if (fd >= 0) close(fd);
    return payload;
}
