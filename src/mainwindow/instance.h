// One running copy per user and display. A lock decides which (process/copylock.h, a file beside
// the copies' socket in the user's private folder): the process that holds it is the running
// copy, and only it serves the socket, on which a later start asks it to come forward. The
// socket is in the user's runtime folder (or, when that folder is missing, not ours, or open to
// others' writing, a private folder of our own); the running copy answers only peers of the same
// user and a start talks only to a running copy of the same user. The running copy answers each
// start, one line: "forward" (it comes forward) or, once its end has begun, "ending"; its end is
// marked on the lock too, so a start sees it even while the end holds up the copy's window's
// thread. A start that finds the copy ending waits for the lock, which the kernel frees the
// moment that copy is gone, so that a start during an end is never lost.
#pragma once
#include <functional>
#include <string>

class QLocalServer;

namespace mainwindow {

// How long (ms) a start waits for the running copy's answer. A copy that is not ending and does
// not answer in time (its window's thread held up) keeps the request and comes forward once it
// can.
inline constexpr int instanceanswerwait = 2000;
// How long (ms) a start waits in all for a copy that holds the lock to end or to answer: far
// longer than any end, also one held up by a folder that hangs and the message that follows it.
inline constexpr int instanceendwait = 20000;

// What a start found.
enum class copyfound {
    none,       // no other copy runs (any more): this start holds the lock and runs
    forward,    // the running copy was asked to come forward (or holds the request): this start ends
    stillending // the copy that holds the lock did not end or answer in time (said on the error
                // channel), or this start was itself asked to end while it waited: this start ends
};

// The socket of the display's one copy in the private folder, named by the display as the
// keyboard program names its own; "" without a private folder.
std::string instancesocketpath();
// The lock file beside the socket.
std::string instancelockpath();
// Takes the lock, or asks the copy that holds it to come forward. A copy that is ending is
// waited for, and one whose socket is not served (still starting, or gone) asked again, in short
// steps, each looking for an end signal to this program and trying for the lock again, at most
// `endwait` ms in all. Without a private folder, or when the lock cannot be had at all (said on
// the error channel), the start runs.
copyfound showprevinstance(int answerwait = instanceanswerwait, int endwait = instanceendwait);
// Serves the socket, only while this process holds the lock (nullptr otherwise); a socket left
// by a copy that is gone is replaced. To a peer of the same user that asks: "ending" once this
// program's end has begun (an end signal came, even one still waiting for the loop, the system
// asked for the end, the clean-up or a stop is under way, or `ending` says so), else
// `comeforward` runs and the answer is "forward".
QLocalServer* listenforinstances(const std::function<void()>& comeforward, const std::function<bool()>& ending = {});

} // namespace mainwindow
