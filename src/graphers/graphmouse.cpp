// The mouse on the graph of the function grapher: the selection box, its list (zoom and the
// special-point searches), click labels and the label under a click.
#include <algorithm>
#include <cmath>

#include "board/drawhelpers.h"
#include "controls/popuplists.h"
#include "expressions/evaluator.h"
#include "expressions/rootfinder.h"
#include "graphers/axes.h"
#include "graphers/formuleform.h"
#include "services/helpers.h"
#include "services/lifecycle.h"
#include "services/numtext.h"
#include "services/windowhelpers.h"

namespace graphers {

namespace {

// The drawn ranges are all 0 while no graph is on the picture, so 0 < 0 fails and the mouse
// handlers know there is nothing to select or label.
bool graphshown() { return grapher.drawnxmin < grapher.drawnxmax && grapher.drawnymin < grapher.drawnymax; }

// A value text read as a number, or nothing when the text is "".
std::optional<double> valueof(const std::string& v) {
    // A point without a value has to stay apart from the value 0, which would pass the box test in
    // search whenever the box spans 0.
    if (v.empty()) return std::nullopt;
    return services::texttonum(v);
}

} // namespace

// A plain click first looks for a label under the point. If there is one, its text is returned for
// the caller to show and no label is placed. Otherwise pointlabels gets the point and the result
// is empty; the picture is refreshed when that call returns true. With special set the lookup is
// skipped, so a point found by search goes straight to pointlabels.
std::string formuleform::labelpoint(std::optional<double> px, std::optional<double> py, bool special) {
    std::string result;
    if (!special) result = labelat(px, py, grapher.labels);
    if (result.empty()) {
        const grapherstate& g = grapher;
        if (pointlabels(px, py, grapher.labels, g.drawnxmin, g.drawnxmax, g.drawnymin, g.drawnymax, g.graphwidth,
                        graphheight, grafiek->surface, gbackup, labelpiflags{g.xinpi, g.yinpi, false}))
            grafiek->refresh();
    }
    return result;
}

// The box is a control of its own lying on the graph. It shows a copy of the pixels beneath it
// with the frame inverted, so the graph's own surface stays unchanged and hiding the box is enough
// to remove it.
void formuleform::showselbox(int left, int top, int width, int height) {
    platform::copyregion(selbox, width, height, grafiek->surface, left, top);
    board::invertframe(selbox->surface, 0);
    selbox->show();
    selbox->refresh();
    grafiek->refresh();
}

void formuleform::grafiekmousemove(int button, int, double x, double y) {
    if (!graphshown()) {
        services::pointerarrow(grafiek);
        return;
    }
    if (!labelat(x, y, grapher.labels).empty())
        services::pointerarrow(grafiek);
    else
        services::pointercross(grafiek);
    // The tag is "x" after a press that dismissed a box. Until the release clears it, the rest of
    // that press cannot start a new box.
    if (!selbox->tag.empty() || button <= 0) return;
    // The drag must exceed 3 pixels in both directions: 40 across and 2 down is still a click, and
    // no box appears.
    if (!(std::fabs(x - grapher.pressx) > 3 && std::fabs(y - grapher.pressy) > 3)) return;
    double left = std::min(grapher.pressx, x), right = std::max(grapher.pressx, x);
    double top = std::min(grapher.pressy, y), bottom = std::max(grapher.pressy, y);
    const double wmax = grafiek->width() - 1, hmax = grafiek->height() - 1;
    // Clamping to the last pixel keeps the copied region inside the picture. With a width of 621,
    // a drag from 600 to 700 ends at 620, and the box is 620 - 600 + 1 = 21 pixels wide, both end
    // pixels included.
    left = std::clamp(left, 0.0, wmax), right = std::clamp(right, 0.0, wmax);
    top = std::clamp(top, 0.0, hmax), bottom = std::clamp(bottom, 0.0, hmax);
    showselbox(int(left), int(top), int(right - left) + 1, int(bottom - top) + 1);
}

// A release with no box visible and no tag is a plain click and goes to labelpoint. In the other
// cases the tag is cleared, which ends the blocked press, and a visible box is trimmed to the
// picture.
void formuleform::grafiekmouseup(int, int, double x, double y) {
    if (selbox->isHidden() && selbox->tag.empty() && graphshown()) {
        const std::string text = labelpoint(x, y, false);
        if (!text.empty()) services::showmessage(0, text);
    } else {
        selbox->tag.clear();
        int left = selbox->x(), top = selbox->y(), width = selbox->width(), height = selbox->height();
        // The part beyond the left edge comes off the width before left becomes 0: left -5 with
        // width 50 turns into left 0 with width 45.
        if (left < 0) width += left, left = 0;
        if (top < 0) height += top, top = 0;
        width = std::min(grapher.graphwidth - left, width);
        height = std::min(graphheight - top, height);
        if (!selbox->isHidden()) selbox->setGeometry(left, top, std::max(width, 0), std::max(height, 0));
    }
    restorefocus();
}

// A press inside a visible box opens its list and carries out the choice; a press elsewhere
// dismisses the box. The press position is stored first because grafiekmousemove measures the drag
// from it.
void formuleform::grafiekmousedown(int, int, double x, double y) {
    selbox->tag.clear();
    grapher.pressx = x, grapher.pressy = y;
    if (selbox->isHidden()) return;
    if (insideselbox(selbox, x, y)) {
        grapherstate& g = grapher;
        const boxrange r =
            selboxrange(selbox, g.drawnxmin, g.drawnxmax, g.drawnymin, g.drawnymax, g.graphwidth, graphheight);
        // The box is kept as graph values, not pixels, because boxchoice and search read these
        // fields after the box itself is hidden.
        g.boxx1 = r.x1, g.boxx2 = r.x2, g.boxy1 = r.y1, g.boxy2 = r.y2;
        const int choice = boxlistchoice();
        platform::hidecontrol(selbox);
        boxchoice(choice);
    } else {
        platform::hidecontrol(selbox);
        selbox->tag = "x";
    }
}

// Choice 0 redraws the graphs over the box, 1 to 3 start a search, and any other number just
// closes the box and sets the tag so that the coming release places no label.
void formuleform::boxchoice(int choice) {
    platform::hidecontrol(selbox);
    if (choice < 0 || choice > 3) {
        selbox->tag = "x";
        return;
    }
    if (choice == 0) {
        // The angle mode is that of the graph on the picture, so a toggle changed since the
        // drawing does not alter the curves while zooming.
        drawgraphs(grapher.boxx1, grapher.boxx2, grapher.boxy1, grapher.boxy2, grapher.drawndeg);
        return;
    }
    search(choice);
}

// The first hit ends the search. r holds its x as text, "" meaning nothing found yet, and found
// tells which formula supplies the y of the label.
void formuleform::search(int choice) {
    const grapherstate& g = grapher;
    const int deg = g.drawndeg;
    services::showbusy(true);
    double lo = std::max(g.boxx1, g.askedxmin), hi = std::min(g.boxx2, g.askedxmax);
    // A box wholly outside the x range the graphs were drawn over holds none of their points.
    if (lo > hi) return;
    std::array<std::string, 3> f;
    std::array<bool, 3> part{};
    for (int i = 0; i < 3; ++i) {
        f[std::size_t(i)] = expressions::formulaslot(i);
        part[std::size_t(i)] = g.formulaon[std::size_t(i)] && !f[std::size_t(i)].empty();
    }
    auto at = [&](int i, const std::string& x) {
        return valueof(expressions::evaluate(f[std::size_t(i)], x, "0", deg));
    };
    auto inbox = [&](std::optional<double> v) { return v && g.boxy1 <= *v && *v <= g.boxy2; };
    std::string r;
    int found = 0;
    // For choice 1, x = 0 is tried directly before findroot is used, provided it lies in the
    // searched range and the formula's value there lies in the box.
    if (choice == 1 && lo <= 0 && 0 <= hi) {
        for (int i = 0; i < 3 && r.empty(); ++i) {
            if (part[std::size_t(i)] && inbox(at(i, "0"))) r = "0", found = i;
        }
    }
    if (r.empty()) {
        // The range grows by a thousandth of the drawn width on both sides, so a point right on
        // the box edge is not lost. With -10 to 10 drawn, dx is 0.02 and a box from 1 to 3 is
        // searched from 0.98 to 3.02.
        const double dx = (g.drawnxmax - g.drawnxmin) / 1000;
        lo -= dx, hi += dx;
        const double d = (g.boxy2 - g.boxy1) / 1000;
        for (int i = 0; i < 3 && r.empty(); ++i) {
            // Starting j at i visits a formula alone first and then its pairs with later ones: 0,
            // 0 with 1, 0 with 2, 1, 1 with 2, 2. Pairs are used for choice 1 alone.
            for (int j = i; j < 3 && r.empty(); ++j) {
                if (!part[std::size_t(i)] || !part[std::size_t(j)]) continue;
                const std::string& fi = f[std::size_t(i)];
                if (j == i && (choice == 2 || choice == 3)) {
                    r = expressions::findroot(fi, fi, "X", choice - 1, lo, hi, g.boxy1, g.boxy2, deg, 0);
                } else if (j == i) {
                    r = expressions::findroot(fi, fi, "X", 0, lo, hi, g.boxy1, g.boxy2, deg, 0);
                    if (r.empty()) {
                        // The second attempt passes the narrow band -d to d instead of the y range
                        // of the box, so its result has to be checked against the box afterwards.
                        r = expressions::findroot(fi, fi, "X", 1, lo, hi, -d, d, deg, 0);
                        if (!r.empty() && !inbox(at(i, r))) r.clear();
                    }
                } else if (choice == 1) {
                    // The brackets keep both formulas whole inside the combined text, whatever
                    // operators they contain.
                    const std::string D = "(" + fi + ")_(" + f[std::size_t(j)] + ")";
                    r = expressions::findroot(D, fi, "X", 0, lo, hi, g.boxy1, g.boxy2, deg, 0);
                    if (r.empty()) {
                        r = expressions::findroot(D, D, "X", 1, lo, hi, -d, d, deg, 0);
                        if (!r.empty() && !(inbox(at(i, r)) && inbox(at(j, r)))) r.clear();
                    }
                }
                if (!r.empty()) found = i;
            }
        }
    }
    if (r.empty()) return;
    const double x = services::texttonum(r);
    const std::optional<double> y = at(found, r);
    if (!y) return;
    // Values become pixels with y turned over: drawnymin lands on row graphheight - 1, the bottom
    // one. With x from -10 to 10 and a width of 621, x = 0 gives 310.5.
    const double px = (x - g.drawnxmin) * g.graphwidth / (g.drawnxmax - g.drawnxmin);
    const double py = graphheight - 1 - (*y - g.drawnymin) * graphheight / (g.drawnymax - g.drawnymin);
    labelpoint(px, py, true);
}

} // namespace graphers
