// The shaded rim of the set square: a few hundred thin outlines nested inside each other,
// drawn with the copy pen. They land on exactly the pixels the surface's own polygon and
// circle give them, but only the pixels on or next to each outline are visited, not the
// whole picture once per outline.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/surface.h"

namespace instruments {

// A closed one-pixel outline through whole-pixel points in one colour (no fill), as
// Surface::polygon draws it with a solid thin pen in the copy mode.
void rimpolygon(platform::Surface& s, const std::vector<platform::vertex>& points, int colour);

// A polygon filled and outlined in one colour (the solid fill under the surface's fill rule,
// the thin solid pen, the copy mode), as Surface::polygon draws it with fill and pen colour
// both `colour`.
void solidpolygon(platform::Surface& s, const std::vector<platform::vertex>& points, int colour);

// A one-pixel solid line in the copy mode from (x1, y1) up to but not including (x2, y2), as
// Surface::line draws it in that pen; the current point moves to (x2, y2).
void rimline(platform::Surface& s, double x1, double y1, double x2, double y2, int colour);

// Circle outlines in the thin solid pen with the copy mode, as Surface::circle draws them
// without a fill. One drawer keeps its scratch mask from circle to circle.
class rimcircles {
public:
    explicit rimcircles(platform::Surface& s) : s(s) {}
    void circle(double cx, double cy, double r, int colour);

private:
    platform::Surface& s;
    std::vector<std::uint8_t> scratch; // all zero between circles
};

// Runs f to its end before returning. The toolkit's painter hands a long run of spans to its
// pool of threads and waits for them, which costs more than it saves on the many small
// outlines of the rim; painting from a thread of that pool keeps every run on one thread.
// Where no pool thread is free at once, f runs on the calling thread.
void unsplit(const std::function<void()>& f);

} // namespace instruments
