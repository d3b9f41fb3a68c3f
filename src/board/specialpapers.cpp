#include "board/specialpapers.h"

#include <cmath>

#include "services/globals.h"
#include "services/helpers.h"
#include "services/numtext.h"

namespace board {

namespace {

constexpr double halfsqrt3 = 0.866025403784439;
constexpr double sqrt2 = 1.4142135623731;

double log10of(double k) { return std::log(k) / 2.30258509299405; }

double width() { return services::measures.boardwidth; }
double height() { return services::measures.boardheight; }

void specialvline(platform::Surface& s, double x, int colour) { s.line(rd(x), 0, rd(x), height(), colour); }
void specialhline(platform::Surface& s, double y, int colour) { s.line(0, rd(y), width(), rd(y), colour); }
void segment(platform::Surface& s, double x1, double y1, double x2, double y2, int colour) {
    s.line(rd(x1), rd(y1), rd(x2), rd(y2), colour);
}

// The decades of the logarithmic scale down the paper, values growing upwards: for each
// decade 1..9 in light blue and the half steps 1.5..4.5 in light red.
void logdecadesdown(platform::Surface& s) {
    const double decade = papers.boardunit / 6.8;
    steps(0, height(), decade, [&](double y0) {
        for (int k = 1; k <= 9; ++k) {
            specialhline(s, y0 + papers.boardunit * (1 - log10of(k)) / 6.8, paperblue);
            if (k < 5) specialhline(s, y0 + papers.boardunit * (1 - log10of(k + 0.5)) / 6.8, paperred);
        }
    });
}

} // namespace

paperruling semilogpaper(platform::Surface& s) {
    paperruling r;
    r.px = papers.boardunit / 34;
    r.py = papers.boardunit / 6.8;
    r.gridunitx = 0;
    steps(0, width(), papers.boardunit / 34, [&](double x) { specialvline(s, x, paperblue); });
    logdecadesdown(s);
    return r;
}

paperruling loglogpaper(platform::Surface& s) {
    paperruling r;
    r.px = r.py = papers.boardunit / 6.8;
    r.gridunitx = 0;
    steps(0, width(), papers.boardunit / 6.8, [&](double x0) {
        for (int k = 1; k <= 9; ++k) {
            specialvline(s, x0 + papers.boardunit * log10of(k) / 6.8, paperblue);
            if (k < 5) specialvline(s, x0 + papers.boardunit * log10of(k + 0.5) / 6.8, paperred);
        }
    });
    logdecadesdown(s);
    return r;
}

paperruling probabilitypaper(platform::Surface& s) {
    paperruling r;
    r.px = papers.boardunit / 34;
    r.gridunitx = 0;
    const double d2 = height() - 32;
    auto v = [&](double p) { return rd(d2 * services::normalspread(p)); };
    steps(0, width(), papers.boardunit / 34, [&](double x) { specialvline(s, x, paperblue); });

    // Fine lines, mirrored about the middle.
    auto both = [&](double p, int colour) {
        specialhline(s, v(p), colour);
        specialhline(s, d2 - v(p), colour);
    };
    steps(0.991, 0.9991, 0.001, [&](double p) { both(p, paperblue); });
    steps(0.91, 0.981, 0.01, [&](double p) { both(p, paperblue); });
    steps(0.6, 0.81, 0.1, [&](double p) { both(p, paperblue); });

    both(0.9, paperstrong);
    paperlabel(s, "10%", v(0.9));
    paperlabel(s, "90%", d2 - v(0.9));
    both(0.99, paperstrong);
    paperlabel(s, "1%", v(0.99));
    paperlabel(s, "99%", d2 - v(0.99));
    specialhline(s, v(0.5), paperstrong);
    paperlabel(s, "50%", v(0.5));
    both(0.84, paperred);
    paperlabel(s, "16", v(0.84));
    paperlabel(s, "84%", d2 - v(0.84));
    return r;
}

paperruling isometricpaper(platform::Surface& s) {
    const double h = papers.boardunit / 17, w = halfsqrt3 * papers.boardunit / 17;
    paperruling r;
    r.px = w;
    r.py = h;
    r.gridunitx = 170 / halfsqrt3;
    steps(0, height() + h, h, [&](double y0) {
        double shift = 0;
        steps(w, width() + w, w, [&](double x) {
            shift = shift == 0 ? -h / 2 : 0;
            const double t = y0 + shift;
            segment(s, x, t, x, t + h, paperblue);
            segment(s, x, t, x - w, t + h / 2, paperblue);
            segment(s, x - w, t + h / 2, x, t + h, paperblue);
        });
    });
    return r;
}

paperruling hexagonalpaper(platform::Surface& s) {
    const double S = papers.boardunit, d = halfsqrt3 * S / 34;
    paperruling r;
    r.px = S / 17;
    r.py = halfsqrt3 * S / 17;
    r.gridunity = 170 / halfsqrt3;
    steps(0, width() + 1.5 * S / 17, 1.5 * S / 17, [&](double x0) {
        double shift = 0;
        steps(d, height() + 2 * d, d, [&](double y) {
            shift = shift == 0 ? -3 * S / 68 : 0;
            const double x = x0 + shift;
            // The left corner of a hexagon, its two slanting left sides and its bottom side.
            segment(s, x, y - d, x + S / 68, y, paperblue);
            segment(s, x, y - d, x + S / 68, y - 2 * d, paperblue);
            s.line(rd(x + S / 68), rd(y), x + 3 * S / 68, rd(y), paperblue);
        });
    });
    return r;
}

paperruling axonometricpaper(platform::Surface& s) {
    const double b = sqrt2 * papers.boardunit / 34, q = sqrt2 * papers.boardunit / 17;
    paperruling r;
    r.px = r.py = q;
    r.gridunitx = r.gridunity = 240.416305603427;
    steps(0, width(), q, [&](double x0) {
        steps(q, height() + q, q, [&](double y) {
            segment(s, x0, y - b, x0 + b, y, paperblue);
            segment(s, x0, y - b, x0 + b, y - 2 * b, paperblue);
            segment(s, x0 + q, y - b, x0 + b, y, paperblue);
            segment(s, x0 + q, y - b, x0 + b, y - 2 * b, paperblue);
        });
    });
    return r;
}

paperruling polarpaper(platform::Surface& s) {
    paperruling r;
    r.gridunitx = 0;
    const double d1 = width() - 32, d2 = height() - 32;
    const double reach = sqrt2 * services::maxof(d1, d2) / 2;
    for (int a = 0; a < 360; a += 5) {
        const bool main = a % 15 == 0;
        const double r0 = 1 + papers.boardunit / (main ? 34 : 17);
        const double c = services::trig.sintable[(a + 90) % 360], n = services::trig.sintable[a];
        segment(s, d1 / 2 + r0 * c, d2 / 2 + r0 * n, d1 / 2 + reach * c, d2 / 2 + reach * n,
                main ? paperblue : paperred);
    }
    steps(1, reach, papers.boardunit / 34,
          [&](double radius) { s.circle(rd(d1 / 2), rd(d2 / 2), rd(radius), paperblue); });
    return r;
}

paperruling musicpaper(platform::Surface& s) {
    const double e = papers.boardunit / 85, d1 = width() - 32, d2 = height() - 32;
    paperruling r;
    r.py = 20 * e;
    r.gridunitx = 0;
    steps(4 * e, d2, 20 * e, [&](double y0) {
        steps(y0, y0 + 8.1 * e, 8 * e, [&](double ys) {
            steps(ys, ys + 4.1 * e, e, [&](double y) { s.line(rd(5 * e), rd(y), rd(d1 - 5 * e), rd(y), paperblue); });
        });
    });
    return r;
}

} // namespace board
