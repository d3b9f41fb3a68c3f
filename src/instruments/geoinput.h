// The set square's pointer and key handling: a press on the body grabs it, a drag moves it
// and turns it the way a sheet follows a finger, the turn handle turns it about its centre,
// two fingers on the body move it with their midpoint and turn it with the line between them.
// Points are picture pixels (board position less the picture's corner, whole pixels).
#pragma once
#include <functional>

#include "instruments/windowport.h"

namespace instruments {

struct geotouchstate {
    bool geodown = false;   // a press reached the set square and is not yet released
    bool geoonbody = false; // that press was on the body (both contacts for two fingers)
    bool geotwofinger = false;
    double geograbx = 0, geograby = 0; // the grabbed point, frame coordinates
    double geotouch1x = 0, geotouch1y = 0, geotouch2x = 0, geotouch2y = 0;
};
inline geotouchstate geotouch;

// Pointers the set square asks for.
enum geopointers : int { geopointermove = 0, geopointerpencil = 1, geopointercross = 2, geopointeribeam = 3 };

// The pointer for a picture point: move over the body, pencil (while drawing) or cross near
// the edges, I-beam elsewhere.
void geocursor(double x, double y, bool drawing);

void geomousedown(int button, int shift, double x, double y);
void geomousemove(int button, int shift, double x, double y);
void geomouseup(int button, int shift, double x, double y);
void geokeydown(int& keycode, int shift);

// Nothing held (start state).
void resetgeoinput();

} // namespace instruments
