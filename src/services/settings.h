// The settings store: one text in memory, TAB-separated KEY=value entries, loaded once from
// the settings file and written back at the clean exit.
#pragma once
#include <optional>
#include <string>

#include "services/helpers.h"

namespace services {

struct settingsstate {
    std::string settingsstore;
    bool settingsloaded = false;
};
inline settingsstate settings;

inline const char* settingsname = "Vimrano.ini";

void loadsettings();
void savesettings();
// The settings file's path, and the text savesettings would write now (the store unchanged).
std::string settingspath();
std::string settingsfiletext();
void resetsettings(); // forget the store (a new run, in tests)

std::string getsetting(const std::string& key);
void putsetting(const std::string& key, const std::string& value);
void putsetting(const std::string& key, const char* value);
void putsetting(const std::string& key, double value);
void putsetting(const std::string& key, int value);
void putsetting(const std::string& key, bool flag); // -1 or 0
void dropsettings(const std::string& prefix);
bool getflag(const std::string& key, bool fallback);
// A bound of nullopt is absent.
long long getnumber(const std::string& key, std::optional<double> lower, std::optional<double> upper, double fallback);
bool ishex(const std::string& text);

} // namespace services
