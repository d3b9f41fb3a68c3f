// The working of the fractal window apart from its controls: reading and bounding the eight
// inputs, the rules of the ten colour toggles, and the explanation of a drawing in words, cut
// into lines for the message window or for a stamp of a given width.
#pragma once
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "calculators/fractalengine.h"

namespace calculators {

// Who takes over when one of the two windows (calculator, fractal window) hides: the module's
// show loop reads it, so the windows hand over to each other without nesting modal loops.
enum class fractalhandover { none, fractal, calculator };

struct fractalstate {
    fractalhandover next = fractalhandover::none;
    int beeps = 0; // system beeps sounded by the fractal window
    bool fractalshown = false;
    bool kbfirst = true;
};
inline fractalstate frac;

// The eight inputs in place: each becomes the value of its formula ("0" when it has none),
// the iteration count a whole number 1..999, the Julia parameter and range -2..2, the power
// 1..100, and equal "from" and "to" values pushed apart by the smallest step their texts show.
void readfractalinputs(std::array<std::string, 8>& inputs);
// Moves a number text by its smallest showing step in a direction, never past the limit.
void nudgeinput(std::string& text, int direction, double limit);
// The scheme of the toggles after button `clicked` was flipped (-1: none): exactly one of
// Mandelbrot and Julia, and either one of the two colour families or a mix of channels.
std::string normalizescheme(int clicked, std::string scheme);
bool validscheme(const std::string& scheme);

// The explanation of a drawing: "@" a blank that does not break, "//" between paragraphs.
std::string explaintext(const fractalsettings& s);
// The explanation for the message window: lines of at most 70 characters where a blank
// allows, "/" between lines, "//" between paragraphs, "@" shown as blanks.
std::string explainmessage(const std::string& text);
// The explanation as printed lines no wider than `width` where a blank allows (an empty line
// between paragraphs), with `measure` giving a text's printed width.
std::vector<std::string> explainlines(const std::string& text, int width,
                                      const std::function<int(const std::string&)>& measure);

} // namespace calculators
