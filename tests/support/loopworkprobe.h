// How long a window thread worked at most without a return to its event loop, by the thread's own
// processor clock (platform/loopwork.h): the longest stretch ended so far, and the one under way
// counted with its age, so a thread that never comes back counts too. A busy machine does not
// lengthen it, as it lengthens the time a ping takes to come back; that time is a benchmark's
// figure (bench/).
#pragma once
#include <sys/mman.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

// By its place: the tests of the program as a whole link none of its modules.
#include "../../src/platform/loopwork.h"

// The longest the window's thread may work before it takes its events again: on an idle machine
// a desktop's ping, a tap, a repaint are all answered within a quarter of a second.
inline constexpr std::chrono::milliseconds workbound{250};

// The figures of the calling thread's own loop (a test's window thread), watched from the first
// call on.
inline platform::loopwork& ownloopwork() {
    static platform::loopwork own;
    [[maybe_unused]] static const bool watched = (platform::watchloopwork(own), true);
    return own;
}

// Works `ms` of the calling thread's processor time: work a busy machine stretches in time, but
// not in amount.
inline void workfor(std::chrono::milliseconds ms) {
    const std::int64_t until = platform::threadprocessortime() + std::int64_t(ms.count()) * 1000000;
    volatile std::uint64_t sink = 0;
    while (platform::threadprocessortime() < until)
        for (int i = 0; i < 10000; ++i) sink = sink * 6364136223846793005u + 1;
}

struct loopworkprobe {
    // The program `pid`'s figures, in the file it was given as VIMRANO_LOOPWORK: waits up to
    // `wait` for the program to have made it.
    loopworkprobe(const std::string& file, std::int64_t pid,
                  std::chrono::milliseconds wait = std::chrono::milliseconds(30000)) {
        const auto end = std::chrono::steady_clock::now() + wait;
        do {
            map(file);
            if (w && w->process.load() == pid && w->thread.load() != 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < end);
        if (w && w->process.load() != pid) unmap();
        if (w) reset();
    }
    // This process's own thread's figures, watched by `own`.
    explicit loopworkprobe(platform::loopwork& own) : w(&own) { reset(); }
    ~loopworkprobe() { unmap(); }
    loopworkprobe(const loopworkprobe&) = delete;
    loopworkprobe& operator=(const loopworkprobe&) = delete;

    bool ok() const { return w != nullptr; }

    // The longest stretch since the last reset, the one under way counted with its age. The
    // stretch under way is read first: one that ends meanwhile has its figure kept by then.
    std::chrono::milliseconds longest() const {
        if (!w) return std::chrono::milliseconds::max();
        const std::int64_t since = w->since.load();
        std::int64_t most = w->longestfrom.load() == w->from.load() ? w->longest.load() : 0;
        if (const std::int64_t now = runtime(); now > 0) most = std::max(most, now - std::max(since, mark));
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(most));
    }
    // The stretches ended so far: a loop that never turned proves nothing.
    std::int64_t stretches() const { return w ? w->stretches.load() : 0; }
    // Forgets what was seen so far (a start that was slow before the watched task began); a
    // stretch under way counts from now on, also once it has ended. The thread keeps its figures
    // from the mark on itself: a stretch that ends while the mark is set is never lost.
    void reset() {
        if (!w) return;
        mark = runtime();
        w->from.store(mark);
    }

private:
    // The thread's processor time as the system keeps it for any watcher (it may lag behind the
    // thread's own clock by a scheduler tick); 0 when it cannot be read.
    std::int64_t runtime() const {
        std::ifstream in("/proc/" + std::to_string(w->process.load()) + "/task/" + std::to_string(w->thread.load()) +
                         "/schedstat");
        std::int64_t ns = 0;
        return in >> ns ? ns : 0;
    }
    void map(const std::string& file) {
        if (shared) return;
        const int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st {};
        if (fstat(fd, &st) == 0 && st.st_size >= off_t(sizeof(platform::loopwork))) {
            void* m = mmap(nullptr, sizeof(platform::loopwork), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (m != MAP_FAILED) {
                shared = m;
                w = static_cast<platform::loopwork*>(m);
            }
        }
        close(fd);
    }
    void unmap() {
        if (shared) munmap(shared, sizeof(platform::loopwork));
        shared = nullptr;
        w = nullptr;
    }

    void* shared = nullptr;
    platform::loopwork* w = nullptr;
    std::int64_t mark = 0;
};
