// The bytes one client address may upload in a day (counted as the store counts them, with a
// row's cost for every piece): a day's share that comes back at an even pace. Kept in memory,
// on the monotonic clock, in a table of bounded size.
#pragma once
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace boardsserver {

class uploadquota {
public:
    using clock = std::chrono::steady_clock;
    explicit uploadquota(long long perday, std::size_t mostaddresses = 100000) : perday_(perday), most_(mostaddresses) {}

    // Whether the address has used up its day's share.
    bool spent(const std::string& address, clock::time_point now = clock::now());
    // Counts bytes the address's upload added to the store.
    void charge(const std::string& address, long long bytes, clock::time_point now = clock::now());

private:
    struct share {
        double left;
        clock::time_point at;
    };
    double refill(share& s, clock::time_point now) const;
    void forget(clock::time_point now);

    const long long perday_;
    const std::size_t most_;
    std::mutex m_;
    std::unordered_map<std::string, share> shares_;
};

} // namespace boardsserver
