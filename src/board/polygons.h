// Curves and polygons built from vertices placed one click at a time. Each click leaves a
// small red marker on the board; the figure through all markers is then drawn anew in place
// of the one drawn after the previous click: an open figure while clicking goes on, the closed
// figure when the last click lands on the first marker. The curve is a smooth line through the
// vertices made of short straight pieces (local Lagrange interpolation); the coloured polygon
// is filled as a whole.
#pragma once
#include <vector>

#include "platform/surface.h"

namespace board {

// A vertex marker: a filled red circle lying over the visible board. Marker 0 always exists;
// showing at top -10000 it means that a figure was begun but no vertex placed yet.
struct vertexmarker {
    int left = 0, top = -10000;
    int width = 11, height = 11;
    bool visible = false;
    // The vertex it stands for: its centre in whole board pixels.
    platform::vertex centre() const;
};
inline constexpr int markersize = 11;
inline constexpr int markercolour = 0x0000FF; // red
inline std::vector<vertexmarker> punten(1);

struct polygonstate {
    // True once the figure under construction has drawn something since its first marker, so
    // that the next click takes that drawing back before it draws the figure anew.
    bool polygondrawn = false;
};
inline polygonstate polygons;

// Draws the figure of the markers placed so far for the current draw tool (6 curve,
// 7 polygon, 8 coloured polygon) in place of the previous drawing of this figure; a figure
// whose last marker lies on its first (less than 10 pixels apart on both axes) is closed and
// its markers go.
void closepolygon();
// Removes the markers of a figure under construction; what it drew stays on the board.
void clearpoints();

// The points of the curve through the vertices, 20 a vertex step from t = 0 to the last
// vertex (or back to the first when closed).
std::vector<platform::vertex> curvepoints(const std::vector<platform::vertex>& v, bool closed);
// Fills the polygon of the vertices with the pen into the board, under the grid mode, without
// moving the board's current point.
void fillpolygon(const std::vector<platform::vertex>& v);

} // namespace board
