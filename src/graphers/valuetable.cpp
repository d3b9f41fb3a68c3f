// The value table of the function grapher: a column of x values at equal steps and one column
// per formula that is on, drawn into the graph picture; two arrow buttons move it one row on
// or back, evaluating only the row that is new.
#include <algorithm>
#include <cmath>

#include "controls/buttons.h"
#include "expressions/errors.h"
#include "expressions/evaluator.h"
#include "expressions/formula.h"
#include "expressions/numtext.h"
#include "expressions/symbolic.h"
#include "graphers/axes.h"
#include "graphers/formuleform.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/numtext.h"

namespace graphers {

namespace {

constexpr int gridlinecolour = 9602433;
// Red sits in the lowest byte: colour(255, 127, 127) is 255 + 256 * 127 + 65536 * 127 = 8355839,
// or 0x7F7FFF.
constexpr int colour(int r, int g, int b) { return r + 256 * g + 65536 * b; }
// Index 0 is the x column and 1 to 3 are the formula columns, the same numbering as widths, cells
// and bodycolours in drawtable.
constexpr int headcolours[4] = {colour(127, 127, 127), colour(255, 127, 127), colour(127, 255, 127),
                                colour(127, 127, 255)};
constexpr int bodycolours[4] = {colour(224, 224, 224), colour(255, 224, 224), colour(224, 255, 224),
                                colour(224, 224, 255)};
const char* headnames[3] = {"YR", "YG", "YB"};

// A value that scinotation refuses with an apperror becomes an empty text; other exceptions pass
// through.
std::string safescinotation(double v) {
    try {
        return services::scinotation(v, 7);
    } catch (const expressions::apperror&) {
        return "";
    }
}

// Right-aligns by textlength, the measure the column widths are taken with; a text already as wide
// as the column comes back whole, never cut.
std::string pad(const std::string& text, int width) {
    const int n = textlength(text);
    return n >= width ? text : std::string(std::size_t(width - n), ' ') + text;
}

// Turns a printed cell back into text that normalizeformula and evaluate can take.
std::string withpi(const std::string& cell) { return expressions::replacetext(cell, pisign, "PI"); }

} // namespace

// Builds the decimal text from v rounded to 12 significant digits and, when inpi is set, a rival
// text as a multiple of pi. The rival wins only if it has fewer characters, so a value that is no
// neat multiple keeps its decimals.
std::string tablevalue(double v, bool inpi) {
    std::string t = safescinotation(expressions::roundsignificant(v, 12, 0, 0));
    if (inpi) {
        std::string f;
        try {
            f = services::tofraction(v / graphpi);
        } catch (const expressions::apperror&) {
            f.clear();
        }
        // A multiple that did not come out as a fraction is written again in the short decimal
        // notation before the lengths are compared.
        if (f.find('/') == std::string::npos) f = safescinotation(services::texttonum(f));
        // A zero multiple is dropped, so that 0 is not written as a multiple of pi.
        if (f == "0") f.clear();
        if (!f.empty()) {
            const std::string p = pitext(f);
            if (textlength(p) < textlength(t)) t = p;
        }
    }
    return t;
}

// Turn 0 builds the table from the boxes as they stand; -1 and 1 redraw the last table one row
// back or on. All rows are laid out as text first, because the font and the column widths depend
// on every cell, and only then painted. Inputs and cells are stored at the very end, so a refused
// call leaves the stored ones as they were.
void formuleform::drawtable(int turn) {
    grapherstate& g = grapher;
    platform::hidecontrol(selbox);
    // Done before any of the refusals below can return, so the limits of an earlier drawing do not
    // outlive its picture.
    g.drawnxmin = g.drawnxmax = 0;
    platform::Surface& pic = grafiek->surface;
    pic.backcolor = platform::white;
    cleargraph(false);
    pic.forecolor = platform::black;
    pic.fontname = "Courier new";
    pic.fontsize = 16;
    pic.fontbold = true;
    valuetable.evaluations = 0;

    const tableinputs saved = valuetable.tablestate;
    // The cached cells belong to the stored inputs. Putting these back discards edits made since
    // the last table, which would otherwise mix new formulas or another angle mode with old cells.
    if (turn != 0) {
        for (int i = 0; i < 3; ++i) {
            formule[std::size_t(i)]->settext(saved.formulas[std::size_t(i)]);
            controls::paintbutton(factive[std::size_t(i)], nullptr, saved.on[std::size_t(i)], true, false, true);
        }
        xmin->settext(saved.xmin);
        xstep->settext(saved.xstep);
        g.degmode = saved.degmode;
        gradcaption();
    }
    const int deg = g.degmode;
    std::array<std::string, 3> slotforms;
    std::string joined;
    for (int i = 0; i < 3; ++i) {
        slotforms[std::size_t(i)] =
            expressions::formulaslot(i, expressions::normalizeformula(formule[std::size_t(i)]->text()));
        formule[std::size_t(i)]->settext(expressions::displayformula(slotforms[std::size_t(i)]));
        g.formulaon[std::size_t(i)] = controls::buttonstate(factive[std::size_t(i)]);
        // Only formulas that are on are joined, so one that is switched off has no say in whether
        // cells are written in pi.
        if (g.formulaon[std::size_t(i)]) joined += slotforms[std::size_t(i)];
    }
    bool xpi = false, ypi = false;
    piunits(joined, deg, xpi, ypi);
    // The range boxes may hold expressions. They are evaluated with both variables at 0, rewritten
    // in display form, and give an empty text on failure.
    auto evalbox = [&](platform::TextBox* box) {
        const std::string n = expressions::normalizeformula(box->text());
        box->settext(expressions::displayformula(n));
        return expressions::evaluate(n, "0", "0", deg);
    };
    const std::string startv = evalbox(xmin);
    std::string stepv = evalbox(xstep);
    const std::string steptext = xstep->text();
    const bool stepinpi = steptext.find('/') != std::string::npos || steptext.find("PI") != std::string::npos;

    std::array<bool, 3> shown{};
    bool anyformula = false, anyshown = false;
    for (int i = 0; i < 3; ++i) {
        shown[std::size_t(i)] = !slotforms[std::size_t(i)].empty() && g.formulaon[std::size_t(i)];
        anyformula = anyformula || !slotforms[std::size_t(i)].empty();
        anyshown = anyshown || shown[std::size_t(i)];
    }
    auto refuse = [](int text, int name) {
        services::showmessage(
            0, services::langtext(text, name ? services::value(services::langtext(name)) : services::value("")));
    };
    if (!anyformula) return refuse(15, 0);
    if (!anyshown) return refuse(16, 0);
    if (startv.empty()) return refuse(17, 390);
    // An empty step passes here and becomes 1 below; zero and negative steps are refused, as the
    // rows would not advance.
    if (!stepv.empty() && !(services::texttonum(stepv) > 0)) return refuse(54, 392);
    if (turn == 0) services::showbusy(true);
    if (stepv.empty()) {
        stepv = "1";
        xstep->settext("1");
    }
    const double start = services::texttonum(startv), step = services::texttonum(stepv);

    // Rows, as many as the picture's height takes in the fitted font.
    std::array<std::vector<std::string>, 4> cells;
    std::array<int, 4> widths{};
    const auto& cache = valuetable.tablecache;
    int n = 0;
    double h = 0;
    std::string testline;
    // Each pass adds a row, shrinks the font until the widest line fits, and measures the height
    // again. The loop ends when n + 3 lines exceed the picture height: with 24-pixel lines and a
    // height of 400 it stops at n = 14, since 17 * 24 = 408, and the heading plus 14 rows take
    // 360.
    for (int r = 0;; ++r) {
        // Counted from start instead of adding step to the previous x, so rounding errors do not
        // pile up down the column.
        double x = expressions::roundsignificant(start + (turn + r) * step, 13, step, start);
        const std::string xcell = ticklabel(x, 0, xpi);
        cells[0].push_back(xcell);
        widths[0] = std::max(widths[0], textlength(xcell));
        // The formula is then evaluated at exactly the value printed: a cell 1/3 gives x as 1/3 in
        // full precision, not the 13-digit rounding.
        if (stepinpi && (xcell.find(pisign) != std::string::npos || xcell.find('/') != std::string::npos)) {
            x = services::texttonum(expressions::evaluate(expressions::normalizeformula(withpi(xcell)), "0", "0", deg));
        }
        for (int j = 0; j < 3; ++j) {
            if (!shown[std::size_t(j)]) continue;
            const auto& column = cache[std::size_t(j)];
            std::string cell;
            // Going back, new row r is old row r - 1, so only row 0 lacks a cached cell. Going on,
            // it is old row r + 1: with 12 cached rows, row 11 looks for index 12 and is
            // evaluated. Rows beyond the cache, when more fit than before, are evaluated too.
            if (turn == -1 && r >= 1 && std::size_t(r - 1) < column.size()) {
                cell = column[std::size_t(r - 1)];
            } else if (turn == 1 && std::size_t(r + 1) < column.size()) {
                cell = column[std::size_t(r + 1)];
            } else {
                ++valuetable.evaluations;
                const std::string v =
                    expressions::evaluate(slotforms[std::size_t(j)], services::numtotext(x), "0", deg);
                cell = v.empty() ? "Error" : tablevalue(services::texttonum(v), ypi);
            }
            cells[std::size_t(j) + 1].push_back(cell);
            // At least 2, the length of the headings YR, YG and YB; the heading code subtracts 1
            // from this width.
            widths[std::size_t(j) + 1] = std::max({widths[std::size_t(j) + 1], 2, textlength(cell)});
        }
        int L = widths[0] + 1;
        for (int j = 0; j < 3; ++j)
            if (shown[std::size_t(j)]) L += widths[std::size_t(j) + 1] + 1;
        // One character more than the row text, for the blank right of the last column. Widths 2
        // and 5 give L = 3 + 6 = 9 and a test line of 10.
        testline.assign(std::size_t(L + 1), '#');
        while (pic.textwidth(testline) >= pic.width() && pic.fontsize > 1) pic.fontsize -= 1;
        n = r + 1;
        h = pic.textheight(testline);
        if ((n + 3) * h > graphheight || h <= 0) break;
    }

    // The range boxes.
    xmin->settext(expressions::displayformula(expressions::normalizeformula(withpi(cells[0][0]))));
    xmax->settext(
        expressions::displayformula(expressions::normalizeformula(withpi(tablevalue(start + n * step, xpi)))));

    // Layout: the grid centred, every column boundary in the middle of its separating blank.
    const double c = pic.textwidth("#");
    const double m = (pic.width() - pic.textwidth(testline)) / 2.0;
    const double top = (graphheight - (n + 1) * h) / 2.0;
    const double texttop = top + h / 14;
    std::array<double, 5> edges{};
    // Row text starts with a blank, so the left border runs through its middle. With widths 2 and
    // 5 the borders lie 0.5, 3.5 and 9.5 characters from m, which relies on the fixed-pitch font.
    edges[0] = m + c / 2;
    for (int k = 0; k < 4; ++k) {
        const bool on = k == 0 || shown[std::size_t(k - 1)];
        // A hidden column gets no width, so its two edges coincide and edges[4] is still the right
        // border of the grid.
        const double span = on ? pic.textwidth(std::string(std::size_t(widths[std::size_t(k)] + 1), '#')) : 0;
        edges[std::size_t(k) + 1] = edges[std::size_t(k)] + span;
    }
    const double bottom = top + (n + 1) * h;
    for (int k = 0; k < 4; ++k) {
        if (k > 0 && !shown[std::size_t(k - 1)]) continue;
        const double l = edges[std::size_t(k)], r = edges[std::size_t(k) + 1];
        // The filled boxes go first, since they would cover text and grid lines drawn before them.
        pic.box(l, top, r, top + h, headcolours[k], true);
        pic.box(l, top + h, r, bottom, bodycolours[k], true);
    }
    pic.forecolor = platform::black;
    // Padded so that X and the formula names end flush with the right-aligned cells below.
    std::string head = std::string(std::size_t(widths[0]), ' ') + "X";
    for (int j = 0; j < 3; ++j)
        if (shown[std::size_t(j)]) head += std::string(std::size_t(widths[std::size_t(j) + 1] - 1), ' ') + headnames[j];
    pic.printat(m, texttop, head);
    for (int r = 0; r < n; ++r) {
        std::string line = " " + pad(cells[0][std::size_t(r)], widths[0]);
        for (int j = 0; j < 3; ++j)
            if (shown[std::size_t(j)])
                line += " " + pad(cells[std::size_t(j) + 1][std::size_t(r)], widths[std::size_t(j) + 1]);
        pic.printat(m, texttop + (r + 1) * h, line);
    }
    pic.drawwidth = 1;
    for (int k = 0; k <= 4; ++k)
        pic.line(edges[std::size_t(k)], top, edges[std::size_t(k)], bottom + 1, gridlinecolour);
    for (int i = 0; i <= n + 1; ++i) pic.line(edges[0], top + i * h, edges[4], top + i * h, gridlinecolour);
    grafiek->refresh();

    // Kept for the next turn.
    tableinputs now;
    // Read back from the boxes after they were rewritten, in the form a turn will restore. Hidden
    // formulas keep an empty column.
    for (int i = 0; i < 3; ++i) {
        now.formulas[std::size_t(i)] = formule[std::size_t(i)]->text();
        now.on[std::size_t(i)] = g.formulaon[std::size_t(i)];
        valuetable.tablecache[std::size_t(i)] =
            shown[std::size_t(i)] ? cells[std::size_t(i) + 1] : std::vector<std::string>{};
    }
    // This is already the first row's x, so turns add up: from 0 with step 0.5, one turn on stores
    // 0.5 and the next starts at 1.
    now.xmin = xmin->text();
    now.xstep = xstep->text();
    now.degmode = deg;
    valuetable.tablestate = now;
    // Reached only after a table was drawn and stored, so the arrows appear when there is
    // something to turn.
    but[4]->show();
    but[5]->show();
}

} // namespace graphers
