/*
 * Turns a sendstring into key records and supplies a fixed US layout to plan against. The text is
 * decoded from UTF-8 to UTF-16, and the planner walks it item by item: a modifier prefix wraps the
 * item after it, a group or a braced name expands, and other characters are looked up in the
 * layout. Down and up records collect in typing order, and sendkeys hands them to the back end in
 * one batch. Characters that no key types travel as unicode records.
 */
#include "keyboard/kbsend.h"

#include <cctype>

#include "keyboard/kbkinds.h"
#include "keyboard/kbkit.h"

namespace keyboard {

namespace {

std::string upper(std::string_view s) {
    std::string u(s);
    for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

std::u32string decode(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence length; 0 marks a byte that cannot start one, such as a
        // stray continuation byte. "é" is C3 A9: length 2, then 0x03 << 6 | 0x29 = 0xE9.
        int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) {
            out += char32_t(0xFFFD);
            ++i;
            continue;
        }
        char32_t c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
        bool ok = true;
        for (int k = 1; k < n; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) ok = false;
            c = c << 6 | (t & 0x3F);
        }
        // Only one byte is skipped after a broken sequence, so a valid character that starts
        // inside it is still read.
        if (!ok) {
            out += char32_t(0xFFFD);
            ++i;
            continue;
        }
        out += c;
        i += std::size_t(n);
    }
    return out;
}

std::string encode(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) out += utf8(c);
    return out;
}

// The text as UTF-16 code units: positions of the language count these.
std::u16string utf16(std::string_view s) {
    std::u16string out;
    for (char32_t c : decode(s)) {
        // A surrogate pair: U+1F600 less 0x10000 is 0xF600, which splits into D83D and DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += char16_t(0xD800 | (c >> 10));
            out += char16_t(0xDC00 | (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

// Serves one run: pos and records are not reset. The layout is kept by reference and must outlive
// the planner.
class planner {
public:
    planner(std::u16string text, const kblayout& layout) : text(std::move(text)), layout(layout) {}

    std::vector<kbrecord> run() {
        while (pos < text.size()) step();
        return records;
    }

private:
    std::u16string text;
    const kblayout& layout;
    std::size_t pos = 0; // characters read so far
    int held = 0;        // modifiers held by "+", "^" and "%" items
    std::vector<kbrecord> records;

    void add(int vk, int scan, int flags, bool level3 = false) { records.push_back({vk, scan, flags, level3}); }
    void addmodifier(int vk, bool down, bool level3 = false) { add(vk, 0, down ? 0 : keyeventfkeyup, level3); }

    void step() {
        const char16_t c = text[pos++];
        // A prefix that ends the text has nothing to modify and is typed as a plain character.
        if ((c == u'+' || c == u'^' || c == u'%') && pos < text.size())
            sendmodified(c);
        else if (c == u'(')
            sendgroup();
        else if (c == u'{')
            sendbraced();
        else
            sendchar(c);
    }

    void sendmodified(char16_t c) {
        const int vk = c == u'+' ? vkshift : c == u'^' ? vkcontrol : vkmenu;
        const int bit = c == u'+' ? 1 : c == u'^' ? 2 : 4;
        addmodifier(vk, true);
        held |= bit;
        // The recursion handles exactly one item, which may be a group, a braced key or another
        // prefix. "^+a" gives Ctrl down, Shift down, the A key, Shift up, Ctrl up.
        step();
        addmodifier(vk, false);
        held &= ~bit;
    }

    void sendgroup() {
        // pos is the index after "("; the first ")" at or after it closes the group.
        const std::size_t close = text.find(u')', pos);
        // An unclosed or empty group expands to nothing; pos still stands just after "(", and step
        // reads on from there.
        if (close == std::u16string::npos || close == pos) return;
        // Group characters bypass step, so "+", "^", "%" and "{" are plain text here, while "~" is
        // still Enter. The modifier in "+(ab)" stays down for both letters.
        for (std::size_t i = pos; i < close; ++i) sendchar(text[i]);
        pos = close + 1;
    }

    void sendbraced() {
        // "{}}" stands for "}": the closing brace is searched from the second character on.
        const std::size_t close = pos + 1 <= text.size() ? text.find(u'}', pos + 1) : std::u16string::npos;
        if (close == std::u16string::npos) return;
        const std::u16string inner16 = text.substr(pos, close - pos);
        pos = close + 1;
        std::string inner;
        // A surrogate unit has no UTF-8 form of its own, so it becomes U+FFFD. This copy serves
        // only the name and the count; the typed character comes from inner16.
        for (char16_t u : inner16) inner += encode(std::u32string(1, u >= 0xD800 && u < 0xE000 ? 0xFFFD : u));
        std::string name = inner, countword;
        // "{LEFT 3}" splits into the name LEFT and the count 3; text after a second blank is
        // ignored.
        if (const std::size_t blank = inner.find(' '); blank != std::string::npos) {
            name = inner.substr(0, blank);
            std::string rest = inner.substr(blank + 1);
            const std::size_t next = rest.find(' ');
            countword = rest.substr(0, next);
        }
        double count = countword.empty() ? 1 : kbtexttonum(countword, false);
        // The limits apply before the conversion, because a double outside the range of int must
        // not be cast. A count of 2.9 gives 2, and 0 gives 1.
        int times = count < 1 ? 1 : count > 10000 ? 10000 : int(count);
        const int vk = keynamevk(name);
        if (vk != 0) {
            const bool extended = keynameextended(name);
            for (int i = 0; i < times; ++i) addkeystroke(vk, false, extended, false);
            return;
        }
        // The closing brace was searched from the second character on, so inner16 has at least one
        // unit. An unknown name types just its first character. Caps Lock is not considered here,
        // unlike in sendchar.
        const char16_t first = inner16[0];
        const auto choice = layout.keyscan(first);
        for (int i = 0; i < times; ++i) {
            if (choice)
                addkeystroke(choice->vk, choice->shift, false, choice->ctrlalt);
            else
                addunicode(first); // no key types it: the character itself goes out
        }
    }

    void sendchar(char16_t c) {
        if (c < 256) {
            if (c == u'~') {
                addkeystroke(vkreturn, false, false, false);
                return;
            }
            const auto choice = layout.keyscan(c);
            if (!choice) {
                addunicode(c);
                return;
            }
            bool shift = choice->shift;
            // Caps Lock already inverts letters, so Shift is inverted to compensate: with it on,
            // "a" is sent with Shift and "A" without.
            if (layout.capslockon() && ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))) shift = !shift;
            addkeystroke(choice->vk, shift, false, choice->ctrlalt);
            return;
        }
        addunicode(c);
    }

    void addkeystroke(int vk, bool shift, bool extended, bool ctrlalt) {
        // Shift held by an enclosing "+" is not pressed again, as its release here would end the
        // outer hold early. On the US layout with Caps Lock off, a lone "A" gives (vk 16, scan 0,
        // flags 0), (65, 0, 0), (65, 0x1E, 2), (16, 0, 2).
        const bool pressshift = shift && !(held & 1);
        if (pressshift) addmodifier(vkshift, true);
        if (ctrlalt) {
            addmodifier(vkcontrol, true, true);
            addmodifier(vkmenu, true, true);
        }
        add(vk, 0, extended ? keyeventfextendedkey : 0);
        add(vk, layout.scancode(vk), keyeventfkeyup);
        if (ctrlalt) {
            addmodifier(vkcontrol, false, true);
            addmodifier(vkmenu, false, true);
        }
        if (pressshift) addmodifier(vkshift, false);
    }

    // The UTF-16 unit travels in scan with vk 0, so a character beyond U+FFFF takes two such
    // pairs, one per surrogate.
    void addunicode(char16_t u) {
        add(0, u, keyeventfunicode);
        add(0, u, keyeventfunicode | keyeventfkeyup);
    }
};

} // namespace

const std::map<std::string, int>& keynames() {
    static const std::map<std::string, int> table = [] {
        std::map<std::string, int> t = {
            {"BACKSPACE", 8}, {"BS", 8},           {"BKSP", 8},    {"BREAK", 19},     {"CAPSLOCK", 20},
            {"DELETE", 46},   {"DEL", 46},         {"DOWN", 40},   {"END", 35},       {"ENTER", 13},
            {"ESC", 27},      {"HELP", 47},        {"HOME", 36},   {"INS", 45},       {"INSERT", 45},
            {"LEFT", 37},     {"NUMLOCK", 144},    {"PGDN", 34},   {"PGUP", 33},      {"PAUSE", 19},
            {"PRINT", 42},    {"PRTSC", 44},       {"PRTSCN", 44}, {"PRINTSCRN", 44}, {"PRINTSCREEN", 44},
            {"RIGHT", 39},    {"SCROLLLOCK", 145}, {"SELECT", 41}, {"TAB", 9},        {"UP", 38},
        };
        // F1 is 112 and F16 is 127.
        for (int i = 1; i <= 16; ++i) t["F" + std::to_string(i)] = 111 + i;
        return t;
    }();
    return table;
}

// Case does not matter. 0 means the name is unknown; no entry of the table has that value.
int keynamevk(std::string_view name) {
    const auto& t = keynames();
    const auto it = t.find(upper(name));
    return it == t.end() ? 0 : it->second;
}

bool keynameextended(std::string_view name) {
    // The lookup is by name and not by key, so an alias needs its own entry here as well as in
    // keynames.
    static const std::set<std::string> extended = {
        "BREAK", "DELETE", "DEL",   "DOWN",  "END",    "HOME",      "INS",         "INSERT", "LEFT", "NUMLOCK",
        "PGDN",  "PGUP",   "PRINT", "PRTSC", "PRTSCN", "PRINTSCRN", "PRINTSCREEN", "RIGHT",  "UP"};
    return extended.count(upper(name)) > 0;
}

std::vector<kbrecord> sendplan(std::string_view text, const kblayout& layout) {
    return planner(utf16(text), layout).run();
}

void kbsender::sendkeys(const std::string& text) {
    const std::vector<kbrecord> records = sendplan(text, layout());
    if (!records.empty()) send(records);
}

std::optional<kbkeychoice> uslayout::keyscan(char32_t c) const {
    // Letters and digits have virtual keys equal to their upper-case ASCII codes, so "a" and "A"
    // both give 65 and differ only in shift.
    if (c >= 'a' && c <= 'z') return kbkeychoice{int(c - 'a' + 'A'), false, false};
    if (c >= 'A' && c <= 'Z') return kbkeychoice{int(c), true, false};
    if (c >= '0' && c <= '9') return kbkeychoice{int(c), false, false};
    struct entry {
        char32_t c;
        int vk;
        bool shift;
    };
    static const entry table[] = {
        {' ', 32, false}, {'\b', 8, false},   {'\t', 9, false}, {'\r', 13, false}, {27, 27, false},  {')', '0', true},
        {'!', '1', true}, {'@', '2', true},   {'#', '3', true}, {'$', '4', true},  {'%', '5', true}, {'^', '6', true},
        {'&', '7', true}, {'*', '8', true},   {'(', '9', true}, {'`', 192, false}, {'~', 192, true}, {'-', 189, false},
        {'_', 189, true}, {'=', 187, false},  {'+', 187, true}, {'[', 219, false}, {'{', 219, true}, {']', 221, false},
        {'}', 221, true}, {'\\', 220, false}, {'|', 220, true}, {';', 186, false}, {':', 186, true}, {'\'', 222, false},
        {'"', 222, true}, {',', 188, false},  {'<', 188, true}, {'.', 190, false}, {'>', 190, true}, {'/', 191, false},
        {'?', 191, true},
    };
    for (const entry& e : table)
        if (e.c == c) return kbkeychoice{e.vk, e.shift, false};
    return std::nullopt;
}

int uslayout::scancode(int vk) const {
    static const std::map<int, int> scans = [] {
        std::map<int, int> m = {
            {8, 0x0E},   {9, 0x0F},   {13, 0x1C},  {16, 0x2A},  {17, 0x1D},  {18, 0x38},  {19, 0x45},
            {20, 0x3A},  {27, 0x01},  {32, 0x39},  {33, 0x49},  {34, 0x51},  {35, 0x4F},  {36, 0x47},
            {37, 0x4B},  {38, 0x48},  {39, 0x4D},  {40, 0x50},  {45, 0x52},  {46, 0x53},  {144, 0x45},
            {145, 0x46}, {186, 0x27}, {187, 0x0D}, {188, 0x33}, {189, 0x0C}, {190, 0x34}, {191, 0x35},
            {192, 0x29}, {219, 0x1A}, {220, 0x2B}, {221, 0x1B}, {222, 0x28}, {'0', 0x0B},
        };
        // Scan codes run on along a letter row: Q is 0x10, W 0x11 and P 0x19.
        const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
        const int starts[] = {0x10, 0x1E, 0x2C};
        for (int r = 0; r < 3; ++r)
            for (int i = 0; rows[r][i]; ++i) m[rows[r][i]] = starts[r] + i;
        // 1 is 0x02 and 9 is 0x0A; 0 follows as 0x0B in the table above.
        for (int d = 1; d <= 9; ++d) m['0' + d] = 0x01 + d;
        for (int f = 1; f <= 10; ++f) m[111 + f] = 0x3A + f;
        // F11 and F12 lie outside the run that ends with F10 at 0x44. F13 to F16 have no entry and
        // give 0.
        m[122] = 0x57;
        m[123] = 0x58;
        return m;
    }();
    const auto it = scans.find(vk);
    return it == scans.end() ? 0 : it->second;
}

} // namespace keyboard
