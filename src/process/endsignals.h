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
// A first signal that the window's thread has not taken within endbound (its thread held up
// before any loop runs, as in a connection to a bus that never answers) ends the program at once
// by that signal, as a late second one does; an end that has begun is never cut short by it.
// The bound counts the time the window's thread is held up, not the time it waits for a
// processor: on a loaded machine a slow thread reaches its end in order, keeping the board.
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

// How long after the first signal the window's thread has to take the end (the listener called,
// or endbegins / takeendsignal) before the program ends by that signal: time in which it waits
// for a processor does not count, nor more than a fiftieth of this for a stretch in which the
// process had no turn at all (stopped). Beyond every part of the start between two looks for a
// signal when nothing hangs (a board converted, a bounded look at the buses), so that only a
// thread that is stuck meets it.
inline constexpr std::chrono::milliseconds endbound{5000};

// Installs the handlers and makes the pipe; once per process (later calls do nothing), first
// thing in main, before any other thread exists. A signal that comes before anyone listens
// waits in the pipe for the listener. The handlers stay for the whole life of the process.
// `bound`: endbound, shorter only in tests. Where the system gives no timer for it, a first
// signal waits for the window's thread as long as it takes.
void catchendsignals(std::chrono::milliseconds bound = endbound);

// From now on `ended` runs on the calling thread, from its event loop, with the number of the
// first signal that came; once. It listens as long as `owner` lives. One listener per process.
void onendsignal(QObject* owner, std::function<void(int signal)> ended);

// From now on, once an end signal came, the window system's events that reach the listener's
// thread (as `owner` lives) are dropped unhandled. An end needs none of them, and handling one
// may wait on the display (a property read back, a repaint, a window's new size, a sync): over a
// slow link the toolkit works through a burst of them, one reply at a time, before its loop gets
// back to the signal. Dropped, the burst passes at once and the loop reaches the end. Call it on
// the listener's thread, after onendsignal.
void dropwindoweventsonend(QObject* owner);

// The number of the first end signal that came, 0 while none has: also one still waiting in the
// pipe for the loop. Any thread.
int endsignalcame();

// While on, a first end signal ends the process at once with status 0, from its handler: for a
// wait of the start on the display's server before anything of the run is made or written (the
// wait is in the connection library and no loop or look would read the signal meanwhile). Call
// it after catchendsignals and after looking for a signal that came before; any thread.
void endquietlywhilewaiting(bool on);

// The end has begun on the window's thread (an orderly end, whatever asked for it): a signal
// that came or comes does not cut it short. The listener's call counts as this by itself.
// Async-signal-safe; any thread.
void endbegins();

// Long work on the listener's thread calls this between its steps (a thumbnail, a page, a
// slice of a data file, a file of a folder), each well under a second: when an end signal came
// that nobody has taken yet, the listener runs right here, as the loop would have run it once
// the work was done. Its end is taken before the work goes on, so the bound never cuts short
// work that takes its steps, however long the whole; a thread that takes none still meets it.
// The main program's listener runs its orderly end, which ends the process there. Nothing
// happens on another thread, without a listener, once the listener has run (a step inside the
// end's own work among them) or once an end has begun by any other path (the quit's writes, a
// stop, the start's looks). True when the listener ran and came back. Cheap while no signal came.
bool endstep();

// For the places that act on a signal no loop has read yet (the start's looks between its
// steps, the conversion of old boards between files): the number of the first end signal, 0
// while none came; when one came, the calling thread takes the end as endbegins says.
int takeendsignal();

} // namespace process
