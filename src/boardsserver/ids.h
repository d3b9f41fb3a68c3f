// Board ids and upload secrets from the system's random source.
#pragma once
#include <string>

namespace boardsserver {

// The letters of a board id: digits and lower-case letters without those that look alike
// (0 and o, 1, i and l).
inline constexpr char idletters[] = "23456789abcdefghjkmnpqrstuvwxyz";
inline constexpr int idlength = 8;

// A fresh board id: idlength letters of idletters.
std::string newboardid();
// A fresh upload secret: 22 letters of A-Z a-z 0-9 "_" "-" (132 random bits).
std::string newsecret();
// The board id a pupil typed, in its written form (lower case), or "" when it cannot be one.
std::string typedboardid(const std::string& text);
// Equal texts, compared in a time that does not depend on where they differ.
bool sametext(const std::string& a, const std::string& b);

} // namespace boardsserver
