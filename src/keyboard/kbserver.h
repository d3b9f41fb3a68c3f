// The keyboard program's end of the keyboard link: the single-instance lock, the local
// socket, and the requests handed to the window one at a time in arrival order.
#pragma once
#include <cstddef>
#include <deque>
#include <map>
#include <string>

#include <QObject>
#include <QPointer>
#include <QTimer>

class QLocalServer;
class QLocalSocket;

namespace keyboard {

class keyboard;

// Takes the display's one-copy lock (process/copylock.h, kbwire::kblockfile) in the runtime
// folder; false when another instance for the display holds it (or there is no runtime folder).
// The lock lasts until kbdroplock or the end of the process.
bool kbtakelock(const std::string& folder);
// At an orderly end, once the socket is closed: removes the lock file and gives the lock up.
void kbdroplock();

class kbserver : public QObject {
public:
    // Requests waiting at most, of one peer and of all together. A peer of the link waits for
    // each answer before it asks again; one that sends more is dropped with its requests.
    static constexpr std::size_t peerqueuelimit = 8;
    static constexpr std::size_t queuelimit = 64;
    // How often a socket that stopped listening is opened again (ms).
    static constexpr int relistenstep = 250;

    explicit kbserver(keyboard& window);
    ~kbserver() override;
    // Listens on the socket path, removing a socket left by an instance that ended. When the
    // socket stops listening later (the toolkit closes it when a connection cannot be taken,
    // as when the process is out of file descriptors) it is opened again.
    bool listen(const std::string& path);
    bool listening() const;

    // Requests handed to the window so far, and the most that ever waited at once.
    std::size_t handled = 0;
    std::size_t queuepeak = 0;

private:
    struct request {
        QPointer<QLocalSocket> peer;
        std::string payload;
    };
    keyboard& window;
    QLocalServer* server;
    std::string path;
    QTimer relistentimer;
    std::deque<request> queue;
    std::map<QLocalSocket*, std::string> buffers; // bytes received, not yet a whole frame
    bool busy = false;
    void accept();
    void relisten();
    void readfrom(QLocalSocket* socket);
    void forget(QLocalSocket* socket);
    void next();
    static void answer(QLocalSocket* peer, const std::string& text);
};

} // namespace keyboard
