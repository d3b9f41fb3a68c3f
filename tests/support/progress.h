// Waits that follow a process's own progress instead of a fixed time. On a crowded machine a
// start under the sanitizers took close to a minute of wall time for under three seconds of its
// own processor time: a fixed bound there measures the machine, not the program. Such a wait goes
// on while the process lives and is given processor time, and ends once it is gone, once it has
// had none for a long stretch (it waits on something that does not come), or at a generous end
// that only keeps a broken run from going on for ever.
#pragma once
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace progress {

using namespace std::chrono_literals;

// The processor time all the process's threads have had so far, in clock ticks; -1 once the
// process is gone (or only its exit status is left).
inline long long cputicks(long long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return -1;
    // The name in parentheses may hold spaces and parentheses of its own: the fields follow the last one.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(line.substr(close + 1));
    std::string state, skipped;
    fields >> state;
    if (state == "Z" || state == "X") return -1;
    // ppid, pgrp, session, tty, tpgid, flags and the four fault counts come before the times.
    for (int i = 0; i < 10; ++i) fields >> skipped;
    long long user = 0, system = 0;
    if (!(fields >> user >> system)) return -1;
    return user + system;
}

// Whether the process still lives and works, looked at again at each call: false once it is
// gone, once it has had no processor time for `idle`, or once `end` has passed since the watch began.
class watch {
public:
    explicit watch(long long pid, std::chrono::milliseconds idle = 30s, std::chrono::milliseconds end = 600s)
        : pid_(pid), idle_(idle), end_(end), ticks_(cputicks(pid)) {}
    bool working() {
        const auto now = std::chrono::steady_clock::now();
        const long long t = cputicks(pid_);
        if (t < 0) return false;
        if (t != ticks_) {
            ticks_ = t;
            moved_ = now;
        }
        return now - moved_ < idle_ && now - start_ < end_;
    }

private:
    long long pid_;
    std::chrono::milliseconds idle_, end_;
    long long ticks_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), moved_ = start_;
};

// Polls `holds` until it is true, while the process `pid` lives and works (see watch).
inline bool waitwhileworking(long long pid, const std::function<bool()>& holds,
                             std::chrono::milliseconds idle = 30s, std::chrono::milliseconds end = 600s) {
    watch w(pid, idle, end);
    while (!holds()) {
        if (!w.working()) return holds();
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

} // namespace progress
