#include "boardsserver/picturecache.h"

#include <atomic>

namespace boardsserver {

// The count of the bytes held, shared with the copies' deleters (which may run after the
// cache is gone, when a connection ends late).
struct picturecache::shared {
    std::atomic<long long> bytes{0};
};

picturecache::~picturecache() = default;

long long picturecache::held() { return state_ ? state_->bytes.load() : 0; }

picturecache::outcome picturecache::get(const std::string& id, const std::function<std::optional<std::string>()>& load,
                                        std::shared_ptr<const std::string>& out) {
    {
        std::lock_guard<std::mutex> hold(m_);
        if (!state_) state_ = std::make_shared<shared>();
        const auto at = live_.find(id);
        if (at != live_.end()) {
            if ((out = at->second.lock())) return found;
            live_.erase(at);
        }
    }
    std::optional<std::string> bytes = load();
    if (!bytes) return missing;
    const long long size = static_cast<long long>(bytes->size());
    std::lock_guard<std::mutex> hold(m_);
    // Another reader may have read it meanwhile: its copy is the one.
    const auto at = live_.find(id);
    if (at != live_.end() && (out = at->second.lock())) return found;
    // The recent ones kept for later go first, then a copy that still does not fit waits.
    while (state_->bytes + size > most_ && !recent_.empty()) {
        recentbytes_ -= static_cast<long long>(recent_.back().second->size());
        recent_.pop_back();
    }
    if (state_->bytes + size > most_) return toomuch;
    state_->bytes += size;
    std::shared_ptr<shared> counted = state_;
    out = std::shared_ptr<const std::string>(new std::string(std::move(*bytes)), [counted](const std::string* p) {
        counted->bytes -= static_cast<long long>(p->size());
        delete p;
    });
    live_[id] = out;
    keep(id, out);
    // Ids whose copies are gone leave the map now and then.
    if (live_.size() > 4096)
        for (auto i = live_.begin(); i != live_.end();) i = i->second.expired() ? live_.erase(i) : std::next(i);
    return found;
}

void picturecache::keep(const std::string& id, const std::shared_ptr<const std::string>& p) {
    const long long size = static_cast<long long>(p->size());
    if (size > kept_) return;
    recent_.emplace_front(id, p);
    recentbytes_ += size;
    while (recentbytes_ > kept_) {
        recentbytes_ -= static_cast<long long>(recent_.back().second->size());
        recent_.pop_back();
    }
}

} // namespace boardsserver
