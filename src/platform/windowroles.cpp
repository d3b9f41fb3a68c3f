#include "platform/windowroles.h"

#include "display/windowstates.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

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

// The 32-bit values of a property of `type` (windows or atoms) from a request already sent.
std::vector<uint32_t> valuesof(xcb_connection_t* connection, xcb_get_property_cookie_t cookie, xcb_atom_t type) {
    std::vector<uint32_t> values;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    if (reply && reply->type == type && reply->format == 32) {
        const auto* held = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        values.assign(held, held + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

// Keeps the full-screen board above the desktop's panels while a window of the program has the
// focus (windowroles.h says under which window managers and how). It follows the active window
// through the root's property notices the toolkit's connection receives; the check a notice
// asks for runs once the event has been handled, one at a time, and reads the X server alone.
class boardkeeper : public QAbstractNativeEventFilter {
public:
    // The atoms and the root's attributes are asked for here and their answers taken when the
    // keeper first needs them: the start does not wait for them on their own.
    explicit boardkeeper(xcb_connection_t* connection) : connection(connection) {
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        for (std::size_t i = 0; i < std::size(atomnames); ++i)
            asked[i] = xcb_intern_atom(connection, 0, uint16_t(std::strlen(atomnames[i])), atomnames[i]);
        attributes = xcb_get_window_attributes(connection, root);
        xcb_flush(connection);
        // Once the start has handed over to the event loop, if nothing needed them before.
        QTimer::singleShot(0, qApp, [this] { answers(); });
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        const auto* notice = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (notice->window != root) return false;
        answers();
        if (notice->atom == activeatom && !checkpending) {
            checkpending = true;
            QTimer::singleShot(0, qApp, [this] {
                checkpending = false;
                check();
            });
        }
        return false;
    }

    // Right before a window is shown over the active full-screen board, under a window manager
    // that was seen to lower it: the state asked anew (dropped first, as a state the window
    // manager already holds is not applied again), while the board still has the focus.
    void beforeshowing(QWidget* owner, const QWidget* shown) {
        if (!lowers) return;
        answers();
        QWidget* board = mainwidget.data();
        if (!board || owner->window() != board || !fullscreen(board) || QApplication::activeWindow() != board) return;
        const xcb_window_t id = xcb_window_t(board->winId());
        if (shown && shown->window() != board && (shown->window()->windowState() & Qt::WindowFullScreen)) {
            // A full-screen window over the board: the board gives the state back.
            if (abovesought) {
                askabove(id, false);
                xcb_flush(connection);
            }
            return;
        }
        askabove(id, false);
        askabove(id, true);
        xcb_flush(connection);
    }

private:
    static constexpr const char* atomnames[] = {"_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST_STACKING",
                                                "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK",
                                                "_NET_WM_STATE", "_NET_WM_STATE_ABOVE"};
    xcb_connection_t* connection;
    xcb_window_t root = 0;
    xcb_intern_atom_cookie_t asked[std::size(atomnames)] = {};
    xcb_get_window_attributes_cookie_t attributes{};
    bool answered = false;
    xcb_atom_t activeatom = 0, stackingatom = 0, typeatom = 0, dockatom = 0, stateatom = 0, aboveatom = 0;

    // The answers to the constructor's questions, once: the atoms, and the root's property
    // notices added to whatever the toolkit asked of the root.
    void answers() {
        if (answered) return;
        answered = true;
        xcb_atom_t* atoms[] = {&activeatom, &stackingatom, &typeatom, &dockatom, &stateatom, &aboveatom};
        for (std::size_t i = 0; i < std::size(atomnames); ++i) {
            xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, asked[i], nullptr);
            *atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            std::free(reply);
        }
        xcb_get_window_attributes_reply_t* held = xcb_get_window_attributes_reply(connection, attributes, nullptr);
        const uint32_t mask = (held ? held->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
        std::free(held);
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection);
    }
    bool checkpending = false;
    // The window manager lowers the full-screen board under its docks when another window has
    // the focus: seen once, for the rest of the run.
    bool lowers = false;
    // The board holds the state asked for.
    bool abovesought = false;
    // The active window the board was last raised for: one request for each activation.
    xcb_window_t raisedfor = 0;

    static bool fullscreen(const QWidget* board) {
        return board->isVisible() && (board->windowState() & Qt::WindowFullScreen) && board->windowHandle();
    }

    void askabove(xcb_window_t board, bool add) {
        xcb_client_message_event_t ask{};
        ask.response_type = XCB_CLIENT_MESSAGE;
        ask.format = 32;
        ask.window = board;
        ask.type = stateatom;
        ask.data.data32[0] = add ? 1 : 0; // _NET_WM_STATE_ADD, _NET_WM_STATE_REMOVE
        ask.data.data32[1] = aboveatom;
        ask.data.data32[3] = 1; // an application asks
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ask));
        abovesought = add;
    }

    void check() {
        answers();
        QWidget* board = mainwidget.data();
        if (!board || !fullscreen(board) || stateatom == XCB_ATOM_NONE || aboveatom == XCB_ATOM_NONE) return;
        const xcb_window_t id = xcb_window_t(board->winId());
        const auto activecookie = xcb_get_property(connection, 0, root, activeatom, XCB_ATOM_WINDOW, 0, 1);
        const auto stackingcookie = xcb_get_property(connection, 0, root, stackingatom, XCB_ATOM_WINDOW, 0, 8192);
        const std::vector<uint32_t> active = valuesof(connection, activecookie, XCB_ATOM_WINDOW);
        const std::vector<uint32_t> stacking = valuesof(connection, stackingcookie, XCB_ATOM_WINDOW);
        const xcb_window_t now = active.empty() ? 0 : active.front();
        if (now == 0 || now == id) {
            raisedfor = 0;
            return;
        }
        bool own = false, ownfullscreen = false;
        for (QWindow* window : QGuiApplication::topLevelWindows())
            if (window->handle() && xcb_window_t(window->winId()) == now) {
                own = true;
                ownfullscreen = (window->windowStates() & Qt::WindowFullScreen) != 0;
            }
        if (ownfullscreen) {
            // A full-screen window of the program covers the docks itself; the board above it
            // would hide it.
            raisedfor = now;
            if (abovesought) {
                askabove(id, false);
                xcb_flush(connection);
            }
            return;
        }
        if (!own) {
            // Another program's window: the board goes below it as any other window would. The
            // window manager puts the board back at the foot of its layer; the program's windows
            // over the board are then each lowered onto the window they belong to, as they stay
            // where they were in its stacking otherwise, above the other program's window.
            raisedfor = 0;
            if (abovesought) {
                askabove(id, false);
                const uint32_t below = XCB_STACK_MODE_BELOW;
                for (const uint32_t listed : stacking) {
                    if (listed == id) continue;
                    for (QWindow* window : QGuiApplication::topLevelWindows())
                        if (window->handle() && window->isVisible() && xcb_window_t(window->winId()) == listed)
                            xcb_configure_window(connection, listed, XCB_CONFIG_WINDOW_STACK_MODE, &below);
                }
                xcb_flush(connection);
            }
            return;
        }
        if (raisedfor == now) return;
        // The windows stacked above the board: is a dock among them?
        std::size_t at = 0;
        while (at < stacking.size() && stacking[at] != id) ++at;
        if (at == stacking.size()) return;
        std::vector<xcb_get_property_cookie_t> types;
        for (std::size_t i = at + 1; i < stacking.size(); ++i)
            types.push_back(xcb_get_property(connection, 0, stacking[i], typeatom, XCB_ATOM_ATOM, 0, 16));
        bool dockabove = false;
        for (const xcb_get_property_cookie_t cookie : types)
            for (const uint32_t atom : valuesof(connection, cookie, XCB_ATOM_ATOM)) dockabove = dockabove || atom == dockatom;
        if (!dockabove) return;
        lowers = true;
        raisedfor = now;
        askabove(id, false);
        askabove(id, true);
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(connection, id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_flush(connection);
    }
};

// The keeper of the application that runs now; those of earlier ones stay listed, as their
// filters go with their applications' event dispatchers.
boardkeeper* keeper = nullptr;
std::vector<boardkeeper*>* keepers = new std::vector<boardkeeper*>;

} // namespace

void setmainwindow(QWidget* window) {
    mainwidget = window;
    // Never freed, as the filter that keeps hidden windows hidden.
    xcb_connection_t* connection = xconnection();
    QCoreApplication* app = QCoreApplication::instance();
    if (keeper || !window || !connection || !app) return;
    keeper = new boardkeeper(connection);
    // The names the busy indicator's first show needs, asked together with the keeper's.
    display::askwindowstates();
    keepers->push_back(keeper);
    app->installNativeEventFilter(keeper);
    // The connection goes with the application: a later one gets a keeper of its own.
    QObject::connect(app, &QObject::destroyed, [] { keeper = nullptr; });
}

void bringforward(QWidget* window) {
    xcb_connection_t* connection = xconnection();
    if (!connection || !window || !window->isWindow() || !window->windowHandle()) return;
    const xcb_window_t id = xcb_window_t(window->winId());
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // The three atoms asked for together, their answers taken after.
    const char* const names[] = {"_NET_ACTIVE_WINDOW", "_NET_WM_DESKTOP", "_NET_CURRENT_DESKTOP"};
    xcb_intern_atom_cookie_t asked[std::size(names)];
    for (std::size_t i = 0; i < std::size(names); ++i)
        asked[i] = xcb_intern_atom(connection, 0, uint16_t(std::strlen(names[i])), names[i]);
    xcb_atom_t atoms[std::size(names)];
    for (std::size_t i = 0; i < std::size(names); ++i) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, asked[i], nullptr);
        atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
    }
    const xcb_atom_t activeatom = atoms[0], desktopatom = atoms[1], currentatom = atoms[2];
    // On another workspace: that workspace is shown, as a pager shows it (some window managers
    // do not switch for an activation alone).
    if (desktopatom != XCB_ATOM_NONE && currentatom != XCB_ATOM_NONE) {
        const auto oncookie = xcb_get_property(connection, 0, id, desktopatom, XCB_ATOM_CARDINAL, 0, 1);
        const auto nowcookie = xcb_get_property(connection, 0, root, currentatom, XCB_ATOM_CARDINAL, 0, 1);
        const std::vector<uint32_t> on = valuesof(connection, oncookie, XCB_ATOM_CARDINAL);
        const std::vector<uint32_t> now = valuesof(connection, nowcookie, XCB_ATOM_CARDINAL);
        if (!on.empty() && !now.empty() && on.front() != now.front() && on.front() != 0xffffffffU) {
            xcb_client_message_event_t ask{};
            ask.response_type = XCB_CLIENT_MESSAGE;
            ask.format = 32;
            ask.window = root;
            ask.type = currentatom;
            ask.data.data32[0] = on.front();
            ask.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(connection, 0, root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&ask));
        }
    }
    xcb_map_window(connection, id);
    if (activeatom != XCB_ATOM_NONE) {
        xcb_client_message_event_t ask{};
        ask.response_type = XCB_CLIENT_MESSAGE;
        ask.format = 32;
        ask.window = id;
        ask.type = activeatom;
        ask.data.data32[0] = 2; // a pager asks
        ask.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ask));
    }
    xcb_flush(connection);
}

void beforeshowingover(QWidget* owner, const QWidget* shown) {
    if (keeper && owner) keeper->beforeshowing(owner, shown);
}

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
