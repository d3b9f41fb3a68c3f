#include "services/helpers.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "expressions/errors.h"
#include "expressions/numtext.h"
#include "services/globals.h"

namespace services {

using expressions::raise;

void filltrigtables() {
    for (int d = 0; d <= 360; ++d) {
        trig.sintable[d] = std::sin(3.14159265358979 * d / 180);
        trig.costable[d] = std::cos(3.14159265358979 * d / 180);
    }
}

int signof(double x) { return x > 0 ? 1 : x < 0 ? -1 : 0; }

namespace {
// A text read as a number by the strict conversion: blanks around, one number, nothing else.
// The reading is locale-free ("." is the point whatever the system's regional settings).
bool strictnumber(const std::string& s, double& out) {
    const char* b = s.c_str();
    const char* const e = b + s.size();
    while (b < e && *b == ' ') ++b;
    if (b < e && *b == '+' && b + 1 < e && b[1] != '-' && b[1] != '+') ++b;
    const auto r = std::from_chars(b, e, out, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr == b) return false;
    const char* end = r.ptr;
    while (end < e && *end == ' ') ++end;
    return end == e && std::isfinite(out);
}
} // namespace

int signof(const value& x) {
    if (x.isnull()) return 0;
    if (x.isnumber()) return signof(x.number());
    double d;
    if (!strictnumber(x.text(), d)) raise(expressions::errtypemismatch);
    return signof(d);
}

double roundto(double x, int n) { return expressions::roundto(x, n); }

double ceiling(double x) {
    const double f = std::floor(x);
    return f < x ? f + 1 : f;
}

long long roundhalfeven(double x) { return (long long)std::nearbyint(x); }

int comparevalues(const value& a, const value& b) {
    auto asnumber = [](const value& v) { return v.isnull() ? 0.0 : v.number(); };
    auto astext = [](const value& v) { return v.isnull() ? std::string() : v.text(); };
    const bool atext = a.istext(), btext = b.istext();
    if (!atext && !btext) {
        const double x = asnumber(a), y = asnumber(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    if (atext && b.isnumber()) return 1; // a number is less than any text
    if (btext && a.isnumber()) return -1;
    const int c = astext(a).compare(astext(b));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

value maxof(const value& a, const value& b) {
    if (a.isnull() || b.isnull()) return a;
    return comparevalues(b, a) > 0 ? b : a;
}

value minof(const value& a, const value& b) {
    if (a.isnull() || b.isnull()) return a;
    return comparevalues(b, a) < 0 ? b : a;
}

double maxof(double a, double b) { return b > a ? b : a; }
double minof(double a, double b) { return b < a ? b : a; }

std::string packsingle(double x) {
    if (std::isfinite(x) && std::fabs(x) > std::numeric_limits<float>::max()) raise(expressions::erroverflow);
    const float f = float(x);
    unsigned char bytes[4];
    std::memcpy(bytes, &f, 4); // least significant byte first on every machine we run on
    return std::string(reinterpret_cast<const char*>(bytes), 4);
}

double unpacksingle(const std::string& s) {
    std::string field = s.substr(0, 4);
    field.resize(4, ' ');
    float f;
    std::memcpy(&f, field.data(), 4);
    return f;
}

std::string formatversion(int major, int minor, int revision) {
    std::string v = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(revision);
    if (v.size() >= 2 && v.compare(v.size() - 2, 2, ".0") == 0) v.resize(v.size() - 2);
    return v;
}

std::string versiontext() {
    static const std::string cache = formatversion(versionmajor, versionminor, versionrevision);
    return cache;
}

// The maker's notice is kept short: every tool window's caption bar begins with this line,
// and the window's own name follows it.
std::string titletext() { return "Vimrano " + versiontext() + " \xC2\xA9 2026 Vimrano"; }

long long msclock(bool start) {
    using clock = std::chrono::steady_clock;
    static clock::time_point started;
    static clock::duration cost{};
    if (start) {
        const auto a = clock::now();
        const auto b = clock::now();
        cost = b - a;
        started = clock::now();
        return 0;
    }
    const auto now = clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - started - cost).count();
    return (long long)std::floor(ms + 0.5);
}

void huecolor(double angle, int& colour) {
    const int a = int(roundto(angle, 0));
    const int blue = a;
    const int green = (int(roundto(angle - 288, 0)) + 360) % 360;
    const int red = (int(roundto(angle - 162, 0)) + 360) % 360;
    auto channel = [](int index) { return int(roundhalfeven(255 * (0.5 - 0.5 * trig.sintable[index]))); };
    colour = channel(red) + 256 * channel(green) + 65536 * channel(blue);
}

} // namespace services
