#include "display/windowstates.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace display {

namespace {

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

} // namespace

void flushwindowsystem() {
    if (xcb_connection_t* connection = xconnection()) xcb_flush(connection);
}

void keepofftaskbar(QWindow* window) {
    xcb_connection_t* connection = xconnection();
    if (!connection || !window) return;
    const xcb_window_t id = xcb_window_t(window->winId());
    const xcb_atom_t state = atomnamed(connection, "_NET_WM_STATE");
    if (state == XCB_ATOM_NONE) return;
    const xcb_atom_t wanted[] = {atomnamed(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 atomnamed(connection, "_NET_WM_STATE_SKIP_PAGER")};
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

} // namespace display
