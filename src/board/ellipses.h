// Axis-parallel ellipses given by two opposite corners of their bounding box (in any order),
// through the whole degrees of the sine tables: the polygon of 360 vertices outlined with the
// surface's pen and filled by its fill style, and the dashed outline whose dashes close up
// evenly around the ellipse.
#pragma once
#include "platform/surface.h"

namespace board {

// The 360-vertex polygon (vertices rounded half away from zero), outlined in the fore colour
// and draw width, filled with the fill colour when the fill style is solid.
void fillellipse(platform::Surface& surface, double x1, double y1, double x2, double y2);
// Dashes in the fore colour and draw width w: the dash period of the dashed lines fitted to
// a whole number of periods around the mean circumference; with dotted a dot of the pen width
// in the middle of every gap. The outline's points are rounded down.
// Half a dash period of the dashed outline in whole degrees for a pen of width w and half-axes
// a and b: an even divisor of 180, so that whole periods go round the ellipse.
int ellipsehalfperiod(double w, double a, double b, bool dotted);
void drawellipse(platform::Surface& surface, double x1, double y1, double x2, double y2, bool dotted);

} // namespace board
