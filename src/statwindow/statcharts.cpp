/*
 * Works out axis steps and text positions, and draws a boxplot from five numbers. drawboxplot maps
 * values to pixels with one local function, paints the two filled halves first and the lines over
 * them, then adds labels that centretextx keeps inside the band.
 */
#include "statwindow/statcharts.h"

#include <algorithm>
#include <cmath>

#include "platform/surface.h"
#include "services/helpers.h"
#include "statwindow/statreport.h"

namespace statwindow {

double gridstep(double range) {
    // The range must be above 0 for the logarithm. Range 50 starts with step 10, and 5 intervals
    // are too few, so it becomes 5; range 200 has 20 intervals and goes from 10 to 20.
    const double e = services::roundto(std::log10(range / 10), 0);
    double step = std::pow(10.0, e);
    const double c = services::roundto(range / step, 0);
    if (c < 10)
        step /= 2;
    else if (c > 15)
        step *= 2;
    return step;
}

double centretextx(const platform::Surface& target, const std::string& text, double x, double left, double right) {
    const double w = target.textwidth(text);
    // The right limit is applied last, so a text wider than the band sticks out on the left.
    return std::min(std::max(x, left + 2), right - w - 2);
}

void drawboxplot(platform::Surface& t, double left, double top, double right, double bottom, double smin, double smax,
                 double min, double q1, double median, double q3, double max) {
    t.fontname = "Arial";
    t.fontbold = false;
    t.fontitalic = false;
    t.fontunderline = false;
    t.fontsize = 10;
    // Measured after the font is set; one text height stays free above and below the box for
    // labels.
    const double th = t.textheight("#");
    const double y1 = top + th, y2 = bottom - th, h = y2 - y1, ym = (y1 + y2) / 2;
    auto x = [&](double v) {
        // An empty scale would divide by 0, so the minimum goes to the middle of the band.
        if (smin == smax) return (left + right) / 2 + (v - min);
        const double k = (right - left) / (smax - smin);
        return left + k * v - k * smin;
    };
    t.forecolor = platform::black;
    t.drawwidth = 2;
    t.box(x(q1), y1, x(median), y2, 0xC8C8FF, true);
    t.box(x(median), y1, x(q3), y2, 0xFFC8C8, true);
    const int b = platform::black;
    t.line(x(min), y1 + 3 * h / 8, x(min), y1 + 5 * h / 8, b);
    t.line(x(q1), y1, x(q1), y2, b);
    t.line(x(median), y1, x(median), y2, b);
    t.line(x(q3), y1, x(q3), y2, b);
    t.line(x(max), y1 + 3 * h / 8, x(max), y1 + 5 * h / 8, b);
    t.line(x(q1), y1, x(q3), y1, b);
    t.line(x(q1), y2, x(q3), y2, b);
    t.line(x(min), ym, x(q1), ym, b);
    t.line(x(q3), ym, x(max), ym, b);

    auto label = [&](double v, double at, double y) {
        const std::string s = fmt6(v);
        t.printat(centretextx(t, s, at, left, right), y, s);
    };
    auto width = [&](double v) { return double(t.textwidth(fmt6(v))); };
    label(min, x(min) + 2, y1 + 3 * h / 8 - th + 3);
    label(max, x(max) - width(max) - 2, y1 + 5 * h / 8 - 3);
    // A quartile equal to its extreme gets no label of its own, as the same number is already
    // printed.
    if (q1 > min) label(q1, x(q1) - width(q1), y2);
    if (q3 < max) label(q3, x(q3), y2);
    if (q1 < median && median < q3) label(median, x(median) - width(median) / 2, y1 - th);
}

} // namespace statwindow
