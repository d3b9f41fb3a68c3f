// The visible windows of a window class found in the test's own process, with one connection to
// the server, instead of an xdotool run for each look: a test that includes this (and links
// Xlib) has xtools::windowsof and programwindows answer the same way xdotool's search and
// geometry would, without a process start at each look of a wait.
// Include it last: Xlib's macros clash with names of the toolkit and of the test framework.
#pragma once
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "support/xtools.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace xwindows {

inline std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The window's class names `wanted` (any case, as part of it, as xdotool's search takes it).
inline bool ofclass(Display* display, Window window, const std::string& wanted) {
    XClassHint hint{nullptr, nullptr};
    if (!XGetClassHint(display, window, &hint)) return false;
    const bool match = hint.res_class && lowered(hint.res_class).find(wanted) != std::string::npos;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return match;
}

// The window's place on the screen as xdotool gives it: the place its parent gives it when that
// is the root window, else that place taken once more from the window's own corner on the root
// window (a frame's offset counted twice, as the tests have always read it).
inline xtools::geometry placeof(Display* display, Window window, const XWindowAttributes& a) {
    xtools::geometry g;
    g.id = window;
    g.w = a.width;
    g.h = a.height;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    const bool known = XQueryTree(display, window, &root, &parent, &children, &count);
    if (children) XFree(children);
    if (known && parent == a.root) {
        g.x = a.x;
        g.y = a.y;
    } else {
        Window child = 0;
        XTranslateCoordinates(display, window, a.root, a.x, a.y, &g.x, &g.y, &child);
    }
    return g;
}

// Every level's children checked before the next level's, in the server's stacking order, as
// xdotool's search goes.
inline void search(Display* display, Window window, const std::string& wanted, std::vector<xtools::geometry>& out) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
    const std::vector<Window> below(children, children + count);
    if (children) XFree(children);
    for (const Window child : below) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(display, child, &a) && a.map_state == IsViewable && ofclass(display, child, wanted))
            out.push_back(placeof(display, child, a));
    }
    for (const Window child : below) search(display, child, wanted, out);
}

// A window that goes while it is looked at is no error of the test's: it is left out.
inline int quietly(Display*, XErrorEvent*) { return 0; }

// The screen's size and the windows of the class on the display named (null: the test's own,
// DISPLAY). The size is what the connection was told as it opened: no round trip of its own.
inline xtools::screenlook lookon(const char* displayname, const char* windowclass) {
    xtools::screenlook look;
    Display* display = nullptr;
    // Xvfb now and then drops a client's connection at its very start (see xtools.h).
    for (int attempt = 0; attempt < 6 && !display; ++attempt) display = XOpenDisplay(displayname);
    if (!display) return look;
    look.sw = DisplayWidth(display, DefaultScreen(display));
    look.sh = DisplayHeight(display, DefaultScreen(display));
    const auto before = XSetErrorHandler(quietly);
    for (int screen = 0; screen < ScreenCount(display); ++screen)
        search(display, RootWindow(display, screen), lowered(windowclass), look.windows);
    XSync(display, False);
    XSetErrorHandler(before);
    XCloseDisplay(display);
    return look;
}

// The windows of the class on the display named, whatever they are.
inline std::vector<xtools::geometry> windowson(const char* displayname, const char* windowclass) {
    return lookon(displayname, windowclass).windows;
}

// The program's windows on the display named but its busy indicator, as xtools::programwindows.
inline std::vector<xtools::geometry> programwindowson(const char* displayname) {
    return xtools::withoutbusyindicator(lookon(displayname, "vimrano"));
}

inline xtools::screenlook lookhere(const char* windowclass) { return lookon(nullptr, windowclass); }

// Installed before main: every look through xtools::lookat (windowsof, programwindows) in this
// program goes here.
inline const bool installed = (xtools::inprocesslook = &lookhere, true);

} // namespace xwindows
