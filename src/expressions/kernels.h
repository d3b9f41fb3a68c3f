// Numerical kernels of the statistics library. They check no domain: the distribution
// functions refuse bad arguments before calling them. Arithmetic faults raise the engine's
// error numbers (errors.h).
#pragma once

namespace expressions {

double lanczos(double x, bool logflag); // gamma(x), or ln gamma(x) with logflag
double lngamma(double x);
double gammafn(double x);
double norminvcore(double p); // standard normal quantile (AS 111), 0 < p < 1

// x! as gamma(x + 1); whole x gives a whole result. Arithmetic errors reach the caller.
double factorial(double x);
// mean + sd * z(area); area 0 and 1 give -1e99 and 1e99; error 1 outside 0..1 or for sd <= 0.
double invnorm(double area, double mean, double sd);

double normcdfcore(double x);                     // standard normal P(Z <= x) (AS 66)
double tcdfcore(double x, double df);             // Student t P(T <= x)
double betafrac(double x, double a, double b);    // incomplete beta continued fraction, over a
double gammaseries(double x, double a, double s); // regularised lower gamma P(a, s * x)
double chicdfcore(double x, double k);            // chi-square distribution function, x >= 0
double betainc(double x, double p, double q);     // regularised incomplete beta I_x(p, q) (AS 63)
double lnbeta(double p, double q);
double betafn(double p, double q);
double fcdfcore(double x, double df1, double df2); // F distribution function, x >= 0
double wilcoxoncdf(double w, double n);            // P(S <= w) for the signed-rank sum of n pairs

// Decisions on decimal data. A value typed in decimals is seldom exact in binary, so a
// difference or a quotient that should be whole or equal can come out a hair beside it (0.3 / 0.1
// is 2.9999999999999996). These take such a number at 12 significant digits, counted on the
// scale of the values it came from, before it is compared or floored.
// x rounded to `digits` significant digits counted from the leading digit of scale, as the
// double nearest to that decimal number; x itself when x or scale is 0 or not finite.
double decimalround(double x, double scale, int digits);
// The class of x for classes of width c from the boundary b: floor((x - b) / c), the quotient
// taken at 12 significant digits, so that a value on a boundary belongs to the class above it.
double classindex(double x, double b, double c);
// b - a at 12 significant digits on the scale of a and b: equal decimal differences
// (5.3 - 5.1 and 7.4 - 7.2) give the same double, and equal values give 0.
double decimaldifference(double a, double b);

// The series and continued fractions give up after this many rounds with error 1, so that
// no argument can keep them running.
inline constexpr int seriesroundcap = 100000;

struct kernelstate {
    // Exact Wilcoxon tables built so far (the table is kept for the last count of pairs).
    int wilcoxonbuilds = 0;
};
inline kernelstate kernelcounts;

} // namespace expressions
