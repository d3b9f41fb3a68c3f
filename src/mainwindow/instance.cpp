#include "mainwindow/instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/system.h"

namespace mainwindow {

std::string instancesocketpath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder;
    struct stat st;
    // The runtime folder serves only when it is ours and nobody else may put a name into it.
    if (runtime && *runtime && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
        (st.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
        folder = runtime;
    } else {
        // No usable runtime folder: a private folder of our own under /tmp.
        folder = "/tmp/vimrano-" + std::to_string(getuid());
        mkdir(folder.c_str(), 0700);
        if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return "";
        chmod(folder.c_str(), 0700);
    }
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
