// The evaluator of the formula language: a formula in internal form (see formula.h) is
// computed for given values of X and T by rewriting its text, one parenthesis at a time, and
// folding the flat rest at its operators. Values travel as number texts.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace expressions {

struct enginestate {
    // Number of evaluate calls in progress, nested ones included; 0 between outermost calls.
    int evaldepth = 0;
    // Error number of the last failed evaluation; never cleared by a success (callers may).
    int evalerror = 0;
    // The three formulas of the function grapher (red, green, blue) read by YR, YG and YB.
    std::array<std::string, 3> formulaslots;
};
inline enginestate engine;

// The value of formula as number text, with X and T given as number texts and anglemode 1
// for degrees (any other value radians); "" on failure with the reason in evalerror. Never
// throws.
std::string evaluate(const std::string& formula, const std::string& xtext, const std::string& ttext, int anglemode);

// x rounded to n significant digits (1..14) counted from the largest decade among x and the
// non-zero references r1 and r2.
double roundsignificant(double x, int n, double r1, double r2);

// text with every occurrence of the variable letter, outside the words that hold a T (TAN,
// ATN, TPDF, TCDF, INVT, GEOMETPDF, GEOMETCDF), replaced by value.
std::string substitutevar(const std::string& text, const std::string& letter, const std::string& value);

// Stores formula in slot index (0, 1 or 2) and returns the slot's text; error 9 for another
// index.
std::string formulaslot(int index, const std::string& formula);
std::string formulaslot(int index);

// Seeds the random generator behind RND; the program seeds it once at start-up.
void randomize(std::uint32_t seed);
// The next value in [0, 1) of the same generator as RND, with double precision (53 bits).
double randomdouble();

} // namespace expressions
