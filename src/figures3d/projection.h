// The first half of drawing a 3D figure: the figure text turned into projected faces in the
// target's pixels (before the enlargement), in drawing order, with the cache that lets a
// redraw skip the geometry when only painting settings changed.
#pragma once
#include <vector>

#include "figures3d/figurestate.h"
#include "figures3d/figuretext.h"

namespace figures3d {

// What the painting half receives.
struct projected {
    std::vector<face> faces; // x, y, z a point; filled modes: three points a vertex
    int lastface = -1;
    int side = 0; // the target's smaller measure less 1
    double s1 = 0, s2 = 0, s3 = 0, c1 = 0, c2 = 0, c3 = 0;
    bool fromcache = false;
};

// Turns a point by the three angles: in the x-z plane, then y-z, then x-y.
void rotatepoint(double& x, double& y, double& z, double s1, double s2, double s3, double c1, double c2, double c3);

// The geometry for a target of width x height pixels; clickx, clicky a click point that cuts
// away the front face under it, or -1, -1. False when no figure is chosen (nothing to draw, the
// cache untouched). Reads the catalogue for a newly chosen figure.
bool projectfigure(figurestate& state, int width, int height, int clickx, int clicky, projected& out);

// Inside test on x and y of a point against a face's outline (convex, all turns one way);
// a point on an edge line or a vertex is outside.
bool insideface(const face& f, double px, double py);

// The depth of face j's plane at the point (px, py, pz) less pz; 0 when it cannot be told.
float planedepth(const face& f, float px, float py, float pz);

// A click on the enlarged picture taken back to the faces' own pixels (one coordinate).
double clickback(int side, float enlarge, int click);

// The smallest share of the eye distance the perspective divides by: a point at the eye or
// behind it is drawn as if it stood this share of the eye distance in front of it.
inline constexpr double perspectivefloor = 1.0 / 20;

} // namespace figures3d
