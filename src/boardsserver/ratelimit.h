// How often one client address may do a thing: a bucket of `burst` turns per address that
// fills again at `persecond`. Kept in memory only, in a table of bounded size; never stored.
#pragma once
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

struct sockaddr;

namespace boardsserver {

class ratelimit {
public:
    using clock = std::chrono::steady_clock;
    ratelimit(double burst, double persecond, std::size_t mostaddresses = 50000)
        : burst_(burst), persecond_(persecond), most_(mostaddresses) {}

    // True when the address has a turn left (none is taken).
    bool left(const std::string& address, clock::time_point now = clock::now());
    // Takes a turn; false when there was none left.
    bool take(const std::string& address, clock::time_point now = clock::now());

private:
    struct bucket {
        double turns;
        clock::time_point at;
    };
    double refill(bucket& b, clock::time_point now) const;
    bucket& find(const std::string& address, clock::time_point now);

    const double burst_, persecond_;
    const std::size_t most_;
    std::mutex m_;
    std::unordered_map<std::string, bucket> buckets_;
};

// The part of a client's address that names the client: an IPv4 address whole (also one
// written as IPv6), an IPv6 address by its first 64 bits (a home or a school network gets one
// such block). Empty for anything else.
std::string clientkey(const sockaddr* address);

} // namespace boardsserver
