// One running copy per user and display: a second start asks the running copy to come
// forward and ends. The copies meet on a local socket in the user's runtime folder (or, when
// that folder is missing, not ours, or open to others' writing, a private folder of our own);
// the running copy answers only peers of the same user and a starting copy talks only to a
// running copy of the same user. The running copy answers each start, one line: "forward" (it
// comes forward) or, once its end has begun, "ending"; a start met by "ending" waits for that
// copy to be gone and then runs itself, so that a start during an end is never lost.
#pragma once
#include <functional>
#include <string>

class QLocalServer;

namespace mainwindow {

// How long (ms) a start waits for the running copy's answer. A copy that does not answer in
// time (its window's thread held up) keeps the request and comes forward once it can.
inline constexpr int instanceanswerwait = 2000;
// How long (ms) a start waits for an ending copy to be gone: far longer than any end, also one
// held up by a folder that hangs and the message that follows it.
inline constexpr int instanceendwait = 20000;

// What a start found.
enum class copyfound {
    none,       // no copy runs (any more): this start runs
    forward,    // a running copy was asked to come forward (or holds the request): this start ends
    stillending // a copy that is ending did not end in time, or this start was itself asked to end
                // while it waited: this start ends
};

std::string instancesocketpath();
// Asks a running copy to come forward. An ending copy is waited for (at most `endwait` ms, in
// short steps, each looking for an end signal to this program) and then asked again: a copy
// started meanwhile is the one to come forward.
copyfound showprevinstance(int answerwait = instanceanswerwait, int endwait = instanceendwait);
// Serves the socket. To a peer of the same user that asks: "ending" once this program's end has
// begun (an end signal came, even one still waiting for the loop, the system asked for the end,
// the clean-up or a stop is under way, or `ending` says so), else `comeforward` runs and the
// answer is "forward".
QLocalServer* listenforinstances(const std::function<void()>& comeforward, const std::function<bool()>& ending = {});

} // namespace mainwindow
