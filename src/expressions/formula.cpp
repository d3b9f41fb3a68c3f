#include "expressions/formula.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "expressions/numtext.h"

namespace expressions {

namespace {

// Private marks while the normaliser works. Control characters and 0xFF are stripped from
// the typed text first, so none of them can come from the user.
constexpr char emark = '\x00';      // the constant e
constexpr char pimark = '\x01';     // the constant pi
constexpr char geometmark = '\xff'; // GEOMET of GEOMETPDF and GEOMETCDF
constexpr char powminus = '\x09';   // "^-"
constexpr char expminus = '\x0a';   // "E-"
constexpr char unaryminus = '\x0b'; // a sign minus

const std::string_view emarktext("\0", 1);

bool formuladigit(char c) { return c >= '0' && c <= '9'; }
bool isdigitorpoint(char c) { return formuladigit(c) || c == '.'; }
bool oneof(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// The typed UTF-8 text as the engine's single-byte text: symbols of formulas become their
// formula form, control characters vanish, any other character outside ASCII becomes "?"
// (an operand without a number, as an unknown letter would be).
std::string singlebytetext(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            if (b >= 0x20 && b != 0x7f) out += static_cast<char>(b);
            ++i;
            continue;
        }
        int extra = b >= 0xf0 && b < 0xf8 ? 3 : b >= 0xe0 ? 2 : b >= 0xc0 ? 1 : -1;
        std::uint32_t cp = extra == 3 ? b & 0x07u : extra == 2 ? b & 0x0fu : b & 0x1fu;
        bool valid = extra > 0 && i + static_cast<size_t>(extra) < text.size() + 0;
        if (valid) {
            for (int k = 1; k <= extra; ++k) {
                auto c = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
                if ((c & 0xc0) != 0x80) {
                    valid = false;
                    break;
                }
                cp = (cp << 6) | (c & 0x3fu);
            }
        }
        if (!valid) {
            out += '?';
            ++i;
            continue;
        }
        i += static_cast<size_t>(extra) + 1;
        switch (cp) {
        case 0x00b2: out += "^2"; break; // superscript two
        case 0x00b3: out += "^3"; break; // superscript three
        case 0x00d7:                     // multiplication sign
        case 0x00b7:                     // middle dot
        case 0x22c5: out += '*'; break;  // dot operator
        case 0x00f7:                     // division sign
        case 0x2215: out += '/'; break;  // division slash
        case 0x2212:                     // minus sign
        case 0x2013: out += '-'; break;  // en dash
        case 0x03c0:                     // small pi
        case 0x03a0: out += "PI"; break; // capital pi
        default: out += '?'; break;
        }
    }
    return out;
}

constexpr std::string_view multiargwords[] = {"NPR",    "NCR",  "SQR",       "RND",       "BINOMPDF",   "BINOMCDF",
                                              "TPDF",   "TCDF", "GEOMETPDF", "GEOMETCDF", "POISSONPDF", "POISSONCDF",
                                              "FPDF",   "FCDF", "CHIPDF",    "CHICDF",    "INVPOISSON", "INVF",
                                              "INVCHI", "INVT", "NORMALPDF", "NORMALCDF", "INVNORM"};

bool ismultiarg(const std::string& word) {
    for (auto w : multiargwords)
        if (word == w) return true;
    return false;
}

// The words holding a T, whose T must not be taken for the variable while "(" follows them.
constexpr std::pair<std::string_view, std::string_view> twords[] = {
    {"TAN(", "UAN("}, {"ATN(", "AUN("}, {"TPDF(", "UPDF("}, {"TCDF(", "UCDF("}, {"INVT(", "INVU("}};

} // namespace

// A comma separates arguments only directly inside the parentheses of a multi-argument word
// (or at the top level when the text's own word is one); everywhere else it is a decimal
// comma. The walk keeps the rule of every open parenthesis on a stack instead of calling
// itself for each parenthesis, so a pasted text with thousands of nested parentheses costs
// neither deep recursion nor a copy of the text per level.
std::string fixcommas(const std::string& text, const std::string& word) {
    std::string s = text;
    std::vector<bool> separates{ismultiarg(word)};
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == ',') {
            if (!separates.back()) s[i] = '.';
        } else if (c == '(') {
            size_t namestart = i;
            while (namestart > 0 && s[namestart - 1] >= 'A' && s[namestart - 1] <= 'Z') --namestart;
            separates.push_back(ismultiarg(s.substr(namestart, i - namestart)));
        } else if (c == ')' && separates.size() > 1) {
            separates.pop_back();
        }
    }
    return s;
}

std::string normalizeformula(const std::string& text) {
    std::string s = singlebytetext(text);
    s = replacetext(std::move(s), " ", "");
    s = replacetext(std::move(s), emarktext, "");
    s = replacetext(std::move(s), "&", "+");
    s = replacetext(std::move(s), "_", "-");
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    s = replacetext(std::move(s), "--", "+");
    s = replacetext(std::move(s), "++", "+");
    s = replacetext(std::move(s), "+-", "-");
    s = replacetext(std::move(s), "-+", "-");
    s = replacetext(std::move(s), "**", "^");
    s = replacetext(std::move(s), "GEOMET", std::string_view(&geometmark, 1));
    for (auto [word, hidden] : twords) s = replacetext(std::move(s), word, hidden);

    // The letter E: an exponent only between a digit or point and a digit or sign.
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != 'E') continue;
        if (i == 0 || i + 1 == s.size()) {
            s[i] = emark;
        } else {
            bool exponent = isdigitorpoint(s[i - 1]) && (formuladigit(s[i + 1]) || s[i + 1] == '+' || s[i + 1] == '-');
            if (!exponent) s[i] = emark;
        }
    }
    s = replacetext(std::move(s), "PI", std::string_view(&pimark, 1));

    // Complete the parentheses.
    {
        int depth = 0, lowest = 0;
        for (char c : s) {
            if (c == '(')
                ++depth;
            else if (c == ')')
                --depth;
            if (depth < lowest) lowest = depth;
        }
        if (lowest < 0) {
            s.insert(0, static_cast<size_t>(-lowest), '(');
            depth -= lowest;
        }
        if (depth > 0) s.append(static_cast<size_t>(depth), ')');
    }

    // Operator signs: a sign after an operand is an operator.
    for (size_t i = 1; i < s.size(); ++i) {
        constexpr std::string_view signplaces = "(+-*/^E,";
        if (s[i] == '-' && !oneof(s[i - 1], signplaces)) s[i] = '_';
        if (s[i] == '+' && !oneof(s[i - 1], signplaces)) s[i] = '&';
    }

    // Unary signs: a sign minus becomes "-1*" except in "^-" and "E-"; sign pluses vanish.
    s = replacetext(std::move(s), "^-", std::string_view(&powminus, 1));
    s = replacetext(std::move(s), "E-", std::string_view(&expminus, 1));
    s = replacetext(std::move(s), "-", std::string_view(&unaryminus, 1));
    s = replacetext(std::move(s), std::string_view(&expminus, 1), "E-");
    s = replacetext(std::move(s), std::string_view(&powminus, 1), "^-");
    s = replacetext(std::move(s), std::string_view(&unaryminus, 1), "-1*");
    s = replacetext(std::move(s), "+", "");

    // Implicit products.
    for (size_t i = 1; i < s.size(); ++i) {
        char c = s[i], p = s[i - 1];
        auto code = [](char ch) { return static_cast<unsigned char>(ch); };
        bool product = (oneof(c, std::string_view("(XT\0\1", 5)) && (oneof(p, "XT)") || isdigitorpoint(p))) ||
                       (code(p) < 2 && code(c) < 2) ||
                       (oneof(p, std::string_view(")XT!\0\1", 6)) && !oneof(c, "&_*/^!),")) ||
                       (isdigitorpoint(p) && ((c >= 'A' && c <= 'Z' && c != 'E') || c == geometmark));
        if (product) {
            s.insert(i, 1, '*');
            ++i;
        }
    }

    // Negative exponents that are not plain numbers get parentheses: 2^-X*3 is 2^(-1*X)*3.
    for (size_t i = s.find("^-"); i != std::string::npos; i = s.find("^-", i + 1)) {
        if (i + 2 >= s.size() || isdigitorpoint(s[i + 2])) continue;
        int depth = 0;
        size_t stop = i + 2;
        for (; stop < s.size(); ++stop) {
            char c = s[stop];
            if (c == '(')
                ++depth;
            else if (c == ')')
                --depth;
            if (depth == -1 || (depth == 0 && oneof(c, "&_*/^"))) break;
        }
        s.insert(stop, 1, ')');
        s.replace(i, 2, "^(-1*");
    }

    // Negative numbers: "-1*" before a number becomes that number's sign. A "-1*" right after
    // "^" or an exponent "E" is the exponent -1 followed by a product and stays.
    for (size_t i = s.find("-1*"); i != std::string::npos; i = s.find("-1*", i + 1)) {
        if (i + 3 >= s.size() || !isdigitorpoint(s[i + 3])) continue;
        if (i > 0 && (s[i - 1] == '^' || s[i - 1] == 'E')) continue;
        s.erase(i + 1, 2);
    }

    for (auto [word, hidden] : twords) s = replacetext(std::move(s), hidden, word);
    s = replacetext(std::move(s), std::string_view(&geometmark, 1), "GEOMET");
    s = replacetext(std::move(s), emarktext, numtotext(2.71828182845905));
    s = replacetext(std::move(s), std::string_view(&pimark, 1), numtotext(3.14159265358979));
    return fixcommas(s, "");
}

} // namespace expressions
