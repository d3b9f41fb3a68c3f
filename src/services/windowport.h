// What the services ask of the program's windows: the message window, the busy indicator,
// the bell timer and the pen colour indicator. One instance, set as a whole by the main window
// and cleared as a whole when it goes; an empty callback does nothing.
#pragma once
#include <functional>
#include <string>

namespace services {

struct windowport {
    // The program's message window: kind 0 one OK button, 1 a No and a Yes button; the answer
    // is true for Yes. Returns after the user answered.
    std::function<bool(int kind, const std::string& text, const std::string& qrtext)> showmessagehook;
    // The busy indicator (true shows it; false does nothing).
    std::function<void(bool)> showbusyhook;
    // The school bell: the starter of the main window's bell timer.
    std::function<void()> startbell;
    // The main window's colour indicator.
    std::function<void(int)> showpencolor;
};
inline windowport host;

} // namespace services
