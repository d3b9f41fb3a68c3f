// The working of the scientific calculator, apart from its window: what a key does to the
// display text, the evaluation with the formula engine, the fraction display, and the history
// of the last 25 formulas. The window hands every typed key to calcstep.
#pragma once
#include <string>

namespace calculators {

// The codes the calculator's buttons send; no keyboard produces them.
enum : int { keyenter = 13, keyescape = 27, keyfraction = 256, keyolder = 257, keynewer = 258 };

inline constexpr int historylimit = 25;
inline constexpr char historyseparator = '\0';

struct calculatorstate {
    int calcangle = 0;       // 0 radians, 1 degrees (the formula engine's angle mode)
    bool resultshown = true; // the next key that is no operator starts a new formula
    std::string lastanswer;  // the previous result; the value of x and "ans"
    // Entries each preceded by a code-0 character; the single entry "0" at first.
    std::string calchistory = std::string(1, historyseparator) + "0";
    // 1-based position of the separator in front of the entry shown last, or the history's
    // length + 1 when no entry is being shown.
    int historypos = 2;
    bool calcshown = false; // the activation has run since the window was last shown
    bool kbfirst = true;    // the next keyboard request configures the keyboard program
};
inline calculatorstate calc;

// What the window does with a key after calcstep.
enum class keyoutcome {
    passon,    // the key goes on to the display as typed
    swallowed, // calcstep changed the display text itself (or the key does nothing)
    hide,      // the window hides (Esc)
};

// The display text and the caret after its last character, as the window shows it.
struct calcdisplay {
    std::string text = "0";
};

keyoutcome calcstep(int key, calcdisplay& display);

// The text the display shows after Enter (or after the fraction button with fraction true).
std::string evaluatedisplay(const std::string& formula, bool fraction);
// The result as a fraction (or in radian mode a fraction of pi) when one stands for it within
// a relative 1e-9; otherwise the result itself.
std::string fractiontext(const std::string& result);

void addhistory(const std::string& entry);
int historycount();
// Takes a stored history and position as the calculator's own (a history that does not begin
// with the separator gives the initial one).
void restorehistory(const std::string& stored, long long storedpos);

// One fade step of the calculator's rounded fade-in: the next alpha after alpha.
int calcfadestep(int alpha);

} // namespace calculators
