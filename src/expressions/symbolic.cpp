/*
 * Simplifies formulas in internal form, where & adds, _ subtracts and - is the sign of a number,
 * derives them and turns them into display form. The simplifier cuts a text at its weakest
 * top-level operator, sends each part back through simplifyorfail and joins the results. The
 * derivative simplifies a text, picks the rule for its weakest operator or its function, and
 * re-enters derive for the inner parts, with derivation.derivedepth counting the nesting. Inside,
 * failure travels as an exception; simplify and derive turn it into "". Both halves know the
 * variable by varmark, which the examples below write as M.
 */
#include "expressions/symbolic.h"

#include <string_view>
#include <vector>

#include "expressions/errors.h"
#include "expressions/evaluator.h"
#include "expressions/formula.h"
#include "expressions/numtext.h"

namespace expressions {

namespace {

// Closes a text that is being cut, so that its last part is found by the same search as the
// others.
constexpr char sentinel = '\0';

bool hasvar(const std::string& s) { return s.find(varmark) != std::string::npos; }
bool hastoplevel(const std::string& s, const std::string& chars) { return toplevelpos(1, s, chars) > 0; }

// Cuts text at its depth-0 characters of set; ops[i] is the character in front of part i
// (firstop for the first part). Raises error 1 on text whose parentheses do not allow it.
void cutparts(const std::string& text, const std::string& set, char firstop, std::vector<std::string>& parts,
              std::vector<char>& ops) {
    // With set "&_" and firstop '&', 1&M_2 gives the parts 1, M, 2 and the operators &, &, _. Each
    // round removes the text up to and including the operator it found, so the depth count starts
    // at 0 again for the next part.
    std::string rest = text + sentinel;
    std::string scanset = set + sentinel;
    char op = firstop;
    for (;;) {
        int p = toplevelpos(1, rest, scanset);
        // The sentinel itself is missed when it stands at a nonzero depth, as in (1&M, so no
        // position at all means parentheses that do not balance.
        if (p == 0) raise(errbadinput);
        parts.push_back(rest.substr(0, static_cast<size_t>(p - 1)));
        ops.push_back(op);
        op = rest[static_cast<size_t>(p - 1)];
        if (op == sentinel) return;
        rest.erase(0, static_cast<size_t>(p));
    }
}

// A text with a top-level character of set, followed by the sentinel, finds one of set first.
bool splitsat(const std::string& text, const std::string& set) {
    std::string scanned = text + sentinel;
    int p = toplevelpos(1, scanned, set + sentinel);
    return p > 0 && scanned[static_cast<size_t>(p - 1)] != sentinel;
}

// Raises instead of handing back "", which would vanish unnoticed once joined into a longer
// formula.
std::string constvalue(const std::string& text, int anglemode) {
    std::string v = evaluate(text, "", "", anglemode);
    if (v.empty()) raise(errbadinput);
    return v;
}

std::string simplifyorfail(const std::string& text, int anglemode);

// Tries sums, then products, then powers, then a single factor, so the weakest operator is cut
// first. A text without the mark takes none of these ways: it is evaluated as a whole, so 2*(3&1)
// comes back as 8.
std::string simplifystages(const std::string& text, int anglemode) {
    if (!hasvar(text)) {
        std::string v = evaluate(text, "0", "0", anglemode);
        if (v.empty()) raise(errbadinput);
        return v;
    }
    if (splitsat(text, "&_")) {
        std::vector<std::string> terms;
        std::vector<char> ops;
        cutparts(text, "&_", '&', terms, ops);
        // Constants are folded into one running number, while simplified terms with the mark are
        // collected behind their operators; like terms are not merged. 5&M_2 takes constsum
        // through 5 to 3 and gives 3&M.
        std::string constsum = "0", varpart;
        for (size_t i = 0; i < terms.size(); ++i) {
            std::string term = simplifyorfail(terms[i], anglemode);
            if (!hasvar(term)) {
                constsum = constvalue(constsum + ops[i] + term, anglemode);
            } else {
                // Parentheses around the term were dropped when it was simplified, so the minus
                // has to reach each of its parts: M_(M&1) has the term 1&M, which turns into 1_M
                // and gives M_1_M.
                if (ops[i] == '_') term = toplevelswap(term, "&_");
                varpart += ops[i];
                varpart += term;
            }
        }
        if (constsum != "0") return constsum + varpart;
        if (varpart.empty()) return "0";
        // The first operator has nothing in front of it here: & can simply go, while _ becomes a
        // factor, so 0_M gives -1*M.
        if (varpart[0] == '&') return varpart.substr(1);
        return "-1*" + varpart.substr(1);
    }
    if (splitsat(text, "*/")) {
        std::vector<std::string> factors;
        std::vector<char> ops;
        cutparts(text, "*/", '*', factors, ops);
        // Works like the sum above with 1 as the neutral start: 6*M/2 takes constprod through 6 to
        // 3 and gives 3*M.
        std::string constprod = "1", varpart;
        for (size_t i = 0; i < factors.size(); ++i) {
            std::string factor = simplifyorfail(factors[i], anglemode);
            if (!hasvar(factor)) {
                constprod = constvalue(constprod + ops[i] + factor, anglemode);
            } else if (hastoplevel(factor, "&_")) {
                // A sum keeps its parentheses inside a product, since 2*(1&M) without them would
                // multiply the 1 alone.
                varpart += ops[i];
                varpart += "(" + factor + ")";
            } else {
                // Dividing by a product means dividing by each of its factors: M/(2*M) has the
                // factor 2*M, swapped to 2/M and joined as M/2/M.
                if (ops[i] == '/') factor = toplevelswap(factor, "*/");
                varpart += ops[i];
                varpart += factor;
            }
        }
        if (constprod == "0") return "0";
        if (varpart.empty()) return constprod;
        // A factor 1 can go in front of *, but 1/M needs it, since a text cannot begin with an
        // operator.
        if (varpart[0] == '*' && constprod == "1") return varpart.substr(1);
        return constprod + varpart;
    }
    if (splitsat(text, "^")) {
        std::vector<std::string> operands;
        std::vector<char> ops;
        cutparts(text, "^", '^', operands, ops);
        // Powers group from the left, so a chain of exponents multiplies into one: M^2^3 takes
        // exponent from 1 through 2 to 6 and gives M^6.
        std::string base, exponent = "1";
        for (const auto& raw : operands) {
            std::string operand = simplifyorfail(raw, anglemode);
            if (hastoplevel(operand, "^")) operand = "(" + operand + ")";
            if (!hasvar(operand)) operand = constvalue(operand, anglemode);
            if (base.empty()) {
                if (hastoplevel(operand, "&_*/")) operand = "(" + operand + ")";
                base = operand;
            } else {
                if (hastoplevel(operand, "&_")) operand = "(" + operand + ")";
                exponent = simplifyorfail(exponent + "*" + operand, anglemode);
            }
        }
        // A base of 0 is tested ahead of an exponent of 0 and wins over it: 0^M gives 0, while M^0
        // gives 1.
        if (base == "0") return "0";
        if (exponent == "0") return "1";
        if (exponent == "1") return base;
        if (hastoplevel(exponent, "&_*/")) exponent = "(" + exponent + ")";
        return base + "^" + exponent;
    }
    // A single factor: simplify the arguments of its first top-level group.
    int depth = 0;
    // close starts at the end of the text, so a group left open runs to the end: SIN(M is handled
    // as SIN(M).
    size_t open = std::string::npos, close = text.size();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '(') {
            if (++depth == 1 && open == std::string::npos) open = i;
        } else if (text[i] == ')') {
            if (--depth == 0 && open != std::string::npos) {
                close = i;
                break;
            }
        }
    }
    if (open == std::string::npos) return text;
    // The added comma ends the last argument like the others. Commas inside nested parentheses
    // stay with their argument, because d is not 0 there.
    std::string content = text.substr(open + 1, close - open - 1) + ",";
    std::string joined;
    int d = 0;
    size_t from = 0;
    for (size_t i = 0; i < content.size(); ++i) {
        char c = content[i];
        if (c == '(')
            ++d;
        else if (c == ')')
            --d;
        else if (c == ',' && d == 0) {
            if (!joined.empty() || from > 0) joined += ',';
            joined += simplifyorfail(content.substr(from, i - from), anglemode);
            from = i + 1;
        }
    }
    std::string before = text.substr(0, open);
    std::string after = close < text.size() ? text.substr(close + 1) : std::string();
    // Parentheses stay when something such as a function name stands in front. Bare ones go, and
    // the calling stage looks at the top-level operators of the returned text to decide whether to
    // add them anew.
    if (!before.empty()) joined = "(" + joined + ")";
    return before + joined + after;
}

// Nesting of the simplifier's own recursion. A text nested deeper than this cannot be
// evaluated anyway (the evaluator stops at 100 levels) and would exhaust the stack, so it
// fails like any other text that cannot be simplified.
constexpr int simplifynestinglimit = 1000;
int simplifynesting = 0;

// Counts one level of recursion for as long as it lives, so the count also drops when an exception
// passes through. Copying is barred because each copy would lower the count once more.
struct nestingguard {
    nestingguard() {
        if (++simplifynesting > simplifynestinglimit) {
            // The destructor does not run for an object whose constructor throws, so the count is
            // taken back here.
            --simplifynesting;
            raise(errbadinput);
        }
    }
    ~nestingguard() { --simplifynesting; }
    nestingguard(const nestingguard&) = delete;
    nestingguard& operator=(const nestingguard&) = delete;
};

// Parts of a text re-enter here, so the guard counts the whole recursion. The two replacements
// fold a sign into the operator before it: 3_-2*M becomes 3&2*M, and 3&-1*M becomes 3_1*M.
std::string simplifyorfail(const std::string& text, int anglemode) {
    nestingguard guard;
    std::string r = simplifystages(text, anglemode);
    if (r.empty()) raise(errbadinput);
    r = replacetext(std::move(r), "_-", "&");
    return replacetext(std::move(r), "&-", "_");
}

} // namespace

// The depth changes before the test, so a closing parenthesis that returns to depth 0 can itself
// be found. In (1&2)&3 the search for & gives 6 and passes over the one at position 3.
int toplevelpos(int start, const std::string& text, const std::string& chars) {
    int depth = 0;
    for (int i = start < 1 ? 1 : start; i <= static_cast<int>(text.size()); ++i) {
        char c = text[static_cast<size_t>(i - 1)];
        if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        if (depth == 0 && chars.find(c) != std::string::npos) return i;
    }
    return 0;
}

// One walk exchanges both characters, so a changed one is not changed back: 1&(2&3)_4 with the
// pair "&_" gives 1_(2&3)&4. pair must hold two characters.
std::string toplevelswap(const std::string& text, const std::string& pair) {
    std::string s = text;
    int depth = 0;
    for (char& c : s) {
        if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        if (depth != 0) continue;
        if (c == pair[0])
            c = pair[1];
        else if (c == pair[1])
            c = pair[0];
    }
    return s;
}

std::string simplify(const std::string& text, int anglemode) {
    try {
        return simplifyorfail(text, anglemode);
    } catch (const apperror&) {
        return "";
    }
}

// One pass can set constants free after it has done its folding. M_(M&1) leaves the first pass as
// M_1_M; the second gathers the 1 and gives -1&M_M.
std::string simplifytwice(const std::string& text, int anglemode) {
    return simplify(simplify(text, anglemode), anglemode);
}

std::string putconstname(const std::string& text, double number, const std::string& name) {
    std::string n = numtotext(number);
    std::string s = text;
    auto isdigitchar = [](char c) { return c >= '0' && c <= '9'; };
    // With n as 2.5, the text 2.5*X changes, but 12.5*X and 2.51*X do not, because a digit on
    // either side makes it another number.
    for (size_t p = s.find(n); p != std::string::npos; p = s.find(n, p + 1)) {
        bool joined = (p > 0 && isdigitchar(s[p - 1])) || (p + n.size() < s.size() && isdigitchar(s[p + n.size()]));
        if (!joined) s.replace(p, n.size(), name);
    }
    return s;
}

namespace {
// Internal form to the signs a user writes. "^-" and an exponent's "E-" are kept apart from
// the negation "-1*", so that X^-1*Y and 2E-1*X keep their "1*". So is the number -1 divided
// into and followed by a product with a number: X/-1*2 is (X/-1)*2, while X/-2 would be read
// as a quotient by -2.
std::string displaysigns(std::string s) {
    // These two replacements go first: after them no _ is left, so the steps below can use it as a
    // passing mark for minus signs that must escape the -1* replacement.
    s = replacetext(std::move(s), "_", "-");
    s = replacetext(std::move(s), "&", "+");
    s = replacetext(std::move(s), "^-", "^_");
    s = replacetext(std::move(s), "E-", "E_");
    // p + 4 is the character after "/-1*". Before a digit or a point the sign is hidden as /_1*,
    // so X/-1*2 comes out unchanged while X/-1*Y becomes X/-Y.
    for (size_t p = s.find("/-1*"); p != std::string::npos; p = s.find("/-1*", p + 1))
        if (p + 4 < s.size() && ((s[p + 4] >= '0' && s[p + 4] <= '9') || s[p + 4] == '.')) s[p + 1] = '_';
    s = replacetext(std::move(s), "-1*", "-");
    s = replacetext(std::move(s), "/_1*", "/-1*");
    s = replacetext(std::move(s), "E_", "E-");
    return replacetext(std::move(s), "^_", "^-");
}
} // namespace

std::string displayformula(const std::string& text) {
    std::string s = displaysigns(text);
    s = displaysigns(normalizeformula(s));
    // The names go in after the signs, since a constant E followed by a minus would look to
    // displaysigns like the E- of an exponent and keep its 1*.
    s = putconstname(s, 3.14159265358979, "PI");
    return putconstname(s, 2.71828182845905, "E");
}

} // namespace expressions

namespace expressions {

namespace {

const std::string k1 = "0.0174532925199433"; // pi / 180
const std::string k2 = "57.2957795130824";   // 180 / pi
// The same digits as in displayformula, which turns them back into E.
const std::string k3 = "2.71828182845905";   // e
const std::string k4 = "2.506628274631";     // square root of 2 pi
const std::string k5 = "3.14159265358979";   // pi
const std::string k6 = "0.434294481903251";  // 1 / ln 10

// Thrown where no rule applies. derive catches it and returns "", and d throws it anew one level
// up, so derivedepth is lowered at each level on the way out.
struct derivefailure {};

[[noreturn]] void fail() { throw derivefailure{}; }

// Formulas that read the formula slots change when the slots do; they are never memoised.
bool readsslots(const std::string& formula) {
    return formula.find("YR(") != std::string::npos || formula.find("YG(") != std::string::npos ||
           formula.find("YB(") != std::string::npos;
}

// Works for one call of derive, on a text that already bears varmark. variable is a reference, so
// the string must outlive the object.
struct deriver {
    const std::string& variable;
    int anglemode;

    // Passes marked = true because t already holds the mark; the memo is then skipped and the
    // result comes back with the mark still in it.
    std::string d(const std::string& t) const {
        std::string r = derive(t, variable, anglemode, true);
        if (r.empty()) fail();
        return r;
    }
    // For factors free of the mark: their value goes into the result as a single number.
    std::string e(const std::string& t) const {
        std::string r = evaluate(t, "", "", anglemode);
        if (r.empty()) fail();
        return r;
    }

    // Takes one call of the form NAME(arguments) and writes its derivative as text, chain rule
    // included. A factor with anything behind the closing parenthesis, such as SIN(M)!, has no
    // rule and fails.
    std::string function(const std::string& f) const {
        size_t p = f.find('(');
        if (p == std::string::npos || f.back() != ')') fail();
        std::string word = f.substr(0, p);
        std::string content = f.substr(p + 1, f.size() - p - 2) + ",";
        std::vector<std::string> args;
        int depth = 0;
        size_t from = 0;
        for (size_t i = 0; i < content.size(); ++i) {
            char c = content[i];
            if (c == '(')
                ++depth;
            else if (c == ')')
                --depth;
            else if (c == ',' && depth == 0) {
                args.push_back(content.substr(from, i - from));
                from = i + 1;
            }
        }
        int count = static_cast<int>(args.size());
        // Runs before the arguments are read by position. Names not listed get the one-argument
        // check, and an unknown one then falls through to the last fail().
        auto allowed = [&](int lo, int hi) {
            if (count < lo || count > hi) fail();
        };
        if (word == "SQR")
            allowed(1, 2);
        else if (word == "NORMALPDF")
            allowed(1, 3);
        else if (word == "NORMALCDF")
            allowed(2, 4);
        else if (word == "FCDF")
            allowed(4, 4);
        else if (word == "CHICDF" || word == "TCDF" || word == "FPDF")
            allowed(3, 3);
        else if (word == "GEOMETCDF" || word == "GEOMETPDF" || word == "POISSONCDF" || word == "POISSONPDF" ||
                 word == "TPDF" || word == "CHIPDF")
            allowed(2, 2);
        else
            allowed(1, 1);
        const std::string a = args[0];
        const std::string b = count > 1 ? args[1] : "";
        const std::string c = count > 2 ? args[2] : "";
        const std::string dd = count > 3 ? args[count - 1] : "";
        // Guards arguments for which there is no rule, such as degrees of freedom: the mark in one
        // of them makes the whole derivative fail.
        auto constant = [&](const std::string& arg) {
            if (hasvar(arg)) fail();
        };
        bool degrees = anglemode == 1;
        // In degrees the inverse functions return 180/pi times the radian value, so their
        // derivatives carry the same factor.
        std::string inversedeg = degrees ? "*(" + k2 + ")" : "";

        if (word == "LN") return "1/(" + a + ")*(" + d(a) + ")";
        if (word == "LOG") return k6 + "/(" + a + ")*(" + d(a) + ")";
        // The absolute value is the square root of the square, so the rules for SQR and powers do
        // the work.
        if (word == "ABS") return d("SQR((" + a + ")^2)");
        if (word == "SIN" || word == "COS" || word == "TAN") {
            // The derivative needs the factor pi/180, yet COS and SIN still read degrees. So da is
            // taken of k1*a, and k2 brings the inner angle back: for a = M at 60 the angle is 60
            // again and da is about 0.01745.
            std::string inner = degrees ? k2 + "*(" + k1 + "*(" + a + "))" : a;
            std::string da = degrees ? d(k1 + "*(" + a + ")") : d(a);
            if (word == "SIN") return "COS(" + inner + ")*(" + da + ")";
            if (word == "COS") return "-1*SIN(" + inner + ")*(" + da + ")";
            return "1/(COS(" + inner + ")^2)*(" + da + ")";
        }
        if (word == "ASN") return "1/(SQR(1_(" + a + ")^2))*(" + d(a) + ")" + inversedeg;
        if (word == "ACS") return "-1/(SQR(1_(" + a + ")^2))*(" + d(a) + ")" + inversedeg;
        if (word == "ATN") return "1/(1&(" + a + ")^2)*(" + d(a) + ")" + inversedeg;
        if (word == "SQR") {
            // With two arguments the first is the degree of the root: SQR(3,M) is derived as
            // M^(1/3).
            std::string r = count == 1 ? a : b, n = count == 1 ? "2" : a;
            return d("(" + r + ")^(1/(" + n + "))");
        }
        if (word == "YR" || word == "YG" || word == "YB") {
            if (variable != "X") fail();
            // The argument takes the place of the slot's X before deriving, so no separate chain
            // factor is needed: with X^2 in the slot, YR(3*M) is derived as (3*M)^2. A slot that
            // calls itself ends at derive's limit of 100 levels.
            std::string s = formulaslot(word == "YR" ? 0 : (word == "YG" ? 1 : 2));
            s = substitutevar(s, "X", "\x03");
            s = replacetext(std::move(s), "\x03", "(" + a + ")");
            return derive(s, variable, anglemode, true);
        }
        if (word == "NORMALPDF") {
            // The derivative of the density is the density times (mean - a)/sd^2; together with
            // the density's own 1/sd this puts sd^3 in the denominator.
            std::string mean = count > 1 ? b : "0", sd = count > 2 ? c : "1";
            if (count > 1) constant(b);
            if (count > 2) constant(c);
            return "(" + d(a) + ")*(" + mean + "_(" + a + "))*" + k3 + "^(-.5*((" + a + "_(" + mean + "))/(" + sd +
                   "))^2)/(" + k4 + "*(" + sd + ")^3)";
        }
        if (word == "NORMALCDF") {
            if (count > 2) constant(c);
            if (count == 4) constant(dd);
            // Either bound may hold the variable: the result is the density at the upper bound
            // times that bound's derivative, minus the same for the lower one. The tail hands on
            // just the parameters that were given.
            std::string tail = (count > 2 ? "," + c : "") + (count == 4 ? "," + dd : "");
            return "(" + d(b) + ")*NORMALPDF(" + b + tail + ")_(" + d(a) + ")*NORMALPDF(" + a + tail + ")";
        }
        if (word == "TCDF" || word == "CHICDF") {
            constant(c);
            std::string density = word == "TCDF" ? "TPDF(" : "CHIPDF(";
            return "(" + d(b) + ")*" + density + b + "," + c + ")_(" + d(a) + ")*" + density + a + "," + c + ")";
        }
        if (word == "FCDF") {
            constant(c);
            constant(dd);
            return "(" + d(b) + ")*FPDF(" + b + "," + c + "," + dd + ")_(" + d(a) + ")*FPDF(" + a + "," + c + "," + dd +
                   ")";
        }
        // Written out as a formula because both arguments may hold the variable here.
        if (word == "GEOMETPDF") return d("(" + a + ")*(1_(" + a + "))^(" + b + "_1)");
        if (word == "GEOMETCDF") {
            constant(b);
            // The probabilities up to b add up to 1 - (1 - a)^b, so the derivative needs no sum.
            return "(" + d(a) + ")*(" + b + ")*(1_(" + a + "))^(" + b + "_1)";
        }
        if (word == "POISSONPDF") {
            constant(b);
            std::string m = e(b);
            // The part with a is derived; the factor 1/m! is constant and joins as a number, 1/6
            // for b = 3.
            std::string dpart = d("(" + a + ")^" + m + "/" + k3 + "^(" + a + ")");
            return e("1/" + m + "!") + "*(" + dpart + ")";
        }
        if (word == "POISSONCDF") {
            constant(b);
            // The derivatives of neighbouring terms of the sum cancel, which leaves minus the last
            // term.
            return "-1*(" + d(a) + ")*POISSONPDF(" + a + "," + b + ")";
        }
        if (word == "CHIPDF") {
            constant(b);
            // The gamma function of h is written as (h-1)!: for b = 4, h is 2 and the constant is
            // 0.5^2/1! = 0.25. An odd b asks evaluate for the factorial of a fraction, 0.5 for b =
            // 3.
            std::string h = e("(" + b + ")/2");
            std::string dpart = d("(" + a + ")^(" + h + "_1)*" + k3 + "^((" + a + ")/-2)");
            return e("0.5^" + h + "/(" + h + "_1)!") + "*(" + dpart + ")";
        }
        if (word == "TPDF") {
            constant(b);
            std::string dpart = d("(1&(" + a + ")^2/(" + b + "))^(-0.5*(" + b + "&1))");
            // Gamma values appear as factorials again: b = 4 asks for 1.5! and 1!.
            return e("((" + b + "_1)/2)!/SQR((" + b + ")*" + k5 + ")/((" + b + "_2)/2)!") + "*(" + dpart + ")";
        }
        if (word == "FPDF") {
            constant(b);
            constant(c);
            // q is b*a/(b*a + c). The density is a constant times q^(b/2)*(1 - q)^(c/2)/a, so the
            // same text serves twice.
            std::string q = "(((" + b + ")*(" + a + "))/(((" + b + ")*(" + a + "))&" + c + "))";
            std::string dpart = d(q + "^((" + b + ")/2)*(1_" + q + ")^((" + c + ")/2)/(" + a + ")");
            return e("((" + b + "&" + c + ")/2_1)!/((" + b + ")/2_1)!/((" + c + ")/2_1)!") + "*(" + dpart + ")";
        }
        fail();
    }

    // Applies one rule to the outermost operation of f and leaves the inner derivatives to d. The
    // operator tests work on the simplified text and run from weakest to strongest, so function
    // receives a single factor.
    std::string rules(std::string f) const {
        while (f.size() >= 2 && f.front() == '(' && f.back() == ')') f = f.substr(1, f.size() - 2);
        int depth = 0, excess = 0;
        for (char ch : f) {
            if (ch == '(')
                ++depth;
            else if (ch == ')')
                --depth;
            if (-depth > excess) excess = -depth;
        }
        // The loop at the top removes outer parentheses without checking that the two belong
        // together: (M)*(M&1) becomes M)*(M&1, where the depth falls to -1. The lowest depth tells
        // how many pairs to put back.
        if (excess > 0)
            f = std::string(static_cast<size_t>(excess), '(') + f + std::string(static_cast<size_t>(excess), ')');
        f = simplifytwice(f, anglemode);
        if (f.size() == 1 && f[0] == varmark) return "1";
        if (!hasvar(f)) return "0";
        int p = toplevelpos(1, f, "&_");
        // The cut is at the first operator, so the whole rest is one operand. After _ its signs
        // are swapped: 1_M&M^2 equals 1_(M_M^2), and M_M^2 is what gets derived.
        if (p > 0) {
            char op = f[static_cast<size_t>(p - 1)];
            std::string left = f.substr(0, static_cast<size_t>(p - 1)), right = f.substr(static_cast<size_t>(p));
            std::string d1 = d(left);
            if (op == '_') right = toplevelswap(right, "&_");
            return d1 + op + "(" + d(right) + ")";
        }
        p = toplevelpos(1, f, "*/");
        if (p > 0) {
            std::string a = f.substr(0, static_cast<size_t>(p - 1)), b = f.substr(static_cast<size_t>(p));
            char op = f[static_cast<size_t>(p - 1)];
            std::string da = d(a);
            // All that follows the first / becomes one denominator: 2/M*SIN(M) equals
            // 2*(M/SIN(M))^-1. One product rule then covers both operators.
            if (op == '/') b = "(" + toplevelswap(b, "*/") + ")^-1";
            std::string db = d(b);
            return "(" + da + ")*" + b + "&(" + db + ")*" + a;
        }
        p = toplevelpos(1, f, "^");
        if (p > 0) {
            int q = toplevelpos(p + 1, f, "^");
            if (q > 0)
                return d("(" + f.substr(0, static_cast<size_t>(q - 1)) + ")" + f.substr(static_cast<size_t>(q - 1)));
            std::string a = f.substr(0, static_cast<size_t>(p - 1)), b = f.substr(static_cast<size_t>(p));
            // With a constant exponent, M^3 gives 3*M^(3_1)*(1), which the outermost call
            // simplifies to 3*M^2.
            if (!hasvar(b)) return b + "*" + a + "^(" + b + "_1)*(" + d(a) + ")";
            // With the variable in the exponent, a^b is e^(LN(a)*b), so its derivative is a^b
            // times the derivative of LN(a)*b.
            return a + "^" + b + "*(" + d("LN(" + a + ")*" + b) + ")";
        }
        return function(f);
    }
};

} // namespace

// Outside calls swap the variable for the mark on the way in and back on the way out; nested ones
// keep the mark throughout. Each way out after the count is raised lowers it again, since a
// leftover level would switch off the memo and the final simplification.
std::string derive(const std::string& formula, const std::string& variable, int anglemode, bool marked) {
    bool memoised = !marked && !readsslots(formula);
    if (derivation.derivedepth == 0 && memoised) {
        for (const auto& row : derivation.derivememo) {
            if (row.formula.empty()) break;
            if (row.formula == formula && row.variable == variable && row.anglemode == anglemode) return row.result;
        }
    }
    ++derivation.derivedepth;
    std::string result;
    try {
        // Ends runaway recursion; the throw lands in the handler below, which lowers the count.
        if (derivation.derivedepth > 100) fail();
        std::string f = marked ? formula : substitutevar(formula, variable, std::string(1, varmark));
        result = deriver{variable, anglemode}.rules(f);
        // Inner results become parts of this one, so they are simplified here together and not
        // level by level.
        if (derivation.derivedepth == 1) result = simplifytwice(result, anglemode);
        if (!marked) result = replacetext(std::move(result), std::string(1, varmark), variable);
    } catch (const derivefailure&) {
        --derivation.derivedepth;
        return "";
    } catch (const apperror&) {
        --derivation.derivedepth;
        return "";
    }
    --derivation.derivedepth;
    // The count is back at 0 for the outermost call alone. A call that threw has already returned
    // and leaves no row.
    if (derivation.derivedepth == 0 && memoised) {
        // Rows move from the end down, so none is overwritten before it has moved; the oldest
        // drops out and row 0 becomes free.
        for (size_t i = derivation.derivememo.size() - 1; i > 0; --i)
            derivation.derivememo[i] = std::move(derivation.derivememo[i - 1]);
        derivation.derivememo[0] = {formula, variable, anglemode, result};
    }
    return result;
}

} // namespace expressions
