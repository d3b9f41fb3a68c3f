// The keyboard program's end of the keyboard link: the single-instance lock, the local
// socket, and the requests handed to the window one at a time in arrival order.
#pragma once
#include <deque>
#include <map>
#include <string>

#include <QObject>
#include <QPointer>

class QLocalServer;
class QLocalSocket;

namespace keyboard {

class keyboard;

// Takes the lock "kolvex.lock" in the runtime folder; false when another instance holds it
// (or there is no runtime folder). The lock is held until the process ends.
bool kbtakelock(const std::string& folder);

class kbserver : public QObject {
public:
    explicit kbserver(keyboard& window);
    ~kbserver() override;
    // Listens on the socket path, removing a socket left by an instance that ended.
    bool listen(const std::string& path);

private:
    struct request {
        QPointer<QLocalSocket> peer;
        std::string payload;
    };
    keyboard& window;
    QLocalServer* server;
    std::deque<request> queue;
    std::map<QLocalSocket*, std::string> buffers; // bytes received, not yet a whole frame
    bool busy = false;
    void accept();
    void readfrom(QLocalSocket* socket);
    void next();
    static void answer(QLocalSocket* peer, const std::string& text);
};

} // namespace keyboard
