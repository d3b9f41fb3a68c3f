// Numbered language texts of the current user-interface language.
#pragma once
#include <string>
#include <vector>

#include "services/helpers.h"

namespace services {

struct langtablestate {
    std::vector<std::string> langlines;
    int loadedlang = 0;
};
inline langtablestate langtable;

inline constexpr int langtextcount = 490;
// The texts from this one on came later than the first tables: a table without them (a user's own
// older table) shows them in English.
inline constexpr int laterlangtexts = 472;

// Text n with "%1" and "%2" filled in (an empty argument leaves its placeholder).
std::string langtext(int n, const value& first = value(""), const value& second = value(""));
// The text of a built-in table (0..8), whatever the current language: the fatal messages
// fall back to English when no table could be loaded.
std::string builtintext(int table, int n);
std::vector<std::string> parsetable(const std::string& text);
void resetlangtext();

} // namespace services
