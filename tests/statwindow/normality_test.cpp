// Normality statistics against reference numbers from statsmodels' normal_ad (see
// make_reference.py; the numbers are kept here as constants).
#include "statwindow/normality.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "statwindow/statcharts.h"

using statwindow::normalstats;
using statwindow::table;

namespace {

// Builds the named samples that the tests pass to normalitytest. A name that matches no branch
// gives an empty vector, so a name added to the reference table needs its own branch here.
std::vector<double> referenceset(const std::string& name) {
    std::vector<double> x;
    if (name == "ramp26")
        for (int i = 1; i <= 26; ++i) x.push_back(i);
    if (name == "ramp45")
        for (int i = 1; i <= 45; ++i) x.push_back(i);
    if (name == "squares40")
        for (int i = 1; i <= 40; ++i) x.push_back(double(i) * i);
    if (name == "cubes999")
        for (int i = 1; i <= 999; ++i) x.push_back(std::pow(i / 100.0, 3));
    if (name == "wave999")
        for (int i = 0; i < 999; ++i) x.push_back(std::sin(i * 0.7) * 10 + (i % 17));
    // 20 ones, 6 twos and 4 large values make 30, with a long right tail.
    if (name == "skew30") {
        x.assign(20, 1.0);
        x.insert(x.end(), 6, 2.0);
        x.insert(x.end(), {5.0, 9.0, 14.0, 30.0});
    }
    // 899 + 100 = 999 values, the largest count that still gets a p-value.
    if (name == "zeroones999") {
        x.assign(899, 0.0);
        x.insert(x.end(), 100, 1.0);
    }
    return x;
}

TEST(normality, pvaluesmatchthereference) {
    // name, statistic A, p-value
    const struct {
        const char* name;
        double a, p;
    } reference[] = {
        {"ramp26", 0.27991199864819194, 0.61584386242122924},
        {"squares40", 1.2829774771167592, 0.0021407684889880167},
        {"cubes999", 63.959646832091266, 0},
        {"wave999", 2.5473802006724782, 1.9662850406173304e-06},
        {"skew30", 7.3683890913072929, 1.7921894376052706e-18},
        {"ramp45", 0.48039495914535735, 0.22216078746067761},
        {"zeroones999", 328.95728343185715, 0},
    };
    for (const auto& r : reference) {
        normalstats s;
        // This call must come first: it fills s.n, which the second check passes on. The first
        // check runs the whole path from the data; the second starts from the reference A, so a
        // failure in the first alone points at the statistic rather than at the p-value formula.
        statwindow::normalitytest(table{referenceset(r.name)}, s, 0);
        EXPECT_NEAR(s.adpvalue, r.p, 1e-9) << r.name;
        EXPECT_NEAR(statwindow::adpfroma(r.a, s.n), r.p, 1e-9) << r.name;
    }
    // The fourth row of the approximation (a nearly normal sample of 50).
    EXPECT_NEAR(statwindow::adpfroma(0.020772016723462627, 50), 0.99998881953703078, 1e-9);
}

TEST(normality, pvaluealwayswithin0and1) {
    for (double a = 0; a < 400; a += 0.37) {
        const double p = statwindow::adpfroma(a, 999);
        EXPECT_GE(p, 0) << a;
        EXPECT_LE(p, 1) << a;
    }
    // The rows meet at their bounds: A* exactly 0.6, 0.34 and 0.2 take the higher row.
    EXPECT_DOUBLE_EQ(statwindow::adpfroma(0.6, 1e300), std::exp(1.2937 - 5.709 * 0.6 + 0.0186 * 0.36));
    // With n = 1e300 the correction for sample size vanishes in rounding, so the first argument is
    // A* itself and lands exactly on the bound.
    EXPECT_DOUBLE_EQ(statwindow::adpfroma(0.34, 1e300), std::exp(0.9177 - 4.279 * 0.34 - 1.38 * 0.34 * 0.34));
    EXPECT_DOUBLE_EQ(statwindow::adpfroma(0.2, 1e300), 1 - std::exp(-8.318 + 42.796 * 0.2 - 59.938 * 0.04));
}

TEST(normality, oneto10) {
    normalstats s;
    std::vector<double> v;
    for (int i = 1; i <= 10; ++i) v.push_back(i);
    const table t{v};
    statwindow::normalitytest(t, s, 0);
    EXPECT_EQ(s.n, 10);
    EXPECT_DOUBLE_EQ(s.mean, 5.5);
    // The squared deviations from 5.5 sum to 82.5: sqrt(82.5 / 10) = 2.87228 and sqrt(82.5 / 9) =
    // 3.02765.
    EXPECT_NEAR(s.popsd, 2.87228, 5e-6);
    EXPECT_NEAR(s.samplesd, 3.02765, 5e-6);
    // 5.5 ± 2.87 spans 2.63 to 8.37, which holds 3 to 8: six of ten values, as a percentage.
    EXPECT_DOUBLE_EQ(s.within1sd, 60);
    EXPECT_DOUBLE_EQ(s.within2sd, 100);
    // -1 marks "no p-value"; ten values are too few.
    EXPECT_EQ(s.adpvalue, -1);
    EXPECT_EQ(t[0], v); // the input keeps its order
}

TEST(normality, countsoutsidetherangegiveno_pvalue) {
    // The nearest counts on either side of the accepted range: ramp26 and the 999-value sets do
    // get a p-value.
    for (const int n : {25, 1000}) {
        std::vector<double> v;
        for (int i = 1; i <= n; ++i) v.push_back(i);
        normalstats s;
        statwindow::normalitytest(table{v}, s, 0);
        EXPECT_EQ(s.adpvalue, -1) << n;
    }
    // 999 values give one.
    normalstats s;
    statwindow::normalitytest(table{referenceset("wave999")}, s, 0);
    EXPECT_GT(s.adpvalue, -1);
}

TEST(normality, edgecases) {
    normalstats one;
    statwindow::normalitytest(table{{4.5}}, one, 0);
    EXPECT_EQ(one.n, 1);
    EXPECT_EQ(one.mean, 4.5);
    EXPECT_EQ(one.popsd, 0);
    // One value leaves n - 1 = 0 as divisor, so -1 stands for "no sample deviation", while the
    // population deviation is a true 0.
    EXPECT_EQ(one.samplesd, -1);
    EXPECT_EQ(one.within1sd, 100);
    EXPECT_EQ(one.adpvalue, -1);

    normalstats equal;
    statwindow::normalitytest(table{std::vector<double>(30, 5.0)}, equal, 0);
    EXPECT_EQ(equal.samplesd, 0);
    EXPECT_EQ(equal.within2sd, 100);
    // 30 values are enough by count; the zero deviation is what rules out a p-value, as nothing
    // can be standardised by it.
    EXPECT_EQ(equal.adpvalue, -1);

    // 59 zeros and one 1000: the distribution function reaches exactly 1 at the outlier.
    std::vector<double> outlier(59, 0.0);
    outlier.push_back(1000);
    normalstats raw;
    statwindow::normalitytest(table{outlier}, raw, 0);
    EXPECT_EQ(raw.adpvalue, -1);
    normalstats classes;
    // The same 60 values as a frequency table: the second column says how often each value in the
    // first occurs.
    statwindow::normalitytest(table{{0, 1000}, {59, 1}}, classes, -0.5);
    EXPECT_EQ(classes.adpvalue, -1);

    // meansd leaves the other fields alone.
    normalstats kept;
    // Marker values that the data 1, 2, 3 would not produce, so a write by meansd would show.
    kept.within1sd = 7;
    kept.adpvalue = 0.3;
    statwindow::meansd(table{{1, 2, 3}}, kept, 0);
    EXPECT_EQ(kept.within1sd, 7);
    EXPECT_EQ(kept.adpvalue, 0.3);
    EXPECT_EQ(kept.samplesd, 1);
}

TEST(normality, classdata) {
    // Coffee packs, batch 1, classes of width 2 from 484; the statistic takes the class mean and
    // the class standard deviation.
    std::vector<double> mids;
    // 485 to 515 in steps of 2 gives 16 midpoints, one for each frequency below.
    for (int m = 485; m <= 515; m += 2) mids.push_back(m);
    const std::vector<double> freq = {1, 2, 4, 20, 55, 89, 132, 201, 218, 130, 93, 31, 8, 6, 3, 1};
    normalstats s;
    // 484 is the lower bound of the first class, half a width below its midpoint 485.
    statwindow::normalitytest(table{mids, freq}, s, 484);
    EXPECT_EQ(s.n, 994);
    EXPECT_NEAR(s.mean, 499.78873239436621, 1e-9);
    EXPECT_NEAR(s.popsd, 4.0457188295659314, 1e-9);
    EXPECT_NEAR(s.samplesd, 4.047755436203639, 1e-9);
    EXPECT_NEAR(s.adpvalue, 0.061064392582580992, 1e-9);
    // Loose bounds around the roughly 68 % that a normal distribution has within one deviation.
    EXPECT_GT(s.within1sd, 60);
    EXPECT_LT(s.within1sd, 75);

    normalstats fraction;
    statwindow::normalitytest(table{{1, 3, 5}, {2, 2.5, 3}}, fraction, 0);
    // A frequency of 2.5 is no count of values, so there is no sample deviation even though n =
    // 7.5 is above 1.
    EXPECT_EQ(fraction.samplesd, -1);
    EXPECT_EQ(fraction.adpvalue, -1);
    EXPECT_EQ(fraction.n, 7.5);
}

TEST(chartgrid, steps) {
    const struct {
        // The steps are 1, 2 or 5 times a power of ten. For 0.0031, a step of 0.0001 would give 31
        // intervals; 0.0002 gives 15.5.
        double range, step;
    } cases[] = {{100, 10}, {5, 0.5}, {160, 20}, {35, 5}, {0.0031, 0.0002}, {25, 2}, {60, 5}, {7, 0.5}};
    // The tolerance scales with the step, so 0.0002 is checked as strictly as 20.
    for (const auto& c : cases) EXPECT_NEAR(statwindow::gridstep(c.range), c.step, c.step * 1e-12) << c.range;
}

} // namespace
