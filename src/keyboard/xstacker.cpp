#include "keyboard/xstacker.h"

#include <functional>
#include <utility>

#include <QEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>

// Last: the X headers define short macro names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace keyboard {

namespace {

// Follows the key window's showing: the toolkit writes its own transient hint when it maps
// the window, so the stacking is put right once the show is done.
class showwatch : public QObject {
public:
    showwatch(QObject* parent, std::function<void()> shown) : QObject(parent), shown(std::move(shown)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) shown();
        return false;
    }

private:
    std::function<void()> shown;
};

int ignoreerrors(Display*, XErrorEvent*) { return 0; }

} // namespace

xstacker::xstacker(QWidget& window) : window(window) {
    display = XOpenDisplay(nullptr);
    if (!display) return;
    activeatom = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    stackingatom = XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False);
    XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
    XFlush(display);
    notifier = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] { readevents(); });
    window.installEventFilter(new showwatch(this, [this] {
        if (restackpending) return;
        restackpending = true;
        QTimer::singleShot(0, this, [this] {
            restackpending = false;
            restack();
        });
    }));
}

xstacker::~xstacker() {
    delete notifier;
    if (display) XCloseDisplay(display);
}

unsigned long xstacker::activewindow() const {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long active = 0;
    if (XGetWindowProperty(display, DefaultRootWindow(display), activeatom, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        data && type == XA_WINDOW && format == 32 && count == 1)
        active = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return active;
}

bool xstacker::stackedbelow(unsigned long other) const {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long at = -1, otherat = -1;
    // Bottom first; a long list is read whole (a window is 32 bits on the server).
    if (XGetWindowProperty(display, DefaultRootWindow(display), stackingatom, 0, 65536, False, XA_WINDOW, &type,
                           &format, &count, &after, &data) == Success &&
        data && type == XA_WINDOW && format == 32) {
        const auto* windows = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            if (windows[i] == window.winId()) at = long(i);
            if (windows[i] == other) otherat = long(i);
        }
    }
    if (data) XFree(data);
    return at >= 0 && otherat > at;
}

bool xstacker::takeevents() {
    bool activechanged = false;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == PropertyNotify && (event.xproperty.atom == activeatom || event.xproperty.atom == stackingatom))
            activechanged = true;
    }
    return activechanged;
}

void xstacker::readevents() {
    if (takeevents()) restack();
}

void xstacker::restack() {
    if (!display) return;
    // The round trips of a restack read whatever the server sent meanwhile into the
    // connection's queue, where the socket's notifier never sees it: another window that became
    // active during one is followed before the loop waits again.
    do restackonce();
    while (takeevents());
}

void xstacker::restackonce() {
    if (!window.isVisible()) return;
    // A key window minimised with the window it belonged to comes back when another is active.
    if (window.windowState() & Qt::WindowMinimized) window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    const unsigned long active = activewindow();
    const unsigned long own = window.winId();
    if (active == 0 || active == own) return;
    // The active window may be gone by the time the hint arrives: that error is nobody's.
    XSync(display, False);
    int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(ignoreerrors);
    XSetTransientForHint(display, own, active);
    // Put back over the window it types into when the window manager stacked that over it.
    if (stackedbelow(active)) XRaiseWindow(display, own);
    XSync(display, False);
    XSetErrorHandler(previous);
    ownerwindow = active;
}

} // namespace keyboard
