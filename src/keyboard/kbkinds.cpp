#include "keyboard/kbkinds.h"

#include <cctype>

#include "keyboard/kbkit.h"

namespace keyboard {

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A row text of ASCII characters and special keys written as "#n" tokens in a list.
struct rowbuilder {
    std::u32string text;
    rowbuilder& chars(const std::string& s) {
        for (unsigned char c : s) text += char32_t(c);
        return *this;
    }
    rowbuilder& ch(char32_t c) {
        text += c;
        return *this;
    }
    rowbuilder& key(int code) {
        text += char32_t(0);
        text += char32_t(code);
        return *this;
    }
    rowbuilder& keys(std::initializer_list<int> codes) {
        for (int c : codes) key(c);
        return *this;
    }
};

keyrow same(const std::u32string& t) { return {t, t}; }

} // namespace

std::optional<specialkey> specialkeys(int code) {
    const std::string left = "wingdings:14:[[223]]={left}", right = "wingdings:14:[[224]]={right}";
    const std::string bs = "wingdings:20:[[239]]=BS", del = "arial:DEL";
    specialkey k;
    auto make = [&](int width, std::string face, std::string shifted = "", unsigned colour = keywhite,
                    modifierlist list = modifierlist::none) {
        k.width = width;
        k.face = face;
        k.shifted = shifted.empty() ? face : shifted;
        k.colour = colour;
        k.list = list;
        return k;
    };
    switch (code) {
    case 0: return make(50, bs, del);
    case 1: return make(50, "TAB");
    case 2: return make(55, "CAPS", "", keywhite, modifierlist::caps);
    case 3: return make(60, "ENTER");
    case 4: return make(75, "SHIFT", "", keywhite, modifierlist::shift);
    case 5: return make(60, "CTRL", "", keywhite, modifierlist::ctrl);
    case 6: return make(55, "ALT", "", keywhite, modifierlist::alt);
    case 7: return make(65, "CAPS", "", keywhite, modifierlist::caps);
    case 8:
        k.gap = true;
        k.width = 0;
        return k;
    case 9: return make(30, "symbol:20:[[184]]=/");
    case 10: return make(30, "symbol:18:[[180]]=*");
    case 11: return make(30, "symbol:14:[[214]]=sqr{(}");
    case 12: return make(30, "arial:18:^={^} ");
    case 13: return make(30, "arial:16:[[150]]=-");
    case 14: return make(30, "symbol:16:p=pi");
    case 15: return make(30, "arial:16:[[149]]=.");
    case 16: return make(30, "arial:25:,");
    case 17: return make(30, "arial:16:+");
    case 18: return make(65, "abs=abs{(}");
    case 19: return make(215, "arial:24:==\r");
    case 20: return make(50, "clear=^a{del}");
    case 21: return make(50, "del");
    case 22: return make(50, "ans");
    case 23: return make(50, "sin=sin{(}");
    case 24: return make(50, "cos=cos{(}");
    case 25: return make(50, "tan=tan{(}");
    case 26: return make(50, "log=log{(}");
    case 27: return make(50, "asn=asn{(}");
    case 28: return make(50, "acs=acs{(}");
    case 29: return make(50, "atn=atn{(}");
    case 30: return make(50, "ln=ln{(}");
    case 31: return make(32, "!", " =", keyyellow);
    case 32: return make(32, "npr=npr{(}", " =", keyyellow);
    case 33: return make(32, "ncr=ncr{(}", " =", keyyellow);
    case 34: return make(59, "binom", " =", keyyellow);
    case 35: return make(59, "pdf=pdf{(}", " =", keyyellow);
    case 36: return make(59, "normal", "invnrm=invnorm{(}", keyyellow);
    case 37: return make(62, "cdf=cdf{(}", " =", keyyellow);
    case 38: return make(30, left);
    case 39: return make(30, right);
    case 40: return make(50, "X");
    case 41: return make(50, "T");
    case 42: return make(22, "X");
    case 43: return make(23, "Y");
    case 44: return make(60, bs, del);
    case 45: return make(60, "clear=^a{del}");
    case 47: return make(30, "YR=YR{(}", "", rgbcolor(255, 150, 150));
    case 48: return make(30, "YG=YG{(}", "", rgbcolor(150, 255, 150));
    case 49: return make(30, "YB=YB{(}", "", rgbcolor(100, 200, 255));
    case 50: return make(62, "poisson", "invpoiss=invpoisson{(}", keyyellow);
    case 51: return make(62, "geomet", " =", keyyellow);
    case 52: return make(39, "F", "invF=invF{(}", keyyellow);
    case 53: return make(38, "T", "invT=invT{(}", keyyellow);
    case 54: return make(39, "X[[178]]=chi", "arial:12:invX[[178]]=invchi{(}", keyyellow);
    case 55: return make(32, "inv=shift", "", keyyellow, modifierlist::shift);
    case 56: return make(22, left);
    case 57: return make(23, right);
    case 58: return make(27, left);
    case 59: return make(28, right);
    default: return std::nullopt;
    }
}

std::vector<keyrow> alphakeys(int layout) {
    std::vector<keyrow> rows;
    keyrow r0{rowbuilder().chars("`1234567890-=").key(0).text, rowbuilder().chars("~!@#$%^&*()_+").key(0).text};
    rows.push_back(r0);
    if (layout == 0 || layout == 1 || layout == 2) {
        const char* top[] = {"qwertyuiop[]\\", "qwertzuiop[]\\", "azertyuiop[]\\"};
        const char* topshift[] = {"QWERTYUIOP{}|", "QWERTZUIOP{}|", "AZERTYUIOP{}|"};
        const char* mid[] = {"asdfghjkl;'", "asdfghjkl;'", "qsdfghjkl;'"};
        const char* midshift[] = {"ASDFGHJKL:\"", "ASDFGHJKL:\"", "QSDFGHJKL:\""};
        const char* bottom[] = {"zxcvbnm,./", "yxcvbnm,./", "wxcvbnm,./"};
        const char* bottomshift[] = {"ZXCVBNM<>?", "YXCVBNM<>?", "WXCVBNM<>?"};
        rows.push_back({rowbuilder().key(1).chars(top[layout]).text, rowbuilder().key(1).chars(topshift[layout]).text});
        rows.push_back({rowbuilder().key(2).chars(mid[layout]).key(3).text,
                        rowbuilder().key(2).chars(midshift[layout]).key(3).text});
        rows.push_back({rowbuilder().key(4).chars(bottom[layout]).key(4).text,
                        rowbuilder().key(4).chars(bottomshift[layout]).key(4).text});
    } else {
        // An unknown layout has no letter rows: the first row stands in for them.
        rows.push_back(r0);
        rows.push_back(r0);
        rows.push_back(r0);
    }
    rows.push_back(same(rowbuilder().keys({5, 6}).ch(U'\u20AC').key(38).ch(' ').keys({39, 6, 5}).text));
    return rows;
}

std::vector<keyrow> accentkeys() {
    std::vector<keyrow> rows;
    for (int r = 0; r <= 5; ++r) {
        keyrow row;
        for (int c = 0; c <= 10; ++c) {
            if (192 + 11 * r + c > 255) break;
            const char32_t u = cp1252(128 + 11 * r + c), s = cp1252(192 + 11 * r + c);
            row.unshifted += u ? u : blankface;
            row.shifted += s ? s : blankface;
        }
        if (r == 5) {
            row.unshifted += rowbuilder().key(7).text;
            row.shifted += rowbuilder().key(7).text;
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<keyrow> padkeys(int choice, bool compact) {
    std::vector<keyrow> rows;
    rowbuilder r0, r1, r2, r3;
    r0.chars("789").keys({8, 9, 8}).chars("()").keys({8, 0, 8, 23, 27});
    if (!compact) r0.keys({8, 36, 50, 32});
    r1.chars("456").keys({8, 10, 8, 11, 12, 8, 20, 8, 24, 28});
    if (!compact) {
        r1.keys({8, 34, 51, 33});
        if (choice == 1) r1.keys({8, 47});
    }
    r2.chars("123").keys({8, 13, 8, 14}).chars("e").keys({8, 56, 57, 8, 25, 29});
    if (!compact) {
        r2.keys({8, 52, 53, 54, 31});
        if (choice == 1) r2.keys({8, 48});
    }
    r3.chars("0").keys({15, 16, 8, 17, 8, 18, 8});
    switch (choice) {
    case 0: r3.key(22); break;
    case 1: r3.key(40); break;
    case 2: r3.key(41); break;
    case 3: r3.keys({42, 43}); break;
    case 4:
        r3.ch(0);
        for (int i = 0; i < 11; ++i) r3.ch(8);
        break;
    default: break;
    }
    r3.keys({8, 26, 30});
    if (!compact) {
        r3.keys({8, 35, 37, 55});
        if (choice == 1) r3.keys({8, 49});
    }
    rows = {same(r0.text), same(r1.text), same(r2.text), same(r3.text)};
    if (choice == 0) rows.push_back(same(rowbuilder().key(19).text));
    return rows;
}

std::vector<keyrow> hexkeys() {
    return {same(rowbuilder().chars("CDEF").keys({8, 44}).text), same(rowbuilder().chars("89AB").keys({8, 45}).text),
            same(rowbuilder().chars("4567").keys({8, 58, 59}).text),
            same(rowbuilder().chars("0123").keys({8, 3}).text)};
}

std::vector<keyrow> numkeys() {
    return {same(rowbuilder().chars("789").keys({8, 44}).text), same(rowbuilder().chars("456").keys({8, 45}).text),
            same(rowbuilder().chars("123").keys({8, 58, 59}).text),
            same(rowbuilder().chars("0").keys({15, 13, 8, 3}).text)};
}

std::vector<keyrow> keyboardrows(int kind, int layout) {
    switch (kind) {
    case 0: return alphakeys(layout);
    case 1: return accentkeys();
    case 2: return padkeys(0, false);
    case 3: return padkeys(1, false);
    case 4: return padkeys(2, false);
    case 5: return padkeys(3, false);
    case 6: return hexkeys();
    case 7: return numkeys();
    case 8: return padkeys(0, true);
    case 9: return padkeys(4, true);
    default: return {};
    }
}

char32_t cp1252(int code) {
    static const char32_t high[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    if (code < 0 || code > 255) return 0;
    if (code >= 128 && code < 160) return high[code - 128];
    return char32_t(code);
}

std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

std::string replacecodes(std::string s) {
    for (;;) {
        const std::size_t a = s.find("[[");
        if (a == std::string::npos) return s;
        const std::size_t b = s.find("]]", a + 2);
        if (b == std::string::npos) return s;
        const double n = kbtexttonum(s.substr(a + 2, b - a - 2));
        const int code = n >= 0 && n < 256 ? int(n) : 0;
        const char32_t c = cp1252(code);
        s = s.substr(0, a) + (c ? utf8(c) : std::string()) + s.substr(b + 2);
    }
}

keyspecparts parsekeyspec(const std::string& face) {
    keyspecparts p;
    std::string s = face;
    std::size_t colon = s.find(':');
    if (colon != std::string::npos && colon >= 1) {
        p.font = s.substr(0, colon);
        s = s.substr(colon + 1);
        colon = s.find(':');
        if (colon != std::string::npos && colon >= 1) {
            p.size = kbtexttonum(s.substr(0, colon));
            s = s.substr(colon + 1);
        }
    }
    const std::size_t eq = s.size() > 1 ? s.find('=', 1) : std::string::npos;
    p.caption = eq == std::string::npos ? s : s.substr(0, eq);
    p.sendpart = eq == std::string::npos ? s : s.substr(eq + 1);
    return p;
}

std::string sendpartof(std::string s) {
    for (;;) {
        const std::size_t colon = s.find(':');
        if (colon == std::string::npos || colon < 1) break;
        s = s.substr(colon + 1);
    }
    const std::size_t eq = s.size() > 1 ? s.find('=', 1) : std::string::npos;
    return eq == std::string::npos ? s : s.substr(eq + 1);
}

bool issymbolfont(const std::string& name) {
    const std::string n = lower(name);
    return n == "symbol" || n == "wingdings";
}

std::string symbolglyphs(const std::string& fontname, const std::string& text) {
    const std::string n = lower(fontname);
    struct glyph {
        const char* font;
        const char* from;
        const char* to;
    };
    static const glyph glyphs[] = {
        {"symbol", "\xC2\xB8", "\xC3\xB7"},        // 184: division sign
        {"symbol", "\xC2\xB4", "\xC3\x97"},        // 180: multiplication sign
        {"symbol", "\xC3\x96", "\xE2\x88\x9A"},    // 214: radical sign
        {"symbol", "p", "\xCF\x80"},               // pi
        {"wingdings", "\xC3\xAF", "\xE2\x87\xA6"}, // 239: white left arrow
        {"wingdings", "\xC3\x9F", "\xE2\x86\x90"}, // 223: left arrow
        {"wingdings", "\xC3\xA0", "\xE2\x86\x92"}, // 224: right arrow
        {"wingdings", "7", "\xE2\x8C\xA8"},        // keyboard
    };
    std::string out = text;
    for (const glyph& g : glyphs)
        if (n == g.font) out = kbreplaceall(out, g.from, g.to);
    return out;
}

} // namespace keyboard
