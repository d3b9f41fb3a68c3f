/*
 * Limits how many bytes an address may upload, with a share that refills steadily up to a day's
 * worth. spent is asked beforehand and charge books the bytes, both under one mutex that refill
 * and forget rely on.
 */
#include "boardsserver/uploadquota.h"

#include <algorithm>

namespace boardsserver {

double uploadquota::refill(share& s, clock::time_point now) const {
    const double seconds = std::chrono::duration<double>(now - s.at).count();
    // With 86400000 bytes a day, 1000 come back each second.
    if (seconds > 0) s.left = std::min(double(perday_), s.left + seconds * double(perday_) / 86400.0);
    // An older `now` must not turn the time back, or the same seconds would be credited twice.
    s.at = std::max(s.at, now);
    return s.left;
}

void uploadquota::forget(clock::time_point now) {
    // Addresses whose share has come back whole are forgotten.
    for (auto i = shares_.begin(); i != shares_.end();) i = refill(i->second, now) >= double(perday_) ? shares_.erase(i) : std::next(i);
}

bool uploadquota::spent(const std::string& address, clock::time_point now) {
    std::lock_guard<std::mutex> hold(m_);
    const auto at = shares_.find(address);
    if (at != shares_.end()) return refill(at->second, now) <= 0;
    // A table full of addresses that all still have uploads counted takes no new one.
    if (shares_.size() >= most_) forget(now);
    return shares_.size() >= most_;
}

void uploadquota::charge(const std::string& address, long long bytes, clock::time_point now) {
    std::lock_guard<std::mutex> hold(m_);
    auto at = shares_.find(address);
    if (at == shares_.end()) {
        if (shares_.size() >= most_) forget(now);
        if (shares_.size() >= most_) return;
        at = shares_.emplace(address, share{double(perday_), now}).first;
    }
    refill(at->second, now);
    // May go below zero; the address then stays spent until the debt is refilled.
    at->second.left -= double(bytes);
}

} // namespace boardsserver
