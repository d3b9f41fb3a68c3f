// The signals that end a program of the system from outside: SIGTERM (the system shutting
// down, the session logging out, the main program ending the keyboard it started), SIGHUP (the
// terminal it runs in gone, the session's scope stopped) and SIGINT (Ctrl+C in that terminal).
// The first of them is handed to the window's thread: its event loop, or whatever nested loop
// runs then (a message window or a tool window waiting for an answer), calls the listener, so
// that the program ends in order. The handler does nothing but write one byte to a pipe and mark
// the end on the program's one-copy lock (process/copylock.h), when it holds one.
// Signals that come after it, of any of the three, from the same sender or another, join that
// end and change nothing: a session's stop sends SIGTERM and at once SIGHUP to every process.
// Only one that comes more than joinwindow after the first ends the program at once, by that
// signal: an end that has not closed by then is held up, and the window's thread may be stuck.
// SIGHUP and SIGINT ignored when the program started stay ignored; SIGTERM is always caught,
// and the three are taken also when the program was started with them blocked.
#pragma once
#include <chrono>
#include <csignal>
#include <functional>

class QObject;

namespace process {

// The signals caught.
inline constexpr int endsignals[] = {SIGTERM, SIGHUP, SIGINT};

// How long after the first signal a later one still joins the end, counted from the first
// (those joined do not extend it). Well beyond any end in order: about 0.1 s, a display-lost one
// under 1 s on a loaded machine, and the main program's SIGTERM to a keyboard program it started
// that has not ended comes at most about 1.5 s into the main program's end (its answers and its
// grace), which must join that keyboard program's own end.
inline constexpr std::chrono::milliseconds joinwindow{3000};

// Installs the handlers and makes the pipe; once per process (later calls do nothing), first
// thing in main, before any other thread exists. A signal that comes before anyone listens
// waits in the pipe for the listener. The handlers stay for the whole life of the process.
void catchendsignals();

// From now on `ended` runs on the calling thread, from its event loop, with the number of the
// first signal that came; once. It listens as long as `owner` lives. One listener per process.
void onendsignal(QObject* owner, std::function<void(int signal)> ended);

// The number of the first end signal that came, 0 while none has: also one still waiting in the
// pipe for the loop. Any thread.
int endsignalcame();

} // namespace process
