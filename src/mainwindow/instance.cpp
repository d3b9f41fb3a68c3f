#include "mainwindow/instance.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace mainwindow {

namespace {
// The user at the other end of a connected local socket: for a server the client, for a
// client the process that serves the socket.
bool samepeer(QLocalSocket* socket) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    const int fd = int(socket->socketDescriptor());
    return fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred &&
           cred.uid == getuid();
}
} // namespace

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
    if (path.empty()) return false;
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(path));
    if (!socket.waitForConnected(500)) return false;
    if (!samepeer(&socket)) {
        // A socket another user serves is no copy of ours: the start goes on.
        socket.abort();
        return false;
    }
    socket.write("forward\n");
    socket.waitForBytesWritten(500);
    socket.disconnectFromServer();
    return true;
}

QLocalServer* listenforinstances(const std::function<void()>& comeforward) {
    const std::string path = instancesocketpath();
    if (path.empty()) return nullptr;
    auto* server = new QLocalServer();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(QString::fromStdString(path))) {
        // A socket left by a copy that crashed: nobody answers on it, so it may go.
        QLocalServer::removeServer(QString::fromStdString(path));
        if (!server->listen(QString::fromStdString(path))) {
            delete server;
            return nullptr;
        }
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server, comeforward] {
        while (QLocalSocket* peer = server->nextPendingConnection()) {
            const bool ok = samepeer(peer);
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            if (!ok) {
                peer->abort();
                continue;
            }
            QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer, comeforward] {
                if (peer->readAll().startsWith("forward") && comeforward) comeforward();
            });
        }
    });
    return server;
}

} // namespace mainwindow
