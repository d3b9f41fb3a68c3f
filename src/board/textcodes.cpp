#include "board/textcodes.h"

#include <vector>

#include "services/textutil.h"

namespace board {

namespace {

// Code points of a UTF-8 text; a byte that starts no valid sequence stands for itself.
std::u32string decode(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        bool valid = extra >= 0 && i + std::size_t(extra) < s.size();
        for (int k = 1; valid && k <= extra; ++k) {
            const unsigned char n = static_cast<unsigned char>(s[i + std::size_t(k)]);
            if ((n & 0xC0) != 0x80)
                valid = false;
            else
                cp = (cp << 6) | (n & 0x3F);
        }
        if (!valid) {
            out.push_back(c);
            ++i;
        } else {
            out.push_back(cp);
            i += std::size_t(extra) + 1;
        }
    }
    return out;
}

int hexdigit(char32_t c) {
    if (c >= U'0' && c <= U'9') return int(c - U'0');
    if (c >= U'a' && c <= U'f') return int(c - U'a') + 10;
    if (c >= U'A' && c <= U'F') return int(c - U'A') + 10;
    return -1;
}

// The character of a one-byte code: Windows-1252 from 0x80 up.
char32_t codedcharacter(int code) {
    if (code < 0x80) return char32_t(code);
    const std::u32string one = decode(services::latin1252toutf8(std::string(1, char(code))));
    return one.empty() ? char32_t(code) : one[0];
}

} // namespace

typedcodes replacetypedcodes(std::string_view text, long long caret) {
    std::u32string in = decode(text);
    std::u32string out;
    out.reserve(in.size());
    long long c = caret;
    bool changed = false;
    std::size_t i = 0;
    const std::size_t n = in.size();
    while (i < n) {
        if (in[i] != U'#') {
            out.push_back(in[i++]);
            continue;
        }
        // The next ";" after this "#".
        std::size_t semi = i + 1;
        while (semi < n && in[semi] != U';') ++semi;
        if (semi >= n) {
            out.append(in, i, n - i);
            break;
        }
        const int high = semi == i + 3 ? hexdigit(in[i + 1]) : -1;
        const int low = semi == i + 3 ? hexdigit(in[i + 2]) : -1;
        if (high < 0 || low < 0) {
            out.append(in, i, semi + 1 - i);
            i = semi + 1;
            continue;
        }
        changed = true;
        // The "#" is the p-th character of the text as it now stands.
        const long long p = static_cast<long long>(out.size()) + 1;
        if (c >= p + 3)
            c -= 3;
        else if (c >= p)
            c = p;
        const char32_t ch = codedcharacter(16 * high + low);
        if (ch == U'#') {
            // A new "#" starts its own search where the code's ";" stood.
            in[semi] = U'#';
            i = semi;
        } else {
            out.push_back(ch);
            i = semi + 1;
        }
    }
    typedcodes result;
    result.changed = changed;
    result.caret = c;
    if (!changed) {
        result.text = std::string(text);
        return result;
    }
    result.text.reserve(text.size());
    for (char32_t cp : out) services::appendutf8(result.text, cp);
    return result;
}

} // namespace board
