// Everything the lower modules ask of the main window, gathered in one set: the main window's
// wirings fill it and the window connection puts it in place as a whole, and clears it as a
// whole when the window goes. Nothing is chained or restored by hand.
#pragma once

#include "board/input.h"
#include "board/windowport.h"
#include "controls/windowport.h"
#include "instruments/windowport.h"
#include "services/windowport.h"

namespace mainwindow {

class geoform;

struct portset {
    board::windowport board;
    // What lies over the board and takes its input.
    board::boardoverlay geo, pass, selbox, gum, scr;
    instruments::windowport instruments;
    services::windowport services;
    controls::windowport controls;
};

// Puts the set in place (an empty set clears every port).
void applyports(const portset& ports);

// The main window's connection to the lower modules: made after every wiring, it fills the
// ports from them and puts them in place; it goes first, clearing every port before any wiring
// or widget is gone.
class windowconnection {
public:
    explicit windowconnection(geoform& form);
    ~windowconnection();
    windowconnection(const windowconnection&) = delete;
    windowconnection& operator=(const windowconnection&) = delete;
};

} // namespace mainwindow
