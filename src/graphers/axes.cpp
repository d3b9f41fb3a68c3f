#include "graphers/axes.h"

#include <cassert>
#include <cmath>

#include <QFontMetrics>
#include <QString>

#include "expressions/errors.h"
#include "graphers/graphkit.h"
#include "platform/surface.h"
#include "services/helpers.h"
#include "services/numtext.h"

namespace graphers {

namespace {

// scinotation that gives "" where the number has no text (a magnitude beyond the text range).
std::string safescinotation(double v, int n) {
    try {
        return services::scinotation(v, n);
    } catch (const expressions::apperror&) {
        return "";
    }
}

// False only when no fraction p/q with q up to 9999 comes within the fraction search's
// tolerance (a billionth of the fractional part) of v: then the search is sure to find none
// and is skipped. The closest fraction is found from the continued fraction of the
// fractional part (its convergents and the last semiconvergent); the margin of 4 covers
// the rounding of that expansion.
bool fractionpossible(double v) {
    const double a = std::fabs(services::texttonum(v));
    const double f = a - std::floor(a);
    if (!(f > 1e-9) || !std::isfinite(f)) return true;
    constexpr double limit = 9999;
    double p0 = 0, q0 = 1, p1 = 1, q1 = 0, x = f;
    for (int depth = 0; depth < 64; ++depth) {
        const double t = std::floor(x);
        const double q2 = q0 + t * q1;
        if (q2 > limit) break;
        const double p2 = p0 + t * p1;
        p0 = p1, q0 = q1, p1 = p2, q1 = q2;
        if (x == t) break;
        x = 1 / (x - t);
        if (!std::isfinite(x)) break;
    }
    double best = q1 > 0 ? std::fabs(p1 / q1 - f) : 1;
    if (q1 > 0) {
        const double k = std::floor((limit - q0) / q1);
        if (k >= 0) best = std::min(best, std::fabs((p0 + k * p1) / (q0 + k * q1) - f));
    }
    return best < 4 * f * 1e-9;
}

// A fraction text as the labels use it: a whole number rewritten as plain text, no fraction
// found (or a fraction of 0) as "".
std::string fractiontext(double v) {
    std::string f;
    try {
        if (fractionpossible(v)) f = services::tofraction(v);
    } catch (const expressions::apperror&) {
        f.clear();
    }
    if (f.find('/') == std::string::npos) f = safescinotation(services::texttonum(f), 7);
    if (f == "0") f.clear();
    return f;
}

} // namespace

bool mayhavefraction(double v) { return fractionpossible(v); }

int textlength(const std::string& text) {
    int n = 0;
    for (const unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

double tickstep(double s, double u) {
    assert(s > 0 && std::isfinite(s) && u > 0 && std::isfinite(u));
    const double threshold = 19 * u;
    if (s > threshold) return s;
    static constexpr double factors[] = {1, 2, 5};
    for (double m = 1;; m *= 10) {
        for (const double f : factors) {
            const double v = s * f * m;
            if (v > threshold) return v;
            if (!std::isfinite(v)) return s; // never reached with finite positive arguments
        }
    }
}

double autostep(double r) {
    double s = std::pow(10.0, services::roundto(std::log10(r / 10), 0));
    const double k = services::roundto(r / s, 0);
    if (k < 10)
        s = s / 2;
    else if (k > 15)
        s = 2 * s;
    return s;
}

std::string pitext(const std::string& coefficient) {
    if (coefficient == "1") return pisign;
    if (coefficient == "-1") return std::string("-") + pisign;
    return coefficient + pisign;
}

std::string ticklabel(double v, double s, bool inpi) {
    if (s > 0) v = services::roundto(v / s, 0) * s;
    const std::string a = safescinotation(v, 7);
    const int alen = textlength(a);
    if (inpi) {
        const std::string f = fractiontext(v / graphpi);
        if (!f.empty()) {
            const std::string p = pitext(f);
            if (textlength(p) < alen) return p;
        }
    }
    if (alen > 5) {
        const std::string f = fractiontext(v);
        if (!f.empty() && textlength(f) <= alen) return f;
    }
    return a;
}

double fitranges(double& xmin, double& xmax, double& ymin, double& ymax, bool showxaxis, bool showyaxis, bool sameratio,
                 double W, double ratiofactor, int H) {
    double shift = 0;
    if (showxaxis) {
        if (ymin > 0) ymin = 0;
        if (ymax < 0) ymax = 0;
        const double d = (ymax - ymin) / 20;
        if (ymin > -d) ymin = -d;
        if (ymax < d) ymax = d;
    }
    if (showyaxis) {
        const double old = xmin;
        if (xmin > 0) xmin = 0;
        if (xmax < 0) xmax = 0;
        const double d = (xmax - xmin) / 20;
        if (xmin > -d) xmin = -d;
        if (xmax < d) xmax = d;
        shift += old - xmin;
    }
    if (sameratio) {
        const double q = (H / W) / ratiofactor;
        if (ymax - ymin > q * (xmax - xmin)) {
            const double c = (xmin + xmax) / 2;
            const double half = ((ymax - ymin) / 2) / q;
            const double old = xmin;
            xmin = c - half;
            xmax = c + half;
            shift += old - xmin;
        } else {
            const double c = (ymin + ymax) / 2;
            const double half = q * (xmax - xmin) / 2;
            ymin = c - half;
            ymax = c + half;
        }
    }
    return shift;
}

namespace {

// One grid family: lines at every multiple of step from the one at or below lo up to and
// including hi + step; `each` gets the value. Ends when the value stops growing, and after
// maxrounds rounds when that is above 0.
template <class F> void gridloop(double lo, double hi, double step, int maxrounds, F each) {
    if (!(step > 0) || !std::isfinite(step)) return;
    double v = step * std::floor(lo / step);
    const double last = hi + step;
    int rounds = 0;
    while (v <= last) {
        each(v);
        if (maxrounds > 0 && ++rounds >= maxrounds) break;
        const double next = v + step;
        if (!(next > v)) break;
        v = next;
    }
}

double pistep(double step) { return step < 0.5 ? graphpi / 4 : (step < 2 ? graphpi / 2 : graphpi); }

} // namespace

void drawaxes(platform::Surface& picture, int W, double xmin, double xmax, double ymin, double ymax, double xstep,
              double ystep, bool xinpi, bool yinpi, int H) {
    const double xspan = xmax - xmin, yspan = ymax - ymin;
    auto colx = [&](double x) { return W * (x - xmin) / xspan; };
    auto heighty = [&](double y) { return H * (y - ymin) / yspan; };
    const double X0 = colx(0), Y0 = heighty(0);
    const bool yaxisshown = 0 <= X0 && X0 < W;
    const bool xaxisshown = 0 <= Y0 && Y0 < H;

    // Axis names, under the grid.
    picture.fontsize = 48;
    picture.forecolor = gridcolour;
    if (yaxisshown) picture.printat(X0 - picture.textwidth("y") / 2.0, 0, "y");
    if (xaxisshown) picture.printat(W - picture.textwidth("x "), H - 1 - Y0 - picture.textheight("x") / 2.0, "x");

    // Grid at multiples of pi. Grid lines are one pixel wide and run along the pixel rows and
    // columns: drawn as one-pixel bars, the same pixels as a line without its end point.
    picture.fontsize = 10;
    // Measures in the 10-point font, taken from one set of metrics.
    const QFontMetrics metrics(picture.font());
    auto tw = [&](const std::string& text) { return metrics.horizontalAdvance(QString::fromStdString(text)); };
    auto th = [&](const std::string&) { return metrics.height(); };
    picture.drawwidth = 1;
    if (xinpi && xstep < 5) {
        gridloop(xmin, xmax, pistep(xstep), 0, [&](double x) {
            const double X = colx(x);
            if (-1 < X && X < W) picture.box(X, 0, X, H - 1, pigridcolour, true);
        });
    }
    if (yinpi && ystep < 5) {
        gridloop(ymin, ymax, pistep(ystep), 0, [&](double y) {
            const double Y = heighty(y);
            if (-1 < Y && Y < H) picture.box(0, H - 1 - Y, W - 1, H - 1 - Y, pigridcolour, true);
        });
    }

    // Grid.
    gridloop(xmin, xmax, xstep, 0, [&](double x) {
        const double X = colx(x);
        if (-1 < X && X < W) picture.box(X, 0, X, H - 1, gridcolour, true);
    });
    gridloop(ymin, ymax, ystep, 101, [&](double y) {
        const double Y = heighty(y);
        if (-1 < Y && Y < H) picture.box(0, H - 1 - Y, W - 1, H - 1 - Y, gridcolour, true);
    });

    // Axes.
    picture.forecolor = platform::black;
    picture.drawwidth = 3;
    // A 3-pixel line along a row or a column, as the picture's own line draws it: its ends
    // rounded to whole pixels (halves to even), the current point moved to its end. Plain
    // solid lines are filled in directly, which spares the toolkit's painter for each one.
    const bool plain = picture.drawmode == platform::drawcopypen && picture.drawstyle == platform::stylesolid;
    auto bar = [&](double x1, double y1, double x2, double y2) {
        if (!plain) return picture.line(x1, y1, x2, y2, platform::black);
        thickbar(picture, std::rint(x1), std::rint(y1), std::rint(x2), std::rint(y2), platform::black);
        picture.currentx = x2;
        picture.currenty = y2;
    };
    if (yaxisshown) bar(X0, 0, X0, H - 1);
    if (xaxisshown) bar(0, H - 1 - Y0, W, H - 1 - Y0);

    // The row of the x tick labels, and the columns they cover (1-based, "*" when covered).
    const double h = th("");
    double r = Y0;
    if (r < h) r = r + h;
    std::string labelline(std::size_t(W > 0 ? W : 0), ' ');
    auto mark = [&](double a, double b) {
        for (long long c = std::llround(a); c <= std::llround(b); ++c)
            if (c >= 1 && c <= W) labelline[std::size_t(c - 1)] = '*';
    };
    auto blank = [&](double a, double b) {
        for (long long c = std::llround(a); c <= std::llround(b); ++c)
            if (c >= 1 && c <= W && labelline[std::size_t(c - 1)] != ' ') return false;
        return true;
    };

    // Origin.
    if (h <= r && r <= H - 1) {
        const double c = X0 - tw("0");
        const double w = tw(" 0");
        const double a = services::maxof(c - w / 2 + 1, 1.0);
        const double b = services::minof(c + w / 2 + 1, double(W));
        if (b >= a) {
            mark(a, b);
            picture.printat(c - tw("0") / 2.0, H - 1 - r, "0");
        }
    } else {
        r = r > H - 1 ? H - 1 : h;
    }

    // x tick labels with their tick marks.
    gridloop(xmin, xmax, xstep, 0, [&](double x) {
        const double X = colx(x);
        if (!(-1 < X && X < W)) return;
        const std::string t = ticklabel(x, xstep, xinpi);
        if (t == "0") return;
        const double w = tw(" " + t);
        const double a = services::maxof(X - w / 2 + 1, 1.0);
        const double b = services::minof(X + w / 2 + 1, double(W));
        if (!blank(a, b)) return;
        mark(a, b);
        picture.printat(X - tw(t) / 2.0, H - 1 - r, t);
        if (xaxisshown) bar(X, H - 3 - Y0, X, H + 1 - Y0);
    });

    // y tick labels: right-aligned one blank left of the y axis, right of it near the left
    // edge, along the left edge when the axis is not shown.
    double e = X0 - tw(" ");
    if (e < 0 || e > W - 1) e = -1;
    const double blankw = tw(" ");
    gridloop(ymin, ymax, ystep, 101, [&](double y) {
        const double Y = heighty(y);
        if (!(-1 < Y && Y < H)) return;
        const std::string t = ticklabel(y, ystep, yinpi);
        if (t == "0") return;
        const double g = th(t);
        const double top = H - 1 - Y - g / 2;
        double left = e - tw(t);
        if (left < blankw) left = e + tw("  ");
        if (e == -1) left = blankw;
        if (Y - g / 2 < r && r < Y + 1.5 * g) {
            const double a = services::maxof(left - tw(" " + t) / 2.0 + 1, 1.0);
            const double b = services::minof(left + tw(t) + blankw / 2 + 1, double(W));
            for (long long c = std::llround(a); c <= std::llround(b); ++c)
                if (c >= 1 && c <= W && labelline[std::size_t(c - 1)] == '*') return;
        }
        picture.printat(left, top, t);
    });
}

} // namespace graphers
