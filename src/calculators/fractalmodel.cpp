/*
 * Turns the window's texts into bounded values, keeps the toggle flags consistent and words a
 * drawing as text that can be cut into lines. The functions work on the strings passed to them and
 * keep no state between calls. readfractalinputs normalises its eight texts and calls nudgeinput
 * where a range would be empty. explaintext leaves "@" and "//" as marks, which explainmessage and
 * explainlines resolve while cutting the text into lines.
 */
#include "calculators/fractalmodel.h"

#include <QString>
#include <cmath>

#include "expressions/evaluator.h"
#include "expressions/formula.h"
#include "services/langtext.h"
#include "services/numtext.h"

namespace calculators {

namespace {
double valueof(const std::string& text) { return services::readnumber(text); }
std::string textof(double v) { return services::numtotext(v); }

// UTF-32 has one element per code point, so a count or a cut cannot fall inside a multi-byte
// character of the UTF-8 text.
std::u32string wide(const std::string& s) { return QString::fromStdString(s).toStdU32String(); }
std::string narrow(const std::u32string& s) { return QString::fromStdU32String(s).toStdString(); }

// "a//b" gives "a" and "b", and an empty text still gives one empty paragraph.
std::vector<std::string> paragraphs(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find("//", from);
        out.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return out;
        from = at + 2;
    }
}

std::string blanks(std::string s) {
    for (char& c : s)
        if (c == '@') c = ' ';
    return s;
}
} // namespace

void nudgeinput(std::string& text, int direction, double limit) {
    text = textof(valueof(text));
    const double v = valueof(text);
    const double sign = direction > 0 ? 1 : -1;
    std::string candidate = text;
    // Tries 1e-16, 1e-15 and so on until the printed number changes, because a smaller step is
    // lost in the double or in its text.
    for (int e = -16; e <= 308; ++e) {
        candidate = textof(v + std::pow(10.0, e) * sign);
        if (candidate != text) break;
    }
    const double c = valueof(candidate);
    if ((direction > 0 && c > limit) || (direction < 0 && c < limit)) candidate = textof(limit);
    text = candidate;
}

void readfractalinputs(std::array<std::string, 8>& in) {
    for (std::string& t : in) {
        std::string v = expressions::evaluate(expressions::normalizeformula(t), "0", "0", 0);
        t = textof(valueof(v));
    }
    // Rounds to the nearest whole number with halves going up: 64.5 gives 65, 0.4 gives 0 and then
    // "1", and 1200 gives "999".
    const double iter = std::floor(valueof(in[0]) + 0.5);
    in[0] = iter < 1 ? "1" : iter > 999 ? "999" : textof(iter);
    for (int i = 1; i <= 6; ++i) {
        const double v = valueof(in[static_cast<std::size_t>(i)]);
        if (v < -2) in[static_cast<std::size_t>(i)] = "-2";
        if (v > 2) in[static_cast<std::size_t>(i)] = "2";
    }
    const double p = valueof(in[7]);
    if (p < 1) in[7] = "1";
    if (p > 100) in[7] = "100";
    // The indexes pair each "to" with its "from". When both are 2, "to" stays at its limit and
    // only "from" moves down, so the range still gets a width.
    for (auto [to, from] : {std::pair{5, 3}, std::pair{6, 4}}) {
        if (valueof(in[static_cast<std::size_t>(to)]) == valueof(in[static_cast<std::size_t>(from)])) {
            nudgeinput(in[static_cast<std::size_t>(to)], 1, 2);
            nudgeinput(in[static_cast<std::size_t>(from)], -1, -2);
        }
    }
}

bool validscheme(const std::string& scheme) {
    return scheme.size() == 10 && scheme.find_first_not_of("01") == std::string::npos;
}

std::string normalizescheme(int clicked, std::string s) {
    if (!validscheme(s)) s = defaultfractalscheme;
    const std::string kind = s.substr(0, 2);
    // Switching off the active one of the pair leaves "00", so a click on an active Julia toggle
    // goes back to Mandelbrot.
    if (kind == "00") s.replace(0, 2, "10");
    if (kind == "11") s.replace(0, 2, clicked == 1 ? "01" : "10");
    if (clicked == 5 || clicked == 6) {
        const std::string family = s.substr(5, 2);
        if (family == "00") s.replace(5, 2, "01");
        // The family just clicked wins: "1000011000" after a click on 6 becomes "1000001000". The
        // channels are cleared below.
        if (family == "11") s.replace(5, 2, clicked == 6 ? "01" : "10");
        s.replace(7, 3, "000");
    }
    if (clicked >= 7 && clicked <= 9) {
        s.replace(5, 2, "00");
        // Switching off the last channel would leave no colouring at all, so the first family
        // takes over.
        if (s.substr(5, 5) == "00000") s[5] = '1';
    }
    return s;
}

std::string explaintext(const fractalsettings& s) {
    using services::langtext;
    const bool mandel = !s.scheme.empty() && s.scheme[0] == '1';
    std::string t = langtext(459) + " " + langtext(mandel ? 460 : 461) + ", ";
    t += langtext(462, "(" + textof(s.fromx) + "@,@" + textof(s.fromy) + ")",
                  "(" + textof(s.tox) + "@,@" + textof(s.toy) + ")") +
         ". ";
    t += langtext(463) + ": " + "z(n+1)@=@z(n)^" + textof(s.power);
    if (mandel)
        t += "@+@(x@+@yi), " + langtext(464) + " z(0)@=@(0@+@0i). ";
    else
        t += "@+@(" + textof(s.juliare) + "@+@" + textof(s.juliaim) + "i), " + langtext(464) + " z(0)@=@(x@+@yi). ";
    t += langtext(465, textof(s.iter)) + "//" + langtext(466);
    return t;
}

std::string explainmessage(const std::string& text) {
    std::string out;
    bool first = true;
    for (const std::string& para : paragraphs(text)) {
        if (!first) out += "//";
        first = false;
        std::u32string rest = wide(para);
        while (rest.size() > 70) {
            std::size_t at = 0;
            // Searches backwards for the last blank among the first 70 characters. The blank
            // itself is dropped, so a cut line has at most 69.
            for (std::size_t pos = 70; pos >= 2; --pos)
                if (rest[pos - 1] == U' ') {
                    at = pos;
                    break;
                }
            // Without a blank to cut at, the rest of the paragraph stays whole.
            if (at == 0) break;
            out += narrow(rest.substr(0, at - 1)) + "/";
            rest = rest.substr(at);
        }
        out += narrow(rest);
    }
    // "@" becomes a blank only now; done earlier, the loop above could break a line there.
    return blanks(out);
}

std::vector<std::string> explainlines(const std::string& text, int width,
                                      const std::function<int(const std::string&)>& measure) {
    std::vector<std::string> lines;
    bool first = true;
    for (const std::string& para : paragraphs(text)) {
        if (!first) lines.emplace_back();
        first = false;
        std::u32string rest = wide(para);
        while (measure(blanks(narrow(rest))) > width) {
            // n: the fewest leading characters whose printed width reaches the box's width.
            std::size_t n = 1;
            while (n < rest.size() && measure(blanks(narrow(rest.substr(0, n)))) < width) ++n;
            std::size_t at = 0;
            for (std::size_t pos = n; pos >= 2; --pos)
                if (rest[pos - 1] == U' ') {
                    at = pos;
                    break;
                }
            // Leaving here also ends the loop for a width too small for one character; each cut
            // otherwise removes at least two characters from the rest.
            if (at == 0) break;
            lines.push_back(blanks(narrow(rest.substr(0, at - 1))));
            rest = rest.substr(at);
        }
        lines.push_back(blanks(narrow(rest)));
    }
    return lines;
}

} // namespace calculators
