// The pictures being sent, each held once however many readers it has: every answer shares
// the one copy and lets go of it when sent (or when its reader went away). A few recent ones
// stay for the next readers; all the copies held together never pass a bound.
#pragma once
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace boardsserver {

class picturecache {
public:
    // `most`: the bytes of all copies held at once (being sent or kept); `kept`: the bytes of
    // recent ones kept for later readers.
    picturecache(long long most, long long kept) : most_(most), kept_(kept) {}
    ~picturecache();

    enum outcome { found, missing, toomuch };
    // The board's shared bytes: the copy readers hold already, or one `load` reads. `toomuch`
    // when a new copy would pass the bound (the reader is asked to come again).
    outcome get(const std::string& id, const std::function<std::optional<std::string>()>& load,
                std::shared_ptr<const std::string>& out);
    // The bytes all copies take now.
    long long held();

private:
    struct shared;
    void keep(const std::string& id, const std::shared_ptr<const std::string>& p);

    const long long most_, kept_;
    std::shared_ptr<shared> state_;
    std::mutex m_;
    std::map<std::string, std::weak_ptr<const std::string>> live_;
    // The recent ones, the newest first.
    std::list<std::pair<std::string, std::shared_ptr<const std::string>>> recent_;
    long long recentbytes_ = 0;
};

} // namespace boardsserver
