// The mouse on the graph of the parametric grapher: the selection box, its list (zoom, zero
// points, extreme values, searched in T), click labels and the label under a click.
#include <cmath>

#include "controls/popuplists.h"
#include "expressions/evaluator.h"
#include "expressions/rootfinder.h"
#include "graphers/axes.h"
#include "graphers/graphkit.h"
#include "graphers/paramform.h"
#include "services/lifecycle.h"
#include "services/numtext.h"
#include "services/windowhelpers.h"

namespace graphers {

namespace {

// The comparisons are strict, so the all-zero ranges of an empty picture (0 < 0) count as no
// curve. search relies on this before it divides by the size of a range.
bool curveshown() {
    const paramstate& g = paramgrapher;
    return g.drawnxmin < g.drawnxmax && g.drawnymin < g.drawnymax;
}

} // namespace

// Returns the markup of a label under the pixel and then adds nothing; otherwise adds the point
// and returns "". With special set the hit test is skipped, so a point found by search still gets
// its label where an older box covers the spot.
std::string paramform::labelpoint(std::optional<double> px, std::optional<double> py, const std::string& t,
                                  bool special) {
    paramstate& g = paramgrapher;
    std::string result;
    if (!special) result = labelat(px, py, g.labels);
    if (!result.empty()) return result;
    double lo = 0, hi = 0;
    std::optional<labeltvalue> tv;
    if (!t.empty()) {
        const double tn = services::texttonum(t);
        const std::vector<double> ends = tintervalnumbers(g.tintervals);
        for (std::size_t i = 0; i + 1 < ends.size(); i += 2) {
            lo = ends[i], hi = ends[i + 1];
            if (lo <= tn && tn <= hi) break;
            // Each miss puts the drawn T range back, so a T outside the listed intervals is
            // measured against that range. With an empty list lo and hi stay 0 and the label gets
            // no T line.
            lo = g.drawntmin, hi = g.drawntmax;
        }
        if (lo < hi) tv = labeltvalue{tn, lo, hi};
    }
    if (pointlabels(px, py, g.labels, g.drawnxmin, g.drawnxmax, g.drawnymin, g.drawnymax, g.graphwidth, graphheight,
                    grafiek->surface, gbackup, labelpiflags{g.xinpi, g.yinpi, g.tinpi}, tv))
        grafiek->refresh();
    return result;
}

void paramform::grafiekmousemove(int button, int, double x, double y) {
    if (!curveshown()) {
        services::pointerarrow(grafiek);
        return;
    }
    if (!labelat(x, y, paramgrapher.labels).empty())
        services::pointerarrow(grafiek);
    else
        services::pointercross(grafiek);
    // A tag of "x" means that this press has closed a box; the rest of the drag must not open a
    // new one.
    if (!selbox->tag.empty() || button <= 0) return;
    dragselbox(grafiek, selbox, paramgrapher.pressx, paramgrapher.pressy, x, y);
}

void paramform::grafiekmouseup(int, int, double x, double y) {
    // A box still hidden and an empty tag mean the press never became a drag: it is a plain click,
    // which shows the label under it or adds one.
    if (selbox->tag.empty() && selbox->isHidden() && curveshown()) {
        const std::string text = labelpoint(x, y, "", false);
        if (!text.empty()) services::showmessage(0, text);
    } else {
        selbox->tag.clear();
        trimselbox(selbox, paramgrapher.graphwidth, graphheight);
    }
    restorefocus();
}

void paramform::grafiekmousedown(int, int, double x, double y) {
    paramstate& g = paramgrapher;
    selbox->tag.clear();
    g.pressx = x, g.pressy = y;
    if (selbox->isHidden()) return;
    if (insideselbox(selbox, x, y)) {
        const boxrange r =
            selboxrange(selbox, g.drawnxmin, g.drawnxmax, g.drawnymin, g.drawnymax, g.graphwidth, graphheight);
        // Kept in the state because boxchoice and search take no coordinates and read the box from
        // there.
        g.boxx1 = r.x1, g.boxx2 = r.x2, g.boxy1 = r.y1, g.boxy2 = r.y2;
        const int choice = boxlistchoice();
        platform::hidecontrol(selbox);
        boxchoice(choice);
    } else {
        platform::hidecontrol(selbox);
        selbox->tag = "x";
    }
}

void paramform::boxchoice(int choice) {
    platform::hidecontrol(selbox);
    if (choice < 0 || choice > 2) {
        selbox->tag = "x";
        return;
    }
    const paramstate& g = paramgrapher;
    // The zoom passes the angle mode of the drawn curve, so switching between radians and degrees
    // since then does not alter the curve being enlarged.
    if (choice == 0) return drawparamcurves(g.boxx1, g.boxx2, g.boxy1, g.boxy2, g.drawndeg);
    search(choice);
}

void paramform::search(int choice) {
    const paramstate& g = paramgrapher;
    if (!curveshown()) return;
    const int deg = g.drawndeg;
    services::showbusy(true);
    // Clips the box to the drawn ranges, so that narrowtintervals keeps only the t intervals that
    // can reach the visible part of the box.
    const double cx1 = std::max(g.boxx1, g.drawnxmin), cx2 = std::min(g.boxx2, g.drawnxmax);
    const double cy1 = std::max(g.boxy1, g.drawnymin), cy2 = std::min(g.boxy2, g.drawnymax);
    const std::vector<double> ends =
        tintervalnumbers(narrowtintervals(g.tintervals, cx1, cy1, cx2, cy2, deg, g.formulas, g.curvelength));
    const std::string& F = g.formulas[0];
    const std::string& G = g.formulas[1];
    std::vector<std::string> found;
    auto each = [&](auto&& call) {
        for (std::size_t i = 0; i + 1 < ends.size(); i += 2) {
            const std::string r = call(ends[i], ends[i + 1]);
            if (!r.empty()) found.push_back(r);
        }
    };
    auto root = [&](const std::string& f, const std::string& c, int mode, double t1, double t2, double lo, double hi) {
        return expressions::findroot(f, c, "T", mode, t1, t2, lo, hi, deg, 0);
    };
    if (choice == 1) {
        if (cx1 <= 0 && 0 <= cx2) {
            each([&](double t1, double t2) { return root(F, G, 0, t1, t2, g.boxy1, g.boxy2); });
            // Mode 1, also used for the extreme values, looks here for turning points of x(t)
            // within a thousandth of the box width from 0, where the curve touches the y axis
            // without crossing it. A box from -2 to 3 gives 0.005.
            const double hx = (g.boxx2 - g.boxx1) / 1000;
            each([&](double t1, double t2) { return root(F, F, 1, t1, t2, -hx, hx); });
        }
        // The x-axis part runs whenever the box spans the x axis.
        if (cy1 <= 0 && 0 <= cy2) {
            each([&](double t1, double t2) { return root(G, F, 0, t1, t2, g.boxx1, g.boxx2); });
            const double hy = (g.boxy2 - g.boxy1) / 1000;
            each([&](double t1, double t2) -> std::string {
                std::string r = root(G, G, 1, t1, t2, -hy, hy);
                if (r.empty()) return r;
                const std::string y = expressions::evaluate(G, "0", r, deg);
                if (y.empty()) return "";
                const double yv = services::texttonum(y);
                return (yv < g.boxy1 || yv > g.boxy2) ? "" : r;
            });
        }
    } else {
        for (std::size_t i = 0; i + 1 < ends.size(); i += 2) {
            // Both coordinates are searched in each interval, x(t) with the y limits of the box
            // and y(t) with its x limits, so an interval adds at most two T values.
            std::string r = root(F, G, 1, ends[i], ends[i + 1], g.boxy1, g.boxy2);
            if (!r.empty()) found.push_back(r);
            r = root(G, F, 1, ends[i], ends[i + 1], g.boxx1, g.boxx2);
            if (!r.empty()) found.push_back(r);
        }
    }
    for (const std::string& r : found) {
        const std::string xv = expressions::evaluate(F, "0", r, deg), yv = expressions::evaluate(G, "0", r, deg);
        if (xv.empty() || yv.empty()) continue;
        const double x = services::texttonum(xv), y = services::texttonum(yv);
        // Mirrors the pixel-to-value step in pointlabels. With y from -4 to 4, y = 2 gives 399 -
        // 400 * 6 / 8 = 99. A point found twice gives the same key and is labelled once.
        const double px = (x - g.drawnxmin) * g.graphwidth / (g.drawnxmax - g.drawnxmin);
        const double py = 399 - 400 * (y - g.drawnymin) / (g.drawnymax - g.drawnymin);
        labelpoint(px, py, r, true);
    }
}

} // namespace graphers
