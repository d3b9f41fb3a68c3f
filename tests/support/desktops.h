// The desktop a test runs on (tests/support/xserverrun.cpp starts it, named by
// VIMRANO_TEST_DESKTOP): its name, what its window manager says of the program's windows (their
// stacking, the active window, a window's opacity), and the screen as the person at the board
// sees it: on the X desktops the X server's screen, which their compositors draw into; on GNOME
// the shell's own picture of its monitor, as its Xwayland holds the X clients' windows alone
// (its root window shows nothing of the shell's top bar). The test program links Qt's D-Bus
// module and Xlib.
// Include it last: Xlib's macros clash with names of the toolkit and of the test framework.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QImage>
#include <QString>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "support/xscreenshot.h"

namespace desktops {

// "openbox", "xfce", "xfcesession", "kwin", "gnome", "mate", "lxqt", "cinnamon"; "" on a server
// without a window manager.
inline std::string name() {
    const char* d = std::getenv("VIMRANO_TEST_DESKTOP");
    return d && std::string(d) != "none" ? d : "";
}

// One connection to the test's X server for a look at the window manager's properties.
struct look {
    Display* display = nullptr;
    look() {
        for (int attempt = 0; attempt < 6 && !display; ++attempt) display = XOpenDisplay(nullptr);
    }
    ~look() {
        if (display) XCloseDisplay(display);
    }
    look(const look&) = delete;
    look& operator=(const look&) = delete;
    // A property of 32-bit items (windows, atoms, cardinals) of the window (0: the root window).
    std::vector<unsigned long> items(unsigned long window, const char* property, Atom type) const {
        std::vector<unsigned long> out;
        if (!display) return out;
        const auto before = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window ? Window(window) : DefaultRootWindow(display),
                               XInternAtom(display, property, False), 0, 65536, False, type, &actual, &format, &count,
                               &after, &data) == Success &&
            data && format == 32)
            for (unsigned long i = 0; i < count; ++i) out.push_back(reinterpret_cast<unsigned long*>(data)[i]);
        if (data) XFree(data);
        XSync(display, False);
        XSetErrorHandler(before);
        return out;
    }
    // The managed windows, bottom first, as the window manager stacks them.
    std::vector<unsigned long> stacking() const { return items(0, "_NET_CLIENT_LIST_STACKING", XA_WINDOW); }
    unsigned long active() const {
        const auto a = items(0, "_NET_ACTIVE_WINDOW", XA_WINDOW);
        return a.empty() ? 0 : a[0];
    }
    // The place of a managed window in the stacking (0 the bottom), -1 when it is not managed.
    int stackplace(unsigned long window) const {
        const auto list = stacking();
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i] == window) return int(i);
        return -1;
    }
    // The window manager has minimised the window (its ICCCM state is iconic); a window manager
    // may keep a minimised window mapped for its previews.
    bool minimised(unsigned long window) const {
        Atom state = XInternAtom(display, "WM_STATE", False);
        const auto v = items(window, "WM_STATE", state);
        return !v.empty() && v[0] == IconicState;
    }
    // The window's opacity as the server holds it, as an alpha 0..255; -1 while it has none.
    int alpha(unsigned long window) const {
        const auto v = items(window, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL);
        return v.empty() ? -1 : int(double(v[0] & 0xffffffffUL) * 255.0 / 4294967295.0 + 0.5);
    }
};

// The GNOME Shell's picture of its monitor, written to `path` (the shell writes it); a null image
// when the shell gave none. The shell takes the request from a caller that holds the name of
// GNOME's screenshot tool, as it would from the tool: the test's connection to the session's bus
// holds it.
inline QImage shellscreenshot(const std::string& path) {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char arg0[] = "desktops";
        static char* argv[] = {arg0, nullptr};
        static QCoreApplication app(argc, argv);
    }
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")),
                                                        "desktops-screenshot");
    if (!bus.isConnected()) {
        std::cerr << "shellscreenshot: no session bus\n";
        return {};
    }
    if (!bus.interface()->isServiceRegistered("org.gnome.Screenshot")) bus.registerService("org.gnome.Screenshot");
    QDBusMessage call = QDBusMessage::createMethodCall("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                                                      "org.gnome.Shell.Screenshot", "Screenshot");
    call << false << false << QString::fromStdString(path);
    const QDBusMessage reply = bus.call(call, QDBus::Block, 60000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() || !reply.arguments()[0].toBool()) {
        std::cerr << "shellscreenshot: " << reply.errorMessage().toStdString() << "\n";
        return {};
    }
    return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
}

// The screen as the person at the board sees it, also written to `path`; null when none was taken.
inline QImage seen(const std::string& path) {
    if (name() == "gnome") return shellscreenshot(path);
    return screenshot(path);
}

// The screen as the person at the board sees it, looked at again and again by a wait: each look
// replaces the last, and only the last is written to `path` for a reviewer, when the shot goes
// (packing each look into its file cost the test more than taking it). On GNOME the shell
// writes each of its pictures there itself.
struct shot {
    std::string path;
    QImage last;
    explicit shot(std::string where) : path(std::move(where)) {}
    shot(const shot&) = delete;
    shot& operator=(const shot&) = delete;
    ~shot() {
        if (name() != "gnome" && !last.isNull() && !last.save(QString::fromStdString(path), "PNG", 80))
            std::cerr << "shot: could not write " << path << "\n";
    }
    const QImage& take() {
        last = name() == "gnome" ? shellscreenshot(path) : screenimage();
        return last;
    }
};

// A part of what the person at the board sees (within the screen), the image as large as the part.
inline QImage seenpart(const QRect& area) {
    if (name() != "gnome") return screenimage(area);
    const char* dir = std::getenv("TMPDIR");
    const std::string file = std::string(dir && *dir ? dir : "/tmp") + "/desktops-look-" + std::to_string(::getpid()) + ".png";
    const QImage whole = shellscreenshot(file);
    std::remove(file.c_str());
    return whole.isNull() ? whole : whole.copy(area & whole.rect());
}

} // namespace desktops
