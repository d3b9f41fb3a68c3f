// Drawing the graphs of the function grapher: reading and checking the boxes, sampling the
// formulas, the automatic y range, axes and the three coloured curves.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "controls/buttons.h"
#include "expressions/evaluator.h"
#include "expressions/formula.h"
#include "expressions/numtext.h"
#include "expressions/symbolic.h"
#include "graphers/axes.h"
#include "graphers/graphkit.h"
#include "graphers/formuleform.h"
#include "services/helpers.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/numtext.h"
#include "services/windowhelpers.h"

namespace graphers {

namespace {

// NaN stands for a sample without a value. It keeps the y list in step with the list of texts, so
// one index serves both.
constexpr double nothing = std::numeric_limits<double>::quiet_NaN();
constexpr double ratiofactor = 1.04;
constexpr int curvecolours[3] = {0x0000FF, 0x00FF00, 0xFF0000};

void message(int text, int first, int second = 0) { graphmessage(text, first, second); }

// Cohen-Sutherland clipping of a segment to [lo, hi] in both axes.
bool clipsegment(double& x1, double& y1, double& x2, double& y2, double xlo, double ylo, double xhi, double yhi) {
    // One bit for each side passed: 1 left, 2 right, 4 below ylo, 8 above yhi. A point exactly on
    // a limit gets 0 and counts as inside.
    auto code = [&](double x, double y) {
        return (x < xlo ? 1 : 0) | (x > xhi ? 2 : 0) | (y < ylo ? 4 : 0) | (y > yhi ? 8 : 0);
    };
    int c1 = code(x1, y1), c2 = code(x2, y2);
    // Each pass moves one outside end onto one limit. The guard bounds the loop should rounding
    // leave an end flagged as outside; the segment is then reported as not visible.
    for (int guard = 0; guard < 8; ++guard) {
        if (!(c1 | c2)) return true;
        if (c1 & c2) return false;
        // The side being cut is passed by one end only, because a shared bit has already returned,
        // so the divisor cannot be zero. With xlo = -2, the segment (-12, 0) to (8, 10) gets y = 0
        // + 10 * 10 / 20 = 5 and its first end becomes (-2, 5).
        const int c = c1 ? c1 : c2;
        double x = 0, y = 0;
        if (c & 8)
            x = x1 + (x2 - x1) * (yhi - y1) / (y2 - y1), y = yhi;
        else if (c & 4)
            x = x1 + (x2 - x1) * (ylo - y1) / (y2 - y1), y = ylo;
        else if (c & 2)
            y = y1 + (y2 - y1) * (xhi - x1) / (x2 - x1), x = xhi;
        else
            y = y1 + (y2 - y1) * (xlo - x1) / (x2 - x1), x = xlo;
        if (c == c1)
            x1 = x, y1 = y, c1 = code(x1, y1);
        else
            x2 = x, y2 = y, c2 = code(x2, y2);
    }
    return false;
}

} // namespace

// An unchanged text is not set again, so rewriting a box in its display form leaves it untouched
// when nothing differs.
void setboxtext(platform::TextBox* box, const std::string& text) {
    if (box->text() != text) box->settext(text);
}

// Draws a line three pixels wide by stamping a 3 x 3 square at each point of a whole-number line
// walk. Coordinates that are not finite are dropped first: NaN compares false with every limit, so
// the clipping would take it for an inside point.
void graphsegment(platform::Surface& picture, double x1, double y1, double x2, double y2, int colour) {
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return;
    const int w = picture.width(), h = picture.height();
    // A centre at -1 or at w still colours the outermost column. The limits lie one pixel beyond
    // that, so a cut end never shows on the picture, and they also bound the number of steps
    // below.
    if (!clipsegment(x1, y1, x2, y2, -2, -2, w + 1, h + 1)) return;
    long long ax = std::llrint(x1), ay = std::llrint(y1), bx = std::llrint(x2), by = std::llrint(y2);
    const std::uint32_t pixel = platform::topixel(colour);
    std::uint32_t* bits = picture.bits();
    const qsizetype stride = picture.stride();
    // The centre may lie just off the picture, so rows and columns are tested one by one before a
    // pixel is written.
    auto stamp = [&](long long x, long long y) {
        for (long long j = y - 1; j <= y + 1; ++j) {
            if (j < 0 || j >= h) continue;
            std::uint32_t* row = bits + j * stride;
            for (long long i = x - 1; i <= x + 1; ++i)
                if (i >= 0 && i < w) row[i] = pixel;
        }
    };
    // Bresenham's walk with dy kept negative, so a single error term serves all directions. From
    // (0, 0) to (3, 1), err starts at 2 and the centres are (0, 0), (1, 0), (2, 1) and (3, 1).
    const long long dx = std::llabs(bx - ax), dy = -std::llabs(by - ay);
    const long long sx = ax < bx ? 1 : -1, sy = ay < by ? 1 : -1;
    long long err = dx + dy;
    for (;;) {
        stamp(ax, ay);
        // The test follows the stamp, so the end point is painted too and a segment of no length
        // leaves one 3 x 3 dot. The curves rely on this for a sample with no neighbour.
        if (ax == bx && ay == by) break;
        const long long e2 = 2 * err;
        if (e2 >= dy) err += dy, ax += sx;
        if (e2 <= dx) err += dx, ay += sy;
    }
}

void graphframe(platform::Surface& picture, int W, int H) {
    // Four one-pixel bars: the same pixels as the outline, drawn without a figure mask.
    picture.box(0, 0, W - 1, 0, platform::black, true);
    picture.box(0, H - 1, W - 1, H - 1, platform::black, true);
    picture.box(0, 0, 0, H - 1, platform::black, true);
    picture.box(W - 1, 0, W - 1, H - 1, platform::black, true);
}

// Evaluates the formula at xmin, xmin + h and so on. The lists texts and ys get one entry for each
// x, while values gets only those with a result, for the search of the y range. The result is
// false when x can no longer advance.
bool sampleformula(const std::string& formula, double xmin, double xmax, double h, int deg, samplerun& run) {
    run.texts.clear();
    run.values.clear();
    run.ys.clear();
    // A range cut into 500 steps gives about 501 samples, so this room spares the lists from
    // growing on the way.
    run.texts.reserve(512);
    run.values.reserve(512);
    run.ys.reserve(512);
    double x = xmin;
    for (;;) {
        std::string v = expressions::evaluate(formula, services::numtotext(x), "0", deg);
        const double y = v.empty() ? nothing : valueoftext(v);
        if (!v.empty()) run.values.push_back(y);
        run.ys.push_back(y);
        run.texts.push_back(std::move(v));
        // Tested after the sample is stored, so the last one lies at or just past xmax and the
        // curve reaches the right edge.
        if (x >= xmax) return true;
        const double next = x + h;
        // With a large x a small step is lost in rounding: near 1e17 neighbouring doubles lie 16
        // apart, so adding 1 changes nothing. Without this test the loop would never end.
        if (next == x) return false;
        x = next;
    }
}

// Decides for each axis whether drawaxes is to count in pi, by searching the joined formulas for
// function names. With deg 0, "SIN(X)" sets xinpi only; with deg 1 both flags are false.
void piunits(const std::string& joined, int deg, bool& xinpi, bool& yinpi) {
    const bool radian = deg != 1;
    auto has = [&](const char* word) { return joined.find(word) != std::string::npos; };
    xinpi = radian && (has("SIN(") || has("COS(") || has("TAN("));
    yinpi = radian && (has("ASN(") || has("ACS(") || has("ATN("));
}

// Without x1 everything is read from the boxes. With x1 the ranges come from the arguments, while
// the formulas, their on flags and the steps are those stored by an earlier reading; x2 must then
// be given as well, or the checks refuse. The stages depend on each other: checks, sampling, y
// range, axes, curves, and the record of what was drawn last.
void formuleform::drawgraphs(std::optional<double> x1, std::optional<double> x2, std::optional<double> y1,
                             std::optional<double> y2, std::optional<int> deg) {
    grapherstate& g = grapher;
    const int W = g.graphwidth;
    platform::hidecontrol(selbox);
    but[4]->hide();
    but[5]->hide();
    // Both stay 0 when a check refuses, since the real range is stored only after the curves are
    // drawn.
    g.drawnxmin = g.drawnxmax = 0;
    // The picture is cleared once the formulas are sampled: clearing a whole picture hands
    // work to the toolkit's helper threads, which would compete with the sampling.
    bool cleared = false;
    auto clearonce = [&] {
        if (!cleared) cleargraph(true);
        cleared = true;
    };
    const int mode = deg.value_or(g.degmode);
    platform::Surface& pic = grafiek->surface;
    pic.fontname = "Arial";
    pic.fontbold = false;

    std::array<std::string, 3> slotforms;
    std::optional<double> vxmin, vxmax, vymin, vymax;
    if (!x1) {
        std::string joined;
        for (int i = 0; i < 3; ++i) {
            const std::string slot = expressions::normalizeformula(formule[std::size_t(i)]->text());
            // The slot keeps the normalized formula, which is read back for the sampling below;
            // the box shows the display form of it.
            expressions::formulaslot(i, slot);
            setboxtext(formule[std::size_t(i)], expressions::displayformula(slot));
            g.formulaon[std::size_t(i)] = controls::buttonstate(factive[std::size_t(i)]);
            // Only formulas that are switched on are joined, so a sine that is switched off does
            // not put the x axis in units of pi.
            if (g.formulaon[std::size_t(i)]) joined += slot;
        }
        piunits(joined, mode, g.xinpi, g.yinpi);
        // Emptied first, so that a blank step box leads to an automatic step instead of the one
        // from the previous drawing.
        g.xstepvalue.clear();
        g.ystepvalue.clear();
        // A range box may hold an expression, not just a number. The box is rewritten in display
        // form even when the evaluation gives nothing, and an empty result means no value.
        auto evalbox = [&](platform::TextBox* box) {
            const std::string n = expressions::normalizeformula(box->text());
            const std::string v = expressions::evaluate(n, "0", "0", mode);
            setboxtext(box, expressions::displayformula(n));
            return v;
        };
        // Keeps a missing value apart from a real 0, so the checks can name the box at fault.
        auto asnumber = [](const std::string& v) -> std::optional<double> {
            if (v.empty()) return std::nullopt;
            return services::texttonum(v);
        };
        vxmin = asnumber(evalbox(xmin));
        vxmax = asnumber(evalbox(xmax));
        // A blank y box is not evaluated. With neither y value present the range is found from the
        // samples; with only one the checks refuse.
        if (!trimmed(ymin->text()).empty()) vymin = asnumber(evalbox(ymin));
        if (!trimmed(ymax->text()).empty()) vymax = asnumber(evalbox(ymax));
        if (!trimmed(xstep->text()).empty()) g.xstepvalue = evalbox(xstep);
        if (!trimmed(ystep->text()).empty()) g.ystepvalue = evalbox(ystep);
    } else {
        vxmin = x1, vxmax = x2, vymin = y1, vymax = y2;
    }
    for (int i = 0; i < 3; ++i) slotforms[std::size_t(i)] = expressions::formulaslot(i);

    // Checks, in order; the first that fails is reported.
    bool anyformula = false, anyon = false;
    // Two flags, because no formula at all and formulas that are all switched off get different
    // messages.
    for (int i = 0; i < 3; ++i) {
        anyformula = anyformula || !slotforms[std::size_t(i)].empty();
        anyon = anyon || (!slotforms[std::size_t(i)].empty() && g.formulaon[std::size_t(i)]);
    }
    // Clears the picture before the message, so no earlier graph stays visible behind a refusal.
    auto refuse = [&](int text, int first, int second = 0) {
        clearonce();
        message(text, first, second);
    };
    if (!anyformula) return refuse(15, 0);
    if (!anyon) return refuse(16, 0);
    if (!vxmin) return refuse(17, 390);
    if (!vxmax) return refuse(17, 391);
    if (*vxmin >= *vxmax) return refuse(19, 390, 391);
    if (!vymin && vymax) return refuse(17, 393);
    if (vymin && !vymax) return refuse(17, 394);
    if (vymin && vymax && *vymin >= *vymax) return refuse(19, 393, 394);
    // Written as a negated comparison so that NaN is refused along with zero and negative steps.
    if (!g.xstepvalue.empty() && !(services::texttonum(g.xstepvalue) > 0)) return refuse(54, 392);
    if (!g.ystepvalue.empty() && !(services::texttonum(g.ystepvalue) > 0)) return refuse(54, 395);

    // Sampling.
    double lo = *vxmin, hi = *vxmax;
    const double h = (hi - lo) / 500;
    // Copies made before fitranges gets lo and hi. The samples start at this first value, so
    // sample j belongs to x = asked0 + j * h.
    const double asked0 = lo, asked1 = hi;
    std::array<samplerun, 3> runs;
    std::array<bool, 3> drawn{};
    bool progress = true;
    for (int i = 0; i < 3 && progress; ++i) {
        if (i == 0)
            services::showbusy(true);
        else
            services::keepresponsive();
        drawn[std::size_t(i)] = !slotforms[std::size_t(i)].empty() && g.formulaon[std::size_t(i)];
        if (!drawn[std::size_t(i)]) continue;
        samplerun& run = runs[std::size_t(i)];
        progress = sampleformula(slotforms[std::size_t(i)], lo, hi, h, mode, run);
    }

    // The y range: typed, or from the values without the lowest and highest 2.5 % of each.
    double ylo = 0, yhi = 0, shift = 0;
    // After a failed sampling ylo and yhi both stay 0, and the check below refuses the drawing.
    if (progress) {
        // The limits start the wrong way round, so the first ordinary value replaces both.
        ylo = 1e100, yhi = -1e100;
        for (int i = 0; i < 3; ++i) {
            if (!drawn[std::size_t(i)]) continue;
            // The values at the ranks k0..k1 of the ascending order: their least is the
            // k0-th smallest, their greatest the k1-th (no full sort is needed).
            auto& v = runs[std::size_t(i)].values;
            // For 501 values the ranks are k0 = 13 (from 12.525) and k1 = 487 (from 487.475),
            // which leaves out 13 at either end and keeps a few extreme values from flattening the
            // curve. An empty list gives k1 = -1 and is skipped.
            const double c = double(v.size());
            const long long k0 = std::max(0LL, (long long)services::roundto(0.025 * c, 0));
            const long long k1 = std::min((long long)c - 1, (long long)services::roundto(0.975 * c - 1, 0));
            if (k0 <= k1) {
                std::nth_element(v.begin(), v.begin() + k0, v.end());
                ylo = std::min(ylo, v[std::size_t(k0)]);
                // The first call left everything smaller before k0, so the search for k1 can start
                // there. Both calls reorder values, which is why the curves are drawn from ys.
                std::nth_element(v.begin() + k0, v.begin() + k1, v.end());
                yhi = std::max(yhi, v[std::size_t(k1)]);
            }
        }
        // Leaves a margin of 2 % on either side: -1 to 1 becomes -1.04 to 1.04. Given limits
        // replace the result afterwards, without a margin.
        const double r = yhi - ylo;
        ylo -= r / 50;
        yhi += r / 50;
        if (y1)
            ylo = *y1;
        else if (vymin)
            ylo = *vymin;
        if (y2)
            yhi = *y2;
        else if (vymax)
            yhi = *vymax;
        // A y range passed as an argument is drawn exactly as given; one typed in the boxes still
        // goes through fitranges.
        if (!y1 && !y2) shift = fitranges(lo, hi, ylo, yhi, g.xvis, g.yvis, g.dxisdy, W, ratiofactor);
    }
    // The negated comparison also catches NaN, and the finite tests catch a span that overflows
    // although both of its ends are finite.
    if (!(yhi - ylo > 0) || !std::isfinite(yhi - ylo) || !std::isfinite(hi - lo)) return refuse(20, 0);
    clearonce();

    // Steps, axes, curves, frame.
    const double xs =
        g.xstepvalue.empty() ? autostep(hi - lo) : tickstep(services::texttonum(g.xstepvalue), (hi - lo) / W);
    // A typed step goes to tickstep together with the y units that one pixel covers.
    const double ys = g.ystepvalue.empty() ? autostep(yhi - ylo)
                                           : tickstep(services::texttonum(g.ystepvalue), (yhi - ylo) / graphheight);
    // The axes come before the curves, which therefore lie on top of them.
    drawaxes(pic, W, lo, hi, ylo, yhi, xs, ys, g.xinpi, g.yinpi);
    const double xspan = hi - lo, yspan = yhi - ylo;
    for (int i = 0; i < 3; ++i) {
        if (!drawn[std::size_t(i)]) continue;
        const auto& texts = runs[std::size_t(i)].texts;
        const auto& ysamples = runs[std::size_t(i)].ys;
        bool running = false;
        double px0 = 0, py0 = 0;
        for (std::size_t j = 0; j < texts.size(); ++j) {
            // A sample without a result breaks the curve; the next one that has a result starts a
            // new piece.
            if (texts[j].empty()) {
                running = false;
                continue;
            }
            // Pixels from the left edge, with shift added for the first sample. For 0 to 10 on 500
            // pixels, with h = 0.02 and no shift, sample 250 lands at 500 * 5 / 10 = 250.
            const double X = W * (h * double(j) + shift) / xspan;
            const double Y = graphheight * (ysamples[j] - ylo) / yspan;
            if (!running) px0 = X, py0 = Y, running = true;
            // Neighbours a full picture height or more apart are not joined, so a tangent gets no
            // upright line at its pole. Y counts upwards from the bottom, hence the flip to
            // graphheight - 1 - Y.
            if (std::fabs(Y - py0) < graphheight)
                graphsegment(pic, px0, graphheight - 1 - py0, X, graphheight - 1 - Y, curvecolours[i]);
            px0 = X, py0 = Y;
        }
    }
    pic.drawwidth = 1;
    // Drawn last, so curves that run into the edge do not cover the outline.
    graphframe(pic, W, graphheight);
    g.drawnxmin = lo, g.drawnxmax = hi, g.drawnymin = ylo, g.drawnymax = yhi;
    g.askedxmin = asked0, g.askedxmax = asked1;
    g.drawndeg = mode;
    labelpoint(std::nullopt, std::nullopt, false);
    grafiek->refresh();
}

} // namespace graphers
