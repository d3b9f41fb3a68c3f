#include "services/textutil.h"

#include <algorithm>

#include "expressions/numtext.h"

namespace services {

std::string replacetext(std::string text, std::string_view find, std::string_view replacement) {
    return expressions::replacetext(std::move(text), find, replacement);
}

namespace {
std::string buffer;
std::size_t buffercount = 0;
constexpr std::size_t bufferstep = 65536;
} // namespace

std::string textbuffer(const std::optional<std::string_view>& fragment) {
    if (!fragment) {
        std::string out = buffer.substr(0, buffercount);
        buffer.clear();
        buffercount = 0;
        return out;
    }
    while (buffer.size() < buffercount + fragment->size()) buffer.resize(buffer.size() + bufferstep);
    std::copy(fragment->begin(), fragment->end(), buffer.begin() + buffercount);
    buffercount += fragment->size();
    return "";
}

std::string trimblanks(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return std::string(s.substr(b, e - b));
}

std::string uppercase(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

std::string lowercase(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::vector<std::string> splittext(std::string_view s, std::string_view separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t pos = s.find(separator); pos != std::string_view::npos; pos = s.find(separator, from)) {
        parts.emplace_back(s.substr(from, pos - from));
        from = pos + separator.size();
    }
    parts.emplace_back(s.substr(from));
    return parts;
}

bool isvalidutf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = s[i];
        const int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (n < 0 || i + n >= s.size() + (n == 0)) return false;
        unsigned cp = n == 0 ? c : n == 1 ? (c & 0x1Fu) : n == 2 ? (c & 0x0Fu) : (c & 0x07u);
        for (int k = 1; k <= n; ++k) {
            const unsigned char d = s[i + k];
            if ((d >> 6) != 2) return false;
            cp = (cp << 6) | (d & 0x3Fu);
        }
        // Overlong forms, surrogates and code points past the last plane are not UTF-8.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

namespace {
// Windows-1252 code points of the bytes 0x80..0x9F; 0 where the code page leaves a hole.
constexpr unsigned short cp1252high[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                           0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
} // namespace

void appendutf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::string latin1252toutf8(std::string_view s) {
    std::string out;
    out.reserve(s.size() + s.size() / 8);
    for (unsigned char c : s) {
        unsigned cp = c;
        if (c >= 0x80 && c <= 0x9F) cp = cp1252high[c - 0x80] ? cp1252high[c - 0x80] : c;
        appendutf8(out, cp);
    }
    return out;
}

namespace {
// UTF-16 text after its byte-order mark; a surrogate without its partner, and an odd last
// byte, read as U+FFFD.
std::string utf16toutf8(std::string_view bytes, bool bigendian) {
    std::string out;
    out.reserve(bytes.size() / 2 + bytes.size() / 8);
    auto unit = [&](std::size_t i) {
        const unsigned a = (unsigned char)bytes[i], b = (unsigned char)bytes[i + 1];
        return bigendian ? (a << 8 | b) : (b << 8 | a);
    };
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        unsigned cp = unit(i);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        appendutf8(out, cp);
    }
    if (i < bytes.size()) appendutf8(out, 0xFFFD);
    return out;
}
} // namespace

std::string decodefiletext(std::string_view bytes) {
    // A byte-order mark decides first: UTF-16 of either order ("Unicode text" of spreadsheets
    // and editors), or UTF-8, whose mark goes.
    if (bytes.size() >= 2 && (unsigned char)bytes[0] == 0xFF && (unsigned char)bytes[1] == 0xFE)
        return utf16toutf8(bytes.substr(2), false);
    if (bytes.size() >= 2 && (unsigned char)bytes[0] == 0xFE && (unsigned char)bytes[1] == 0xFF)
        return utf16toutf8(bytes.substr(2), true);
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (isvalidutf8(bytes)) return std::string(bytes);
    return latin1252toutf8(bytes);
}

std::size_t codepointcount(std::string_view s) {
    return std::size_t(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

} // namespace services
