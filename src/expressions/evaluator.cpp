#include "expressions/evaluator.h"

#include <cmath>
#include <random>
#include <string_view>
#include <vector>

#include "expressions/angles.h"
#include "expressions/distributions.h"
#include "expressions/errors.h"
#include "expressions/kernels.h"
#include "expressions/numtext.h"

namespace expressions {

namespace {

constexpr double ln10 = 2.30258509299405; // the 15-digit value the program divides by
constexpr char placeholder = '\0';

std::mt19937& randomgenerator() {
    static std::mt19937 generator(5489u);
    return generator;
}

// A uniform single-precision number in [0, 1).
float randomsingle() { return static_cast<float>(randomgenerator()() >> 8) * (1.0f / 16777216.0f); }

double decade(double m) { return std::pow(10.0, std::floor(std::log(m) / ln10)); }

bool isoperator(char c) { return c == '&' || c == '_' || c == '*' || c == '/' || c == '^'; }

// Flat evaluation: the text is split at "&", then "_", "*", "/" and "^"; each list folds from
// the left and its value goes up as a 15-digit number.
double foldlevel(std::string_view text, int level) {
    static constexpr char ops[] = {'&', '_', '*', '/', '^'};
    if (text.empty()) raise(errsubscript);
    char op = ops[level];
    double v = 0;
    bool first = true;
    size_t from = 0;
    for (;;) {
        size_t at = text.find(op, from);
        std::string_view part = text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
        double p = level == 4 ? texttonum(part) : foldlevel(part, level + 1);
        if (first) {
            v = p;
            first = false;
        } else {
            switch (op) {
            case '^': v = cpow(v, p); break;
            case '/': v = cdiv(v, p); break;
            case '*': v = cmul(v, p); break;
            case '_': v = roundsignificant(csub(v, p), 14, v, p); break;
            default: v = roundsignificant(cadd(v, p), 14, v, p); break;
            }
        }
        if (at == std::string_view::npos) {
            // A single operand of a list is already a 15-digit number from the level below.
            if (from == 0 && level < 4) return v;
            break;
        }
        from = at + 1;
    }
    return round15(v);
}

struct functionword {
    const char* word;
    int mincount;
    int maxcount;
};

// The words in the order they are tested; RND takes 0 or 2 arguments.
constexpr functionword functiontable[] = {
    {"LN", 1, 1},        {"LOG", 1, 1},       {"ABS", 1, 1},        {"SIN", 1, 1},        {"COS", 1, 1},
    {"TAN", 1, 1},       {"ASN", 1, 1},       {"ACS", 1, 1},        {"ATN", 1, 1},        {"NPR", 2, 2},
    {"NCR", 2, 2},       {"YR", 1, 1},        {"YG", 1, 1},         {"YB", 1, 1},         {"SQR", 1, 2},
    {"RND", 0, 2},       {"BINOMPDF", 3, 3},  {"BINOMCDF", 3, 3},   {"TPDF", 2, 2},       {"TCDF", 3, 3},
    {"GEOMETPDF", 2, 2}, {"GEOMETCDF", 2, 2}, {"POISSONPDF", 2, 2}, {"POISSONCDF", 2, 2}, {"FPDF", 3, 3},
    {"FCDF", 4, 4},      {"CHIPDF", 2, 2},    {"CHICDF", 3, 3},     {"INVPOISSON", 2, 2}, {"INVF", 3, 3},
    {"INVCHI", 2, 2},    {"INVT", 2, 2},      {"NORMALPDF", 1, 3},  {"NORMALCDF", 2, 4},  {"INVNORM", 1, 3},
};

std::string callfunction(const std::string& word, const std::vector<std::string>& args, int anglemode) {
    const functionword* entry = nullptr;
    for (const auto& f : functiontable)
        if (word == f.word) {
            entry = &f;
            break;
        }
    int count = static_cast<int>(args.size());
    if (!entry || count < entry->mincount || count > entry->maxcount) raise(errbadinput);
    if (word == "RND" && count == 1) raise(errbadinput);
    std::vector<double> a;
    a.reserve(args.size());
    for (const auto& arg : args) a.push_back(texttonum(std::string_view(arg)));
    double v = 0;
    if (word == "LN") {
        if (a[0] == 0) raise(erroverflow);
        v = clog(a[0]);
    } else if (word == "LOG") {
        if (!(a[0] > 0)) raise(errinvalidcall);
        v = std::log(a[0]) / ln10;
    } else if (word == "ABS") {
        v = std::fabs(a[0]);
    } else if (word == "SIN") {
        v = exactsin(torad(a[0], anglemode));
    } else if (word == "COS") {
        v = exactcos(torad(a[0], anglemode));
    } else if (word == "TAN") {
        v = exacttan(torad(a[0], anglemode));
    } else if (word == "ASN") {
        v = fromrad(arcsin(a[0]), anglemode);
    } else if (word == "ACS") {
        v = fromrad(arccos(a[0]), anglemode);
    } else if (word == "ATN") {
        v = fromrad(std::atan(a[0]), anglemode);
    } else if (word == "NPR") {
        v = npr(a[0], a[1]);
    } else if (word == "NCR") {
        v = ncr(a[0], a[1]);
    } else if (word == "YR" || word == "YG" || word == "YB") {
        int slot = word == "YR" ? 0 : (word == "YG" ? 1 : 2);
        std::string r = evaluate(engine.formulaslots[static_cast<size_t>(slot)], numtotext(a[0]), "0", anglemode);
        if (r.empty()) raise(errbadinput);
        return r;
    } else if (word == "SQR") {
        if (count == 1) {
            v = csqrt(a[0]);
        } else {
            double n = a[0], x = a[1];
            if (n == std::floor(n) && n > 0 && n < 1e15 && std::fmod(n, 2) == 1)
                v = signof(x) * cpow(std::fabs(x), cdiv(1, n));
            else
                v = cpow(x, cdiv(1, n));
        }
    } else if (word == "RND") {
        if (count == 0) return numtotextsingle(randomsingle());
        double lo = std::floor(a[0]), hi = std::floor(a[1]);
        if (hi < lo) raise(errbadinput);
        v = std::floor(checked((hi - lo + 1) * randomsingle() + lo));
    } else if (word == "BINOMPDF") {
        v = binompdf(a[0], a[1], a[2]);
    } else if (word == "BINOMCDF") {
        v = binomcdf(a[0], a[1], a[2]);
    } else if (word == "TPDF") {
        v = tpdf(a[0], a[1]);
    } else if (word == "TCDF") {
        v = tcdf(a[0], a[1], a[2]);
    } else if (word == "GEOMETPDF") {
        v = geometpdf(a[0], a[1]);
    } else if (word == "GEOMETCDF") {
        v = geometcdf(a[0], a[1]);
    } else if (word == "POISSONPDF") {
        v = poissonpdf(a[0], a[1]);
    } else if (word == "POISSONCDF") {
        v = poissoncdf(a[0], a[1]);
    } else if (word == "FPDF") {
        v = fpdf(a[0], a[1], a[2]);
    } else if (word == "FCDF") {
        v = fcdf(a[0], a[1], a[2], a[3]);
    } else if (word == "CHIPDF") {
        v = chipdf(a[0], a[1]);
    } else if (word == "CHICDF") {
        v = chicdf(a[0], a[1], a[2]);
    } else if (word == "INVPOISSON") {
        v = invpoisson(a[0], a[1]);
    } else if (word == "INVF") {
        v = invf(a[0], a[1], a[2]);
    } else if (word == "INVCHI") {
        v = invchi(a[0], a[1]);
    } else if (word == "INVT") {
        v = invt(a[0], a[1]);
    } else if (word == "NORMALPDF") {
        v = normalpdf(a[0], count > 1 ? a[1] : 0, count > 2 ? a[2] : 1);
    } else if (word == "NORMALCDF") {
        v = normalcdf(a[0], a[1], count > 2 ? a[2] : 0, count > 3 ? a[3] : 1);
    } else if (word == "INVNORM") {
        v = invnorm(a[0], count > 1 ? a[1] : 0, count > 2 ? a[2] : 1);
    }
    return numtotext(checked(v));
}

// One level of the rewriting; raises the error number of a failure.
std::string evaluatelevel(const std::string& formula, const std::string& xtext, const std::string& ttext,
                          int anglemode) {
    if (engine.evaldepth > 100) raise(errbadinput);
    std::string s = formula.find_first_of("XT") == std::string::npos
                        ? formula
                        : substitutevar(substitutevar(formula, "T", ttext), "X", xtext);
    if (s.find("--") != std::string::npos) s = replacetext(std::move(s), "--", "");
    size_t open = s.find('(');
    if (open == std::string::npos) return plaindecimal(foldlevel(s, 0));

    int depth = 1;
    size_t partner = s.size();
    for (size_t j = open + 1; j < s.size(); ++j) {
        if (s[j] == '(')
            ++depth;
        else if (s[j] == ')' && --depth == 0) {
            partner = j;
            break;
        }
    }
    std::string content = s.substr(open + 1, partner - open - 1);
    std::string rest = partner < s.size() ? s.substr(partner + 1) : std::string();
    std::string head = s.substr(0, open);

    std::string v;
    if (open == 0 || isoperator(head.back())) {
        if (open == 1) raise(errbadinput);
        v = evaluate(content, xtext, ttext, anglemode);
        if (v.empty()) raise(errbadinput);
    } else {
        std::vector<std::string> args;
        if (!content.empty()) {
            content += ',';
            int d = 0;
            size_t from = 0;
            for (size_t j = 0; j < content.size(); ++j) {
                char c = content[j];
                if (c == '(')
                    ++d;
                else if (c == ')')
                    --d;
                else if (c == ',' && d == 0) {
                    std::string arg = evaluate(content.substr(from, j - from), xtext, ttext, anglemode);
                    if (arg.empty()) raise(errbadinput);
                    args.push_back(std::move(arg));
                    from = j + 1;
                }
            }
        }
        size_t wordstart = 0;
        for (size_t j = head.size(); j > 0; --j)
            if (isoperator(head[j - 1])) {
                wordstart = j;
                break;
            }
        std::string word = head.substr(wordstart);
        head.erase(wordstart);
        v = callfunction(word, args, anglemode);
    }
    // The deeper call already gives plain decimal text (or "" with its own error number).
    head += v;
    head += rest;
    return evaluate(head, xtext, ttext, anglemode);
}

} // namespace

double roundsignificant(double x, int n, double r1, double r2) {
    if (x == 0) return 0;
    double p = decade(std::fabs(x));
    if (r1 != 0) {
        double d = decade(std::fabs(r1));
        if (d > p) p = d;
    }
    if (r2 != 0) {
        double d = decade(std::fabs(r2));
        if (d > p) p = d;
    }
    n = n < 14 ? n : 14;
    n = n > 1 ? n : 1;
    double b = std::pow(10.0, n - 1);
    return checked(signof(x) * std::floor(std::fabs(x) * b / p + 0.5) * p / b);
}

std::string substitutevar(const std::string& text, const std::string& letter, const std::string& value) {
    if (letter.empty() || text.find(letter) == std::string::npos) return text;
    static const std::pair<const char*, const char*> protectedwords[] = {
        {"TAN", "\x1f"}, {"ATN", "\x1e"}, {"TPDF", "\x1d"}, {"TCDF", "\x1c"}, {"INVT", "\x19"}};
    std::string s = text;
    bool anyword = false;
    for (const auto& [word, mark] : protectedwords)
        if (s.find(word) != std::string::npos) {
            s = replacetext(std::move(s), word, mark);
            anyword = true;
        }
    s = replacetext(std::move(s), letter, std::string_view("\0", 1));
    if (anyword)
        for (const auto& [word, mark] : protectedwords) s = replacetext(std::move(s), mark, word);
    return replacetext(std::move(s), std::string_view("\0", 1), value);
}

std::string formulaslot(int index, const std::string& formula) {
    if (index < 0 || index > 2) raise(errsubscript);
    engine.formulaslots[static_cast<size_t>(index)] = formula;
    return engine.formulaslots[static_cast<size_t>(index)];
}

std::string formulaslot(int index) {
    if (index < 0 || index > 2) raise(errsubscript);
    return engine.formulaslots[static_cast<size_t>(index)];
}

void randomize(std::uint32_t seed) { randomgenerator().seed(seed); }

double randomdouble() {
    // 53 random bits from two draws of the one generator, so every double step of [0, 1) can come up.
    const std::uint64_t high = randomgenerator()() >> 5; // 27 bits
    const std::uint64_t low = randomgenerator()() >> 6;  // 26 bits
    return double((high << 26) | low) * (1.0 / 9007199254740992.0);
}

std::string evaluate(const std::string& formula, const std::string& xtext, const std::string& ttext, int anglemode) {
    ++engine.evaldepth;
    std::string result;
    int error = 0;
    try {
        result = evaluatelevel(formula, xtext, ttext, anglemode);
    } catch (const apperror& e) {
        error = e.number;
    } catch (...) {
        error = erroverflow;
    }
    --engine.evaldepth;
    if (error) {
        engine.evalerror = error;
        return "";
    }
    if (engine.evaldepth == 0 && !result.empty()) {
        try {
            result = numtotext(roundsignificant(texttonum(std::string_view(result)), 14, 0, 0));
        } catch (const apperror& e) {
            engine.evalerror = e.number;
            return "";
        }
    }
    return result;
}

} // namespace expressions
