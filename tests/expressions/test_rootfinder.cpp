/*
 * Checks the root finder on known points and the one- and two-sample z and t tests against
 * reference tables and worked examples. A search takes a formula, a check formula whose value must
 * fall in a window, a mode and an interval, and returns plain text or "" for no point. The
 * hypothesis tests fill the output fields of the record they are given and return false when they
 * refuse its input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "expressions/formula.h"
#include "expressions/hypothesis.h"
#include "expressions/numtext.h"
#include "expressions/rootfinder.h"
#include "reference_values.h"

using namespace expressions;

// A search needs a change of sign, so x^2 on -1 to 1 yields nothing although it touches 0. The
// ends may come in either order, as the second row shows.
TEST(findroot, cases) {
    struct {
        const char* typed; // f
        const char* check; // g; "" for f itself
        const char* var;
        // 0 finds a zero of the formula, 1 an extreme value and 2 a point of inflection.
        int mode;
        double lo, hi, ymin, ymax;
        // Counts the halvings already made. When both ends have the same sign the interval is
        // split, lower half first, until this reaches 5.
        int depth;
        const char* expected; // "" for no point
        double tol;
    } cases[] = {
        {"x^2-2", "", "X", 0, 0, 3, -1, 1, 0, "1.4142135623731", 1e-13},
        {"x^2-2", "", "X", 0, 3, 0, -1, 1, 0, "1.4142135623731", 1e-13},
        {"x-1.5", "", "X", 0, 0, 3, -1, 1, 0, "1.5", 0},
        {"x^2", "", "X", 0, -1, 1, -1, 1, 0, "", 0},
        {"x^3-x", "", "X", 0, -2, 2, -1, 1, 0, "0", 0},
        {"x-1", "x", "X", 0, 0, 3, 1, 2, 0, "", 0}, // check value equal to ymin: rejected
        {"x-1", "x", "X", 0, 0, 3, 0.5, 2, 0, "1", 1e-13},
        {"x^2-2", "", "X", 0, -3, 3, -1, 1, 0, "-1.4142135623731", 1e-13}, // lower half first
        {"x^2-2", "", "X", 0, -3, 3, -1, 1, 5, "", 0},                     // depth 5: no splitting
        {"t^2-4", "", "T", 0, 0, 5, -1, 1, 0, "2", 1e-13},
        {"x*t-4", "", "X", 0, 0, 5, -1, 1, 0, "2", 1e-13},
        {"x^2-2x", "", "X", 1, -2, 3, -5, 5, 0, "1", 1e-13},         // extreme value
        {"x^3", "", "X", 2, -1, 2, -1, 1, 0, "0", 1e-13},            // point of inflection
        {"x!", "", "X", 1, 0, 2, 0, 1, 0, "0.461632144968", 1e-4},   // no symbolic derivative
        {"invnorm(x)", "", "X", 2, 0.1, 0.8, -1, 1, 0, "0.5", 2e-3}, // nor a second one
        {"sin(x)", "", "X", 0, 100, 200, -1, 1, 0, "180", 1e-10},    // degrees below
    };
    for (const auto& c : cases) {
        std::string f = normalizeformula(c.typed);
        std::string g = *c.check ? normalizeformula(c.check) : f;
        // Only the sine row runs in degrees, where the zero between 100 and 200 lies at 180.
        int deg = std::string(c.typed) == "sin(x)" ? 1 : 0;
        std::string r = findroot(f, g, c.var, c.mode, c.lo, c.hi, c.ymin, c.ymax, deg, c.depth);
        if (!*c.expected) {
            EXPECT_EQ(r, "") << c.typed;
            continue;
        }
        ASSERT_FALSE(r.empty()) << c.typed;
        EXPECT_EQ(r.find('E'), std::string::npos) << r;
        // A tolerance of 0 demands equality; those rows have their zero at the exact middle of the
        // interval, such as 1.5 between 0 and 3.
        EXPECT_NEAR(texttonum(std::string_view(r)), texttonum(std::string_view(c.expected)), c.tol) << c.typed;
    }
    // Passes the internal form directly, where the underscore is the minus sign.
    EXPECT_NEAR(texttonum(std::string_view(findroot("X^2_2", "X^2_2", "X", 0, 0, 3, -1, 1, 0, 0))), std::sqrt(2.0),
                1e-13);
}

TEST(findroot, peeksthemessagequeueoncepercall) {
    int calls = 0;
    // The hook holds a reference to a local counter, so it must be removed before the test ends or
    // a later search would write to a dead variable.
    host.keepresponsivehook = [&] { ++calls; };
    findroot("X^2", "X^2", "X", 0, -1, 1, -1, 1, 0, 0);
    host.keepresponsivehook = nullptr;
    // X^2 has no change of sign, so every interval is split down to depth 5: 1 + 2 + 4 + 8 + 16 +
    // 32 = 63 calls, one hook call each.
    EXPECT_EQ(calls, 63);
}

namespace {
void expectrel(double a, double b, double tol, const char* what, int row) {
    // The tolerance is relative above 1 and absolute below: with 1e-9, an expected 200 allows 2e-7
    // and an expected 0.001 allows 1e-9. A NaN fails, since it compares false.
    EXPECT_LE(std::fabs(a - b), tol * std::max(1.0, std::fabs(b)))
        << what << " row " << row << ": " << a << " vs " << b;
}
} // namespace

TEST(hypothesis, onesampletestsagreewithscipy) {
    int row = 0;
    for (const auto& c : reference::ztest1refs) {
        // The first six columns are input and the last five are expected output. The cast is
        // required because braces do not allow narrowing a double to a 16-bit integer.
        testrecord r{c[0], c[1], c[2], c[3], static_cast<std::int16_t>(c[4]), 0, 0, 0, c[5], 0, 0};
        ASSERT_TRUE(ztest1(r));
        expectrel(r.statistic, c[6], 1e-12, "z", row);
        expectrel(r.leftp, c[7], 1e-9, "left p", row);
        expectrel(r.rightp, c[8], 1e-9, "right p", row);
        expectrel(r.low, c[9], 1e-8, "low", row);
        expectrel(r.high, c[10], 1e-8, "high", row);
        ++row;
    }
    row = 0;
    for (const auto& c : reference::ttest1refs) {
        testrecord r{c[0], c[1], c[2], c[3], static_cast<std::int16_t>(c[4]), 0, 0, 0, c[5], 0, 0};
        ASSERT_TRUE(ttest1(r));
        expectrel(r.statistic, c[6], 1e-12, "t", row);
        expectrel(r.leftp, c[7], 1e-12, "left p", row);
        expectrel(r.rightp, c[8], 1e-12, "right p", row);
        expectrel(r.low, c[9], 1e-9, "low", row);
        expectrel(r.high, c[10], 1e-9, "high", row);
        ++row;
    }
}

TEST(hypothesis, twosampletestsagreewithscipy) {
    int row = 0;
    for (const auto& c : reference::ztest2refs) {
        // Columns 0 to 5 hold the two means, the two deviations and the two sizes. Column 7 is the
        // pooled flag and column 8 alpha in percent; the expected output starts at column 9.
        testrecord2 r{c[0],
                      c[1],
                      c[2],
                      c[3],
                      c[4],
                      c[5],
                      static_cast<std::int16_t>(c[6]),
                      0,
                      0,
                      0,
                      static_cast<std::int16_t>(c[7]),
                      c[8],
                      0,
                      0};
        ASSERT_TRUE(ztest2(r));
        expectrel(r.statistic, c[9], 1e-12, "z", row);
        expectrel(r.leftp, c[10], 1e-9, "left p", row);
        expectrel(r.rightp, c[11], 1e-9, "right p", row);
        expectrel(r.low, c[12], 1e-8, "low", row);
        expectrel(r.high, c[13], 1e-8, "high", row);
        ++row;
    }
    row = 0;
    for (const auto& c : reference::ttest2refs) {
        testrecord2 r{c[0],
                      c[1],
                      c[2],
                      c[3],
                      c[4],
                      c[5],
                      static_cast<std::int16_t>(c[6]),
                      0,
                      0,
                      0,
                      static_cast<std::int16_t>(c[7]),
                      c[8],
                      0,
                      0};
        ASSERT_TRUE(ttest2(r));
        expectrel(r.statistic, c[9], 1e-12, "t", row);
        expectrel(r.leftp, c[10], 1e-12, "left p", row);
        expectrel(r.rightp, c[11], 1e-12, "right p", row);
        expectrel(r.low, c[12], 1e-9, "low", row);
        expectrel(r.high, c[13], 1e-9, "high", row);
        ++row;
    }
}

TEST(hypothesis, statedexamples) {
    testrecord z{100, 15, 105, 25, 0, 0, 0, 0, 5, 0, 0};
    ASSERT_TRUE(ztest1(z));
    // The standard error is 15 / sqrt(25) = 3, so z = (105 - 100) / 3.
    EXPECT_NEAR(z.statistic, 1.6666667, 5e-8);
    EXPECT_NEAR(z.leftp, 0.9522096, 5e-8);
    EXPECT_NEAR(z.rightp, 0.0477904, 5e-8);
    // Alpha 5 is split over both sides: 105 - 1.959964 * 3 = 99.120108.
    EXPECT_NEAR(z.low, 99.120108, 5e-7);
    EXPECT_NEAR(z.high, 110.879892, 5e-7);
    z.tail = 1;
    ASSERT_TRUE(ztest1(z));
    // With tail 1 the whole 5 percent goes to one side, so the factor drops to 1.644854 and both
    // bounds move inwards.
    EXPECT_NEAR(z.low, 100.065439, 5e-7);
    EXPECT_NEAR(z.high, 109.934561, 5e-7);

    testrecord t{10, 2, 11, 16, 0, 0, 0, 0, 5, 0, 0};
    ASSERT_TRUE(ttest1(t));
    // 1 / (2 / sqrt(16)) is exact in binary, so equality can be asked for.
    EXPECT_EQ(t.statistic, 2);
    EXPECT_NEAR(t.rightp, 0.0319725, 5e-8);
    EXPECT_NEAR(t.low, 9.934275, 5e-7);
    EXPECT_NEAR(t.high, 12.065725, 5e-7);

    testrecord2 z2{52, 50, 4, 5, 40, 50, 0, 0, 0, 0, 0, 5, 0, 0};
    ASSERT_TRUE(ztest2(z2));
    // 2 / sqrt(16/40 + 25/50) = 2 / sqrt(0.9).
    EXPECT_NEAR(z2.statistic, 2.1081851, 5e-8);
    EXPECT_NEAR(z2.rightp, 0.0175075, 5e-8);
    EXPECT_NEAR(z2.low, 0.140615, 5e-7);
    EXPECT_NEAR(z2.high, 3.859385, 5e-7);

    testrecord2 t2{20, 18, 3, 4, 10, 12, 0, 0, 0, 0, 1, 5, 0, 0};
    ASSERT_TRUE(ttest2(t2));
    // The pooled variance is (9*9 + 11*16) / 20 = 12.85, and 2 / sqrt(12.85 * (1/10 + 1/12)) =
    // 1.30304.
    EXPECT_NEAR(t2.statistic, 1.3030399, 5e-8);
    EXPECT_NEAR(t2.low, -1.201688, 5e-7);
    EXPECT_NEAR(t2.high, 5.201688, 5e-7);
    t2.pooled = 0;
    ASSERT_TRUE(ttest2(t2));
    // Unpooled, each sample brings its own variance: 2 / sqrt(9/10 + 16/12) = 1.33830.
    EXPECT_NEAR(t2.statistic, 1.3382992, 5e-8);
    EXPECT_NEAR(t2.low, -1.119121, 5e-7);
    EXPECT_NEAR(t2.high, 5.119121, 5e-7);
}

TEST(hypothesis, refusedrecordsstayuntouched) {
    auto same1 = [](const testrecord& a, const testrecord& b) {
        return a.statistic == b.statistic && a.leftp == b.leftp && a.rightp == b.rightp && a.low == b.low &&
               a.high == b.high;
    };
    // The output fields start at -7, a value no accepted record here would produce for a p-value,
    // so a partial write shows up. The rows without a note refuse a fractional size, a zero
    // deviation, a tail of 2 and a size of 0.
    struct {
        testrecord r;
        bool t;
    } refused[] = {
        {{10, 2, 11, 1, 0, -7, -7, -7, 5, -7, -7}, true},    // t test needs two values
        {{10, 2, 11, 16, 0, -7, -7, -7, 50, -7, -7}, false}, // alpha 50
        {{10, 2, 11, 16, 0, -7, -7, -7, -1, -7, -7}, true},  // alpha -1
        {{10, 2, 11, 10.5, 0, -7, -7, -7, 5, -7, -7}, false}, {{10, 0, 11, 16, 0, -7, -7, -7, 5, -7, -7}, false},
        {{10, 2, 11, 16, 2, -7, -7, -7, 5, -7, -7}, true},    {{10, 2, 11, 0, 0, -7, -7, -7, 5, -7, -7}, false},
    };
    for (auto& c : refused) {
        // The tests write into the record they are given, so the comparison needs a copy taken
        // beforehand.
        testrecord before = c.r;
        EXPECT_FALSE(c.t ? ttest1(c.r) : ztest1(c.r));
        EXPECT_TRUE(same1(before, c.r));
    }
    testrecord2 two{1, 2, 1, 1, 1, 5, 0, -7, -7, -7, 1, 5, -7, -7};
    EXPECT_FALSE(ttest2(two)); // a sample of one value has no degrees of freedom
    EXPECT_EQ(two.statistic, -7);
    // The z test accepts a sample of one value because it uses no degrees of freedom. It
    // overwrites the outputs, so the check for -7 has to come first.
    EXPECT_TRUE(ztest2(two));
    two.sd2 = 0;
    // One zero deviation is enough for a refusal, even though the other one is positive.
    EXPECT_FALSE(ztest2(two));

    // alpha 0: statistic and p-values stored, the interval kept.
    testrecord keep{10, 2, 11, 16, 0, 0, 0, 0, 0, -7, -8};
    ASSERT_TRUE(ttest1(keep));
    EXPECT_EQ(keep.statistic, 2);
    EXPECT_EQ(keep.low, -7);
    EXPECT_EQ(keep.high, -8);
}
