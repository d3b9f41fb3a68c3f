#include <gtest/gtest.h>

#include "services/textutil.h"

using namespace services;

TEST(replacetext, cases) {
    struct {
        std::string text, find, replacement, expected;
    } cases[] = {
        {"abb", "ab", "xa", "xxa"}, // equal length: the replacement forms a new occurrence
        {"banana", "a", "", "bnn"},
        {"no slash here", "/", "\\", "no slash here"},
        {"a\\\\\\\\b", "\\\\", "\\", "a\\b"}, // runs collapse to one
        {"a\t\t\t\tb\t\tc", "\t\t", "\t", "a\tb\tc"},
        {"x\\  y", "\\ ", "\\", "x\\y"},
        {"a\r\nb", "\r", "\t", "a\t\nb"},
        {"%1 and %1", "%1", "<%1>", "<%1> and <%1>"}, // replacement holding the searched text ends
        {"aaaa", "aa", "a", "a"},
        {"", "x", "y", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(replacetext(c.text, c.find, c.replacement), c.expected) << c.text;
}

TEST(replacetext, growingreplacementthatkeepsformingoccurrencesends) {
    // "b" + "ab" -> "bab"... each pass forms one more occurrence across the boundary.
    const std::string out = replacetext("aab", "ab", "aab");
    EXPECT_FALSE(out.empty());
}

TEST(textbuffer, appendsandtakesout) {
    textbuffer(std::nullopt);
    textbuffer("a");
    textbuffer("bc");
    textbuffer("");
    EXPECT_EQ(textbuffer(std::nullopt), "abc");
    EXPECT_EQ(textbuffer(std::nullopt), "");
    const std::string big(200000, 'x');
    textbuffer(big);
    textbuffer("y");
    EXPECT_EQ(textbuffer(std::nullopt), big + "y");
}

TEST(filetext, utf8keptandolderfilesreadaswindows1252) {
    struct {
        std::string bytes, expected;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},                   // valid UTF-8 stays
        {"caf\xE9", "caf\xC3\xA9"},                       // é of an old file
        {"\x80 5", "\xE2\x82\xAC 5"},                     // the euro sign of the code page
        {"\xC3", "\xC3\x83"},                             // a cut sequence is no UTF-8
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"}, // an encoded surrogate is no UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(decodefiletext(c.bytes), c.expected);
    EXPECT_EQ(codepointcount("caf\xC3\xA9 \xCF\x80"), 6u);
}

// "Unicode text" as spreadsheets and editors save it: UTF-16 of either byte order after its
// byte-order mark; the mark of UTF-8 goes. Without a mark nothing changes.
std::string utf16bytes(const std::u16string& units, bool bigendian) {
    std::string out = bigendian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t u : units) {
        const char high = char(u >> 8), low = char(u & 0xFF);
        out += bigendian ? std::string{high, low} : std::string{low, high};
    }
    return out;
}

TEST(filetext, byteordermarksdecidetheencoding) {
    struct {
        const char* name;
        std::u16string units;
        std::string expected;
    } utf16[] = {
        {"tab-separated lines", u"1\t2\r\n3", "1\t2\r\n3"},
        {"e acute and pi", u"\u00E9\u03C0", "\xC3\xA9\xCF\x80"},
        {"a pair of surrogates", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"a lone surrogate", std::u16string{char16_t(0xD800), u'A'},
         "\xEF\xBF\xBD"
         "A"},
        {"the mark alone", u"", ""},
    };
    for (const auto& c : utf16)
        for (const bool bigendian : {false, true})
            EXPECT_EQ(decodefiletext(utf16bytes(c.units, bigendian)), c.expected) << c.name << bigendian;
    // An odd last byte is no character.
    EXPECT_EQ(decodefiletext(utf16bytes(u"A", false) + "B"), "A\xEF\xBF\xBD");
    const std::string utf8mark = "\xEF\xBB\xBF";
    EXPECT_EQ(decodefiletext(utf8mark + "caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(decodefiletext(utf8mark + "caf\xE9"), "caf\xC3\xA9"); // an older file after a mark
    const std::string nul("1\0"
                          "2",
                          3);
    EXPECT_EQ(decodefiletext(nul), nul); // no mark: a NUL is kept as it is
}
