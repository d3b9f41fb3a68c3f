// Log lines for what repeats without bound (refused requests, closed connections, the HTTP
// library's complaints): the first of each kind in a minute is written at once, the rest are
// counted and written as one summary line when the minute is over.
#pragma once
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace boardsserver {

class refusallog {
public:
    // `write` takes one line; a minute is `periodms` long.
    explicit refusallog(std::function<void(const std::string&)> write, long long periodms = 60000);

    // One more of this kind; `now` in steady milliseconds.
    void note(const std::string& what, long long now);
    // Writes the summary once the minute that began with its first kind is over.
    void flush(long long now);

private:
    const std::function<void(const std::string&)> write_;
    const long long periodms_;
    std::mutex m_;
    long long began_ = -1;                      // the minute's first note; -1: none yet
    std::map<std::string, long long> counted_;  // the kinds seen in this minute, each its repeats
    long long others_ = 0;                      // repeats of kinds beyond the bounded list
};

} // namespace boardsserver
