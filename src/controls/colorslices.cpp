#include "controls/colorslices.h"

#include <cmath>

#include "platform/surface.h"
#include "services/helpers.h"

namespace controls {

int slicelevel(int j) {
    const int level = int(services::roundto(256.0 * j / 16.0, 0));
    return level > 255 ? 255 : level;
}

int slicecellcolour(int a, int b, int k) { return slicelevel(a) + 256 * slicelevel(b) + 65536 * slicelevel(k); }

void paintslice(platform::Surface& surface, int k, int cellsize) {
    for (int a = 0; a < slicecount; ++a)
        for (int b = 0; b < slicecount; ++b)
            surface.box(a * cellsize, b * cellsize, (a + 1) * cellsize - 1, (b + 1) * cellsize - 1,
                        slicecellcolour(a, b, k), true);
}

QPoint slicestackposition(int k, int stackleft, int stacktop, int cellsize) {
    return {int(services::roundto(stackleft + k * cellsize / 2.0, 0)),
            int(services::roundto(stacktop + (16 - k) * 0.4 * cellsize, 0))};
}

int nearestslice(int blue) { return (blue + 8) / 16; }

namespace {
int stepcoordinate(int current, int target) {
    const double next = (2.0 * current + target) / 3.0;
    if (std::abs(next - target) < 1.0) return target;
    return int(std::lround(next));
}
} // namespace

bool slicestep(QPoint& position, QPoint target) {
    if (position == target) return false;
    position = {stepcoordinate(position.x(), target.x()), stepcoordinate(position.y(), target.y())};
    return true;
}

bool slicemeetsslot(const QRect& slice, const QRect& slot) {
    const int sl = slice.x(), st = slice.y(), sr = sl + slice.width(), sb = st + slice.height();
    const int pl = slot.x(), pt = slot.y(), pr = pl + slot.width(), pb = pt + slot.height();
    return sr >= pl && pr >= sl && sb >= pt && pb >= st;
}

} // namespace controls
