// Symbolic work on formulas in internal form: the simplifier, the display form shown in the
// formula boxes, and the symbolic derivative with its memo of earlier outside calls.
#pragma once
#include <array>
#include <string>

namespace expressions {

// Stands for the variable of differentiation while the derivative works.
inline constexpr char varmark = '\x02';

// 1-based position of the first character of chars at parenthesis depth 0, counting the
// depth from start on; 0 when there is none.
int toplevelpos(int start, const std::string& text, const std::string& chars);
// text with the two characters of pair exchanged wherever they stand at depth 0.
std::string toplevelswap(const std::string& text, const std::string& pair);

// Constant parts computed, neutral terms and factors dropped, signs folded; "" on failure.
std::string simplify(const std::string& text, int anglemode);
std::string simplifytwice(const std::string& text, int anglemode);

// The text a user reads for an internal form: "+", "-", PI and E.
std::string displayformula(const std::string& text);
// text with each occurrence of the number's text that is not joined to other digits replaced
// by name.
std::string putconstname(const std::string& text, double number, const std::string& name);

// The derivative of formula with respect to variable ("X" or "T") in internal form, or ""
// when it cannot be derived. Outside callers pass marked = false.
std::string derive(const std::string& formula, const std::string& variable, int anglemode, bool marked = false);

// Results of earlier outside calls, newest first; rows in use end at the first empty formula.
struct derivememorow {
    std::string formula;
    std::string variable;
    int anglemode = 0;
    std::string result;
};
struct derivationstate {
    // Nesting of derive; 0 between outside calls.
    int derivedepth = 0;
    std::array<derivememorow, 101> derivememo;
};
inline derivationstate derivation;

} // namespace expressions
