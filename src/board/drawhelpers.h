// Small drawing operations that the board, the instruments and the tool windows share.
#pragma once
#include "platform/surface.h"

namespace board {

// A dashed line in the picture's fore colour and draw width w: the dash period
// roundto(w * (54 - 2w) / k, 0) with k = 6, or 3 with a dot in the middle of every gap, is
// stretched so that whole periods fill the line; the line starts and ends with a quarter
// dash. A line no longer than half a period is drawn solid. Needs w below 27.
void dashedline(platform::Surface& picture, double x1, double y1, double x2, double y2, bool dots);
// A dot of the picture's draw width w at (x, y) in the drawing mode: one pixel when w is 1,
// else a disc w pixels across lying on the same pixels as the thickness of a line of width w
// through (x, y). The current point moves to (x, y).
void pendot(platform::Surface& picture, double x, double y, int colour);
// The dotted frame of a selection box, margin pixels inside the picture's edge, drawn by
// inverting pixels: drawing it again removes it. The picture's drawing state is kept.
void invertframe(platform::Surface& picture, int margin);
// The angle of the vector (dx, dy) in radians, 0 up to 2 pi (note the order of arguments).
double polarangle(double dy, double dx);
// The arc of radius r around (cx, cy) from angle a1 to a2 (radians, y up, 0 <= a < 2 pi) the
// shorter way round, as a polyline through the whole degrees between its exact ends.
void drawarc(platform::Surface& picture, double cx, double cy, double r, double a1, double a2);

} // namespace board
