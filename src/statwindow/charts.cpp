// The charts of the statistics window on its chart picture: the scatter chart with its
// regression line, normal probability paper, the boxplot stack and the frequency chart, and
// the legend box that floats over them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "expressions/distributions.h"
#include "expressions/errors.h"
#include "graphers/axes.h"
#include "services/helpers.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/longwork.h"
#include "services/numtext.h"
#include "controls/buttons.h"
#include "services/textutil.h"
#include "statwindow/statform.h"

namespace statwindow {

namespace {

// Colours hold blue in the highest byte and red in the lowest, so 0xFFFFF7 is red 247, green 255,
// blue 255.
constexpr int chartback = 0xFFFFF7;
constexpr int lightblue = 0xFFC8C8; // RGB(200, 200, 255)
constexpr int lightred = 0xC8C8FF;  // RGB(255, 200, 200)
constexpr int blue = 0xFF0000;
constexpr int legendback = 0x80FFFF; // RGB(255, 255, 128)

// The clamp comes before the rounding so that a far-off coordinate still fits a long long.
long long whole(double v) { return services::roundhalfeven(std::clamp(v, -1e12, 1e12)); }

// One character per pixel column, counted from 1: the places the x labels took.
struct occupancy {
    // A blank is a free column and '*' a taken one; column c sits at index c - 1.
    std::string line;
    explicit occupancy(int width) : line(std::size_t(std::max(width, 0)), ' ') {}
    // The columns first..last rounded to whole numbers and kept inside the line.
    bool free(double first, double last) const {
        // At width 100, a range from -3 to 5.4 becomes columns 1 to 5. A range wholly outside ends
        // up with a above b and counts as free.
        const long long a = std::max<long long>(whole(first), 1);
        const long long b = std::min<long long>(whole(last), (long long)line.size());
        for (long long i = a; i <= b; ++i)
            if (line[std::size_t(i - 1)] != ' ') return false;
        return true;
    }
    // Clips exactly as free does, so a label that passed the test marks the same columns it was
    // tested on.
    void mark(double first, double last) {
        const long long a = std::max<long long>(whole(first), 1);
        const long long b = std::min<long long>(whole(last), (long long)line.size());
        for (long long i = a; i <= b; ++i) line[std::size_t(i - 1)] = '*';
    }
};

// The values of a grid from step * floor(lo / step) up to hi + step; a loop whose value no
// longer moves (a step lost in the precision of the values) ends after a bounded number of
// rounds.
std::vector<double> gridvalues(double lo, double hi, double step, double start) {
    std::vector<double> out;
    double last = 0;
    for (int i = 0; i < maxgridlines; ++i) {
        // Multiplying from start, instead of adding step to the last value, keeps rounding errors
        // from piling up along the grid.
        const double g = start + double(i) * step;
        // Values may pass hi by up to one step, so callers filter them against the plot. With
        // start 0, hi 17 and step 5 the result is 0, 5, 10, 15, 20.
        if (g > hi + step) break;
        // With start 1e17 and step 1 the second value equals the first, and the loop ends there.
        if (i > 0 && g == last) break;
        out.push_back(g);
        last = g;
    }
    return out;
}

// Paints four white bands around the plot, then its frame, to cut off lines and labels that stick
// out. It must follow those and precede anything that may overlap the edge. The pen is left at
// width 1 with a transparent fill.
void margins(platform::Surface& p, double W, double H) {
    p.drawwidth = 1;
    p.fillstyle = platform::filltransparent;
    p.box(0, 0, W + 14, 7, platform::white, true);
    p.box(0, 0, 7, H + 14, platform::white, true);
    p.box(W + 7, 0, W + 14, H + 14, platform::white, true);
    p.box(0, H + 7, W + 14, H + 14, platform::white, true);
    p.box(7, 7, W + 7, H + 7, platform::black, false);
}

// Sets up the large pale axis letters. The size and colour stay on the surface, so the tick labels
// have to set their own afterwards.
void letterfont(platform::Surface& p) {
    p.fontname = "Arial";
    p.fontbold = false;
    p.fontitalic = false;
    p.fontunderline = false;
    p.fontsize = 48;
    p.forecolor = lightblue;
}

// Draws on a copy of a chart picture on a worker, the window answering meanwhile; the copy
// becomes the picture once drawn. The drawing reaches nothing but its copy.
template <class F>
bool drawoffthread(platform::PictureBox* box, F&& draw) {
    platform::Surface picture = box->surface;
    const bool drawn = services::waitforwork([&] { return draw(picture); });
    // The copy is taken over even when draw returned false, so a chart that refuses its data
    // leaves the background it had cleared. Anything painted on the box's own surface during the
    // wait is overwritten here.
    box->surface = std::move(picture);
    box->refresh();
    return drawn;
}

} // namespace

void scatterpoints(platform::Surface& p, const std::vector<double>& xs, const std::vector<double>& ys, double r,
                   int border) {
    const std::size_t m = std::min(xs.size(), ys.size());
    // A circle drawn again at the same pixel covers exactly what it covered before, in the same
    // colours: only the last circle at each pixel shows, and the earlier ones are left out. The
    // points off the picture's neighbourhood are few and drawn as they come.
    const long long reach = (long long)(r) + 4;
    // The slot table reaches past the picture on all sides, so circles centred just outside it are
    // covered too. With r 4 the reach is 8, and a picture 300 wide gets 316 columns.
    const long long w = p.width() + 2 * reach, h = p.height() + 2 * reach;
    auto slot = [&](std::size_t i) -> long long {
        const double x = xs[i], y = ys[i];
        // The range test stands before llrint, whose result is not defined for values too large
        // for the type. Written as a negation, it turns NaN away as well.
        if (!(std::fabs(x) < double(w) && std::fabs(y) < double(h))) return -1;
        const long long px = std::llrint(x) + reach, py = std::llrint(y) + reach;
        if (px < 0 || px >= w || py < 0 || py >= h) return -1;
        return py * w + px;
    };
    std::vector<std::uint32_t> last;
    // The table is only built when the points outnumber an eighth of the slots. A 300 by 200
    // picture with r 4 has 316 * 216 = 68256 slots, so it starts at 8533 points. UINT32_MAX marks
    // an empty slot, hence the upper limit on m.
    if (m > std::size_t(w * h) / 8 && m < std::size_t(UINT32_MAX)) {
        last.assign(std::size_t(w * h), UINT32_MAX);
        for (std::size_t i = 0; i < m; ++i)
            if (const long long k = slot(i); k >= 0) last[std::size_t(k)] = std::uint32_t(i);
    }
    // The second pass keeps the original order, so neighbouring circles that partly overlap cover
    // each other as they would without the table.
    for (std::size_t i = 0; i < m; ++i) {
        if (!last.empty()) {
            const long long k = slot(i);
            if (k >= 0 && last[std::size_t(k)] != std::uint32_t(i)) continue;
        }
        p.circle(xs[i], ys[i], r, border);
    }
}

// The worker part draws only on its surface and returns false when it cannot scale the data. The
// message and the legend, which touch the window, wait until it is done.
void statform::regressionchart(const table& pairs, const regressionstats& st) {
    const bool drawn = drawoffthread(statana, [&pairs, &st](platform::Surface& p) {
    p.backcolor = platform::white;
    p.cls();
    double xmin = 1e99, xmax = -1e99, ymin = 1e99, ymax = -1e99;
    const std::size_t m = std::min(pairs[0].size(), pairs[1].size());
    for (std::size_t i = 0; i < m; ++i) {
        xmin = std::min(xmin, pairs[0][i]);
        xmax = std::max(xmax, pairs[0][i]);
        ymin = std::min(ymin, pairs[1][i]);
        ymax = std::max(ymax, pairs[1][i]);
    }
    // A range of zero width would make u or v divide by zero.
    if (xmin == xmax || ymin == ymax) return false;
    const double xs = gridstep(xmax - xmin), ys = gridstep(ymax - ymin);
    const double PW = p.width(), PH = p.height(), W = PW - 16, H = PH - 16;
    p.backcolor = chartback;
    p.cls();
    letterfont(p);
    // u and v give offsets inside the plot, not pixels: the left edge adds 7, and v counts upward,
    // so it is subtracted from H + 6. With x from 10 to 30 and W 400, u(15) is 100, which is pixel
    // 107.
    auto u = [&](double x) { return W * (x - xmin) / (xmax - xmin); };
    auto v = [&](double y) { return H * (y - ymin) / (ymax - ymin); };
    const double u0 = u(0), v0 = v(0);
    // An axis and its letter appear only when zero falls inside the plot; the y letter sits on the
    // line x = 0 and the x letter on the line y = 0.
    if (0 <= u0 && u0 < W) p.printat(7 + u0 - p.textwidth("y") / 2.0, 7, "y");
    if (0 <= v0 && v0 < H) p.printat(W + 7 - p.textwidth("x "), H + 6 - v0 - p.textheight("x") / 2.0, "x");

    // The grid starts on a multiple of the step at or below the minimum: -3 with step 5 starts at
    // -5. The loops below leave out lines that fall off the plot.
    const auto xgrid = gridvalues(xmin, xmax, xs, xs * std::floor(xmin / xs));
    const auto ygrid = gridvalues(ymin, ymax, ys, ys * std::floor(ymin / ys));
    p.drawwidth = 1;
    for (const double g : xgrid)
        if (-1 < u(g) && u(g) < W) p.line(7 + u(g), 7, 7 + u(g), 7 + H, lightblue);
    for (const double g : ygrid)
        if (-1 < v(g) && v(g) < H) p.line(7, H + 6 - v(g), 7 + W, H + 6 - v(g), lightblue);
    // The axes come after the grid so that their thick black lines cover the pale ones at zero.
    p.drawwidth = 3;
    if (0 <= u0 && u0 < W) p.line(7 + u0, 7, 7 + u0, H + 6, platform::black);
    if (0 <= v0 && v0 < H) p.line(7, H + 6 - v0, 7 + W, H + 6 - v0, platform::black);

    // Labels: the x labels in one row, the origin first, none overlapping another.
    p.fontsize = 10;
    p.forecolor = platform::black;
    const double th = p.textheight("");
    occupancy occ{int(PW)};
    // L is the height of the top of the x label row above the plot's bottom, normally that of the
    // x axis. If the text would not fit below the axis, the row moves up by one text height. With
    // th 16, a v0 of 5 gives 21.
    double L = v0;
    if (L < th) L += th;
    if (th <= L && L <= H - 1) {
        // The zero is centred one digit to the left of the y axis, so the line does not run
        // through it. Marking its columns first gives it precedence over the other x labels.
        const double c = u0 - p.textwidth("0");
        const double a = std::max(c - p.textwidth("0 ") / 2.0 + 1, 1.0);
        const double b = std::min(c + p.textwidth("0 ") / 2.0 + 1, PW);
        if (b >= a) {
            occ.mark(a, b);
            p.printat(7 + c - p.textwidth("0") / 2.0, H + 6 - L, "0");
        }
    } else {
        // The axis is out of reach here, so the row keeps to the nearer edge: with H 400 and th
        // 16, a v0 of 900 gives 399 and a v0 of -100 gives 16. No zero is written in this case.
        L = L > H - 1 ? H - 1 : th;
    }
    for (const double g : xgrid) {
        if (!(-1 < u(g) && u(g) < W)) continue;
        const std::string t = graphers::ticklabel(g, xs, false);
        if (t == "0") continue;
        const double c = u(g), w = p.textwidth(t + " ");
        // The tested stretch includes one blank, which keeps neighbours apart. A text 30 wide with
        // its blank, centred at 200, takes columns 186 to 216.
        const double a = std::max(c - w / 2 + 1, 1.0), b = std::min(c + w / 2 + 1, PW);
        // A label without room is dropped together with its tick mark; its grid line stays.
        if (!occ.free(a, b)) continue;
        occ.mark(a, b);
        p.printat(7 + c - p.textwidth(t) / 2.0, H + 6 - L, t);
        if (0 <= v0 && v0 < H) p.line(7 + c, H + 4 - v0, 7 + c, H + 8 - v0, platform::black);
    }
    // K is the right edge of the y labels, one blank left of the y axis. A value of -1 means the
    // axis is out of view, and the labels then go along the left edge of the plot.
    double K = u0 - p.textwidth(" ");
    if (K > W - 1 || K < 0) K = -1;
    for (const double g : ygrid) {
        if (!(-1 < v(g) && v(g) < H)) continue;
        const std::string t = graphers::ticklabel(g, ys, false);
        if (t == "0") continue;
        const double tht = p.textheight(t);
        double left;
        if (K > -1) {
            left = K + 7 - p.textwidth(t);
            // Too little room to the left of the axis puts the label on its right instead.
            if (left < p.textwidth(" ")) left = K + 7 + p.textwidth("  ");
        } else {
            left = 7 + p.textwidth(" ");
        }
        // Only y labels at the height of the x label row can collide with it, so only they need
        // free columns. With tht 16 and L 21 these are the labels with v(g) between -3 and 29.
        if (v(g) - tht / 2 < L && L < v(g) + 1.5 * tht) {
            const double a = std::max(left - p.textwidth(t + " ") / 2.0 + 1, 1.0);
            const double b = std::min(left + p.textwidth(t) + p.textwidth(" ") / 2.0 + 1, PW);
            if (!occ.free(a, b)) continue;
        }
        p.printat(left, H + 6 - v(g) - tht / 2, t);
    }

    // The regression line between the extremes of x, its ends kept within the y range.
    p.drawwidth = 3;
    double ends[2][2];
    for (int e = 0; e < 2; ++e) {
        double x = e == 0 ? xmin : xmax;
        double y = st.slope * x + st.intercept;
        if (y < ymin || y > ymax) {
            // The end slides along the line to the y limit, so the slope stays true. With slope 2,
            // intercept 0, xmax 10 and ymax 15, the end moves from (10, 20) to (7.5, 15). A
            // horizontal line has no such x and keeps its own.
            y = std::clamp(y, ymin, ymax);
            if (st.slope != 0) x = (y - st.intercept) / st.slope;
        }
        ends[e][0] = 7 + u(x);
        ends[e][1] = 7 + H - v(y);
    }
    p.line(ends[0][0], ends[0][1], ends[1][0], ends[1][1], lightred);
    // The bands go on before the points, so circles on the edge of the plot stay whole.
    margins(p, W, H);

    // scatterpoints sets no fill of its own and depends on this state.
    p.fillstyle = platform::fillsolid;
    p.fillcolor = blue;
    p.drawwidth = 1;
    std::vector<double> cx(m), cy(m);
    for (std::size_t i = 0; i < m; ++i) {
        cx[i] = 7 + u(pairs[0][i]);
        cy[i] = H + 6 - v(pairs[1][i]);
    }
    scatterpoints(p, cx, cy, 4, chartback);
    // The surface becomes the window's picture together with its drawing state, so the solid fill
    // is undone before it is handed over.
    p.fillstyle = platform::filltransparent;
    return true;
    });
    if (!drawn) {
        services::showmessage(0, services::langtext(243));
        return;
    }

    // A bar ends a legend line, and the blank subscripts line the equals signs up with those of
    // subscripted names. The intercept's sign and size are written apart: slope 2 and intercept -3
    // give "2•x - 3".
    const std::string legend = "n<sub> </sub> = " + fmt6(st.n) + "|<mu><sub>x</sub> = " + fmt6(st.meanx) +
                               "|<mu><sub>y</sub> = " + fmt6(st.meany) + "|<sigma><sub>x</sub> = " + fmt6(st.sdx) +
                               "|<sigma><sub>y</sub> = " + fmt6(st.sdy) + "|r<sub> </sub> = " + fmt6(st.r) +
                               "|r<sup>2</sup> = " + fmt6(st.r * st.r) + "||" + services::langtext(244) +
                               ":|y<sub> </sub> = " + fmt6(st.slope) + "\u2022x " + (st.intercept >= 0 ? "+" : "-") +
                               " " + fmt6(std::fabs(st.intercept));
    showlegend(legend);
}

// Measures the text, sizes the box to it, draws the markup, and only then moves and shows the box.
// A position the user dragged the legend to is lost with each call.
void statform::showlegend(const std::string& text) {
    legendtext = text;
    // The measuring text: lines at "|", every tag one letter wide.
    std::string measure = text;
    // "<mu><sub>x</sub> = 5" is measured as "wwxw = 5". The replacement holds no "<", so the loop
    // comes to an end, and an opening sign without a closing one stops it as well.
    for (;;) {
        const std::size_t a = measure.find('<');
        const std::size_t b = a == std::string::npos ? std::string::npos : measure.find('>', a);
        if (b == std::string::npos) break;
        measure.replace(a, b - a + 1, "w");
    }
    // The font must be set before the measuring, since the widths and heights below depend on it.
    platform::Surface& s = legenda->surface;
    s.fontname = "Courier New";
    s.fontsize = 12;
    s.fontbold = true;
    s.fontitalic = false;
    s.fontunderline = false;
    int widest = 0, lines = 0;
    std::size_t start = 0;
    for (;;) {
        // Two bars in a row give an empty part, which still counts as a line and adds to the
        // height.
        const std::size_t bar = measure.find('|', start);
        widest = std::max(widest, s.textwidth(measure.substr(start, bar - start)));
        ++lines;
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    const int mx = s.textwidth("#") / 2, my = s.textheight("#") / 6;
    // Besides the text and its margins, the width takes in the stretch from the left edge of
    // closebut to the right edge of cap. With widest 200, mx 5, cap 300 wide and closebut at 280,
    // it becomes 230.
    const int width = widest + 2 * mx + (cap->width() - closebut->x());
    const int height = lines * s.textheight("") + 2 * my;
    legenda->place(legenda->x(), legenda->y(), width, height);
    closeabut->place(width - closeabut->width() - 1, 1, closeabut->width(), closeabut->height());
    s.backcolor = legendback;
    s.cls();
    s.currentx = 0;
    s.currenty = my;
    s.forecolor = platform::black;
    // Every line, the first one too, begins with a blank, which the box's margins leave room for:
    // the first line written from the box's left edge touched its frame.
    drawmarkup(s, report, " " + services::replacetext(text, "|", "<br> ") + " ");
    s.drawwidth = 1;
    s.fillstyle = platform::filltransparent;
    s.box(0, 0, width - 1, height - 1, platform::black, false);
    // The lower right corner of the box lands at 95% of the picture's width and height: a box 200
    // wide on a picture 1000 wide starts at 750.
    legenda->move(int(0.95 * statana->width() - width), int(0.95 * statana->height() - height));
    legenda->refresh();
    legenda->show();
    legenda->raise();
}

// A what of 0 starts a drag and remembers where the box was gripped, 1 moves it, and other values
// end the drag.
void statform::legendmouse(int what, double x, double y) {
    if (what == 0) {
        legenddrag = true;
        legendx = x;
        legendy = y;
    } else if (what == 1) {
        // Movement without a preceding press must not shift the box.
        if (!legenddrag) return;
        // x is relative to the box itself, so the new place is the old one plus the movement since
        // the grip: a box at 100 gripped at 10 goes to 115 when x is 25. The upper limit is
        // applied last and wins, so a box wider than the picture gets a negative left edge.
        const double left =
            std::min(std::max(0.0, legenda->x() + x - legendx), double(statana->width() - legenda->width() - 2));
        const double top =
            std::min(std::max(0.0, legenda->y() + y - legendy), double(statana->height() - legenda->height() - 2));
        legenda->move(int(left), int(top));
        statana->update();
    } else {
        legenddrag = false;
    }
}

// Plots cumulative percentages against a height scale stretched by normalspread, on which a normal
// distribution is a straight line. The order of drawing matters: fitted line, grid, labels, white
// margins, and the data on top.
void statform::normalchart(const table& cum, const normalstats& r) {
    const bool drawn = drawoffthread(statana, [&cum, &r](platform::Surface& p) {
    p.backcolor = platform::white;
    p.cls();
    const std::size_t m = std::min(cum[0].size(), cum[1].size());
    double xmin = 1e99, xmax = -1e99;
    for (std::size_t i = 0; i < m; ++i) {
        xmin = std::min(xmin, cum[0][i]);
        xmax = std::max(xmax, cum[0][i]);
    }
    // Without points or with a single x value there is no range to scale by.
    if (m == 0 || xmin == xmax) return false;
    const double step = gridstep(xmax - xmin);
    p.backcolor = chartback;
    p.cls();
    const double L = 7, T = 7, W = p.width() - 16, H = p.height() - 16;
    auto b = [&](double v) { return W * (v - xmin) / (xmax - xmin); };
    auto x = [&](double v) { return L + b(v); };
    // Takes a probability as a fraction, not a percentage, and returns a pixel that gets smaller
    // as the probability grows.
    auto y = [&](double pr) { return T + H - H * services::normalspread(pr); };
    auto cdf = [&](double v) {
        try {
            return expressions::normalcdf(-1e99, v, r.mean, r.popsd);
        } catch (const expressions::apperror&) {
            // When the distribution has no value, the middle probability stands in and the rest of
            // the paper is still drawn.
            return 0.5;
        }
    };

    // The fitted normal distribution: a straight line over at most two deviations each side.
    const double vlow = std::max(xmin, r.mean - 2 * r.popsd), vhigh = std::min(xmax, r.mean + 2 * r.popsd);
    // The wide green line comes first so that the grid and the data stay visible over it. With
    // mean 50, popsd 10 and data from 35 to 90 it runs from 35 to 70.
    p.drawwidth = 8;
    // The lower bound keeps a probability of 0 out of normalspread.
    const double flow = std::clamp(cdf(vlow), 1e-12, 1.0), fhigh = std::clamp(cdf(vhigh), 1e-12, 1.0);
    p.line(x(vlow), y(flow), x(vhigh), y(fhigh), 0x00FF00);

    p.drawwidth = 1;
    letterfont(p);
    const double b0 = b(0);
    if (0 <= b0 && b0 < W) p.printat(x(0) - p.textwidth("y") / 2.0, T, "y");
    // The x axis is the bottom edge here, so its letter is always drawn, while the y letter needs
    // zero in range.
    p.printat(L + W - p.textwidth("x "), T + H - 1 - p.textheight("x") / 2.0, "x");

    const auto grid = gridvalues(xmin, xmax, step, step * std::floor(xmin / step));
    for (const double g : grid)
        if (-1 < b(g) && b(g) < W) p.line(x(g), T, x(g), T + H, lightblue);
    auto level = [&](double pr, int colour) {
        // Rounding the height to a whole pixel keeps the closely spaced rules crisp and
        // consistent.
        const double h = services::roundto(H * services::normalspread(pr), 0);
        p.line(L, T + H - h, L + W, T + H - h, colour);
    };
    // The paper is symmetrical about 50%, so pair(0.9) draws the 90% and the 10% rule.
    auto pair = [&](double pr, int colour) {
        level(pr, colour);
        level(1 - pr, colour);
    };
    // These run from 99.1% to 99.9%, the next loop from 91% to 98% and the third from 60% to 80%,
    // together with their mirror images.
    for (int i = 1; i <= 9; ++i) pair(0.99 + i / 1000.0, lightblue);
    for (int i = 1; i <= 8; ++i) pair(0.9 + i / 100.0, lightblue);
    for (int i = 6; i <= 8; ++i) pair(i / 10.0, lightblue);
    pair(0.9, blue);
    pair(0.99, blue);
    level(0.5, blue);
    // 0.8413 and 0.9772 are the normal probabilities one and two deviations above the mean. These
    // rules meet the vertical ones below where the fitted line passes.
    pair(0.8413, lightred);
    pair(0.9772, lightred);
    const double rules[5] = {r.mean - 2 * r.popsd, r.mean - r.popsd, r.mean, r.mean + r.popsd, r.mean + 2 * r.popsd};
    for (int i = 0; i < 5; ++i)
        if (-1 < b(rules[i]) && b(rules[i]) < W) p.line(x(rules[i]), T, x(rules[i]), T + H, i == 2 ? blue : lightred);
    p.drawwidth = 3;
    if (0 <= b0 && b0 < W) p.line(x(0), T, x(0), T + H - 1, platform::black);

    p.fontsize = 10;
    p.forecolor = platform::black;
    const double h = p.textheight("");
    occupancy occ(p.width());
    // Works out the columns a centred label and its blank take, clipped to the picture; false
    // means the label lies wholly outside it.
    auto stretch = [&](double c, const std::string& t, double& first, double& last) {
        const double tw = p.textwidth(t + " ");
        first = std::max(c - tw / 2 + 1, 1.0);
        last = std::min(c + tw / 2 + 1, double(occ.line.size()));
        return last >= first;
    };
    double first = 0, last = 0;
    const double c0 = b0 - p.textwidth("0");
    // The zero is handled first, one digit left of the axis, so that other labels give way to it.
    if (stretch(c0, "0", first, last)) {
        occ.mark(first, last);
        p.printat(L + c0 - p.textwidth("0") / 2.0, T + H - h - 1, "0");
    }
    for (const double g : grid) {
        if (!(-1 < b(g) && b(g) < W)) continue;
        const std::string t = graphers::ticklabel(g, step, false);
        if (t == "0") continue;
        if (!stretch(b(g), t, first, last) || !occ.free(first, last)) continue;
        occ.mark(first, last);
        p.printat(x(g) - p.textwidth(t) / 2.0, T + H - h - 1, t);
        p.line(x(g), T + H - 3, x(g), T + H + 1, platform::black);
    }
    // The percentages stand to the left of the y axis when it is in view. Otherwise they start one
    // blank inside the plot.
    const double g = b0 - p.textwidth(" ");
    double xl, xone;
    if (g < 0 || g > W - 1) {
        xl = xone = L + p.textwidth(" ");
    } else {
        // The start leaves room for two digits, and "1%" begins one digit further on so that it
        // lines up with the last digit of the others. If the labels would leave the plot they move
        // to the right of the axis and share one start.
        xl = g + L - p.textwidth("99");
        if (xl < L + p.textwidth(" "))
            xl = xone = g + L + p.textwidth("  ");
        else
            xone = xl + p.textwidth("0");
    }
    const struct {
        const char* text;
        double pr;
    } plabels[] = {{"1%", 0.01}, {"99%", 0.99}, {"10%", 0.1}, {"90%", 0.9}, {"50%", 0.5}, {"16%", 0.16}, {"84%", 0.84}};
    for (const auto& l : plabels) p.printat(l.pr == 0.01 ? xone : xl, y(l.pr) - 1 - h / 2, l.text);

    p.drawwidth = 1;
    p.fillstyle = platform::filltransparent;
    // The bands cover overhanging grid lines and labels. The data line follows them, so its end
    // points on the edges are not painted over.
    p.box(0, 0, W + 2 * L, T, platform::white, true);
    p.box(0, 0, L, H + 2 * T, platform::white, true);
    p.box(L + W, 0, W + 2 * L, H + 2 * T, platform::white, true);
    p.box(0, T + H, W + 2 * L, H + 2 * T, platform::white, true);
    p.box(L, T, L + W, T + H, platform::black, false);

    p.forecolor = 0xFF;
    p.drawwidth = 2;
    for (std::size_t i = 0; i < m; ++i) {
        // The second column holds percentages, so 97.5 becomes 0.975; the clamp keeps a 0 out of
        // normalspread.
        const double px = x(cum[0][i]), py = y(std::clamp(cum[1][i] / 100, 1e-12, 1.0));
        // The first point starts the line. Setting the current position after each point makes the
        // next lineto begin there.
        if (i == 0)
            p.pset(px, py, 0xFF);
        else
            p.lineto(px, py, 0xFF);
        p.currentx = px;
        p.currenty = py;
    }
    return true;
    });
    if (!drawn) {
        services::showmessage(0, services::langtext(243));
        return;
    }

    std::string legend = "n = " + fmt6(r.n) + "|<mu> = " + fmt6(r.mean) + "|<sigma> = " + fmt6(r.popsd);
    // A negative samplesd means there is no value to show, and so does an adpvalue of -1 below.
    if (r.samplesd >= 0) legend += "|S = " + fmt6(r.samplesd);
    legend += "||" + services::langtext(272) + ": " + fmtpct(r.within1sd) + "|" + services::langtext(273) + ": " +
              fmtpct(r.within2sd);
    // adpvalue is a fraction and needs the factor 100, unlike the two shares above, which are
    // passed on unscaled.
    if (r.adpvalue > -1) legend += "|Anderson-Darling: " + fmtpct(100 * r.adpvalue);
    showlegend(legend);
}

// A filled record is pushed on top of a stack of six boxplots, and an empty one removes the top.
// The remaining boxes are then redrawn on one common scale.
void statform::fivenumberchart(const fivenumbers& record) {
    clearchart();
    auto& st = boxplotstack;
    if (!record.empty()) {
        // Running from the back copies each entry before it is overwritten; the sixth falls off.
        for (int i = 5; i > 0; --i) st[std::size_t(i)] = st[std::size_t(i - 1)];
        st[0] = record;
    } else {
        for (int i = 0; i < 5; ++i) st[std::size_t(i)] = st[std::size_t(i + 1)];
        // The shift leaves a copy in the last slot, and making max equal to min takes it out of
        // the scale.
        st[5].max = st[5].min;
    }
    // After the last box was removed, only the cleared picture needs showing.
    if (st[0].empty()) {
        statana->refresh();
        return;
    }
    // One shared range for all filled slots makes the boxes comparable with each other.
    double smin = st[0].min, smax = st[0].max;
    for (int i = 1; i <= 5; ++i)
        if (st[std::size_t(i)].max > st[std::size_t(i)].min) {
            smin = std::min(smin, st[std::size_t(i)].min);
            smax = std::max(smax, st[std::size_t(i)].max);
        }
    platform::Surface& p = statana->surface;
    const double W = p.width(), H = p.height();
    int drawn = 0;
    // Boxes are 100 pixels apart and 75 high, so the third one lies between 230 and 305. The first
    // empty slot ends the stack.
    for (int i = 0; i <= 5 && !st[std::size_t(i)].empty(); ++i, ++drawn) {
        const auto& f = st[std::size_t(i)];
        drawboxplot(p, 30, 100 * i + 30, W - 30, 100 * i + 105, smin, smax, f.min, f.q1, f.median, f.q3, f.max);
    }
    statana->refresh();
    // The legend gives the numbers of a single box only, as it has no way to tell several apart.
    if (drawn == 1) {
        const auto& f = st[0];
        showlegend("n<sub> </sub>  = " + fmt6(f.n) + "|min<sub> </sub>= " + fmt6(f.min) +
                   "|q<sub>1</sub>  = " + fmt6(f.q1) + "|med<sub> </sub>= " + fmt6(f.median) +
                   "|q<sub>3</sub>  = " + fmt6(f.q3) + "|max<sub> </sub>= " + fmt6(f.max));
    }
    platform::PictureBox* c = knop[45];
    c->move(int(W - c->width() - 10), int(H - c->height() - 10));
    controls::paintbutton(c, nullptr, std::nullopt, true, false, true);
    c->show();
    c->raise();
}

// Draws a histogram with its frequency polygon, or the cumulative form of both, over a fitted t
// curve. ct holds class middles and heights, and lo is the lower limit of the first class.
void statform::drawchart(const table& ct, double lo, double hi, bool cumulative, bool relative,
                         const normalstats& stats) {
    const bool drawn = drawoffthread(statana, [&](platform::Surface& p) {
    p.backcolor = platform::white;
    p.cls();
    const std::size_t k = std::min(ct[0].size(), ct[1].size());
    double ymax = 0;
    for (std::size_t i = 0; i < k; ++i) ymax = std::max(ymax, ct[1][i]);
    // Without a positive height or a range in x, the divisions in px and py would fail.
    if (ymax == 0 || hi == lo) return false;
    const double xstep = gridstep(hi - lo), ystep = gridstep(ymax);
    p.backcolor = chartback;
    p.cls();
    const double W = p.width() - 16, H = p.height() - 16, base = H + 6;
    auto px = [&](double v) { return W * (v - lo) / (hi - lo); };
    auto py = [&](double t) { return H * t / ymax; };
    const double zx = px(0);

    if (stats.samplesd > 0) {
        // Half the picture's width gives about one curve point for every two pixels.
        const int m = p.width() / 2;
        const double dx = (hi - lo) / m, df = stats.n - 1;
        std::vector<platform::vertex> curve;
        try {
            // Dividing by the density at 0 lifts the top of the curve to the full height of the
            // chart, whatever the scale of the bars. A cumulative curve already ends at 1 and
            // needs no scaling.
            const double peak = cumulative ? 1 : expressions::tpdf(0, df);
            for (int i = 0; i <= m; ++i) {
                const double xv = lo + i * dx;
                const double z = (xv - stats.mean) / stats.samplesd;
                const double f = cumulative ? expressions::tcdf(-1e99, z, df) : expressions::tpdf(z, df) / peak;
                curve.push_back({services::roundto(7 + px(xv), 0), services::roundto(base - H * f, 0)});
            }
            // The two bottom corners close the curve into an area that can be filled. An error
            // before the polygon call means no part of it is drawn.
            curve.push_back({7 + W, H + 7});
            curve.push_back({7, H + 7});
            p.drawwidth = 1;
            p.forecolor = lightblue;
            p.fillstyle = platform::fillsolid;
            p.fillcolor = 0xFFFFEF;
            p.drawstyle = platform::stylesolid;
            p.polygon(curve);
        } catch (const expressions::apperror&) {
            // no fitted curve when the distribution has no value here
        }
        // Reset outside the try, so the fill is transparent for the grid whether or not a curve
        // was drawn.
        p.fillstyle = platform::filltransparent;
    }

    letterfont(p);
    if (0 <= zx && zx < W) p.printat(7 + zx - p.textwidth("y") / 2.0, 7, "y");
    p.printat(7 + W - p.textwidth("x "), base - p.textheight("x") / 2.0, "x");
    const auto xgrid = gridvalues(lo, hi, xstep, xstep * std::floor(lo / xstep));
    // Heights start at 0, so the base line is always the x axis and needs no visibility test.
    const auto ygrid = gridvalues(0, ymax, ystep, 0);
    p.drawwidth = 1;
    for (const double v : xgrid)
        if (-1 < px(v) && px(v) < W) p.line(7 + px(v), 7, 7 + px(v), 7 + H, lightblue);
    for (const double t : ygrid)
        if (-1 < py(t) && py(t) < H) p.line(7, base - py(t), 7 + W, base - py(t), lightblue);
    p.drawwidth = 3;
    if (0 <= zx && zx < W) p.line(7 + zx, 7, 7 + zx, base, platform::black);
    p.line(7, base, 7 + W, base, platform::black);

    p.fontsize = 10;
    p.forecolor = platform::black;
    occupancy occ(p.width());
    const double linelength = double(occ.line.size());
    double th = p.textheight("");
    // On a very low picture the label row is held inside the plot and the zero is left out.
    if (th > H - 1) {
        th = H - 1;
    } else {
        const double c = zx - p.textwidth("0"), w = p.textwidth("0 ");
        const double a = std::max(c - w / 2 + 1, 1.0), b = std::min(c + w / 2 + 1, linelength);
        if (b >= a) {
            occ.mark(a, b);
            p.printat(7 + zx - p.textwidth("0") - p.textwidth("0") / 2.0, base - th, "0");
        }
    }
    for (const double v : xgrid) {
        if (!(-1 < px(v) && px(v) < W)) continue;
        const std::string t = graphers::ticklabel(v, xstep, false);
        if (t == "0") continue;
        const double w = p.textwidth(t + " ");
        const double a = std::max(px(v) - w / 2 + 1, 1.0), b = std::min(px(v) + w / 2 + 1, linelength);
        // The same rule as in the scatter chart: a label that finds its columns taken loses its
        // tick mark too.
        if (!occ.free(a, b)) continue;
        occ.mark(a, b);
        p.printat(7 + px(v) - p.textwidth(t) / 2.0, base - th, t);
        p.line(7 + px(v), H + 4, 7 + px(v), H + 8, platform::black);
    }
    double r = zx - p.textwidth(" ");
    // -1 means the y axis is out of view, and the y labels then start at the left edge of the
    // plot.
    if (r < 0 || r > W - 1) r = -1;
    for (const double t : ygrid) {
        std::string label = graphers::ticklabel(t, ystep, false);
        if (label == "0") continue;
        if (relative) label += "%";
        const double lh = p.textheight(label);
        double left;
        if (r > -1) {
            left = 7 + r - p.textwidth(label);
            if (left < p.textwidth(" ")) left = 7 + r + p.textwidth("  ");
        } else {
            left = 7 + p.textwidth(" ");
        }
        // Only labels low enough to touch the x label row are tested: with th and lh both 16,
        // those with py(t) below 24.
        if (th > py(t) - lh / 2 && th < py(t) + 1.5 * lh) {
            const double w = p.textwidth(label + " ");
            const double a = std::max(left - w / 2 + 1, 1.0);
            const double b = std::min(left + p.textwidth(label) + p.textwidth(" ") / 2.0 + 1, linelength);
            if (!occ.free(a, b)) continue;
        }
        p.printat(left, base - py(t) - lh / 2, label);
    }
    p.drawwidth = 1;
    p.fillstyle = platform::filltransparent;
    // The margins are painted before the bars, so outlines and circles on the edges stay whole.
    p.box(0, 0, W + 14, 7, platform::white, true);
    p.box(0, 0, 7, H + 14, platform::white, true);
    p.box(7 + W, 0, W + 14, H + 14, platform::white, true);
    p.box(0, H + 7, W + 14, H + 14, platform::white, true);
    p.box(7, 7, 7 + W, 7 + H, platform::black, false);

    // Bars in mask-pen mode, so the grid and the curve show through them.
    p.drawmode = platform::drawmaskpen;
    p.fillstyle = platform::fillsolid;
    p.fillcolor = lightred;
    p.drawwidth = 2;
    double bnd = lo;
    for (std::size_t i = 0; i < k; ++i) {
        // The class limits are recovered from the middles: with lo 10, a middle of 15 gives 20 and
        // a middle of 25 then gives 30. Unequal widths work too, but the classes must adjoin and
        // come in order, since one wrong middle shifts all limits after it.
        const double next = 2 * ct[0][i] - bnd;
        p.box(7 + px(next), base, 7 + px(bnd), base - py(ct[1][i]), blue, false);
        bnd = next;
    }
    // Back to normal drawing, or the red line and circles would blend with the bars beneath them.
    p.drawmode = platform::drawcopypen;
    p.drawwidth = 3;
    p.fillcolor = 0xFF;
    // The first loop left bnd at the last limit, so the walk over the classes starts again from
    // lo.
    bnd = lo;
    double lastx = 0, lasty = 0;
    for (std::size_t i = 0; i < k; ++i) {
        bnd = 2 * ct[0][i] - bnd;
        // A cumulative total is reached at the end of its class, so its point sits on the upper
        // limit; a plain frequency sits on the class middle.
        const double vx = 7 + px(cumulative ? bnd : ct[0][i]), vy = base - py(ct[1][i]);
        if (i > 0) p.line(lastx, lasty, vx, vy, 0xFF);
        p.circle(vx, vy, 3, 0xFF);
        lastx = vx;
        lasty = vy;
    }
    if (cumulative && k > 0) {
        // The cumulative line starts at zero on lo, which is pixel 7, and runs to the upper limit
        // of the first class: 20 for lo 10 and middle 15.
        p.line(7, base, 7 + px(2 * ct[0][0] - lo), base - py(ct[1][0]), 0xFF);
        p.circle(7, base, 3, 0xFF);
    }
    p.fillstyle = platform::filltransparent;
    return true;
    });
    // Unlike the other charts this one sets no legend, so a refusal only needs its message.
    if (!drawn) services::showmessage(0, services::langtext(243));
}

} // namespace statwindow
