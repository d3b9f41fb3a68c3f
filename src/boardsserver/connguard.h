// Keeps the server's connections from being held by clients that send slowly: every
// connection's stage (waiting for a request's headers, receiving its body, being answered), a
// deadline for the headers and a least rate for a body, connections counted per client address
// (an IPv4 address, an IPv6 /64), and, when the server is at its limit, room made by closing the
// connection that has waited longest for its headers (then the slowest body) rather than turning
// a new one away. A connection is closed by shutting its socket down: the HTTP library sees the
// end and puts the connection away itself.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "boardsserver/ratelimit.h"

struct sockaddr;

namespace boardsserver {

struct guardlimits {
    std::size_t connections = 20000; // at once, in all
    std::size_t peraddress = 512;    // at once from one client address
    long long headerms = 10000;      // a request's headers whole within this of its start
    long long bodygracems = 10000;   // a body's first bytes may take this long...
    long long bodybytespersecond = 1000; // ...then it comes at least this fast on average
    // The most of a body the HTTP library holds unread for the server (its read buffer).
    std::size_t heldbytes = 64 * 1024;
};

class connectionguard {
public:
    // `refused` is told each connection turned away or closed, with its reason (for the log).
    connectionguard(guardlimits limits, std::vector<addressrange> trusted,
                    std::function<void(const std::string&)> refused);
    ~connectionguard();
    connectionguard(const connectionguard&) = delete;
    connectionguard& operator=(const connectionguard&) = delete;

    // A connection from `peer` is about to be taken: false when it is to be turned away (its
    // address has its share). At the limit, the slowest connection is closed to make room.
    bool admit(const sockaddr* peer);

    // A connection: its socket and peer, from its start until it is closed. `*slot` holds the
    // guard's record of it.
    void started(int fd, const sockaddr* peer, void** slot);
    void closed(void** slot);

    // A request on the connection: its headers are whole (`first`, with the body's declared
    // length, -1 when it has none), or `bytes` of its body came, or its body is whole (neither).
    void request(void* slot, bool first, std::size_t bytes, long long declared = -1);
    // The request's answer was sent (or the request ended): the connection waits for the next.
    void completed(void* slot);

    // The request's raw target as the library read it (`target` runs to the first NUL byte),
    // and whether the target carries a byte no target may: a control byte, a NUL anywhere in
    // it (seen from where the library's version text begins) or an escaped control byte in the
    // path. Called for the target first, then with the version on the headers.
    void target(void* slot, const char* target);
    bool badtarget(void* slot, const char* version) const;

    // Closes the connections past their deadlines, and those whose body can no longer come
    // whole: the client ended its side with less sent than the body's length (the library
    // learns of such an end only when the socket next changes); `now` in steady milliseconds.
    void sweep(long long now);
    // Runs sweep() on a thread of its own every `everyms`, and `also` with it, until stop().
    void start(long long everyms, std::function<void()> also = {});
    void stop();

    // Counts, for tests of the guard and the log.
    std::size_t open() const;

    static long long nowms() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

private:
    struct tracked;
    // Connections in the order their stage began, the oldest first, linked through their own
    // records: a request moves its connection between stages without an allocation.
    struct line {
        tracked* first = nullptr;
        tracked* last = nullptr;
    };
    void drop(tracked* t, const char* why);
    void list(line& l, tracked* t);
    void unlist(tracked* t);

    const guardlimits limits_;
    const std::vector<addressrange> trusted_;
    const std::function<void(const std::string&)> refused_;
    mutable std::mutex m_;
    line waiting_, receiving_;
    std::unordered_map<std::string, std::size_t> peraddress_;
    std::size_t total_ = 0, dropping_ = 0;

    std::thread sweeper_;
    std::condition_variable wake_;
    bool stopping_ = false;
};

} // namespace boardsserver
