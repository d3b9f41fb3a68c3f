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

// The series and continued fractions give up after this many rounds with error 1, so that
// no argument can keep them running.
inline constexpr int seriesroundcap = 100000;

struct kernelstate {
    // Exact Wilcoxon tables built so far (the table is kept for the last count of pairs).
    int wilcoxonbuilds = 0;
};
inline kernelstate kernelcounts;

} // namespace expressions
