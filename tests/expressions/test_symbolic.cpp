/*
 * Covers the symbolic side: scanning at bracket depth, simplifying, showing a formula to the user
 * and differentiating it. In internal form & is plus and _ is minus, and simplify works on a
 * formula whose variable is replaced by a special mark. Derivatives are checked as exact texts and
 * numerically through the evaluator. The formula slots and the memo of derivatives are shared
 * state, so tests that depend on them set or clear them first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "expressions/evaluator.h"
#include "expressions/formula.h"
#include "expressions/numtext.h"
#include "expressions/symbolic.h"

using namespace expressions;

namespace {

// The letter V of a table stands for the variable mark.
std::string marked(std::string s) {
    // Every V is replaced, so a table row cannot use a function whose name contains that letter,
    // such as INVNORM.
    for (char& c : s)
        if (c == 'V') c = varmark;
    return s;
}

void clearmemo() {
    // A row with an empty formula counts as unused.
    for (auto& row : derivation.derivememo) row = {};
}

double valueof(const std::string& formula, double x, int mode = 0) {
    std::string r = evaluate(formula, plaindecimal(x), "0", mode);
    // A fatal assertion is not possible in a function that returns a value. After a failure the
    // empty text reads as 0 and the test goes on.
    EXPECT_FALSE(r.empty()) << formula << " at " << x;
    return texttonum(std::string_view(r));
}

} // namespace

TEST(simplify, scansattopleveldepth) {
    // Positions count from 1: the & at 3 is inside the brackets, so the * at 6 is the first match.
    EXPECT_EQ(toplevelpos(1, "(A&B)*C", "&*"), 6);
    // The depth is counted from the start position, so a scan that begins behind the bracket sees
    // the & at top level.
    EXPECT_EQ(toplevelpos(2, "(A&B)*C", "&"), 3);
    // 0 means not found.
    EXPECT_EQ(toplevelpos(1, "(A&B)", "&"), 0);
    EXPECT_EQ(toplevelswap("A&(B_C)_D", "&_"), "A_(B_C)&D");
    EXPECT_EQ(toplevelswap("A*B/C", "*/"), "A/B*C");
}

// Constants are folded and moved to the front, so a subtracted 2 becomes a leading -2. Powers
// group from the left, which turns V^2^3 into V^6. A constant part that cannot be computed, such
// as 1/0 or LN(0), makes the whole result empty.
TEST(simplify, rules) {
    struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"2*3", "6"},
        {"SIN(0)", "0"},
        {"1/0", ""},
        {"V&0", "V"},
        {"0_V", "-1*V"},
        {"V&1", "1&V"},
        {"V_2", "-2&V"},
        {"V_-2", "2&V"},
        {"V*1", "V"},
        {"1*V", "V"},
        {"V*0", "0"},
        {"V/2", "0.5*V"},
        {"2/V", "2/V"},
        {"2*V*3", "6*V"},
        {"V/V", "V/V"},
        {"V^1", "V"},
        {"V^0", "1"},
        {"0^V", "0"},
        {"V^2^3", "V^6"},
        {"(V^2)^3", "(V^2)^3"},
        {"(V&1)", "1&V"},
        {"SIN((V))", "SIN(V)"},
        {"-1*(V&1)", "-1*(1&V)"},
        {"V&V", "V&V"},
        {"V_V", "V_V"},
        {"1^V", "1^V"},
        {"2*LN(0)*V", ""},
        {"V&LN(0)", ""},
        {"NCR(V,2&3)", "NCR(V,5)"},
        {"V!", "V!"},
        {"V_(V&1)", "V_1_V"}, // like terms are not collected
    };
    for (const auto& c : cases) EXPECT_EQ(simplify(marked(c.text), 0), marked(c.expected)) << c.text;
    EXPECT_EQ(simplify("SIN(90)", 1), "1");
    EXPECT_EQ(simplifytwice(marked("V&1&2"), 0), marked("3&V"));
}

// Only a complete number is shown as PI or E, so neither 13.14159265358979 nor a version with one
// more digit changes. The factor -1 stays in X/-1*2 because dropping it would change the value: at
// X = 4 it is -8, while X/-2 is -2.
TEST(displayformula, showsthesignsandconstants) {
    struct {
        const char* internal;
        const char* shown;
    } cases[] = {
        {"X_1", "X-1"},
        {"X&Y", "X+Y"},
        {"X^-1*Y", "X^-1*Y"},
        {"2*3.14159265358979*X", "2*PI*X"},
        {"13.14159265358979", "13.14159265358979"},
        {"3.141592653589793", "3.141592653589793"},
        {"2.71828182845905^X", "E^X"},
        {"-1*X^2", "-X^2"},
        {"X_-2", "X+2"},
        {"2E-1*X", "2E-1*X"},
        {"2E-5", "2E-5"},
        {"X/-1*2", "X/-1*2"},
        {"X/-1*X", "X/-X"},
        {"2*-1*3", "2*-3"},
    };
    for (const auto& c : cases) EXPECT_EQ(displayformula(c.internal), c.shown) << c.internal;
}

TEST(displayformula, keepsthemeaningwhenreadback) {
    const char* typed[] = {"2e-1x", "x^-1*5",    "-x^2+3x-1", "2pi*x", "e^-x",    "x-(-2)",
                           "1e-3x", "sin(x)/-2", "x/-1*0.5",  "x/-x",  "2/-1*.5x"};
    for (const char* t : typed) {
        std::string internal = normalizeformula(t);
        std::string again = normalizeformula(displayformula(internal));
        // The values are compared rather than the formulas, since reading back may give a
        // different but equal internal form.
        for (double x : {0.5, 2.0, 3.0})
            EXPECT_EQ(evaluate(again, plaindecimal(x), "0", 0), evaluate(internal, plaindecimal(x), "0", 0))
                << t << " shown as " << displayformula(internal);
    }
}

TEST(derive, statedresults) {
    clearmemo();
    // Must precede the table, whose YR rows read this slot. RND and NCR fail only where the
    // variable occurs in them, so RND(1) gives 0.
    formulaslot(0, "X^2");
    struct {
        const char* formula;
        const char* variable;
        int mode;
        const char* expected;
    } cases[] = {
        {"X^2", "X", 0, "2*X"},   {"SIN(X)", "X", 0, "COS(X)"},
        {"LN(X)", "X", 0, "1/X"}, {"X*X", "X", 0, "X&X"},
        {"5", "X", 0, "0"},       {"X", "X", 0, "1"},
        {"RND(X)", "X", 0, ""},   {"NCR(X,2)", "X", 0, ""},
        {"RND(1)", "X", 0, "0"},  {"X!", "X", 0, ""},
        {"YR(T)", "T", 0, ""},    {"YR(X)", "T", 0, "0"},
        {"YR(X)", "X", 0, "2*X"}, {"NORMALPDF(X,X)", "X", 0, ""},
        {"T^3", "T", 0, "3*T^2"}, {"TAN(T)", "X", 0, "0"},
        {"X*T", "T", 0, "0"}, // the other letter counts as 0, as in the graphers' evaluation
    };
    for (const auto& c : cases)
        EXPECT_EQ(derive(c.formula, c.variable, c.mode), c.expected) << c.formula << " by " << c.variable;
    // The same text gave 2*X a moment ago, so the empty result also shows that the earlier one is
    // not reused.
    formulaslot(0, "YR(X)");
    EXPECT_EQ(derive("YR(X)", "X", 0), ""); // refers to itself: ends at the depth limit
    EXPECT_EQ(derivation.derivedepth, 0);
    formulaslot(0, "");
}

// The derivative evaluates to the central difference of the formula at several points.
TEST(derive, agreeswithcentraldifferences) {
    // The points stay clear of kinks and of the edges of each domain, because the formula is also
    // evaluated a small step to either side.
    struct {
        const char* typed;
        int mode;
        double points[3];
    } cases[] = {
        {"3x^4-2x^2+x-7", 0, {-1.5, 0.3, 2}},
        {"sin(x)*x^2", 0, {-2, 0.5, 1.7}},
        {"cos(2x)/(1+x^2)", 0, {-1, 0.2, 2.5}},
        {"tan(x)", 0, {-1, 0.2, 1.2}},
        {"sin(x)", 1, {10, 45, 200}},
        {"cos(x)+tan(x)", 1, {10, 45, 100}},
        {"asn(x/2)+acs(x/3)+atn(x)", 0, {-0.9, 0.1, 1.1}},
        {"asn(x/2)+acs(x/3)+atn(x)", 1, {-0.9, 0.1, 1.1}},
        {"tan(2x)/cos(x)", 1, {10, 30, 100}},
        {"ln(x)+log(x^2)", 0, {0.5, 2, 10}},
        {"abs(x-1)", 0, {-1, 0.5, 3}},
        {"sqr(x)+sqr(3,x)", 0, {0.5, 2, 7}},
        {"x^x", 0, {0.5, 1.3, 2}},
        {"2^x*e^(-x)", 0, {-1, 0, 2}},
        {"x/(x+1)/(x+2)", 0, {0.5, 1, 3}},
        {"normalpdf(x)+normalpdf(x,1,2)", 0, {-1, 0.3, 2}},
        {"normalcdf(-1,x)+normalcdf(x,2*x,1,2)", 0, {0.3, 1, 2}},
        {"tcdf(0,x,5)+tpdf(x,4)", 0, {-1, 0.5, 2}},
        {"chicdf(0,x,3)+chipdf(x,4)", 0, {0.5, 2, 6}},
        {"fcdf(0,x,5,10)+fpdf(x,4,12)", 0, {0.5, 1.5, 3}},
        {"poissonpdf(x,3)+poissoncdf(x,2)", 0, {0.5, 2, 5}},
        {"geometpdf(x,3)+geometcdf(x,4)", 0, {0.1, 0.3, 0.7}},
        {"1/x^2-x^-3", 0, {0.7, 1.5, 3}},
    };
    for (const auto& c : cases) {
        std::string f = normalizeformula(c.typed);
        std::string d = derive(f, "X", c.mode);
        ASSERT_FALSE(d.empty()) << c.typed;
        for (double x : c.points) {
            // The step grows with the point, 1e-5 at 0.3 but 2e-3 at 200. Values pass through text
            // of about fifteen digits, so a much smaller step would drown the difference in
            // rounding.
            double h = 1e-5 * std::max(1.0, std::fabs(x));
            double numeric = (valueof(f, x + h, c.mode) - valueof(f, x - h, c.mode)) / (2 * h);
            double symbolic = valueof(d, x, c.mode);
            EXPECT_NEAR(symbolic, numeric, 1e-5 * std::max(1.0, std::fabs(numeric)))
                << c.typed << " at " << x << ": " << displayformula(d);
        }
    }
}

TEST(derive, memorows) {
    clearmemo();
    std::string first = derive("X^3", "X", 0);
    EXPECT_EQ(first, "3*X^2");
    EXPECT_EQ(derivation.derivememo[0].formula, "X^3");
    // A planted text that no derivation could produce proves that the next call reads the row
    // instead of deriving again.
    derivation.derivememo[0].result = "served from the memo";
    EXPECT_EQ(derive("X^3", "X", 0), "served from the memo");
    // The new row goes in at the front and moves the planted one from 0 to 1.
    EXPECT_NE(derive("X^3", "X", 1), "served from the memo"); // another angle mode: a row of its own
    EXPECT_EQ(derivation.derivememo[0].anglemode, 1);
    EXPECT_EQ(derivation.derivememo[1].formula, "X^3");
    EXPECT_EQ(derive("X^3", "X", 0), "served from the memo"); // a hit does not move its row
    EXPECT_EQ(derivation.derivememo[1].anglemode, 0);
    // Pushed down by every new outside derivation, dropped after 101 of them (two are in).
    for (int i = 1; i <= 99; ++i) derive("X^" + std::to_string(i + 3), "X", 0);
    // The loop derives X^4 to X^102, 99 new formulas, which moves the planted row from 1 to 100,
    // the last place.
    EXPECT_EQ(derivation.derivememo[100].formula, "X^3");
    derive("X^200", "X", 0);
    // The planted row has been pushed out, so the formula is really derived again.
    EXPECT_EQ(derive("X^3", "X", 0), "3*X^2");
    // Failures are not written.
    clearmemo();
    derive("RND(X)", "X", 0);
    EXPECT_TRUE(derivation.derivememo[0].formula.empty());
}

TEST(derive, formulasreadingtheslotsarenotservedstale) {
    clearmemo();
    formulaslot(1, "X^2");
    EXPECT_EQ(derive("YG(X)", "X", 0), "2*X");
    formulaslot(1, "X^3");
    // The text is the same as before; an answer found by text alone would still be 2*X.
    EXPECT_EQ(derive("YG(X)", "X", 0), "3*X^2");
    formulaslot(1, "");
}
