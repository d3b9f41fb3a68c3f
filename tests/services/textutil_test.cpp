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
