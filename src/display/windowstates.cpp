/*
 * Talks to the X server over the toolkit's own connection: it flushes queued requests and merges
 * two atoms into a window's _NET_WM_STATE property. The atom names are requested in one step and
 * their replies collected in another, so three names cost one wait instead of three. Both steps
 * share a single record that belongs to one connection.
 */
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

// The names of the states, asked for all at once and then kept for the connection.
struct statenames {
    // The key of the record: cookies are valid only on the connection that issued them, so a
    // different connection makes ask start over.
    xcb_connection_t* connection = nullptr;
    xcb_intern_atom_cookie_t asked[3] = {};
    bool answered = false;
    xcb_atom_t state = XCB_ATOM_NONE, skiptaskbar = XCB_ATOM_NONE, skippager = XCB_ATOM_NONE;
};
statenames names;

// Sends the three requests without waiting. A second call for the same connection returns at once,
// which keeps the cookies until answer has used them.
void ask(xcb_connection_t* connection) {
    if (names.connection == connection) return;
    names = {};
    names.connection = connection;
    const char* asked[] = {"_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"};
    for (int i = 0; i < 3; ++i)
        names.asked[i] = xcb_intern_atom(connection, 0, uint16_t(std::strlen(asked[i])), asked[i]);
}

void answer() {
    if (names.answered) return;
    // Set before the replies are read, because a cookie can be redeemed only once. A name whose
    // reply fails stays XCB_ATOM_NONE and is not asked for again.
    names.answered = true;
    xcb_atom_t* atoms[] = {&names.state, &names.skiptaskbar, &names.skippager};
    for (int i = 0; i < 3; ++i) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(names.connection, names.asked[i], nullptr);
        *atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
    }
}

} // namespace

void flushwindowsystem() {
    if (xcb_connection_t* connection = xconnection()) xcb_flush(connection);
}

void askwindowstates() {
    if (xcb_connection_t* connection = xconnection()) {
        ask(connection);
        xcb_flush(connection);
    }
}

void keepofftaskbar(QWindow* window) {
    xcb_connection_t* connection = xconnection();
    if (!connection || !window) return;
    const xcb_window_t id = xcb_window_t(window->winId());
    ask(connection);
    answer();
    const xcb_atom_t state = names.state;
    if (state == XCB_ATOM_NONE) return;
    const xcb_atom_t wanted[] = {names.skiptaskbar, names.skippager};
    std::vector<xcb_atom_t> states;
    // A window that is not shown holds no states the window manager gave it (it drops them when
    // the window is withdrawn), and the toolkit adds its own to these as it maps the window.
    if (window->isVisible()) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
        if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* held = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            // The length comes in bytes: 12 bytes are 3 atoms.
            states.assign(held, held + xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t)));
        }
        std::free(reply);
    }
    bool added = false;
    for (const xcb_atom_t atom : wanted)
        if (atom != XCB_ATOM_NONE && std::find(states.begin(), states.end(), atom) == states.end()) {
            states.push_back(atom);
            added = true;
        }
    // Replace mode overwrites the whole list, so the states read above must be in it. With both
    // atoms already held nothing is sent.
    if (added)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, uint32_t(states.size()),
                            states.data());
}

} // namespace display
