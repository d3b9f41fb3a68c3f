/*
 * Turns keys into changes of the calculator's display text, evaluates formulas and keeps their
 * history. calcstep either edits the text or calls evaluatedisplay, which records the formula,
 * runs the formula engine and, on request, hands the result to fractiontext. They share the global
 * calc, where calchistory begins with a separator and historypos counts from 1. Trimming the
 * history shifts positions, so historypos is set after addhistory.
 */
#include "calculators/calcengine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "expressions/evaluator.h"
#include "expressions/formula.h"
#include "services/helpers.h"
#include "services/numtext.h"
#include "services/textutil.h"

namespace calculators {

namespace {

// These keys go on with a shown result instead of clearing it; 8 is backspace.
bool isoperatorkey(int key) {
    return key == '+' || key == '-' || key == '*' || key == '/' || key == '^' || key == 8 || key == keyenter;
}

std::string lastentry() {
    const auto at = calc.calchistory.rfind(historyseparator);
    if (at == std::string::npos) return {};
    return calc.calchistory.substr(at + 1);
}

// The entry behind the separator at 1-based position pos.
std::string entryat(int pos) {
    // A separator's 1-based position is also the 0-based index of the character behind it, so pos
    // serves unchanged as the start; past the end the entry is empty.
    const std::string& h = calc.calchistory;
    const std::size_t start = static_cast<std::size_t>(std::max(pos, 0)); // 0-based index of the entry
    if (start > h.size()) return {};
    const auto end = h.find(historyseparator, start);
    return h.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The value of a fraction text "p/q" or a whole number text.
double fractionvalue(const std::string& f) {
    const auto slash = f.find('/');
    if (slash == std::string::npos) return services::readnumber(f);
    const double q = services::readnumber(f.substr(slash + 1));
    // A zero denominator gives NAN, which standsfor rejects as not finite.
    return q == 0 ? NAN : services::readnumber(f.substr(0, slash)) / q;
}

bool standsfor(double shown, double value) {
    return std::isfinite(shown) && std::fabs(shown - value) <= std::fabs(value) * 1e-9;
}

std::string removeblanks(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}

} // namespace

int historycount() {
    return static_cast<int>(std::count(calc.calchistory.begin(), calc.calchistory.end(), historyseparator));
}

void addhistory(const std::string& entry) {
    if (!entry.empty()) calc.calchistory += historyseparator + entry;
    // The oldest entry is cut off up to the second separator, so the string still begins with one.
    while (historycount() > historylimit) {
        const auto second = calc.calchistory.find(historyseparator, 1);
        calc.calchistory.erase(0, second);
    }
}

void restorehistory(const std::string& stored, long long storedpos) {
    if (stored.empty() || stored[0] != historyseparator) {
        calc.calchistory = std::string(1, historyseparator) + "0";
        calc.historypos = 2;
        return;
    }
    calc.calchistory = stored;
    // Adds nothing but trims, and must come before storedpos is checked against the string that is
    // kept.
    addhistory("");
    const long long len = static_cast<long long>(calc.calchistory.size());
    if (storedpos >= 1 && storedpos <= len &&
        calc.calchistory[static_cast<std::size_t>(storedpos - 1)] == historyseparator)
        calc.historypos = static_cast<int>(storedpos);
    else
        calc.historypos = static_cast<int>(len) + 1;
}

std::string fractiontext(const std::string& result) {
    const double v = services::readnumber(result);
    const std::string f = services::tofraction(v);
    if (!f.empty() && f != result && standsfor(fractionvalue(f), v)) return f;
    if (calc.calcangle != 0) return result;
    const double pi15 = 3.14159265358979;
    // For 1.5707963267949 the quotient is about 0.5, and the fraction "1/2" then gives "1/2pi".
    const std::string g = services::tofraction(v / pi15);
    if (g.empty() || !standsfor(fractionvalue(g) * pi15, v)) return result;
    if (g == "1") return "pi";
    if (g == "-1") return "-pi";
    return g + "pi";
}

std::string evaluatedisplay(const std::string& typed, bool fraction) {
    std::string text = removeblanks(typed);
    if (text.empty()) text = "0";
    // Recorded before evaluation, so a formula that ends in "Error" can be recalled too; a repeat
    // of the newest entry is not added.
    if (historycount() == 0 || lastentry() != text) addhistory(text);
    calc.historypos = static_cast<int>(calc.calchistory.size()) + 1;

    std::string formula = text;
    std::transform(formula.begin(), formula.end(), formula.begin(),
                   [](unsigned char c) { return c < 128 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c); });
    formula = services::replacetext(formula, "ans", "x");
    std::string r;
    try {
        r = expressions::evaluate(expressions::normalizeformula(formula), calc.lastanswer, "0", calc.calcangle);
    } catch (...) {
        r.clear(); // the engine never throws; a formula it cannot take is an error all the same
    }
    if (r.empty()) return "Error";
    r = services::numtotext(services::readnumber(r));
    r = services::replacetext(r, "-.", "-0.");
    if (!r.empty() && r[0] == '.') r = "0" + r;
    // Kept as decimal text even when a fraction is shown; a failed formula leaves the previous
    // answer.
    calc.lastanswer = r;
    if (fraction && r != "0") return fractiontext(r);
    return r;
}

keyoutcome calcstep(int key, calcdisplay& display) {
    if (key == 0) return keyoutcome::swallowed;
    if (key < keyfraction) {
        // Esc only closes: the shown text is kept for the next showing.
        if (calc.resultshown && !isoperatorkey(key) && key != keyescape) display.text.clear();
        calc.resultshown = false;
        // A sign typed on the initial 0 replaces it, so "-" starts a negative number instead of
        // "0-".
        if ((key == '+' || key == '-') && display.text == "0") display.text.clear();
    }
    switch (key) {
    case keyenter:
    case keyfraction:
        display.text = evaluatedisplay(display.text, key == keyfraction);
        calc.resultshown = true;
        return keyoutcome::swallowed;
    case keyescape: return keyoutcome::hide;
    case keyolder: {
        const int len = static_cast<int>(calc.calchistory.size());
        // Going back from the oldest entry wraps to the newest. With entries "0" and "1+1" the
        // separators are at 1 and 3 and the length is 6: from 7 the steps are 3, 1, then 7 again
        // and so 3.
        if (calc.historypos == 1) calc.historypos = len + 1;
        if (calc.historypos <= 1) return keyoutcome::swallowed;
        int pos = 0;
        for (int p = calc.historypos - 1; p >= 1; --p)
            if (calc.calchistory[static_cast<std::size_t>(p - 1)] == historyseparator) {
                pos = p;
                break;
            }
        calc.historypos = pos;
        display.text = entryat(pos);
        calc.resultshown = true;
        return keyoutcome::swallowed;
    }
    case keynewer: {
        // The search starts just behind the current separator; when none follows, the oldest entry
        // at position 1 comes next.
        const auto next =
            calc.calchistory.find(historyseparator, static_cast<std::size_t>(std::max(calc.historypos, 0)));
        calc.historypos = next == std::string::npos ? 1 : static_cast<int>(next) + 1;
        display.text = entryat(calc.historypos);
        calc.resultshown = true;
        return keyoutcome::swallowed;
    }
    default: return keyoutcome::passon;
    }
}

int calcfadestep(int alpha) {
    if (alpha >= 230) return alpha;
    // The added 1 keeps the fade moving near its end: 0 goes to 15, and 229 to 230.
    return std::min(230, alpha + static_cast<int>(services::roundto(1 + (230 - alpha) / 16.0, 0)));
}

} // namespace calculators
