// A slow link on the loopback: listens on 127.0.0.1 at a free port and hands every byte on to
// 127.0.0.1:`target`, in both directions, `delayms` after it came (each leg's delay; every byte
// waits, not only the first). Counts the connections it carried. Ends its threads as it goes.
#pragma once
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Carries TCP connections with a fixed lag: the accepting thread pairs a client with a fresh
// connection to the target and gives the pair a thread that runs two legs, one per direction. In a
// leg, a reader stamps what it receives with a due time and queues it, and a writer sleeps until
// that time before sending. Ending is driven by the sockets: shutting them down makes the blocked
// reads return, which closes the legs and lets the threads be joined.
class delayrelay {
public:
    delayrelay(int target, int delayms) : target_(target), delay_(delayms) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The address still has port 0 here, so the kernel picks a free one and getsockname reads
        // it back. On failure port() stays 0 and no thread is started.
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 64) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        accepter_ = std::thread([this] { accept(); });
    }
    ~delayrelay() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        // Joined before open_ and threads_ are walked, so no connection can be added behind the
        // walk.
        if (accepter_.joinable()) accepter_.join();
        {
            std::lock_guard<std::mutex> hold(m_);
            for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
        }
        // A writer still sleeps out the due times of what is queued, so this can take about one
        // delay.
        for (std::thread& t : threads_) t.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    int connections() const { return connections_; }
    // Connections made from now on pass at most this many bytes towards the server; the rest
    // waits until the client goes, and is then dropped (a link that stalls mid-upload).
    void holdupafter(std::size_t bytes) { holdat_ = bytes; }

private:
    struct leg {
        int from, to;
        std::chrono::milliseconds delay;
        std::mutex guard;
        std::condition_variable changed;
        // In arrival order; one reader and one constant delay keep the due times in order too, so
        // the front is the next due.
        std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> queue;
        bool closed = false;
        std::size_t holdat = 0; // 0: nothing held
        std::size_t sent = 0;
    };

    static void read(leg& l) {
        char buffer[65536];
        for (;;) {
            // Blocks without the guard, so the writer can go on draining the queue.
            const ssize_t n = ::read(l.from, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            std::lock_guard<std::mutex> hold(l.guard);
            if (n <= 0) {
                l.closed = true;
                l.changed.notify_all();
                return;
            }
            // Each chunk is timed from its own arrival, so lags don't add up: with 50 ms, chunks
            // read at 0 and 5 ms are due at 50 and 55.
            l.queue.emplace_back(std::chrono::steady_clock::now() + l.delay, std::string(buffer, std::size_t(n)));
            l.changed.notify_all();
        }
    }
    static void write(leg& l) {
        for (;;) {
            std::unique_lock<std::mutex> hold(l.guard);
            l.changed.wait(hold, [&] { return l.closed || !l.queue.empty(); });
            // Empty after the wait means closed as well, so queued bytes go out before the end of
            // stream is passed on.
            if (l.queue.empty()) break;
            auto [due, bytes] = std::move(l.queue.front());
            l.queue.pop_front();
            hold.unlock();
            std::this_thread::sleep_until(due);
            if (l.holdat) {
                if (l.sent >= l.holdat) {
                    hold.lock();
                    l.changed.wait(hold, [&] { return l.closed; });
                    break;
                }
                // With a limit of 100, a chunk of 60 passes whole, the next of 70 is cut to 40,
                // and any later one waits above for the close.
                if (bytes.size() > l.holdat - l.sent) bytes.resize(l.holdat - l.sent);
                l.sent += bytes.size();
            }
            std::size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n = ::send(l.to, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    ::shutdown(l.from, SHUT_RDWR);
                    // The shutdown ends this leg's reader too, which would otherwise stay blocked
                    // in its read.
                    return;
                }
                done += std::size_t(n);
            }
        }
        ::shutdown(l.to, SHUT_WR);
    }

    void accept() {
        const int on = 1;
        while (!stopping_) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Counted on accepting, before the target is tried, so a connection the target refuses
            // counts too.
            ++connections_;
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(std::uint16_t(target_));
            if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            std::lock_guard<std::mutex> hold(m_);
            open_.push_back(client);
            open_.push_back(server);
            // The limit is copied here, so a later holdupafter leaves this connection as it is.
            // The legs live on this thread's stack, hence the four joins before it returns.
            threads_.emplace_back([client, server, d = delay_, held = holdat_.load()] {
                leg up{client, server, std::chrono::milliseconds(d), {}, {}, {}, false, held, 0};
                leg down{server, client, std::chrono::milliseconds(d), {}, {}, {}, false, 0, 0};
                std::thread t[] = {std::thread([&] { read(up); }), std::thread([&] { write(up); }),
                                   std::thread([&] { read(down); }), std::thread([&] { write(down); })};
                for (std::thread& x : t) x.join();
            });
        }
    }

    int target_, delay_;
    std::atomic<std::size_t> holdat_{0};
    int listener_ = -1, port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread accepter_;
    // Guards open_ and threads_.
    std::mutex m_;
    std::vector<int> open_;
    std::vector<std::thread> threads_;
};
