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

// A configuration on its way to the keyboard program while the window goes on: it waits for the
// socket of a keyboard program it started, then for the answer, on timers and the socket's
// signals, never in a loop of its own. The connection stays open until the answer comes (or the
// keyboard program closes it): the keyboard program drops the requests of a peer that has gone.
class kbstarter : public QObject {
public:
    kbstarter(std::optional<std::string> font, std::optional<int> charset, std::optional<int> kind,
              std::optional<bool> visible)
        : font(std::move(font)), charset(charset), kind(kind), visible(visible) {
        retry.setInterval(kbtiming.kbretrystep);
        QObject::connect(&retry, &QTimer::timeout, this, [this] { trysocket(); });
    }
    ~kbstarter() override { finish(); }

    bool underway() const { return stage == starting || stage == answering; }

    // The keyboard program was started: its socket is tried every kbretrystep ms.
    void waitforsocket() {
        started = true;
        stage = starting;
        deadline = QDeadlineTimer(kbtiming.kbstartwait);
        retry.start();
    }

    // Sends the configuration on the open socket; the answer is read when it comes.
    void send(std::unique_ptr<QLocalSocket> open) {
        socket = std::move(open);
        const std::string frame = kbframe(request());
        if (socket->write(frame.data(), qint64(frame.size())) != qint64(frame.size())) {
            finish();
            return;
        }
        socket->flush();
        stage = answering;
        QObject::connect(socket.get(), &QLocalSocket::readyRead, this, [this] { readanswer(); });
        QObject::connect(socket.get(), &QLocalSocket::disconnected, this, [this] { finish(); });
    }

    // Finishes now, waiting as kbshow waits: for the socket (within what is left of the start's
    // wait), then for the answer.
    void settle() {
        const int was = stage;
        stage = settling; // a call made while this waits finds nothing under way
        retry.stop();
        if (was == starting) {
            // Once the end has begun, what is left of the start's wait is cut to the short one.
            if (kbtiming.endbegun && deadline.remainingTime() > kbtiming.kbendwait)
                deadline = QDeadlineTimer(kbtiming.kbendwait);
            kbconnection link;
            linkstate state = link.open();
            while (state != linkstate::open && !deadline.hasExpired()) {
                waitresponsive(kbtiming.kbretrystep);
                state = link.open();
            }
            std::string answer;
            if (state == linkstate::open) link.exchange(request(), answer);
        } else if (was == answering && socket) {
            QObject::disconnect(socket.get(), nullptr, this, nullptr);
            const QDeadlineTimer wait(answerwait());
            std::string answer;
            while (kbtakeframe(received, answer) == kbframestate::incomplete) {
                if (socket->bytesAvailable() == 0 && !socket->waitForReadyRead(int(wait.remainingTime()))) break;
                const QByteArray bytes = socket->readAll();
                received.append(bytes.constData(), std::size_t(bytes.size()));
            }
        }
        finish();
    }

private:
    enum { idle, starting, answering, settling, done };

    std::string request() const { return "E" + kbconfig(font, charset, kind, visible, started); }

    void trysocket() {
        kbconnection link;
        const linkstate state = link.open();
        if (state == linkstate::open) {
            retry.stop();
            send(link.take());
        } else if (deadline.hasExpired()) {
            finish(); // started but not answering: nothing sent, nothing said
        }
    }

    void readanswer() {
        const QByteArray bytes = socket->readAll();
        received.append(bytes.constData(), std::size_t(bytes.size()));
        std::string answer;
        if (kbtakeframe(received, answer) != kbframestate::incomplete) finish();
    }

    void finish() {
        stage = done;
        retry.stop();
        if (socket) {
            QObject::disconnect(socket.get(), nullptr, this, nullptr);
            socket->abort();
            // It may be the sender of the signal being handled.
            socket.release()->deleteLater();
        }
    }

    std::optional<std::string> font;
    std::optional<int> charset, kind;
    std::optional<bool> visible;
    bool started = false;
    int stage = idle;
    QDeadlineTimer deadline;
    QTimer retry;
    std::unique_ptr<QLocalSocket> socket;
    std::string received;
};

namespace {

// Every call of the link first finishes a configuration still under way, so the keyboard program
// gets the requests in the order they were made.
void settlepending() {
    const std::shared_ptr<kbstarter> starter = kbpending.starter; // alive through its wait
    if (!starter) return;
    if (starter->underway()) starter->settle();
    if (kbpending.starter == starter) kbpending = {};
}

// Starts the keyboard program (argv, no shell) and keeps hold of it for the end; false, with
// the message that says so, when it cannot be started.
bool kbstart() {
    std::optional<platform::heldprogram> program = platform::os.startheld({folders.programfolder + "/" + kbprogramname});
    if (!program) {
        showmessage(0, langtext(textkbmissing));
        return false;
    }
    std::erase_if(kbprocesses.started, [](platform::heldprogram& held) { return !held.running(); });
    kbprocesses.started.push_back(std::move(*program));
    return true;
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

bool kbstartedrunning() {
    return std::any_of(kbprocesses.started.begin(), kbprocesses.started.end(),
                       [](platform::heldprogram& program) { return program.running(); });
}

void kbshowsoon(const std::optional<std::string>& font, const std::optional<int>& charset,
                const std::optional<int>& kind, const std::optional<bool>& visible) {
    if (!kbtiming.endbegun) kbprocesses.asked = true;
    settlepending();
    auto starter = std::make_shared<kbstarter>(font, charset, kind, visible);
    kbconnection link;
    const linkstate state = link.open();
    if (state == linkstate::open) {
        kbpending.starter = starter;
        starter->send(link.take());
        return;
    }
    // A keyboard program is not started once the end has begun: nobody would end it.
    if (state != linkstate::absent || kbtiming.endbegun) return;
    // Its socket is tried while the window goes on.
    if (!kbstart()) return;
    kbpending.starter = starter;
    starter->waitforsocket();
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
    if (!kbtiming.endbegun) kbprocesses.asked = true;
    settlepending();
    showbusy(true);
    bool started = false;
    kbconnection link;
    linkstate state = link.open();
    // A keyboard program is not started once the end has begun: nobody would end it.
    if (state == linkstate::absent && kbtiming.endbegun) return;
    if (state == linkstate::absent) {
        // Start the keyboard program and wait for its socket to open.
        if (!kbstart()) return;
        started = true;
        const QDeadlineTimer deadline(kbtiming.kbstartwait);
        do {
            waitresponsive(kbtiming.kbretrystep);
            state = link.open();
        } while (state != linkstate::open && !deadline.hasExpired());
    }
    if (state != linkstate::open) return;
    std::string answer;
    link.exchange("E" + kbconfig(font, charset, kind, visible, started), answer);
}

} // namespace services
