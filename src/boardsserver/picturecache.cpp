#include "boardsserver/picturecache.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace boardsserver {

// The count of the bytes held, shared with the copies' deleters (which may run after the
// cache is gone, when a connection ends late).
struct picturecache::shared {
    std::atomic<long long> bytes{0};
};

picturefile::~picturefile() {
    attached.reset();
    if (fd >= 0) ::close(fd);
}

namespace {

// A sealed memory file holding `bytes`, or -1 (written whole or not at all).
int sealedfile(const std::string& bytes) {
    const int fd = memfd_create("vimrano-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += std::size_t(n);
    }
    if (done != bytes.size() || fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

picturecache::~picturecache() = default;

long long picturecache::held() { return state_ ? state_->bytes.load() : 0; }

picturecache::outcome picturecache::get(const std::string& id, const std::function<std::optional<std::string>()>& load,
                                        std::shared_ptr<const picturefile>& out) {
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
    {
        std::lock_guard<std::mutex> hold(m_);
        // Another reader may have read it meanwhile: its copy is the one.
        const auto at = live_.find(id);
        if (at != live_.end() && (out = at->second.lock())) return found;
        // The recent ones kept for later go first, then a copy that still does not fit waits.
        while (state_->bytes + size > most_ && !recent_.empty()) {
            recentbytes_ -= recent_.back().second->size;
            recent_.pop_back();
        }
        if (state_->bytes + size > most_) return toomuch;
        // Counted before the file is made, so that readers of other pictures meanwhile see it.
        state_->bytes += size;
    }
    const int fd = size >= fromfilebytes ? sealedfile(*bytes) : -1;
    std::shared_ptr<shared> counted;
    {
        std::lock_guard<std::mutex> hold(m_);
        counted = state_;
    }
    if (size >= fromfilebytes && fd < 0) {
        counted->bytes -= size;
        return toomuch;
    }
    auto* file = new picturefile;
    file->fd = fd;
    if (fd < 0) file->bytes = std::move(*bytes);
    bytes.reset();
    file->size = size;
    std::shared_ptr<const picturefile> made(file, [counted](const picturefile* p) {
        counted->bytes -= p->size;
        delete p;
    });
    std::lock_guard<std::mutex> hold(m_);
    // A reader that made its own copy at the same time: the first one stays, this one goes.
    const auto at = live_.find(id);
    if (at != live_.end() && (out = at->second.lock())) return found;
    out = std::move(made);
    live_[id] = out;
    keep(id, out);
    // Ids whose copies are gone leave the map now and then.
    if (live_.size() > 4096)
        for (auto i = live_.begin(); i != live_.end();) i = i->second.expired() ? live_.erase(i) : std::next(i);
    return found;
}

void picturecache::keep(const std::string& id, const std::shared_ptr<const picturefile>& p) {
    if (p->size > kept_) return;
    recent_.emplace_front(id, p);
    recentbytes_ += p->size;
    while (recentbytes_ > kept_) {
        recentbytes_ -= recent_.back().second->size;
        recent_.pop_back();
    }
}

} // namespace boardsserver
