// A program this one started and keeps hold of: whether it still runs, a bounded wait for its
// end, and the end signal. The hold is on the process itself (a process descriptor of the
// started child), so it never reaches another process that later got the same number. It may
// also hold the child's lifeline: the writing end of a pipe whose reading end the child
// watches. The system closes it when this process ends in any way (a kill, a crash), and the
// child takes that hang-up as its end.
#pragma once

namespace platform {

class heldprogram {
public:
    // An empty hold: no process behind it (nothing started, or a test's stand-in start). It
    // counts as ended.
    heldprogram() = default;
    // Holds a child of this process that has not been collected yet (so its number is still
    // its own). Empty when the system gives no process descriptor.
    explicit heldprogram(int childpid, int lifeline = -1);
    heldprogram(heldprogram&& other) noexcept;
    heldprogram& operator=(heldprogram&& other) noexcept;
    heldprogram(const heldprogram&) = delete;
    heldprogram& operator=(const heldprogram&) = delete;
    ~heldprogram();

    // True while the process runs (stopped counts as running); one that has ended is collected.
    bool running();
    // True once the process has ended, waiting at most ms for it (0: only a look).
    bool waitforend(int ms);
    // Asks a running process to end (SIGTERM, never anything harder); true when it was sent.
    bool terminate();
    // The held process's number, 0 once it has been collected or when nothing is held. While
    // it is held and uncollected the number is surely that process's own.
    int process() const { return pidfd >= 0 ? pid : 0; }

private:
    void release();
    int pidfd = -1;
    int pid = 0;
    int lifeline = -1;
};

} // namespace platform
