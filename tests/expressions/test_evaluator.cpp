/*
 * Checks the formula evaluator from text to text: a formula in the internal form goes in with X, T
 * and an angle mode, and a number text comes out, or an empty text with the reason in
 * engine.evalerror. In that form "&" adds and "_" subtracts, which leaves "-" for the sign of a
 * number. Most cases are table rows run through runcases, which resets the engine before each row.
 * The remaining tests call evaluate directly and cover the depth limit, the formula slots, random
 * numbers, substitution and rounding.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "expressions/errors.h"
#include "expressions/evaluator.h"
#include "expressions/formula.h"
#include "expressions/numtext.h"
#include "support/freshstate.h"

using namespace expressions;

namespace {

struct evalcase {
    std::string formula; // internal form
    std::string x;
    int anglemode;
    std::string expected; // "" for a failure
    int error;            // the error number of a failure
};

// Every row starts from a fresh engine, so an error left by one row cannot satisfy the next. T is
// fixed at "0" here, which is why the row "X*T" expects 0.
void runcases(const std::vector<evalcase>& cases) {
    for (const auto& c : cases) {
        freshstate();
        std::string r = evaluate(c.formula, c.x, "0", c.anglemode);
        EXPECT_EQ(r, c.expected) << c.formula << " at X = " << c.x << " mode " << c.anglemode;
        // The error number is compared only for rows that expect a failure; the 0 in the other
        // rows is a filler.
        if (c.expected.empty()) {
            EXPECT_EQ(engine.evalerror, c.error) << c.formula;
        }
        // Each call must give back the depth it took, on failure as well; otherwise later formulas
        // would reach the depth limit early.
        EXPECT_EQ(engine.evaldepth, 0) << c.formula;
    }
}

// Joins count copies with "&"; a count below 1 still gives one copy.
std::string sumofterms(const std::string& term, int count) {
    std::string s = term;
    for (int i = 1; i < count; ++i) s += "&" + term;
    return s;
}

} // namespace

// Powers group from the left, so 2^3^2 is 8^2 = 64. A sign belongs to its number, so -2^2 is 4,
// while -1*X^2 at 2 is -4. Sums are rounded to 14 digits counted from the larger operand: 1 less
// fourteen nines leaves 1E-14 and becomes 0, but with thirteen nines 1E-13 survives. A missing
// operand of "^" counts as 0, hence "2^" gives 1. The NORMALPDF(0) row takes its expected text
// from the three-argument form, which pins the defaults to mean 0 and deviation 1.
TEST(evaluate, operatororderandnumbertexts) {
    runcases({
        {"2^3^2", "0", 0, "64", 0},
        {"8/2/2", "0", 0, "2", 0},
        {"2*3/4*5", "0", 0, "7.5", 0},
        {"-2^2", "0", 0, "4", 0},
        {"-1*X^2", "2", 0, "-4", 0},
        {"X^2", "-2", 0, "4", 0},
        {"1/3", "0", 0, "0.33333333333333", 0},
        {"0.1&0.2", "0", 0, "0.3", 0},
        {"1_0.99999999999999", "0", 0, "0", 0},
        {"1_0.9999999999999", "0", 0, "1E-13", 0},
        {"1E20*3", "0", 0, "3E+20", 0},
        {"Y&1", "0", 0, "1", 0},
        {"(2&1)!", "0", 0, "6", 0},
        {"2^3!", "0", 0, "64", 0},
        {"3!^2", "0", 0, "36", 0},
        {"2^", "0", 0, "1", 0},
        {"^2", "0", 0, "0", 0},
        {"2_3&4", "0", 0, "3", 0},
        {"2&3*4^2/8", "0", 0, "8", 0},
        {"10_2_3", "0", 0, "5", 0},
        {"2_(0_3)", "0", 0, "5", 0},
        {"2*(X&1)", "-3", 0, "-4", 0},
        {"1E-3", "0", 0, "0.001", 0},
        {"X", "1E-05", 0, "1E-05", 0},
        // tiny values keep their 15 digits when they pass a group as plain decimal text
        {"(1.23456789012345E-40)*1E40", "0", 0, "1.2345678901235", 0},
        {"(X*1E-90)*1E90", "3", 0, "3", 0},
        {"SQR(1.21E-60)", "0", 0, "1.1E-30", 0},
        {"X*T", "4", 0, "0", 0},
        {"INVNORM(1)", "0", 0, "1E+99", 0},
        {"NCR(5,2)", "0", 0, "10", 0},
        {"SQR(3,-8)", "0", 0, "-2", 0},
        {"SQR(16)", "0", 0, "4", 0},
        {"ABS(-2.5)", "0", 0, "2.5", 0},
        {"LOG(1000)", "0", 0, "3", 0},
        {"LN(2.71828182845905)", "0", 0, "1", 0},
        {"NORMALPDF(0)", "0", 0, evaluate("NORMALPDF(0,0,1)", "0", "0", 0), 0},
        {"BINOMCDF(10,0.5,5)", "0", 0, "0.623046875", 0},
        {"POISSONPDF(0,0)", "0", 0, "1", 0},
        {"WILCOXON(1)", "0", 0, "", 1},
    });
}

// The number depends on where the failure happens: 1/0 alone gives 11, but the same quotient
// inside parentheses surfaces as 1. A missing operand of "*", "/", "&" or "_" gives 9. A negative
// base with a fractional exponent fails with 5, so (-8)^(1/3) is refused although SQR(3,-8) in the
// table above yields the cube root -2.
TEST(evaluate, errornumbers) {
    runcases({
        {"1E50*1E50", "0", 0, "", 1},
        {"1/0", "0", 0, "", 11},
        {"0/0", "0", 0, "", 6},
        {"LN(0)", "0", 0, "", 6},
        {"LN(-1)", "0", 0, "", 5},
        {"LOG(0)", "0", 0, "", 5},
        {"(1/0)*2", "0", 0, "", 1},
        {"2*(1/0)", "0", 0, "", 1},
        {"5*", "0", 0, "", 9},
        {"", "0", 0, "", 9},
        {"4/", "0", 0, "", 9},
        {"2&&3", "0", 0, "", 9},
        {"_3", "0", 0, "", 9},
        {"SQR(2,-4)", "0", 0, "", 5},
        {"SQR(0,4)", "0", 0, "", 11},
        {"SQR(-4)", "0", 0, "", 5},
        {"(-8)^(1/3)", "0", 0, "", 5},
        {"RND(6,1)", "0", 0, "", 1},
        {"RND(5)", "0", 0, "", 1},
        {"*(3)", "0", 0, "", 1},
        {"FOO(3)", "0", 0, "", 1},
        {"NCR(5)", "0", 0, "", 1},
        {"NCR(2,5)", "0", 0, "", 1},
        {"NCR(,5)", "0", 0, "", 1},
        {"SIN()", "0", 0, "", 1},
        {"ASN(1.5)", "0", 0, "", 5},
        {"ACS(-2)", "0", 0, "", 5},
        {"TAN(90)", "0", 1, "", 1},
        {"TAN(-90)", "0", 1, "", 1},
        {"142!", "0", 0, "", 6},
        {"(-1)!", "0", 0, "", 11},
        {"1E300*1E300", "0", 0, "", 6},
        {"FPDF(1,0,5)", "0", 0, "", 1},
        {"FCDF(0,1,5,-7.5)", "0", 0, "", 1},
        {"INVF(0.5,-7.5,-7.5)", "0", 0, "", 1},
    });
}

// Mode 1 means degrees, mode 0 radians. The results are compared as texts, so SIN(180) must be
// exactly "0" and not a tiny remainder of the conversion to radians. SIN(750) also checks the
// reduction by full turns: 750 - 720 = 30, giving 0.5.
TEST(evaluate, degreesgiveexactspecialangles) {
    std::vector<evalcase> cases;
    struct {
        const char* formula;
        const char* expected;
    } degrees[] = {
        {"SIN(30)", "0.5"},  {"SIN(150)", "0.5"},  {"SIN(210)", "-0.5"}, {"SIN(330)", "-0.5"}, {"SIN(-30)", "-0.5"},
        {"SIN(180)", "0"},   {"SIN(360)", "0"},    {"COS(90)", "0"},     {"COS(270)", "0"},    {"COS(60)", "0.5"},
        {"COS(300)", "0.5"}, {"COS(120)", "-0.5"}, {"COS(240)", "-0.5"}, {"TAN(45)", "1"},     {"TAN(135)", "-1"},
        {"TAN(180)", "0"},   {"ASN(1)", "90"},     {"ACS(0.5)", "60"},   {"ATN(1)", "45"},     {"SIN(750)", "0.5"},
    };
    for (const auto& d : degrees) cases.push_back({d.formula, "0", 1, d.expected, 0});
    cases.push_back({"SIN(3.14159265358979)", "0", 0, "0", 0});
    cases.push_back({"SIN(3.14159265358979/6)", "0", 0, "0.5", 0});
    cases.push_back({"ACS(-1)", "0", 0, "3.1415926535898", 0});
    runcases(cases);
    // SIN(31) is not special: the plain sine, rounded to 14 digits.
    EXPECT_EQ(evaluate("SIN(31)", "0", "0", 1),
              numtotext(roundsignificant(std::sin(31 / 180.0 * 3.14159265358979), 14, 0, 0)));
}

TEST(evaluate, depthlimitisonehundredcalls) {
    freshstate();
    // Ninety-nine function calls in one formula still pass; the hundredth makes the whole formula
    // fail with error 1.
    EXPECT_NE(evaluate(sumofterms("SIN(X)", 99), "1", "0", 0), "");
    EXPECT_EQ(evaluate(sumofterms("SIN(X)", 100), "1", "0", 0), "");
    EXPECT_EQ(engine.evalerror, 1);
    EXPECT_EQ(engine.evaldepth, 0);
}

TEST(evaluate, formulaslotsreadbyyryandyb) {
    formulaslot(0, "");
    // Cleared by hand, so that the 1 checked below must come from this call: an empty slot counts
    // as a failure.
    engine.evalerror = 0;
    EXPECT_EQ(evaluate("YR(2)", "0", "0", 0), "");
    EXPECT_EQ(engine.evalerror, 1);
    formulaslot(0, "X^2");
    formulaslot(1, "X&T");
    formulaslot(2, "SIN(X)");
    EXPECT_EQ(formulaslot(0), "X^2");
    EXPECT_EQ(evaluate("YR(2)", "0", "5", 0), "4");
    EXPECT_EQ(evaluate("YG(2)", "0", "5", 0), "2"); // T is 0 inside the slot
    // The angle mode reaches the slot's formula: with mode 1 the slot computes SIN(30) in degrees.
    EXPECT_EQ(evaluate("YB(30)", "0", "0", 1), "0.5");
    // The argument is evaluated first and becomes X inside the slot: YR(3) is 9 and YG(1) is 1 &
    // 0, together 10.
    EXPECT_EQ(evaluate("YR(X)&YG(1)", "3", "0", 0), "10");
    formulaslot(0, "YR(X)"); // refers to itself: ends at the depth limit
    EXPECT_EQ(evaluate("YR(1)", "0", "0", 0), "");
    EXPECT_EQ(engine.evaldepth, 0);
    EXPECT_THROW(formulaslot(3, "X"), apperror);
    // The slots outlive a test, so they are emptied for whichever test runs next.
    for (int i = 0; i < 3; ++i) formulaslot(i, "");
}

TEST(evaluate, randomnumbers) {
    randomize(12345);
    for (int i = 0; i < 200; ++i) {
        double r = texttonum(std::string_view(evaluate("RND()", "0", "0", 0)));
        EXPECT_GE(r, 0);
        EXPECT_LT(r, 1);
        std::string die = evaluate("RND(1,6)", "0", "0", 0);
        double d = texttonum(std::string_view(die));
        EXPECT_EQ(d, std::floor(d));
        EXPECT_GE(d, 1);
        EXPECT_LE(d, 6);
    }
    // Nine characters are "0." and seven digits.
    EXPECT_LE(evaluate("RND()", "0", "0", 0).size(), 9u); // single precision: at most 7 digits
}

// Only a letter standing alone is replaced; the T in TAN, ATN, INVT or GEOMETCDF stays. The value
// goes in without parentheses: X^2 with -2 becomes -2^2, which still evaluates to 4 because the
// sign belongs to the number.
TEST(evaluate, substitutevarkeepsthetwords) {
    struct {
        const char* text;
        const char* letter;
        const char* value;
        const char* expected;
    } cases[] = {
        {"TAN(T)&T", "T", "2", "TAN(2)&2"},
        {"TPDF(T,3)*GEOMETCDF(0.5,T)", "T", "-1", "TPDF(-1,3)*GEOMETCDF(0.5,-1)"},
        {"INVT(T,4)&ATN(T)", "T", "0.5", "INVT(0.5,4)&ATN(0.5)"},
        {"X^2", "X", "-2", "-2^2"},
        {"SIN(X)", "T", "1", "SIN(X)"},
    };
    for (const auto& c : cases) EXPECT_EQ(substitutevar(c.text, c.letter, c.value), c.expected) << c.text;
}

TEST(evaluate, roundsignificantkeepsdigitsofthelargestdecade) {
    struct {
        double x;
        int n;
        double r1, r2, expected;
    } cases[] = {
        {0, 14, 0, 0, 0},
        {0.30000000000000004, 14, 0.1, 0.2, 0.3},
        {1e-16, 14, 1, 0, 0},
        {123.456, 3, 0, 0, 123},
        {-2.5, 1, 0, 0, -3},
        {1000, 2, 0, 0, 1000},
        {1.23456, 20, 0, 0, 1.23456},
        {0.04, 1, 1, 0, 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(roundsignificant(c.x, c.n, c.r1, c.r2), c.expected) << c.x;
}

// Runs both stages, from typed text to result. "-x^2" at 3 has to be -9, which works because the
// normaliser writes -1*X^2; putting -3 straight into the power would give 9.
TEST(evaluate, normalisedformulasevaluate) {
    struct {
        const char* typed;
        const char* x;
        const char* expected;
    } cases[] = {
        {"2x^2 - 3x + 1", "2", "3"},
        {"-x^2", "3", "-9"},
        {"x-(-2)", "1", "3"},
        {"2^-x*3", "1", "1.5"},
        {"x^-1*5", "2", "2.5"},
        {"3,5x", "2", "7"},
        {"ncr(5,2)*2,5", "0", "25"},
        {"e^x", "0", "1"},
        {"2geometpdf(0.5,3)", "0", "0.25"},
        {"sin(x)^2+cos(x)^2", "0.7", "1"},
    };
    for (const auto& c : cases) EXPECT_EQ(evaluate(normalizeformula(c.typed), c.x, "0", 0), c.expected) << c.typed;
}
