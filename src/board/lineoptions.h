// The options of straight lines and shapes: dashes, arrow heads, snapping to the paper grid
// and the division of a straight line. The line-options popup of the control panel sets them;
// the figure painter and the drawing tools read them.
#pragma once
#include "platform/surface.h"

namespace board {

struct lineoptionstate {
    bool dashed = false;      // lines and outlines of rectangles and ellipses are dashed
    bool dashpattern = false; // with dashed: a dot in the middle of every gap
    int arrowmode = 0;        // 0 none; 1..6: heads of kind (mode - 1) / 2, at both ends when even
    int snapmode = 0;         // 0 off; 1, 2, 3: snap to 2.5, 5 or 10 grid units
    int divisions = 1;        // a plain straight line is divided into this many parts
};
inline lineoptionstate lineopts;

// Ticks across the line at its n - 1 inner division points, reaching 3 + the surface's draw
// width to each side, in the surface's pen, when n > 1 and the line is longer than
// (3 + draw width) x n; otherwise nothing.
void divideline(platform::Surface& surface, double x1, double y1, double x2, double y2, int n);

} // namespace board
