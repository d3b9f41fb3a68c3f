// One copy of a program per user and display, decided by the kernel: a process-owned record
// lock (fcntl) on the first byte of a lock file in the user's private folder. The process that
// holds it is the copy; the kernel frees it the moment that process is gone, however it ends.
// The moment the copy's end begins it locks the second byte too: every start can see that it
// is ending without asking its window's thread, which may be held up by that very end.
//
// The lock file is opened by this module alone, once, and the descriptor stays open as long as
// the lock is held: a record lock goes with any close of its file by the process, so nothing
// else of the process may open or close it. One lock per process; a child made by fork holds
// none of its parent's.
#pragma once
#include <string>

#include <sys/types.h>

namespace process {

// What a try for the lock found.
struct copylook {
    enum state {
        taken, // this process holds the lock (now, or from before)
        held,  // another process holds it
        failed // no lock to be had: the file cannot be opened or made, is a link, or is not ours
    } how = failed;
    // The holder's process as the kernel names it (0 when unknown, as for one in another process
    // namespace), and whether its end has begun; only when held.
    pid_t holder = 0;
    bool ending = false;
};

// Tries once for the lock on `path` (made with mode 0600 when missing). A lock held on another
// file is given up first. A file the holder removed just while it was taken is let go, and the
// file that is named now tried again.
copylook takecopylock(const std::string& path);

// Whether this process holds the lock on `path`.
bool holdscopylock(const std::string& path);

// Marks the end of the copy that holds the lock: from now on every start sees it ending. Only
// async-signal-safe calls, so the end signals' handler calls it too; nothing without a lock.
void markcopyending();

// Waits at most `patience` ms for the process `holder` to be gone; true when it is (at once when
// it is gone already). A signal to this process ends the wait early. An unknown holder (0) is
// waited for the whole time; the caller tries for the lock again after each wait, so a process
// number already taken by another process costs one wait at most.
bool waitforholder(pid_t holder, int patience);

// At an orderly end: removes the lock file while still holding the lock (when it is still the
// file named there) and gives the lock up.
void dropcopylock();

} // namespace process
