#include "mainwindow/instance.h"

#include <cstdlib>

#include "kbwire/kbwire.h"
#include "platform/system.h"

namespace mainwindow {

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

bool showprevinstance() {
    const std::string path = instancesocketpath();
    // A socket another user serves is no copy of ours: the start goes on.
    return !path.empty() && platform::os.tellpeer(path, "forward\n");
}

QLocalServer* listenforinstances(const std::function<void()>& comeforward) {
    const std::string path = instancesocketpath();
    if (path.empty()) return nullptr;
    return platform::os.servepeers(path, [comeforward](const QByteArray& text) {
        if (text.startsWith("forward") && comeforward) comeforward();
    });
}

} // namespace mainwindow
