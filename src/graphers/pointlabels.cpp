/*
 * Keeps and draws the coordinate labels of a graph picture. pointlabels turns a pixel into values,
 * writes them as a short key and a more precise markup text, and appends a dot row and a label row
 * to the caller's table. It then lays out the label boxes afresh around their dots, restores the
 * unmarked picture from the backup and draws the marks over it. The call without px has to come
 * first, after the graph is drawn and before marks are added, because it fills the backup and
 * empties the table. labelat reads the same boxes to find a label under the mouse.
 */
#include "graphers/pointlabels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QImage>

#include "expressions/errors.h"
#include "expressions/numtext.h"
#include "graphers/axes.h"
#include "platform/surface.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/numtext.h"

namespace graphers {

namespace {

constexpr int labelfill = 9240575;     // light yellow
constexpr int labeloutline = 16763080; // light blue
constexpr int dotcolour = 255;         // red
constexpr double labelfontsize = 14;

// Rounds v to a multiple of unit: 1.23456 with unit 0.01 becomes 123 units, so 1.23. An apperror
// on the way gives "" instead of reaching the caller.
std::string roundedtext(double v, double unit) {
    try {
        return services::scinotation(unit * services::roundto(v / unit, 0), 7);
    } catch (const expressions::apperror&) {
        return "";
    }
}

// Floor, not truncation, so ranges below 1 get a negative exponent: 20 gives 1 and 0.5 gives -1.
// The range must be above 0 for the logarithm.
int rangeexponent(double range) { return int(std::floor(std::log(range) / 2.30258509299405)); }

// The pi form of v, or "" when v / pi is no fraction (or 0).
std::string piform(double v) {
    std::string f;
    try {
        f = services::tofraction(v / graphpi);
    } catch (const expressions::apperror&) {
        f.clear();
    }
    if (f.empty() || f == "0") return "";
    return pitext(f);
}

std::vector<std::string> keylines(const std::string& key) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t cr = key.find('\r', start);
        lines.push_back(key.substr(start, cr == std::string::npos ? std::string::npos : cr - start));
        if (cr == std::string::npos) break;
        start = cr + 1;
    }
    return lines;
}

int keywidth(const platform::Surface& picture, const std::vector<std::string>& lines) {
    int w = 0;
    for (const auto& line : lines) w = std::max(w, picture.textwidth(line));
    return w;
}

int keyheight(const platform::Surface& picture, const std::vector<std::string>& lines) {
    int h = 0;
    for (const auto& line : lines) h += picture.textheight(line);
    return h;
}

// Dots and labels both count, with a margin of 3 pixels: beside a box ending at 20 a new one may
// start at 24 but not at 23. Labels still off the picture block nothing.
bool collides(const labeltable& table, double left, double top, double right, double bottom) {
    for (int j = 1; j <= table.count; ++j) {
        const labelrow& o = table.rows[std::size_t(j)];
        if (left <= o.right + 3 && right >= o.left - 3 && top <= o.bottom + 3 && bottom >= o.top - 3) return true;
    }
    return false;
}

void placelabels(labeltable& table, const platform::Surface& picture, int width, int height) {
    for (int i = 1; i <= table.count; ++i) {
        labelrow& row = table.rows[std::size_t(i)];
        if (row.key.empty()) continue;
        // All labels leave their old places first, so that a box from the previous layout cannot
        // block a new one. Dots stay where they are.
        row.left = unplacedleft, row.top = unplacedtop, row.right = unplacedright, row.bottom = unplacedbottom;
    }
    double ax = 0, ay = 0;
    const auto& sintable = services::trig.sintable;
    const auto& costable = services::trig.costable;
    for (int i = 1; i <= table.count; ++i) {
        labelrow& row = table.rows[std::size_t(i)];
        if (row.key.empty()) {
            // A label row directly follows its dot row, so the centre kept here is the anchor for
            // the next pass of the loop.
            ax = (row.left + row.right) / 2;
            ay = (row.top + row.bottom) / 2;
            continue;
        }
        const auto lines = keylines(row.key);
        const double w = keywidth(picture, lines) + 1;
        const double h = keyheight(picture, lines);
        // Tries places 7 degrees apart on an ellipse that grows 20 pixels a turn, for up to 100
        // turns. It starts at 315 degrees, above and right of the dot since pixel y runs
        // downwards: an 80 by 20 box is first centred about 42 right and 21 up. If nothing fits,
        // the row stays off the picture.
        for (int u = 0; u < 36000; u += 7) {
            const int a = (315 + u) % 360;
            const int g = (20 * u) / 360;
            const double rx = 20 + w / 2 + g, ry = 20 + h / 2 + g;
            const double left = services::roundto(ax + rx * costable[std::size_t(a)] - w / 2, 0);
            const double top = services::roundto(ay + ry * sintable[std::size_t(a)] - h / 2, 0);
            const double right = left + w, bottom = top + h;
            if (!(left > 1 && top > 1 && right < width - 1 && bottom < height - 1)) continue;
            if (collides(table, left, top, right, bottom)) continue;
            row.left = left, row.top = top, row.right = right, row.bottom = bottom;
            break;
        }
    }
}

void drawmarks(const labeltable& table, platform::Surface& picture) {
    for (int i = 1; i <= table.count; ++i) {
        const labelrow& row = table.rows[std::size_t(i)];
        const double cx = (row.left + row.right) / 2, cy = (row.top + row.bottom) / 2;
        if (row.key.empty()) {
            picture.fillstyle = platform::fillsolid;
            picture.fillcolor = dotcolour;
            picture.circle(cx, cy, 4, platform::black);
            picture.fillstyle = platform::filltransparent;
        } else if (cx > 0) {
            const labelrow& dot = table.rows[std::size_t(i - 1)];
            picture.line((dot.left + dot.right) / 2, (dot.top + dot.bottom) / 2, cx, cy, platform::black);
        }
    }
    // The boxes need a second pass so that they cover the line ends, which run to the box centres.
    for (int i = 1; i <= table.count; ++i) {
        const labelrow& row = table.rows[std::size_t(i)];
        if (row.key.empty() || !(row.left > 0)) continue;
        picture.box(row.left, row.top, row.right, row.bottom, labelfill, true);
        picture.box(row.left, row.top, row.right, row.bottom, labeloutline, false);
        picture.forecolor = platform::black;
        const auto lines = keylines(row.key);
        const int kw = keywidth(picture, lines);
        double y = row.top - 1;
        for (const auto& line : lines) {
            picture.printat(row.left + 1 + (kw - picture.textwidth(line)) / 2.0, y, line);
            y += picture.textheight(line);
        }
    }
}

} // namespace

std::string labelkeytext(double v, double range, bool inpi, bool tvalue) {
    if (inpi) {
        const std::string p = piform(v);
        if (!p.empty()) return p;
    }
    // With a range of 20 (exponent 1) the unit is 0.01, so 1.23456 reads 1.23; as a T value the
    // unit is 0.1 and it reads 1.2.
    return roundedtext(v, std::pow(10.0, rangeexponent(range) - (tvalue ? 2 : 3)));
}

std::string labelmarkuptext(double v, double range, bool inpi) {
    std::string text;
    if (inpi) text = piform(v);
    if (text.empty()) text = roundedtext(v, std::pow(10.0, rangeexponent(range) - 10));
    // pointlabels puts "/" between the X, Y and T parts of the markup, so the slash of a pi
    // fraction has to be written differently.
    return expressions::replacetext(text, "/", "::");
}

bool pointlabels(std::optional<double> px, std::optional<double> py, labeltable& table, double xmin, double xmax,
                 double ymin, double ymax, int width, int height, platform::Surface& picture, platform::Surface& backup,
                 labelpiflags pi, std::optional<labeltvalue> t) {
    if (!px) {
        // A copy of the pixels into the backup's own buffer: the picture keeps its pixels to
        // itself, so drawing on it later copies nothing.
        const QImage& from = picture.image();
        QImage& to = backup.image();
        // QImage copies share their pixels, so after a restore the backup may still share with the
        // picture. In that case, or when size or format differ, it gets a new buffer; otherwise
        // the old one is overwritten without allocating.
        if (to.size() != from.size() || to.format() != from.format() || !to.isDetached())
            to = from.copy();
        else
            std::memcpy(to.bits(), from.constBits(), std::size_t(from.sizeInBytes()));
        table = {};
        return false;
    }
    const double pyv = py.value_or(0);
    std::string key, markup;
    if (*px >= 0) {
        const double x = xmin + (xmax - xmin) * *px / width;
        const double y = ymin + (ymax - ymin) * (height - 1 - pyv) / height;
        key = "(" + labelkeytext(x, xmax - xmin, pi.xpi) + "," + labelkeytext(y, ymax - ymin, pi.ypi) + ")";
        markup =
            "<greek>X = " + labelmarkuptext(x, xmax - xmin, pi.xpi) + "/Y = " + labelmarkuptext(y, ymax - ymin, pi.ypi);
        if (t) {
            key += "\r(T=" + labelkeytext(t->t, t->t2 - t->t1, pi.tpi, true) + ")";
            markup += "/T = " + labelmarkuptext(t->t, t->t2 - t->t1, pi.tpi);
        }
    }
    // The font has to be set before placelabels, which measures the texts with it.
    picture.fontsize = labelfontsize;
    picture.forecolor = platform::black;
    if (*px >= 0) {
        // Comparing keys instead of pixels makes points that round to the same text one point. The
        // T line is part of the key, so a spot the curve passes twice can carry two labels.
        for (int i = 1; i <= table.count; ++i)
            if (table.rows[std::size_t(i)].key == key) return false;
        labelrow dot;
        dot.left = services::roundto(*px - 4, 0);
        dot.top = services::roundto(pyv - 4, 0);
        dot.right = dot.left + 6;
        dot.bottom = dot.top + 7;
        labelrow label;
        label.key = key;
        label.markup = markup;
        // Cuts off rows beyond count and makes sure row 0 exists, so the new pair lands at count +
        // 1 and count + 2.
        table.rows.resize(std::size_t(table.count + 1));
        table.rows.push_back(dot);
        table.rows.push_back(label);
        table.count += 2;
    }
    placelabels(table, picture, width, height);
    // Any label may have moved, so the old marks must be wiped before the new ones are drawn.
    if (backup.width() == picture.width() && backup.height() == picture.height()) picture.image() = backup.image();
    drawmarks(table, picture);
    return true;
}

std::string labelat(std::optional<double> px, std::optional<double> py, const labeltable& table) {
    if (!px || !py) return "";
    // Taking the smaller limit keeps the index inside the rows. An unplaced label never matches,
    // because its left edge lies beyond its right edge.
    const int last = std::min<int>(table.count, int(table.rows.size()) - 1);
    for (int i = 0; i <= last; ++i) {
        const labelrow& row = table.rows[std::size_t(i)];
        if (row.key.empty()) continue;
        if (row.left <= *px && *px <= row.right && row.top <= *py && *py <= row.bottom) return row.markup;
    }
    return "";
}

} // namespace graphers
