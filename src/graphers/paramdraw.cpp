// Drawing the curve of the parametric grapher: reading and checking the boxes, sampling the
// curve over its t intervals, the ranges, axes and the curve; and the narrowing of the t
// intervals to a box of the graph.
#include <algorithm>
#include <cmath>
#include <vector>

#include "expressions/evaluator.h"
#include "expressions/formula.h"
#include "expressions/symbolic.h"
#include "graphers/axes.h"
#include "graphers/formuleform.h"
#include "graphers/graphkit.h"
#include "graphers/paramform.h"
#include "platform/vectorstate.h"
#include "services/helpers.h"
#include "services/lifecycle.h"
#include "services/numtext.h"
#include "services/windowhelpers.h"

namespace graphers {

namespace {

constexpr int curvecolour = 0x0000FF; // red

// x(t) and y(t) at t; false when either has no value.
bool pointat(const std::array<std::string, 2>& f, double t, int mode, double& x, double& y) {
    // The evaluator works on text, so t is converted once for both formulas. x and y are written
    // only after both have a value; on failure the caller's variables keep what they held.
    const std::string tt = services::numtotext(t);
    const std::string xv = expressions::evaluate(f[0], "0", tt, mode);
    if (xv.empty()) return false;
    const std::string yv = expressions::evaluate(f[1], "0", tt, mode);
    if (yv.empty()) return false;
    x = valueoftext(xv);
    y = valueoftext(yv);
    return true;
}

// Samples are kept in graph values because the ranges that turn them into pixels may depend on all
// samples together. penup marks the start of a separate piece of curve.
struct sample {
    double x, y;
    bool penup;
};

// The k-th smallest of values (reordered).
double ranked(std::vector<double>& v, long long k) {
    // k must be a valid index, from 0 to size - 1. The partial sort changes the order but not the
    // contents, so a second call on the same vector for another rank is still correct.
    std::nth_element(v.begin(), v.begin() + k, v.end());
    return v[std::size_t(k)];
}

} // namespace

// A number counts only when a bar follows it, and a last number without a partner is dropped:
// "0|1|5|" gives 0 and 1. Callers can therefore read the result in pairs.
std::vector<double> tintervalnumbers(const std::string& list) {
    std::vector<double> out;
    std::size_t start = 0;
    for (std::size_t bar = list.find('|'); bar != std::string::npos; bar = list.find('|', start)) {
        out.push_back(services::texttonum(list.substr(start, bar - start)));
        start = bar + 1;
    }
    if (out.size() % 2) out.pop_back();
    return out;
}

// Walks along the curve and collects the stretches of t where it lies in the box, in the same
// "a|b|" form as the list it reads. The corners must come in order, x1 < x2 and y1 < y2. A curve
// length that is zero, negative or not a number gives "".
std::string narrowtintervals(const std::string& list, double x1, double y1, double x2, double y2, int anglemode,
                             const std::array<std::string, 2>& formulas, double curvelength) {
    std::string result;
    if (!(curvelength > 0)) return result;
    const std::vector<double> ends = tintervalnumbers(list);
    const double k = double(ends.size() / 2);
    auto pair = [&](double a, double b) { result += services::numtotext(a) + "|" + services::numtotext(b) + "|"; };
    for (std::size_t i = 0; i + 1 < ends.size(); i += 2) {
        const double t1 = ends[i], t2 = ends[i + 1];
        // The step aims at samples about 4 pixels apart on average. One interval from 0 to 10 with
        // a curve of 2000 pixels gives 1 * 4 * 10 / 2000 = 0.02; with several intervals, k gives
        // each an equal share of the length.
        const double step = k * 4 * (t2 - t1) / curvelength;
        // A step that cannot move T on (none, or not a number) has no samples to look at.
        if (!(step > 0) || !std::isfinite(step)) continue;
        // run means a stretch inside the box is open, with start as its first t. previous means
        // the last sample had a value, so px and py may be compared with the present point.
        bool run = false, previous = false;
        double start = 0, px = 0, py = 0;
        double t = t1 - step;
        for (;;) {
            double x = 0, y = 0;
            if (pointat(formulas, t, anglemode, x, y)) {
                // Both tests are strict, so a point exactly on the edge is neither inside nor
                // outside: it does not open a stretch and does not end one.
                const bool inside = x1 < x && x < x2 && y1 < y && y < y2;
                const bool outside = x < x1 || x > x2 || y < y1 || y > y2;
                if (inside && !run) {
                    run = true;
                    start = t;
                } else if (run && (t > t2 || outside)) {
                    run = false;
                    // A stretch is widened by one step at both ends because the crossing lies
                    // between two samples. With step 0.02, a stretch starting at 1 and left at 1.5
                    // is stored as 0.98 to 1.52.
                    pair(start - step, t + step);
                } else if (!run && previous) {
                    // Neither sample is inside here, yet the curve may have crossed the box
                    // between them. If the two points lie on opposite sides in this sense, that
                    // one step is kept: for a box from 0 to 1 on both axes, going from (-1, -1) to
                    // (2, 2) qualifies.
                    if ((px < x2 && py < y2 && x > x1 && y > y1) || (px > x1 && py > y1 && x < x2 && y < y2))
                        pair(t - step, t);
                }
                px = x, py = y;
                previous = true;
            } else {
                previous = false;
                // A point without a value closes an open stretch, and clearing previous prevents a
                // crossing test over the gap.
                if (run) {
                    run = false;
                    pair(start - step, t + step);
                }
            }
            const double next = t + step;
            // With a large t and a tiny step the sum rounds back to t, and the loop would never
            // end.
            if (next == t) break;
            t = next;
            // One sample beyond t2 is still taken, so that a stretch open at the end of the
            // interval meets t > t2 and gets stored.
            if (t > t2 + step) break;
        }
    }
    return result;
}

// Without x1 the boxes are read and the whole t range is drawn. With x1 the call zooms, reusing
// the stored formulas, t limits and step values; the other three bounds must then be given too, as
// they are read without a test.
void paramform::drawparamcurves(std::optional<double> x1, std::optional<double> x2, std::optional<double> y1,
                                std::optional<double> y2, std::optional<int> anglemode) {
    paramstate& g = paramgrapher;
    const int W = g.graphwidth;
    platform::hidecontrol(selbox);
    // Zeroed first and filled in at the very end, so every early return leaves the state of a
    // picture without a graph.
    g.drawnxmin = g.drawnxmax = g.drawnymin = g.drawnymax = 0;
    cleargraph();
    platform::Surface& pic = grafiek->surface;
    pic.fontname = "Arial";
    pic.fontbold = false;
    pic.fontsize = 10;
    const int mode = anglemode.value_or(g.degmode);
    const bool fromboxes = !x1;

    std::string vxmin, vxmax, vymin, vymax;
    if (fromboxes) {
        for (int i = 0; i < 2; ++i) {
            g.formulas[std::size_t(i)] = expressions::normalizeformula(formule[std::size_t(i)]->text());
            setboxtext(formule[std::size_t(i)], expressions::displayformula(g.formulas[std::size_t(i)]));
        }
        // A box may hold an expression, not just a number. It is evaluated in the chosen angle
        // mode, and the box is rewritten in display form.
        auto evalbox = [&](platform::TextBox* box) {
            const std::string n = expressions::normalizeformula(box->text());
            const std::string v = expressions::evaluate(n, "0", "0", mode);
            setboxtext(box, expressions::displayformula(n));
            return v;
        };
        g.tminvalue = evalbox(tmin);
        g.tmaxvalue = evalbox(tmax);
        g.xstepvalue.clear();
        g.ystepvalue.clear();
        // An empty box gives "" without being evaluated. Text without a value gives "" as well, so
        // the tests below treat both alike.
        auto optional = [&](platform::TextBox* box) { return trimmed(box->text()).empty() ? "" : evalbox(box); };
        vxmin = optional(xmin);
        vymin = optional(ymin);
        vxmax = optional(xmax);
        vymax = optional(ymax);
        g.xstepvalue = optional(xstep);
        g.ystepvalue = optional(ystep);
        auto has = [&](const char* word) {
            return g.formulas[0].find(word) != std::string::npos || g.formulas[1].find(word) != std::string::npos;
        };
        auto holds = [&](int i, std::initializer_list<const char*> words) {
            for (const char* w : words)
                if (g.formulas[std::size_t(i)].find(w) != std::string::npos) return true;
            return false;
        };
        const bool radian = mode == 0;
        // In radians the arc functions yield angles, so the axis of the coordinate that uses one
        // is drawn in units of pi. For t it is the other way round: t is the angle when it goes
        // into a sine, cosine or tangent.
        g.xinpi = radian && holds(0, {"ASN(", "ACS(", "ATN("});
        g.yinpi = radian && holds(1, {"ASN(", "ACS(", "ATN("});
        g.tinpi = radian && (has("SIN(") || has("COS(") || has("TAN("));
    }

    // Checks, in order; the first that fails is reported and ends the drawing.
    const double stepx = g.xstepvalue.empty() ? 0 : services::texttonum(g.xstepvalue);
    const double stepy = g.ystepvalue.empty() ? 0 : services::texttonum(g.ystepvalue);
    if (g.formulas[0].empty() || g.formulas[1].empty()) return graphmessage(22);
    if (g.tminvalue.empty()) return graphmessage(17, 396);
    if (g.tmaxvalue.empty()) return graphmessage(17, 397);
    const double tlo = services::texttonum(g.tminvalue), thi = services::texttonum(g.tmaxvalue);
    // Written as a negation so that a limit that is not a number is refused as well, since
    // comparisons with it are false. The later tests rely on the same form.
    if (!(tlo < thi)) return graphmessage(19, 396, 397);
    // A range is given completely or not at all; the message names the missing end. While zooming
    // all four texts are empty, so these tests pass.
    if (vxmin.empty() && !vxmax.empty()) return graphmessage(17, 390);
    if (vymin.empty() && !vymax.empty()) return graphmessage(17, 393);
    if (!vxmin.empty() && vxmax.empty()) return graphmessage(17, 391);
    if (!vymin.empty() && vymax.empty()) return graphmessage(17, 394);
    if (!vxmin.empty() && !(services::texttonum(vxmin) < services::texttonum(vxmax))) return graphmessage(19, 390, 391);
    if (!vymin.empty() && !(services::texttonum(vymin) < services::texttonum(vymax))) return graphmessage(19, 393, 394);
    if (!g.xstepvalue.empty() && !(stepx > 0)) return graphmessage(54, 392);
    if (!g.ystepvalue.empty() && !(stepy > 0)) return graphmessage(54, 395);

    services::showbusy(true);
    // The formulas are evaluated some thousand times from here on: in plain arithmetic at full
    // speed only once the clearing and the boxes above have left the vector registers settled.
    platform::settlevectorunits();
    // Narrowing needs the list and the curve length of the graph that was on the picture before,
    // so it has to happen before curvelength is reset for the new curve.
    if (fromboxes)
        g.tintervals = services::numtotext(tlo) + "|" + services::numtotext(thi) + "|";
    else
        g.tintervals = narrowtintervals(g.tintervals, *x1, *y1, *x2, *y2, mode, g.formulas, g.curvelength);

    // Sampling: about 1000 steps over all intervals together; the first stored sample of
    // every interval lifts the pen.
    const bool autox = fromboxes && vxmin.empty(), autoy = fromboxes && vymin.empty();
    std::vector<sample> samples;
    samples.reserve(1024);
    std::vector<double> autoxs, autoys;
    const std::vector<double> ends = tintervalnumbers(g.tintervals);
    const double k = double(ends.size() / 2);
    bool stalled = false;
    for (std::size_t i = 0; i + 1 < ends.size() && !stalled; i += 2) {
        // Narrowed intervals were widened by a step and may stick out beyond the t limits, so they
        // are cut back to them.
        const double t1 = std::max(ends[i], tlo), t2 = std::min(ends[i + 1], thi);
        // The number of intervals shares out the 1000 steps: with two intervals, each gets about
        // 500.
        const double step = k * (t2 - t1) / 1000;
        bool penup = true;
        auto take = [&](double t) {
            double x = 0, y = 0;
            // A t without a value is skipped and leaves penup as it is, so before the first stored
            // sample of an interval the pen stays lifted.
            if (!pointat(g.formulas, t, mode, x, y)) return;
            samples.push_back({x, y, penup});
            penup = false;
            if (autox) autoxs.push_back(x);
            if (autoy) autoys.push_back(y);
        };
        if (!(t1 <= t2)) {
            // Ends reversed by clipping: its two end samples, whatever the number of intervals.
            if (std::isfinite(t1) && std::isfinite(t2)) take(t1), take(t2);
            continue;
        }
        double t = t1;
        for (;;) {
            take(t);
            if (t == t2) break;
            // The last step is cut to t2 exactly, which samples the end point and lets the
            // equality test above end the loop.
            double next = t + step;
            if (next > t2) {
                next = t2;
                services::keepresponsive();
            }
            // A step too small to change t, or one that is not finite, would loop forever.
            // Stalling leaves the ranges at 0, and the range check then reports it instead of
            // drawing.
            if (next == t || !std::isfinite(next)) {
                stalled = true;
                break;
            }
            t = next;
        }
    }
    g.samples = int(samples.size());

    double xlo = 0, xhi = 0, ylo = 0, yhi = 0;
    if (!stalled && fromboxes) {
        // The limits start reversed, so without samples or typed values the range is negative
        // rather than plausible.
        xlo = ylo = 1e100;
        xhi = yhi = -1e100;
        if (!vxmin.empty()) xlo = services::texttonum(vxmin), xhi = services::texttonum(vxmax);
        if (!vymin.empty()) ylo = services::texttonum(vymin), yhi = services::texttonum(vymax);
        // Automatic ranges leave out the lowest and highest 1 % of each coordinate.
        const long long n = (long long)samples.size() - 1;
        // For 1001 samples lo is 10 and hi is 990, so ten values are ignored at both ends and a
        // few extreme points cannot flatten the rest. Without samples n is -1, hi becomes -1 and
        // ranked is not called on an empty vector.
        const long long lo = std::max(0LL, (long long)services::roundto(double(n + 1) * 0.01, 0));
        const long long hi = std::min(n, (long long)services::roundto(double(n + 1) * 0.99 - 1, 0));
        if (lo <= hi) {
            if (autox) xlo = ranked(autoxs, lo), xhi = ranked(autoxs, hi);
            if (autoy) ylo = ranked(autoys, lo), yhi = ranked(autoys, hi);
        }
        const double rx = xhi - xlo, ry = yhi - ylo;
        // Two percent is added on both sides, to typed ranges as well: 0 to 10 becomes -0.2 to
        // 10.2.
        xlo -= rx / 50, xhi += rx / 50;
        ylo -= ry / 50, yhi += ry / 50;
        // One unit covers as many pixels on both axes (the margins are inside both ranges).
        fitranges(xlo, xhi, ylo, yhi, g.xvis, g.yvis, g.dxisdy, W, 1.0);
    } else if (!stalled) {
        // A zoom takes the box exactly as selected, without margins or an equal axis ratio.
        xlo = *x1, xhi = *x2, ylo = *y1, yhi = *y2;
    }
    const double xr = xhi - xlo, yr = yhi - ylo;
    if (!(yr > 0) || !(xr > 0) || !std::isfinite(xr) || !std::isfinite(yr)) return graphmessage(20);

    const double xs = g.xstepvalue.empty() ? autostep(xr) : tickstep(stepx, xr / W);
    const double ys = g.ystepvalue.empty() ? autostep(yr) : tickstep(stepy, yr / graphheight);
    drawaxes(pic, W, xlo, xhi, ylo, yhi, xs, ys, g.xinpi, g.yinpi);

    // Measured anew in pixels over the pieces really drawn; narrowtintervals takes its step from
    // it at the next zoom.
    g.curvelength = 0;
    double ppx = 0, ppy = 0;
    for (const sample& s : samples) {
        const double px = W * (s.x - xlo) / xr, py = graphheight * (s.y - ylo) / yr;
        // Moving the previous point onto this one reduces the first segment of a piece to a dot,
        // so separate intervals are not joined.
        if (s.penup) ppx = px, ppy = py;
        // A jump of a full picture width or height within one step, as at a vertical asymptote, is
        // left open instead of being drawn as a line.
        if (std::fabs(py - ppy) < graphheight && std::fabs(px - ppx) < W) {
            graphsegment(pic, ppx, graphheight - 1 - ppy, px, graphheight - 1 - py, curvecolour);
            g.curvelength += std::hypot(px - ppx, py - ppy);
        }
        ppx = px, ppy = py;
    }
    pic.drawwidth = 1;
    graphframe(pic, W, graphheight);
    // Stored only now that every check has passed and the curve is drawn; nonempty ranges are what
    // marks a graph as present.
    g.drawnxmin = xlo, g.drawnxmax = xhi, g.drawnymin = ylo, g.drawnymax = yhi;
    g.drawntmin = tlo, g.drawntmax = thi;
    g.drawndeg = mode;
    labelpoint(std::nullopt, std::nullopt, "", false);
    grafiek->refresh();
    platform::settlevectorunits();
}

} // namespace graphers
