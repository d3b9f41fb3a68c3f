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
// An instance whose end has begun is waited for, at most `patience` ms (an end signal to this
// one ends the wait): a keyboard that took the exit of a main program that ended gives way to
// the one the next start of it starts. The lock lasts until kbdroplock or the end of the process.
inline constexpr int kbendingwait = 5000;
bool kbtakelock(const std::string& folder, int patience = kbendingwait);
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
    // The keyboard's end has begun: its socket stops listening at once (its file removed while
    // the lock is still held, so it is never a later instance's), the lock is marked ending, and
    // no configuration is taken any more: its peer is dropped unanswered, so that the main
    // program gives it to a keyboard that stays. Its size step is still answered, and so are a
    // hide and the exit (without running again). Also once an end signal has come.
    void stop();
    bool stopped() const { return ending; }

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
    // The peers that asked to be told the keyboard's state, with the report each had last.
    std::map<QLocalSocket*, std::string> watchers;
    void report();
    bool busy = false;
    bool ending = false;
    void accept();
    void relisten();
    void readfrom(QLocalSocket* socket);
    void forget(QLocalSocket* socket);
    void next();
    void drop(QLocalSocket* peer);
    static void answer(QLocalSocket* peer, const std::string& text);
};

} // namespace keyboard
