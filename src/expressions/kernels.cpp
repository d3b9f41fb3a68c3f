#include "expressions/kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "expressions/errors.h"
#include "expressions/numtext.h"

namespace expressions {

namespace {
constexpr double twopi = 6.28318530717959;
double lanczoscoef[9] = {};

// Half away from zero, as the rest of the program rounds.
double roundhalfaway(double x) { return x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5); }
} // namespace

double lanczos(double x, bool logflag) {
    if (lanczoscoef[0] == 0) {
        const double c[9] = {0.99999999999981,  676.520368121885,    -1259.1392167224,
                             771.323428777653,  -176.615029162141,   12.5073432786869,
                             -0.13857109526572, 9.98436957801957e-6, 1.50563273514931e-7};
        for (int i = 0; i < 9; ++i) lanczoscoef[i] = c[i];
    }
    double a = lanczoscoef[0];
    for (int i = 1; i <= 8; ++i) a = cadd(a, cdiv(lanczoscoef[i], x + i - 1));
    if (logflag) return checked(0.5 * std::log(twopi) + (x - 0.5) * clog(x + 6.5) - x - 6.5 + clog(a));
    // Left to right: the product overflows before the division, as the formula is written.
    double v = cmul(std::sqrt(twopi), a);
    v = cmul(v, cpow(x + 6.5, x - 0.5));
    return cdiv(v, cexp(x + 6.5));
}

double decimalround(double x, double scale, int digits) {
    if (x == 0 || !std::isfinite(x) || !(scale > 0) || !std::isfinite(scale)) return x;
    const int decimals = digits - 1 - int(std::floor(std::log10(scale)));
    if (decimals > 300) return x; // far below any data; a power of ten that large overflows
    // A power of ten up to 1e22 is exact, so the result is one correctly rounded operation on
    // a whole number: the same decimal gives the same double whatever scale it came from.
    if (decimals >= 0) {
        const double p = std::pow(10.0, decimals);
        return std::nearbyint(x * p) / p;
    }
    const double p = std::pow(10.0, -decimals);
    return std::nearbyint(x / p) * p;
}

double classindex(double x, double b, double c) {
    const double q = (x - b) / c;
    // Never coarser than a tenth of a class: beyond 1e10 classes from zero the digits of the
    // data, not the rounding, decide.
    const double scale = std::min(std::max({std::fabs(q), std::fabs(x / c), std::fabs(b / c)}), 1e10);
    return std::floor(decimalround(q, scale, 12));
}

double decimaldifference(double a, double b) {
    const double d = b - a;
    return decimalround(d, std::max({std::fabs(a), std::fabs(b), std::fabs(d)}), 12);
}

double lngamma(double x) { return lanczos(x, true); }
double gammafn(double x) { return lanczos(x, false); }

double norminvcore(double p) {
    double q = p - 0.5;
    if (std::fabs(q) > 0.42) {
        double r = q > 0 ? 1 - p : p;
        r = csqrt(-clog(r));
        double v = (((2.32121276858 * r + 4.85014127135) * r - 2.29796479134) * r - 2.78718931138) /
                   ((1.63706781897 * r + 3.54388924762) * r + 1);
        return q < 0 ? -v : v;
    }
    double r = q * q;
    return q * (((-25.44106049637 * r + 41.39119773534) * r - 18.61500062529) * r + 2.50662823884) /
           ((((3.13082909833 * r - 21.06224101826) * r + 23.08336743743) * r - 8.4735109309) * r + 1);
}

double factorial(double x) {
    double g = gammafn(x + 1);
    if (x == std::floor(x)) g = roundhalfaway(g);
    return g;
}

double invnorm(double area, double mean, double sd) {
    if (sd <= 0 || area < 0 || area > 1) raise(errbadinput);
    if (area == 0) return -1e99;
    if (area == 1) return 1e99;
    return checked(mean + sd * norminvcore(area));
}

} // namespace expressions

namespace expressions {

double normcdfcore(double x) {
    if (std::fabs(x) > 7) return (signof(x) + 1) / 2;
    double z = std::fabs(x);
    double y = z * z / 2;
    double q;
    if (z > 1.28) {
        q = 0.398942280385 * std::exp(-y) /
            (z - 3.8052e-8 +
             1.00000615302 /
                 (z + 0.000398064794 +
                  1.98615381364 /
                      (z - 0.151679116635 +
                       5.29330324926 / (z + 4.8385912808 -
                                        15.1508972451 / (z + 0.742380924027 + 30.789933034 / (z + 3.99019417011))))));
    } else {
        q = 0.5 -
            z * (0.398942280444 -
                 0.399903438504 * y /
                     (y + 5.75885480458 - 29.8213557808 / (y + 2.62433121679 + 48.6959930692 / (y + 5.92885724438))));
    }
    return x < 0 ? q : 1 - q;
}

double betafrac(double x, double a, double b) {
    double a0 = 0, b0 = 1, a1 = 1, b1 = 1, m = 0, previous = 0;
    int rounds = 0;
    while (std::fabs(cdiv(a1 - previous, a1)) > 1e-15) {
        if (++rounds > seriesroundcap) raise(errbadinput);
        previous = a1;
        double d = cdiv(checked(-(a + m) * (a + b + m) * x), checked((a + 2 * m) * (a + 2 * m + 1)));
        a0 = checked(a1 + d * a0);
        b0 = checked(b1 + d * b0);
        m = m + 1;
        d = cdiv(checked(m * (b - m) * x), checked((a + 2 * m - 1) * (a + 2 * m)));
        a1 = checked(a0 + d * a1);
        b1 = checked(b0 + d * b1);
        a0 = cdiv(a0, b1);
        b0 = cdiv(b0, b1);
        a1 = cdiv(a1, b1);
        b1 = 1;
    }
    return cdiv(a1, a);
}

double tcdfcore(double x, double df) {
    if (df > 200000000) return normcdfcore(x);
    double a = df / 2, b = 0.5;
    double r = cdiv(df, cadd(df, cmul(x, x)));
    if (r == 1) return 0.5;
    double bt = cexp(lngamma(a + 0.5) - lngamma(0.5) - lngamma(a) + a * clog(r) + 0.5 * clog(1 - r));
    double i;
    if (r < (a + 1) / (a + b + 2))
        i = cmul(bt, betafrac(r, a, 0.5));
    else
        i = 1 - cmul(bt, betafrac(1 - r, 0.5, a));
    return x < 0 ? i / 2 : 1 - i / 2;
}

double gammaseries(double x, double a, double s) {
    double y = s * x;
    if (y <= 0) return 0;
    double sum;
    double pre;
    int rounds = 0;
    try {
        pre = cexp(checked(a * clog(y) - lngamma(a + 1) - y));
        double term = 1, c = a;
        sum = 1;
        while (cdiv(term, sum) > 1e-15) {
            if (++rounds > seriesroundcap) break;
            c = c + 1;
            term = cdiv(cmul(term, y), c);
            sum = cadd(sum, term);
        }
        if (rounds <= seriesroundcap) return cmul(sum, pre);
    } catch (const apperror&) {
        return 1;
    }
    raise(errbadinput);
}

double chicdfcore(double x, double k) {
    double v = gammaseries(x, k / 2, 0.5);
    v = v > 1 ? 1 : v;    // minof(v, 1)
    return v < 0 ? 0 : v; // maxof(v, 0)
}

double lnbeta(double p, double q) { return checked(lngamma(p) + lngamma(q) - lngamma(p + q)); }
double betafn(double p, double q) { return cexp(lnbeta(p, q)); }

double betainc(double x, double p, double q) {
    if (x == 0 || x == 1) return x;
    double psq = p + q, cx = 1 - x;
    double xx, pp, qq;
    bool swapped = p < psq * x;
    if (swapped) {
        xx = 1 - x;
        cx = x;
        pp = q;
        qq = p;
    } else {
        xx = x;
        pp = p;
        qq = q;
    }
    double term = 1, ai = 1, sum = 1;
    double ns = qq + cx * psq;
    double rx = cdiv(xx, cx);
    double temp = 0;
    int rounds = 0;
    bool fromA = true;
    for (;;) {
        if (++rounds > seriesroundcap) raise(errbadinput);
        if (fromA) {
            temp = qq - ai;
            if (std::floor(ns) == 0) rx = xx;
        }
        term = cdiv(cmul(cmul(term, temp), rx), pp + ai);
        sum = cadd(sum, term);
        temp = std::fabs(term);
        if (temp <= 1e-15 && temp <= 1e-15 * sum) break;
        ai = ai + 1;
        ns = ns - 1;
        if (std::floor(ns) >= 0) {
            fromA = true;
        } else {
            temp = psq;
            psq = psq + 1;
            fromA = false;
        }
    }
    double v = cdiv(cmul(sum, cexp(checked(pp * clog(xx) + (qq - 1) * clog(cx) - lnbeta(p, q)))), pp);
    return swapped ? 1 - v : v;
}

double fcdfcore(double x, double df1, double df2) {
    double u = cmul(df1, x);
    return betainc(cdiv(u, cadd(u, df2)), df1 / 2, df2 / 2);
}

namespace {
int wilcoxoncount = -1;
std::vector<double> wilcoxoncolumn[2];
int wilcoxoncurrent = 0;
} // namespace

double wilcoxoncdf(double w, double n) {
    if (n > 50) return normcdfcore(cdiv(w, csqrt(n * (n + 1) * (2 * n + 1) / 6)));
    if (!(n >= 1)) raise(errbadinput);
    int pairs = static_cast<int>(std::floor(n));
    long total = static_cast<long>(pairs) * (pairs + 1) / 2;
    if (pairs != wilcoxoncount) {
        ++kernelcounts.wilcoxonbuilds;
        wilcoxoncount = pairs;
        for (auto& column : wilcoxoncolumn) column.assign(static_cast<size_t>(total + pairs + 2), 0.0);
        wilcoxoncolumn[0][1] = 0.5;
        wilcoxoncurrent = 0;
        for (int m = 2; m <= pairs; ++m) {
            int next = m % 2 == 0 ? 1 : 0;
            auto& cur = wilcoxoncolumn[wilcoxoncurrent];
            auto& out = wilcoxoncolumn[next];
            for (int t = 0; t <= m * (m + 1) / 2; ++t)
                out[static_cast<size_t>(t)] =
                    (cur[static_cast<size_t>(t + m)] + cur[static_cast<size_t>(std::abs(t - m))]) / 2;
            wilcoxoncurrent = next;
        }
    }
    const auto& table = wilcoxoncolumn[wilcoxoncurrent];
    double top = std::floor(w);
    if (top < -static_cast<double>(total)) return 0;
    long last = top > static_cast<double>(total) ? total : static_cast<long>(top);
    double sum = 0;
    for (long s = -total; s <= last; ++s) sum += table[static_cast<size_t>(std::labs(s))];
    return sum;
}

} // namespace expressions
