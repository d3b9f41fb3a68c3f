/*
 * Turns text into numbers and numbers into text. Every text reading ends in texttonumcut, which
 * tries the "&H" and "&O" forms first and leaves the rest to the formula engine. The writers first
 * pass their number through texttonum(double), so a NaN or an infinity is written as 0. Overloads
 * that take a non-const string may shorten the caller's text as they read it.
 */
#include "services/numtext.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include "expressions/errors.h"
#include "expressions/kernels.h"
#include "expressions/numtext.h"
#include "services/helpers.h"

namespace services {

namespace {

// "&H1F" and "&O17": the whole number the hexadecimal or octal digits spell, as a 32-bit
// whole number; nullopt when the text does not start that way.
std::optional<double> readprefixednumber(const std::string& s) {
    std::size_t i = 0;
    auto skip = [&] {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n')) ++i;
    };
    skip();
    if (i + 1 >= s.size() || s[i] != '&') return std::nullopt;
    const char kind = s[i + 1];
    if (kind != 'H' && kind != 'h' && kind != 'O' && kind != 'o') return std::nullopt;
    const bool hex = kind == 'H' || kind == 'h';
    i += 2;
    std::uint64_t acc = 0;
    bool any = false;
    for (;; ++i) {
        // Blanks are skipped between digits too, so "&H1 F" reads 31.
        skip();
        if (i >= s.size()) break;
        const char c = s[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        if (!hex && digit > 7) break;
        acc = acc * (hex ? 16 : 8) + std::uint64_t(digit);
        any = true;
        if (acc > 0xFFFFFFFFull) return 0.0; // beyond a 32-bit whole number: the reading fails
    }
    // A prefix without digits gives 0 and not nullopt, which keeps the text from going on to the
    // decimal reader.
    if (!any) return 0.0;
    // The upper half of the 32-bit range reads as negative: "&HFFFFFFFF" is -1.
    return double(std::int32_t(std::uint32_t(acc)));
}

} // namespace

double texttonumcut(std::string& x) {
    // The decimal reading is the formula engine's; the windows also read "&H" and "&O".
    if (const auto prefixed = readprefixednumber(x)) {
        const bool fact = !x.empty() && x.back() == '!';
        if (fact) x.pop_back();
        return fact ? expressions::factorial(*prefixed) : *prefixed;
    }
    return expressions::texttonumcut(x);
}

double texttonum(const std::string& x) {
    // The copy takes the cut, so the caller's text keeps its "!".
    std::string copy = x;
    return texttonumcut(copy);
}

double readnumber(const std::string& x) {
    try {
        const double v = texttonum(x);
        return std::isfinite(v) ? v : 0;
    } catch (const expressions::apperror&) {
        return 0;
    }
}

double texttonum(const char* x) { return texttonum(std::string(x ? x : "")); }

double texttonum(double x) { return std::isfinite(x) ? expressions::round15(x) : 0; }

std::string numtotext(double x) { return expressions::numtotext(texttonum(x)); }

std::string numtotext(std::string& x) { return numtotext(texttonumcut(x)); }

std::string plaindecimal(double x) { return expressions::plaindecimal(texttonum(x)); }

std::string plaindecimal(std::string& x) { return plaindecimal(texttonumcut(x)); }

std::string scinotation(double x, int n) {
    const double v = texttonum(x);
    if (v == 0) return "0";
    const double a = std::fabs(v);
    // The logarithm gives only a first estimate. For 1000 the quotient can fall just below 3 and
    // floor to 2; the mantissa then comes out as 10 and the step below raises e to 3.
    int e = int(std::floor(std::log(a) / 2.30258509299405));
    const double m = texttonum(plaindecimal(a / std::pow(10.0, e)));
    if (m >= 10)
        ++e;
    else if (m < 1)
        --e;
    // Plain digits serve while the exponent lies strictly between -n and n: with n = 3, 999 stays
    // plain and 1000 becomes "1E3".
    if (-n < e && e < n) return plaindecimal(v);
    return plaindecimal(v / std::pow(10.0, e)) + "E" + plaindecimal(double(e));
}

// Searches for a fraction by raising the numerator step by step and rounding the denominator to
// fit. For 2.75 the part 0.75 is tried as 1/1, 2/3 and 3/4, and the whole part joins in as 11/4.
// The result is empty when no denominator up to 9999 comes close enough.
std::string tofraction(double x) {
    std::string result;
    const std::string head = signof(x) == -1 ? "-" : "";
    const double a = std::fabs(texttonum(x));
    const double w = std::floor(a);
    const double f = a - w;
    try {
        if (f <= 1e-9) {
            result = head + plaindecimal(w);
        } else {
            double p = 0, q = 0;
            do {
                const double qq = std::nearbyint((p + 1) / f);
                if (!(std::fabs(qq) <= 2147483647.0)) expressions::raise(expressions::erroverflow);
                q = qq;
                p = std::nearbyint(f * q);
                if (q > 9999) return result;
            } while (!(std::fabs(p / q - f) < f * 1e-9));
            // A part within the tolerance of 1, such as 0.9999999999, matches 1/1 and carries into
            // the whole number.
            if (p == q)
                result = head + plaindecimal(w + 1);
            else
                result = head + plaindecimal(w * q + p) + "/" + plaindecimal(q);
        }
    } catch (const expressions::apperror&) {
        return result;
    }
    if (result == "-0") result = "0";
    return result;
}

double normalspread(double p) {
    const double z = expressions::invnorm(p, 0.5, 0.15);
    // The curve's tails run past both ends, so the result is bounded to 0 to 1.
    return maxof(minof(z, 1.0), 0.0);
}

} // namespace services
