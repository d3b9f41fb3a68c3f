// The pictures being sent, each held once however many readers it has: a small one in memory
// (sent with its headers in one write), a large one in a sealed file in memory that every answer
// sends straight from (the kernel copies from it to the sockets); let go of when the last reader
// is answered (or went away). A few recent ones stay
// for the next readers; all the copies held together never pass a bound.
#pragma once
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace boardsserver {

// Pictures of at least this many bytes are held in a memory file: below it, the copy from
// memory costs less than the separate send of the headers and the file's pieces.
constexpr long long fromfilebytes = 1LL << 20;

// One picture's bytes: in `bytes`, or (from `fromfilebytes` on) in a memory file that can no
// longer change (sealed against writes and changes of size), so that however many answers read
// it at their own offsets, each sends the same bytes.
struct picturefile {
    int fd = -1;
    std::string bytes;
    long long size = 0;
    // What the server hangs on the copy for its answers (made once and shared), under `guard`.
    mutable std::mutex guard;
    mutable std::shared_ptr<void> attached;
    mutable long long attachedkey = -1;

    picturefile() = default;
    picturefile(const picturefile&) = delete;
    picturefile& operator=(const picturefile&) = delete;
    ~picturefile();
};

class picturecache {
public:
    // `most`: the bytes of all copies held at once (being sent or kept); `kept`: the bytes of
    // recent ones kept for later readers.
    picturecache(long long most, long long kept) : most_(most), kept_(kept) {}
    ~picturecache();

    enum outcome { found, missing, toomuch };
    // The board's shared copy: the one readers hold already, or one made of what `load` reads.
    // `toomuch` when a new copy would pass the bound or no memory file could be made (the reader
    // is asked to come again).
    outcome get(const std::string& id, const std::function<std::optional<std::string>()>& load,
                std::shared_ptr<const picturefile>& out);
    // The bytes all copies take now.
    long long held();

private:
    struct shared;
    void keep(const std::string& id, const std::shared_ptr<const picturefile>& p);

    const long long most_, kept_;
    std::shared_ptr<shared> state_;
    std::mutex m_;
    std::map<std::string, std::weak_ptr<const picturefile>> live_;
    // The recent ones, the newest first.
    std::list<std::pair<std::string, std::shared_ptr<const picturefile>>> recent_;
    long long recentbytes_ = 0;
};

} // namespace boardsserver
