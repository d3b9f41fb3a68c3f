#include "platform/system.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMimeData>
#include <QPixmap>
#include <QPrinter>
#include <QProcess>
#include <QScreen>
#include <QStringList>
#include <QTimer>

namespace platform {

namespace {

QClipboard* clipboard() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

QStringList arguments(const std::vector<std::string>& argv) {
    QStringList args;
    for (std::size_t i = 1; i < argv.size(); ++i) args << QString::fromStdString(argv[i]);
    return args;
}

// The user at the other end of a connected local socket: for a server the client, for a
// client the process that serves the socket.
bool samepeer(QLocalSocket* socket) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    const int fd = int(socket->socketDescriptor());
    return fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred &&
           cred.uid == getuid();
}

// The longest line a peer may send on the copies' socket; one that sends more without a line's
// end is cut off.
constexpr qint64 longestline = 4096;

} // namespace

bool realclipboardhasimage() {
    QClipboard* c = clipboard();
    if (!c) return false;
    const QMimeData* m = c->mimeData();
    return m && m->hasImage();
}

QImage realclipboardimage() {
    QClipboard* c = clipboard();
    return c ? c->image() : QImage();
}

void realsetclipboardimage(const QImage& image) {
    QClipboard* c = clipboard();
    if (!c) return;
    c->clear();
    if (!image.isNull()) c->setImage(image);
}

std::unique_ptr<QPrinter> realnewprinter() { return std::make_unique<QPrinter>(QPrinter::HighResolution); }

bool realstartprogram(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    return QProcess::startDetached(QString::fromStdString(argv[0]), arguments(argv));
}

std::optional<heldprogram> realstartheld(const std::vector<std::string>& argv) {
    if (argv.empty()) return std::nullopt;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // A child of this process, in a session of its own: no signal meant for this program's
    // terminal reaches it. As a child it keeps its process number until this program collects
    // it, so the descriptor taken next is surely its own.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    // Its lifeline: the reading end at a fixed descriptor in the child, the writing end held
    // here alone (closed at every start of another program, so no other child keeps it open).
    // The system closes it when this process ends in any way; the child watches for that.
    int line[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (::pipe2(line, O_CLOEXEC) == 0) {
        // Kept clear of the child's fixed descriptor, so the copy onto it clears close-on-exec.
        if (line[0] <= lifelinechild) {
            const int moved = ::fcntl(line[0], F_DUPFD_CLOEXEC, lifelinechild + 1);
            ::close(line[0]);
            line[0] = moved;
        }
        if (line[0] < 0 || posix_spawn_file_actions_adddup2(&actions, line[0], lifelinechild) != 0) {
            if (line[0] >= 0) ::close(line[0]);
            ::close(line[1]);
            line[0] = line[1] = -1;
        }
    }
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (line[0] >= 0) ::close(line[0]);
    if (failed) {
        if (line[1] >= 0) ::close(line[1]);
        return std::nullopt;
    }
    return heldprogram(pid, line[1]);
}

bool realstartwatched(const std::vector<std::string>& argv, int patience, const std::function<void()>& succeeded) {
    if (argv.empty()) return false;
    // The program reports later whether it did its work; the window goes on meanwhile,
    // however long it takes. One that is still running after a while counts as succeeded
    // (an opener may stay until the program it started ends).
    auto* p = new QProcess;
    auto told = std::make_shared<bool>(false);
    auto tell = [told, succeeded] {
        if (*told) return;
        *told = true;
        if (succeeded) succeeded();
    };
    QObject::connect(p, &QProcess::finished, p, [p, tell](int code, QProcess::ExitStatus status) {
        if (status == QProcess::NormalExit && code == 0) tell();
        p->deleteLater();
    });
    QTimer::singleShot(patience, p, tell);
    QObject::connect(p, &QProcess::errorOccurred, p, [p](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) p->deleteLater();
    });
    p->start(QString::fromStdString(argv[0]), arguments(argv));
    return true;
}

peeranswer realaskpeer(const std::string& path, const QByteArray& message, int patience) {
    peeranswer a;
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(path));
    if (!socket.waitForConnected(500)) return a;
    if (!samepeer(&socket)) {
        // A socket another user serves is none of ours.
        socket.abort();
        return a;
    }
    a.reached = true;
    socket.write(message);
    socket.waitForBytesWritten(500);
    const QDeadlineTimer deadline(std::max(patience, 0));
    while (!socket.canReadLine()) {
        if (socket.state() != QLocalSocket::ConnectedState) {
            a.closed = true;
            break;
        }
        if (deadline.hasExpired() || socket.bytesAvailable() > longestline) break;
        socket.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 0)));
    }
    if (socket.canReadLine()) {
        a.answer = socket.readLine().chopped(1);
        a.closed = false;
    }
    socket.abort();
    return a;
}

QLocalServer* realservepeers(const std::string& path, const std::function<QByteArray(const QByteArray&)>& heard) {
    auto* server = new QLocalServer();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(QString::fromStdString(path))) {
        // A socket left by a server that is gone: the caller holds the lock that only a running
        // server holds, so nobody answers on it, and it may go.
        QLocalServer::removeServer(QString::fromStdString(path));
        if (!server->listen(QString::fromStdString(path))) {
            delete server;
            return nullptr;
        }
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server, heard] {
        while (QLocalSocket* peer = server->nextPendingConnection()) {
            const bool ok = samepeer(peer);
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            if (!ok) {
                peer->abort();
                continue;
            }
            QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer, heard] {
                while (peer->canReadLine()) {
                    const QByteArray answer = heard ? heard(peer->readLine().chopped(1)) : QByteArray();
                    if (answer.isEmpty()) continue;
                    // On its way now: the program may end before its loop runs again.
                    peer->write(answer + '\n');
                    peer->flush();
                }
                if (peer->bytesAvailable() > longestline) peer->abort();
            });
        }
    });
    return server;
}

int realmemoryload() {
    // One read of the whole file: this runs before and after every undo snapshot.
    char text[4096];
    const int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return 0;
    text[n] = 0;
    auto field = [&](const char* key) -> long long {
        const char* at = std::strstr(text, key);
        return at ? std::strtoll(at + std::strlen(key), nullptr, 10) : -1;
    };
    const long long total = field("MemTotal:"), available = field("MemAvailable:");
    if (total <= 0 || available < 0) return 0;
    return int((total - std::min(available, total)) * 100 / total);
}

QImage realgrabdesktop() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(0).toImage() : QImage();
}

} // namespace platform
