#include "fakekolvex.h"

#include <sys/socket.h>

#include <filesystem>
#include <map>

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include "services/kbframes.h"
#include "services/kblink.h"

struct fakekolvex::state {
    mutable std::mutex lock;
    std::string path;
    std::string sizetext;
    std::vector<std::string> requests;
    std::function<void(const std::string&)> handler;
    int refused = 0;
    int answerslate = 0;
    int watches = 0;
    bool visible = false;
    bool listening = false;
};

namespace {

// True when the peer has closed its end (a read would meet the end of the stream).
bool peerclosed(QLocalSocket* socket) {
    char byte;
    return ::recv(int(socket->socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// Lives in the server thread; everything below runs there.
class kolvexworker : public QObject {
public:
    explicit kolvexworker(std::shared_ptr<fakekolvex::state> s) : shared(std::move(s)) {}

    void begin(int delayms, const std::string& marker) {
        if (marker.empty()) {
            QTimer::singleShot(delayms, this, [this] { listen(); });
            return;
        }
        auto* poll = new QTimer(this);
        QObject::connect(poll, &QTimer::timeout, this, [this, poll, marker, delayms] {
            if (!std::filesystem::exists(marker)) return;
            poll->stop();
            QTimer::singleShot(delayms, this, [this] { listen(); });
        });
        poll->start(10);
    }

private:
    void listen() {
        const QString path = QString::fromStdString(shared->path);
        QLocalServer::removeServer(path);
        server = new QLocalServer(this);
        server->setSocketOptions(QLocalServer::UserAccessOption);
        QObject::connect(server, &QLocalServer::newConnection, this, [this] { accept(); });
        const bool ok = server->listen(path);
        std::lock_guard guard(shared->lock);
        shared->listening = ok;
    }

    void accept() {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            if (!services::kbsamepeeruser(int(socket->socketDescriptor()))) {
                {
                    std::lock_guard guard(shared->lock);
                    ++shared->refused;
                }
                socket->abort();
                socket->deleteLater();
                continue;
            }
            QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] { serve(socket); });
            QObject::connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
                pending.erase(socket);
                std::erase(watchers, socket);
                socket->deleteLater();
            });
        }
    }

    void serve(QLocalSocket* socket) {
        std::string& received = pending[socket];
        const QByteArray bytes = socket->readAll();
        received.append(bytes.constData(), std::size_t(bytes.size()));
        std::string request;
        for (;;) {
            const services::kbframestate state = services::kbtakeframe(received, request);
            if (state == services::kbframestate::incomplete) return;
            if (state == services::kbframestate::bad) {
                socket->abort();
                return;
            }
            if (request == "W") watchers.push_back(socket);
            if (request == "W") {
                // Told its state now, as the keyboard program tells it; not counted as a request.
                std::string report;
                {
                    std::lock_guard guard(shared->lock);
                    ++shared->watches;
                    report = services::kbreport(shared->visible, shared->sizetext);
                }
                const std::string frame = services::kbframe(report);
                socket->write(frame.data(), qint64(frame.size()));
                socket->flush();
                continue;
            }
            std::function<void(const std::string&)> handler;
            std::string sizetext;
            {
                std::lock_guard guard(shared->lock);
                shared->requests.push_back(request);
                if (request == "Ehide") shared->visible = false;
                if (request == "Etoggle") shared->visible = !shared->visible;
                if (request.find(";visible:1;") != std::string::npos) shared->visible = true;
                if (request.find(";visible:0;") != std::string::npos) shared->visible = false;
                handler = shared->handler;
                sizetext = shared->sizetext;
            }
            std::string answer;
            if (!request.empty() && request[0] == 'E') {
                if (handler) handler(request.substr(1));
                answer = "A";
            } else if (request == "Rsiz") {
                answer = "D" + sizetext;
            } else {
                socket->abort();
                return;
            }
            if (peerclosed(socket)) {
                std::lock_guard guard(shared->lock);
                ++shared->answerslate;
            }
            const std::string frame = services::kbframe(answer);
            socket->write(frame.data(), qint64(frame.size()));
            socket->flush();
            if (!pending.count(socket)) return; // the peer went while it was answered
        }
    }

public:
    void tell() {
        std::string report;
        {
            std::lock_guard guard(shared->lock);
            report = services::kbreport(shared->visible, shared->sizetext);
        }
        const std::string frame = services::kbframe(report);
        for (QLocalSocket* socket : watchers) {
            socket->write(frame.data(), qint64(frame.size()));
            socket->flush();
        }
    }

private:
    std::vector<QLocalSocket*> watchers;
    std::shared_ptr<fakekolvex::state> shared;
    QLocalServer* server = nullptr;
    std::map<QLocalSocket*, std::string> pending;
};

} // namespace

fakekolvex::fakekolvex(std::string path, std::string sizetext) : shared(std::make_shared<state>()) {
    shared->path = std::move(path);
    shared->sizetext = std::move(sizetext);
    thread = new QThread;
    worker = new kolvexworker(shared);
    worker->moveToThread(thread);
    thread->start();
}

fakekolvex::~fakekolvex() {
    // The worker and its sockets are deleted in their own thread before it ends.
    QObject::connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    thread->quit();
    thread->wait();
    delete thread;
    QLocalServer::removeServer(QString::fromStdString(shared->path));
}

void fakekolvex::serve(int delayms, const std::string& marker) {
    auto* w = static_cast<kolvexworker*>(worker);
    QMetaObject::invokeMethod(
        worker, [w, delayms, marker] { w->begin(delayms, marker); }, Qt::QueuedConnection);
}

void fakekolvex::tell(bool visible, const std::string& sizetext) {
    {
        std::lock_guard guard(shared->lock);
        shared->visible = visible;
        shared->sizetext = sizetext;
    }
    auto* w = static_cast<kolvexworker*>(worker);
    QMetaObject::invokeMethod(worker, [w] { w->tell(); }, Qt::QueuedConnection);
}

void fakekolvex::onexecute(std::function<void(const std::string&)> handler) {
    std::lock_guard guard(shared->lock);
    shared->handler = std::move(handler);
}

std::vector<std::string> fakekolvex::received() const {
    // What the link sends goes while the window goes on: it is let through first (briefly, and
    // only on the window's thread, where the link lives).
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        services::kbwaitsettled(2000);
    return receivedsofar();
}

std::vector<std::string> fakekolvex::receivedsofar() const {
    std::lock_guard guard(shared->lock);
    return shared->requests;
}

int fakekolvex::watches() const {
    std::lock_guard guard(shared->lock);
    return shared->watches;
}

int fakekolvex::refusedpeers() const {
    std::lock_guard guard(shared->lock);
    return shared->refused;
}

int fakekolvex::answersafterpeerwent() const {
    std::lock_guard guard(shared->lock);
    return shared->answerslate;
}

bool fakekolvex::listening() const {
    std::lock_guard guard(shared->lock);
    return shared->listening;
}
