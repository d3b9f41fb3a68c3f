/*
 * Checks the step that turns a formula as a user types it into the internal form the evaluator
 * reads. Most of the work is in normalizeformula, tested with pairs of typed and expected text;
 * fixcommas, which decides whether a comma is a decimal sign or separates arguments, is also
 * tested on its own. The last test feeds extremely deep nesting under a watchdog.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "expressions/formula.h"
#include "support/watchdog.h"

using namespace expressions;

// Implied products are written out, missing parentheses are added at either end, and binary plus
// and minus become "&" and "_". A minus before a letter or parenthesis turns into -1*, while one
// before a digit stays as its sign. An "e" between digits is an exponent, so "2e3" gives 2E3, but
// in "xe2" it is Euler's number in a product.
TEST(normalizeformula, workedexamples) {
    struct {
        const char* typed;
        const char* internal;
    } cases[] = {
        {"2x^2 - 3x + 1", "2*X^2_3*X&1"},
        {"-x^2", "-1*X^2"},
        {"-2^2", "-2^2"},
        {"2^-x*3", "2^(-1*X)*3"},
        {"x^-2", "X^-2"},
        {"2*-x", "2*-1*X"},
        {"x-(-2)", "X_(-2)"},
        {"-(x+1)", "-1*(X&1)"},
        {"(1+x", "(1&X)"},
        {"x)(x", "(X)*(X)"},
        {"3,5x", "3.5*X"},
        {"sin(1,5)", "SIN(1.5)"},
        {"ncr(5,2)*2,5", "NCR(5,2)*2.5"},
        {"normalcdf(-1,1)", "NORMALCDF(-1,1)"},
        {"2pi", "2*3.14159265358979"},
        {"e^x", "2.71828182845905^X"},
        {"2e", "2*2.71828182845905"},
        {"xe2", "X*2.71828182845905*2"},
        {"1e-3", "1E-3"},
        {"1E+5", "1E5"},
        {"2(x+1)", "2*(X&1)"},
        {"x(x+1)", "X*(X&1)"},
        {"xx", "X*X"},
        {"tx", "T*X"},
        {"x2", "X*2"},
        {"2.5x", "2.5*X"},
        {"2**3", "2^3"},
        {"1--2", "1&2"},
        {"tan(x)", "TAN(X)"},
        // edge cases
        {"", ""},
        {"-x", "-1*X"},
        {"-5", "-5"},
        {"1+++2", "1&2"},
        {"1+-+-2", "1__2"},
        {"e", "2.71828182845905"},
        {"2e3", "2E3"},
        {"2.5E-4", "2.5E-4"},
        {"1e+x", "1EX"},
        {"2geometpdf(0.5,3)", "2*GEOMETPDF(0.5,3)"},
        {"2sin(x)", "2*SIN(X)"},
        {"1)+(2", "(1)&(2)"},
        {"normalpdf(0,5)", "NORMALPDF(0,5)"},
        {"sin x", "SINX"},
        {"tpdf(t,3)+t", "TPDF(T,3)&T"},
        {"2t(1)", "2*T*(1)"},
        {"invt(0,975;4)", "INVT(0,975;4)"},
        {"x!", "X!"},
        {"3!x", "3!*X"},
        {"pi e", "3.14159265358979*2.71828182845905"},
        {"2^-(x+1)", "2^(-1*(X&1))"},
        {"yr(x)*2", "YR(X)*2"},
        // the exponent -1 followed by a product keeps its meaning
        {"x^-1*5", "X^-1*5"},
        {"2e-1*5", "2E-1*5"},
        {"2e-1x", "2E-1*X"},
        // symbols typed from a keyboard or pasted
        {"x\xc2\xb2", "X^2"},
        {"3\xc3\x97"
         "4\xc3\xb7"
         "2",
         "3*4/2"},
        {"2\xcf\x80", "2*3.14159265358979"},
        {"5\xe2\x88\x92"
         "2",
         "5_2"},
        // control characters and the engine's private bytes cannot sneak in
        {"\x01+x", "X"},
        {"a\x02x", "AX"},
        {"\xff"
         "2",
         "?2"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalizeformula(c.typed), c.internal) << c.typed;
}

// The explicit length 3 is needed, since a string built from the bare literal would end at the
// zero byte.
TEST(normalizeformula, codezeroisstripped) { EXPECT_EQ(normalizeformula(std::string("2\0x", 3)), "2*X"); }

// The second argument names the word whose arguments the text holds; empty means none. The
// innermost parenthesis decides: in NCR((5,2),1) the first comma sits in a plain group and becomes
// a point, the second still separates.
TEST(fixcommas, commasseparateonlyinsidemultiargumentwords) {
    struct {
        const char* text;
        const char* word;
        const char* expected;
    } cases[] = {
        {"1,5", "", "1.5"},
        {"1,5", "NCR", "1,5"},
        {"SIN(1,5)&NCR(5,2)", "", "SIN(1.5)&NCR(5,2)"},
        {"NORMALPDF(SIN(0,5),1)", "", "NORMALPDF(SIN(0.5),1)"},
        {"(1,5)", "", "(1.5)"},
        {"NCR((5,2),1)", "", "NCR((5.2),1)"},
        {"NCR(SIN(1,5),NCR(4,2))", "", "NCR(SIN(1.5),NCR(4,2))"},
        {"1,5)(2,5", "NCR", "1,5)(2.5"}, // a stray ")" closes nothing
        {"SIN(1,5", "", "SIN(1.5"},      // an open parenthesis runs to the end
        {"NCR(1,(2,3)", "", "NCR(1,(2.3)"},
    };
    for (const auto& c : cases) EXPECT_EQ(fixcommas(c.text, c.word), c.expected) << c.text;
}

// A pasted text with very deep nesting is normalised without deep recursion and without a
// copy of the text per level: no crash, and quickly.
TEST(normalizeformula, deeplynestedtexts) {
    auto repeated = [](const std::string& part, int count) {
        std::string s;
        for (int i = 0; i < count; ++i) s += part;
        return s;
    };
    // At this depth even 100 bytes of stack per level would add up to 10 MB. The typed texts leave
    // every parenthesis open, so the closing ones must be supplied too.
    const int depth = 100000;
    struct {
        std::string typed;
        std::string internal;
    } cases[] = {
        {repeated("(", depth) + "x", repeated("(", depth) + "X" + repeated(")", depth)},
        {repeated("ncr(", depth) + "5,2", repeated("NCR(", depth) + "5,2" + repeated(")", depth)},
        {repeated("sin(", depth) + "1,5", repeated("SIN(", depth) + "1.5" + repeated(")", depth)},
    };
    // The bound only stops a conversion that would not end from blocking the suite.
    testsupport::watchdog guard("nested texts", std::chrono::seconds(120));
    for (const auto& c : cases) {
        // Only the first eight characters serve as a label, because the typed texts run to about
        // 400,000.
        guard.arm(c.typed.substr(0, 8));
        EXPECT_EQ(normalizeformula(c.typed), c.internal) << c.typed.substr(0, 8);
    }
}
