#include "platform/windowroles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <xcb/xcb.h>

namespace platform {

namespace {

QPointer<QWidget> mainwidget;
// The application whose event dispatcher holds the filter that keeps hidden windows hidden.
QCoreApplication* keptby = nullptr;

xcb_connection_t* xconnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atomnamed(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// A window that can hold others: shown, a window of its own, taking the focus (the busy
// indicator, the progress strip and popups never do).
bool canown(const QWidget* candidate, const QWidget* window) {
    if (!candidate) return false;
    const QWidget* top = candidate->window();
    return top != window && top->isVisible() && !top->isMinimized() &&
           !(top->windowFlags() & Qt::WindowDoesNotAcceptFocus) && top->windowType() != Qt::Popup &&
           top->windowType() != Qt::ToolTip;
}

// Hides again, on the server, a window the server shows while the toolkit has it hidden.
class hiddenkeeper : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY) return false;
        const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        if (map->event != map->window) return false;
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (!window->handle() || xcb_window_t(window->winId()) != map->window) continue;
            if (!window->isVisible()) withdraw(map->window);
            break;
        }
        // The toolkit takes the event as well: it keeps its own count of what is mapped.
        return false;
    }

private:
    // Withdrawn as the toolkit hides a window: unmapped, and the window manager told so by the
    // synthetic unmap notice (ICCCM 4.1.4), which it needs for a window it has not mapped.
    static void withdraw(xcb_window_t window) {
        xcb_connection_t* connection = xconnection();
        if (!connection) return;
        const xcb_setup_t* setup = xcb_get_setup(connection);
        xcb_unmap_window(connection, window);
        for (xcb_screen_iterator_t screen = xcb_setup_roots_iterator(setup); screen.rem; xcb_screen_next(&screen)) {
            xcb_unmap_notify_event_t notice{};
            notice.response_type = XCB_UNMAP_NOTIFY;
            notice.event = screen.data->root;
            notice.window = window;
            notice.from_configure = 0;
            char bytes[32] = {};
            std::memcpy(bytes, &notice, sizeof notice < sizeof bytes ? sizeof notice : sizeof bytes);
            xcb_send_event(connection, 0, screen.data->root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT, bytes);
        }
        xcb_flush(connection);
    }
};

} // namespace

void setmainwindow(QWidget* window) { mainwidget = window; }

QWidget* mainwindow() { return mainwidget.data(); }

QWidget* ownerwindow(const QWidget* window) {
    if (QWidget* active = QApplication::activeWindow(); canown(active, window)) return active->window();
    if (QWidget* modal = QApplication::activeModalWidget(); canown(modal, window)) return modal->window();
    if (canown(mainwidget, window)) return mainwidget->window();
    return nullptr;
}

void belongto(QWidget* window, QWidget* owner) {
    if (!window || !window->isWindow()) return;
    if (!window->windowHandle()) window->winId(); // makes the native window
    QWindow* handle = window->windowHandle();
    QWindow* parent = owner ? owner->window()->windowHandle() : nullptr;
    if (handle && handle != parent && handle->transientParent() != parent) handle->setTransientParent(parent);
}

void keepofftaskbar(QWidget* window) {
    xcb_connection_t* connection = xconnection();
    if (!connection || !window || !window->isWindow()) return;
    if (!window->windowHandle()) window->winId(); // makes the native window
    const xcb_window_t id = xcb_window_t(window->winId());
    const xcb_atom_t state = atomnamed(connection, "_NET_WM_STATE");
    const xcb_atom_t wanted[] = {atomnamed(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 atomnamed(connection, "_NET_WM_STATE_SKIP_PAGER")};
    if (state == XCB_ATOM_NONE) return;
    // The states the window holds are kept: the toolkit adds its own to them when it shows the
    // window.
    std::vector<xcb_atom_t> states;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* held = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        states.assign(held, held + xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t)));
    }
    std::free(reply);
    bool added = false;
    for (const xcb_atom_t atom : wanted)
        if (atom != XCB_ATOM_NONE && std::find(states.begin(), states.end(), atom) == states.end()) {
            states.push_back(atom);
            added = true;
        }
    if (added)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, uint32_t(states.size()),
                            states.data());
}

void flushwindowsystem() {
    if (xcb_connection_t* connection = xconnection()) xcb_flush(connection);
}

void keephiddenwindowshidden() {
    // Never freed: the filter goes with the application's event dispatcher, and a static's
    // destructor would run after the toolkit's own.
    static hiddenkeeper* keeper = new hiddenkeeper;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app == keptby || !xconnection()) return;
    app->installNativeEventFilter(keeper);
    keptby = app;
    QObject::connect(app, &QObject::destroyed, [] { keptby = nullptr; });
}

} // namespace platform
