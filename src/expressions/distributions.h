// Distribution functions of the formula language and their inverses. Each routine cuts its
// count arguments to whole numbers where the language says so, refuses arguments outside
// its domain with error 1 and computes its value with the kernels.
#pragma once
#include <functional>

namespace expressions {

double binompdf(double n, double p, double k);
double binomcdf(double n, double p, double k);
// binomcdf(n, 0.5, k) as the sum of the whole numbers C(n, j) for j up to k over 2^n, rounded
// once, so that the exact dyadic probabilities of up to 62 trials stay exact (12/2048 and not a
// hair below it); beyond 62 trials binomcdf. Refuses what binomcdf refuses.
double halfbinomcdf(double n, double k);
double geometpdf(double p, double k);
double geometcdf(double p, double k);
double poissonpdf(double lambda, double k);
double poissoncdf(double lambda, double k);
double normalpdf(double x, double mean = 0, double sd = 1);
double normalcdf(double lo, double hi, double mean = 0, double sd = 1);
double tpdf(double x, double df);
double tcdf(double lo, double hi, double df);
double chipdf(double x, double df);
double chicdf(double lo, double hi, double df);
double fpdf(double x, double df1, double df2);
double fcdf(double lo, double hi, double df1, double df2);
double ncr(double n, double r);
double npr(double n, double r);

double invt(double area, double df);
double invchi(double area, double df);
double invf(double area, double df1, double df2);
double invpoisson(double area, double k);

// The search shared by the inverses: walks from start with a growing step until the area is
// bracketed, then interpolates between the latest points on either side. increasing tells
// whether f grows with x. Gives up with error 1 after searchroundcap evaluations.
double inversesearch(const std::function<double(double)>& f, double area, double start, double lower, double upper,
                     bool increasing);
inline constexpr int searchroundcap = 10000;

} // namespace expressions
