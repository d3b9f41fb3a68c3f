#include "board/drawhelpers.h"

#include <algorithm>
#include <cmath>

#include <QImage>

#include "services/globals.h"
#include "services/helpers.h"

namespace board {

namespace {

constexpr double pi = 3.14159265358979;
constexpr double halfpi = 1.5707963267949;
constexpr double threehalfpi = 4.7123889803847;
constexpr double twopi = 6.28318530717959;

} // namespace

void dashedline(platform::Surface& picture, double x1, double y1, double x2, double y2, bool dots) {
    const double w = picture.drawwidth;
    const double k = dots ? 3 : 6;
    const double period = services::roundto(w * (54 - 2 * w) / k, 0);
    x1 = services::roundto(x1, 0);
    y1 = services::roundto(y1, 0);
    x2 = services::roundto(x2, 0);
    y2 = services::roundto(y2, 0);
    const int colour = picture.forecolor;
    const double d = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    if (d <= period / 2 || period <= 0 || !std::isfinite(d)) {
        picture.line(x1, y1, x2, y2, colour);
        return;
    }
    double n = services::roundto(d / period, 0);
    if (n == 0) n = 1;
    const double p = d / n;
    const double ux = (x2 - x1) / d, uy = (y2 - y1) / d;
    // Only the periods that can reach the picture are drawn (with one to spare at each end),
    // so a line that runs far past the picture costs no more than the part that shows.
    double first = 0, last = n - 1;
    {
        const double margin = w + 2;
        double s0 = 0, s1 = d;
        auto cut = [&](double start, double step, double low, double high) {
            if (step == 0) {
                if (start < low || start > high) s1 = -1;
                return;
            }
            double a = (low - start) / step, b = (high - start) / step;
            if (a > b) std::swap(a, b);
            s0 = std::max(s0, a);
            s1 = std::min(s1, b);
        };
        cut(x1, ux, -margin, picture.width() + margin);
        cut(y1, uy, -margin, picture.height() + margin);
        if (!(s0 <= s1)) return; // nothing of the line lies on the picture
        first = std::max(first, std::floor(s0 / p) - 1);
        last = std::min(last, std::floor(s1 / p) + 1);
    }
    // Whole pixels counted from the line's start, so that the dashes fall on the same pixels
    // wherever the line lies on the picture.
    auto along = [&](double s, double& x, double& y) {
        x = x1 + std::floor(s * ux + 0.5);
        y = y1 + std::floor(s * uy + 0.5);
    };
    for (double i = first; i <= last; ++i) {
        const double t = i * p;
        double ax, ay, bx, by;
        along(t, ax, ay);
        along(t + p / 4, bx, by);
        picture.line(ax, ay, bx, by, colour);
        if (dots) {
            along(t + p / 2, ax, ay);
            pendot(picture, ax, ay, colour);
        }
        along(t + 3 * p / 4, ax, ay);
        along(t + p, bx, by);
        picture.line(ax, ay, bx, by, colour);
    }
}

void pendot(platform::Surface& picture, double x, double y, int colour) {
    if (picture.drawwidth <= 1) {
        picture.pset(x, y, colour);
        return;
    }
    // A line of no length is a dot exactly as wide as the pen.
    picture.line(x, y, x, y, colour);
}

void invertframe(platform::Surface& picture, int margin) {
    const int width = picture.drawwidth, mode = picture.drawmode, fill = picture.fillstyle, style = picture.drawstyle;
    picture.drawwidth = 1;
    picture.fillstyle = platform::filltransparent;
    picture.drawmode = platform::drawinvert;
    picture.drawstyle = platform::styledot;
    picture.box(margin, margin, picture.width() - 1 - margin, picture.height() - 1 - margin, 0, false);
    picture.drawwidth = width;
    picture.drawmode = mode;
    picture.fillstyle = fill;
    picture.drawstyle = style;
}

double polarangle(double dy, double dx) {
    double a;
    if (dx == 0) {
        a = dy < 0 ? threehalfpi : halfpi;
    } else {
        a = std::atan(dy / dx);
        if (dx < 0) a += pi;
    }
    if (a < 0) a += twopi;
    return a;
}

void drawarc(platform::Surface& picture, double cx, double cy, double r, double a1, double a2) {
    if (a1 == a2) return;
    if (a1 > a2) std::swap(a1, a2);
    if (a2 - a1 > pi) std::swap(a1, a2);
    const int b = ((int(std::floor(180 * a1 / pi)) % 360) + 360) % 360;
    const int c = ((int(std::floor(180 * a2 / pi)) + 360) % 360 + 360) % 360;
    const int colour = picture.forecolor;
    picture.currentx = cx + std::floor(r * std::cos(a1) + 0.5);
    picture.currenty = cy - std::floor(r * std::sin(a1) + 0.5);
    // Whole pixels counted from the centre, so that the arc falls on the same pixels
    // wherever its centre lies on the picture.
    auto to = [&](double c, double s) {
        picture.lineto(cx + std::floor(r * c + 0.5), cy - std::floor(r * s + 0.5), colour);
    };
    if (std::abs(b - c) > 1) {
        for (int d = (b + 1) % 360; d != c; d = (d + 1) % 360)
            to(services::trig.costable[size_t(d)], services::trig.sintable[size_t(d)]);
    }
    to(std::cos(a2), std::sin(a2));
}

} // namespace board
