// The keystroke plan against the fixed US layout, the key names, and the small number and
// text routines of the keyboard program.
#include <gtest/gtest.h>

#include "keyboard/kbkinds.h"
#include "keyboard/kbkit.h"
#include "keyboard/kbsend.h"

using namespace keyboard;

namespace {

// Bits of a record's flags, joined with | where one record needs two: the release of a Unicode
// character is uni | up.
constexpr int up = keyeventfkeyup, ext = keyeventfextendedkey, uni = keyeventfunicode;

// A press is expected with scan 0, since the plan puts the scan code on the release. Fields left
// out of the braces keep their defaults.
kbrecord dn(int vk, int flags = 0) { return {vk, 0, flags}; }
// Takes no ext: in the table the extended bit stands on the press of Delete and LEFT but not on
// their release.
kbrecord upr(int vk, int scan) { return {vk, scan, up}; }

// Turns a plan into one string, so a single comparison covers length, order and values, and a
// failure prints both plans whole. dn(65) becomes "(65,0,0)". level3 is left out, so a difference
// there does not show here.
std::string show(const std::vector<kbrecord>& rs) {
    std::string s;
    for (const kbrecord& r : rs)
        s += "(" + std::to_string(r.vk) + "," + std::to_string(r.scan) + "," + std::to_string(r.flags) + ")";
    return s;
}

} // namespace

// Each row pairs a sendstring with its full plan. A prefix such as + holds for one item, either a
// character or a whole group: "+(AB)" keeps Shift down over both letters, while "+ab" releases it
// before b. Unfinished input yields what can still be typed, so "(a" gives just the a and "{"
// gives no records.
TEST(sendplan, thelanguagesexamplesonauslayout) {
    uslayout us;
    uslayout caps;
    // With Caps Lock on, a plain letter takes the opposite Shift state: "a" is wrapped in Shift
    // and "A" goes bare. In "aB" Shift is thus released before the B.
    caps.capslock = true;
    // Scan codes expected on the releases, named after their keys.
    const int a = 0x1E, b = 0x30, six = 0x07, space = 0x39, enter = 0x1C, del = 0x53, left = 0x4B, ctrl = 0x1D,
              shift = 0x2A;
    struct testcase {
        const char* name;
        // A reference, so us and caps have to be declared before the table and outlive it.
        const uslayout& layout;
        std::string text;
        std::vector<kbrecord> expected;
    } cases[] = {
        {"a", us, "a", {dn(65), upr(65, a)}},
        {"A needs Shift", us, "A", {dn(16), dn(65), upr(65, a), upr(16, shift)}},
        {"a with Caps Lock", caps, "a", {dn(16), dn(65), upr(65, a), upr(16, shift)}},
        {"A with Caps Lock", caps, "A", {dn(65), upr(65, a)}},
        {"tilde is Enter", us, "~", {dn(13), upr(13, enter)}},
        {"euro as Unicode", us, "\u20AC", {{0, 8364, uni}, {0, 8364, uni | up}}},
        {"Ctrl+A then Delete", us, "^a{del}", {dn(17), dn(65), upr(65, a), upr(17, ctrl), dn(46, ext), upr(46, del)}},
        {"Shift over a group", us, "+(AB)", {dn(16), dn(65), upr(65, a), dn(66), upr(66, b), upr(16, shift)}},
        {"LEFT three times",
         us,
         "{LEFT 3}",
         {dn(37, ext), upr(37, left), dn(37, ext), upr(37, left), dn(37, ext), upr(37, left)}},
        {"braced caret and a blank",
         us,
         "{^} ",
         {dn(16), dn(54), upr(54, six), upr(16, shift), dn(32), upr(32, space)}},
        {"empty", us, "", {}},
        {"plus at the end is a character", us, "+", {dn(16), dn(187), upr(187, 0x0D), upr(16, shift)}},
        {"( without ) is dropped", us, "(a", {dn(65), upr(65, a)}},
        {"() types )", us, "()", {dn(16), dn(48), upr(48, 0x0B), upr(16, shift)}},
        {"{ alone types nothing", us, "{", {}},
        {"{}} types }", us, "{}}", {dn(16), dn(221), upr(221, 0x1B), upr(16, shift)}},
        {"braced tilde is a tilde", us, "{~}", {dn(16), dn(192), upr(192, 0x29), upr(16, shift)}},
        {"names in any case, count 0 is once", us, "{bS 0}", {dn(8), upr(8, 0x0E)}},
        {"LEFT twice", us, "{left 2}", {dn(37, ext), upr(37, left), dn(37, ext), upr(37, left)}},
        {"a braced character with a count", us, "{x 2}", {dn(88), upr(88, 0x2D), dn(88), upr(88, 0x2D)}},
        {"a braced letter keeps no caps inversion", caps, "{a}", {dn(65), upr(65, a)}},
        {"mixed case with Caps Lock", caps, "aB", {dn(16), dn(65), upr(65, a), upr(16, shift), dn(66), upr(66, b)}},
        {"Shift and Ctrl around one character",
         us,
         "+^a",
         {dn(16), dn(17), dn(65), upr(65, a), upr(17, 0), upr(16, 0)}},
        {"Shift holds for the first of two", us, "+ab", {dn(16), dn(65), upr(65, a), upr(16, 0), dn(66), upr(66, b)}},
        {"a character no key types", us, "\xC3\xA9", {{0, 0xE9, uni}, {0, 0xE9, uni | up}}},
        {"a braced character no key types goes out as Unicode",
         us,
         "{\xC3\xA9}",
         {{0, 0xE9, uni}, {0, 0xE9, uni | up}}},
        {"Greek", us, "\xCF\x80", {{0, 0x3C0, uni}, {0, 0x3C0, uni | up}}},
        {"carriage return", us, "\r", {dn(13), upr(13, enter)}},
    };
    for (const testcase& c : cases) {
        // The modifier records' key-up has no scan code in the examples; compare what matters.
        std::vector<kbrecord> got = sendplan(c.text, c.layout);
        // A copy, because the rows are const and the loop below overwrites scan codes.
        std::vector<kbrecord> expected = c.expected;
        // Virtual keys 16, 17 and 18 are Shift, Ctrl and Alt. Their scan is cleared in both lists,
        // which is why one row may write upr(16, shift) and another upr(16, 0).
        for (auto* list : {&got, &expected})
            for (kbrecord& r : *list)
                if (r.vk == 16 || r.vk == 17 || r.vk == 18) r.scan = 0;
        EXPECT_EQ(show(got), show(expected)) << c.name;
    }
}

// Checks what the table above cannot, because it clears the scan of modifiers before comparing.
TEST(sendplan, modifierupkeysofaplainkeystrokecarrynoscancode) {
    // The records of addmodifier have scan 0; the key-up of the key itself carries its scan.
    uslayout us;
    const auto rs = sendplan("A", us);
    // Stops the test here when the size is off, as the lines below index up to 3. The order is
    // Shift down, A down, A up, Shift up.
    ASSERT_EQ(rs.size(), 4u);
    EXPECT_EQ(rs[3].scan, 0);
    EXPECT_EQ(rs[2].scan, 0x1E);
}

TEST(sendplan, athirdlevelcharacterwrapsctrlandalt) {
    // A layout with an AltGr character: Ctrl down, Alt down, key, Ctrl up, Alt up, marked as
    // the third level so that a back end can use its own key for it.
    struct altgrlayout : uslayout {
        // Only @ is redirected, to key 81 on the third level and without Shift; other characters
        // keep their US keys.
        std::optional<kbkeychoice> keyscan(char32_t c) const override {
            if (c == '@') return kbkeychoice{81, false, true};
            return uslayout::keyscan(c);
        }
    } de;
    const auto rs = sendplan("@", de);
    // Ctrl is released before Alt, in the order they were pressed. Prefix modifiers unwind the
    // other way round: "+^a" releases Ctrl first and Shift last.
    const std::vector<int> vks = {17, 18, 81, 81, 17, 18};
    const std::vector<int> flags = {0, 0, 0, up, up, up};
    ASSERT_EQ(rs.size(), vks.size());
    for (std::size_t i = 0; i < rs.size(); ++i) {
        EXPECT_EQ(rs[i].vk, vks[i]) << i;
        EXPECT_EQ(rs[i].flags, flags[i]) << i;
        // The mark belongs on the four Ctrl and Alt records and not on the two of key 81 itself.
        EXPECT_EQ(rs[i].level3, rs[i].vk != 81) << i;
    }
    // Ctrl and Alt typed as items are no third level.
    for (const kbrecord& r : sendplan("^%a", de)) EXPECT_FALSE(r.level3);
}

TEST(sendplan, longitemsgrowwithoutbound) {
    uslayout us;
    // Each keystroke is a press and a release, so 600 repeats make 1200 records. The group below
    // has no modifier and adds none of its own: 700 letters make 1400.
    EXPECT_EQ(sendplan("{a 600}", us).size(), 1200u);
    EXPECT_EQ(sendplan("(" + std::string(700, 'b') + ")", us).size(), 1400u);
}

TEST(sendplan, keynames) {
    // Pins the size of the name table, so adding or removing a name means changing this number
    // too.
    EXPECT_EQ(keynames().size(), 46u);
    // Names match in any case. An unknown or empty name gives key 0, not extended, as SHIFT and
    // F17 show. BREAK and Pause share key 19 and differ only in the extended flag.
    struct {
        const char* name;
        int vk;
        bool extended;
    } cases[] = {
        {"BACKSPACE", 8, false}, {"bksp", 8, false},   {"BREAK", 19, true},   {"Pause", 19, false},
        {"CAPSLOCK", 20, false}, {"Delete", 46, true}, {"pgdn", 34, true},    {"PrintScreen", 44, true},
        {"F1", 112, false},      {"f16", 127, false},  {"SELECT", 41, false}, {"numlock", 144, true},
        {"SHIFT", 0, false},     {"F17", 0, false},    {"", 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keynamevk(c.name), c.vk) << c.name;
        EXPECT_EQ(keynameextended(c.name), c.extended) << c.name;
    }
}

// Reading skips blanks, takes a comma or a point as the decimal mark and stops at the first
// character that does not fit: " 1 2 " is 12 and "1.2.3" is 1.2. Text with no leading number gives
// 0, and so does the overflowing "1e999".
TEST(kbkit, numbertext) {
    struct {
        const char* text;
        double value;
    } reads[] = {
        {"2,5", 2.5},   {"2.5", 2.5},  {" 1 2 ", 12}, {"-3", -3},   {"\"3\"", 0}, {"abc", 0},
        {"", 0},        {"1e3", 1000}, {"1D2", 100},  {"&H1F", 31}, {"&O17", 15}, {"4x", 4},
        {"1.2.3", 1.2}, {"+7", 7},     {".5", 0.5},   {"-", 0},     {"1e999", 0},
    };
    for (const auto& r : reads) EXPECT_DOUBLE_EQ(kbtexttonum(r.text), r.value) << r.text;
    // With false the comma is no decimal mark, so reading ends after the 2.
    EXPECT_DOUBLE_EQ(kbtexttonum("2,5", false), 2);
    struct {
        double value;
        const char* text;
    } writes[] = {{0.5, "0.5"}, {-0.5, "-0.5"}, {-1234, "-1234"},          {2.5, "2.5"},
                  {1, "1"},     {0, "0"},       {2147483647, "2147483647"}};
    for (const auto& w : writes) EXPECT_EQ(kbnumtotext(w.value), w.text) << w.value;
    // The text overload reads and writes back, which turns a decimal comma into a point.
    EXPECT_EQ(kbnumtotext(std::string_view("2,5")), "2.5");
}

TEST(kbkit, replaceallandminmax) {
    // Replacing goes on until the search text is gone. A single pass over ";;;a;;" would leave
    // ";;a;", which still holds a pair.
    EXPECT_EQ(kbreplaceall(";;;a;;", ";;", ";"), ";a;");
    EXPECT_EQ(kbreplaceall("a    b", "  ", " "), "a b");
    EXPECT_EQ(kbreplaceall("abc", "", "x"), "abc");   // would never end
    // The replacement contains the search text, so the input comes back unchanged, as it does for
    // an empty search text.
    EXPECT_EQ(kbreplaceall("abc", "b", "bb"), "abc"); // would never end
    EXPECT_EQ(kbmin(3, 3), 3);
    EXPECT_EQ(kbmax(2.0, 5.0), 5.0);
    EXPECT_EQ(kbmin(2.0, -1.0), -1.0);
}

// Neither argument decides alone: with 30 as the second, the result is 10 for a first of 30 and 11
// for 150, while 42 by 38 gives the same 14 as 520 by 205.
TEST(kbkit, roundedcorners) {
    EXPECT_EQ(roundkeydiameter(30, 30), 10);
    EXPECT_EQ(roundkeydiameter(150, 30), 11);
    EXPECT_EQ(roundkeydiameter(520, 205), 14);
    EXPECT_EQ(roundkeydiameter(42, 38), 14);
}

// A face reads as font:size:caption=sendpart, where font and size may be missing and the size then
// is 12. The caption has at least one character, so in "arial:24:==\r" the first = is the caption
// and the second separates. Without a separator the caption is also what gets sent; with one and
// nothing after it, the send part is empty.
TEST(keyspecs, facesandsendparts) {
    struct {
        std::string face;
        // Empty when the face names no font: ":" is a caption, not a blank font name.
        std::optional<std::string> font;
        double size;
        std::string caption, sendpart, pressed;
    } cases[] = {
        {"wingdings:20:\xC3\xAF=BS", "wingdings", 20, "\xC3\xAF", "BS", "BS"},
        {"arial:24:==\r", "arial", 24, "=", "\r", "\r"},
        {"symbol:16:p=pi", "symbol", 16, "p", "pi", "pi"},
        {"inv=shift", std::nullopt, 12, "inv", "shift", "shift"},
        {"arial:25:,", "arial", 25, ",", ",", ","},
        {"clear=^a{del}", std::nullopt, 12, "clear", "^a{del}", "^a{del}"},
        {"arial:18:^={^} ", "arial", 18, "^", "{^} ", "{^} "},
        {":", std::nullopt, 12, ":", ":", ":"},
        {"=", std::nullopt, 12, "=", "=", "="},
        {"==", std::nullopt, 12, "=", "", ""},
        {" =", std::nullopt, 12, " ", "", ""},
        {"arial:DEL", "arial", 12, "DEL", "DEL", "DEL"},
    };
    for (const auto& c : cases) {
        const keyspecparts p = parsekeyspec(c.face);
        EXPECT_EQ(p.font, c.font) << c.face;
        EXPECT_DOUBLE_EQ(p.size, c.size) << c.face;
        EXPECT_EQ(p.caption, c.caption) << c.face;
        EXPECT_EQ(p.sendpart, c.sendpart) << c.face;
        // sendpartof has to agree with the full parse in every row.
        EXPECT_EQ(sendpartof(c.face), c.pressed) << c.face;
    }
    EXPECT_EQ(replacecodes("X[[178]]=chi"), "X\xC2\xB2=chi");
    // Codes 128 to 159 are read as Windows-1252, not as code points: 150 is the en dash U+2013 and
    // 149 the bullet U+2022.
    EXPECT_EQ(replacecodes("[[150]][[149]]"), "\xE2\x80\x93\xE2\x80\xA2");
    EXPECT_EQ(replacecodes("a[[12"), "a[[12"); // no "]]" after it: left alone
    EXPECT_EQ(replacecodes("]][[65]]"), "]]A");
    // Symbol fonts place their own glyphs on ordinary codes, so the character is swapped for the
    // Unicode one that looks the same: 0xB8 in Symbol is the division sign U+00F7. Text in an
    // ordinary font stays as it is.
    EXPECT_EQ(symbolglyphs("Symbol", "\xC2\xB8"), "\xC3\xB7");
    EXPECT_EQ(symbolglyphs("wingdings", "\xC3\xAF"), "\xE2\x87\xA6");
    EXPECT_EQ(symbolglyphs("arial", "p"), "p");
}
