#include "boardsserver/ratelimit.h"

#include <algorithm>
#include <cstring>

#include <netinet/in.h>
#include <sys/socket.h>

namespace boardsserver {

double ratelimit::refill(bucket& b, clock::time_point now) const {
    const double seconds = std::chrono::duration<double>(now - b.at).count();
    if (seconds > 0) {
        b.turns = std::min(burst_, b.turns + seconds * persecond_);
        b.at = now;
    }
    return b.turns;
}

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
    return found == buckets_.end() || refill(found->second, now) >= 1.0;
}

bool ratelimit::take(const std::string& address, clock::time_point now) {
    std::lock_guard<std::mutex> hold(m_);
    bucket& b = find(address, now);
    if (refill(b, now) < 1.0) return false;
    b.turns -= 1.0;
    return true;
}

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

} // namespace boardsserver
