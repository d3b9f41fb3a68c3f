// The second half of drawing a 3D figure: the projected faces painted onto a picture in the
// draw mode of the figure state, with the orientation mark when asked.
#pragma once
#include <vector>

#include "figures3d/projection.h"
#include "platform/surface.h"

namespace figures3d {

// Draws the chosen figure of `figure3d` onto the target (geometry, then painting); clickx,
// clicky cut away the front face under that point, or -1, -1. Nothing happens while no
// figure is chosen.
void drawfigure3d(platform::Surface& target, int clickx, int clicky);
// The same with a figure state of the caller's (its cache of the last drawing is updated).
void drawfigure3d(platform::Surface& target, figurestate& state, int clickx, int clicky);

// Paints handed-over faces with the settings of `state` (clears the target first).
void paintfigure(platform::Surface& target, const figurestate& state, const projected& p);

// Every face as one polygon with the target's pen and fill, its points mapped through the
// enlargement around `centre` and rounded.
void polyfaces(platform::Surface& target, const std::vector<face>& faces, int lastface, float enlarge, double centre);
// Every segment of every face dashed, in the target's pen colour and width.
void dashdraw(platform::Surface& target, const std::vector<face>& faces, int lastface, float enlarge, double centre);

// The fill colour of face l of lastface + 1 in the shaded modes.
int shadecolor(const face& f, int l, int lastface, int lightcolor, double colortemp, double contrast);
// The pen width of a tapered edge at depth z (mode 1).
int taperwidth(int linethickness, double z, int side);

} // namespace figures3d
