#include "mainwindow/instance.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "kbwire/kbwire.h"
#include "platform/system.h"
#include "process/copylock.h"
#include "process/endsignals.h"
#include "services/fatal.h"
#include "services/lifecycle.h"

namespace mainwindow {

namespace {

// The longest single step (ms) of the wait for the copy that holds the lock: an end signal to
// this program, and a copy that starts serving its socket, are seen within it.
constexpr int waitstep = 50;

} // namespace

std::string instancesocketpath() {
    // The private folder the keyboard link uses too: the runtime folder when it is ours and
    // nobody else may put a name into it, else a private folder of our own in the temporary
    // folder.
    const std::string folder = kbwire::kbruntimefolder();
    if (folder.empty()) return "";
    // One name per display however DISPLAY spells it, told apart as the keyboard program tells
    // its own ("vimrano-instance_0" for ":0", ":0.0" and "unix:0"; "vimrano-instance" without a
    // display).
    const std::string tag = kbwire::displaytag(std::getenv("DISPLAY"));
    return folder + (tag.empty() ? "/vimrano-instance" : "/vimrano-instance_" + tag);
}

std::string instancelockpath() {
    const std::string socket = instancesocketpath();
    return socket.empty() ? "" : socket + ".lock";
}

copyfound showprevinstance(int answerwait, int endwait) {
    const std::string path = instancesocketpath();
    // No private folder: nobody can be met, and nothing decides; the start goes on.
    if (path.empty()) return copyfound::none;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(endwait, 0));
    // The holder whose socket said it is ending: it is not asked again.
    pid_t saidending = 0;
    for (;;) {
        if (process::takeendsignal()) return copyfound::stillending;
        const process::copylook look = process::takecopylock(path + ".lock");
        if (look.how == process::copylook::taken) return copyfound::none;
        if (look.how == process::copylook::failed) {
            std::fputs("Vimrano: the lock of the running copy cannot be had; this start runs without it.\n", stderr);
            return copyfound::none;
        }
        bool ending = look.ending || (saidending > 0 && look.holder == saidending);
        if (!ending) {
            const platform::peeranswer a = platform::os.askpeer(path, "forward\n", answerwait);
            if (a.reached && a.answer == "forward") return copyfound::forward;
            if (a.reached && a.answer == "ending") {
                saidending = look.holder;
                ending = true;
            } else if (a.reached && !a.closed) {
                // Silent and still connected, its end not begun: a copy whose window's thread is
                // held up. It has the request.
                std::fputs("Vimrano: the running copy did not answer in time; it comes forward once it can.\n", stderr);
                return copyfound::forward;
            }
            // Else its socket is not served: it is starting (the lock comes first) or gone.
        }
        // Its board and settings are written at its end, and its lock of the data folder goes
        // only with it: nothing of this start touches them before it is gone.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            std::fputs(ending ? "Vimrano: the running copy is still ending; this start ends.\n"
                              : "Vimrano: the running copy does not answer on its socket; this start ends.\n",
                       stderr);
            return copyfound::stillending;
        }
        process::waitforholder(look.holder, int(std::min<long long>(left, waitstep)));
    }
}

QLocalServer* listenforinstances(const std::function<void()>& comeforward, const std::function<bool()>& ending) {
    const std::string path = instancesocketpath();
    // Only the lock's holder serves the socket: any other would take it from the running copy.
    if (path.empty() || !process::holdscopylock(path + ".lock")) return nullptr;
    return platform::os.servepeers(path, [comeforward, ending](const QByteArray& line) -> QByteArray {
        if (!line.startsWith("forward")) return {};
        if (process::endsignalcame() || services::lifecycle.endasked || services::lifecycle.cleanupunderway ||
            services::fatalstopunderway || (ending && ending()))
            return "ending";
        if (comeforward) comeforward();
        return "forward";
    });
}

} // namespace mainwindow
