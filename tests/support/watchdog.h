// A guard against a hang in a test: work that must end at all runs while a watchdog waits
// beside it; if the work has not ended after a generous bound, the watchdog names the work
// and aborts the test program. The bound is far above any time the work needs however slow
// the machine, so it never decides a result, it only keeps a runaway loop from blocking the
// suite until CTest's own timeout.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

class watchdog {
public:
    // Arms the watchdog for the first piece of work.
    watchdog(std::string what, std::chrono::seconds bound) : bound_(bound) {
        arm(std::move(what));
        guard_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            while (!done_) {
                const auto deadline = deadline_;
                if (ended_.wait_until(lock, deadline, [&] { return done_ || deadline_ != deadline; })) continue;
                std::fprintf(stderr, "watchdog: \"%s\" did not end within %lld s\n", what_.c_str(),
                             static_cast<long long>(bound_.count()));
                std::abort();
            }
        });
    }
    // Starts the bound afresh for the next piece of work, named for the message.
    void arm(std::string what) {
        {
            std::lock_guard lock(mutex_);
            what_ = std::move(what);
            deadline_ = std::chrono::steady_clock::now() + bound_;
        }
        ended_.notify_one();
    }
    ~watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_one();
        guard_.join();
    }
    watchdog(const watchdog&) = delete;
    watchdog& operator=(const watchdog&) = delete;

private:
    const std::chrono::seconds bound_;
    std::string what_;
    std::chrono::steady_clock::time_point deadline_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread guard_;
};

} // namespace testsupport
