// The charts of the statistics window that need no window: the records they draw, the grid
// step of an axis, and the boxplot of one set of five numbers.
#pragma once
#include <string>
#include <vector>

namespace platform {
class Surface;
}

namespace statwindow {

struct regressionstats {
    double n = 0, meanx = 0, meany = 0, sdx = 0, sdy = 0, r = 0, slope = 0, intercept = 0;
};

struct fivenumbers {
    double min = 0, q1 = 0, median = 0, q3 = 0, max = 0, n = 0;
    // A record whose min equals its max is empty.
    bool empty() const { return min == max; }
};

// The grid step of a chart axis over a range: 1, 2 or 5 times a power of ten, about 6 to 20
// intervals over the range.
double gridstep(double range);

// The most grid lines or labels an axis loop draws; a loop whose value no longer moves ends.
inline constexpr int maxgridlines = 1000;

// The x at which a text is printed to stay 2 pixels inside the band left..right.
double centretextx(const platform::Surface& target, const std::string& text, double x, double left, double right);

// One boxplot with its labels in the band (left, top)-(right, bottom), on the scale smin..smax.
void drawboxplot(platform::Surface& target, double left, double top, double right, double bottom, double smin,
                 double smax, double min, double q1, double median, double q3, double max);

// The points of a scatter chart as circles of radius r at (xs[i], ys[i]) in the picture's
// present fill and border colour: the picture a circle for every point gives, drawn with at
// most one circle per pixel position.
void scatterpoints(platform::Surface& target, const std::vector<double>& xs, const std::vector<double>& ys, double r,
                   int border);

} // namespace statwindow
