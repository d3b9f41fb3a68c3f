#include "boardsserver/connguard.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <sys/socket.h>

namespace boardsserver {

struct connectionguard::tracked {
    int fd = -1;
    std::string key;
    bool trusted = false; // a proxy's connection: not counted against its address's share
    enum stage { waiting, receiving, answering } at = waiting;
    long long since = 0;  // when its stage began
    unsigned long long received = 0;
    long long declared = -1; // the body's length, when its headers named one
    line* in = nullptr; // the line it is in, if any
    tracked* before = nullptr;
    tracked* after = nullptr;
    bool dropped = false;
    // The request's target, read on the connection's own thread only.
    const char* target = nullptr;
    std::size_t targetlength = 0;
    bool badtarget = false;
};

connectionguard::connectionguard(guardlimits limits, std::vector<addressrange> trusted,
                                 std::function<void(const std::string&)> refused)
    : limits_(limits), trusted_(std::move(trusted)), refused_(std::move(refused)) {}

connectionguard::~connectionguard() { stop(); }

void connectionguard::list(line& l, tracked* t) {
    t->in = &l;
    t->before = l.last;
    t->after = nullptr;
    (l.last ? l.last->after : l.first) = t;
    l.last = t;
}

void connectionguard::unlist(tracked* t) {
    if (!t->in) return;
    line& l = *t->in;
    (t->before ? t->before->after : l.first) = t->after;
    (t->after ? t->after->before : l.last) = t->before;
    t->in = nullptr;
    t->before = t->after = nullptr;
}

// Whether the peer ended its side and every byte it sent was read: a peek finds the end at once.
static bool peerended(int fd) {
    char byte;
    return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// Whether bytes the client sent wait in the socket unread: the server is behind (a loaded
// machine), and the time they wait is the server's, not the client's.
static bool unread(int fd) {
    char byte;
    return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

void connectionguard::drop(tracked* t, const char* why) {
    unlist(t);
    t->dropped = true;
    ++dropping_;
    // The socket stays open until the library puts the connection away (closed() comes first),
    // so this never reaches another connection's socket.
    shutdown(t->fd, SHUT_RDWR);
    if (refused_) refused_(why);
}

bool connectionguard::admit(const sockaddr* peer) {
    const std::string key = clientkey(peer);
    std::lock_guard<std::mutex> hold(m_);
    if (!inranges(peer, trusted_)) {
        const auto found = peraddress_.find(key);
        if (found != peraddress_.end() && found->second >= limits_.peraddress) {
            if (refused_) refused_("connection refused: its address has its share of connections");
            return false;
        }
    }
    if (total_ - dropping_ < limits_.connections) return true;
    // Full: the connection that has waited longest for its request goes, then the oldest body.
    if (waiting_.first) drop(waiting_.first, "connection closed to make room: it waited longest for a request");
    else if (receiving_.first) drop(receiving_.first, "connection closed to make room: the oldest body under way");
    else {
        if (refused_) refused_("connection refused: every connection is being answered");
        return false;
    }
    return true;
}

void connectionguard::started(int fd, const sockaddr* peer, void** slot) {
    auto* t = new tracked;
    t->fd = fd;
    t->key = clientkey(peer);
    t->trusted = inranges(peer, trusted_);
    t->since = nowms();
    std::lock_guard<std::mutex> hold(m_);
    ++total_;
    list(waiting_, t);
    *slot = t;
    // Connections taken at the same moment by several threads all passed admit(): the counts
    // are checked again as each is counted.
    if (!t->trusted && ++peraddress_[t->key] > limits_.peraddress)
        drop(t, "connection refused: its address has its share of connections");
    else if (total_ - dropping_ > limits_.connections)
        drop(waiting_.first, "connection closed to make room: it waited longest for a request");
}

void connectionguard::closed(void** slot) {
    auto* t = static_cast<tracked*>(*slot);
    if (!t) return;
    *slot = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_);
        unlist(t);
        if (t->dropped) --dropping_;
        --total_;
        if (!t->trusted) {
            const auto found = peraddress_.find(t->key);
            if (found != peraddress_.end() && --found->second == 0) peraddress_.erase(found);
        }
    }
    delete t;
}

void connectionguard::request(void* slot, bool first, std::size_t bytes, long long declared) {
    auto* t = static_cast<tracked*>(slot);
    if (!t) return;
    std::lock_guard<std::mutex> hold(m_);
    if (t->dropped) return;
    if (first) {
        unlist(t);
        t->at = tracked::receiving;
        t->since = nowms();
        t->received = 0;
        t->declared = declared;
        list(receiving_, t);
    } else if (bytes) {
        t->received += bytes;
    } else if (t->at == tracked::receiving) {
        unlist(t);
        t->at = tracked::answering;
    }
}

void connectionguard::completed(void* slot) {
    auto* t = static_cast<tracked*>(slot);
    if (!t) return;
    t->target = nullptr;
    t->targetlength = 0;
    t->badtarget = false;
    std::lock_guard<std::mutex> hold(m_);
    if (t->dropped) return;
    unlist(t);
    t->at = tracked::waiting;
    t->since = nowms();
    list(waiting_, t);
}

void connectionguard::target(void* slot, const char* target) {
    auto* t = static_cast<tracked*>(slot);
    if (!t || !target) return;
    t->target = target;
    t->targetlength = std::strlen(target);
    const std::size_t path = std::min(t->targetlength, std::size_t(std::strcspn(target, "?")));
    for (std::size_t i = 0; i < t->targetlength && !t->badtarget; ++i) {
        const auto c = static_cast<unsigned char>(target[i]);
        if (c < 0x20 || c == 0x7F) t->badtarget = true;
        // An escaped control byte in the path: %00 to %1F and %7F.
        if (c == '%' && i + 2 < path) {
            const char a = target[i + 1], b = target[i + 2];
            if ((a == '0' || a == '1') && std::isxdigit(static_cast<unsigned char>(b))) t->badtarget = true;
            if (a == '7' && (b == 'f' || b == 'F')) t->badtarget = true;
        }
    }
}

bool connectionguard::badtarget(void* slot, const char* version) const {
    const auto* t = static_cast<const tracked*>(slot);
    if (!t || !t->target) return false;
    if (t->badtarget) return true;
    // The library ends the target with a NUL where the space before the version was and hands
    // the version from the byte after: a version further on means a NUL inside the target.
    if (version && version > t->target + t->targetlength + 1 && version < t->target + t->targetlength + 65536)
        return true;
    return false;
}

void connectionguard::sweep(long long now) {
    std::lock_guard<std::mutex> hold(m_);
    // A connection past its deadline whose client's bytes the server has not read yet is kept: a
    // server held up by a loaded machine would otherwise close the very requests it was about to
    // answer. Once the server has read them, the deadline holds again.
    for (tracked* t = waiting_.first; t && now - t->since >= limits_.headerms;) {
        tracked* next = t->after;
        if (!unread(t->fd)) drop(t, "connection closed: no whole request in time");
        t = next;
    }
    for (tracked* t = receiving_.first, *next = nullptr; t; t = next) {
        next = t->after;
        const long long due = t->since + limits_.bodygracems +
                              static_cast<long long>(t->received * 1000 / std::max(1LL, limits_.bodybytespersecond));
        if (now >= due) {
            // Its headers came, but neither the rest of its body nor a body at the least rate (unless
            // what came is still to be read).
            if (!unread(t->fd)) drop(t, "connection closed: a body that came too slowly");
        } else if (t->declared >= 0 &&
                   static_cast<unsigned long long>(t->declared) > t->received + limits_.heldbytes && peerended(t->fd)) {
            // What is still missing is more than the library can hold unread and the socket holds
            // nothing more: no byte will come. The library would learn so only at its time limit,
            // keeping an upload half taken that long.
            drop(t, "connection closed: its client ended it in the middle of a body");
        }
    }
}

void connectionguard::start(long long everyms, std::function<void()> also) {
    sweeper_ = std::thread([this, everyms, also = std::move(also)] {
        std::unique_lock<std::mutex> hold(m_);
        while (!stopping_) {
            wake_.wait_for(hold, std::chrono::milliseconds(everyms));
            if (stopping_) break;
            hold.unlock();
            sweep(nowms());
            if (also) also();
            hold.lock();
        }
    });
}

void connectionguard::stop() {
    {
        std::lock_guard<std::mutex> hold(m_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (sweeper_.joinable()) sweeper_.join();
}

std::size_t connectionguard::open() const {
    std::lock_guard<std::mutex> hold(m_);
    return total_ - dropping_;
}

} // namespace boardsserver
