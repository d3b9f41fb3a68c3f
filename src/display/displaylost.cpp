#include "display/displaylost.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include <QGuiApplication>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <xcb/xcb.h>
// Last: the X headers define short macro names.
#include <X11/Xlib.h>

namespace display {

namespace {

// The connection watched while the owner lives (nullptr: none), read by the handler on any
// thread, cleared on the owner's thread when the owner goes.
std::atomic<xcb_connection_t*> watched{nullptr};
// The owner's thread, set before the handler is installed and never changed after.
std::thread::id windowthread;
// The listener, on the heap and never freed: a static destructor (the toolkit's exit from a
// thread of its own) must not take it from under a message that comes after.
std::function<int()>* listener = nullptr;
// The handler that was there before (the toolkit's default writes to the error channel).
QtMessageHandler before = nullptr;
// True once the end has begun.
std::atomic<bool> ending{false};

// The X library's handler of a broken connection that was there before (the toolkit's: its
// warning, then the library's own, which ends the process with exit(1)).
XIOErrorHandler xlibbefore = nullptr;

bool onwindowthread() { return watched.load() && std::this_thread::get_id() == windowthread; }

// Runs the listener and ends the process; on the window's thread only.
[[noreturn]] void endnow() {
    ending = true;
    const int status = listener && *listener ? (*listener)() : 1;
    std::fflush(nullptr);
    std::_Exit(status);
}

void lost(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (before)
        before(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(text));
    // While this runs the toolkit hands every message of this thread straight to the error
    // channel, this handler's own among them: a step of the end that meets the broken
    // connection again reaches the toolkit's exit without coming here (see cutshort).
    if (onwindowthread() && !ending && xcb_connection_has_error(watched.load())) endnow();
}

// A connection of the X library (the toolkit's own, or one a part of the program opened to the
// same display) found broken on the window's thread: the display has gone as well, and this may
// come before the toolkit's event processing notices. The library calls this only for a broken
// connection and ends the process itself when it returns.
int xlost(Display* display) {
    if (onwindowthread() && !ending) {
        std::fputs("the connection to the X server broke\n", stderr);
        endnow();
    }
    if (xlibbefore) return xlibbefore(display);
    return 0;
}

// Registered when the listener is, so that it runs before the static destructors of the program
// and of what the toolkit had made by then: an exit during the end (the toolkit's, from a step
// that ran the event processing again) ends the process there, with the toolkit's status.
extern "C" void cutshort() {
    if (!ending) return;
    std::fputs("the end met the lost display again; it ends here\n", stderr);
    std::fflush(nullptr);
    std::_Exit(1);
}

} // namespace

void ondisplaylost(QObject* owner, std::function<int()> ended) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!owner || !connection || listener) return;
    windowthread = std::this_thread::get_id();
    listener = new std::function<int()>(std::move(ended));
    watched = connection;
    // The toolkit frees the connection when the application object goes, after the owner.
    QObject::connect(owner, &QObject::destroyed, [] { watched = nullptr; });
    std::atexit(cutshort);
    before = qInstallMessageHandler(lost);
    xlibbefore = XSetIOErrorHandler(xlost);
}

} // namespace display
