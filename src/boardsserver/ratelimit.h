// How often one client address may do a thing: a bucket of `burst` turns per address that
// fills again at `persecond`. Kept in memory only, in a table of bounded size; never stored.
#pragma once
#include <chrono>
#include <mutex>
#include <string>
#include <optional>
#include <unordered_map>
#include <vector>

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

// A block of addresses: an address with the number of its leading bits that count (32 or 128
// for one address). An IPv4 address written as IPv6 (::ffff:a.b.c.d) counts as IPv4.
struct addressrange {
    int family = 0; // AF_INET or AF_INET6
    unsigned char bytes[16] = {};
    int bits = 0;
};
// "ADDRESS" or "ADDRESS/BITS", IPv4 or IPv6; nothing when it is neither.
std::optional<addressrange> parserange(const std::string& text);
bool inranges(const sockaddr* address, const std::vector<addressrange>& ranges);

// The key of the client behind a connection from `peer`: when the peer is one of the `trusted`
// proxies, the address its X-Forwarded-For (all its lines joined by commas, `forwardedfor`)
// names last that is not a trusted proxy itself (each proxy appends the address it was reached
// from); otherwise, and when the header names nothing usable, the peer's own.
std::string forwardedclient(const sockaddr* peer, const std::string& forwardedfor,
                            const std::vector<addressrange>& trusted);

} // namespace boardsserver
