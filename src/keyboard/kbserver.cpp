#include "keyboard/kbserver.h"

#include <algorithm>
#include <vector>

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include "kbwire/kbwire.h"
#include "keyboard/keyboard.h"
#include "process/copylock.h"
#include "process/endsignals.h"

namespace keyboard {

bool kbtakelock(const std::string& folder, int patience) {
    if (folder.empty()) return false;
    const std::string path = folder + "/" + kbwire::kblockfile();
    const QDeadlineTimer deadline(std::max(patience, 0));
    for (;;) {
        const process::copylook look = process::takecopylock(path);
        if (look.how == process::copylook::taken) return true;
        // A running instance stays the one; an ending one is waited for, within the bound.
        if (look.how != process::copylook::held || !look.ending || deadline.hasExpired() ||
            process::endsignalcame())
            return false;
        // In short steps: a holder that is not told apart (0) is looked at again soon.
        process::waitforholder(look.holder, int(std::min<qint64>(deadline.remainingTime(), 50)));
    }
}

void kbdroplock() { process::dropcopylock(); }

kbserver::kbserver(keyboard& window) : window(window), server(new QLocalServer(this)) {
    window.onending = [this] { stop(); };
    window.onstate = [this] { report(); };
    connect(server, &QLocalServer::newConnection, this, [this] { accept(); });
    relistentimer.setInterval(relistenstep);
    connect(&relistentimer, &QTimer::timeout, this, [this] { relisten(); });
}

kbserver::~kbserver() {
    window.onending = nullptr;
    window.onstate = nullptr;
    relistentimer.stop();
    server->close();
}

void kbserver::stop() {
    if (ending) return;
    ending = true;
    process::markcopyending();
    relistentimer.stop();
    // Closing removes the socket's file; the lock, still held, goes only after it.
    server->close();
}

bool kbserver::listen(const std::string& where) {
    if (where.empty() || ending) return false;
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
    if (ending || server->isListening()) return;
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
    watchers.erase(socket);
    std::erase_if(queue, [socket](const request& r) { return r.peer.isNull() || r.peer == socket; });
}

void kbserver::drop(QLocalSocket* peer) {
    if (!peer) return;
    forget(peer);
    peer->abort();
}

void kbserver::report() {
    const std::string now = kbwire::kbreport(window.shown(), window.siz);
    // A write to a peer that has gone fails at once, and the toolkit then tells its close right
    // inside the write: the peer is forgotten (and may be deleted) while this runs. So the walk
    // goes over a copy, and each peer is looked up again before it is told.
    std::vector<QPointer<QLocalSocket>> told;
    told.reserve(watchers.size());
    for (const auto& [peer, last] : watchers)
        if (last != now) told.emplace_back(peer);
    for (const QPointer<QLocalSocket>& peer : told) {
        if (!peer) continue;
        const auto watcher = watchers.find(peer.data());
        if (watcher == watchers.end() || watcher->second == now) continue;
        watcher->second = now;
        answer(peer.data(), now);
    }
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
    if (r.payload == "W") {
        // Told now, and again at each change, until the peer goes.
        watchers[r.peer.data()].clear();
        report();
        QTimer::singleShot(0, this, [this] { next(); });
        return;
    }
    if (r.payload.empty() || r.payload[0] != 'E') {
        QTimer::singleShot(0, this, [this] { next(); });
        return;
    }
    // An end signal that came is the end begun, also before the loop has taken it.
    if (!ending && process::endsignalcame()) stop();
    const int command = keyboard::linkcommand(r.payload.substr(1));
    if (ending) {
        // Hidden and ending already: a hide or the exit is answered, nothing else is taken.
        if (command == 0 || command == 2)
            answer(r.peer, "A");
        else
            drop(r.peer);
        QTimer::singleShot(0, this, [this] { next(); });
        return;
    }
    busy = true;
    QPointer<QLocalSocket> peer = r.peer;
    window.linkexecute(r.payload.substr(1), [this, peer, command] {
        // A configuration during which the end began is not answered as if it would stay.
        if (ending && command < 0)
            drop(peer);
        else
            answer(peer, "A");
        busy = false;
        QTimer::singleShot(0, this, [this] { next(); });
    });
}

} // namespace keyboard
