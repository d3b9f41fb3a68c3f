// The board's input wired to the main window: the board's mouse and key handlers and what
// they ask of the window: the pointer kept on the board while a button is held, the control
// panel stepping aside, the pointer shapes, the panel's keys and the scroll of the board.
#pragma once

#include "platform/widgets.h"

namespace mainwindow {

class geoform;
struct portset;

class inputwiring {
public:
    explicit inputwiring(geoform& form);
    inputwiring(const inputwiring&) = delete;
    inputwiring& operator=(const inputwiring&) = delete;

    // Fills what the board's input asks of the window.
    void connect(portset& ports);
    // Keeps the pointer on the part of the board that shows while a button is held (on), or
    // lets it go.
    void clipmouse(bool on);

    // The wiper's arming delay.
    platform::Timer* const gumstarttimer;

private:
    geoform& form;
};

} // namespace mainwindow
