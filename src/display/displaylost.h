// The display going away: the X server ends (a crash, a log-out, a shut-down) while the program
// runs. The toolkit notices the broken connection in its event processing on the window's
// thread, says so on the message channel and ends the process with exit(1), whose static
// destructors then run after the toolkit's own are gone, and nothing of the program's end runs.
// That message is the last moment the program has. The handler installed here takes every
// message on to the handler that was there before; then, on the window's thread, it asks the X
// connection itself (not the text) whether it is broken and, when it is, runs the program's end
// right there, and the process ends with the status the end gives, never back in the toolkit.
// A connection of the X library found broken on the window's thread (the toolkit's, or one a
// part of the program opened) comes to the library's handler of broken connections first, which
// would end the process the same way: that handler is replaced too and runs the same end.
//
// The end runs inside the toolkit's event processing: it must not run the event processing
// again (a nested loop, processEvents, a message window), since that meets the broken connection
// once more and the toolkit, which hands the messages of a running handler straight to the
// error channel, calls its exit: a handler registered with the listener then ends the process
// at once, status 1, before the static destructors. The end shows nothing and waits for no
// press. Calls to the X server on the broken connection fail without waiting and may stay.
#pragma once
#include <functional>

class QObject;

namespace display {

// From now on `ended` runs, once, when the owner's thread (the window's) meets the broken X
// connection; the process then ends with the status it returns, or `ended` ends it itself. It
// listens as long as `owner` lives; one listener per process. Call it on the window's thread
// once the application object exists; on a platform other than X11 nothing is installed.
void ondisplaylost(QObject* owner, std::function<int()> ended);

} // namespace display
