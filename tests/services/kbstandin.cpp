// A stand-in keyboard program that serves the keyboard link itself, for the tests of the main
// program's end. Started with the folder of its marks, it listens on the link's socket (mark
// "listening"), answers every execute "A" and "Rsiz" "D3", or, with a file "mute" in its folder,
// takes requests without ever answering. It runs until a file "letgo" shows there, so the test
// decides when it ends, as the keyboard program ends only some time after it answered the exit.
// The end signal ends it with a mark "terminated".
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "kbwire/kbwire.h"

namespace {

volatile std::sig_atomic_t terminated = 0;

void onterm(int) { terminated = 1; }

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

struct client {
    int fd = -1;
    std::string received;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string here = argv[1];
    struct sigaction action {};
    action.sa_handler = onterm;
    sigaction(SIGTERM, &action, nullptr);

    const std::string path = kbwire::kbsocketpath();
    const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ::unlink(path.c_str());
    if (server < 0 || bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(server, 16) != 0)
        return 3;
    std::ofstream(here + "/listening").close();

    std::vector<client> clients;
    while (!terminated && !exists(here + "/letgo")) {
        std::vector<pollfd> watched{{server, POLLIN, 0}};
        for (const client& c : clients) watched.push_back({c.fd, POLLIN, 0});
        if (poll(watched.data(), watched.size(), 20) <= 0) continue;
        if (watched[0].revents & POLLIN) {
            const int fd = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) clients.push_back({fd, {}});
        }
        for (std::size_t i = 1; i < watched.size(); ++i) {
            if (!watched[i].revents) continue;
            client& c = clients[i - 1];
            char bytes[4096];
            const ssize_t n = ::read(c.fd, bytes, sizeof bytes);
            if (n <= 0) {
                ::close(c.fd);
                c.fd = -1;
                continue;
            }
            c.received.append(bytes, std::size_t(n));
            std::string request;
            while (kbwire::kbtakeframe(c.received, request) == kbwire::kbframestate::complete) {
                if (exists(here + "/mute")) continue;
                const std::string frame = kbwire::kbframe(request == "Rsiz" ? "D3" : request == "W" ? "S03" : "A");
                ::send(c.fd, frame.data(), frame.size(), MSG_NOSIGNAL);
            }
        }
        std::erase_if(clients, [](const client& c) { return c.fd < 0; });
    }
    for (const client& c : clients) ::close(c.fd);
    ::close(server);
    ::unlink(path.c_str());
    if (terminated) std::ofstream(here + "/terminated").close();
    return 0;
}
