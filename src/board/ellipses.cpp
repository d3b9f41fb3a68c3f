#include "board/ellipses.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "board/drawhelpers.h"
#include "services/globals.h"
#include "services/helpers.h"

namespace board {

namespace {

struct ellipseshape {
    double cx, cy, a, b;
};

ellipseshape shapeof(double x1, double y1, double x2, double y2) {
    const double left = std::min(x1, x2), right = std::max(x1, x2);
    const double top = std::min(y1, y2), bottom = std::max(y1, y2);
    return {(left + right) / 2, (top + bottom) / 2, (right - left) / 2, (bottom - top) / 2};
}

// An offset from the centre with the noise of the sine tables taken off, so that a point
// that is mathematically whole or half lands on the same pixel wherever the ellipse lies.
double offset(double radius, double ratio) { return std::round(radius * ratio * 1e9) / 1e9; }

} // namespace

void fillellipse(platform::Surface& surface, double x1, double y1, double x2, double y2) {
    const ellipseshape e = shapeof(x1, y1, x2, y2);
    std::vector<platform::vertex> points(360);
    for (int i = 0; i < 360; ++i)
        points[size_t(i)] = {services::roundto(e.cx + offset(e.a, services::trig.costable[size_t(i)]), 0),
                             services::roundto(e.cy + offset(e.b, services::trig.sintable[size_t(i)]), 0)};
    surface.polygon(points);
}

int ellipsehalfperiod(double w, double a, double b, bool dotted) {
    const double rr = std::sqrt((a * a + b * b) / 2);
    const double period = services::roundto(w * (54 - 2 * w) / (dotted ? 3 : 6), 0);
    // Pens of 27 pixels and more have no dash period: one period round the ellipse.
    const double periods = period > 0 ? std::max(1.0, services::roundto(2 * 3.14159265358979 * rr / period, 0)) : 1;
    int h = int(std::max(2.0, services::roundto(180 / periods, 0)));
    while (h % 2 != 0 || 180 % h != 0) --h;
    return h;
}

void drawellipse(platform::Surface& surface, double x1, double y1, double x2, double y2, bool dotted) {
    const ellipseshape e = shapeof(x1, y1, x2, y2);
    const int h = ellipsehalfperiod(surface.drawwidth, e.a, e.b, dotted);
    const int q = h / 2;
    auto at = [&](int i, double& x, double& y) {
        x = std::floor(e.cx + offset(e.a, services::trig.costable[size_t(i)]));
        y = std::floor(e.cy + offset(e.b, services::trig.sintable[size_t(i)]));
    };
    const int colour = surface.forecolor;
    double px, py;
    at(0, px, py);
    for (int i = 1; i < 360; ++i) {
        double x, y;
        at(i, x, y);
        if (i % (2 * h) >= h) surface.line(px, py, x, y, colour);
        if (dotted && i % (2 * h) == q) pendot(surface, px, py, colour);
        px = x;
        py = y;
    }
}

} // namespace board
