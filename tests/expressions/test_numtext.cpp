/*
 * Pins the conversions between numbers and text: a lenient reader that takes a leading number from
 * loose input, writers with and without an exponent, and helpers that round and replace. The tests
 * share no state, and each table row states one rule as an input with its exact result.
 */
#include <gtest/gtest.h>

#include <string>

#include "expressions/errors.h"
#include "expressions/numtext.h"

using namespace expressions;

// A comma counts as a decimal point and blanks are skipped, but a second separator ends the
// number, so "1.234,5" gives 1.234. Overflow as in "1e999" reads as 0.
TEST(numtext, texttonumreadsleadingnumber) {
    struct {
        std::string text;
        double expected;
    } cases[] = {
        {"1,5", 1.5},
        {"1e5", 100000},
        {"0!", 1},
        {"abc", 0},
        {"", 0},
        {"12abc", 12},
        {"1 2", 12},
        {".5", 0.5},
        {"1.2.3", 1.2},
        {"1e999", 0},
        {"1.234,5", 1.234},
        {"-.5", -0.5},
        {"+7", 7},
        {"2X", 2},
        {"1E-05", 1e-5},
        {"3E+20", 3e20},
        {"2D3", 2000},
        {"-2.5E-3", -0.0025},
        {"1e", 1},
        {"-", 0},
        {"5!", 120},
        {"1E-400", 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(texttonum(std::string_view(c.text)), c.expected) << c.text;
}

// The mark is cut before the factorial is tried, so "-3!" is left as "-3" even though the call
// throws.
TEST(numtext, texttonumcutsthefactorialmark) {
    std::string text = "3!";
    EXPECT_EQ(texttonumcut(text), 6);
    EXPECT_EQ(text, "3");
    std::string negative = "-3!";
    EXPECT_THROW(texttonumcut(negative), apperror);
    EXPECT_EQ(negative, "-3");
}

TEST(numtext, numtotextwritesfifteendigits) {
    struct {
        double value;
        const char* expected;
    } cases[] = {
        {0.5, "0.5"},
        {-0.25, "-0.25"},
        {1e20, "1E+20"},
        {0.00000015, "1.5E-07"},
        {0.0001, "0.0001"},
        {1.0 / 3, "0.333333333333333"},
        {0, "0"},
        {-0.0, "0"},
        {2.71828182845905, "2.71828182845905"},
        {3.14159265358979, "3.14159265358979"},
        {1e15, "1E+15"},
        {123456789012345, "123456789012345"},
        {1.23456789012346e20, "1.23456789012346E+20"},
        {0.1 + 0.2, "0.3"},
        {1e-100, "1E-100"},
    };
    for (const auto& c : cases) EXPECT_EQ(numtotext(c.value), c.expected) << c.value;
    // Widened to double, 0.1f is 0.100000001490116, so single values need a writer of their own.
    EXPECT_EQ(numtotextsingle(0.1f), "0.1");
}

// Text is limited to 100 digits before the point: 9.99e99 still fits, 1e100 throws.
TEST(numtext, plaindecimalwritesnoexponent) {
    struct {
        double value;
        std::string expected;
    } cases[] = {
        {1.5e-7, "0.00000015"},
        {1e20, "1" + std::string(20, '0')},
        {-2.5, "-2.5"},
        {0, "0"},
        {1e-100, "0"},
        {9.99e99, "999" + std::string(97, '0')},
        {123.456, "123.456"},
        {-1e-5, "-0.00001"},
        {1.5e15, "1500000000000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(plaindecimal(c.value), c.expected) << c.value;
    try {
        plaindecimal(1e100);
        FAIL() << "1E+100 has no plain text";
    } catch (const apperror& e) {
        EXPECT_EQ(e.number, errbadinput);
    }
}

// Halves round away from zero. Replacement repeats until nothing matches: "+++" becomes "++", then
// "+".
TEST(numtext, roundtoandreplacetext) {
    EXPECT_EQ(roundto(2.5, 0), 3);
    EXPECT_EQ(roundto(-2.5, 0), -3);
    EXPECT_EQ(roundto(1234, -2), 1200);
    EXPECT_EQ(replacetext("+++", "++", "+"), "+");
    EXPECT_EQ(replacetext("abab", "ab", "xy"), "xyxy");
    EXPECT_EQ(replacetext("none", "q", "r"), "none");
}
