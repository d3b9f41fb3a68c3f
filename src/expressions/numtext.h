// Number text of the expression engine: values travel between the steps of an evaluation as
// texts with "." as decimal point and "E" as exponent, independent of the system locale.
// These are the engine's own small copies; the application services keep the full set for
// the windows.
#pragma once
#include <string>
#include <string_view>

namespace expressions {

// Reads the leading number of a text: blanks, tabs and line feeds are skipped wherever they
// stand, "," counts as ".", an optional sign, digits with at most one point, an optional
// exponent "E" or "D" with sign and digits. A text without a leading number, or one beyond
// the range of a double, reads 0. A trailing "!" applies the factorial (its arithmetic errors
// reach the caller); texttonumcut also cuts that "!" off the caller's text.
double texttonumcut(std::string& x);
double texttonum(std::string_view x);

// The standard text of a number with up to 15 significant digits: positional when the
// decimal exponent lies between -4 and 14, else mantissa, "E", sign and at least two
// exponent digits (1E+20, 1.5E-07).
std::string numtotext(double x);
// The same with 7 significant digits, for single-precision values.
std::string numtotextsingle(float x);
// x rounded to 15 significant digits: the value that numtotext(x) reads back as.
double round15(double x);

// Decimal text without exponent; "0" below 1e-99; error 1 for magnitudes of 1e100 or more.
std::string plaindecimal(double x);

// x rounded to n decimals, halves away from zero.
double roundto(double x, int n);
// -1, 0 or 1 by the sign of x.
inline double signof(double x) { return x < 0 ? -1 : (x > 0 ? 1 : 0); }

// Replaces every occurrence of search (never empty) by replacement, left to right; a
// replacement of the same length is searched again from the next character. With
// replacements of another length the replacing repeats until no occurrence is left, so runs
// collapse ("\\\\" -> "\\" turns any run into one). When the replacement itself contains
// search the repetition could never end: then one pass is made; a growing replacement makes
// at most 64 passes.
std::string replacetext(std::string text, std::string_view search, std::string_view replacement);

} // namespace expressions
