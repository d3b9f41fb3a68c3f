// The raster layer's earlier drawing of figures, kept as the standard the present drawing is
// held to: the same surface, state and calls, drawn the old way.
#pragma once
#include <string>
#include <vector>

#include "platform/surface.h"

namespace platformtest {

class referencesurface : public platform::Surface {
public:
    using Surface::Surface;
    void pset(double x, double y, int colour);
    void line(double x1, double y1, double x2, double y2, int colour);
    void box(double x1, double y1, double x2, double y2, int colour, bool filled);
    void circle(double cx, double cy, double r, int colour, double aspect = 1.0);
    void arc(double cx, double cy, double r, int colour, double start, double end, double aspect = 1.0);
    void polygon(const std::vector<platform::vertex>& points);
    void print(const std::string& text);
};

} // namespace platformtest
