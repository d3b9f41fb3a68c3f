// The selection box of the cut-and-paste tool wired to the main window: the picture that
// shows the box over the board, the rotate repeat timer, the angle readout in place of two
// option buttons, the buttons of the cut-and-paste and selection sub-toolbars, and the pointer,
// button states and undo button the box asks for.
#pragma once

#include <string>

#include "platform/widgets.h"

namespace mainwindow {

class geoform;
struct portset;

class selectionwiring {
public:
    explicit selectionwiring(geoform& form);
    selectionwiring(const selectionwiring&) = delete;
    selectionwiring& operator=(const selectionwiring&) = delete;

    // Fills what the board asks of the selection's window.
    void connect(portset& ports);
    // The sub-toolbar buttons that act on the selection; false for any other button.
    bool subtoolbarclick(int index);
    // A rotate button pressed or released.
    void rotatebutton(int index, bool down);
    // Repaints the four selection options with their states: "paste transparent", "moving is
    // copying", "keep aspect ratio" and "copy paper".
    void setcopybuttons();

    // The rotate repeat: armed at 500 ms by a press on a rotate button, then a degree every
    // tick; a second after the release its last tick takes the readout away.
    platform::Timer* const drtimer;
    // The picture that shows the selection box over the board; pointer input passes through
    // it to the board.
    platform::PictureBox* const selboxview;

private:
    geoform& form;
    void showbox();
    void anglereadout(bool show, const std::string& text);
};

} // namespace mainwindow
