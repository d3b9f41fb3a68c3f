#include "platform/keepawake.h"

#include "process/sessionbus.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

namespace platform {

namespace {

constexpr const char* screensaverservice = "org.freedesktop.ScreenSaver";
constexpr const char* screensaverpath = "/org/freedesktop/ScreenSaver";

struct savedsettings {
    bool overbus = false; // held by the desktop's screen saver service
    unsigned cookie = 0;  // its token for this request
    bool overx = false;   // held by changing the X server's settings
    int timeout = 0, interval = 0, blanking = 0, exposures = 0;
    bool dpmswason = false;
} saved;

Display* xdisplay() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// A session bus to ask: its address is given (and not put aside at the start), or it listens at
// its usual place in the runtime folder. Without either no bus is looked for (nor one started on
// the fly).
bool hassessionbus() {
    const std::string address =
        process::sessionbusaddress(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"));
    return !address.empty() && address != process::busputaside;
}

// Asks the desktop to hold its screen saver off: its token, nothing when no service answers.
// Runs away from the window's thread: reaching a bus that never answers may take long.
std::optional<unsigned> inhibitoverbus(const QString& application, int wait) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call =
        QDBusMessage::createMethodCall(screensaverservice, screensaverpath, screensaverservice, "Inhibit");
    call << application << QStringLiteral("The board is in use");
    const QDBusMessage reply = bus.call(call, QDBus::Block, wait);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return std::nullopt;
    bool ok = false;
    const unsigned cookie = reply.arguments().first().toUInt(&ok);
    if (!ok) return std::nullopt;
    return cookie;
}

void uninhibitoverbus(unsigned cookie) {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(screensaverservice, screensaverpath, screensaverservice, "UnInhibit");
    call << cookie;
    // Waited for, so the desktop has it before the program ends; a desktop that does not
    // answer drops the request anyway when the process ends.
    bus.call(call, QDBus::Block, keepawakewait);
}

void holdx(Display* d) {
    XGetScreenSaver(d, &saved.timeout, &saved.interval, &saved.blanking, &saved.exposures);
    XSetScreenSaver(d, 0, saved.interval, saved.blanking, saved.exposures);
    int event = 0, error = 0;
    saved.dpmswason = false;
    if (DPMSQueryExtension(d, &event, &error) && DPMSCapable(d)) {
        CARD16 level = 0;
        BOOL on = False;
        DPMSInfo(d, &level, &on);
        saved.dpmswason = on;
        if (on) DPMSDisable(d);
    }
    XFlush(d);
}

void givebackx(Display* d) {
    XSetScreenSaver(d, saved.timeout, saved.interval, saved.blanking, saved.exposures);
    if (saved.dpmswason) DPMSEnable(d);
    XFlush(d);
}

void holdoverx() {
    Display* d = xdisplay();
    if (!d) return;
    holdx(d);
    saved.overx = true;
}

// The number of the request to the desktop under way (0: none), so that an answer to a request
// given up meanwhile is taken back instead of kept.
int asking = 0;
int lastrequest = 0;

// The desktop's answer, back on the window's thread.
void answered(int request, std::optional<unsigned> cookie) {
    if (request != asking) {
        if (cookie) uninhibitoverbus(*cookie);
        return;
    }
    asking = 0;
    if (cookie) {
        saved.overbus = true;
        saved.cookie = *cookie;
        return;
    }
    holdoverx();
}

// The application that takes the desktop's answer, while it lives. The question's thread may
// outlive it (a teacher who quits while the bus is slow): the application's end clears this
// under the lock, so a late answer is posted to nobody instead of to a freed application.
std::mutex answerlock;
QCoreApplication* answerto = nullptr;

void forgetapplication() {
    const std::lock_guard lock(answerlock);
    answerto = nullptr;
}

void answerapplication(QCoreApplication* app) {
    const std::lock_guard lock(answerlock);
    if (answerto == app) return;
    answerto = app;
    qAddPostRoutine(forgetapplication); // called as this application ends
}

void postanswer(int request, std::optional<unsigned> cookie) {
    const std::lock_guard lock(answerlock);
    if (answerto)
        QMetaObject::invokeMethod(
            answerto, [request, cookie] { answered(request, cookie); }, Qt::QueuedConnection);
}

} // namespace

void keepawake() {
    if (keptawake() || asking) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !hassessionbus()) {
        holdoverx();
        return;
    }
    // The desktop is asked on a thread of its own: the window never waits for the bus.
    QString application = QCoreApplication::applicationName();
    if (application.isEmpty()) application = QStringLiteral("Vimrano");
    const int request = asking = ++lastrequest;
    answerapplication(app);
    std::thread([request, application, wait = keepawakewait] {
        postanswer(request, inhibitoverbus(application, wait));
    }).detach();
}

bool keepawakeasking() { return asking != 0; }

void releasekeepawake() {
    asking = 0;
    if (saved.overbus) {
        uninhibitoverbus(saved.cookie);
        saved.overbus = false;
    }
    if (saved.overx) {
        if (Display* d = xdisplay()) givebackx(d);
        saved.overx = false;
    }
}

bool keptawake() { return saved.overbus || saved.overx; }

} // namespace platform
