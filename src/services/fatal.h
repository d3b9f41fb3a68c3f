// The fatal stops: a message, the exit clean-up, and the end of the process.
#pragma once
#include <functional>
#include <stdexcept>

namespace services {

// A stop asked for on a thread other than the program's first (the window's) thread. No window
// may be shown from there and the program is not ended from there: the stop is thrown as this
// instead, before any handler or message, and the thread's owner hands it to the window's
// thread as an error of its work.
struct stopawayfromwindow : std::runtime_error {
    explicit stopawayfromwindow(int text) : std::runtime_error("stop asked for on a worker thread"), textnumber(text) {}
    int textnumber; // the text the stop would have shown
};

// When set, a handler replaces the whole stop (tests install handlers that record the call
// and throw, so that a stop can be observed). When a handler returns, the process ends.
inline std::function<void()> diskfailurehandler;
inline std::function<void()> memoryfailurehandler;

inline constexpr int textdiskfailure = 7;
inline constexpr int textmemoryfailure = 120;

// Text 7 (the disk keeps failing) or 120 (no memory), then the clean-up and the end. On any
// thread but the window's, all three throw stopawayfromwindow instead.
[[noreturn]] void diskfailure();
[[noreturn]] void memoryfailure();

// The stop itself: text n of the current language (English while no table is loaded) in the
// message window with an OK button, then fatalend. A stop that starts while another is showing
// its message skips the message.
[[noreturn]] void fatalstop(int textnumber);

// The rest of a fatal stop once its message is answered, or cut short by an end signal or the
// loss of the display: what the run can still keep (lifecycle's keepbeforestop, once per
// process, also when a stop comes again from inside it), then restoresystem, then the end with
// exit code 1.
[[noreturn]] void fatalend();

// Ends the process at once: no window gets its closing events and nothing more is saved.
// Tests may replace the end; a replacement must not return (it throws).
inline std::function<void(int code)> endprogramhook;
[[noreturn]] void endprogram(int code);

// True while a fatal stop runs (tests reset it after a replaced end threw).
inline bool fatalstopunderway = false;

} // namespace services
