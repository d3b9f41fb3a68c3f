// What the services ask of the program's windows. Each port has one instance, set as a whole
// by the one part of the main window that provides it and cleared as a whole when that part
// goes; an empty callback does nothing.
#pragma once
#include <functional>
#include <string>

namespace services {

// The message window and the busy indicator, provided by the start-up (until then messages
// and the busy indicator do nothing).
struct messageport {
    // The program's message window: kind 0 one OK button, 1 a No and a Yes button; the answer
    // is true for Yes. Returns after the user answered.
    std::function<bool(int kind, const std::string& text, const std::string& qrtext)> showmessagehook;
    // The busy indicator (true shows it; false does nothing).
    std::function<void(bool)> showbusyhook;
};
inline messageport messages;

// The main window's bell timer and pen colour indicator.
struct windowport {
    // The school bell: the starter of the main window's bell timer.
    std::function<void()> startbell;
    // The main window's colour indicator.
    std::function<void(int)> showpencolor;
};
inline windowport host;

} // namespace services
