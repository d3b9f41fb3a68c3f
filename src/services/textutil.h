// Text primitives shared by the whole program.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace services {

// Replaces every occurrence of find (never empty) by replacement. With replacements of
// another length the replacing repeats until no occurrence is left, so runs collapse
// ("\\\\" -> "\\" turns any run into one). When the replacement itself contains find
// the repetition could never end: then one pass is made.
std::string replacetext(std::string text, std::string_view find, std::string_view replacement);

// One shared growing buffer: a fragment is appended (result ""); nullopt takes out the whole
// text and empties the buffer.
std::string textbuffer(const std::optional<std::string_view>& fragment);

// Helpers of our own.
std::string trimblanks(std::string_view s); // blanks (space only) at both ends
std::string uppercase(std::string s);       // ASCII letters only
std::string lowercase(std::string s);
std::vector<std::string> splittext(std::string_view s, std::string_view separator);

// UTF-8 helpers: code-point counts for what a user sees, validity, and the reading of
// files made by older versions (Windows-1252).
bool isvalidutf8(std::string_view s);
std::string latin1252toutf8(std::string_view s);
// A byte-order mark first (UTF-16 LE or BE, or UTF-8, the mark dropped); else UTF-8 when
// valid, else Windows-1252.
std::string decodefiletext(std::string_view bytes);
std::size_t codepointcount(std::string_view s);
// The UTF-8 bytes of one code point, added to out.
void appendutf8(std::string& out, char32_t cp);

} // namespace services
