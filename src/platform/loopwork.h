// The window thread's own work between two of its returns to the event loop, by the thread's own
// processor clock: a stretch ends each time the loop begins a round (about to wait for events) or
// ends one (awake again), also in a loop run inside a handler, and the longest stretch is kept.
// That is how long the thread kept everything else waiting, the window manager's ping and a
// teacher's next tap among it, not counting the time a busy machine gave its processor to others
// or the loop slept. Kept only when asked (the tests ask): VIMRANO_LOOPWORK names a file the
// figures are kept in, for a watcher in another process.
#pragma once
#include <atomic>
#include <cstdint>

namespace platform {

// A watcher starts a watch anew by setting `from`: the work the thread did before that moment of
// its processor clock counts for nothing, also in a stretch that was under way then. The thread
// alone writes the other figures, so a watch begun while a stretch ends loses nothing.
struct loopwork {
    std::atomic<std::int64_t> longest{0};   // the longest stretch ended since `longestfrom`, in nanoseconds
    std::atomic<std::int64_t> stretches{0}; // the stretches ended so far
    std::atomic<std::int64_t> since{0};     // the thread's processor time when the present stretch began
    std::atomic<std::int64_t> process{0};   // the process's id
    std::atomic<std::int64_t> thread{0};    // the thread's id, as the system names it
    std::atomic<std::int64_t> from{0};      // the watcher's start, by the thread's processor clock
    std::atomic<std::int64_t> longestfrom{0}; // the start `longest` was kept from
};
static_assert(std::atomic<std::int64_t>::is_always_lock_free, "the figures are shared between processes");

// Watches the calling thread's event loop into `into`, which outlives the thread's dispatcher.
void watchloopwork(loopwork& into);

// Watches the calling thread's loop into the file VIMRANO_LOOPWORK names, made as long as a
// `loopwork` and cleared first; nothing without the variable. False when it names a file that
// could not be made.
bool watchloopworkifasked();

// The processor time the calling thread has used, in nanoseconds.
std::int64_t threadprocessortime();

} // namespace platform
