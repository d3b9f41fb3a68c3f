// The signals that end the program from outside: SIGTERM (the system shutting down, the session
// logging out), SIGHUP (the terminal it runs in gone) and SIGINT (Ctrl+C in that terminal).
// The first of them is handed to the window's thread: its event loop, or whatever nested loop
// runs then (a message window or a tool window waiting for an answer), calls the listener, so
// that the program ends in order. The handler does nothing but write one byte to a pipe. A
// second signal ends the program at once, by that signal: whoever sent it is waiting. A signal
// that was ignored when the program started stays ignored.
#pragma once
#include <functional>

class QObject;

namespace platform {

// Installs the handlers and makes the pipe; once per process (later calls do nothing), as early
// as can be. A signal that comes before anyone listens waits in the pipe for the listener.
void catchendsignals();

// From now on `ended` runs on the calling thread, from its event loop, with the number of the
// first signal that came; once. It listens as long as `owner` lives. One listener per process.
void onendsignal(QObject* owner, std::function<void(int signal)> ended);

} // namespace platform
