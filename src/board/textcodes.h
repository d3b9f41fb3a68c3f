// Typed character codes of the text window: "#hh;" with two hexadecimal digits becomes the
// character with that code (Windows-1252 above 0x7F), so that characters missing from the
// keyboard can be typed. Pure text work; positions count code points.
#pragma once
#include <string>
#include <string_view>

namespace board {

struct typedcodes {
    std::string text;    // the text with its codes replaced
    long long caret = 0; // characters before the caret afterwards
    bool changed = false;
};

// Replaces the codes of a text whose caret has `caret` characters before it. From the start,
// each "#" looks for the next ";"; exactly three characters on with two hexadecimal digits
// between, the four characters become the coded character, and the search goes on after that
// ";" either way. A caret after the ";" moves back by three, a caret inside the code goes just
// after the new character, a caret before it stays. A code that gives "#" is searched again
// from that "#" at once, so one call leaves nothing that a further call would replace; the
// work is linear in the text.
typedcodes replacetypedcodes(std::string_view text, long long caret);

} // namespace board
