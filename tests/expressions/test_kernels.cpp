/*
 * Checks the numerical functions beneath the formulas: normal, t, chi-square, F, beta and gamma
 * kernels, the distributions built on them, their inverses, and the rounding of decimal data.
 * Expected values come from closed forms, exact fractions or the tables in reference_values.h,
 * each with a tolerance suited to the method. Comparisons with EXPECT_EQ are deliberate: there the
 * result must be that very double. Bad arguments are expected to throw an apperror, whose number
 * errorof extracts.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>

#include "expressions/distributions.h"
#include "expressions/errors.h"
#include "expressions/kernels.h"
#include "reference_values.h"
#include "support/watchdog.h"

using namespace expressions;

namespace {

// Returns 0 when nothing was thrown, so 0 cannot serve as an expected error. An exception of
// another type passes through and fails the test.
int errorof(const std::function<void()>& f) {
    try {
        f();
    } catch (const apperror& e) {
        return e.number;
    }
    return 0;
}

// |a - b| <= tol * max(1, |b|): relative for large values, absolute near zero.
void expectnear(double a, double b, double tol, const char* what, double arg) {
    // A NaN on either side fails, since comparisons with NaN are false. An infinite reference
    // would fail as well, because infinity minus infinity is NaN.
    EXPECT_LE(std::fabs(a - b), tol * std::max(1.0, std::fabs(b))) << what << " at " << arg << ": " << a << " vs " << b;
}

} // namespace

// Pins values that follow from theory or that callers can rely on exactly, above all at the ends
// of the ranges and where a function changes its method.
TEST(kernels, thestatedexactvalues) {
    EXPECT_EQ(normcdfcore(0), 0.5);
    // The cut-off lies just beyond 7: at 7 the tail is still computed, and past it the result is
    // exactly 1 or 0.
    EXPECT_LT(normcdfcore(7), 1);
    EXPECT_EQ(normcdfcore(7.0000001), 1);
    EXPECT_EQ(normcdfcore(-7.0000001), 0);
    EXPECT_NEAR(normcdfcore(1.28), 0.8997274320, 5e-11);
    // Checks the join at 1.28. The density there is about 0.1758, so a step of 1e-7 may add only
    // 1.76e-8: 0.8997274320 becomes 0.8997274496.
    EXPECT_NEAR(normcdfcore(1.2800001), 0.8997274496, 5e-11);
    EXPECT_NEAR(normcdfcore(1.96), 0.9750021, 5e-8);
    EXPECT_EQ(norminvcore(0.5), 0);
    EXPECT_NEAR(norminvcore(0.9), 1.2815516, 5e-8);
    EXPECT_NEAR(norminvcore(0.975), 1.9599640, 5e-8);
    // Exact equality: the two tails have to mirror each other to the last bit.
    EXPECT_EQ(norminvcore(0.025), -norminvcore(0.975));
    EXPECT_EQ(tcdfcore(0, 3.5), 0.5);
    // With so many degrees of freedom the t distribution must return the normal value itself, not
    // just something close.
    EXPECT_EQ(tcdfcore(1.3, 300000000), normcdfcore(1.3));
    // With one degree of freedom t is the Cauchy distribution, which has this closed form.
    EXPECT_NEAR(tcdfcore(2, 1), 0.5 + std::atan(2.0) / 3.14159265358979323846, 1e-13);
    EXPECT_NEAR(gammafn(5), 24, 24e-13); // the 15-digit Lanczos coefficients give 14 digits
    EXPECT_NEAR(lngamma(0.5), std::log(std::sqrt(3.14159265358979323846)), 1e-13);
    EXPECT_EQ(errorof([] { gammafn(0); }), errdivzero);
    EXPECT_EQ(gammaseries(0, 2.5, 0.5), 0);
    EXPECT_EQ(gammaseries(1, 2.5, 0), 0);
    // With two degrees of freedom chi-square has the closed form 1 - exp(-x/2), an independent
    // check over small and large x.
    for (double x : {0.1, 1.0, 4.0, 20.0}) EXPECT_NEAR(chicdfcore(x, 2), 1 - std::exp(-x / 2), 1e-14);
    EXPECT_NEAR(chicdfcore(3.841458820694124, 1), 0.95, 1e-13);
    EXPECT_LE(chicdfcore(1000, 3), 1);
    EXPECT_EQ(betainc(0, 2, 3), 0);
    EXPECT_EQ(betainc(1, 2, 3), 1);
    EXPECT_NEAR(betainc(0.5, 2, 2), 0.5, 1e-15);
    // The same number as binomcdf(10, 0.5, 5): (1 + 10 + 45 + 120 + 210 + 252) / 1024 = 638 /
    // 1024.
    EXPECT_NEAR(betainc(0.5, 5, 6), 0.623046875, 1e-14);
}

// Arguments for which a series would not end, or would need millions of rounds, end with
// error 1 after the round cap instead of freezing the program.
TEST(kernels, seriesgiveupafterthecap) {
    struct {
        const char* what;
        std::function<double()> call;
    } cases[] = {
        {"betainc with negative p and q", [] { return betainc(0.5, -7.5, -7.5); }},
        {"fcdfcore with negative degrees of freedom", [] { return fcdfcore(1, -7.5, -7.5); }},
        {"betainc with huge p and q", [] { return betainc(0.5, 1e12, 1e12); }},
        {"gammaseries with a huge shape", [] { return gammaseries(1e12, 1e12, 1); }},
        {"binomcdf with 1e9 trials", [] { return binomcdf(1e9, 0.5, 5e8); }},
    };
    // The bound only stops a series that would not end from blocking the suite.
    testsupport::watchdog guard("series", std::chrono::seconds(120));
    for (const auto& c : cases) {
        guard.arm(c.what);
        // The value is dropped; what counts is that the call ends by throwing, and with this
        // number.
        EXPECT_EQ(errorof([&] { c.call(); }), errbadinput) << c.what;
    }
    // Below the cap the series still serve counts in the millions; at this size the difference
    // of log-gammas near 1e8 leaves about eight digits.
    for (const auto& r : reference::largebinomcdfrefs)
        expectnear(binomcdf(r[0], r[1], r[2]), r[3], 1e-7, "binomcdf", r[0]);
}

// For n pairs the statistic is the sum of the ranks 1 to n, each with a plus or minus sign, all
// 2^n sign patterns being equally likely. With n = 3 two of eight patterns give -4 or less, hence
// 0.25, and five give 0 or less, hence 0.625. Below the smallest sum the result is 0 (-56 for n =
// 10, where the minimum is -55), above the largest 1.
TEST(kernels, wilcoxondistribution) {
    struct {
        double w, n, expected;
    } cases[] = {
        {-1, 1, 0.5},  {1, 1, 1},         {-2, 1, 0},    {-6, 3, 0.125}, {-4, 3, 0.25},
        {0, 3, 0.625}, {-11, 10, 0.3125}, {1000, 10, 1}, {-56, 10, 0},
    };
    for (const auto& c : cases) EXPECT_NEAR(wilcoxoncdf(c.w, c.n), c.expected, 1e-15) << c.w << "," << c.n;
    // Exact up to 50 pairs, the normal approximation above.
    EXPECT_EQ(wilcoxoncdf(-100, 51), normcdfcore(-100 / std::sqrt(51.0 * 52 * 103 / 6)));
    // At 50 pairs the exact distribution is still in use, so it must differ from the normal value
    // with variance 50*51*101/6 = 42925.
    EXPECT_NE(wilcoxoncdf(-100, 50), normcdfcore(-100 / std::sqrt(50.0 * 51 * 101 / 6)));
    // Only the table for the latest n is kept: 10, 12 and 10 again cost three builds, and the
    // following call with 10 costs none. The order of calls matters here. The preceding call used
    // n = 50, so the first 10 cannot find its table ready.
    int before = kernelcounts.wilcoxonbuilds;
    wilcoxoncdf(0, 10);
    wilcoxoncdf(0, 12);
    wilcoxoncdf(0, 10);
    EXPECT_EQ(kernelcounts.wilcoxonbuilds, before + 3);
    wilcoxoncdf(3, 10);
    EXPECT_EQ(kernelcounts.wilcoxonbuilds, before + 3);
    EXPECT_EQ(errorof([] { wilcoxoncdf(0, 0); }), errbadinput);
}

// AS 66 is good to about 1e-9 absolute; AS 111 to a few 1e-9 in the centre (|p - 0.5| <= 0.42),
// 2e-7 relative down to p = 0.001 and some 1e-5 relative in the far tails.
TEST(kernels, normalkernelsagreewithscipy) {
    for (const auto& r : reference::normcdfrefs) EXPECT_NEAR(normcdfcore(r[0]), r[1], 1e-9) << r[0];
    for (const auto& r : reference::norminvrefs) {
        double p = r[0];
        // Picks the band for p: 0.5 is held to 3e-9, 0.05 to 2e-7 and 0.0001 to 3e-5. As
        // expectnear scales by max(1, |b|), these are absolute for quantiles within 1 of zero and
        // relative beyond.
        double tol = (p > 0.08 && p < 0.92) ? 3e-9 : (p >= 1e-3 && p <= 1 - 1e-3 ? 2e-7 : 3e-5);
        expectnear(norminvcore(p), r[1], tol, "norminvcore", p);
    }
}

TEST(kernels, tchifbetagammaagreewithscipy) {
    // Large degrees of freedom lose digits in the difference of two large log-gammas.
    for (const auto& r : reference::tcdfrefs) expectnear(tcdfcore(r[0], r[1]), r[2], 1e-12, "tcdfcore", r[0]);
    for (const auto& r : reference::chicdfrefs) expectnear(chicdfcore(r[0], r[1]), r[2], 1e-13, "chicdfcore", r[0]);
    for (const auto& r : reference::fcdfrefs) expectnear(fcdfcore(r[0], r[1], r[2]), r[3], 1e-13, "fcdfcore", r[0]);
    for (const auto& r : reference::betaincrefs) expectnear(betainc(r[0], r[1], r[2]), r[3], 1e-13, "betainc", r[0]);
    for (const auto& r : reference::lngammarefs) expectnear(lngamma(r[0]), r[1], 1e-13, "lngamma", r[0]);
    for (const auto& r : reference::gammarefs) {
        double tol = r[0] < 0 ? 1e-11 : 1e-13;
        // Purely relative, unlike expectnear: gamma can be tiny at negative arguments, and there
        // an absolute floor would let a wrong value pass.
        EXPECT_LE(std::fabs(gammafn(r[0]) - r[1]), tol * std::fabs(r[1])) << "gammafn at " << r[0];
    }
}

// Each reference row holds the arguments in call order and the expected value last. The binomial
// lines label a failure with k, the third argument; the others use the first.
TEST(distributions, agreewithscipy) {
    for (const auto& r : reference::binomcdfrefs) expectnear(binomcdf(r[0], r[1], r[2]), r[3], 1e-13, "binomcdf", r[2]);
    for (const auto& r : reference::binompdfrefs) expectnear(binompdf(r[0], r[1], r[2]), r[3], 1e-13, "binompdf", r[2]);
    for (const auto& r : reference::poissoncdfrefs) expectnear(poissoncdf(r[0], r[1]), r[2], 1e-13, "poissoncdf", r[0]);
    for (const auto& r : reference::poissonpdfrefs) expectnear(poissonpdf(r[0], r[1]), r[2], 1e-12, "poissonpdf", r[0]);
    for (const auto& r : reference::normalpdfrefs)
        expectnear(normalpdf(r[0], r[1], r[2]), r[3], 1e-13, "normalpdf", r[0]);
    for (const auto& r : reference::tpdfrefs) expectnear(tpdf(r[0], r[1]), r[2], 1e-12, "tpdf", r[0]);
    for (const auto& r : reference::chipdfrefs) expectnear(chipdf(r[0], r[1]), r[2], 1e-12, "chipdf", r[0]);
    for (const auto& r : reference::fpdfrefs) expectnear(fpdf(r[0], r[1], r[2]), r[3], 1e-12, "fpdf", r[0]);
}

// The tolerance is wider than for the forward functions, because an inverse also carries the error
// of finding the point where the area is met.
TEST(distributions, inversesagreewithscipy) {
    for (const auto& r : reference::invtrefs) expectnear(invt(r[0], r[1]), r[2], 1e-9, "invt", r[0]);
    for (const auto& r : reference::invchirefs) expectnear(invchi(r[0], r[1]), r[2], 1e-9, "invchi", r[0]);
    for (const auto& r : reference::invfrefs) expectnear(invf(r[0], r[1], r[2]), r[3], 1e-9, "invf", r[0]);
    for (const auto& r : reference::invpoissonrefs) expectnear(invpoisson(r[0], r[1]), r[2], 1e-9, "invpoisson", r[0]);
}

// Decisions on decimal data: a quotient or a difference that is whole or equal in the decimals
// typed counts as such. Expected values from exact fractions (make_decimal_reference.py).
TEST(kernels, decimaldecisions) {
    // x is the value, b the start of the first class and c the class width; expected is the whole
    // number of widths from b to x, rounded down.
    struct classcase {
        double x, b, c, expected;
    };
    // In doubles 0.3 / 0.1 is 2.9999999999999996, and a plain floor would put the value in class 2
    // instead of 3. Real shortfalls must survive: 0.29999 stays in class 2. Rounding goes
    // downwards, not towards zero, so -0.31 gives -4.
    const classcase classes[] = {
        {0.3, 0, 0.1, 3},     {36.6, 36.5, 0.1, 1},     {38.5, 36.5, 0.1, 20},      {37.3, 36.4, 0.2, 4},
        {-1.2, -1.3, 0.1, 1}, {-0.05, -1.25, 0.05, 24}, {0.29999, 0, 0.1, 2},       {36.59999999, 36.5, 0.1, 0},
        {-0.3, 0, 0.1, -3},   {-0.31, 0, 0.1, -4},      {12345.6, 12345.4, 0.1, 2}, {1234567.8, 0, 0.1, 12345678},
        {0, -2.5, 0.05, 50},
    };
    for (const auto& t : classes)
        EXPECT_EQ(classindex(t.x, t.b, t.c), t.expected) << t.x << " from " << t.b << " by " << t.c;

    // Equal decimal differences give the same double, on any scale of the values.
    struct differencecase {
        double a, b, expected;
    };
    // The result is b - a. In doubles 5.3 - 5.1 is 0.20000000000000018, which must come back as
    // 0.2, so that equal steps in the data compare as equal. A small difference next to zero is
    // kept, as in 0 to 1e-6.
    const differencecase differences[] = {
        {5.1, 5.3, 0.2},     {7.2, 7.4, 0.2},       {105.1, 105.3, 0.2}, {12345.4, 12345.6, 0.2},
        {-1.25, -1.1, 0.15}, {2.05, 1.9, -0.15},    {0.1, 0.3, 0.2},     {0.3, 0.30000000000000004, 0},
        {36.5, 36.5, 0},     {-2.44, -2.49, -0.05}, {0, 1e-6, 1e-6},     {1e300, 1e300, 0},
    };
    for (const auto& t : differences) EXPECT_EQ(decimaldifference(t.a, t.b), t.expected) << t.b << " - " << t.a;

    // Rounding to significant digits on a scale: the nearest double to the decimal.
    EXPECT_EQ(decimalround(0.20000000000000018, 7.4, 12), 0.2);
    EXPECT_EQ(decimalround(2.9999999999999996, 3, 12), 3);
    EXPECT_EQ(decimalround(123456.78, 123456.78, 3), 123000);
    // The digits count from the scale, not from the value: six digits on the scale 1 mean five
    // decimals, which leaves -0.00012.
    EXPECT_EQ(decimalround(-0.000123456, 1, 6), -0.00012);
    EXPECT_EQ(decimalround(1e-320, 1e-320, 12), 1e-320); // far below any data: kept
    // A class width of 0 has no valid index; a NaN or an infinity is accepted, an exception is
    // not.
    EXPECT_TRUE(std::isnan(classindex(1, 0, 0)) || std::isinf(classindex(1, 0, 0)));
}

// The fair-coin binomial sums are the exact fractions rounded once (12/2048 and not a hair
// below); beyond 62 trials they are binomcdf. Values from exact fractions.
TEST(distributions, halfbinomcdfisexactforupto62trials) {
    struct binomcase {
        double n, k, expected;
    };
    // With 8 trials and k = 1 the sum is (1 + 8) / 256 = 0.03515625. For 53 trials, k = 26 splits
    // the distribution evenly and gives exactly 0.5. The row 62, 61 is 1 - 2^-62, which is nearer
    // to 1.0 than to any other double.
    const binomcase cases[] = {
        {11, 1, 0.005859375},
        {8, 1, 0.03515625},
        {9, 2, 0.08984375},
        {7, 2, 0.2265625},
        {10, 0, 0.0009765625},
        {20, 9, 0.41190147399902344},
        {53, 26, 0.5},
        {62, 30, 0.4495381568264295},
        {62, 0, 2.168404344971009e-19},
        {62, 61, 1.0},
        {1, 0, 0.5},
    };
    for (const auto& t : cases) EXPECT_EQ(halfbinomcdf(t.n, t.k), t.expected) << t.n << " " << t.k;
    EXPECT_EQ(halfbinomcdf(11.9, 1.5), 0.005859375); // counts cut to whole numbers
    EXPECT_EQ(halfbinomcdf(5, 5), 1);
    // Past the limit the two functions must agree to the last bit, not merely closely.
    EXPECT_EQ(halfbinomcdf(100, 40), binomcdf(100, 0.5, 40));
    EXPECT_EQ(errorof([] { halfbinomcdf(5, 6); }), errbadinput);
    EXPECT_EQ(errorof([] { halfbinomcdf(-1, 0); }), errbadinput);
    EXPECT_EQ(errorof([] { halfbinomcdf(5, -1); }), errbadinput);
}

// Covers ordinary values first, then a table of arguments that must be refused, each with its own
// error number.
TEST(distributions, thestatedvaluesanddomains) {
    EXPECT_NEAR(binomcdf(10, 0.5, 5), 0.623046875, 1e-14);
    EXPECT_EQ(binomcdf(10, 0.3, 10), 1);
    EXPECT_NEAR(binompdf(10, 0.5, 0), 0.0009765625, 1e-16);
    EXPECT_EQ(binomcdf(10, 0, 3), 1);
    EXPECT_EQ(binomcdf(10, 1, 3), 0);
    // Trials and successes are cut to whole numbers, not rounded: 10.9 counts as 10 and 5.9 as 5.
    EXPECT_EQ(binomcdf(10.9, 0.5, 5.9), binomcdf(10, 0.5, 5));
    EXPECT_NEAR(geometcdf(0.2, 3), 0.488, 1e-15);
    EXPECT_EQ(geometcdf(0.2, -5), 0);
    EXPECT_NEAR(geometpdf(0.2, 3), 0.128, 1e-15);
    EXPECT_EQ(geometpdf(0.2, 0), 0);
    EXPECT_NEAR(poissonpdf(2, 3), 0.1804470, 5e-8);
    EXPECT_NEAR(poissoncdf(2, 3), 0.8571235, 5e-8);
    EXPECT_EQ(poissoncdf(0, 0), 1);
    EXPECT_NEAR(poissonpdf(0, 0), 1, 1e-13);
    EXPECT_NEAR(normalpdf(0, 0, 1), 0.3989423, 5e-8);
    EXPECT_NEAR(normalcdf(-1.96, 1.96, 0, 1), 0.9500042, 5e-8);
    // Swapped bounds are not reordered; the area comes out negative, here about -0.3413.
    EXPECT_LT(normalcdf(1, 0, 0, 1), 0);
    EXPECT_EQ(invnorm(0.5, 10, 2), 10);
    // 1e99 and -1e99 stand for the infinities, as results here and as bounds in tcdf below.
    EXPECT_EQ(invnorm(1, 10, 2), 1e99);
    EXPECT_EQ(invnorm(0, 10, 2), -1e99);
    EXPECT_NEAR(tpdf(0, 1), 0.3183099, 5e-8);
    EXPECT_NEAR(tcdf(-1e99, 2.228, 10), 0.974994, 5e-7);
    EXPECT_EQ(chipdf(0, 2), 0);
    EXPECT_NEAR(chicdf(0, 3.841458820694124, 1), 0.95, 1e-13);
    EXPECT_EQ(chicdf(0, 1, 1.9), chicdf(0, 1, 1));
    EXPECT_EQ(fpdf(0, 5, 10), 0);
    EXPECT_NEAR(fcdf(0, 3, 5, 10), 0.9344424, 5e-8);
    EXPECT_EQ(ncr(5, 2), 10);
    EXPECT_EQ(ncr(5.9, 2.2), 10);
    EXPECT_EQ(ncr(5, 5), 1);
    EXPECT_EQ(npr(5, 2), 20);
    EXPECT_EQ(npr(5, 0), 1);
    EXPECT_EQ(factorial(5), 120);
    // Arguments that are not whole go through gamma(x + 1): 0.5! is half the square root of pi,
    // and -1.5! is gamma(-0.5), minus twice that root.
    EXPECT_NEAR(factorial(0.5), 0.8862269, 5e-8);
    EXPECT_NEAR(factorial(-1.5), -3.5449077, 5e-7);
    // Compared as a ratio, since an absolute tolerance means nothing near 1e243. It is the last
    // whole number accepted; 142 is refused below.
    EXPECT_NEAR(factorial(141) / 1.8981e243, 1, 1e-4);

    // Not every refusal is errbadinput: factorial reports -1 as a division by zero but -9 as an
    // invalid call, and npr(1000, 500) has valid arguments whose result is too large for a double.
    struct {
        const char* what;
        std::function<void()> call;
        int error;
    } refusals[] = {
        {"binomcdf k > n", [] { binomcdf(5, 0.5, 6); }, errbadinput},
        {"binomcdf p > 1", [] { binomcdf(5, 1.5, 2); }, errbadinput},
        {"geometpdf p > 1", [] { geometpdf(1.2, 3); }, errbadinput},
        {"poissoncdf k < 0", [] { poissoncdf(2, -1); }, errbadinput},
        {"normalpdf sd 0", [] { normalpdf(0, 0, 0); }, errbadinput},
        {"invnorm area > 1", [] { invnorm(1.5, 0, 1); }, errbadinput},
        {"tcdf df 0", [] { tcdf(0, 1, 0); }, errbadinput},
        {"chicdf df < 1", [] { chicdf(0, 1, 0.5); }, errbadinput},
        {"fpdf x < 0", [] { fpdf(-1, 5, 10); }, errbadinput},
        {"fpdf df 0", [] { fpdf(1, 0, 10); }, errbadinput},
        {"fcdf negative df", [] { fcdf(0, 1, -7.5, -7.5); }, errbadinput},
        {"ncr n < r", [] { ncr(2, 5); }, errbadinput},
        {"factorial 142", [] { factorial(142); }, erroverflow},
        {"factorial -1", [] { factorial(-1); }, errdivzero},
        {"factorial -9", [] { factorial(-9); }, errinvalidcall},
        {"invchi df < 1", [] { invchi(0.95, 0.5); }, errbadinput},
        {"invpoisson k < 0", [] { invpoisson(0.5, -1); }, errbadinput},
        {"invt area > 1", [] { invt(1.2, 5); }, errbadinput},
        {"invt df 0", [] { invt(0.5, 0); }, errbadinput},
        {"invf df 0", [] { invf(0.5, 0, 3); }, errbadinput},
        {"npr overflow", [] { npr(1000, 500); }, erroverflow},
    };
    for (const auto& r : refusals) EXPECT_EQ(errorof(r.call), r.error) << r.what;
}

TEST(distributions, inversesearch) {
    struct {
        double area, df, expected, tol;
        int evaluations; // 0 when not checked
    } tcases[] = {
        {0.975, 10, 2.2281389, 5e-8, 16},
        {0.5, 10, 0, 0, 1},
        {0.025, 3, -3.1824463, 5e-8, 0},
        {0.9999, 1, 3183.0988, 5e-5, 0},
    };
    for (const auto& c : tcases) {
        // Counts how often the search evaluates the distribution, so that a change making it
        // slower shows up even when the result stays right. Area 0.5 is met at the starting point
        // 0, hence about one evaluation.
        int count = 0;
        double x = inversesearch(
            [&](double v) {
                ++count;
                return tcdf(-1e99, v, c.df);
            },
            c.area, 0, -1e99, 1e99, true);
        EXPECT_NEAR(x, c.expected, c.tol) << c.area;
        // invt must return the identical double, which ties it to this search with the same start
        // and bounds.
        EXPECT_EQ(x, invt(c.area, c.df));
        if (c.evaluations) {
            EXPECT_NEAR(count, c.evaluations, 1) << c.area;
        }
        EXPECT_LE(count, 40);
    }
    EXPECT_NEAR(invchi(0.95, 1), 3.8414588, 5e-8);
    EXPECT_NEAR(invchi(0.05, 10), 3.9402991, 5e-8);
    EXPECT_EQ(invchi(0.95, 1.7), invchi(0.95, 1));
    EXPECT_NEAR(invf(0.95, 5, 10), 3.3258345, 5e-8);
    EXPECT_EQ(invf(0, 5, 10), 0);
    EXPECT_EQ(invf(1, 5, 10), 1e99);
    // The unknown is the mean at which k or fewer events have the given probability. For k = 0
    // that is exp(-m) = 0.05, so m = 2.9957323.
    EXPECT_NEAR(invpoisson(0.5, 3), 3.6720607, 5e-8);
    EXPECT_NEAR(invpoisson(0.05, 0), 2.9957323, 5e-8);
    // The probability falls as the mean grows, so the ends are reversed compared with the other
    // inverses: area 0 gives 1e99 and area 1 gives 0.
    EXPECT_EQ(invpoisson(0, 3), 1e99);
    EXPECT_EQ(invpoisson(1, 3), 0);
    EXPECT_EQ(invt(0, 5), -1e99);
    EXPECT_EQ(invt(1, 5), 1e99);
    // The area 0 is answered before the degrees of freedom are checked; invt(0.5, 0) is refused in
    // the table above.
    EXPECT_EQ(invt(0, 0), -1e99);
    // A function that never reaches the area gives up instead of running on.
    EXPECT_EQ(errorof([] { inversesearch([](double) { return 0.5; }, 0.7, 0, -1e99, 1e99, true); }), errbadinput);
}
