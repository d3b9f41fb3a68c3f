/*
 * Feeds random and extremely nested formulas to the evaluator, the differentiator, the simplifier
 * and the root finder, and checks that each call returns with a well-formed text or an empty one.
 * Input goes through normalizeformula first, as the operations take the internal form. The shared
 * engine and derivation records carry depth counters between calls, so they are checked for 0
 * after the operations. A watchdog bounds the random runs.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "expressions/evaluator.h"
#include "expressions/formula.h"
#include "expressions/rootfinder.h"
#include "expressions/symbolic.h"
#include "support/freshstate.h"
#include "support/watchdog.h"

using namespace expressions;

namespace {

// Function names come with their opening bracket but closing brackets are drawn separately, so
// most sequences are unbalanced and exercise the error paths. The large and tiny numbers provoke
// overflow and underflow; 170 is the largest whole number whose factorial fits a double.
const char* const tokens[] = {
    "x",          "t",           "1",           "2.5",        "0",          "-",        "+",       "*",
    "/",          "^",           "!",           "(",          ")",          ",",        "e",       "pi",
    "E",          "9e9",         "1e-300",      "sin(",       "cos(",       "tan(",     "asn(",    "acs(",
    "atn(",       "ln(",         "log(",        "abs(",       "sqr(",       "rnd(",     "npr(",    "ncr(",
    "yr(",        "yg(",         "yb(",         "binompdf(",  "binomcdf(",  "tpdf(",    "tcdf(",   "geometpdf(",
    "geometcdf(", "poissonpdf(", "poissoncdf(", "fpdf(",      "fcdf(",      "chipdf(",  "chicdf(", "invpoisson(",
    "invf(",      "invchi(",     "invt(",       "normalpdf(", "normalcdf(", "invnorm(", "-7.5",    "1e99",
    "170",        "0.5",         " ",           "&",          "_"};

// Far above what one evaluation, derivative or root search needs on the slowest machine: it
// only stops a runaway computation from blocking the suite.
constexpr std::chrono::seconds runaway{120};

// Every failure is an empty text with an error number, and the depth count is back at 0.
void checkone(testsupport::watchdog& guard, const std::string& text) {
    std::string internal = normalizeformula(text);
    // The loop variable must be unsigned: where plain char is signed, a byte from 0x80 up would be
    // negative and pass the comparison.
    for (unsigned char c : internal) ASSERT_LT(c, 0x80) << "non-ASCII in the internal form of " << text;
    for (int mode : {0, 1}) {
        freshstate();
        // Armed anew for each evaluation, with the formula as its label.
        guard.arm("evaluate " + internal);
        std::string r = evaluate(internal, "0.7", "-2", mode);
        // A fatal assertion in this helper leaves only checkone, so the calling loop goes on with
        // its next formula.
        ASSERT_EQ(engine.evaldepth, 0) << internal;
        if (r.empty()) {
            EXPECT_TRUE(engine.evalerror == 1 || engine.evalerror == 5 || engine.evalerror == 6 ||
                        engine.evalerror == 9 || engine.evalerror == 11)
                << internal << " gave error " << engine.evalerror;
        } else {
            EXPECT_EQ(r.find_first_not_of("0123456789.-E+"), std::string::npos) << internal << " gave " << r;
            EXPECT_EQ(r.find("nan"), std::string::npos);
            EXPECT_EQ(r.find("inf"), std::string::npos);
        }
    }
}

} // namespace

TEST(robustness, randombytes) {
    // The fixed seed makes a run repeatable, but the distributions are not standardised, so
    // another standard library may produce other inputs from it.
    std::mt19937 gen(20240611);
    testsupport::watchdog guard("random bytes", runaway);
    std::uniform_int_distribution<int> len(0, 40), byte(0, 255);
    for (int i = 0; i < 3000; ++i) {
        std::string s;
        int n = len(gen);
        // The bytes are drawn as int because the standard distribution does not accept char types.
        // Zero bytes are appended too and do not end the string.
        for (int k = 0; k < n; ++k) s += static_cast<char>(byte(gen));
        checkone(guard, s);
    }
}

TEST(robustness, randomtokensequences) {
    formulaslot(0, "X^2");
    // YR reads slot 0, so this formula chains two slots: at X = 3 it stands for 9 + 1 = 10.
    formulaslot(1, "YR(X)&1");
    formulaslot(2, "YB(X)");
    std::mt19937 gen(77);
    testsupport::watchdog guard("random tokens", runaway);
    std::uniform_int_distribution<int> len(1, 25);
    std::uniform_int_distribution<size_t> pick(0, std::size(tokens) - 1);
    for (int i = 0; i < 6000; ++i) {
        std::string s;
        int n = len(gen);
        for (int k = 0; k < n; ++k) s += tokens[pick(gen)];
        checkone(guard, s);
    }
    // The slots outlive the test, so they are emptied for the tests that run later.
    for (int i = 0; i < 3; ++i) formulaslot(i, "");
}

// The derivative and the root finder on random formulas: no crash, bounded time, and a
// derivative is either "" or a formula in internal form.
TEST(robustness, deriveandfindrootonrandomformulas) {
    formulaslot(0, "X^2");
    formulaslot(1, "YR(X)&1");
    formulaslot(2, "YB(X)");
    std::mt19937 gen(4242);
    testsupport::watchdog guard("random formulas", runaway);
    std::uniform_int_distribution<int> len(1, 12);
    std::uniform_int_distribution<size_t> pick(0, std::size(tokens) - 1);
    for (int i = 0; i < 1500; ++i) {
        std::string s;
        int n = len(gen);
        for (int k = 0; k < n; ++k) s += tokens[pick(gen)];
        std::string internal = normalizeformula(s);
        for (int mode : {0, 1}) {
            guard.arm("derive " + internal);
            std::string d = derive(internal, "X", mode);
            ASSERT_EQ(derivation.derivedepth, 0) << internal;
            ASSERT_EQ(engine.evaldepth, 0) << internal;
            // Control characters are refused as well, unlike in checkone. An empty derivative
            // passes because the loop has no turns.
            for (unsigned char c : d) ASSERT_TRUE(c >= 0x20 && c < 0x80) << internal << " gave " << d;
        }
        // Root searches evaluate a formula many times, so only every tenth one is searched: 150
        // formulas in three modes.
        if (i % 10 == 0) {
            for (int mode : {0, 1, 2}) {
                guard.arm("findroot " + internal);
                std::string r = findroot(internal, internal, "X", mode, -2, 3, -1e9, 1e9, 0, 0);
                ASSERT_EQ(engine.evaldepth, 0) << internal;
                // The letter E is missing from the set on purpose: a root is written without an
                // exponent. An empty text passes.
                EXPECT_EQ(r.find_first_not_of("0123456789.-"), std::string::npos) << internal << " gave " << r;
            }
        }
    }
    for (int i = 0; i < 3; ++i) formulaslot(i, "");
}

// Formulas nested far deeper than anything the evaluator can compute: every operation ends
// without exhausting the stack, the evaluation fails with error 1 and the counters are back
// at 0.
TEST(robustness, deeplynestedformulas) {
    const int depth = 8000;
    std::string internal, marked;
    for (int i = 0; i < depth; ++i) internal += "SIN(";
    // Built before the next line extends internal, because both texts share the same run of
    // opening brackets.
    marked = internal + std::string(1, varmark) + std::string(depth, ')');
    internal += "X" + std::string(depth, ')');
    // Text already in internal form must come through unchanged, here 40001 characters of it.
    EXPECT_EQ(normalizeformula(internal), internal);
    freshstate();
    EXPECT_EQ(evaluate(internal, "1", "0", 0), "");
    EXPECT_EQ(engine.evalerror, 1);
    EXPECT_EQ(simplify(marked, 0), "");
    // The result is left open; only the return of the call and the counters matter.
    derive(internal, "X", 0);
    EXPECT_EQ(derivation.derivedepth, 0);
    EXPECT_EQ(engine.evaldepth, 0);
    EXPECT_FALSE(displayformula(internal).empty());
    // Mode 1 looks for an extreme value, so the search has to cope with the derivative of the
    // nested formula too.
    EXPECT_EQ(findroot(internal, internal, "X", 1, -1, 1, -1, 1, 0, 0), "");
    EXPECT_EQ(engine.evaldepth, 0);
}
