#include "services/kblink.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <fstream>
#include <memory>
#include <thread>

#include <sys/socket.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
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

constexpr int kbconnectwait = 50;

// The process at the other end of a connected local socket, 0 when it cannot be told.
int peerprocess(int descriptor) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return 0;
    return credentials.pid;
}

// True when the process is stopped (by a signal or a debugger): it answers nothing until it is
// let go, so nothing waits for it.
bool stoppedprocess(int process) {
    if (process <= 0) return false;
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return false;
    const char state = line[close + 2];
    return state == 'T' || state == 't';
}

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
        // A local socket connects at once, also to a keyboard program that is stopped; only a
        // full queue of the listening socket would keep it, and the window does not wait on that.
        if (socket->waitForConnected(std::min(answerwait(), kbconnectwait))) {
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
    int peer() const { return socket ? peerprocess(int(socket->socketDescriptor())) : 0; }

    ~kbconnection() {
        if (socket) socket->abort();
    }

private:
    std::unique_ptr<QLocalSocket> socket;
};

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

// A size step the keyboard program reports, 0 when the text is no number (a factorial out of range).
int readsize(const std::string& text) {
    try {
        const double step = texttonum(text);
        return std::isfinite(step) && std::fabs(step) < 1e9 ? int(roundhalfeven(step)) : 0;
    } catch (...) {
        return 0;
    }
}

} // namespace

namespace {

// Starts the keyboard program (argv, no shell) and keeps hold of it for the end: its process
// number (0 when a stand-in start holds no process), -1 with the message that says so when it
// cannot be started.
int kbstart() {
    std::optional<platform::heldprogram> program = platform::os.startheld({folders.programfolder + "/" + kbprogramname, kbwire::kblifelineargument});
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

// The keyboard as the board wants it now, and the link that brings the keyboard program to it.
// The link lives on the window's thread but never waits there: it writes on a connection it
// keeps open, reads the answers and the keyboard's reports as they come (the socket's signals),
// and waits for the socket of a keyboard program it started on a timer. A request changes the
// wanted state and returns. While the keyboard program keeps up, each request goes as it comes;
// once it is late (an answer outstanding longer than kblatewait, or its socket not open yet),
// the requests meanwhile only change what is to be sent, and the keyboard program gets the
// state wanted at the moment it answers again, in one go.
class kblinker : public QObject {
public:
    // How long an answer may be outstanding before the keyboard program counts as late (ms): a
    // live one answers a configuration within its rebuild's pause of 200 ms.
    static constexpr int kblatewait = 500;
    // Requests sent at most before their answers, well under what the keyboard takes of a peer.
    static constexpr std::size_t kbinflight = 4;

    enum visibility { unchanged, shown, hidden, toggled };
    // What is still to be sent: the items given since the last sending, and how the keyboard is
    // to be shown.
    struct wanted {
        std::optional<std::string> font;
        std::optional<int> charset, kind;
        bool configured = false; // a configuration was asked: the fixed items go along
        visibility seen = unchanged;
        bool mayrestart = false; // a keyboard program may be started for it
        bool empty() const { return !configured && seen == unchanged; }
    };

    kblinker() {
        retry.setInterval(kbtiming.kbretrystep);
        QObject::connect(&retry, &QTimer::timeout, this, [this] { trysocket(); });
    }
    ~kblinker() override {
        retry.stop();
        dropsocket();
    }

    void configure(const std::optional<std::string>& font, const std::optional<int>& charset,
                   const std::optional<int>& kind, const std::optional<bool>& visible) {
        for (wanted* w : {&pending, &known}) {
            if (font) w->font = font;
            if (charset) w->charset = charset;
            if (kind) w->kind = kind;
            w->configured = true;
            if (visible) w->seen = *visible ? shown : hidden;
        }
        pending.mayrestart = true;
        pump();
    }

    // "hide" or "toggle": never a reason to start a keyboard program.
    void command(int how) {
        for (wanted* w : {&pending, &known}) {
            if (how == kbhide)
                w->seen = hidden;
            else
                w->seen = w->seen == unchanged ? toggled
                          : w->seen == toggled ? unchanged
                          : w->seen == shown   ? hidden
                                               : shown;
        }
        // What the whole state says of a toggle whose start is unknown is unknown.
        if (known.seen == toggled) known.seen = unchanged;
        pump();
    }

    // Something asked is not answered yet, or not sent yet, or waits for a keyboard program's socket.
    bool underway() const {
        return !pending.empty() || !inflight.empty() || stage == starting;
    }
    bool connected() const { return socket && socket->state() == QLocalSocket::ConnectedState; }
    // The keyboard program is behind: an answer outstanding past kblatewait, or the socket of
    // one this run started not open yet.
    bool late() const {
        return stage == starting || (!inflight.empty() && inflight.front().sent.hasExpired(kblatewait));
    }
    // The oldest answer still outstanding has been waited for this long (ms), 0 when none is.
    qint64 outstanding() const { return inflight.empty() ? 0 : inflight.front().sent.elapsed(); }

    // Once the end has begun nothing more is sent or started; what is under way is left.
    // A keyboard program this run started and still waits for is looked for once more, without
    // a wait: one not on its link by now is late.
    void endbegun() {
        pending = {};
        retry.stop();
        if (stage == starting) {
            stage = idle;
            kbconnection link;
            if (link.open() == linkstate::open)
                take(link);
            else
                kbprocesses.late = true;
        }
    }

    // Takes what has come on the link, without waiting.
    void look() {
        if (connected()) takeframes();
    }

    // The process that serves the link's connection, 0 when none or not told.
    int peer() const { return socket ? peerprocess(int(socket->socketDescriptor())) : 0; }

    // Waits, at most ms and only with a live keyboard program, for the answers outstanding.
    void drain(int ms) {
        if (!connected() || late()) return;
        const QDeadlineTimer wait(ms);
        while (!inflight.empty() && connected() && !wait.hasExpired()) {
            if (!socket->waitForReadyRead(int(std::max<qint64>(1, wait.remainingTime())))) break;
            readanswers();
        }
    }

private:
    enum { idle, starting };
    struct request {
        QElapsedTimer sent;
        bool configuration = false; // a configuration, which a keyboard program is started for
    };

    // Sends what is wanted whenever the link takes it.
    void pump() {
        if (pending.empty() || kbtiming.endbegun) {
            if (kbtiming.endbegun) pending = {};
            return;
        }
        // A keyboard program that ended since is seen before anything is written to it.
        if (socket && peergone()) {
            takeframes();
            relink(!inflight.empty());
        }
        if (connected()) {
            if (inflight.size() < kbinflight && !late()) send();
            return;
        }
        if (stage == starting) return; // the retry timer sends once its socket opens
        dropsocket();
        kbconnection link;
        const linkstate state = link.open();
        if (state == linkstate::open) {
            if (take(link)) send();
            return;
        }
        // A keyboard program is started only for a configuration and never once the end has begun.
        if (state != linkstate::absent || !pending.mayrestart || !launch()) pending = {};
    }

    // Starts a keyboard program and waits for its socket on the retry timer.
    bool launch() {
        process = kbstart();
        if (process < 0) return false;
        stage = starting;
        sizedue = true;
        deadline = QDeadlineTimer(kbtiming.kbstartwait);
        retry.start();
        return true;
    }

    // The socket of a keyboard program it started, tried every kbretrystep ms for as long as
    // that process runs (and within kbstartwait in any case).
    void trysocket() {
        if (stage != starting) {
            retry.stop();
            return;
        }
        kbconnection link;
        if (link.open() == linkstate::open) {
            stage = idle;
            retry.stop();
            if (pending.empty()) pending.configured = true; // it gets its size at least
            if (take(link)) send();
            return;
        }
        if (kbtiming.endbegun || (deadline.hasExpired() && !startedrunning(process))) {
            stage = idle;
            retry.stop();
            pending = {};
        }
    }

    // Takes the open connection, asks to be told the keyboard's state on it and reads as it comes;
    // false when the keyboard program went meanwhile (the connection is dropped then).
    bool take(kbconnection& link) {
        socket = link.take();
        received.clear();
        inflight.clear();
        QObject::connect(socket.get(), &QLocalSocket::readyRead, this, [this] { readanswers(); });
        QObject::connect(socket.get(), &QLocalSocket::disconnected, this, [this] { lost(); });
        return write(kbframe("W"));
    }

    // False when the connection went. A keyboard program that has gone is told by the toolkit
    // right inside the write (its error closes the socket): lost() has then dropped the
    // connection, and what it had not answered is wanted of the next one.
    bool write(const std::string& frame) {
        if (!socket) return false;
        if (socket->write(frame.data(), qint64(frame.size())) == qint64(frame.size())) socket->flush();
        return socket != nullptr;
    }

    // Everything still to be sent, in as few frames as it takes: the configuration (with its
    // size step for a keyboard program this run started and has not configured yet), then a hide
    // or a toggle that no configuration carries.
    void send() {
        wanted w = std::exchange(pending, {});
        if (sizedue) w.configured = true;
        const bool configframe = w.configured || w.seen == shown;
        std::optional<bool> visible;
        if (configframe && (w.seen == shown || w.seen == hidden)) visible = w.seen == shown;
        // Each request counts as outstanding before it is written: one whose write finds the
        // keyboard program gone is then among what the next one is given.
        if (configframe) {
            const std::string frame = kbframe("E" + kbconfig(w.font, w.charset, w.kind, visible, sizedue));
            inflight.push_back({});
            inflight.back().sent.start();
            inflight.back().configuration = true;
            sizedue = false;
            if (!write(frame)) return;
        }
        const char* order = w.seen == toggled ? "toggle" : (w.seen == hidden && !configframe) ? "hide" : nullptr;
        if (order) {
            inflight.push_back({});
            inflight.back().sent.start();
            if (!write(kbframe(std::string("E") + order))) return;
        }
        restarts = 0;
    }

    void readanswers() {
        if (!socket) return;
        if (takeframes()) pump();
    }

    // Takes the answers and reports received; false when the connection carried no frame of
    // the link (it is dropped then).
    bool takeframes() {
        const QByteArray bytes = socket->readAll();
        received.append(bytes.constData(), std::size_t(bytes.size()));
        std::string frame;
        for (;;) {
            const kbframestate state = kbtakeframe(received, frame);
            if (state == kbframestate::incomplete) return true;
            if (state == kbframestate::bad) {
                dropsocket();
                return false;
            }
            bool visible = false;
            std::string sizetext;
            if (kbwire::kbreadreport(frame, visible, sizetext)) {
                reported(visible, sizetext);
            } else if (!inflight.empty()) {
                inflight.pop_front();
            }
        }
    }

    // True when the keyboard program has closed its end of the connection and nothing it sent
    // is left to read.
    bool peergone() const {
        if (!socket || socket->bytesAvailable() > 0) return false;
        char byte;
        return ::recv(int(socket->socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }

    // The keyboard told its state: its size step counts from now, whoever set it; whether it is
    // shown counts when nothing asked is on its way (the teacher's own close button).
    void reported(bool visible, const std::string& sizetext) {
        const int size = readsize(sizetext);
        if (size > 0) kbprocesses.reportedsize = size;
        if (inflight.empty() && pending.empty()) known.seen = visible ? shown : hidden;
    }

    // The keyboard program closed the link: it ended, or is ending. What it had not answered,
    // and what waits to be sent, goes to the one that serves the link next, as the whole wanted
    // state; one of this run's own is started for it when the keyboard is to be shown or a
    // configuration was among it (twice in a row at most).
    void lost() {
        if (socket) takeframes();
        if (relink(!inflight.empty()))
            // From the event loop: the socket that went may be the sender of the signal being handled.
            QTimer::singleShot(0, this, [this] { pump(); });
    }

    // Drops the connection that went; true when the whole wanted state is to go to the next
    // keyboard program.
    bool relink(bool unanswered) {
        // A configuration it did not answer counts as one still to be sent.
        const bool configurationlost = std::any_of(inflight.begin(), inflight.end(),
                                                   [](const request& r) { return r.configuration; });
        const bool restart = pending.mayrestart || configurationlost || known.seen == shown;
        const bool wanting = unanswered || !pending.empty();
        dropsocket();
        if (!wanting || kbtiming.endbegun || restarts >= 2) {
            pending = {};
            return false;
        }
        ++restarts;
        pending = known;
        if (pending.seen == toggled) pending.seen = unchanged;
        pending.mayrestart = restart;
        return true;
    }

    void dropsocket() {
        if (socket) {
            QObject::disconnect(socket.get(), nullptr, this, nullptr);
            socket->abort();
            socket.release()->deleteLater();
        }
        received.clear();
        inflight.clear();
    }

    wanted pending, known;
    std::deque<request> inflight;
    int stage = idle;
    int process = 0, restarts = 0;
    bool sizedue = false;
    QDeadlineTimer deadline;
    QTimer retry;
    std::unique_ptr<QLocalSocket> socket;
    std::string received;
};

namespace {

kblinker& linker() {
    if (!kbpending.linker) kbpending.linker = std::make_shared<kblinker>();
    return *kbpending.linker;
}

} // namespace

// Once the end has begun nothing is under way any more: nothing more is sent, and what was sent
// is waited for only by the exit, briefly.
bool kbunderway() { return !kbtiming.endbegun && kbpending.linker && kbpending.linker->underway(); }

bool kbwaitsettled(int ms) {
    const QDeadlineTimer wait(ms);
    while (kbunderway() && !wait.hasExpired()) {
        if (!QCoreApplication::instance()) return false;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
        if (kbunderway()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return !kbunderway();
}

void kbendbegins() {
    kbtiming.endbegun = true;
    if (kbpending.linker) kbpending.linker->endbegun();
}

void kbendstarted() {
    std::vector<platform::heldprogram>& started = kbprocesses.started;
    // One that took the exit ends by itself; it is let go at once, nothing waits on it.
    std::erase_if(started, [](platform::heldprogram& program) {
        return !program.running() || (kbprocesses.tookexit > 0 && program.process() == kbprocesses.tookexit);
    });
    if (started.empty()) return;
    // One known to be late was not asked to exit, and a stopped one ends only once it is let go:
    // nothing waits for either.
    if (!kbprocesses.late) {
        const QDeadlineTimer grace(kbtiming.kbendwait);
        for (platform::heldprogram& program : started)
            if (!stoppedprocess(program.process())) program.waitforend(int(grace.remainingTime()));
    }
    bool signalled = false;
    for (platform::heldprogram& program : started) signalled = program.terminate() || signalled;
    if (signalled) {
        const QDeadlineTimer after(kbtiming.kbtermwait);
        for (platform::heldprogram& program : started)
            if (!stoppedprocess(program.process())) program.waitforend(int(after.remainingTime()));
    }
    started.clear();
}

void kbshowsoon(const std::optional<std::string>& font, const std::optional<int>& charset,
                const std::optional<int>& kind, const std::optional<bool>& visible) {
    if (kbtiming.endbegun) return;
    linker().configure(font, charset, kind, visible);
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
    // The size step a keyboard program reported last in this run (the teacher's own choice at its
    // size button), else the stored one.
    if (withsize)
        config += item("size", numtotext(double(kbprocesses.reportedsize > 0 ? std::clamp(kbprocesses.reportedsize, 1, 5)
                                                                              : getnumber("keyboardsize", 1, 5, 1))));
    return config;
}

bool kbalive() {
    if (kbpending.linker && kbpending.linker->connected()) return true;
    kbconnection link;
    return link.open() == linkstate::open;
}

int kbsize(bool* running) {
    kblinker* held = kbpending.linker.get();
    // A late keyboard program is not waited for: the size step it reported last stands for it.
    if (held && held->late()) {
        if (running) *running = held->connected();
        return kbprocesses.reportedsize;
    }
    kbconnection link;
    std::string answer;
    const bool open = link.open() == linkstate::open;
    if (running) *running = open;
    if (!open || !link.exchange("Rsiz", answer)) return kbprocesses.reportedsize;
    if (answer.empty() || answer[0] != 'D') return 0;
    const int size = readsize(answer.substr(1));
    if (size > 0) kbprocesses.reportedsize = size;
    return size;
}

void kbsend(int command) {
    const char* text = command == kbhide     ? "hide"
                       : command == kbexit   ? "exit"
                       : command == kbtoggle ? "toggle"
                                             : nullptr;
    if (!text) return;
    if (command != kbexit) {
        if (kbtiming.endbegun) {
            // At the end, with nothing else on its way: one short exchange at most.
            if (kbpending.linker && kbpending.linker->late()) return;
            kbconnection link;
            std::string answer;
            if (link.open() == linkstate::open) link.exchange(std::string("E") + text, answer);
            return;
        }
        linker().command(command);
        return;
    }
    // The exit: a live keyboard program gets it once what it was asked before is answered; one
    // that is late is not waited for, and one this run started is ended through its process.
    if (kblinker* held = kbpending.linker.get()) {
        held->look();
        if (!stoppedprocess(held->peer()))
            held->drain(int(std::max<qint64>(0, kblinker::kblatewait - held->outstanding())));
        if (held->late() || stoppedprocess(held->peer())) {
            kbprocesses.late = true;
            return;
        }
    }
    kbconnection link;
    std::string answer;
    if (link.open() != linkstate::open) return;
    if (stoppedprocess(link.peer())) {
        kbprocesses.late = true;
        return;
    }
    if (!link.exchange(std::string("E") + text, answer)) return;
    // The keyboard program answers an execute once its handler has run: this one is ending.
    if (answer == "A") kbprocesses.tookexit = link.peer();
}

void kbshow(const std::optional<std::string>& font, const std::optional<int>& charset, const std::optional<int>& kind,
            const std::optional<bool>& visible) {
    kbshowsoon(font, charset, kind, visible);
}

} // namespace services
