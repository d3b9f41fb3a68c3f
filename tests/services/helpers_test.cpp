/*
 * Checks the value, rounding, packing, version, colour and clock helpers against fixed results.
 * The tests do not build on each other, but two touch state outside themselves: the sign test
 * switches the numeric locale of the process and puts it back, and the colour test calls
 * filltrigtables before it asks for a colour.
 */
#include <clocale>
#include <cmath>

#include <gtest/gtest.h>

#include "expressions/errors.h"
#include "services/globals.h"
#include "services/helpers.h"

using namespace services;

// Ties in roundto go away from zero, so -2.5 gives -3, and a negative count rounds left of the
// point, 1234 at -2 giving 1200. Ties in roundhalfeven go to the even neighbour.
TEST(helpers, rounding) {
    struct {
        double x;
        int n;
        double expected;
    } cases[] = {{2.5, 0, 3}, {-2.5, 0, -3}, {1234, -2, 1200}, {1.005, 1, 1}, {0.125, 2, 0.13}, {0, 3, 0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(roundto(c.x, c.n), c.expected) << c.x << " " << c.n;
    EXPECT_EQ(ceiling(2), 2);
    EXPECT_EQ(ceiling(2.1), 3);
    EXPECT_EQ(ceiling(-2.1), -2);
    EXPECT_EQ(roundhalfeven(2.5), 2);
    EXPECT_EQ(roundhalfeven(3.5), 4);
}

TEST(helpers, signandcomparisonofvalues) {
    EXPECT_EQ(signof(value()), 0);
    EXPECT_EQ(signof(value(-0.5)), -1);
    EXPECT_EQ(signof(value("3")), 1);
    EXPECT_THROW(signof(value("abc")), expressions::apperror);
    struct {
        const char* text;
        int expected; // 2: the type error
    } texts[] = {{" -0.5 ", -1}, {"+2", 1}, {"0", 0},   {"1e3", 1}, {".5", 1},
                 {"3x", 2},      {"", 2},   {"1,5", 2}, {"+-1", 2}};
    // The reading ignores the regional settings that a toolkit may switch on.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    for (const char* name : {"C", "de_DE.UTF-8", "de_DE", "nl_NL.UTF-8", "fr_FR.UTF-8"}) {
        // setlocale returns null for a locale that is not installed, so that pass is skipped; "C"
        // exists everywhere.
        if (!std::setlocale(LC_NUMERIC, name)) continue;
        for (const auto& t : texts) {
            // Stays 2 when signof throws, which matches the rows that expect the type error.
            int got = 2;
            try {
                got = signof(value(t.text));
            } catch (const expressions::apperror&) {}
            EXPECT_EQ(got, t.expected) << '"' << t.text << "\" in " << name;
        }
    }
    std::setlocale(LC_NUMERIC, before.c_str());

    EXPECT_EQ(maxof(value(3), value(3)), value(3));
    // Taking the empty value as 0 would pick the other argument here and in the next check.
    EXPECT_EQ(minof(value(5), value()), value(5));
    EXPECT_EQ(maxof(value(), value(5)), value());
    EXPECT_EQ(maxof(value(2), value("a")), value("a"));   // a number is less than any text
    EXPECT_EQ(minof(value("b"), value("B")), value("B")); // capitals first
    EXPECT_EQ(maxof(value(10), value(9)), value(10));     // numbers numerically
    EXPECT_EQ(comparevalues(value(), value(0)), 0);       // empty counts as 0 ...
    EXPECT_EQ(comparevalues(value(), value("")), 0);      // ... or as the empty text
}

TEST(helpers, packsingleroundtrip) {
    for (double x : {0.0, 1.0, -2.5, 3.14159, 1e30, -1e-30}) {
        const std::string s = packsingle(x);
        ASSERT_EQ(s.size(), 4u);
        EXPECT_EQ(unpacksingle(s), float(x));
    }
    EXPECT_EQ(packsingle(1.0), std::string("\x00\x00\x80\x3F", 4)); // least significant byte first
    // The largest finite float is about 3.4e38, so 1e40 has no four-byte form.
    EXPECT_THROW(packsingle(1e40), expressions::apperror);
    EXPECT_EQ(unpacksingle(std::string("\x00\x00\x80\x3F\x55", 5)), 1.0f); // longer text is cut
    EXPECT_EQ(unpacksingle(""), unpacksingle("    "));                     // shorter is padded with blanks
}

TEST(helpers, versionandtitle) {
    EXPECT_EQ(formatversion(5, 1, 0), "5.1");
    EXPECT_EQ(formatversion(5, 1, 2), "5.1.2");
    EXPECT_EQ(formatversion(5, 0, 0), "5.0");
    EXPECT_EQ(titletext().rfind("Vimrano " + versiontext() + " ", 0), 0u);
}

TEST(helpers, huecolor) {
    filltrigtables();
    struct {
        double angle;
        int red, green, blue;
    } cases[] = {{0, 167, 6, 128}, {90, 249, 88, 0}};
    for (const auto& c : cases) {
        int colour = -1;
        huecolor(c.angle, colour);
        // Red is the lowest byte: angle 0 gives 167 + 256 * 6 + 65536 * 128 = 8390311.
        EXPECT_EQ(colour, c.red + 256 * c.green + 65536 * c.blue) << c.angle;
    }
}

TEST(helpers, msclockcounts) {
    msclock(true);
    const long long a = msclock(false);
    EXPECT_GE(a, 0);
    EXPECT_LT(a, 1000);
}
