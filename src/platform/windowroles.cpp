#include "platform/windowroles.h"

#include "display/windowstates.h"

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
    if (!window || !window->isWindow() || !xconnection()) return;
    if (!window->windowHandle()) window->winId(); // makes the native window
    display::keepofftaskbar(window->windowHandle());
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
