#include "keyboard/kbserver.h"

#include <fcntl.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include "kbwire/kbwire.h"
#include "keyboard/keyboard.h"

namespace keyboard {

bool kbtakelock(const std::string& folder) {
    if (folder.empty()) return false;
    const std::string path = folder + "/" + kbwire::kblockname;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_SETLK, &lock) != 0) {
        ::close(fd);
        return false;
    }
    return true; // the descriptor stays open: the lock lasts as long as the process
}

kbserver::kbserver(keyboard& window) : window(window), server(new QLocalServer(this)) {
    connect(server, &QLocalServer::newConnection, this, [this] { accept(); });
}

kbserver::~kbserver() { server->close(); }

bool kbserver::listen(const std::string& path) {
    if (path.empty()) return false;
    QLocalServer::removeServer(QString::fromStdString(path));
    server->setSocketOptions(QLocalServer::UserAccessOption);
    return server->listen(QString::fromStdString(path));
}

void kbserver::accept() {
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        if (!kbwire::kbsamepeeruser(int(socket->socketDescriptor()))) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            std::string* buffer = &buffers[socket];
            const QByteArray bytes = socket->readAll();
            buffer->append(bytes.constData(), std::size_t(bytes.size()));
            std::string payload;
            for (;;) {
                const kbwire::kbframestate state = kbwire::kbtakeframe(*buffer, payload);
                if (state == kbwire::kbframestate::incomplete) break;
                if (state == kbwire::kbframestate::bad) {
                    buffer->clear();
                    socket->abort();
                    return;
                }
                queue.push_back({socket, payload});
            }
            next();
        });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this, socket] { buffers.erase(socket); });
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
    if (busy || queue.empty()) return;
    request r = queue.front();
    queue.pop_front();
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
