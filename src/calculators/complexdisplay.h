// What the complex-number calculator shows of its numbers: the three value texts of each
// number, the markup that raises and lowers parts of a text, the formula lines, and the
// complex-plane plot with its polar grid, scale label, trails and vectors.
#pragma once
#include <array>
#include <string>

#include "calculators/complexlib.h"
#include "platform/surface.h"

namespace calculators {

// The value texts in program notation: a+b*i, m*(cos(a)+i*sin(a)) and m*e^a*i with the
// exponent marked three levels up.
std::string rectangulartext(const complexnumber& c);
std::string trigonometrictext(const complexnumber& c);
std::string exponentialtext(const complexnumber& c);
// Program notation as display text: exponents raised after "•10", "–" for minus, "•" for "*".
std::string displaymarkup(const std::string& text);

// The three formula lines of number i (0..2), as display text; empty when the number is not
// shown (or empty and not a failed c3).
std::array<std::string, 3> formulalines(int i);

// The plot's scale: the extent E of what is shown and the grid unit U.
double plotextent();
double gridunit(double extent);

// Prints a text with "<u>"/"<d>" markup. Without fit the font starts at 14 points and shrinks,
// never below the smallest size the font takes, until the text fits, and the text is centred;
// with fit the picture is sized to the text.
void printsupsub(platform::Surface& target, const std::string& text, bool fit, bool clear);
// One available size smaller; false when the font cannot get smaller.
bool shrinkfont(platform::Surface& target);

// Draws the plot into pl (its size unchanged).
void drawplot(platform::Surface& pl);

// The colours of the three numbers: pure, and light for a hidden number.
int purecolour(int i);
int lightcolour(int i);

} // namespace calculators
