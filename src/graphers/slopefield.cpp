// The direction field of the slope-field grapher and the solution curves through clicked
// points.
#include <algorithm>
#include <cmath>

#include "controls/buttons.h"
#include "expressions/evaluator.h"
#include "expressions/formula.h"
#include "expressions/symbolic.h"
#include "graphers/axes.h"
#include "graphers/formuleform.h"
#include "graphers/graphkit.h"
#include "graphers/richtform.h"
#include "platform/vectorstate.h"
#include "services/helpers.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/numtext.h"
#include "services/windowhelpers.h"

namespace graphers {

namespace {

constexpr double halfpi = 1.5707963267949;
constexpr int lettercolour = 0xFFC8C8;
constexpr int solutioncolour = 0x0000FF;   // red
constexpr int orthogonalcolour = 0xFF0000; // blue
// A solution curve that stays inside the picture without meeting any other end stops after
// this many steps in each direction.
constexpr int maxcurvesteps = 100000;

// v from `from` to `to` in steps of `step`, ending as soon as v stops growing.
template <class F> void steploop(double from, double to, double step, F each) {
    if (!(step > 0) || !std::isfinite(step) || !std::isfinite(from)) return;
    for (double v = from; v <= to;) {
        each(v);
        const double next = v + step;
        if (!(next > v)) break;
        v = next;
    }
}

int sign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// Whole-number column positions of the label line (1-based, as long as the picture is wide).
int column(double c) { return int(std::lround(c)); }

// The columns from..to of the line, bounded to it; true when every one is blank.
bool blankspan(const std::string& line, int from, int to) {
    from = std::max(from, 1);
    to = std::min(to, int(line.size()));
    for (int i = from; i <= to; ++i)
        if (line[std::size_t(i - 1)] != ' ') return false;
    return true;
}

void markspan(std::string& line, int from, int to) {
    from = std::max(from, 1);
    to = std::min(to, int(line.size()));
    for (int i = from; i <= to; ++i) line[std::size_t(i - 1)] = '*';
}

} // namespace

double fieldstep(double r) {
    double s = std::pow(10.0, services::roundto(std::log10(r / 10), 0));
    const double q = services::roundto(r / s, 0);
    if (q < 10)
        s /= 2;
    else if (q > 15)
        s *= 2;
    return s;
}

int fieldsegments(double s, double r) { return int(services::roundto(25 * s / r, 0)); }

void richtform::fieldframe(double xr, double yr, double sx, double sy) {
    const slopestate& f = slopefield;
    const int W = f.graphwidth;
    platform::Surface& pic = grafiek->surface;
    const double X0 = W * (-f.xmin) / xr, Y0 = 400 * (-f.ymin) / yr;
    const bool yaxis = 0 <= X0 && X0 < W, xaxis = 0 <= Y0 && Y0 < 400;

    // Axis letters, large and pale; the axes run through them.
    pic.fontsize = 48;
    pic.forecolor = lettercolour;
    if (yaxis) pic.printat(X0 - pic.textwidth("y") / 2.0, 0, "y");
    if (xaxis) pic.printat(W - pic.textwidth("x "), 399 - Y0 - pic.textheight("x") / 2.0, "x");

    // Grid lines at multiples of pi, then at the ticks.
    pic.drawwidth = 1;
    auto verticals = [&](double step, int colour) {
        steploop(step * std::floor(f.xmin / step), f.xmax + step, step, [&](double v) {
            const double c = W * (v - f.xmin) / xr;
            if (-1 < c && c < W) gridcolumn(pic, c, colour);
        });
    };
    auto horizontals = [&](double step, int colour) {
        steploop(step * std::floor(f.ymin / step), f.ymax + step, step, [&](double v) {
            const double h = 400 * (v - f.ymin) / yr;
            if (-1 < h && h < 400) gridrow(pic, 399 - h, colour);
        });
    };
    auto pistep = [](double s) { return s >= 2 ? graphpi : (s >= 0.5 ? graphpi / 2 : graphpi / 4); };
    if (f.trigaxes) {
        if (sx < 5) verticals(pistep(sx), pigridcolour);
        if (sy < 5) horizontals(pistep(sy), pigridcolour);
    }
    verticals(sx, gridcolour);
    horizontals(sy, gridcolour);

    if (yaxis) thickbar(pic, X0, 0, X0, 399, platform::black);
    if (xaxis) thickbar(pic, 0, 399 - Y0, W, 399 - Y0, platform::black);

    // Tick labels; x labels mark the columns they take so that no two touch.
    pic.fontsize = 10;
    pic.forecolor = platform::black;
    const double TH = pic.textheight();
    double L = Y0 < TH ? Y0 + TH : Y0;
    std::string occupancyline(std::size_t(grafiek->width()), ' ');
    if (TH <= L && L <= 399) {
        const double c = X0 - pic.textwidth("0"), w = pic.textwidth("0 ");
        const int from = std::max(column(c - w / 2 + 1), 1),
                  to = std::min(column(c + w / 2 + 1), int(occupancyline.size()));
        if (from <= to) {
            markspan(occupancyline, from, to);
            pic.printat(c - pic.textwidth("0") / 2.0, 399 - L, "0");
        }
    } else {
        L = L > 399 ? 399 : TH;
    }
    steploop(sx * std::floor(f.xmin / sx), f.xmax + sx, sx, [&](double v) {
        const double c = W * (v - f.xmin) / xr;
        if (!(-1 < c && c < W)) return;
        const std::string t = ticklabel(v, sx, f.trigaxes);
        if (t == "0") return;
        const double w = pic.textwidth(t + " ");
        const int from = column(c - w / 2 + 1), to = column(c + w / 2 + 1);
        if (!blankspan(occupancyline, from, to)) return;
        markspan(occupancyline, from, to);
        pic.printat(c - pic.textwidth(t) / 2.0, 399 - L, t);
        if (xaxis) thickbar(pic, c, 397 - Y0, c, 401 - Y0, platform::black);
    });
    const double blank = pic.textwidth(" ");
    double C = X0 - blank;
    if (C < 0 || C > W - 1) C = -1;
    steploop(sy * std::floor(f.ymin / sy), f.ymax + sy, sy, [&](double v) {
        const double h = 400 * (v - f.ymin) / yr;
        if (!(-1 < h && h < 400)) return;
        const std::string t = ticklabel(v, sy, f.trigaxes);
        if (t == "0") return;
        const double th = pic.textheight(t), tw = pic.textwidth(t);
        const double top = 399 - h - th / 2;
        double left = C - tw;
        if (left < blank) left = C + pic.textwidth("  ");
        if (C == -1) left = blank;
        if (h - th / 2 < L && L < h + 1.5 * th &&
            !blankspan(occupancyline, column(left - blank / 2 + 1), column(left + tw + blank / 2 + 1)))
            return;
        pic.printat(left, top, t);
    });
}

void richtform::drawslopefield(std::optional<double> xfrom, std::optional<double> xto, std::optional<double> yfrom,
                               std::optional<double> yto) {
    slopestate& f = slopefield;
    const int W = f.graphwidth;
    // An unfinished colouring is abandoned; the colouring waits for this field.
    ictimer->setenabled(false);
    isoclinelight(false);
    f.isoclineready = false;
    controls::paintbutton(but[2], nullptr, std::nullopt, false, false, true);
    platform::hidecontrol(selbox);
    f.xmin = f.xmax = 0;
    cleargraph();
    platform::Surface& pic = grafiek->surface;
    pic.fontname = "Arial";
    pic.fontbold = false;
    pic.fontsize = 10;

    std::string vx0, vx1, vy0, vy1;
    if (!xfrom) {
        std::string text = formule->text();
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
        std::replace(text.begin(), text.end(), 'Y', 'T');
        f.slopeformula = expressions::normalizeformula(text);
        setboxtext(formule, expressions::substitutevar(expressions::displayformula(f.slopeformula), "T", "Y"));
        auto evalbox = [](platform::TextBox* box) {
            const std::string n = expressions::normalizeformula(box->text());
            const std::string v = expressions::evaluate(n, "0", "0", 0);
            setboxtext(box, expressions::displayformula(n));
            return v;
        };
        vx0 = evalbox(xmin), vx1 = evalbox(xmax), vy0 = evalbox(ymin), vy1 = evalbox(ymax);
    } else {
        vx0 = services::numtotext(*xfrom), vx1 = services::numtotext(*xto);
        vy0 = services::numtotext(*yfrom), vy1 = services::numtotext(*yto);
    }
    if (f.slopeformula.empty()) return graphmessage(173);
    if (vx0.empty()) return graphmessage(17, 390);
    if (vx1.empty()) return graphmessage(17, 391);
    if (vy0.empty()) return graphmessage(17, 393);
    if (vy1.empty()) return graphmessage(17, 394);
    // A zoom keeps its exact range; boxes give their value texts.
    const double x0 = xfrom ? *xfrom : services::texttonum(vx0), x1 = xto ? *xto : services::texttonum(vx1);
    const double y0 = yfrom ? *yfrom : services::texttonum(vy0), y1 = yto ? *yto : services::texttonum(vy1);
    if (!(x0 < x1)) return graphmessage(19, 390, 391);
    if (!(y0 < y1)) return graphmessage(19, 393, 394);
    const double xr = x1 - x0, yr = y1 - y0;
    if (!std::isfinite(xr) || !std::isfinite(yr)) return graphmessage(20);

    services::showbusy(true);
    const std::string& g = f.slopeformula;
    f.trigaxes = g.find("SIN(") != std::string::npos || g.find("COS(") != std::string::npos ||
                 g.find("TAN(") != std::string::npos;
    const double sx = fieldstep(xr), sy = fieldstep(yr);
    const int nx = std::max(1, fieldsegments(sx, xr)), ny = std::max(1, fieldsegments(sy, yr));
    // The frame is drawn with the field's range (the drawn range is set only when all is done).
    f.xmin = x0, f.xmax = x1, f.ymin = y0, f.ymax = y1;
    fieldframe(xr, yr, sx, sy);

    // The segments: 0.8 of the lattice spacing along each axis, turned by the slope in units
    // of the two ranges.
    const double hx = ((W - 1) * sx / xr / 2.5) / nx, hy = (399 * sy / yr / 2.5) / ny;
    const double k = xr / yr;
    pic.drawwidth = 1;
    // A thousand evaluations follow: the button and the clearing above may have left the vector
    // registers in a state that slows plain arithmetic.
    platform::settlevectorunits();
    steploop(sy * std::floor(y0 / sy), y1 + sy, sy / ny, [&](double y) {
        const std::string ty = services::numtotext(y);
        const double py = 399 * (y - y0) / yr;
        steploop(sx * std::floor(x0 / sx), x1 + sx, sx / nx, [&](double x) {
            const double px = (W - 1) * (x - x0) / xr;
            const std::string v = expressions::evaluate(g, services::numtotext(x), ty, 0);
            double a = 0;
            if (!v.empty()) {
                a = std::atan(k * valueoftext(v));
            } else {
                const int e = expressions::engine.evalerror;
                if (e != 6 && e != 11) return;
                a = halfpi;
            }
            expressions::engine.evalerror = 0;
            const double cx = hx * std::cos(a), cy = hy * std::sin(a);
            thinsegment(pic, px - cx, 399 - (py - cy), px + cx, 399 - (py + cy), platform::black);
        });
    });
    pic.drawwidth = 1;
    graphframe(pic, W, graphheight);
    fieldlabels(std::nullopt, std::nullopt);
    f.isoclineready = true;
    repaintwithtag(but[2], services::langtext(55), true);
    grafiek->refresh();
    platform::settlevectorunits();
}

void richtform::oplossingskromme(double x, double y, bool pnt) {
    slopestate& f = slopefield;
    if (!fielddrawn()) return;
    services::showbusy(true);
    platform::Surface& pic = grafiek->surface;
    pic.image() = gbackup.image();
    pic.drawwidth = 2;
    const double W = f.graphwidth, xr = f.xmax - f.xmin, yr = f.ymax - f.ymin;
    const double sx0 = f.xmin + xr * x / W, sy0 = f.ymin + yr * (399 - y) / 400;
    const double h = std::max(xr, yr) / 1000;
    const std::string g = f.orthoon ? "-1/(" + f.slopeformula + ")" : f.slopeformula;
    const int colour = f.orthoon ? orthogonalcolour : solutioncolour;
    double vnumber = 0;
    try {
        vnumber = services::readnumber(vert->text());
    } catch (...) {}
    const int V = int(std::clamp(std::floor(vnumber), 0.0, 5.0));
    setboxtext(vert, services::numtotext(V));
    int crossings = 0;
    for (int d0 : {-1, 1}) {
        double pc = x, pr = y, X = sx0, Y = sy0, A = 0;
        int d = d0;
        bool seen = false, verticalstart = false;
        int lastsx = 0, lastsy = 0;
        for (int n = 0; n < maxcurvesteps; ++n) {
            const std::string v = expressions::evaluate(g, services::numtotext(X), services::numtotext(Y), 0);
            double a = 0;
            bool vertical = false;
            if (!v.empty()) {
                a = std::atan(valueoftext(v));
            } else {
                const int e = expressions::engine.evalerror;
                if (e != 6 && e != 11) break;
                a = halfpi;
                vertical = true;
            }
            if (!seen) {
                A = a;
                seen = true;
                verticalstart = vertical;
            }
            if ((A > graphpi / 4 && a < -graphpi / 4) || (A < -graphpi / 4 && a > graphpi / 4)) {
                d = -d;
                A = a;
                // The jump met at the first step from a vertical start is the start's own
                // tangent: the direction turns without counting a crossing.
                if (!(verticalstart && n == 1) && ++crossings > V) break;
            }
            const double ap = a + (a - A) / 2;
            A = a;
            const double dX = d * h * std::cos(ap), dY = d * h * std::sin(ap);
            X += dX, Y += dY;
            const double c = (W - 1) * (X - f.xmin) / xr, r = 399 - 399 * (Y - f.ymin) / yr;
            pic.line(pc, pr, c, r, colour);
            if (c < 0 || c > W - 1 || r < 0 || r > 399) break;
            const int sdx = sign(dX), sdy = sign(dY);
            if (n > 0 && sdx == -lastsx && sdy == -lastsy) break;
            lastsx = sdx, lastsy = sdy;
            pc = c, pr = r;
        }
    }
    gbackup.image() = pic.image();
    // A start point labelled before adds no second label and draws nothing: the marks are
    // drawn again all the same, since the curve went onto the picture without them.
    if (!pnt || !fieldlabels(x, y)) fieldlabels(-1, std::nullopt);
    if (!f.labelson) pic.image() = gbackup.image();
    grafiek->refresh();
}

} // namespace graphers
