// The arithmetic of the analyses: column rule, five numbers, normal chart points, regression
// and quartile area, table of frequencies, frequency chart values, one-sample test reports.
#include "statanalyses/analysiscore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "expressions/errors.h"
#include "expressions/evaluator.h"
#include "services/langtext.h"
#include "services/numtext.h"
#include "support/freshstate.h"
#include "decimal_reference.h"
#include "statanalyses_reference.h"

using namespace statanalyses;

namespace {

// Starts and ends with a fresh state so that language and settings do not leak between tests. The
// language index is set before the texts are reset; tests that compare English wording depend on
// this.
struct corefixture : ::testing::Test {
    void SetUp() override {
        freshstate();
        services::config.langindex = 1;
        services::resetlangtext();
    }
    void TearDown() override { freshstate(); }
};

// Both ends are included: range(1, 4) gives 1, 2, 3, 4, already in the sorted order the callers
// need.
std::vector<double> range(int from, int to) {
    std::vector<double> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
}

// Six significant digits as the reports write them.
std::string six(double x) { return services::numtotext(expressions::roundsignificant(x, 6, 0, 0)); }

} // namespace

// The result counts from 0, and -1 means no column. The comma in "2,5" works as a decimal sign,
// giving column 2 and so index 1. "1E300" ends at INT_MAX because converting so large a double to
// int is undefined.
TEST(columnrule_test, FieldTextToColumnIndex) {
    const std::pair<const char*, int> rows[] = {
        {"1", 0},  {"1.9", 0}, {"-2", 1},   {"2,5", 1},  {"", -1},           {"0", -1},  {"0.5", -1},
        {"-1", 0}, {"3!", 5},  {"abc", -1}, {"-3!", -1}, {"1E300", INT_MAX}, {" 4 ", 3},
    };
    for (auto [text, index] : rows) EXPECT_EQ(columnindex(text), index) << text;
}

// Quartiles are the medians of the lower and upper half, and with an odd count the middle value
// belongs to neither. For 1 to 9 the halves are 1 to 4 and 6 to 9, giving 2.5 and 7.5; for 1 to 10
// they are 1 to 5 and 6 to 10, giving 3 and 8.
TEST(fivenumbers_test, RawValues) {
    struct row {
        std::vector<double> x;
        double min, q1, median, q3, max;
    };
    const row rows[] = {
        {range(1, 10), 1, 3, 5.5, 8, 10}, {range(1, 11), 1, 3, 6, 9, 11}, {range(1, 5), 1, 1.5, 3, 4.5, 5},
        {{2, 7}, 2, 2, 4.5, 7, 7},        {range(1, 3), 1, 1, 2, 3, 3},   {range(1, 4), 1, 1.5, 2.5, 3.5, 4},
        {range(1, 6), 1, 2, 3.5, 5, 6},   {range(1, 7), 1, 2, 4, 6, 7},   {range(1, 8), 1, 2.5, 4.5, 6.5, 8},
        {range(1, 9), 1, 2.5, 5, 7.5, 9},
    };
    for (const row& r : rows) {
        const auto f = fivenumbersofsorted(r.x);
        SCOPED_TRACE(r.x.size());
        EXPECT_EQ(f.n, double(r.x.size()));
        EXPECT_DOUBLE_EQ(f.min, r.min);
        EXPECT_DOUBLE_EQ(f.q1, r.q1);
        EXPECT_DOUBLE_EQ(f.median, r.median);
        EXPECT_DOUBLE_EQ(f.q3, r.q3);
        EXPECT_DOUBLE_EQ(f.max, r.max);
    }
    // All values equal give the empty record.
    EXPECT_TRUE(fivenumbersofsorted({4, 4, 4}).empty());
}

// Classes are given by midpoints and frequencies plus the lower boundary of the first class. A
// quantile is interpolated inside the class in which the cumulative frequency passes it.
TEST(fivenumbers_test, ClassData) {
    struct row {
        std::vector<double> mids, freqs;
        double lowest, min, q1, median, q3, max, n;
    };
    // In the second row n is 4. The median, at 2, lies one value into the two of the class from 20
    // to 30, so it is 20 + 10 * 1/2 = 25; the third quartile, at 3, falls on the end of that class
    // and becomes 30.
    const row rows[] = {
        {{5, 15, 25}, {2, 5, 3}, 0, 0, 11, 16, 21.0 + 2.0 / 3, 30, 10},
        // The cumulative share reaches 0.25 exactly at the end of a class: q1 is the next
        // class's lower boundary; an empty class in between holds no quantile.
        {{5, 15, 25, 35}, {1, 0, 2, 1}, 0, 0, 20, 25, 30, 40, 4},
        {{5, 15}, {0.5, 1.5}, 0, 0, 10, 10 + 10 * (0.25 / 0.75), 10 + 10 * (0.5 / 0.75), 20, 2},
    };
    for (const row& r : rows) {
        const auto f = fivenumbersofclasses({r.mids, r.freqs}, r.lowest);
        SCOPED_TRACE(::testing::PrintToString(r.freqs));
        EXPECT_DOUBLE_EQ(f.min, r.min);
        EXPECT_DOUBLE_EQ(f.q1, r.q1);
        EXPECT_DOUBLE_EQ(f.median, r.median);
        EXPECT_NEAR(f.q3, r.q3, 1e-12);
        EXPECT_DOUBLE_EQ(f.max, r.max);
        EXPECT_DOUBLE_EQ(f.n, r.n);
    }
}

TEST(normalpoints_test, RawValues) {
    // The range from 3 to 5 is split into two classes, with upper boundaries 4 and 5. The first
    // holds half of the values; the last point repeats that 50 instead of going to 100.
    auto t = rawcumtable({3, 5});
    EXPECT_EQ(t[0], (std::vector<double>{4, 5}));
    EXPECT_EQ(t[1], (std::vector<double>{50, 50}));

    t = rawcumtable(range(1, 10));
    ASSERT_EQ(t[0].size(), 10u);
    // Ten classes of width 0.9 start at 1, so the boundaries are 1.9, 2.8 and so on. The loop
    // leaves out the last point, which breaks the pattern by staying at 90 and is checked on its
    // own.
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(t[0][std::size_t(i)], 1.9 + 0.9 * i, 1e-12);
        EXPECT_NEAR(t[1][std::size_t(i)], 10.0 * (i + 1), 1e-12);
    }
    EXPECT_DOUBLE_EQ(t[0][9], 10);
    EXPECT_DOUBLE_EQ(t[1][9], 90);

    // At most 50 classes; never a point at 100 %, the first always above 0.
    std::vector<double> sixty;
    for (int i = 0; i < 60; ++i) sixty.push_back(std::sqrt(double(i)));
    t = rawcumtable(sixty);
    EXPECT_EQ(t[0].size(), 50u);
    EXPECT_EQ(rawcumtable(range(1, 7))[0].size(), 7u);
    // Both limits are strict because the normal quantile of 0 % or 100 % is infinite and has no
    // place on the chart.
    for (double p : t[1]) {
        EXPECT_GT(p, 0);
        EXPECT_LT(p, 100);
    }
    EXPECT_TRUE(std::is_sorted(t[1].begin(), t[1].end()));
}

// Raw values on the class boundaries of the chart count in the class above: 0.0, 0.1, ... 5.0
// give one value in each of the 50 classes. Percentages from exact fractions
// (make_decimal_reference.py).
TEST(normalpoints_test, DecimalValuesOnBoundaries) {
    // Tenths have no exact binary form: 0.3 / 0.1 gives 2.9999999999999996 in doubles, and plain
    // truncation would put that value one class too low.
    for (const auto& c : decimalreference::cumcases) {
        SCOPED_TRACE(c.name);
        const table t = rawcumtable(c.sorted);
        ASSERT_EQ(t[1].size(), c.percentages.size());
        for (std::size_t i = 0; i < c.percentages.size(); ++i) EXPECT_DOUBLE_EQ(t[1][i], c.percentages[i]) << i;
    }
}

TEST(normalpoints_test, ClassData) {
    table t{{10, 20, 30}, {2, 5, 3}};
    // Changes the table in place: midpoints become upper boundaries, starting at 5 + 10 = 15, and
    // frequencies become cumulative percentages, 2/10 and 7/10. The third class would reach 100 %
    // and is dropped.
    classcumtable(t, 5, 10);
    EXPECT_EQ(t[0], (std::vector<double>{15, 25}));
    EXPECT_EQ(t[1], (std::vector<double>{20, 70}));
}

// regression returns false when no line can be given. A constant y is refused like a constant x,
// since the correlation would be 0/0, while a varying y with covariance 0 is accepted as a level
// line.
TEST_F(corefixture, RegressionLines) {
    struct row {
        table pairs;
        bool ok;
        double n, r, slope, intercept;
    };
    // In the first row the slope is (5 - 1) / (3 - 1) = 2 and the intercept 1 - 2 * 1 = -1. In the
    // last row the square of 1e200 would be 1e400, far beyond the largest double.
    const row rows[] = {
        {{{1, 3}, {1, 5}}, true, 2, 1, 2, -1},
        {{{1, 2, 3}, {1, 2, 1}}, true, 3, 0, 0, 4.0 / 3},
        {{{1, 2, 3}, {1, 2, 3}}, true, 3, 1, 1, 0},
        {{{2, 2, 2}, {1, 2, 3}}, false, 3, 0, 0, 0},
        {{{1, 2, 3}, {7, 7, 7}}, false, 3, 0, 0, 0},
        // Values whose squares overflow: no line rather than a line of infinities.
        {{{1e200, -1e200, 0}, {1, 2, 3}}, false, 3, 0, 0, 0},
    };
    for (const row& r : rows) {
        statwindow::regressionstats s;
        SCOPED_TRACE(::testing::PrintToString(r.pairs));
        ASSERT_EQ(regression(r.pairs, s), r.ok);
        // The number of pairs is filled in even when the line is refused; the other members are
        // compared for accepted rows only.
        EXPECT_EQ(s.n, r.n);
        if (!r.ok) continue;
        EXPECT_NEAR(s.r, r.r, 1e-12);
        EXPECT_NEAR(s.slope, r.slope, 1e-12);
        EXPECT_NEAR(s.intercept, r.intercept, 1e-12);
    }
}

// Compares with constants computed elsewhere, so an error shared by all the hand-made rows above
// would still show.
TEST_F(corefixture, RegressionAgainstReference) {
    statwindow::regressionstats s;
    ASSERT_TRUE(regression({reference::regx, reference::regy}, s));
    EXPECT_NEAR(s.r, reference::regr, 1e-12);
    EXPECT_NEAR(s.slope, reference::regslope, 1e-12);
    EXPECT_NEAR(s.intercept, reference::regintercept, 1e-12);
}

// Fewer than four pairs give an empty table. From four on, half of the pairs are kept, rounded
// down: 5 leaves 2 and 101 leaves 50.
TEST_F(corefixture, QuartileAreaKeepsHalf) {
    EXPECT_TRUE(quartilearea({{1, 2}, {1, 2}}).empty());
    EXPECT_TRUE(quartilearea({{1, 2, 3}, {1, 3, 2}}).empty());
    // The fixed seed makes every run draw the same pairs, so a failure can be repeated.
    std::mt19937 gen(7);
    std::normal_distribution<double> normal(0, 1);
    for (int n : {4, 5, 10, 11, 40, 101}) {
        table pairs(2);
        for (int i = 0; i < n; ++i) {
            pairs[0].push_back(normal(gen));
            pairs[1].push_back(normal(gen));
        }
        const table kept = quartilearea(pairs);
        ASSERT_EQ(kept.size(), 2u);
        EXPECT_EQ(int(kept[0].size()), n / 2) << n;
        // The pairs kept are pairs of the input, in their order.
        std::size_t j = 0;
        // Walks through the input once and moves j on at each match. It reaches the end only if
        // the kept pairs occur in the input in the same order, both coordinates belonging
        // together.
        for (std::size_t i = 0; i < pairs[0].size() && j < kept[0].size(); ++i)
            if (pairs[0][i] == kept[0][j] && pairs[1][i] == kept[1][j]) ++j;
        EXPECT_EQ(j, kept[0].size());
    }
}

TEST_F(corefixture, QuartileAreaOfFourPairsDropsTheOuterOnes) {
    // The first removal comes at the first direction (x itself): the least and the largest x.
    const table kept = quartilearea({{1, 2, 3, 4}, {5, 1, 7, 2}});
    EXPECT_EQ(kept[0], (std::vector<double>{2, 3}));
    EXPECT_EQ(kept[1], (std::vector<double>{1, 7}));
}

TEST_F(corefixture, QuartileAreaOutliersGoFirst) {
    // A tight cloud with two far outliers: the outliers are never kept.
    table pairs(2);
    // Makes a grid with x from 0 to 4 and y from 0 to 3, so any kept x of 10 or more must come
    // from an outlier.
    for (int i = 0; i < 20; ++i) {
        pairs[0].push_back(i % 5);
        pairs[1].push_back(i / 5);
    }
    pairs[0].push_back(1000);
    pairs[1].push_back(-1000);
    pairs[0].push_back(-500);
    pairs[1].push_back(800);
    const table kept = quartilearea(pairs);
    for (std::size_t i = 0; i < kept[0].size(); ++i) EXPECT_LT(std::fabs(kept[0][i]), 10);
}

namespace {
// A function and not a constant, because the texts must be read after the fixture has set the
// language.
std::array<std::string, 5> englishheaders() {
    return {services::langtext(247), services::langtext(248), services::langtext(249), services::langtext(250),
            services::langtext(251)};
}
// Splits at CR LF. An empty first line stays as an entry, and a text ending in a separator would
// give one more empty entry; the comparison of whole tables relies on both.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto e = text.find("\r\n", start);
        // Without a further separator e is npos; the length is then larger than what remains, and
        // substr cuts it to the rest of the text.
        out.push_back(text.substr(start, e - start));
        if (e == std::string::npos) break;
        start = e + 2;
    }
    return out;
}
} // namespace

// The total is 10, so frequency 3 is 30 % and the running sums are 3, 8 and 10. The widths 7, 3,
// 6, 9 and 10 add up to 35; a blank before, between and after the columns makes 41.
TEST_F(corefixture, FrequencyTableLines) {
    const auto t = frequencytabletext({{5, 15, 25}, {3, 5, 2}}, 0, englishheaders());
    const std::vector<std::string> expected{
        "",
        "         frequency  cumulative frequency ",
        "  class  abs rel(%)       abs     rel(%) ",
        " [0;10>    3     30         3         30 ",
        " [10;20>   5     50         8         80 ",
        " [20;30>   2     20        10        100 ",
    };
    EXPECT_EQ(lines(t.text), expected);
    for (std::size_t i = 1; i < expected.size(); ++i) EXPECT_EQ(expected[i].size(), 41u);
    EXPECT_EQ(t.widths, (std::array<int, 5>{7, 3, 6, 9, 10}));
}

TEST_F(corefixture, FrequencyTableDecimalsAndSigns) {
    struct row {
        table classes;
        double lowest;
        std::vector<std::string> cells; // substrings the class lines hold, in order per line
    };
    // One fractional number gives its whole column a decimal: 2.5 and 4 are written as 2.5 and
    // 4.0. In the last row the first class starts at -5 and is 10 wide, so its text carries a
    // minus sign.
    const row rows[] = {
        {{{5, 15, 25}, {1, 1, 1}}, 0, {"33.3", "33.3", "66.7", "33.3", "100.0"}},
        {{{5, 15}, {2.5, 4}}, 0, {"2.5", "4.0", "6.5"}},
        {{{0, 10}, {1, 1}}, -5, {"[-5;5>", "[5;15>"}},
    };
    for (const row& r : rows) {
        const auto t = frequencytabletext(r.classes, r.lowest, englishheaders());
        SCOPED_TRACE(t.text);
        // Each search starts behind the previous hit, so equal texts such as the repeated "33.3"
        // must occur again and the cells must come in the listed order.
        std::size_t at = 0;
        for (const std::string& c : r.cells) {
            const auto p = t.text.find(c, at);
            ASSERT_NE(p, std::string::npos) << c;
            at = p + c.size();
        }
        // Every line has the same length.
        const auto ls = lines(t.text);
        for (std::size_t i = 2; i < ls.size(); ++i) EXPECT_EQ(ls[i].size(), ls[1].size());
    }
    // 1, 1, 1: the cumulative column shows one decimal everywhere.
    const auto t = frequencytabletext({{5, 15, 25}, {1, 1, 1}}, 0, englishheaders());
    // The blanks on both sides make this match a complete cell and not part of a longer number.
    EXPECT_NE(t.text.find(" 100.0 "), std::string::npos);
    EXPECT_NE(t.text.find(" 66.7 "), std::string::npos);
}

TEST_F(corefixture, FrequencyTableHeaderWiderThanClasses) {
    // A class header longer than every class text widens the class column.
    const auto t = frequencytabletext({{0.5, 1.5}, {1, 1}}, 0, {"classes of it", "f", "cf", "a", "r"});
    const auto ls = lines(t.text);
    // The header has 13 characters and "[0;1>" has 5. The 8 spare blanks are shared equally, and
    // with the outer blank there are 5 on each side.
    EXPECT_EQ(t.widths[0], 13);
    EXPECT_EQ(ls[2].substr(0, 15), " classes of it ");
    EXPECT_EQ(ls[3].substr(0, 15), "     [0;1>     ");
}

// histogramvalues overwrites the frequencies with the bar heights and returns mean, deviation and
// total through its arguments. The statistics come from the original frequencies, so they are the
// same for the four kinds of chart: (30 + 125 + 105) / 10 = 26.
TEST(histogram_test, ValuesOfTheFourCharts) {
    struct row {
        bool relative, cumulative;
        std::vector<double> heights;
    };
    const row rows[] = {
        {true, false, {20, 50, 30}},
        {false, false, {2, 5, 3}},
        {true, true, {20, 70, 100}},
        {false, true, {2, 7, 10}},
    };
    for (const row& r : rows) {
        // Built anew for each row, because the heights of the previous chart would otherwise be
        // taken as frequencies.
        table t{{15, 25, 35}, {2, 5, 3}};
        double mean = 0, sd = 0, n = 0;
        ASSERT_TRUE(histogramvalues(t, r.relative, r.cumulative, mean, sd, n));
        EXPECT_DOUBLE_EQ(mean, 26);
        EXPECT_NEAR(sd, reference::histsd, 1e-12);
        EXPECT_EQ(n, 10);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(t[1][i], r.heights[i], 1e-12);
    }
    // Fractional frequencies are accepted: the total of 1.2 is neither rounded nor refused, and
    // there is still a deviation.
    table half{{5, 15}, {0.5, 0.7}};
    double mean = 0, sd = 0, n = 0;
    ASSERT_TRUE(histogramvalues(half, false, false, mean, sd, n));
    EXPECT_DOUBLE_EQ(n, 1.2);
    EXPECT_GT(sd, 0);
    table one{{5, 15}, {1, 0}};
    ASSERT_TRUE(histogramvalues(one, false, false, mean, sd, n));
    // A total of 1 has no spread to estimate. The value -1 marks this, so a caller must test for
    // it before using sd; the function itself still succeeds.
    EXPECT_EQ(sd, -1);
    table none{{5, 15}, {0, 0}};
    EXPECT_FALSE(histogramvalues(none, false, false, mean, sd, n));
}

namespace {
// Puts a line feed after each call, so a searched text containing one can match across two
// successive calls.
std::string joined(const std::vector<std::string>& calls) {
    std::string s;
    for (const auto& c : calls) s += c + "\n";
    return s;
}
} // namespace

// The five texts are the hypothetical mean, the standard deviation, alpha in percent, the sample
// mean and the sample size; the report comes back as a list of calls. Here Z = (104 - 100) / (15 /
// 6) = 1.6.
TEST_F(corefixture, ZTestReport) {
    const auto calls = onesamplereport(false, -1, {"100", "15", "10", "104", "36"}, six);
    const std::string r = joined(calls);
    SCOPED_TRACE(r);
    EXPECT_EQ(calls.front(), "<init>");
    EXPECT_EQ(calls.back(), "<finish>");
    EXPECT_NE(r.find("Test report 1 sample z-test (left)"), std::string::npos);
    EXPECT_NE(r.find("(<sigma><sub>pop</sub>) = 15<br>"), std::string::npos);
    EXPECT_NE(r.find(" (Z) = 1.6<br>"), std::string::npos);
    EXPECT_NE(r.find("p-value (right) = " + six(reference::zrightp)), std::string::npos);
    // Fixes the digits themselves. The check before it formats the reference with the same
    // function as the report, so it could not notice a change in that form.
    EXPECT_EQ(six(reference::zrightp), "0.0547993");
    // No left-tailed section; the right-tailed one rejects, the two-tailed one does not.
    EXPECT_EQ(r.find("one-tailed\nleft"), std::string::npos);
    EXPECT_NE(r.find("one-tailed \nright</u>"), std::string::npos);
    EXPECT_NE(
        r.find("The 80% confidence interval is\n [" + six(reference::zlow80) + "<pk>" + six(reference::zhigh80) + "]"),
        std::string::npos);
    // With alpha 10 the one-tailed section uses 100 - 2 * 10 = 80 % and the two-tailed one 90 %.
    // The lower limit is 104 - 1.2816 * 2.5 = 100.796.
    EXPECT_EQ(six(reference::zlow80), "100.796");
    EXPECT_NE(
        r.find("The 90% confidence interval is\n [" + six(reference::zlow90) + "<pk>" + six(reference::zhigh90) + "]"),
        std::string::npos);
    EXPECT_EQ(six(reference::zlow90), "99.8879");
    EXPECT_EQ(six(reference::zhigh90), "108.112");
    const auto right = r.find("right</u>"), two = r.find("two-tailed</u>");
    // Asserted before the subtraction below, which is unsigned and would wrap round if the
    // sections came in the other order.
    ASSERT_LT(right, two);
    EXPECT_NE(r.substr(right, two - right).find("H<sub>0</sub> rejected here"), std::string::npos);
    EXPECT_NE(r.substr(two).find("H<sub>0</sub> not rejected here"), std::string::npos);
    // The hypotheses show mu0 in the program's number form.
    EXPECT_NE(r.find("H<sub>0</sub>: <mu><sub>pop</sub> = 100 against H<sub>1</sub>: <mu><sub>pop</sub> <gt> 100<br>"),
              std::string::npos);
    EXPECT_NE(r.find("<mu><sub>pop</sub> <ne> 100<br>"), std::string::npos);
}

// The sample mean equals the hypothetical one, so Z is 0 and each tail holds 0.5. Neither side is
// favoured, and the report has both one-tailed sections as well as the two-tailed one.
TEST_F(corefixture, ZTestReportAtTheMean) {
    const std::string r = joined(onesamplereport(false, 1, {"2.5", "1", "5", "2.5", "9"}, six));
    SCOPED_TRACE(r);
    EXPECT_NE(r.find("(right)</u>"), std::string::npos);
    EXPECT_NE(r.find("p-value (left/right) = 0.5\n<br>"), std::string::npos);
    EXPECT_NE(r.find("one-tailed \nleft</u>"), std::string::npos);
    EXPECT_NE(r.find("one-tailed \nright</u>"), std::string::npos);
    EXPECT_NE(r.find("two-tailed</u>"), std::string::npos);
    // alpha 5: 95 % two-tailed, 90 % one-tailed; <half> only in the two-tailed rule.
    EXPECT_NE(r.find("The 95% confidence interval"), std::string::npos);
    EXPECT_NE(r.find("The 90% confidence interval"), std::string::npos);
    const auto half = r.find("<half>");
    ASSERT_NE(half, std::string::npos);
    EXPECT_GT(half, r.find("two-tailed</u>"));
    // Searching on from the first hit shows that there is no second one.
    EXPECT_EQ(r.find("<half>", half + 1), std::string::npos);
    EXPECT_NE(r.find("= 2.5 against"), std::string::npos);
}

// The second text is now the sample's own deviation, so no population deviation may appear. T = (5
// - 6) / (2.13809 / root 8) is about -1.32; being negative, it leaves out the right-tailed
// section.
TEST_F(corefixture, TTestReport) {
    const auto calls = onesamplereport(true, -1, {"6", "2.1380899352994", "5", "5", "8"}, six);
    const std::string r = joined(calls);
    SCOPED_TRACE(r);
    EXPECT_NE(r.find("Test report 1 sample t-test (left)"), std::string::npos);
    EXPECT_EQ(r.find("<sigma>"), std::string::npos);
    // S stands after the mean.
    EXPECT_LT(r.find("Sample mean"), r.find("Sample standard deviation (S) = 2.13809<br>"));
    EXPECT_NE(r.find(" (T) = " + six(reference::tstat)), std::string::npos);
    EXPECT_NE(r.find("p-value (left) = " + six(reference::tleftp)), std::string::npos);
    EXPECT_NE(
        r.find("The 95% confidence interval is\n [" + six(reference::tlow95) + "<pk>" + six(reference::thigh95) + "]"),
        std::string::npos);
    EXPECT_EQ(r.find("one-tailed \nright"), std::string::npos);
}

TEST_F(corefixture, ReportRaisesBeforeDrawingWhenTheTestHasNoResult) {
    // A record the kernel refuses (alpha 50, a t test of one value).
    EXPECT_THROW(onesamplereport(false, -1, {"0", "1", "50", "1", "4"}, six), expressions::apperror);
    EXPECT_THROW(onesamplereport(true, -1, {"0", "1", "5", "1", "1"}, six), expressions::apperror);
    // Extreme values that the checks let through still give finite numbers.
    EXPECT_NO_THROW(onesamplereport(false, -1, {"-9E99", "1E-99", "5", "9E99", "9E99"}, six));
}

namespace {
// The search as written out plainly: every direction fully sorted, ties by pair order.
table plainquartilearea(const table& pairs) {
    const int n = int(pairs[0].size());
    std::vector<bool> inside(std::size_t(n), true);
    // f counts down the removals and the search ends when it drops below 0. For n = 10 it starts
    // at 4.5 and ends after 5 removals; for n = 11 it starts at 5 and ends after 6. Both leave 5
    // pairs.
    double d = 0.1, f = (n - 1) / 2.0;
    for (;;) {
        for (int t = 0; t < 180; ++t) {
            std::vector<std::pair<double, int>> p;
            for (int i = 0; i < n; ++i)
                p.push_back({pairs[0][std::size_t(i)] * services::trig.costable[std::size_t(t)] -
                                 pairs[1][std::size_t(i)] * services::trig.sintable[std::size_t(t)],
                             i});
            // Equal projections are ordered by the index in the pair, which makes the choice among
            // them definite. quartilearea must follow the same rule to give the same result.
            std::sort(p.begin(), p.end());
            // The number looked at on each end: 60 pairs at a share of 0.1 give 6. The limit n
            // keeps the row indexes in range as the share grows.
            const int k = std::min(int(services::roundto(d * n, 0)), n);
            for (int row = 0; row < k && f >= 0; ++row) {
                // A pair struck out in an earlier direction is met again but must not count twice,
                // or the search would stop with too many pairs left.
                if (inside[std::size_t(p[std::size_t(row)].second)]) f -= 1;
                inside[std::size_t(p[std::size_t(row)].second)] = false;
            }
            // Runs from the inner rows to the outermost one. When the removals run out within this
            // loop, the outermost rows are the ones spared, so the direction of the loop affects
            // the result.
            for (int row = n - k; row < n && f >= 0; ++row) {
                if (inside[std::size_t(p[std::size_t(row)].second)]) f -= 1;
                inside[std::size_t(p[std::size_t(row)].second)] = false;
            }
            if (f < 0) {
                table kept(2);
                // Collecting by index and not by projection keeps the pairs in input order.
                for (int i = 0; i < n; ++i)
                    if (inside[std::size_t(i)]) {
                        kept[0].push_back(pairs[0][std::size_t(i)]);
                        kept[1].push_back(pairs[1][std::size_t(i)]);
                    }
                return kept;
            }
        }
        // Reached when the 180 directions together struck out too few pairs. The share grows until
        // k covers enough rows, so the loop comes to an end.
        d += 0.01;
    }
}
} // namespace

// Both searches must agree exactly; plain equality works because the kept numbers are copies of
// the input and not results of arithmetic.
TEST_F(corefixture, QuartileAreaSameAsTheFullySortedSearch) {
    std::mt19937 gen(11);
    // The grid has 11 * 11 = 121 points, so 333 pairs must contain duplicates, and the rule for
    // equal projections decides which of them go.
    std::uniform_int_distribution<int> grid(-5, 5); // many equal projections
    std::normal_distribution<double> normal(0, 3);
    for (int n : {6, 25, 60, 333}) {
        for (bool ties : {true, false}) {
            table pairs(2);
            for (int i = 0; i < n; ++i) {
                pairs[0].push_back(ties ? grid(gen) : normal(gen));
                pairs[1].push_back(ties ? grid(gen) : normal(gen));
            }
            EXPECT_EQ(quartilearea(pairs), plainquartilearea(pairs)) << n << " " << ties;
        }
    }
}
