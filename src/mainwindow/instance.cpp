#include "mainwindow/instance.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "kbwire/kbwire.h"
#include "platform/system.h"
#include "process/endsignals.h"
#include "services/fatal.h"
#include "services/lifecycle.h"

namespace mainwindow {

namespace {

// The longest single step (ms) of the wait for an ending copy: an end signal to this program is
// seen within it.
constexpr int endwaitstep = 50;

// A chain of copies each ending as the next start meets it has an end too.
constexpr int mostrounds = 4;

// Waits at most `endwait` ms for the copy that answered to be gone; false when it is not, or
// when this program was asked to end meanwhile.
bool waitgone(const platform::peeranswer& answer, int endwait) {
    if (!answer.gone) return true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(endwait);
    for (;;) {
        if (process::endsignalcame()) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (answer.gone(int(std::clamp<long long>(left, 0, endwaitstep)))) return !process::endsignalcame();
        if (left <= 0) return false;
    }
}

} // namespace

std::string instancesocketpath() {
    // The private folder the keyboard link uses too: the runtime folder when it is ours and
    // nobody else may put a name into it, else a private folder of our own in the temporary
    // folder.
    const std::string folder = kbwire::kbruntimefolder();
    if (folder.empty()) return "";
    std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    for (char& c : display)
        if (c == '/' || c == ':') c = '_';
    return folder + "/vimrano-instance" + display;
}

copyfound showprevinstance(int answerwait, int endwait) {
    const std::string path = instancesocketpath();
    // A socket another user serves is no copy of ours: the start goes on.
    if (path.empty()) return copyfound::none;
    for (int round = 0; round < mostrounds; ++round) {
        const platform::peeranswer a = platform::os.askpeer(path, "forward\n", answerwait);
        if (!a.reached) return copyfound::none;
        if (a.answer == "forward") return copyfound::forward;
        // Silent and still connected: a copy whose window's thread is held up, not an ending
        // one (that answers, or its connection goes with it). It has the request.
        if (a.answer != "ending" && !a.closed) return copyfound::forward;
        // Ending: its board and settings are written at its end, and its lock of the data folder
        // goes only with it. Nothing of this start touches them before it is gone.
        if (!waitgone(a, endwait)) return copyfound::stillending;
    }
    return copyfound::none;
}

QLocalServer* listenforinstances(const std::function<void()>& comeforward, const std::function<bool()>& ending) {
    const std::string path = instancesocketpath();
    if (path.empty()) return nullptr;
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
