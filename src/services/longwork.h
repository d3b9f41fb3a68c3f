// Long work off the window's thread. A task that can outlast a frame (decoding a big picture,
// reading a data file, an analysis and its chart, a print, packing a book) runs on a worker of
// its own while the window's thread waits for it in a loop of its own: that loop repaints, answers
// the window manager, runs the timers and the keyboard link, and takes an end signal at once (the
// program's orderly end runs from it, and the process's end drops the worker's result). The
// teacher's input is held meanwhile and handled once the work is done, as behind work on the
// window's thread: what could not be pressed during the work still cannot, and nothing the
// teacher does runs in the middle of the caller.
//
// The work gets what it needs as its own copies or as data nothing else changes meanwhile; it
// never touches a window, the board, the settings or a message. An exception it throws comes
// out of the wait on the window's thread.
#pragma once
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace services {

// Runs `work` on a worker and comes back with its result once it is done (see above). Called
// off the window's thread, or with no application running, it runs the work in place.
void waitforworker(const std::function<void()>& work);

template <class F>
auto waitforwork(F&& work) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
        waitforworker([&work] { work(); });
    } else {
        std::optional<R> result;
        waitforworker([&] { result.emplace(work()); });
        return std::move(*result);
    }
}

// A pause of the window's thread (a chosen row shown a moment, a step of an animation) taken in a
// loop of its own, as the wait for long work is: the window repaints, answers the window manager,
// runs the timers and takes an end signal meanwhile; the teacher's input is held until the pause
// is over and handled afterwards in its turn. Off the window's thread, or with no application
// running, the calling thread simply sleeps.
void pausewindow(int milliseconds);

// Whether the window's thread waits for a worker now: the teacher's input is held until it has
// done (what a test that acts as the teacher waits for).
bool waitingforwork();

// True on the application's own thread (the windows' thread).
bool onwindowthread();

} // namespace services
