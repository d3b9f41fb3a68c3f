#include "statwindow/statdata.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "expressions/errors.h"
#include "expressions/numtext.h"
#include "services/numtext.h"
#include "services/windowhelpers.h"

namespace statwindow {

namespace {

constexpr char linemark = '\0';

bool isdigit(char c) { return c >= '0' && c <= '9'; }
bool isletter(char c) { return c >= 'A' && c <= 'Z'; }

// The separator line: everything up to its own line end goes, the first CR or LF, whichever
// comes first; a "sep=" line without a line end leaves nothing.
void dropsepline(std::string& t) {
    if (t.size() < 4) return;
    std::string head = t.substr(0, 4);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (head != "sep=") return;
    const std::size_t p = t.find_first_of("\r\n");
    if (p == std::string::npos)
        t.clear();
    else
        t.erase(0, p + 1);
}

// Semicolon-separated text with decimal commas: when the semicolons are more than 2 % of the
// characters, commas become points and semicolons the separators.
void semicolons(std::string& t) {
    const auto n = std::count(t.begin(), t.end(), ';');
    if (n == 0 || double(n) / double(t.size()) <= 0.02) return;
    for (char& c : t) {
        if (c == ',')
            c = '.';
        else if (c == ';')
            c = ',';
    }
}

// Commas inside double quotes are decimal commas.
void quotedcommas(std::string& t) {
    if (t.find('"') == std::string::npos || t.find(',') == std::string::npos) return;
    bool inquotes = false;
    for (char& c : t) {
        if (c == '\r' || c == '\n') {
            inquotes = false;
            continue;
        }
        if (c == '"')
            inquotes = !inquotes;
        else if (c == ',' && inquotes)
            c = '.';
    }
}

// The separators prepared, in this order: blanks after and before a comma go, an empty cell
// between two commas is marked "X", blanks after and before a double quote go, two double
// quotes with nothing between them are an empty cell. Each step runs only when the text holds
// what it changes. The commas and quotes left are separators like blanks (readcells).
void separators(std::string& t) {
    std::string out;
    out.reserve(t.size() + t.size() / 2 + 1);
    auto blanksafter = [&](char mark) {
        if (t.find(std::string{mark, ' '}) == std::string::npos) return;
        out.clear();
        for (const char c : t)
            if (!(c == ' ' && !out.empty() && out.back() == mark)) out += c;
        t.swap(out);
    };
    auto blanksbefore = [&](char mark) {
        if (t.find(std::string{' ', mark}) == std::string::npos) return;
        out.clear();
        std::size_t run = 0; // blanks held back until we know what follows them
        for (const char c : t) {
            if (c == ' ') {
                ++run;
                continue;
            }
            if (c != mark) out.append(run, ' ');
            run = 0;
            out += c;
        }
        out.append(run, ' ');
        t.swap(out);
    };
    blanksafter(',');
    blanksbefore(',');
    if (t.find(",,") != std::string::npos) {
        out.clear();
        for (const char c : t) {
            if (c == ',' && !out.empty() && out.back() == ',') out += 'X';
            out += c;
        }
        t.swap(out);
    }
    blanksafter('"');
    blanksbefore('"');
    if (t.find("\"\"") != std::string::npos) {
        out.clear();
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (t[i] == '"' && i + 1 < t.size() && t[i + 1] == '"') {
                out += " X ";
                ++i;
            } else {
                out += t[i];
            }
        }
        t.swap(out);
    }
}

// The value of a field: nullopt for an empty cell (an "X" anywhere, or a magnitude of 1e100 or
// more, which has no plain decimal text).
std::optional<double> fieldvalue(const std::string& field, int& refused) {
    if (field.find('X') != std::string::npos) return std::nullopt;
    double v = 0;
    try {
        std::string copy = field;
        v = expressions::texttonumcut(copy);
    } catch (const expressions::apperror&) {
        ++refused;
        return std::nullopt;
    }
    // The reader gives 0 past the range of doubles; the field's own magnitude decides.
    const double magnitude = std::fabs(std::strtod(field.c_str(), nullptr));
    if (!std::isfinite(v) || std::fabs(v) >= 1e100 || !(magnitude < 1e100)) {
        ++refused;
        return std::nullopt;
    }
    return v;
}

// A field of plain decimal form ("-12.50", "007", ".5", "3."): its cell text and value straight
// from its digits, the same as the general reader and the plain decimal writer give. False for
// every other field (an exponent, an "X", a second sign or point, a lone sign or point, more
// than 15 significant digits), which goes the general way.
bool plaincell(std::string_view f, char* text, int& length, double& value) {
    std::size_t i = 0;
    const bool negative = !f.empty() && f[0] == '-';
    if (negative) i = 1;
    const std::size_t intstart = i;
    while (i < f.size() && isdigit(f[i])) ++i;
    const std::size_t intend = i;
    std::size_t fracstart = i, fracend = i;
    if (i < f.size() && f[i] == '.') {
        fracstart = ++i;
        while (i < f.size() && isdigit(f[i])) ++i;
        fracend = i;
    }
    if (i != f.size() || (intend == intstart && fracend == fracstart) || fracend - fracstart > 40) return false;
    std::size_t a = intstart;
    while (a < intend && f[a] == '0') ++a; // leading zeros go
    std::size_t b = fracend;
    while (b > fracstart && f[b - 1] == '0') --b; // and trailing zeros after the point
    const std::size_t intdigits = intend - a, fracdigits = b - fracstart;
    if (intdigits + fracdigits == 0) { // every digit 0, "-0" too
        text[0] = '0';
        length = 1;
        value = 0;
        return true;
    }
    std::size_t significant = intdigits + fracdigits;
    if (intdigits == 0) {
        std::size_t z = fracstart;
        while (z < b && f[z] == '0') ++z;
        significant = b - z;
    }
    if (intdigits > 15 || significant > 15) return false;
    char* p = text;
    if (negative) *p++ = '-';
    if (intdigits == 0) {
        *p++ = '0';
    } else {
        std::memcpy(p, f.data() + a, intdigits);
        p += intdigits;
    }
    if (fracdigits > 0) {
        *p++ = '.';
        std::memcpy(p, f.data() + fracstart, fracdigits);
        p += fracdigits;
    }
    length = int(p - text);
    std::from_chars(text, p, value);
    return true;
}

// The cells of a text as they stand, line by line: no room for the empty cells that pad short
// lines, so memory follows the text, not the table it spans.
struct cellstore {
    std::vector<double> values;         // every cell in reading order; emptycell for an empty one
    std::vector<unsigned char> lengths; // the length of each cell text (0: empty)
    std::string texts;                  // the cell texts one after another
    std::vector<std::size_t> lineends;  // the index after each line's last cell
    std::vector<int> w0, w1;            // per column: widths before and after the decimal point
    int columns = 0;
};

// Cell texts are short: a run of up to shortrun bytes is moved or filled with one move of that
// fixed size, which the compiler makes a few stores, not a call. The bytes past the run are
// written over by what follows it, so both texts keep shortrun bytes of room after their end.
constexpr std::size_t shortrun = 16;
inline void copyrun(char* to, const char* from, std::size_t n) {
    if (n <= shortrun)
        std::memcpy(to, from, shortrun);
    else
        std::memcpy(to, from, n);
}
inline void fillrun(char* to, char c, std::size_t n) {
    if (n <= shortrun)
        std::memset(to, c, shortrun);
    else
        std::memset(to, c, n);
}

// Peeks at the message queue after every pausestep bytes of text read or written, however the
// text is shaped (one long line or many short ones).
constexpr std::size_t pausestep = std::size_t(1) << 16;
struct pacer {
    parsedtext& out;
    std::size_t next = pausestep;
    void pause() {
        ++out.pauses;
        services::keepresponsive();
    }
    // done: the bytes read or written so far in the present step.
    void at(std::size_t done) {
        if (done < next) return;
        pause();
        next = done + pausestep;
    }
    void nextstep() { next = pausestep; }
};

// The data file form of the cells read: "sep=," and every cell quoted, its text as read (the
// text of its value), empty cells as "", commas between them and CR LF after every row. The
// cell texts end in shortrun bytes of room.
std::string filetext(const cellstore& cells, std::size_t rows, std::size_t columns, bool comma, pacer& pace) {
    std::string out;
    out.resize(7 + rows * (3 * columns + 1) + cells.texts.size() + shortrun);
    char* f = out.data();
    const char* const start = f;
    std::memcpy(f, "sep=,\r\n", 7);
    f += 7;
    const unsigned char* lengths = cells.lengths.data();
    const char* text = cells.texts.data();
    std::size_t cell = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        pace.at(std::size_t(f - start));
        const std::size_t end = cells.lineends[r];
        for (std::size_t c = 0; c < columns; ++c) {
            *f++ = '"';
            if (cell < end) { // the cells that pad a short line are not stored
                const std::size_t length = lengths[cell++];
                copyrun(f, text, length);
                if (comma) std::replace(f, f + length, '.', ',');
                f += length;
                text += length;
            }
            *f++ = '"';
            *f++ = ',';
        }
        f[-1] = '\r';
        *f++ = '\n';
    }
    out.resize(std::size_t(f - start));
    return out;
}

// Reads the fields of a prepared text (line ends CR, LF or the line mark) into the store: a run of letters other than the "E" of an exponent is one "X" (an empty
// cell), the "+" of an exponent ("1E+5") is dropped so the number stays whole, every other
// character but the digits, "." and "-" (blanks, tabs, commas, quotes) ends a field. False as soon as the data pass the
// limits.
bool readcells(std::string_view t, cellstore& cells, parsedtext& out, pacer& pace) {
    // Room for as many cells as the text can hold (a cell and its separator take two
    // characters at least), up to the limits; untouched room costs no memory.
    const std::size_t most = std::min(t.size() / 2 + 1, maxdatacells + std::size_t(maxdatacolumns));
    cells.values.reserve(most);
    cells.lengths.reserve(most);
    cells.texts.reserve(std::min(t.size(), maxalignedbytes));
    // A field is read where it stands in the text (a run of digits, points and signs); only a
    // field with letters in it is written out, with its "X" or "E".
    std::size_t fieldstart = 0, fieldlength = 0;
    bool written = false;
    std::string field;
    char text[256];
    int column = 0;
    auto endfield = [&]() -> bool {
        const std::string_view f = written ? std::string_view(field) : t.substr(fieldstart, fieldlength);
        if (f.empty()) return true;
        fieldlength = 0;
        written = false;
        if (column >= maxdatacolumns) return false;
        int length = 0;
        double value = emptycell;
        if (!plaincell(f, text, length, value)) {
            value = emptycell;
            if (const auto v = fieldvalue(std::string(f), out.refused)) {
                const std::string s = celltext(*v);
                if (!s.empty() && s.size() < sizeof text) { // exactly 1e99 reads as an empty cell
                    length = int(s.size());
                    std::memcpy(text, s.data(), s.size());
                    // The matrix holds the value of the cell text, as it reads back from a file.
                    value = expressions::texttonum(s);
                }
            }
        }
        field.clear();
        if (std::size_t(column) >= cells.w0.size()) {
            cells.w0.push_back(1);
            cells.w1.push_back(0);
        }
        cells.values.push_back(value);
        cells.lengths.push_back((unsigned char)length);
        if (length > 0) {
            cells.texts.append(text, std::size_t(length));
            const auto* point = static_cast<const char*>(std::memchr(text, '.', std::size_t(length)));
            const int before = point ? int(point - text) : length;
            const int after = point ? length - before - 1 : 0;
            int& a0 = cells.w0[std::size_t(column)];
            int& a1 = cells.w1[std::size_t(column)];
            if (before > a0) a0 = before;
            if (after > a1) a1 = after;
        }
        ++column;
        return true;
    };
    auto endline = [&]() -> bool {
        if (column == 0) return true; // a line without fields is no data line
        cells.columns = std::max(cells.columns, column);
        column = 0;
        cells.lineends.push_back(cells.values.size());
        return cells.lineends.size() * std::size_t(cells.columns) <= maxdatacells;
    };
    const std::size_t n = t.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i >= pace.next) pace.at(i);
        const char c = t[i];
        if (isdigit(c) || c == '.' || c == '-') {
            if (written)
                field += c;
            else if (fieldlength++ == 0)
                fieldstart = i;
        } else if (c == linemark || c == '\r' || c == '\n') {
            if (!endfield() || !endline()) return false;
        } else if (isletter(c) || (c >= 'a' && c <= 'z')) {
            std::size_t j = i;
            while (j < n && (isletter(t[j]) || (t[j] >= 'a' && t[j] <= 'z'))) ++j;
            const bool exponent =
                j == i + 1 && (c == 'E' || c == 'e') && i > 0 && (isdigit(t[i - 1]) || t[i - 1] == '.');
            if (!written) {
                field.assign(t.substr(fieldstart, fieldlength));
                written = true;
            }
            if (exponent) {
                field += 'E';
                if (j + 1 < n && t[j] == '+' && isdigit(t[j + 1])) ++j;
            } else {
                field += 'X';
            }
            i = j - 1;
        } else if (!endfield()) {
            return false;
        }
    }
    return endfield() && endline();
}

} // namespace

std::string celltext(double v) {
    if (v == emptycell) return "";
    try {
        return services::plaindecimal(v);
    } catch (const expressions::apperror&) {
        return "";
    }
}

bool readdatatext(const std::string& text, parsedtext& out, std::optional<bool> fileform) {
    out = parsedtext{};
    pacer pace{out};
    // Leading and trailing blanks go.
    std::string_view t(text);
    const std::size_t a = t.find_first_not_of(' ');
    t = a == std::string_view::npos ? std::string_view() : t.substr(a, t.find_last_not_of(' ') - a + 1);
    // A text with a separator line, semicolons, commas or quotes is prepared on a copy of its
    // own; a blank- or tab-separated text (the text box form among them) is read as it stands.
    std::string prepared;
    if (t.find_first_of(",;\"") != std::string_view::npos || (t.size() >= 4 && (t[0] == 's' || t[0] == 'S'))) {
        prepared.assign(t);
        dropsepline(prepared);
        semicolons(prepared);
        pace.pause();
        quotedcommas(prepared);
        pace.pause();
        separators(prepared);
        t = prepared;
    }
    pace.pause();
    // A text without a single digit (words, "X" marks) holds no data.
    if (t.find_first_of("0123456789") == std::string_view::npos) return false;
    cellstore cells;
    if (!readcells(t, cells, out, pace)) {
        out.toobig = true;
        return false;
    }
    pace.pause();
    pace.nextstep();
    const std::size_t rows = cells.lineends.size();
    const std::size_t columns = std::size_t(cells.columns);
    if (rows == 0) return false;

    // The text box form: the cells right-aligned at the decimal point, "X" for an empty cell,
    // two blanks between cells, one after the last, CR LF after every row. Its size is known
    // before it is made.
    std::vector<int> width(columns);
    std::size_t rowbytes = 2;
    for (std::size_t c = 0; c < columns; ++c) {
        width[c] = cells.w0[c] + (cells.w1[c] > 0 ? 1 + cells.w1[c] : 0);
        rowbytes += std::size_t(width[c]) + (c + 1 < columns ? 2 : 1);
    }
    if (rowbytes > maxalignedbytes / rows) {
        out.toobig = true;
        return false;
    }
    out.matrix.assign(columns, std::vector<double>(rows, emptycell));
    out.aligned.resize(rowbytes * rows + shortrun);
    // The last cell's text is read as a whole short run too.
    cells.texts.append(shortrun, '\0');
    char* s = out.aligned.data();
    const char* const start = s;
    std::size_t cell = 0, textat = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t end = cells.lineends[r];
        for (std::size_t c = 0; c < columns; ++c) {
            pace.at(std::size_t(s - start));
            const std::size_t w = std::size_t(width[c]);
            const bool stored = cell < end; // the cells that pad a short line are not stored
            const std::size_t length = stored ? cells.lengths[cell] : 0;
            if (length == 0) {
                fillrun(s, ' ', w - 1);
                s[w - 1] = 'X';
                s += w;
            } else {
                out.matrix[c][r] = cells.values[cell];
                const char* cell0 = cells.texts.data() + textat;
                textat += length;
                const auto* point = static_cast<const char*>(std::memchr(cell0, '.', length));
                const std::size_t before = point ? std::size_t(point - cell0) : length;
                const std::size_t a0 = std::size_t(cells.w0[c]), a1 = std::size_t(cells.w1[c]);
                fillrun(s, ' ', a0 - before);
                s += a0 - before;
                copyrun(s, cell0, before);
                s += before;
                if (a1 > 0) {
                    *s++ = '.';
                    const std::size_t digits = point ? length - before - 1 : 0;
                    if (digits > 0) copyrun(s, point + 1, digits);
                    fillrun(s + digits, '0', a1 - digits);
                    s += a1;
                }
            }
            if (c + 1 < columns) {
                s[0] = s[1] = ' ';
                s += 2;
            } else {
                *s++ = ' ';
            }
            if (stored) ++cell;
        }
        *s++ = '\r';
        *s++ = '\n';
    }
    out.aligned.resize(std::size_t(s - start));
    if (fileform) {
        pace.nextstep();
        out.filetext = filetext(cells, rows, columns, *fileform, pace);
    }
    out.rows = int(rows);
    out.columns = int(columns);
    return true;
}

std::string matrixtocsv(const table& matrix, bool decimalcomma) {
    if (matrix.empty() || matrix[0].empty()) return "";
    const std::size_t rows = matrix[0].size();
    std::string s = "sep=,\r\n";
    s.reserve(rows * matrix.size() * 8);
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < matrix.size(); ++c) {
            s += '"';
            if (r < matrix[c].size()) s += celltext(matrix[c][r]);
            s += '"';
            if (c + 1 < matrix.size()) s += ',';
        }
        s += "\r\n";
    }
    if (decimalcomma) std::replace(s.begin(), s.end(), '.', ',');
    return s;
}

columnclick columnat(const std::string& text, int position) {
    // The clicked line: the one that holds the position (a position right after a line's last
    // character belongs to that line).
    std::string t = text;
    t.erase(std::remove(t.begin(), t.end(), '\r'), t.end());
    t += '\n';
    position = std::clamp(position, 0, int(t.size()) - 1);
    std::size_t start = 0;
    if (position > 0) {
        const std::size_t before = t.rfind('\n', std::size_t(position - 1));
        if (before != std::string::npos) start = before + 1;
    }
    const std::size_t stop = t.find('\n', std::size_t(position));
    const std::string line = t.substr(start, stop - start);
    const int p = position - int(start);

    // k: the fields before the position that are followed by a blank also before it.
    int k = 0;
    for (int i = 0; i < p; ++i)
        if (line[std::size_t(i)] == ' ' && i > 0 && line[std::size_t(i - 1)] != ' ') ++k;
    const bool leftopen = p == 0 || line[std::size_t(p - 1)] == ' ';
    const bool rightopen = p >= int(line.size()) || line[std::size_t(p)] == ' ';
    columnclick result;
    if (leftopen && rightopen)
        result.insertat = k + 1;
    else if (leftopen)
        result.insertat = result.deletecolumn = k + 1;
    else if (rightopen)
        result.insertat = k + 2, result.deletecolumn = k + 1;
    else
        result.deletecolumn = k + 1;
    return result;
}

namespace {
std::size_t rowcount(const table& m) { return m.empty() ? 0 : m[0].size(); }
void quoted(std::string& s, const table& m, std::size_t c, std::size_t r) {
    s += '"';
    if (c < m.size() && r < m[c].size()) s += celltext(m[c][r]);
    s += '"';
}
} // namespace

std::string insertcolumntext(const table& matrix, int j) {
    // One cell more than the matrix has columns; a column past the last column + 1 brings
    // empty columns up to it.
    const int cells = std::max(int(matrix.size()) + 1, j);
    std::string s;
    for (std::size_t r = 0; r < rowcount(matrix); ++r) {
        for (int c = 0; c < cells; ++c) {
            if (c == j - 1)
                s += "\"\"";
            else
                quoted(s, matrix, std::size_t(c < j - 1 ? c : c - 1), r);
            if (c + 1 < cells) s += ',';
        }
        s += "\r\n";
    }
    return s;
}

std::string deletecolumntext(const table& matrix, int j) {
    std::string s;
    for (std::size_t r = 0; r < rowcount(matrix); ++r) {
        bool first = true;
        for (int c = 0; c < int(matrix.size()); ++c) {
            if (c == j - 1) continue;
            if (!first) s += ',';
            first = false;
            quoted(s, matrix, std::size_t(c), r);
        }
        s += "\r\n";
    }
    return s;
}

} // namespace statwindow
