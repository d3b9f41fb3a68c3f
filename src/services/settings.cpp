/*
 * Keeps the program's settings as one text in memory, in which each entry is KEY=value and a TAB
 * stands before and after it. The file is read at the first use; later reads and changes work on
 * that text alone, and only savesettings writes it back. Keys are normalized on every path, so
 * lookups ignore spaces and case. Values stay escaped in the text and are decoded as getsetting
 * hands them out.
 */
#include "services/settings.h"

#include <cmath>
#include <cstdio>

#include "expressions/errors.h"
#include "services/files.h"
#include "services/globals.h"
#include "services/numtext.h"
#include "services/sorting.h"
#include "services/textutil.h"

namespace services {

std::string settingspath() { return folders.datafolder + "/" + settingsname; }

namespace {

std::string normalizekey(const std::string& key) {
    std::string k;
    for (char c : key)
        if (c != ' ') k += c;
    return uppercase(k);
}

// Control characters become "#", two hex digits and ";", so a TAB is kept as "#09;". A raw TAB or
// line end in a value would split its entry in two.
std::string hexescape(const std::string& value) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (unsigned char c : value) {
        if (c < 32) {
            out += '#';
            out += digits[c >> 4];
            out += digits[c & 15];
            out += ';';
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string unescape(std::string v) {
    std::size_t pos = v.find('#');
    while (pos != std::string::npos) {
        const std::size_t semi = v.find(';', pos + 1);
        if (semi == std::string::npos) break;
        if (semi - pos == 3 && ishex(v.substr(pos + 1, 2))) {
            // The code names a character of the 8-bit code page of older files (#E9; is é);
            // in memory it is UTF-8 like every other text.
            const std::string c = latin1252toutf8(std::string(1, char(std::stoi(v.substr(pos + 1, 2), nullptr, 16))));
            v.replace(pos, 4, c);
            // The search goes on behind the decoded character, so a "#" that was itself decoded
            // starts no new code: "#23;41;" reads "#41;", not "A".
            pos = v.find('#', pos + c.size());
        } else {
            pos = v.find('#', semi + 1);
        }
    }
    return v;
}

// Cuts out the first entry that starts with TAB + marker (the entry runs to the next TAB).
bool cutentry(const std::string& marker) {
    const std::size_t at = settings.settingsstore.find("\t" + marker);
    if (at == std::string::npos) return false;
    const std::size_t end = settings.settingsstore.find('\t', at + 1);
    // The entry goes with its closing TAB while the opening one stays to serve the next entry:
    // cutting "A=" from TAB A=1 TAB B=2 TAB leaves TAB B=2 TAB.
    settings.settingsstore.erase(at + 1, end - at);
    return true;
}

// Whole-number text of a number as the store keeps it (locale-free).
std::string valuetext(double v) { return numtotext(v); }

} // namespace

bool ishex(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// Forgets the entries in memory, unsaved changes included; the next access reads the file again.
void resetsettings() {
    settings.settingsstore.clear();
    settings.settingsloaded = false;
}

void loadsettings() {
    if (settings.settingsloaded) return;
    std::string text = readfile(settingspath(), false) + "\t";
    text = replacetext(text, "\r", "\t");
    text = replacetext(text, "\n", "\t");
    text = replacetext(text, "\t\t", "\t");
    settings.settingsstore = "\t";
    settings.settingsloaded = true;
    // Only the first "=" divides key from value, so a value may hold more of them. Segments
    // without one, blank lines among them, are dropped and will be missing from the next save.
    for (const std::string& segment : splittext(text, "\t")) {
        const std::size_t eq = segment.find('=');
        if (eq == std::string::npos) continue;
        settings.settingsstore += normalizekey(segment.substr(0, eq + 1)) + trimblanks(segment.substr(eq + 1)) + "\t";
    }
}

namespace {
// The store's entries, sorted, without the leading and trailing TAB.
std::string sortedentries() {
    // Loading first also guarantees the leading TAB that substr(1) steps over; after a reset the
    // store is empty and substr would throw.
    loadsettings();
    std::string text = settings.settingsstore.substr(1);
    if (!text.empty() && text.back() == '\t') text.pop_back();
    sortlist(text, 1);
    return text;
}
} // namespace

std::string settingsfiletext() { return replacetext(sortedentries(), "\t", "\r\n"); }

void savesettings() {
    const std::string text = sortedentries();
    // The start-up writes the file once too, so the store stays usable afterwards (sorted).
    settings.settingsstore = text.empty() ? "\t" : "\t" + text + "\t";
    writefile(settingspath(), replacetext(text, "\t", "\r\n"), false);
}

std::string getsetting(const std::string& key) {
    const std::string k = normalizekey(key);
    loadsettings();
    // The TAB in front ties the match to the start of a key, so asking for SIZE does not find
    // FONTSIZE.
    const std::string marker = "\t" + k + "=";
    const std::size_t at = settings.settingsstore.find(marker);
    if (at == std::string::npos) return "";
    const std::size_t start = at + marker.size();
    const std::size_t end = settings.settingsstore.find('\t', start);
    return unescape(settings.settingsstore.substr(start, end - start));
}

// Replaces an entry by cutting the old one and appending the new one at the end. An empty or blank
// value only removes the entry, so getsetting cannot tell an empty setting from an absent one.
void putsetting(const std::string& key, const std::string& value) {
    const std::string escaped = hexescape(trimblanks(value));
    loadsettings();
    const std::string k = normalizekey(key);
    cutentry(k + "=");
    if (!escaped.empty()) settings.settingsstore += k + "=" + escaped + "\t";
}

// Without this overload a string literal would convert to bool and be stored as a flag.
void putsetting(const std::string& key, const char* value) { putsetting(key, std::string(value ? value : "")); }
void putsetting(const std::string& key, double value) { putsetting(key, valuetext(value)); }
void putsetting(const std::string& key, int value) { putsetting(key, valuetext(value)); }
void putsetting(const std::string& key, bool flag) { putsetting(key, std::string(flag ? "-1" : "0")); }

void dropsettings(const std::string& prefix) {
    const std::string p = normalizekey(prefix);
    // An empty prefix would match the bare leading TAB again and again, and the loop below would
    // never end.
    if (p.empty()) return;
    loadsettings();
    while (cutentry(p)) {}
}

bool getflag(const std::string& key, bool fallback) {
    const std::string v = getsetting(key);
    if (v.empty()) return fallback;
    try {
        // Only -1, the number putsetting writes for true, counts as set; a stored 1 reads as
        // false.
        return texttonum(v) == -1;
    } catch (const expressions::apperror&) {
        return fallback; // a hand-edited "3!!"-like value that fails to read
    }
}

// Reads a setting as a whole number, rounded first and bounded afterwards. The fallback takes the
// same path, so it too comes back within the limits. The upper limit is applied last and wins
// should the two cross.
long long getnumber(const std::string& key, std::optional<double> lower, std::optional<double> upper, double fallback) {
    const std::string v = getsetting(key);
    double n = fallback;
    if (!v.empty()) {
        try {
            n = texttonum(v);
        } catch (const expressions::apperror&) {
            n = fallback;
        }
    }
    n = roundto(n, 0);
    if (lower) n = maxof(n, *lower);
    if (upper) n = minof(n, *upper);
    // A whole-number field: the value beyond its range is bounded, never wrapped.
    if (!(std::fabs(n) < 9.2e18)) n = n < 0 ? -9.2e18 : 9.2e18;
    return (long long)n;
}

} // namespace services
