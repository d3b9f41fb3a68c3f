/*
 * Checks the conversions between text and numbers: reading typed text, writing numbers back in
 * several styles, and mapping a probability into 0 to 1. Most tests walk a table of inputs and
 * expected results and print the failing input, so a new case is one more row. Refusals surface as
 * expressions::apperror, while unreadable text simply reads as 0.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "expressions/errors.h"
#include "services/numtext.h"

using namespace services;

// Reading stops at the first character that cannot continue the number, but blanks are skipped, so
// "1 2" gives 12. Comma and dot both act as the decimal mark and a second mark ends the number:
// "1.234,5" gives 1.234. An exponent too large for a double gives 0, not infinity.
TEST(texttonum, readsthelealingnumber) {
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
        {"&H1F", 31},
        {"&o17", 15},
        {"-.25", -0.25},
        {"+7", 7},
        {"2D3", 2000},
        {"1e", 1},
        {" \t\n-4", -4},
        {"True", 0},
        {"&HFFFFFFFF", -1},
        {"5!", 120},
        {"1E-5", 1e-5},
        {"-", 0},
        // Long runs of zeros before the first significant digit, and digits past the 40 kept.
        {std::string(60, '0') + "7", 7},
        {"0." + std::string(59, '0') + "25", 2.5e-60},
        {"-00012.50", -12.5},
        {"1" + std::string(50, '0'), 1e50},
        {"0.0e5", 0},
        {"0,000", 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(texttonum(c.text), c.expected) << c.text;
}

TEST(texttonum, trailingfactorialiscutfromthecallersvariable) {
    std::string x = "3!";
    EXPECT_EQ(texttonumcut(x), 6);
    EXPECT_EQ(x, "3");
    std::string y = "-3!";
    EXPECT_THROW(texttonumcut(y), expressions::apperror);
    // The mark is gone even though the call threw, so the cut must come before the factorial of -3
    // is refused.
    EXPECT_EQ(y, "-3");
    EXPECT_EQ(texttonum(0.1 + 0.2), 0.3); // a number comes back with 15 significant digits
}

// Fifteen digits is the limit for plain writing: 123456789012345 stays plain, 1e15 turns into
// "1E+15". Negative zero loses its sign.
TEST(numtotext, writeslocalefree) {
    struct {
        double x;
        std::string expected;
    } cases[] = {
        {0.5, "0.5"},
        {-0.25, "-0.25"},
        {1e20, "1E+20"},
        {0.00000015, "1.5E-07"},
        {0.0001, "0.0001"},
        {1.0 / 3, "0.333333333333333"},
        {0, "0"},
        {-0.0, "0"},
        {1e15, "1E+15"},
        {123456789012345, "123456789012345"},
        {1.23456789012346e20, "1.23456789012346E+20"},
        {1e-100, "1E-100"},
        {2.0 / 3, "0.666666666666667"},
        {100, "100"},
        {-7, "-7"},
    };
    for (const auto& c : cases) EXPECT_EQ(numtotext(c.x), c.expected) << c.x;
    std::string t = "1,5";
    EXPECT_EQ(numtotext(t), "1.5");
    std::string abc = "abc";
    EXPECT_EQ(numtotext(abc), "0");
}

TEST(plaindecimal, writeswithoutexponent) {
    struct {
        double x;
        std::string expected;
    } cases[] = {
        {1.5e-7, "0.00000015"},
        {1e20, "1" + std::string(20, '0')},
        {-2.5, "-2.5"},
        {0, "0"},
        {1e-100, "0"},
        {9.99e99, "999" + std::string(97, '0')},
        {1e-99, "0." + std::string(98, '0') + "1"},
        {-1.25e-5, "-0.0000125"},
    };
    for (const auto& c : cases) EXPECT_EQ(plaindecimal(c.x), c.expected) << c.x;
    // Caught by hand because EXPECT_THROW alone could not check the error's number.
    try {
        plaindecimal(1e100);
        FAIL() << "1e100 must be refused";
    } catch (const expressions::apperror& e) {
        EXPECT_EQ(e.number, 1);
    }
}

// The 3 sets where the exponent starts, not the precision: 100 stays plain and 1000 becomes "1E3",
// yet 123456 keeps all six digits.
TEST(scinotation, choosesplainorexponent) {
    struct {
        double x;
        std::string expected;
    } cases[] = {{123456, "1.23456E5"}, {-5000, "-5E3"},    {100, "100"}, {1000, "1E3"},
                 {0.012, "0.012"},      {0.0012, "1.2E-3"}, {0, "0"},     {1e-7, "1E-7"}};
    for (const auto& c : cases) EXPECT_EQ(scinotation(c.x, 3), c.expected) << c.x;
}

// An empty result means no fraction was found: 1/9999 still has one, 1/10000 does not.
TEST(tofraction, wholenumbersandfractions) {
    struct {
        double x;
        std::string expected;
    } cases[] = {{3, "3"},      {2.5, "5/2"}, {-0.75, "-3/4"},        {1.0 / 3, "1/3"},  {0.999999999999, "1"},
                 {-1e-12, "0"}, {M_PI, ""},   {1.0 / 9999, "1/9999"}, {1.0 / 10000, ""}, {-2.2, "-11/5"},
                 {1e100, ""}};
    for (const auto& c : cases) EXPECT_EQ(tofraction(c.x), c.expected) << c.x;
}

TEST(normalspread, mapsprobabilitiesintounitrange) {
    EXPECT_NEAR(normalspread(0.5), 0.5, 1e-12);
    EXPECT_EQ(normalspread(1), 1);
    EXPECT_EQ(normalspread(1e-6), 0); // about 4.75 sd below: clipped
    EXPECT_EQ(normalspread(1 - 1e-6), 1);
    // The result is 0.5 plus 0.15 per standard deviation, here about 0.794, so clipping starts
    // about 3.33 deviations from the middle.
    EXPECT_NEAR(normalspread(0.975), 0.5 + 0.15 * 1.959964, 1e-6);
    EXPECT_THROW(normalspread(1.5), expressions::apperror);
}
