/*
 * Changes the shared state cmp in answer to the user's acts and keeps c3 in step with it. Edited
 * boxes, steppers and buttons alter c1 or c2 and then reach complexcompute, directly or through
 * selectoperation. There a complexerror becomes an empty c3 with complexfailed set, so callers see
 * a state and no exception. Between runs c1, c2, the memories and the operation are kept as
 * settings, while c3 is computed anew on loading.
 */
#include "calculators/complexmodel.h"

#include <algorithm>
#include <cmath>

#include "calculators/complexdisplay.h"
#include "expressions/evaluator.h"
#include "expressions/formula.h"
#include "services/numtext.h"
#include "services/settings.h"
#include "services/textutil.h"

namespace calculators {

namespace {
const char* const prefix = "cmp.";

complexnumber empty() { return complexnumber{}; }

// The value of a box's formula as number text; "" when it has none (never throws).
std::string formulavalue(const std::string& text) {
    if (text.empty()) return "";
    try {
        // Whatever the evaluator throws counts as no value, so a half-typed formula ends as an
        // empty box.
        return expressions::evaluate(expressions::normalizeformula(text), "0", "0", 0);
    } catch (...) {
        return "";
    }
}

// Each operation needs c1, but only those below 6 need c2, so emptying c2 under a sine leaves the
// sine selected.
void deselectunlessunary(int i) {
    if (i == 0 || cmp.complexop < 6) selectoperation(nooperation);
}
} // namespace

// Indexed by the operation number of complexoperation. In each caption the raise and lower marks
// cancel out, so the text ends on its base line.
const std::array<std::string, 12>& opcaptions() {
    static const std::array<std::string, 12> captions{
        "c3 = c1+c2",
        "c3 = c1\u2013c2",
        "c3 = c1\u2022c2",
        "c3 = <u>c1<d>/<d>c2<u>",
        "c3 = c1<u><u><u>c2<d><d><d>",
        "c3 = <u><u><u>c1<d><d><d>log(c2)",
        "c3 = sin(c1)",
        "c3 = cos(c1)",
        "c3 = tan(c1)",
        "c3 = sin<u><u><u>-1<d><d><d>(c1)",
        "c3 = cos<u><u><u>-1<d><d><d>(c1)",
        "c3 = tan<u><u><u>-1<d><d><d>(c1)",
    };
    return captions;
}

// Each recomputation shows all three numbers again, undoing toggleshown; an operation on c1 alone
// then hides c2. A missing operand takes the same path as a failed calculation.
void complexcompute() {
    cmp.shown = {true, true, true};
    cmp.complexfailed = false;
    if (cmp.complexop == nooperation) {
        cmp.cvalue[2] = empty();
        return;
    }
    try {
        if (!cmp.cvalue[0].valid) throw complexerror(complexinvalid);
        if (binaryoperation(cmp.complexop) && !cmp.cvalue[1].valid) throw complexerror(complexinvalid);
        if (!binaryoperation(cmp.complexop)) cmp.shown[1] = false;
        complexnumber c3 = complexoperation(cmp.complexop, cmp.cvalue[0], cmp.cvalue[1]);
        // The library leaves valid false; without this line a good c3 would count as empty.
        c3.valid = true;
        cmp.cvalue[2] = c3;
    } catch (const complexerror&) {
        cmp.cvalue[2] = empty();
        cmp.complexfailed = true;
    }
}

// litopbutton keeps the last real operation when op is -1, so the window can still find the button
// it has to unlight.
void selectoperation(int op) {
    if (op >= 0) cmp.litopbutton = op;
    cmp.complexop = op;
    cleartrails();
    complexcompute();
}

// The step is a tenth of the value's leading decimal place: 250 gives 10, 0.03 gives 0.001, and 0
// falls back to 0.1. The angle always steps by pi/48, so 96 steps make a full turn. i must be 0 or
// 1, as c3 has no steps.
void setsteps(int i) {
    const complexnumber& c = cmp.cvalue[static_cast<std::size_t>(i)];
    const double parts[3] = {c.re, c.im, c.mod};
    for (int j = 0; j < 3; ++j) {
        double step = 0.1;
        if (parts[j] != 0) {
            try {
                // The rounding repairs a logarithm such as 2.9999999999999996 for 1000, which
                // floor would otherwise take down to 2.
                step = std::pow(10.0, std::floor(roundsig(log10(std::fabs(parts[j])), 14))) / 10;
            } catch (const complexerror&) {
                step = 0.1;
            }
        }
        cmp.stepsize[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = step;
    }
    cmp.stepsize[static_cast<std::size_t>(i)][3] = cconst.pi / 48;
}

void cleartrails() { cmp.trailcount = {0, 0, 0}; }

// A ring buffer: trailhead is the next slot to write, and after traillength entries the oldest is
// overwritten. cleartrails resets only the counts, so the head goes back to 0 here with the first
// new entry.
void pushtrail(int ring, const complexnumber& number) {
    const auto k = static_cast<std::size_t>(ring);
    if (cmp.trailcount[k] == 0) cmp.trailhead[k] = 0;
    cmp.trail[k][static_cast<std::size_t>(cmp.trailhead[k])] = number;
    cmp.trailhead[k] = (cmp.trailhead[k] + 1) % traillength;
    cmp.trailcount[k] = std::min(traillength, cmp.trailcount[k] + 1);
}

void commitbox(int i, boxkind kind, std::array<std::string, 4>& texts) {
    std::string& text = texts[static_cast<std::size_t>(kind)];
    // A typed negative modulus is no modulus: the box is cleared. The text is read as outside
    // input, so "-3!" and the like read as a number or 0 and never stop the window.
    if (kind == boxkind::md && services::readnumber(text) < 0) text.clear();
    cleartrails();
    text = formulavalue(text);
    auto& c = cmp.cvalue[static_cast<std::size_t>(i)];
    bool failed = false;
    try {
        // Only the pair holding the edited box is read; the other pair still shows the old number.
        // A formula with a negative value in the modulus box makes frompolar throw, which empties
        // the number as well.
        if (kind == boxkind::re || kind == boxkind::im)
            c = fromrect(services::readnumber(texts[0]), services::readnumber(texts[1]));
        else
            c = frompolar(services::readnumber(texts[2]), services::readnumber(texts[3]));
    } catch (const complexerror&) {
        failed = true;
    }
    // A result of exactly 0 is treated like a failure: the number becomes empty, and an operation
    // that needs it is deselected.
    if (!failed && (c.re != 0 || c.im != 0)) {
        cmp.shown[static_cast<std::size_t>(i)] = true;
        c.valid = true;
        setsteps(i);
    } else {
        c = empty();
        deselectunlessunary(i);
    }
    complexcompute();
}

// Steppers 0 to 7 act on c1 and 8 to 15 on c2, in pairs for re, im, mod and arg, even for up and
// odd for down. So p = 13 gives k = 1, j = 2 and sign -1, lowering the modulus of c2.
void stepperstep(int p) {
    if (p < 0 || p > 15) return;
    const int pair = p % 2 == 0 ? p + 1 : p - 1;
    // A trail goes on while the same pair is used, in either direction; another stepper starts a
    // new one.
    if (p != cmp.laststepper && pair != cmp.laststepper) cleartrails();
    cmp.laststepper = p;
    const int k = p < 8 ? 0 : 1;
    const int j = (p % 8) / 2;
    const double sign = p % 2 == 0 ? 1 : -1;
    auto& c = cmp.cvalue[static_cast<std::size_t>(k)];
    if (!c.valid) return;
    // The old positions are stored before the change, so a trail holds where the numbers were and
    // not where they are.
    pushtrail(k, c);
    if (cmp.cvalue[2].valid) pushtrail(2, cmp.cvalue[2]);
    const double step = cmp.stepsize[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)];
    complexnumber next;
    try {
        switch (j) {
        // Rounding keeps repeated steps on decimal values: 0.2 + 0.1 is stored as 0.3, not
        // 0.30000000000000004.
        case 0: next = fromrect(roundsig(c.re + sign * step, 14), c.im); break;
        case 1: next = fromrect(c.re, roundsig(c.im + sign * step, 14)); break;
        case 2: next = frompolar(roundsig(std::max(0.0, c.mod + sign * step), 14), c.arg); break;
        default: next = frompolar(c.mod, roundsig(c.arg + sign * step, 14)); break;
        }
    } catch (const complexerror&) {
        c = empty();
        complexcompute();
        return;
    }
    // Stepping onto 0 empties the number, so its steppers do nothing until it gets a new value.
    next.valid = next.mod > 0;
    c = next;
    if (next.re == 0 && next.im == 0 && (k == 0 || cmp.complexop < 6))
        selectoperation(nooperation);
    else
        complexcompute();
}

void memorybutton(int b) {
    if (b == 0 || b == 1) {
        cmp.cmemory[static_cast<std::size_t>(b)] = cmp.complexfailed ? empty() : cmp.cvalue[2];
        return;
    }
    if (b >= 2 && b <= 5) {
        // b / 4 picks the number and b % 2 the memory: button 5 puts the second memory into c2.
        cmp.cvalue[static_cast<std::size_t>(b / 4)] = cmp.cmemory[static_cast<std::size_t>(b % 2)];
        setsteps(b / 4);
    } else if (b == 6 || b == 7) {
        cmp.cvalue[static_cast<std::size_t>(b - 6)] = cmp.cvalue[2];
        setsteps(b - 6);
    } else if (b == 8 || b == 9) {
        cmp.cvalue[static_cast<std::size_t>(b - 8)] = empty();
        if (b == 8 || cmp.complexop < 6) selectoperation(nooperation);
    } else if (b == 10) {
        selectoperation(nooperation);
        return;
    } else {
        return;
    }
    cleartrails();
    complexcompute();
}

void toggleshown(int i) {
    auto& s = cmp.shown[static_cast<std::size_t>(i)];
    s = !s;
}

std::string complextext(const complexnumber& number) {
    if (!number.valid) return "";
    // A lone i arrives as 1*i and is shortened to i below.
    std::string t = services::replacetext(rectangulartext(number), "*", "\u2022");
    if (t == "1\u2022i") t = "i";
    return t;
}

void loadcomplexsettings() {
    for (int i = 0; i < 2; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const std::string n = std::to_string(i);
        const std::string re = services::getsetting(std::string(prefix) + "re" + n);
        cmp.cvalue[k] = empty();
        // The real part stands for the pair: without it the number stays empty, whatever is stored
        // for the imaginary part.
        if (!re.empty()) {
            try {
                cmp.cvalue[k] = fromrect(services::readnumber(re),
                                         services::readnumber(services::getsetting(std::string(prefix) + "im" + n)));
                cmp.cvalue[k].valid = true;
                setsteps(i);
            } catch (const complexerror&) {
                cmp.cvalue[k] = empty();
            }
        }
        const std::string mre = services::getsetting(std::string(prefix) + "mre" + n);
        cmp.cmemory[k] = empty();
        if (!mre.empty()) {
            try {
                cmp.cmemory[k] = fromrect(services::readnumber(mre),
                                          services::readnumber(services::getsetting(std::string(prefix) + "mim" + n)));
                cmp.cmemory[k].valid = true;
            } catch (const complexerror&) {
                cmp.cmemory[k] = empty();
            }
        }
    }
    cmp.complexop = static_cast<int>(services::getnumber(std::string(prefix) + "fun", -1, 11, -1));
    // Called even when nothing is selected, so that c3, the trails and the shown flags fit the
    // numbers just loaded.
    selectoperation(cmp.complexop);
}

void savecomplexsettings() {
    // Only valid numbers and a selected operation are written below, so the old entries go first;
    // a leftover would bring a cleared number back.
    services::dropsettings(prefix);
    for (int i = 0; i < 2; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const std::string n = std::to_string(i);
        if (cmp.cvalue[k].valid) {
            services::putsetting(std::string(prefix) + "re" + n, services::numtotext(cmp.cvalue[k].re));
            services::putsetting(std::string(prefix) + "im" + n, services::numtotext(cmp.cvalue[k].im));
        }
        if (cmp.cmemory[k].valid) {
            services::putsetting(std::string(prefix) + "mre" + n, services::numtotext(cmp.cmemory[k].re));
            services::putsetting(std::string(prefix) + "mim" + n, services::numtotext(cmp.cmemory[k].im));
        }
    }
    if (cmp.complexop > nooperation) services::putsetting(std::string(prefix) + "fun", cmp.complexop);
}

} // namespace calculators
