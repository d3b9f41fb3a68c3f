// What the statistics window asks of the analyses above it: the actions behind its buttons.
// One instance, set as a whole by the main window's wiring and cleared as a whole when it
// goes; an empty callback does nothing.
#pragma once
#include <functional>

namespace statwindow {

class statform;

struct statport {
    // Buttons 1 to 20 and 46: the analyses of the analyse and tests panels.
    std::function<void(statform& form, int index)> analysisbuttons;
    // Every other button: panels, modes, tests of two samples, files and the rest.
    std::function<void(statform& form, int index)> statbuttons;
};
inline statport buttons;

} // namespace statwindow
