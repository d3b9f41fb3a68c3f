// The wiper wired to the main window: its sprite lying over the board (pointer input passes
// through it to the board beneath), the ten shape buttons of its sub-toolbar, and the parking
// of the sprite whenever the pointer leaves the board for a control.
#pragma once

#include "platform/widgets.h"

namespace mainwindow {

class geoform;
struct portset;

class wiperwiring {
public:
    explicit wiperwiring(geoform& form);
    wiperwiring(const wiperwiring&) = delete;
    wiperwiring& operator=(const wiperwiring&) = delete;

    // Fills what the board asks of the wiper's window.
    void connect(portset& ports);
    // Shows or hides the sprite; either way it starts out of sight until the pointer reaches
    // the board.
    void show(bool visible);

    // The wiper sprite over the board.
    platform::PictureBox* const gum;

private:
    geoform& form;
};

} // namespace mainwindow
