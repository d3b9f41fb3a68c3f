// The edge scroll buttons of the main window: four triangular arrow buttons at the middles of
// the window's edges that move a board larger than the window while they are held, one step
// of 10 pixels every 25 ms, and disappear where the board reaches no further.
#pragma once
#include <array>

#include "platform/widgets.h"

namespace mainwindow {

class geoform;
struct portset;

class scrollwiring {
public:
    explicit scrollwiring(geoform& form);
    scrollwiring(const scrollwiring&) = delete;
    scrollwiring& operator=(const scrollwiring&) = delete;

    // Fills what the board asks of the edge buttons.
    void connect(portset& ports);
    // Puts the buttons at the middles of the window's edges.
    void placeedgebuttons();
    // Shows the buttons towards board beyond the window (show false: hides them all).
    void placescrollbuttons(bool show);

    // The buttons, by the direction they point and scroll (0 left, 1 down, 2 right, 3 up),
    // and their repeat timer.
    std::array<platform::PictureBox*, 4> sbut{};
    platform::Timer* const sctimer;

private:
    geoform& form;
};

} // namespace mainwindow
