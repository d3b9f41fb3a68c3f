#include "platform/keepawake.h"

#include <cstdlib>
#include <string>

#include <sys/stat.h>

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

// A session bus to ask: its address is given, or it listens at its usual place in the runtime
// folder. Without either no bus is looked for (nor one started on the fly).
bool hassessionbus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st;
    return runtime && *runtime && stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Asks the desktop to hold its screen saver off; false when no service answers.
bool inhibitoverbus() {
    if (!QCoreApplication::instance() || !hassessionbus()) return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(screensaverservice, screensaverpath, screensaverservice, "Inhibit");
    QString application = QCoreApplication::applicationName();
    if (application.isEmpty()) application = QStringLiteral("Vimrano");
    call << application << QStringLiteral("The board is in use");
    const QDBusMessage reply = bus.call(call, QDBus::Block, keepawakewait);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return false;
    bool ok = false;
    saved.cookie = reply.arguments().first().toUInt(&ok);
    return ok;
}

void uninhibitoverbus() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(screensaverservice, screensaverpath, screensaverservice, "UnInhibit");
    call << saved.cookie;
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

} // namespace

void keepawake() {
    if (keptawake()) return;
    if (inhibitoverbus()) {
        saved.overbus = true;
        return;
    }
    Display* d = xdisplay();
    if (!d) return;
    holdx(d);
    saved.overx = true;
}

void releasekeepawake() {
    if (saved.overbus) {
        uninhibitoverbus();
        saved.overbus = false;
    }
    if (saved.overx) {
        if (Display* d = xdisplay()) givebackx(d);
        saved.overx = false;
    }
}

bool keptawake() { return saved.overbus || saved.overx; }

} // namespace platform
