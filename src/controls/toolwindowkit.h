// How a tool window is made. Every tool window of the program (the graphers, the statistics,
// the calculators, the text window, the gallery, the clock...) is made the same way; the
// pieces below are all the shared code they need.
//
// The class derives from controls::toolwindow (controls/dressing.h). The constructor makes
// the controls; the first showing runs controls::loadtoolwindow (size, colours, dressing,
// centring) once, as the colour chooser does.
//
// The settings are one key family: keys sharing a prefix ("GRAPH.", "STAT."...), named by a
// settingsfamily. The window reads them when it loads and writes them when it hides (its
// hideEvent override calls its own save, then toolwindow::hideEvent), so a window closed any
// way - close button, Esc, the main window going - keeps what the teacher set.
//
// The module offers the main window one entry for its tool button: a toolwindowentry with the
// form name the button opens ("textform", "rekform"...), a show function and an unload
// function, built on a toolwindowslot that owns the single instance. The module sits below the
// main window and never includes it; a small wiring file of the main window
// (mainwindow/<module>wiring.cpp) puts the entry into the registry of tool windows by form name
// and unloads the window when the main window goes:
//
//        // in the module (say graphers/graphwindow.h / .cpp)
//        inline controls::toolwindowslot<graphwindow> graphslot;
//        controls::toolwindowentry graphentry() {
//            return {"formuleform", [] { graphslot.show(); }, [] { graphslot.unload(); }};
//        }
//
// What it draws onto the board goes through board::stamponboard (board/stamp.h): the picture
// box that lies over the board is stamped where it shows, as one undoable change (the board
// records the area before and ends the change after).
//
// Its tests derive a fixture from toolwindowfixture<Window> (tests/support/
// toolwindowfixture.h): Qt's offscreen platform, a fresh settings store, the window shown and
// exposed, and screenshots of it written for a reviewer to look at.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "services/longwork.h"
#include "services/settings.h"
#include "services/windowhelpers.h"

namespace controls {

// The one instance of a tool window: made at its first showing, kept while hidden (so its
// state lives on to the next showing), freed by unload() while the application still runs -
// the main window unloads every entry before it goes. The slot itself never frees it: a slot is
// a static, and a static destructor runs after the toolkit's own statics are gone (the exit the
// toolkit calls when the display goes away is one), where a window's destruction crashes. A
// window still loaded at the process's end is left to the end of the process.
template <class Window> class toolwindowslot {
public:
    toolwindowslot() = default;
    toolwindowslot(const toolwindowslot&) = delete;
    toolwindowslot& operator=(const toolwindowslot&) = delete;
    Window& get() {
        if (!window) window = new Window();
        return *window;
    }
    bool loaded() const { return window != nullptr; }
    // Modal over the active window; returns when the window hides.
    void show() { services::showmodal(&get()); }
    // As show(), but a first showing spread over turns of the window's thread: the window built
    // in one, each further part of its dressing in one of its own (`nextpart` dresses one and
    // says whether it did), shown in the last; what came meanwhile (a desktop's ping, a repaint)
    // is answered in between. A window unloaded meanwhile (the program going) is not shown.
    void showinturns(const std::function<bool(Window&)>& nextpart = {}) {
        if (!window) {
            get();
            while (true) {
                services::pausewindow(1);
                if (!window) return;
                if (!nextpart || !nextpart(*window)) break;
            }
        }
        show();
    }
    void unload() { delete std::exchange(window, nullptr); }

private:
    Window* window = nullptr;
};

// The settings of one tool window: every key starts with the family's prefix.
struct settingsfamily {
    std::string prefix;

    std::string key(const std::string& name) const { return prefix + name; }
    std::string text(const std::string& name) const { return services::getsetting(key(name)); }
    bool flag(const std::string& name, bool fallback) const { return services::getflag(key(name), fallback); }
    // A whole number held within the bounds (nullopt: unbounded); the fallback when missing.
    long long number(const std::string& name, std::optional<double> lower, std::optional<double> upper,
                     double fallback) const {
        return services::getnumber(key(name), lower, upper, fallback);
    }
    template <class Value> void put(const std::string& name, const Value& value) const {
        services::putsetting(key(name), value);
    }
    // Forgets the whole family (a reset to the window's defaults).
    void forget() const { services::dropsettings(prefix); }
};

// What a tool-window module offers the main window for the tool button that opens it.
struct toolwindowentry {
    std::string formname;         // the name the tool button asks for
    std::function<void()> show;   // shows the window modal; returns when it hides
    std::function<void()> unload; // frees the window; the main window calls it before it goes
};

} // namespace controls
