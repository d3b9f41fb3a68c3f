// A display reached over a slow link: serves the X display named by DISPLAY (a local one, ":N")
// on a TCP port of its own and hands every byte on, in both directions, a fixed time after it
// came (the delay of one leg), as a distant display does. Prints the display number its clients
// use (":M", reached as "127.0.0.1:M") on its first line and serves until it is ended.
// On SIGUSR1 it prints, on a line of its own, the bytes handed on so far to the server ("up") and
// to the clients ("down") and the connections taken, all counted from its start.
// Usage: slowlink [delay ms, default 100]
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock = std::chrono::steady_clock;

std::atomic<unsigned long long> upbytes{0}, downbytes{0}, connections{0};

// One direction of one connection: what was read waits its delay, then goes on in the order it came.
struct leg {
    leg(int f, int t, std::chrono::milliseconds d, std::atomic<unsigned long long>& c)
        : from(f), to(t), delay(d), counted(c) {}
    int from, to;
    std::chrono::milliseconds delay;
    std::atomic<unsigned long long>& counted;
    std::mutex guard;
    std::condition_variable changed;
    std::deque<std::pair<clock::time_point, std::string>> queue;
    bool closed = false;

    void read() {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(from, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            std::lock_guard<std::mutex> hold(guard);
            if (n <= 0) {
                closed = true;
                changed.notify_all();
                return;
            }
            queue.emplace_back(clock::now() + delay, std::string(buffer, std::size_t(n)));
            changed.notify_all();
        }
    }
    void write() {
        for (;;) {
            std::unique_lock<std::mutex> hold(guard);
            changed.wait(hold, [this] { return closed || !queue.empty(); });
            if (queue.empty()) break;
            auto [due, bytes] = std::move(queue.front());
            queue.pop_front();
            hold.unlock();
            std::this_thread::sleep_until(due);
            std::size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n = ::write(to, bytes.data() + done, bytes.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    ::shutdown(from, SHUT_RDWR);
                    return;
                }
                done += std::size_t(n);
                counted += std::size_t(n);
            }
        }
        ::shutdown(to, SHUT_WR);
    }
};

void serve(int client, const std::string& socketpath, std::chrono::milliseconds delay) {
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketpath.c_str(), sizeof address.sun_path - 1);
    if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(client);
        if (server >= 0) ::close(server);
        return;
    }
    leg up{client, server, delay, upbytes}, down{server, client, delay, downbytes};
    std::thread threads[] = {std::thread([&] { up.read(); }), std::thread([&] { up.write(); }),
                             std::thread([&] { down.read(); }), std::thread([&] { down.write(); })};
    for (std::thread& t : threads) t.join();
    ::close(client);
    ::close(server);
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    // The counts, told by a thread of their own when asked.
    sigset_t asked;
    sigemptyset(&asked);
    sigaddset(&asked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &asked, nullptr);
    std::thread([asked] {
        for (int signal = 0;;)
            if (sigwait(&asked, &signal) == 0) {
                std::printf("up %llu down %llu connections %llu\n", upbytes.load(), downbytes.load(),
                            connections.load());
                std::fflush(stdout);
            }
    }).detach();
    const std::chrono::milliseconds delay(argc > 1 ? std::atol(argv[1]) : 100);
    const char* display = std::getenv("DISPLAY");
    if (!display || display[0] != ':') {
        std::fprintf(stderr, "slowlink: DISPLAY is not a local display (\":N\")\n");
        return 2;
    }
    const std::string socketpath = "/tmp/.X11-unix/X" + std::string(display + 1, std::strcspn(display + 1, "."));
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    int number = -1;
    for (int n = 200; n < 1200 && number < 0; ++n) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(std::uint16_t(6000 + n));
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) number = n;
    }
    if (number < 0 || ::listen(listener, 64) != 0) {
        std::fprintf(stderr, "slowlink: no free port\n");
        return 1;
    }
    std::printf(":%d\n", number);
    std::fflush(stdout);
    for (;;) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ++connections;
        std::thread([client, socketpath, delay] { serve(client, socketpath, delay); }).detach();
    }
}
