/*
 * Limits how often a client may act, and works out which client a connection stands for. left()
 * and take() lock the table of buckets and bring a bucket up to date from the time passed, so no
 * timer is needed; refill() and find() rely on that lock being held. clientkey() makes the table's
 * key from a socket address, and forwardedclient() does so from a proxy's header after checking
 * the sender against address ranges.
 */
#include "boardsserver/ratelimit.h"

#include <algorithm>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace boardsserver {

// Adds the turns earned since the last call, up to the burst: at 1/60 a second, an empty bucket
// holds 2 after 120 seconds. Callers read the clock before they get the lock, so `now` can lie
// before b.at; the bucket then stays as it is.
double ratelimit::refill(bucket& b, clock::time_point now) const {
    const double seconds = std::chrono::duration<double>(now - b.at).count();
    if (seconds > 0) {
        b.turns = std::min(burst_, b.turns + seconds * persecond_);
        b.at = now;
    }
    return b.turns;
}

// A new address starts with a full bucket. The table is searched for entries to drop only when it
// has reached its bound, so the usual call costs one lookup.
ratelimit::bucket& ratelimit::find(const std::string& address, clock::time_point now) {
    auto found = buckets_.find(address);
    if (found != buckets_.end()) return found->second;
    if (buckets_.size() >= most_) {
        // Addresses whose bucket has filled again are forgotten first: they are as if new.
        for (auto i = buckets_.begin(); i != buckets_.end();)
            i = refill(i->second, now) >= burst_ ? buckets_.erase(i) : std::next(i);
        // Still full: the one seen longest ago goes.
        if (buckets_.size() >= most_) {
            auto oldest = std::min_element(buckets_.begin(), buckets_.end(),
                                           [](const auto& a, const auto& b) { return a.second.at < b.second.at; });
            buckets_.erase(oldest);
        }
    }
    return buckets_.emplace(address, bucket{burst_, now}).first->second;
}

bool ratelimit::left(const std::string& address, clock::time_point now) {
    std::lock_guard<std::mutex> hold(m_);
    auto found = buckets_.find(address);
    // Looks in the table directly, not through find(), so that merely asking adds no entry. An
    // address not in it counts as having its full burst.
    return found == buckets_.end() || refill(found->second, now) >= 1.0;
}

bool ratelimit::take(const std::string& address, clock::time_point now) {
    std::lock_guard<std::mutex> hold(m_);
    bucket& b = find(address, now);
    // A whole turn is needed: 0.9 is refused, but stays in the bucket and goes on growing.
    if (refill(b, now) < 1.0) return false;
    b.turns -= 1.0;
    return true;
}

// The leading "4" or "6" keeps the families apart; raw address bytes follow, so the key is not
// printable text. Null and other families share the empty key, and with it one bucket.
std::string clientkey(const sockaddr* address) {
    if (!address) return "";
    if (address->sa_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(address);
        return std::string("4") + std::string(reinterpret_cast<const char*>(&a->sin_addr), 4);
    }
    if (address->sa_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(address);
        const auto* b = reinterpret_cast<const unsigned char*>(&a->sin6_addr);
        static constexpr unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        if (std::memcmp(b, mapped, 12) == 0) return std::string("4") + std::string(reinterpret_cast<const char*>(b + 12), 4);
        return std::string("6") + std::string(reinterpret_cast<const char*>(b), 8);
    }
    return "";
}

namespace {

// The range's form of an address: IPv4 (also written as IPv6) as 4 bytes, IPv6 as 16.
bool rangeform(const sockaddr* address, addressrange& out) {
    if (!address) return false;
    if (address->sa_family == AF_INET) {
        out.family = AF_INET;
        std::memcpy(out.bytes, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
        out.bits = 32;
        return true;
    }
    if (address->sa_family == AF_INET6) {
        const auto* b = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
        static constexpr unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        // An IPv4 client on a socket that serves both families arrives in this form; turned into
        // plain IPv4, it matches IPv4 ranges.
        if (std::memcmp(b, mapped, 12) == 0) {
            out.family = AF_INET;
            std::memcpy(out.bytes, b + 12, 4);
            out.bits = 32;
        } else {
            out.family = AF_INET6;
            std::memcpy(out.bytes, b, 16);
            out.bits = 128;
        }
        return true;
    }
    return false;
}

// Compares whole bytes, then the bits left over. With 20 bits, two bytes must be equal and the
// mask is 0xF0, so third bytes 0x1A and 0x15 match. A range of 0 bits holds its whole family.
bool within(const addressrange& a, const addressrange& range) {
    if (a.family != range.family) return false;
    const int whole = range.bits / 8, rest = range.bits % 8;
    if (std::memcmp(a.bytes, range.bytes, std::size_t(whole)) != 0) return false;
    // Also keeps a 128-bit range from reading bytes[16], beyond the array.
    if (!rest) return true;
    const unsigned char mask = static_cast<unsigned char>(0xFF << (8 - rest));
    return (a.bytes[whole] & mask) == (range.bytes[whole] & mask);
}

// One element of X-Forwarded-For: an address, IPv6 perhaps in brackets, perhaps with a port.
bool forwardedaddress(std::string text, sockaddr_storage& out) {
    const auto a = text.find_first_not_of(" \t");
    const auto b = text.find_last_not_of(" \t");
    if (a == std::string::npos) return false;
    text = text.substr(a, b - a + 1);
    if (!text.empty() && text[0] == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos) return false;
        text = text.substr(1, close - 1);
    } else if (std::count(text.begin(), text.end(), ':') == 1) {
        // Exactly one colon means IPv4 with a port, as an IPv6 address has at least two.
        text = text.substr(0, text.find(':'));
    }
    out = {};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
    if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
    if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        return true;
    }
    return false;
}

} // namespace

std::optional<addressrange> parserange(const std::string& text) {
    const auto slash = text.find('/');
    const std::string address = text.substr(0, slash);
    sockaddr_storage a{};
    // Stricter than the header's reader: brackets, spaces and an IPv4 port are refused here.
    if (address.empty() || address.find_first_of("[] ") != std::string::npos || !forwardedaddress(address, a) ||
        (a.ss_family == AF_INET && address.find(':') != std::string::npos))
        return std::nullopt;
    addressrange r;
    rangeform(reinterpret_cast<const sockaddr*>(&a), r);
    if (slash != std::string::npos) {
        const std::string bits = text.substr(slash + 1);
        // At most three digits, so std::stoi() cannot overflow.
        if (bits.empty() || bits.size() > 3 || bits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        const int n = std::stoi(bits);
        // A prefix given for an IPv4 address written as IPv6 counts in its last 32 bits.
        const int most = a.ss_family == AF_INET6 ? 128 : 32;
        if (n > most) return std::nullopt;
        // For IPv4 written as IPv6, /120 becomes 24, and /96 or less becomes 0, which takes in all
        // of IPv4.
        r.bits = r.family == AF_INET && most == 128 ? std::max(0, n - 96) : n;
    }
    return r;
}

bool inranges(const sockaddr* address, const std::vector<addressrange>& ranges) {
    addressrange a;
    if (!rangeform(address, a)) return false;
    for (const addressrange& r : ranges)
        if (within(a, r)) return true;
    return false;
}

// Reads the list from its right end, where the nearest proxy wrote. For "A, B, C" with only C in
// `trusted`, C is passed over and B returned; A is not looked at, since the client could have sent
// it. If all are trusted, the leftmost stands.
std::string forwardedclient(const sockaddr* peer, const std::string& forwardedfor,
                            const std::vector<addressrange>& trusted) {
    if (forwardedfor.empty() || !inranges(peer, trusted)) return clientkey(peer);
    std::string client = clientkey(peer);
    std::size_t end = forwardedfor.size();
    for (;;) {
        // `end` is the comma after the element, or the text's size, and the search starts just
        // before it. A leading comma brings `end` to 0; the empty element then ends the walk.
        const auto comma = forwardedfor.rfind(',', end == 0 ? 0 : end - 1);
        const std::size_t begin = comma == std::string::npos || end == 0 ? 0 : comma + 1;
        sockaddr_storage a{};
        // A name that is no address breaks the chain: the last address read stands.
        if (!forwardedaddress(forwardedfor.substr(begin, end - begin), a)) return client;
        const auto* s = reinterpret_cast<const sockaddr*>(&a);
        client = clientkey(s);
        if (!inranges(s, trusted) || begin == 0) return client;
        end = begin - 1;
    }
}

} // namespace boardsserver
