#include "statwindow/statdata.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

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

// The separators made blanks, in this order: blanks after and before a comma go, an empty cell
// between two commas is marked "X", blanks after and before a double quote go, two double
// quotes with nothing between them are an empty cell; then commas and quotes become blanks and
// line ends line marks.
std::string separators(const std::string& text) {
    std::string t = text, out;
    auto blanksafter = [&](char mark) {
        out.clear();
        for (const char c : t)
            if (!(c == ' ' && !out.empty() && out.back() == mark)) out += c;
        t.swap(out);
    };
    auto blanksbefore = [&](char mark) {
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
    out.clear();
    for (const char c : t) {
        if (c == ',' && !out.empty() && out.back() == ',') out += 'X';
        out += c;
    }
    t.swap(out);
    blanksafter('"');
    blanksbefore('"');
    out.clear();
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '"' && i + 1 < t.size() && t[i + 1] == '"') {
            out += " X ";
            ++i;
        } else {
            out += t[i];
        }
    }
    for (char& c : out) {
        if (c == ',' || c == '"')
            c = ' ';
        else if (c == '\r' || c == '\n')
            c = linemark;
    }
    out += linemark;
    return out;
}

// Words are no numbers: a run of letters other than the "E" of an exponent becomes one "X"
// (an empty cell); the "+" of an exponent ("1E+5") is dropped so the number stays whole.
std::string words(const std::string& t) {
    std::string out;
    out.reserve(t.size());
    const std::size_t n = t.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = t[i];
        if (!isletter(c)) {
            out += c;
            continue;
        }
        std::size_t j = i;
        while (j < n && isletter(t[j])) ++j;
        const bool exponent = j == i + 1 && c == 'E' && i > 0 && (isdigit(t[i - 1]) || t[i - 1] == '.');
        if (exponent) {
            out += 'E';
            if (j + 1 < n && t[j] == '+' && isdigit(t[j + 1])) ++j;
        } else {
            out += 'X';
        }
        i = j - 1;
    }
    return out;
}

// Every character but the line mark, digits, "X", ".", "-", "E" and the blank becomes a blank;
// then the lines are cut into fields.
void splitlines(const std::string& t, std::vector<std::vector<std::string>>& lines) {
    std::vector<std::string> fields;
    std::string field;
    auto endfield = [&] {
        if (!field.empty()) fields.push_back(std::move(field));
        field.clear();
    };
    for (const char c : t) {
        if (c == linemark) {
            endfield();
            if (!fields.empty()) lines.push_back(std::move(fields));
            fields.clear();
            continue;
        }
        const bool keep = isdigit(c) || c == 'X' || c == '.' || c == '-' || c == 'E';
        if (keep)
            field += c;
        else
            endfield();
    }
    endfield();
    if (!fields.empty()) lines.push_back(std::move(fields));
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

} // namespace

std::string celltext(double v) {
    if (v == emptycell) return "";
    try {
        return services::plaindecimal(v);
    } catch (const expressions::apperror&) {
        return "";
    }
}

bool readdatatext(const std::string& text, parsedtext& out) {
    out = parsedtext{};
    // Leading and trailing blanks go.
    const std::size_t a = text.find_first_not_of(' ');
    std::string t = a == std::string::npos ? std::string() : text.substr(a, text.find_last_not_of(' ') - a + 1);
    dropsepline(t);
    semicolons(t);
    services::keepresponsive();
    quotedcommas(t);
    services::keepresponsive();
    for (char& c : t)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    t = words(separators(t));
    services::keepresponsive();
    std::vector<std::vector<std::string>> lines;
    splitlines(t, lines);
    services::keepresponsive();
    // A text without a single digit (words, "X" marks) holds no data.
    if (lines.empty() || t.find_first_of("0123456789") == std::string::npos) return false;

    const int rows = int(lines.size());
    int columns = 0;
    for (const auto& l : lines) columns = std::max(columns, int(l.size()));

    // Cell texts, with the widths of every column before and after the decimal point.
    std::vector<std::vector<std::string>> cells(static_cast<std::size_t>(columns));
    for (auto& col : cells) col.resize(std::size_t(rows));
    out.matrix.assign(std::size_t(columns), std::vector<double>(std::size_t(rows), emptycell));
    std::vector<int> w0(std::size_t(columns), 1), w1(std::size_t(columns), 0);
    for (int r = 0; r < rows; ++r) {
        const auto& l = lines[std::size_t(r)];
        for (int c = 0; c < int(l.size()); ++c) {
            const auto v = fieldvalue(l[std::size_t(c)], out.refused);
            if (!v) continue;
            std::string s = celltext(*v);
            if (s.empty()) continue; // exactly 1e99 reads as an empty cell
            // The matrix holds the value of the cell text, as it reads back from a file.
            out.matrix[std::size_t(c)][std::size_t(r)] = expressions::texttonum(s);
            const std::size_t p = s.find('.');
            const int before = int(p == std::string::npos ? s.size() : p);
            const int after = p == std::string::npos ? 0 : int(s.size() - p - 1);
            w0[std::size_t(c)] = std::max(w0[std::size_t(c)], before);
            w1[std::size_t(c)] = std::max(w1[std::size_t(c)], after);
            cells[std::size_t(c)][std::size_t(r)] = std::move(s);
        }
        if ((r & 1023) == 1023) services::keepresponsive();
    }

    // The text box form: the cells right-aligned at the decimal point, "X" for an empty cell.
    std::string& s = out.aligned;
    s.reserve(std::size_t(rows) * std::size_t(columns) * 8);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const std::string& cell = cells[std::size_t(c)][std::size_t(r)];
            const int a0 = w0[std::size_t(c)], a1 = w1[std::size_t(c)];
            if (cell.empty()) {
                s.append(std::size_t(a0 + a1 - 1 + (a1 > 0 ? 1 : 0)), ' ');
                s += 'X';
            } else {
                const std::size_t p = cell.find('.');
                const std::size_t before = p == std::string::npos ? cell.size() : p;
                s.append(std::size_t(a0) - before, ' ');
                s.append(cell, 0, before);
                if (a1 > 0) {
                    s += '.';
                    std::size_t digits = 0;
                    if (p != std::string::npos) {
                        s.append(cell, p + 1, std::string::npos);
                        digits = cell.size() - p - 1;
                    }
                    s.append(std::size_t(a1) - digits, '0');
                }
            }
            s += c + 1 < columns ? "  " : " ";
        }
        s += "\r\n";
    }
    out.rows = rows;
    out.columns = columns;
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
