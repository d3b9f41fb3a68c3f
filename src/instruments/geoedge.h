// Drawing along the set square: while it is shown a press off its body starts a stroke that
// follows the nearest edge (a straight segment per edge that grows with the pen's travel) or,
// on the compass rose and the magnifier, the rim (arcs one move at a time). The option
// `edgeoffset` moves every stroke outwards by half the pen width. The instrument's sub-toolbar
// turns it to preset angles or by single degrees.
#pragma once
#include <array>
#include <vector>

#include "platform/surface.h"

namespace instruments {

// A board point of a segment; a slot whose start x is edgeempty holds no segment.
struct edgepoint {
    int x = 0, y = 0;
};
inline constexpr int edgeempty = -32768;
using edgeslot = std::array<edgepoint, 2>; // start, end

// One slot per edge of the kind being drawn along (one empty slot between strokes).
inline std::vector<edgeslot> edgesegments(1, edgeslot{edgepoint{edgeempty, 0}, edgepoint{edgeempty, 0}});
struct rimstate {
    double rimangle = 0;     // direction of the last rim point, radians, anticlockwise
    bool edgeoffset = false; // strokes lie beside the edge, half a pen width outwards
};
inline rimstate rim;

// One move of the pen (picture pixels) while a stroke along the instrument is under way.
void edgestrokes(double x, double y);
// Paints every segment on the board; redraw draws the instrument again over them, commit
// replaces the preview of the stroke by its final painting as one undoable change.
void geocommit(bool redraw, bool commit);
// Back to one empty slot.
void resetedgesegments();

// The icon of the edge-offset button for the present edgeoffset, over its picture.
void paintthabutton(platform::Surface& face);

// The angle presets: index 12 to 17 turn the instrument to 90, 105, ..., 165 degrees (to the
// mirrored angle when it stands there already), 18 a quarter turn further; animated.
void geopreset(int index);
// One degree more (sign 1) or less (sign -1), at once.
void geodegree(int sign);
// The sub-toolbar's turning buttons (12 to 18, 33, 34); false for any other index.
bool geoturnbutton(int index);

} // namespace instruments
