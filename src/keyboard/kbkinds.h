// The ten keyboards of the keyboard program as row descriptions, the special keys, and the
// `keyspec` format of a key face. Pure data and text work, no widgets.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace keyboard {

inline constexpr unsigned rgbcolor(int r, int g, int b) { return unsigned(r) | unsigned(g) << 8 | unsigned(b) << 16; }
inline constexpr unsigned keywhite = rgbcolor(248, 248, 255), keyyellow = rgbcolor(255, 255, 128);

enum class modifierlist { none, shift, caps, ctrl, alt };

// One special key of the table `specialkeys` (a row position written NUL, code).
struct specialkey {
    int width = 30;   // units; 0 for a gap
    std::string face; // keyspec of the face, UTF-8 with [[n]] codes as written
    std::string shifted;
    unsigned colour = keywhite;
    modifierlist list = modifierlist::none;
    bool gap = false;
};
std::optional<specialkey> specialkeys(int code);

// One row of a keyboard: the unshifted and the shifted row text. A position holds a code
// point; U+0000 followed by n is special key n; U+0008 a gap; U+FFFF a key with a blank face
// that sends nothing (codes of the 8-bit page without a character).
struct keyrow {
    std::u32string unshifted, shifted;
};
inline constexpr char32_t blankface = 0xFFFF;

// The rows of keyboard kind 0 to 9 (`alphakeys`, `accentkeys`, `padkeys`, `hexkeys`,
// `numkeys`); no rows for any other kind.
std::vector<keyrow> alphakeys(int layout);
std::vector<keyrow> accentkeys();
std::vector<keyrow> padkeys(int choice, bool compact);
std::vector<keyrow> hexkeys();
std::vector<keyrow> numkeys();
std::vector<keyrow> keyboardrows(int kind, int layout);

// The character of an 8-bit code of the Windows-1252 page, 0 for the five codes without one.
char32_t cp1252(int code);
std::string utf8(char32_t c);

// Every "[[n]]" replaced by the character of code n (Windows-1252), first "[[" with the
// first "]]" after it, until none is left.
std::string replacecodes(std::string s);

// A face split up: font name and size of its prefix (none when it has no prefix), caption
// and send part.
struct keyspecparts {
    std::optional<std::string> font;
    double size = 12;
    std::string caption;
    std::string sendpart;
};
keyspecparts parsekeyspec(const std::string& face);
// The send part as a key press takes it: every "name:" prefix cut off, then the text after
// the first "=" at the second position or later.
std::string sendpartof(std::string s);

// Glyphs of the symbol fonts drawn as Unicode characters in an ordinary font.
bool issymbolfont(const std::string& name);
std::string symbolglyphs(const std::string& fontname, const std::string& text);

} // namespace keyboard
