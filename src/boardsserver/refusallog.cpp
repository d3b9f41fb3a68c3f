/*
 * Writes the first message of a kind at once and counts its repeats until flush() sums them up. A
 * period starts with a note but ends only in flush(), so that must be called regularly. Both write
 * after releasing the lock, so a slow log does not hold up other threads.
 */
#include "boardsserver/refusallog.h"

namespace boardsserver {

namespace {
// Kinds kept apart in one minute: the library's texts vary, so their number is bounded.
constexpr std::size_t mostkinds = 32;
} // namespace

refusallog::refusallog(std::function<void(const std::string&)> write, long long periodms)
    : write_(std::move(write)), periodms_(periodms) {}

void refusallog::note(const std::string& what, long long now) {
    std::string line;
    {
        std::lock_guard<std::mutex> hold(m_);
        if (began_ < 0) began_ = now;
        const auto found = counted_.find(what);
        if (found != counted_.end()) {
            ++found->second;
            return;
        }
        // Kinds already listed are still counted above; a new one beyond the bound loses its text.
        if (counted_.size() >= mostkinds) {
            ++others_;
            return;
        }
        // Starts at 0 because this first one is written now: five notes give "4 more".
        counted_.emplace(what, 0);
        line = what;
    }
    write_(line);
}

void refusallog::flush(long long now) {
    std::string line;
    {
        std::lock_guard<std::mutex> hold(m_);
        if (began_ < 0 || now - began_ < periodms_) return;
        for (const auto& [what, repeats] : counted_)
            if (repeats) line += (line.empty() ? "" : "; ") + std::to_string(repeats) + " more: " + what;
        if (others_) line += (line.empty() ? "" : "; ") + std::to_string(others_) + " more of other kinds";
        counted_.clear();
        others_ = 0;
        began_ = -1;
    }
    if (!line.empty()) write_("in the last minute, " + line);
}

} // namespace boardsserver
