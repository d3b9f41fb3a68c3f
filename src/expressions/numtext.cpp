#include "expressions/numtext.h"

#include <charconv>
#include <cmath>

#include "expressions/errors.h"
#include "expressions/kernels.h"

namespace expressions {

namespace {

bool isdigitchar(char c) { return c >= '0' && c <= '9'; }
bool isskipped(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The leading number of a text, without the factorial.
double readleading(std::string_view x) {
    char buf[64];
    size_t n = 0;
    size_t i = 0;
    auto skip = [&] {
        while (i < x.size() && isskipped(x[i])) ++i;
    };
    auto put = [&](char c) {
        if (n < sizeof buf - 1) buf[n++] = c;
    };
    bool negative = false;
    skip();
    if (i < x.size() && (x[i] == '+' || x[i] == '-')) {
        negative = x[i] == '-';
        ++i;
    }
    bool point = false;
    bool digits = false;
    // The significant digits go into the buffer without the point; shift is the power of ten
    // that puts the point back. Leading zeros take no room, so a long run of them before the
    // first significant digit cannot push that digit out of the buffer.
    long shift = 0;
    for (;; ++i) {
        skip();
        if (i >= x.size()) break;
        char c = x[i];
        if (isdigitchar(c)) {
            digits = true;
            if (n == 0 && c == '0') {
                if (point) --shift;
            } else if (n < 40) {
                put(c);
                if (point) --shift;
            } else if (!point) {
                ++shift;
            }
        } else if ((c == '.' || c == ',') && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!digits) return 0;
    if (n == 0) return negative ? -0.0 : 0.0;
    long exponent = shift;
    if (i < x.size() && (x[i] == 'E' || x[i] == 'e' || x[i] == 'D' || x[i] == 'd')) {
        size_t j = i + 1;
        auto skipj = [&] {
            while (j < x.size() && isskipped(x[j])) ++j;
        };
        skipj();
        bool eneg = false;
        if (j < x.size() && (x[j] == '+' || x[j] == '-')) {
            eneg = x[j] == '-';
            ++j;
        }
        long e = 0;
        bool edigits = false;
        for (;; ++j) {
            skipj();
            if (j >= x.size() || !isdigitchar(x[j])) break;
            edigits = true;
            if (e < 100000) e = e * 10 + (x[j] - '0');
        }
        if (edigits) exponent += eneg ? -e : e;
    }
    if (exponent != 0) {
        put('e');
        auto r = std::to_chars(buf + n, buf + sizeof buf - 1, exponent);
        n = static_cast<size_t>(r.ptr - buf);
    }
    double v = 0;
    auto res = std::from_chars(buf, buf + n, v, std::chars_format::general);
    if (res.ec != std::errc() || !std::isfinite(v)) return 0;
    return negative ? -v : v;
}

// A number as text by the general format with the given significant digits.
std::string generaltext(double x, int digits) {
    if (x == 0 || !std::isfinite(x)) return "0";
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, digits);
    std::string s(buf, r.ptr);
    for (char& c : s)
        if (c == 'e') c = 'E';
    return s;
}

} // namespace

double texttonum(std::string_view x) {
    bool fact = !x.empty() && x.back() == '!';
    if (fact) x.remove_suffix(1);
    double v = readleading(x);
    return fact ? factorial(v) : v;
}

double texttonumcut(std::string& x) {
    bool fact = !x.empty() && x.back() == '!';
    if (fact) x.pop_back();
    double v = readleading(x);
    return fact ? factorial(v) : v;
}

std::string numtotext(double x) { return generaltext(x, 15); }
std::string numtotextsingle(float x) { return generaltext(x, 7); }

double round15(double x) {
    if (x == 0 || !std::isfinite(x)) return x;
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14);
    double v = 0;
    std::from_chars(buf, r.ptr, v, std::chars_format::scientific);
    return v;
}

std::string plaindecimal(double x) {
    double s = signof(x);
    double a = std::fabs(x);
    if (a >= 1e100) raise(errbadinput);
    if (a < 1e-99) return "0";
    std::string t = numtotext(a);
    size_t epos = t.find('E');
    if (epos != std::string::npos) {
        long e = static_cast<long>(texttonum(std::string_view(t).substr(epos + 1)));
        std::string m = t.substr(0, epos);
        size_t point = m.find('.');
        if (point == std::string::npos) point = m.size();
        std::string digits = m.substr(0, point) + (point < m.size() ? m.substr(point + 1) : "");
        long newpoint = static_cast<long>(point) + e;
        if (newpoint <= 0) {
            t = "." + std::string(static_cast<size_t>(-newpoint), '0') + digits;
        } else if (newpoint >= static_cast<long>(digits.size())) {
            t = digits + std::string(static_cast<size_t>(newpoint) - digits.size(), '0') + ".";
        } else {
            t = digits.substr(0, static_cast<size_t>(newpoint)) + "." + digits.substr(static_cast<size_t>(newpoint));
        }
        size_t first = t.find_first_not_of('0');
        t = t.substr(first);
        size_t last = t.find_last_not_of('0');
        t.erase(last + 1);
    }
    if (!t.empty() && t.front() == '.') t.insert(t.begin(), '0');
    if (!t.empty() && t.back() == '.') t.pop_back();
    if (s < 0) t.insert(t.begin(), '-');
    return t;
}

double roundto(double x, int n) {
    double f = std::pow(10.0, n);
    return signof(x) * std::floor(std::fabs(x) * f + 0.5) / f;
}

namespace {
// Bound on repeated passes of a growing replacement: collapsing runs needs as many passes as
// a run is long, but a growing replacement that keeps forming occurrences must still end.
constexpr int maxgrowingpasses = 64;
} // namespace

std::string replacetext(std::string text, std::string_view search, std::string_view replacement) {
    if (search.empty()) return text;
    if (text.find(search) == std::string::npos) return text;
    if (search.size() == replacement.size()) {
        std::size_t pos = text.find(search);
        while (pos != std::string::npos) {
            text.replace(pos, search.size(), replacement);
            pos = text.find(search, pos + 1);
        }
        return text;
    }
    // When the replacement holds the searched text, every pass would find it again.
    const bool repeat = replacement.find(search) == std::string_view::npos;
    int passes = 0;
    do {
        std::string out;
        out.reserve(text.size() + (replacement.size() > search.size() ? text.size() / 2 : 0));
        std::size_t from = 0;
        for (std::size_t pos = text.find(search); pos != std::string::npos; pos = text.find(search, from)) {
            out.append(text, from, pos - from);
            out.append(replacement);
            from = pos + search.size();
        }
        out.append(text, from, std::string::npos);
        text.swap(out);
        ++passes;
        if (replacement.size() > search.size() && passes >= maxgrowingpasses) break;
    } while (repeat && text.find(search) != std::string::npos);
    return text;
}

} // namespace expressions
