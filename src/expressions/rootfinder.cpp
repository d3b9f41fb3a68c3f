#include "expressions/rootfinder.h"

#include <string_view>

#include "expressions/errors.h"
#include "expressions/evaluator.h"
#include "expressions/numtext.h"
#include "expressions/symbolic.h"

namespace expressions {

namespace {

// Marks inside the search's formula texts.
const std::string varmk = "\x02";    // the variable while the formulas are prepared
const std::string halfstep = "\x03"; // h / 2
const std::string step = "\x04";     // h
const std::string stepsq = "\x05";   // h squared
const std::string diffvar = "\x06";  // the variable inside the difference templates

std::string with(const std::string& text, const std::string& mark, const std::string& value) {
    return replacetext(text, mark, value);
}

// Plain decimal text that never fails: magnitudes beyond the plain range give "".
std::string plaintext(double v) {
    try {
        return plaindecimal(v);
    } catch (const apperror&) {
        return "";
    }
}

// The searched formula with its step marks filled in for the interval (a, b).
std::string prepared(const std::string& c, double a, double b) {
    double h = (b - a) / 1000;
    std::string s = with(c, halfstep, plaintext(h / 2));
    s = with(s, step, plaintext(h));
    return with(s, stepsq, plaintext(h * h));
}

std::string valueat(const std::string& formula, double x, int deg) {
    std::string xt = plaintext(x);
    if (xt.empty()) return "";
    return evaluate(formula, xt, xt, deg);
}

} // namespace

std::string findroot(const std::string& f, const std::string& g, const std::string& var, int mode, double lo, double hi,
                     double ymin, double ymax, int deg, int depth) {
    if (host.keepresponsivehook) host.keepresponsivehook();
    std::string result;
    std::string fm = substitutevar(substitutevar(f, "T", varmk), "X", varmk);
    std::string gm = substitutevar(substitutevar(g, "T", varmk), "X", varmk);

    std::string up = with(fm, varmk, "(" + diffvar + "&" + halfstep + ")");
    std::string down = with(fm, varmk, "(" + diffvar + "_" + halfstep + ")");
    std::string d1 = derive(with(fm, varmk, var), var, deg, false);
    bool numericd1 = d1.empty();
    if (numericd1) d1 = with("(" + up + ")/" + step + "_(" + down + ")/" + step, diffvar, var);
    // A difference template has no symbolic derivative of its own: the second derivative then
    // comes from the second difference of the formula.
    std::string d2 = numericd1 ? "" : derive(d1, var, deg, false);
    if (d2.empty())
        d2 = with("(" + up + ")/" + stepsq + "&(" + down + ")/" + stepsq + "_2*(" + with(fm, varmk, diffvar) + ")/" +
                      stepsq,
                  diffvar, var);
    std::string fv = with(fm, varmk, var);
    std::string gv = with(gm, varmk, var);
    const std::string& c = mode == 0 ? fv : (mode == 1 ? d1 : d2);

    std::string cp = prepared(c, lo, hi);
    std::string ylo = valueat(cp, lo, deg);
    std::string yhi = valueat(cp, hi, deg);
    if (!ylo.empty() && !yhi.empty()) {
        double vlo = texttonum(std::string_view(ylo)), vhi = texttonum(std::string_view(yhi));
        if (vlo * vhi < 0) {
            double a = lo, b = hi;
            for (;;) {
                double m = (a + b) / 2;
                std::string ym = valueat(prepared(c, a, b), m, deg);
                if (ym.empty()) break;
                double vm = texttonum(std::string_view(ym));
                if (vm == 0 || m == a || m == b) {
                    std::string v = valueat(gv, m, deg);
                    if (!v.empty()) {
                        double check = texttonum(std::string_view(v));
                        if (ymin < check && check < ymax) result = plaintext(m);
                    }
                    break;
                }
                if (vlo * vm > 0)
                    a = m;
                else
                    b = m;
            }
        }
    }
    if (depth < 5) {
        double mid = (lo + hi) / 2;
        if (result.empty()) result = findroot(f, g, var, mode, lo, mid, ymin, ymax, deg, depth + 1);
        if (result.empty()) result = findroot(f, g, var, mode, mid, hi, ymin, ymax, deg, depth + 1);
    }
    return result;
}

} // namespace expressions
