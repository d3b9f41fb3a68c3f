#include "services/kblink.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include <sys/socket.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLocalSocket>
#include <QTimer>

#include "platform/system.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/kbframes.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/numtext.h"
#include "services/settings.h"

namespace services {

namespace {

enum class linkstate { open, absent, failed };

// How long a connection or an answer may take: short once the end has begun.
int answerwait() {
    return kbtiming.endbegun ? std::min(kbtiming.kbanswerwait, kbtiming.kbendwait) : kbtiming.kbanswerwait;
}

// One conversation with the keyboard program: opened, one request and its answer, closed.
class kbconnection {
public:
    // absent: no keyboard program listens (no socket, or a socket left by one that ended).
    linkstate open() {
        const std::string path = kbsocketpath();
        if (path.empty()) return linkstate::failed;
        socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(QString::fromStdString(path));
        if (socket->waitForConnected(answerwait())) {
            if (kbsamepeeruser(int(socket->socketDescriptor()))) return linkstate::open;
            // A socket another user serves is no keyboard program of ours: nothing is sent.
            socket->abort();
            socket.reset();
            return linkstate::failed;
        }
        const QLocalSocket::LocalSocketError error = socket->error();
        socket.reset();
        return error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError
                   ? linkstate::absent
                   : linkstate::failed;
    }

    // Sends one request and waits for the answer frame; false when none came in time.
    bool exchange(const std::string& request, std::string& answer) {
        if (!socket) return false;
        const std::string frame = kbframe(request);
        if (socket->write(frame.data(), qint64(frame.size())) != qint64(frame.size())) return false;
        const QDeadlineTimer deadline(answerwait());
        while (socket->bytesToWrite() > 0)
            if (!socket->waitForBytesWritten(int(deadline.remainingTime()))) return false;
        std::string received;
        for (;;) {
            switch (kbtakeframe(received, answer)) {
            case kbframestate::complete: return true;
            case kbframestate::bad: return false;
            case kbframestate::incomplete: break;
            }
            if (socket->bytesAvailable() == 0 && !socket->waitForReadyRead(int(deadline.remainingTime()))) return false;
            const QByteArray bytes = socket->readAll();
            received.append(bytes.constData(), std::size_t(bytes.size()));
        }
    }

    // The open socket, handed over to whoever waits for the answer.
    std::unique_ptr<QLocalSocket> take() { return std::move(socket); }

    // The number of the process that serves the open socket (it opened the listening socket),
    // 0 when it cannot be told.
    int peer() const {
        if (!socket) return 0;
        ucred credentials{};
        socklen_t size = sizeof credentials;
        if (getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
            size != sizeof credentials)
            return 0;
        return credentials.pid;
    }

    ~kbconnection() {
        if (socket) socket->abort();
    }

private:
    std::unique_ptr<QLocalSocket> socket;
};

// Waits without freezing the windows: they repaint and timers run, but no user input is
// taken, so no handler can start a second conversation meanwhile.
void waitresponsive(int ms) {
    if (!QCoreApplication::instance()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// A text value of the configuration: in double quotes, with no ";", ":" or '"' of its own
// (the keyboard program ends a value at ";" and reads "::" as ";").
std::string quoted(std::string text) {
    for (char& c : text) {
        if (c == '"')
            c = '\'';
        else if (c == ';')
            c = ',';
        else if (c == ':')
            c = '.';
    }
    return "\"" + text + "\"";
}

std::string item(const char* name, const std::string& value) { return std::string(name) + ":" + value + ";"; }

} // namespace

namespace {

// Starts the keyboard program (argv, no shell) and keeps hold of it for the end: its process
// number (0 when a stand-in start holds no process), -1 with the message that says so when it
// cannot be started.
int kbstart() {
    std::optional<platform::heldprogram> program = platform::os.startheld({folders.programfolder + "/" + kbprogramname});
    if (!program) {
        showmessage(0, langtext(textkbmissing));
        return -1;
    }
    std::erase_if(kbprocesses.started, [](platform::heldprogram& held) { return !held.running(); });
    const int process = program->process();
    kbprocesses.started.push_back(std::move(*program));
    return process;
}

// True while the keyboard program this run started as that process still runs.
bool startedrunning(int process) {
    return process > 0 && std::any_of(kbprocesses.started.begin(), kbprocesses.started.end(),
                                      [process](platform::heldprogram& program) {
                                          return program.process() == process && program.running();
                                      });
}

} // namespace

// Configurations on their way to the keyboard program while the window goes on: it waits for the
// socket of a keyboard program it started, then for the answers, on timers and the socket's
// signals, never in a loop of its own. The connection stays open until the answers come (or the
// keyboard program closes it): the keyboard program drops the requests of a peer that has gone.
// A keyboard program that closes the connection before it answered is ending (or gone): the
// configurations go to one of this run's own, started when none serves the link. A keyboard
// program it started that is slow to open its link gets them whenever it does, as long as its
// process lives and the program's end has not begun.
class kbstarter : public QObject {
public:
    kbstarter() {
        retry.setInterval(kbtiming.kbretrystep);
        QObject::connect(&retry, &QTimer::timeout, this, [this] { trysocket(); });
    }
    ~kbstarter() override { finish(); }

    // Another configuration, sent after those before it.
    void add(std::optional<std::string> font, std::optional<int> charset, std::optional<int> kind,
             std::optional<bool> visible) {
        configs.push_back({std::move(font), charset, kind, visible});
    }

    bool underway() const { return !settling && pending(); }
    // Waiting for the socket or for the answers, also while it settles.
    bool pending() const { return stage == starting || stage == answering; }
    // Still waiting for the socket of the keyboard program it started, past the start's wait.
    bool late() const { return stage == starting && deadline.hasExpired(); }

    // Sends to the keyboard program that serves the link, or starts one when none does; false
    // when nothing is under way afterwards.
    bool begin() {
        kbconnection link;
        const linkstate state = link.open();
        if (state == linkstate::open) {
            send(link.take());
            return underway();
        }
        // A keyboard program is not started once the end has begun: nobody would end it.
        if (state != linkstate::absent || kbtiming.endbegun || !launch()) {
            finish();
            return false;
        }
        retry.start();
        return true;
    }

    // Finishes within bounds, waiting as kbshow waits: for the socket (within what is left of
    // the start's wait), then for the answers. A keyboard program it started whose socket is not
    // open by then, and which still runs, is waited for further while the window goes on.
    void settle() {
        if (settling || stage == done) return;
        settling = true; // a call made while this waits finds nothing under way
        retry.stop();
        for (;;) {
            if (stage == starting) {
                // Once the end has begun, what is left of the start's wait is cut to the short one.
                if (kbtiming.endbegun && deadline.remainingTime() > kbtiming.kbendwait)
                    deadline = QDeadlineTimer(kbtiming.kbendwait);
                kbconnection link;
                linkstate state = link.open();
                while (state != linkstate::open && !deadline.hasExpired()) {
                    waitresponsive(kbtiming.kbretrystep);
                    state = link.open();
                }
                if (state != linkstate::open) {
                    settling = false;
                    if (givenup()) {
                        finish();
                    } else {
                        retry.start();
                    }
                    return;
                }
                send(link.take());
                if (stage != answering) break;
            }
            if (stage != answering || !socket) break;
            QObject::disconnect(socket.get(), nullptr, this, nullptr);
            const QDeadlineTimer wait(answerwait());
            bool gone = false;
            while (!takeanswers()) {
                if (socket->bytesAvailable() == 0 && !socket->waitForReadyRead(int(wait.remainingTime()))) {
                    gone = socket->state() != QLocalSocket::ConnectedState;
                    break;
                }
                const QByteArray bytes = socket->readAll();
                received.append(bytes.constData(), std::size_t(bytes.size()));
            }
            if (stage == answering && gone && again()) continue;
            break;
        }
        settling = false;
        if (stage != starting) finish();
    }

private:
    enum { idle, starting, answering, done };
    struct configuration {
        std::optional<std::string> font;
        std::optional<int> charset, kind;
        std::optional<bool> visible;
    };

    // Starts a keyboard program and waits for its socket; its first configuration carries the
    // size step from the settings.
    bool launch() {
        process = kbstart();
        if (process < 0) return false;
        started = true;
        stage = starting;
        deadline = QDeadlineTimer(kbtiming.kbstartwait);
        return true;
    }

    // The wait for the socket ends: the program's end has begun, or the start's wait is over and
    // the keyboard program it started no longer runs.
    bool givenup() const { return kbtiming.endbegun || (deadline.hasExpired() && !startedrunning(process)); }

    // Sends every configuration on the open socket; the answers are read as they come.
    void send(std::unique_ptr<QLocalSocket> open) {
        socket = std::move(open);
        received.clear();
        std::string frames;
        for (std::size_t i = 0; i < configs.size(); ++i) {
            const configuration& c = configs[i];
            frames += kbframe("E" + kbconfig(c.font, c.charset, c.kind, c.visible, started && i == 0));
        }
        awaited = configs.size();
        if (socket->write(frames.data(), qint64(frames.size())) != qint64(frames.size())) {
            finish();
            return;
        }
        socket->flush();
        stage = answering;
        QObject::connect(socket.get(), &QLocalSocket::readyRead, this, [this] { readanswer(); });
        QObject::connect(socket.get(), &QLocalSocket::disconnected, this, [this] {
            // What came before the close still counts.
            const QByteArray bytes = socket->readAll();
            received.append(bytes.constData(), std::size_t(bytes.size()));
            if (takeanswers() || !again()) finish();
        });
    }

    // Takes the answers received; true once none is awaited any more (or the peer sent no frame).
    bool takeanswers() {
        std::string answer;
        for (;;) {
            const kbframestate state = kbtakeframe(received, answer);
            if (state == kbframestate::bad) return true;
            if (state == kbframestate::incomplete) return awaited == 0;
            if (awaited > 0) --awaited;
        }
    }

    // The keyboard program closed the connection before it answered: it is ending, or gone.
    // Once more to the one that serves the link now, or to one of this run's own; twice at most,
    // and not once the end has begun. False when nothing is tried.
    bool again() {
        if (kbtiming.endbegun || restarts >= 2) return false;
        ++restarts;
        dropsocket();
        stage = starting;
        deadline = QDeadlineTimer(kbtiming.kbstartwait);
        relaunch = true;
        if (!settling) QTimer::singleShot(0, this, [this] { trysocket(); });
        else trysocket();
        return stage == starting || stage == answering;
    }

    void trysocket() {
        if (stage != starting) return;
        kbconnection link;
        const linkstate state = link.open();
        if (state == linkstate::open) {
            relaunch = false;
            if (!settling) {
                retry.stop();
                send(link.take());
            }
            return;
        }
        if (relaunch) {
            // None serves the link: one of this run's own is started, not once the end has begun.
            relaunch = false;
            if (state != linkstate::absent || kbtiming.endbegun || !launch()) {
                finish();
                return;
            }
        }
        if (settling) return;
        if (givenup())
            finish(); // nothing sent, nothing said
        else if (!retry.isActive())
            retry.start();
    }

    void readanswer() {
        const QByteArray bytes = socket->readAll();
        received.append(bytes.constData(), std::size_t(bytes.size()));
        if (takeanswers()) finish();
    }

    void dropsocket() {
        if (socket) {
            QObject::disconnect(socket.get(), nullptr, this, nullptr);
            socket->abort();
            // It may be the sender of the signal being handled.
            socket.release()->deleteLater();
        }
        received.clear();
    }

    void finish() {
        stage = done;
        retry.stop();
        dropsocket();
    }

    std::vector<configuration> configs;
    bool started = false, settling = false, relaunch = false;
    int process = 0, restarts = 0;
    std::size_t awaited = 0;
    int stage = idle;
    QDeadlineTimer deadline;
    QTimer retry;
    std::unique_ptr<QLocalSocket> socket;
    std::string received;
};

namespace {

// Every call of the link first finishes, within bounds, a configuration still under way, so the
// keyboard program gets the requests in the order they were made. A keyboard program started
// and still not on its link stays under way: the call finds none running.
void settlepending() {
    const std::shared_ptr<kbstarter> starter = kbpending.starter; // alive through its wait
    if (!starter) return;
    if (starter->underway()) starter->settle();
    if (kbpending.starter == starter && !starter->pending()) kbpending = {};
}

} // namespace

bool kbunderway() { return kbpending.starter && kbpending.starter->underway(); }

void kbendbegins() { kbtiming.endbegun = true; }

void kbendstarted() {
    std::vector<platform::heldprogram>& started = kbprocesses.started;
    // One that took the exit ends by itself; it is let go at once, nothing waits on it.
    std::erase_if(started, [](platform::heldprogram& program) {
        return !program.running() || (kbprocesses.tookexit > 0 && program.process() == kbprocesses.tookexit);
    });
    if (started.empty()) return;
    const QDeadlineTimer grace(kbtiming.kbendwait);
    for (platform::heldprogram& program : started) program.waitforend(int(grace.remainingTime()));
    bool signalled = false;
    for (platform::heldprogram& program : started) signalled = program.terminate() || signalled;
    if (signalled) {
        const QDeadlineTimer after(kbtiming.kbtermwait);
        for (platform::heldprogram& program : started) program.waitforend(int(after.remainingTime()));
    }
    started.clear();
}

namespace {

// Hands a configuration on: to a keyboard program started earlier and still not on its link, or
// to a new one under way. The new one is what kbpending holds afterwards while it is under way.
std::shared_ptr<kbstarter> configure(const std::optional<std::string>& font, const std::optional<int>& charset,
                                     const std::optional<int>& kind, const std::optional<bool>& visible) {
    settlepending();
    if (kbpending.starter && kbpending.starter->late()) {
        kbpending.starter->add(font, charset, kind, visible);
        return nullptr;
    }
    auto starter = std::make_shared<kbstarter>();
    starter->add(font, charset, kind, visible);
    if (!starter->begin()) return nullptr;
    kbpending.starter = starter;
    return starter;
}

} // namespace

void kbshowsoon(const std::optional<std::string>& font, const std::optional<int>& charset,
                const std::optional<int>& kind, const std::optional<bool>& visible) {
    configure(font, charset, kind, visible);
}

std::string kbconfig(const std::optional<std::string>& font, const std::optional<int>& charset,
                     const std::optional<int>& kind, const std::optional<bool>& visible, bool withsize) {
    std::string copyright = titletext();
    if (!config.schoolname.empty()) copyright += " - " + config.schoolname;
    copyright += " - " + langtext(textkeyboard);
    std::string config = ";" + item("copyright", quoted(copyright));
    const char* layout = services::config.langindex == 2 || services::config.langindex == 5 ? "1"
                         : services::config.langindex == 3                                  ? "2"
                                                                                            : "0";
    config += item("layout", layout);
    config += item("tipclose", quoted(langtext(textkbclose)));
    config += item("tipchange", quoted(langtext(textkbchange)));
    config += item("nomouse", numtotext(services::config.pointerhidden ? -1 : 0));
    config += item("tipsize", quoted(langtext(textkbsize)));
    if (visible) config += item("visible", *visible ? "1" : "0");
    if (font) config += item("font", quoted(*font));
    if (charset) config += item("charset", numtotext(*charset));
    if (kind) config += item("keyboard", numtotext(*kind));
    if (withsize) config += item("size", numtotext(double(getnumber("keyboardsize", 1, 5, 1))));
    return config;
}

bool kbalive() {
    settlepending();
    kbconnection link;
    return link.open() == linkstate::open;
}

int kbsize(bool* running) {
    settlepending();
    kbconnection link;
    std::string answer;
    const bool open = link.open() == linkstate::open;
    if (running) *running = open;
    if (!open || !link.exchange("Rsiz", answer)) return 0;
    if (answer.empty() || answer[0] != 'D') return 0;
    try {
        const double step = texttonum(answer.substr(1));
        return std::isfinite(step) && std::fabs(step) < 1e9 ? int(roundhalfeven(step)) : 0;
    } catch (...) {
        return 0; // a text that is no number (a factorial out of range) reads as no answer
    }
}

void kbsend(int command) {
    const char* text = command == kbhide     ? "hide"
                       : command == kbexit   ? "exit"
                       : command == kbtoggle ? "toggle"
                                             : nullptr;
    if (!text) return;
    settlepending();
    kbconnection link;
    std::string answer;
    if (link.open() != linkstate::open || !link.exchange(std::string("E") + text, answer)) return;
    // The keyboard program answers an execute once its handler has run: this one is ending.
    if (command == kbexit && answer == "A") kbprocesses.tookexit = link.peer();
}

void kbshow(const std::optional<std::string>& font, const std::optional<int>& charset, const std::optional<int>& kind,
            const std::optional<bool>& visible) {
    settlepending();
    showbusy(true);
    // Waits for the socket of a keyboard program it started and for the answer, within bounds.
    configure(font, charset, kind, visible);
    settlepending();
}

} // namespace services
