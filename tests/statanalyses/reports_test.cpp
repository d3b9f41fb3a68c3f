// Report texts of the two-sample tests, the sign and signed-rank tests, the measures of
// association and the confidence intervals. Reference numbers come from SciPy and R
// (make_reference_tests.py, make_reference.R), held here as constants.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "decimal_reference.h"
#include "expressions/kernels.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "services/numtext.h"
#include "statanalyses/association.h"
#include "statanalyses/intervals.h"
#include "statanalyses/reportparts.h"
#include "statanalyses/signtests.h"
#include "statanalyses/twosample.h"

using namespace statanalyses;

namespace {

// The reports take their words from the language table, so the index is set before the table is
// reset. TearDown does the same with a default configuration, so that English does not leak into
// other tests.
class reports : public ::testing::Test {
protected:
    void SetUp() override {
        services::config.langindex = 1; // English
        services::resetlangtext();
    }
    void TearDown() override {
        services::config = {};
        services::resetlangtext();
    }
};

// The search resumes one character after the last hit, so overlapping matches would count too.
int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Neither phrase contains the other, because "not" stands between the symbol and "rejected".
// Counting one therefore does not pick up the other.
const std::string rejected = "H<sub>0</sub> rejected here";
const std::string notrejected = "H<sub>0</sub> not rejected here";

// Every part must appear, in this order.
void expectinorder(const std::string& text, const std::vector<std::string>& parts) {
    // The search position moves past each hit, so a part listed twice has to occur twice.
    // ASSERT_NE leaves just this helper; the calling test goes on with its next check.
    std::size_t at = 0;
    for (const std::string& p : parts) {
        const std::size_t found = text.find(p, at);
        ASSERT_NE(found, std::string::npos) << "missing after position " << at << ": " << p << "\nin: " << text;
        at = found + p.size();
    }
}

} // namespace

// The values are alpha in percent, the two means, the two standard deviations and the two sample
// sizes. Here Z is 2 / sqrt(16/40 + 9/36) = 2.48069. Test numbers 21, 22 and 23 select the z test,
// the Welch test and the pooled t test.
TEST_F(reports, twosampletestsagainstscipy) {
    // z: SciPy norm gives z 2.480694691784169, p 0.006556331632577955, intervals
    // [0.6738766101293514; 3.3261233898706486] (90 %) and [0.4198265179255847; 3.5801734820744153].
    const auto z = twosamplereport(21, {5, 52, 50, 4, 3, 40, 36});
    // A message other than 0 means there is no report to search, so the test stops here.
    ASSERT_EQ(z.message, 0);
    expectinorder(z.text, {"Test report 2 sample z-test", "(<sigma><sub>pop1</sub>) = 4<br>",
                           "(<sigma><sub>pop2</sub>) = 3<br>", "Significance level (<alpha>) = 5%",
                           "(<delta><x>) = 2<br>", "(n<sub>1</sub>) = 40", "(n<sub>2</sub>) = 36", "(Z) = 2.48069<br>",
                           "p-value (right) = 0.00655633<br>", "one-tailed right", "The 90% confidence interval is",
                           "[0.673877<pk>3.32612]", rejected, "two-tailed", "The 95% confidence interval is",
                           "[0.419827<pk>3.58017]", rejected});
    // Mean 1 is the larger one, so just the right-tailed and the two-tailed sections may appear,
    // and with p at 0.66 % both reject.
    EXPECT_EQ(z.text.find("one-tailed left"), std::string::npos);
    EXPECT_EQ(occurrences(z.text, rejected), 2);

    // Welch: ttest_ind_from_stats t 1.7081958701211886, p 0.04999630919465407; intervals
    // [5.514092025604711e-05; 4.799944859079744] and [-0.4936687739499934; 5.293668773949993].
    const auto t = twosamplereport(22, {5, 20.5, 18.1, 3.2, 4.1, 12, 15});
    // This p-value lies barely under 5 %, so the one-tailed section rejects and its 90 % interval
    // barely excludes 0. The two-tailed section compares the same p with 2.5 % and does not
    // reject.
    ASSERT_EQ(t.message, 0);
    EXPECT_EQ(t.text.find("(pooled)"), std::string::npos);
    expectinorder(t.text, {"Test report 2 sample t-test", "Significance level", "(<delta><x>) = 2.4<br>",
                           "(S<sub>pop1</sub>) = 3.2", "(S<sub>pop2</sub>) = 4.1", "(n<sub>1</sub>) = 12",
                           "(T) = 1.7082<br>", "p-value (right) = 0.0499963", "[5.51409E-05<pk>4.79994]", rejected,
                           "[-0.493669<pk>5.29367]", notrejected});

    // Pooled: t 1.66095732641938, p 0.05460694508476763; intervals [-0.06817769595692313;
    // 4.868177695956923] and [-0.5759298736853036; 5.375929873685303].
    const auto p = twosamplereport(23, {5, 20.5, 18.1, 3.2, 4.1, 12, 15});
    // The same figures as for Welch now miss 5 %: the pooled variance is 13.9192, so T is 2.4 /
    // sqrt(13.9192 * 0.15) = 1.66096. This pins that the two tests do not share one standard
    // error.
    ASSERT_EQ(p.message, 0);
    expectinorder(p.text, {"Test report 2 sample t-test (pooled)</u>", "(T) = 1.66096<br>",
                           "p-value (right) = 0.0546069", "[-0.0681777<pk>4.86818]", "[-0.57593<pk>5.37593]"});
    EXPECT_EQ(occurrences(p.text, rejected), 0);
    EXPECT_EQ(occurrences(p.text, notrejected), 2);
}

// The section shown follows the smaller p-value; on a tie both one-tailed sections appear, which
// the joint label "left/right" announces.
TEST_F(reports, twosamplesectionsfollowthesmallerpvalue) {
    // Equal means: both p-values 0.5, all three sections, left first.
    const auto same = twosamplereport(21, {5, 10, 10, 1, 1, 10, 10});
    expectinorder(same.text,
                  {"p-value (left/right) = 0.5", "one-tailed left", "<lt> <mu><sub>pop2</sub>", "one-tailed right",
                   "<gt> <mu><sub>pop2</sub>", "two-tailed", "<ne> <mu><sub>pop2</sub>", "<half><alpha>"});
    // Mean 1 below mean 2: left section only beside the two-tailed one.
    const auto below = twosamplereport(22, {5, 9, 10, 1, 1, 10, 10});
    EXPECT_NE(below.text.find("p-value (left)"), std::string::npos);
    EXPECT_NE(below.text.find("one-tailed left"), std::string::npos);
    EXPECT_EQ(below.text.find("one-tailed right"), std::string::npos);
}

// Welch's degrees of freedom contain the fourth power of S. For 1e-90 that is 1e-360, which
// underflows to 0, and for 9e99 it is about 6.6e399, which overflows. The outcome has to be
// message 246 with no text rather than a report with meaningless numbers.
TEST_F(reports, twosamplearithmeticfaultsendinunsuitabledata) {
    // Standard deviations the checks let through but the degrees of freedom cannot bear.
    for (double s : {1e-90, 9e99, 1e-200}) {
        SCOPED_TRACE(s);
        const auto r = twosamplereport(22, {5, 1, 2, s, s, 10, 12});
        EXPECT_EQ(r.message, 246);
        EXPECT_TRUE(r.text.empty());
    }
    // The z test fails earlier, as the difference of the means, 2e308, is already beyond a double.
    EXPECT_EQ(twosamplereport(21, {5, 1e308, -1e308, 1, 1, 10, 12}).message, 246);
}

// T counts the pairs whose right value is larger; equal pairs are left out of n. The first
// argument of pairtestreport chooses the sign test with false and the signed-rank test with true.
TEST_F(reports, signtestreports) {
    struct pairscase {
        std::vector<double> left, right;
        std::vector<std::string> parts;
        int rejections;
    };
    // In the first case five of six pairs rise, so p = (6 + 1) / 64. The interval holds the values
    // of T that do not reject: for 6 pairs T = 0 has probability 1/64 and is outside, T = 1 has
    // 7/64 and is inside. In the second case p = 67/2048 is below 5 % but above 2.5 %, so exactly
    // one section rejects.
    const std::vector<pairscase> cases = {
        // SciPy binom: P(X >= 5 | 6) = 0.109375.
        {{1, 2, 3, 4, 5, 6},
         {2, 3, 4, 5, 6, 5},
         {"Number of equal pairs = 0", "Number of different pairs = 6", "(T) = 5<br>", "p-value (right) = 0.109375",
          "one-tailed right", "The 90% confidence interval is [1<pk>5]", "Reject H<sub>0</sub> if T falls",
          "10.9375% <lt> <alpha>", "two-tailed", "The 95% confidence interval is [1<pk>5]",
          "10.9375% <lt> <half><alpha>"},
         0},
        // SciPy binom: P(X >= 9 | 11) = 0.03271484375; the bounds from the cdf 0.0327 (k 2), 0.113 (k 3).
        {{5, 7, 6, 9, 4, 8, 7, 6, 5, 9, 8, 7},
         {8, 5, 6, 12, 6, 9, 10, 7, 7, 8, 11, 9},
         {"Number of equal pairs = 1", "Number of different pairs = 11", "(T) = 9", "p-value (right) = 0.0327148",
          "[3<pk>8]", rejected, "[2<pk>9]", notrejected},
         1},
    };
    for (const auto& c : cases) {
        const auto r = pairtestreport(false, 5, c.left, c.right);
        ASSERT_EQ(r.message, 0);
        expectinorder(r.text, c.parts);
        // More than half of the different pairs rise in both cases, so a left-tailed section would
        // be wrong.
        EXPECT_EQ(r.text.find("one-tailed left"), std::string::npos);
        EXPECT_EQ(occurrences(r.text, rejected), c.rejections);
    }
    // T = n / 2: both one-tailed blocks.
    const auto even = pairtestreport(false, 5, {1, 2, 3, 4}, {2, 1, 4, 3});
    // With T = 2 of 4 the two tails are equal, each 11/16 = 0.6875.
    expectinorder(even.text, {"p-value (left/right) = 0.6875", "one-tailed left", "one-tailed right", "two-tailed"});
}

// W is the sum of the signed ranks of right minus left, so it runs from -n(n+1)/2 to n(n+1)/2 and
// its bounds are symmetric about 0.
TEST_F(reports, signedrankreportsagainstr) {
    struct pairscase {
        std::vector<double> left, right;
        std::vector<std::string> parts;
        int rejections;
    };
    // The shifts have the distinct sizes 1 to 10 and one is negative, -3, so there are no ties and
    // W = 55 - 2 * 3 = 49.
    std::vector<double> x = {12, 15, 11, 18, 14, 16, 13, 17, 19, 10}, y;
    const double shift[] = {2, 4, 1, 7, -3, 6, 8, 5, 9, 10};
    for (int i = 0; i < 10; ++i) y.push_back(x[std::size_t(i)] + shift[i]);
    // Against zeros the differences are the numbers 1 to 60 with each multiple of 3 negative: W =
    // 1830 - 2 * 630 = 570. The variance is the sum of the squares, 73810, and the 569 in the
    // reference is W less a continuity correction of 1.
    std::vector<double> zeros(60, 0), signedi;
    for (int i = 1; i <= 60; ++i) signedi.push_back(i % 3 == 0 ? -i : i);
    // With four different pairs even the extreme W = 10 has probability 1/16, above 5 %, so the
    // interval covers the whole range and nothing can be rejected.
    const std::vector<pairscase> cases = {
        // Tied ranks 1.5, 1.5, 3, 4: W 4; R psignrank: P(S <= 4) 0.8125, P(S >= 4) 0.3125; bounds -10.
        {{1, 2, 5, 4, 7},
         {2, 3, 3, 4, 10},
         {"Number of equal pairs = 1", "Number of different pairs = 4", "(W) = 4<br>", "p-value (right) = 0.3125",
          "[-10<pk>10]", "Reject H<sub>0</sub> if W falls", "[-10<pk>10]"},
         0},
        // R wilcox.test exact: V 52 (W = 2 V - 55 = 49), p 0.0048828125; bounds -33 and -37.
        {x, y, {"(W) = 49<br>", "p-value (right) = 0.00488281", "[-33<pk>33]", rejected, "[-37<pk>37]", rejected}, 2},
        // Above 50 pairs the normal approximation: SciPy norm.sf(569 / sqrt(73810)) = 0.018113247089393315.
        {zeros,
         signedi,
         {"(W) = 570<br>", "p-value (right) = 0.0181132", "[-446<pk>446]", rejected, "[-532<pk>532]", rejected},
         2},
    };
    for (const auto& c : cases) {
        const auto r = pairtestreport(true, 5, c.left, c.right);
        ASSERT_EQ(r.message, 0);
        expectinorder(r.text, c.parts);
        EXPECT_EQ(occurrences(r.text, rejected), c.rejections);
    }
}

// Pairs of decimal data: equal decimal differences (5.3 - 5.1 and 7.4 - 7.2) are one tie, a
// pair equal at 12 digits is an equal pair, and dyadic probabilities keep their last digit
// (12/2048 shows 0.00585938). Numbers from exact fractions (make_decimal_reference.py).
TEST_F(reports, pairtestsondecimaldata) {
    // Both tables share one layout, but the statistic and its distribution are tested directly for
    // the signed-rank test alone; the sign test is covered through its report.
    for (bool wilcoxon : {true, false}) {
        for (const auto& c : wilcoxon ? decimalreference::signedrankcases : decimalreference::signcases) {
            SCOPED_TRACE(c.name);
            if (wilcoxon) {
                int n = 0, equal = 0;
                // The call also fills n with the number of different pairs, which the distribution
                // check below needs, so it has to come first.
                EXPECT_EQ(signedrankstatistic(c.left, c.right, n, equal), c.statistic);
                EXPECT_EQ(n, c.n);
                EXPECT_EQ(equal, c.equal);
                // An exact comparison is intended: the reference probabilities are dyadic
                // fractions, which a double can hold without rounding, and a small error could
                // change the last digit shown.
                EXPECT_EQ(expressions::wilcoxoncdf(c.statistic, n), c.pleft);
            }
            const auto r = pairtestreport(wilcoxon, 5, c.left, c.right);
            ASSERT_EQ(r.message, 0);
            const std::string sym = wilcoxon ? "(W) = " : "(T) = ";
            // The same percentage is expected twice, first compared with alpha and then with half
            // of it, because the two-tailed section reuses the one-tailed p-value.
            expectinorder(r.text,
                          {"Number of equal pairs = " + std::to_string(c.equal),
                           "Number of different pairs = " + std::to_string(c.n), sym + c.statistictext + "<br>",
                           "p-value (" + c.side + ") = " + c.ptext + "<br>", "one-tailed " + c.side,
                           c.percenttext + "% <lt> <alpha>", "two-tailed", c.percenttext + "% <lt> <half><alpha>"});
        }
    }
}

// Two different pairs are the minimum. In the second call the first row is equal and the third has
// an empty cell, which leaves one different pair and so message 243.
TEST_F(reports, pairtestsneedtwodifferentpairs) {
    for (bool w : {false, true}) {
        EXPECT_EQ(pairtestreport(w, 5, {1, 2, 3}, {1, 2, 3}).message, 243);
        EXPECT_EQ(pairtestreport(w, 5, {1, 2, emptycell}, {1, 3, 4}).message, 243);
        EXPECT_EQ(pairtestreport(w, 5, {}, {}).message, 243);
        // Rows with an empty cell are no pairs at all.
        const auto r = pairtestreport(w, 5, {1, emptycell, 3, 5}, {2, 7, 4, emptycell});
        ASSERT_EQ(r.message, 0);
        // Rows 2 and 4 drop out entirely, leaving 1 with 2 and 3 with 4; they must not be counted
        // as equal pairs either.
        EXPECT_NE(r.text.find("Number of equal pairs = 0<br>Number of different pairs = 2"), std::string::npos);
    }
}

// The stepwise search serves as the reference for the faster bisection. The counts from 2 to 60
// cross the change to the normal approximation above 50 pairs, and 200 and 5000 lie far beyond it.
TEST_F(reports, bisectedboundsequalthestepwiseones) {
    std::vector<int> counts = {200, 5000};
    for (int n = 2; n <= 60; ++n) counts.push_back(n);
    for (int n : counts)
        for (double alpha : {5.0, 1.0, 50.0, 0.01}) {
            double s1 = 0, s2 = 0, b1 = 0, b2 = 0;
            signedrankboundsstepwise(n, alpha, s1, s2);
            signedrankbounds(n, alpha, b1, b2);
            // The bounds must agree exactly, not just closely, since one step decides whether a
            // value of W is rejected.
            EXPECT_EQ(b1, s1) << n << " " << alpha;
            EXPECT_EQ(b2, s2) << n << " " << alpha;
            // The two-tailed bound uses half of alpha and so cannot lie nearer to 0 than the
            // one-tailed one.
            EXPECT_LE(s2, s1);
        }
    // R psignrank: the 5 % bounds of 20 and 50 pairs.
    double l1 = 0, l2 = 0;
    // Each bound is the lowest W that is not rejected, the same value the reports print at the
    // left end of their intervals.
    signedrankbounds(20, 5, l1, l2);
    EXPECT_EQ(l1, -88);
    EXPECT_EQ(l2, -104);
    signedrankbounds(50, 5, l1, l2);
    EXPECT_EQ(l1, -341);
    EXPECT_EQ(l2, -405);
}

// The class check is passed in as a function, so this test supplies a small one of its own and
// does not depend on the real check. Like that one, it returns the index of the last class, 3 for
// four midpoints.
TEST_F(reports, measuresofassociation) {
    const groupedcheck evenclasses = [](std::vector<std::vector<double>>& t, std::string& field, double& lo,
                                        double& hi) {
        // Equally spaced midpoints in order, as the test data give them.
        const double d = t[0][1] - t[0][0];
        // For the midpoints 5, 15, 25, 35 the spacing is 10, so the classes run from 0 to 40.
        lo = t[0][0] - d / 2;
        hi = t[0].back() + d / 2;
        field = services::numtotext(lo);
        return int(t[0].size()) - 1;
    };
    struct assoccase {
        const char* name;
        effectvalues effect;
        datacolumns data;
        associationfields fields;
        std::vector<std::string> parts;
        bool boxplots;
    };
    // In the 2 x 2 table the first cells hold 80 % and 20 % of their columns, a difference of 60
    // %, and the odds ratio is 12 * 20 / (3 * 5) = 16. The effect size divides the difference of
    // the means by the average of the two S, 2 / 2.5 = 0.8. The grouped samples reach 35 % and 70
    // % after the second class, hence 35 %.
    const std::vector<assoccase> cases = {
        {"2 x 2 table",
         {},
         {{12, 3}, {5, 20}},
         {"1", "", "2", "", "", ""},
         {"Measures of association", "Boxplots", "If both columns contain frequencies",
          "Maximum difference in cumulated percentages is 60%", "large difference",
          "If both columns contain dichotomous frequencies", "The odds ratio (OR) is 16<br>", "large difference",
          "The horizontal percentage difference is 57.5448%", "The vertical percentage difference is 60%",
          "large difference", "(<phi>) is 0.587596<br>", "large difference"},
         true},
        {"effect size 0.8",
         {true, 10, 12, 2, 3},
         {},
         {},
         {"Effect size (E) is 0.8<br>On this basis, a large difference"},
         false},
        {"effect size 0.4",
         {true, 10, 11, 2, 3},
         {},
         {},
         {"(<delta><x>) = 1<br>", "Effect size (E) is 0.4<br>On this basis, a moderate"},
         false},
        {"median outside",
         {},
         {{1, 2, 3, 4, 5, 6}, {4, 5, 6, 7, 8, 9}},
         {"1", "", "2", "", "", ""},
         {"<u>Boxplots</u>", "At least one median falls outside of the other box<br>On this basis, a moderate"},
         true},
        {"boxes apart",
         {},
         {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}},
         {"1", "", "2", "", "", ""},
         {"Boxes do not overlap<br>On this basis, a large"},
         true},
        {"grouped on common classes",
         {},
         {{5, 15, 25, 35}, {2, 5, 8, 5}, {6, 8, 4, 2}},
         {"1", "2", "1", "3", "", ""},
         {"At least one median falls outside", "Maximum difference in cumulated percentages</u>",
          "cumulated percentages is 35%<br>On this basis, a moderate"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The report writes boundaries back into the fields, so it works on a copy of the table's
        // entry.
        associationfields f = c.fields;
        const auto r = associationreport(c.effect, c.data.empty() ? nullptr : &c.data, f, evenclasses);
        expectinorder(r.text, c.parts);
        EXPECT_EQ(r.boxplots, c.boxplots);
        // These two markers must not remain in the finished text.
        EXPECT_EQ(r.text.find("<?>"), std::string::npos);
        EXPECT_EQ(r.text.find("<!>"), std::string::npos);
    }
    // The boxes of the grouped samples, interpolated inside their classes.
    datacolumns grouped = {{5, 15, 25, 35}, {2, 5, 8, 5}, {6, 8, 4, 2}};
    // The fields give value column and frequency column for sample 1, then for sample 2, then the
    // two lowest boundaries.
    associationfields f{"1", "2", "1", "3", "", ""};
    const auto r = associationreport({}, &grouped, f, evenclasses);
    ASSERT_TRUE(r.boxplots);
    // Quartiles are interpolated by cumulated count. Of the 20 values in sample 1, the fifth falls
    // into the class 10 to 20 after 2 of 7, so q1 = 10 + 3/5 * 10 = 16. The median needs 3 of the
    // 8 values above 20 and becomes 23.75.
    const double want1[] = {0, 16, 23.75, 30, 40}, want2[] = {0, 8.333333333333334, 15, 22.5, 40};
    const fivenums* boxes[] = {&r.box1, &r.box2};
    for (int b = 0; b < 2; ++b) {
        const double* want = b == 0 ? want1 : want2;
        const fivenums& x = *boxes[b];
        EXPECT_NEAR(x.min, want[0], 1e-9);
        EXPECT_NEAR(x.q1, want[1], 1e-9);
        EXPECT_NEAR(x.median, want[2], 1e-9);
        EXPECT_NEAR(x.q3, want[3], 1e-9);
        EXPECT_NEAR(x.max, want[4], 1e-9);
    }
    EXPECT_EQ(f.low2, f.low1); // the common boundary is copied to sample 2
}

// Neither sample names a frequency column in these calls, and no class check is passed.
TEST_F(reports, associationmarkersandsubheadings) {
    // Measured values in the same columns as counts: the first sections under their subheading.
    datacolumns data = {{10, 30}, {20, 40}};
    associationfields f{"1", "", "2", "", "", ""};
    const auto r = associationreport({true, 10, 12, 2, 3}, &data, f, nullptr);
    // The raw odds ratio is 10 * 40 / (30 * 20) = 0.667; the report shows its inverse 1.5, so the
    // direction of the difference is not visible in it.
    expectinorder(r.text,
                  {"Measures of association</u></b><br><hbr><u><i>If both columns contain measured values</i></u>",
                   "Effect size", "<hbr><u><i>If both columns contain frequencies", "is 8.33333%",
                   "The odds ratio (OR) is 1.5<br>", "horizontal percentage difference is 9.52381%",
                   "vertical percentage difference is 8.33333%", "(<phi>) is 0.0890871"});
    // The same column twice: identical boxplots and no difference anywhere.
    associationfields g{"1", "", "1", "", "", ""};
    const auto same = associationreport({}, &data, g, nullptr);
    expectinorder(same.text,
                  {"Identical boxplots<br>On this basis, no difference", "<u><i>If both columns contain frequencies",
                   "is 0%<br>On this basis, no difference", "(OR) is 1<br>On this basis, no difference",
                   "(<phi>) is 0<br>On this basis, no difference"});
    // Only a frequency section (one value per column, no boxplots): no measured-values subheading.
    datacolumns sparse = {{5, emptycell}, {emptycell, 7}};
    associationfields h{"1", "", "2", "", "", ""};
    const auto counts = associationreport({}, &sparse, h, nullptr);
    EXPECT_EQ(counts.text.find("measured values"), std::string::npos);
    EXPECT_EQ(counts.text.find("dichotomous"), std::string::npos);
    // All of column 1 lies in the first row and all of column 2 in the second, so after row one
    // the cumulated percentages are 100 and 0.
    expectinorder(counts.text,
                  {"Measures of association</u></b><br><hbr><u><i>If both columns contain frequencies</i></u><br><hbr>",
                   "is 100%<br>On this basis, a large"});
    EXPECT_FALSE(counts.boxplots);
}

// When no section can be computed the whole text is empty, without even the main heading.
TEST_F(reports, associationleavesoutwhatcannotbecomputed) {
    struct emptycase {
        const char* name;
        effectvalues effect;
        datacolumns data;
        associationfields fields;
    };
    // Column numbers far out of range must leave the sections out instead of indexing the data,
    // and 1E-300 is cut to column 0, which does not exist. The last case overflows in the
    // difference of the means.
    const std::vector<emptycase> cases = {
        {"nothing", {}, {}, {}},
        {"columns far beyond the data", {}, {{1, 2}, {3, 4}}, {"1E300", "", "-1E300", "", "", ""}},
        {"a tiny column number", {}, {{1, 2}, {3, 4}}, {"1E-300", "", "2", "", "", ""}},
        {"one row each", {}, {{1}, {3}}, {"1", "", "2", "", "", ""}},
        {"negative counts, a single value each", {}, {{-1, emptycell}, {emptycell, 4}}, {"1", "", "2", "", "", ""}},
        {"effect size overflow", {true, 1e308, -1e308, 1, 1}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        associationfields f = c.fields;
        const auto r = associationreport(c.effect, c.data.empty() ? nullptr : &c.data, f, nullptr);
        EXPECT_EQ(r.text, "");
        EXPECT_FALSE(r.boxplots);
    }
    // A 2 x 2 table with a zero cell: frequencies only.
    datacolumns zero = {{0, 3}, {5, 20}};
    associationfields f{"1", "", "2", "", "", ""};
    const auto r = associationreport({}, &zero, f, nullptr);
    // The cumulated percentages 0 and 20 can still be compared, whereas the zero cell makes an
    // odds ratio of 0 with no finite inverse.
    EXPECT_NE(r.text.find("If both columns contain frequencies"), std::string::npos);
    EXPECT_EQ(r.text.find("dichotomous"), std::string::npos);
}

// The input holds the side (true for right), a flag with mean, S and n, then a flag with the
// frequencies. S / sqrt(n) is 2 / 4 = 0.5, so the 95 % interval is 10 plus or minus 0.98. The
// proportion 30/40 has the standard error sqrt(0.75 * 0.25 / 40) = 0.0684653.
TEST_F(reports, confidenceintervals) {
    // The worked example: mean 10, S 2, n 16 and the frequencies 30 and 10.
    intervalinput both{false, true, 10, 2, 16, true, {30, 10}};
    expectinorder(
        intervalreport(both),
        {"<b><u>Confidence intervals (left) </u></b><br><hbr><u><i>If the column contains measured values</i></u><br><hbr>",
         "Sample mean (<x>) = 10<br>", "(S) = 2<br>", "(n) = 16<br><hbr>",
         "The 68% confidence interval is [9.50277<pk>10.4972]<br>",
         "The 95% confidence interval is [9.02002<pk>10.98]<br><hbr><u><i>If the column contains dichotomous",
         "(<sigma>) is 0.0684653<br><hbr>First frequency:<br> - Sample proportion (<spp>) is 0.75<br>",
         "[0.681914<pk>0.818086]", "[0.61581<pk>0.88419]<br><hbr>Second frequency:", "is 0.25<br>",
         "[0.181914<pk>0.318086]", "[0.11581<pk>0.38419]<br>"});
    // Frequencies 1 and 99: the lower bounds clipped at 0.
    const std::string rare = intervalreport({true, false, 0, 0, 0, true, {1, 99}});
    // The unclipped lower bound would be 0.01 - 0.0195, a negative proportion.
    expectinorder(rare, {"Confidence intervals (right) </u></b><br><hbr><u><i>If the column contains dichotomous",
                         "0.00994987", "The 95% confidence interval is [0<pk>0.0295014]"});
    EXPECT_EQ(rare.find("measured values"), std::string::npos);
    // A negative mean has its intervals; a negative S or a single observation has none.
    expectinorder(intervalreport({false, true, -3.5, 1.2, 9, false, {}}),
                  {"[-3.89778<pk>-3.10222]", "[-4.28399<pk>-2.71601]"});
    // The dichotomous section needs exactly two frequencies, both above zero, and its flag set;
    // the last row has usable numbers but a cleared flag.
    for (const intervalinput& in : std::vector<intervalinput>{{false, true, 5, -1, 9, false, {}},    // negative S
                                                              {false, true, 5, 1, 1, false, {}},     // n = 1
                                                              {false, false, 0, 1, 9, false, {}},    // no mean
                                                              {false, false, 0, 0, 0, true, {0, 5}}, // a zero frequency
                                                              {false, false, 0, 0, 0, true, {1, 2, 3}},
                                                              {false, false, 0, 0, 0, false, {1, 2}}})
        EXPECT_EQ(intervalreport(in), "");
    // A zero frequency beside a mean section: that section stands without its subheading.
    const std::string alone = intervalreport({false, true, 5, 1, 9, true, {0, 5}});
    // Subheadings tell two readings of a column apart, so a section standing alone goes without
    // one.
    EXPECT_NE(alone.find("Sample mean"), std::string::npos);
    EXPECT_EQ(alone.find("If the column"), std::string::npos);
}

// A typed column number counts from 1; its sign and fraction are dropped and the result counts
// from 0. So 2.7 names column 2, index 1, while 0.5 is cut to 0 and gives -1.
TEST(reportparts, columnfieldsnamecolumns) {
    struct c {
        double v;
        int count, want;
    };
    // Converting NAN, INFINITY or 2147483648.0 to a 32-bit int is undefined in C++, so these rows
    // require an answer of -1 that does not rest on such a conversion.
    for (const c& k : std::vector<c>{{1, 3, 0},
                                     {2.7, 3, 1},
                                     {-3, 3, 2},
                                     {3.99, 3, 2},
                                     {4, 3, -1},
                                     {0, 3, -1},
                                     {0.5, 3, -1},
                                     {1e300, 3, -1},
                                     {-1e300, 3, -1},
                                     {1e-300, 3, -1},
                                     {INFINITY, 3, -1},
                                     {NAN, 3, -1},
                                     {2147483648.0, 5, -1}})
        EXPECT_EQ(columnof(k.v, k.count), k.want) << k.v;
}
