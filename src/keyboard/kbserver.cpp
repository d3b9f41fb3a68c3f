#include "keyboard/kbserver.h"

#include <algorithm>

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include "kbwire/kbwire.h"
#include "keyboard/keyboard.h"
#include "process/copylock.h"

namespace keyboard {

bool kbtakelock(const std::string& folder) {
    if (folder.empty()) return false;
    return process::takecopylock(folder + "/" + kbwire::kblockfile()).how == process::copylook::taken;
}

void kbdroplock() { process::dropcopylock(); }

kbserver::kbserver(keyboard& window) : window(window), server(new QLocalServer(this)) {
    connect(server, &QLocalServer::newConnection, this, [this] { accept(); });
    relistentimer.setInterval(relistenstep);
    connect(&relistentimer, &QTimer::timeout, this, [this] { relisten(); });
}

kbserver::~kbserver() {
    relistentimer.stop();
    server->close();
}

bool kbserver::listen(const std::string& where) {
    if (where.empty()) return false;
    path = where;
    QLocalServer::removeServer(QString::fromStdString(path));
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(QString::fromStdString(path))) return false;
    relistentimer.start();
    return true;
}

bool kbserver::listening() const { return server->isListening(); }

void kbserver::relisten() {
    // The toolkit closes the listening socket for good when taking a connection fails; a
    // failure to open it again (still no file descriptor to spare) is tried at the next step.
    if (server->isListening()) return;
    QLocalServer::removeServer(QString::fromStdString(path));
    server->listen(QString::fromStdString(path));
}

void kbserver::accept() {
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        if (!kbwire::kbsamepeeruser(int(socket->socketDescriptor()))) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readfrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            forget(socket);
            socket->deleteLater();
        });
        connect(socket, &QObject::destroyed, this, [this, socket] { forget(socket); });
    }
}

void kbserver::readfrom(QLocalSocket* socket) {
    std::string* buffer = &buffers[socket];
    const QByteArray bytes = socket->readAll();
    buffer->append(bytes.constData(), std::size_t(bytes.size()));
    std::size_t waiting = 0;
    for (const request& r : queue)
        if (r.peer == socket) ++waiting;
    std::string payload;
    for (;;) {
        const kbwire::kbframestate state = kbwire::kbtakeframe(*buffer, payload);
        if (state == kbwire::kbframestate::incomplete) break;
        if (state == kbwire::kbframestate::bad || ++waiting > peerqueuelimit || queue.size() >= queuelimit) {
            // No frame of the link, or more than a peer that waits for its answers sends:
            // the peer goes, and what it asked with it.
            forget(socket);
            socket->abort();
            return;
        }
        queue.push_back({socket, payload});
        queuepeak = std::max(queuepeak, queue.size());
    }
    next();
}

void kbserver::forget(QLocalSocket* socket) {
    buffers.erase(socket);
    std::erase_if(queue, [socket](const request& r) { return r.peer.isNull() || r.peer == socket; });
}

void kbserver::answer(QLocalSocket* peer, const std::string& text) {
    if (!peer || peer->state() != QLocalSocket::ConnectedState) return;
    const std::string frame = kbwire::kbframe(text);
    peer->write(frame.data(), qint64(frame.size()));
    peer->flush();
}

void kbserver::next() {
    // One request at a time, in the order they came: an execute never starts while an
    // earlier one (its rebuild and pause) is still running.
    while (!queue.empty() &&
           (queue.front().peer.isNull() || queue.front().peer->state() != QLocalSocket::ConnectedState))
        queue.pop_front(); // a peer that went asks for nothing any more
    if (busy || queue.empty()) return;
    request r = queue.front();
    queue.pop_front();
    ++handled;
    if (r.payload == "Rsiz") {
        answer(r.peer, "D" + window.siz);
        QTimer::singleShot(0, this, [this] { next(); });
        return;
    }
    if (r.payload.empty() || r.payload[0] != 'E') {
        QTimer::singleShot(0, this, [this] { next(); });
        return;
    }
    busy = true;
    QPointer<QLocalSocket> peer = r.peer;
    window.linkexecute(r.payload.substr(1), [this, peer] {
        answer(peer, "A");
        busy = false;
        QTimer::singleShot(0, this, [this] { next(); });
    });
}

} // namespace keyboard
