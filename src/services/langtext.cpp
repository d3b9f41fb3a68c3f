/*
 * Turns a text number into wording in the current language, with up to two arguments filled in. A
 * table is read from the program's resources or the user's language.txt, split into lines, and
 * kept in langtable until config.langindex names another one. Built-in tables count from 0, while
 * loadedlang counts from 1 so that 0 can mean nothing is loaded.
 */
#include "services/langtext.h"

#include <QFile>

#include "services/files.h"
#include "services/globals.h"
#include "services/numtext.h"
#include "services/textutil.h"

namespace services {

namespace {

// The order is fixed: config.langindex 0 to 8 picks an entry by position, and the English fallback
// asks for entry 1.
const char* const tablefiles[9] = {"dutch",    "english", "german",        "french",       "spanish",
                                   "croatian", "italian", "portuguese-pt", "portuguese-br"};

std::string builtintable(int table) {
    if (table < 0 || table > 8) return "";
    QFile file(QString(":/lang/%1.txt").arg(tablefiles[table]));
    if (!file.open(QIODevice::ReadOnly)) {
        // A table not yet translated reads as English.
        file.setFileName(":/lang/english.txt");
        if (!file.open(QIODevice::ReadOnly)) return "";
    }
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

std::string argumenttext(const value& v) {
    if (v.isnull()) return "";
    if (v.isnumber()) return numtotext(v.number());
    return v.text();
}

// Fills the placeholders in one pass from left to right; inserted text is never searched
// again, so an argument that itself holds "%1" or "%2" stays as it is.
std::string fillplaceholders(const std::string& text, const std::string& first, const std::string& second) {
    // An empty argument leaves its placeholder visible. Only one digit is read, so "%10" with
    // first "a" gives "a0".
    std::string out;
    out.reserve(text.size() + first.size() + second.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size()) {
            if (text[i + 1] == '1' && !first.empty()) {
                out += first;
                ++i;
                continue;
            }
            if (text[i + 1] == '2' && !second.empty()) {
                out += second;
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

} // namespace

std::vector<std::string> parsetable(const std::string& text) {
    std::vector<std::string> lines;
    for (std::string line : splittext(decodefiletext(text), "\n")) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t colon = line.find(':');
        // A text's number is its line position; the label before the first colon is dropped
        // unchecked, so "7: a:b" gives "a:b". Blank lines are kept, since skipping one would shift
        // every later number.
        lines.push_back(trimblanks(colon == std::string::npos ? line : line.substr(colon + 1)));
    }
    return lines;
}

// Zero never equals langindex + 1 for a valid index, so the next langtext call loads again, even
// for the same language.
void resetlangtext() {
    langtable.langlines.clear();
    langtable.loadedlang = 0;
}

std::string builtintext(int table, int n) {
    const std::vector<std::string> lines = parsetable(builtintable(table));
    return n >= 0 && std::size_t(n) < lines.size() ? lines[std::size_t(n)] : "";
}

std::string langtext(int n, const value& first, const value& second) {
    if (config.langindex > 9 || config.langindex < 0) return "";
    if (config.langindex + 1 != langtable.loadedlang) {
        int table = config.langindex + 1;
        const std::string userfile = folders.datafolder + "/language.txt";
        // Without the user's file, index 9 is changed in config itself to 0, the first built-in
        // table.
        if (!fileexists(userfile, true) && table == 10) {
            config.langindex = 0;
            table = 1;
        }
        langtable.langlines = table == 10 ? parsetable(readfile(userfile, false)) : parsetable(builtintable(table - 1));
        langtable.loadedlang = table; // only once the table is in place
    }
    if (n >= laterlangtexts && n < langtextcount && std::size_t(n) >= langtable.langlines.size())
        return fillplaceholders(builtintext(1, n), argumenttext(first), argumenttext(second));
    if (n < 0 || std::size_t(n) >= langtable.langlines.size()) return ""; // a short user table has no such text
    return fillplaceholders(langtable.langlines[std::size_t(n)], argumenttext(first), argumenttext(second));
}

} // namespace services
