#include "expressions/distributions.h"

#include <cmath>

#include "expressions/errors.h"
#include "expressions/kernels.h"

namespace expressions {

namespace {
constexpr double econst = 2.71828182845905;
constexpr double piconst = 3.14159265358979;

void refuseif(bool bad) {
    if (bad) raise(errbadinput);
}
} // namespace

double binomcdf(double n, double p, double k) {
    n = std::floor(n);
    k = std::floor(k);
    refuseif(p < 0 || p > 1 || n < 0 || k < 0 || k > n);
    if (k == n) return 1;
    return betainc(1 - p, n - k, k + 1);
}

double halfbinomcdf(double n, double k) {
    n = std::floor(n);
    k = std::floor(k);
    refuseif(n < 0 || k < 0 || k > n);
    if (k == n) return 1;
    if (n > 62) return binomcdf(n, 0.5, k);
    // C(n, j) * (n - j) stays below 2^64 up to n = 62, and so does the sum, at most 2^n.
    const auto trials = static_cast<unsigned long long>(n);
    unsigned long long term = 1, sum = 1;
    for (unsigned long long j = 0; j < static_cast<unsigned long long>(k); ++j) {
        term = term * (trials - j) / (j + 1);
        sum += term;
    }
    return std::ldexp(static_cast<double>(sum), -static_cast<int>(trials));
}

double binompdf(double n, double p, double k) {
    n = std::floor(n);
    k = std::floor(k);
    refuseif(p < 0 || p > 1 || n < 0 || k < 0 || k > n);
    double v = binomcdf(n, p, k);
    if (k > 0) v = csub(v, binomcdf(n, p, k - 1));
    return v;
}

double geometcdf(double p, double k) {
    k = std::floor(k < 0 ? 0 : k);
    refuseif(p < 0 || p > 1);
    return csub(1, cpow(1 - p, k));
}

// Below one trial the first success cannot have come: the density is 0 there, as the
// distribution function is.
double geometpdf(double p, double k) {
    k = std::floor(k < 0 ? 0 : k);
    refuseif(p < 0 || p > 1);
    if (k < 1) return 0;
    return cmul(p, cpow(1 - p, k - 1));
}

double poissonpdf(double lambda, double k) {
    refuseif(lambda < 0 || k < 0);
    return cdiv(cmul(cpow(econst, -lambda), cpow(lambda, k)), gammafn(k + 1));
}

double poissoncdf(double lambda, double k) {
    refuseif(lambda < 0 || k < 0);
    return 1 - gammaseries(1, k + 1, lambda);
}

double normalpdf(double x, double mean, double sd) {
    refuseif(sd <= 0);
    double z = cdiv(csub(x, mean), sd);
    return cmul(cdiv(1, cmul(2.506628274631, sd)), cpow(econst, cmul(-0.5, cmul(z, z))));
}

double normalcdf(double lo, double hi, double mean, double sd) {
    refuseif(sd <= 0);
    return normcdfcore(cdiv(csub(hi, mean), sd)) - normcdfcore(cdiv(csub(lo, mean), sd));
}

double tpdf(double x, double df) {
    refuseif(df <= 0);
    if (df > 2000000) return normalpdf(x, 0, 1);
    double v = cdiv(cexp(lngamma((df + 1) / 2) - lngamma(df / 2)), csqrt(cmul(piconst, df)));
    return cmul(v, cpow(cadd(1, cdiv(cmul(x, x), df)), -0.5 * (df + 1)));
}

double tcdf(double lo, double hi, double df) {
    refuseif(df <= 0);
    return tcdfcore(hi, df) - tcdfcore(lo, df);
}

double chipdf(double x, double df) {
    double k = std::floor(df);
    refuseif(k < 1 || x < 0);
    if (x == 0) return 0;
    double v = cdiv(cpow(0.5, k / 2), gammafn(k / 2));
    v = cmul(v, cpow(x, k / 2 - 1));
    return cmul(v, cpow(econst, -x / 2));
}

double chicdf(double lo, double hi, double df) {
    refuseif(df < 1 || lo < 0 || hi < 0);
    double k = std::floor(df);
    return chicdfcore(hi, k) - chicdfcore(lo, k);
}

// Degrees of freedom of 0 or less have no F distribution; the series would not end.
double fpdf(double x, double df1, double df2) {
    refuseif(x < 0 || df1 <= 0 || df2 <= 0);
    if (x == 0) return 0;
    double u = cmul(df1, x);
    u = cdiv(u, cadd(u, df2));
    double v = cmul(cpow(u, df1 / 2), cpow(1 - u, df2 / 2));
    v = cdiv(v, x);
    return cdiv(v, betafn(df1 / 2, df2 / 2));
}

double fcdf(double lo, double hi, double df1, double df2) {
    refuseif(lo < 0 || hi < 0 || df1 <= 0 || df2 <= 0);
    return fcdfcore(hi, df1, df2) - fcdfcore(lo, df1, df2);
}

double ncr(double n, double r) {
    n = std::floor(n);
    r = std::floor(r);
    refuseif(n < 0 || r < 0 || n < r);
    if (r > n / 2) r = n - r;
    double v = 1;
    for (double i = 0; i <= r - 1; ++i) {
        v = cmul(v, n - i);
        v = cdiv(v, r - i);
    }
    return v;
}

double npr(double n, double r) {
    n = std::floor(n);
    r = std::floor(r);
    refuseif(n < 0 || r < 0 || n < r);
    double v = 1;
    for (double i = 0; i <= r - 1; ++i) v = cmul(v, n - i);
    return v;
}

double inversesearch(const std::function<double(double)>& f, double area, double start, double lower, double upper,
                     bool increasing) {
    double best = 1e-15, step = 1, x = start;
    int up = 0, down = 0;
    double xl = 0, fl = 0, xu = 0, fu = 0;
    for (int round = 0;; ++round) {
        if (round >= searchroundcap) raise(errbadinput);
        double fx = f(x);
        double err = std::fabs(area - fx);
        if (err < area * 1e-15 || step < std::fabs(x) * 1e-15 || err == best) return x;
        best = err < best ? err : best;
        bool below = increasing ? fx < area : fx > area;
        if (below) {
            xl = x;
            fl = fx;
            x = x + step < upper ? x + step : upper;
            ++up;
        } else {
            xu = x;
            fu = fx;
            x = x - step > lower ? x - step : lower;
            ++down;
        }
        if (up > 0 && down > 0) {
            x = cadd(xl, cmul(cdiv(area - fl, fu - fl), xu - xl));
            if (x > upper) x = upper;
            if (x < lower) x = lower;
            double a = std::fabs(xu - x), b = std::fabs(xl - x);
            step = (a > b ? a : b) / 6.28318530717959;
            up = down = 0;
        }
        if (up > 2 || down > 2) {
            double grown = step * piconst, cap = upper / 6.28318530717959;
            step = grown < cap ? grown : cap;
        }
    }
}

double invt(double area, double df) {
    refuseif(area < 0 || area > 1 || df < 0);
    if (area == 0) return -1e99;
    if (area == 1) return 1e99;
    return inversesearch([df](double x) { return tcdf(-1e99, x, df); }, area, 0, -1e99, 1e99, true);
}

double invchi(double area, double df) {
    double k = std::floor(df);
    refuseif(area < 0 || area > 1 || k < 1);
    if (area == 0) return 0;
    if (area == 1) return 1e99;
    return inversesearch([k](double x) { return chicdf(0, x, k); }, area, 1, 0, 1e99, true);
}

double invf(double area, double df1, double df2) {
    refuseif(area < 0 || area > 1 || df1 <= 0 || df2 <= 0);
    if (area == 0) return 0;
    if (area == 1) return 1e99;
    return inversesearch([df1, df2](double x) { return fcdf(0, x, df1, df2); }, area, 1, 0, 1e99, true);
}

double invpoisson(double area, double k) {
    refuseif(area < 0 || area > 1 || k < 0);
    if (area == 0) return 1e99;
    if (area == 1) return 0;
    return inversesearch([k](double x) { return poissoncdf(x, k); }, area, 1, 0, 1e99, false);
}

} // namespace expressions
