// Typed codes of the text window and the arithmetic of its layout, resize frame and resize
// drag.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "board/textcodes.h"
#include "board/textsizing.h"
#include "support/watchdog.h"

using namespace board;

namespace {

// Types a text key by key with the caret at the end, converting after each key as the text
// box's change does.
typedcodes typekeys(const std::string& keys) {
    typedcodes box;
    for (char k : keys) {
        box.text += k;
        box.caret += 1;
        typedcodes next = replacetypedcodes(box.text, box.caret);
        box.text = next.text;
        box.caret = next.caret;
    }
    return box;
}

} // namespace

TEST(TypedCodes, ReplacedWithTheCaretKeptInPlace) {
    struct {
        const char* text;
        long long caret;
        const char* expected;
        long long expectedcaret;
    } cases[] = {
        {"#41;", 4, "A", 1},
        {"#4G;", 4, "#4G;", 4},
        {"#412;", 5, "#412;", 5},
        {"# #41;", 6, "# #41;", 6}, // the first "#" takes the ";" five characters on
        {"#41;#42;", 8, "AB", 2},   // pasted at once
        {"ab#41;cd", 8, "abAcd", 5},
        {"ab#41;cd", 4, "abAcd", 3},
        {"ab#41;cd", 2, "abAcd", 2},
        {"ab#41;cd", 3, "abAcd", 3}, // just after the "#"
        {"ab#41;cd", 6, "abAcd", 3}, // just after the ";"
        {"#e9;", 4, "\xC3\xA9", 1},  // é
        {"#E9;", 0, "\xC3\xA9", 0},
        {"#80;", 4, "\xE2\x82\xAC", 1}, // the euro sign of Windows-1252
        {"#0a;x", 5, "\nx", 2},
        {"\xC3\xA9#41;", 5,
         "\xC3\xA9"
         "A",
         2},                    // carets count characters, not bytes
        {"#23;41;", 7, "A", 1}, // a code giving "#" starts a code of its own
        {"#41", 3, "#41", 3},
        {";#;#41;", 7, ";#;A", 4},
        {"", 0, "", 0},
    };
    for (const auto& c : cases) {
        const typedcodes r = replacetypedcodes(c.text, c.caret);
        EXPECT_EQ(r.text, c.expected) << c.text << " caret " << c.caret;
        EXPECT_EQ(r.caret, c.expectedcaret) << c.text << " caret " << c.caret;
        EXPECT_EQ(r.changed, std::string(c.text) != c.expected) << c.text;
        // Nothing is left for a second pass.
        EXPECT_FALSE(replacetypedcodes(r.text, r.caret).changed) << c.text;
    }
}

TEST(TypedCodes, TypedKeyByKey) {
    const typedcodes box = typekeys("x#41;y");
    EXPECT_EQ(box.text, "xAy");
    EXPECT_EQ(box.caret, 3);
    EXPECT_EQ(typekeys("#e9;#80;").text, "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(typekeys("# #41;").text, "# #41;");
}

TEST(TypedCodes, ALongPasteConvertsInOnePass) {
    // 100,000 characters holding 20,000 codes; also a chain of codes that each give "#".
    std::string text;
    for (int i = 0; i < 20000; ++i) text += i % 2 ? "#41;" : "#e9;";
    text += std::string(20000, 'x');
    // Linear work takes a few milliseconds; the bound only stops a conversion that would not
    // end from blocking the suite.
    testsupport::watchdog guard("a long paste", std::chrono::seconds(120));
    const typedcodes r = replacetypedcodes(text, 100000);
    ASSERT_TRUE(r.changed);
    EXPECT_EQ(r.caret, 40000);
    EXPECT_EQ(r.text.size(), 10000u * 3 + 20000);
    std::string chain = "#23;";
    for (int i = 0; i < 30000; ++i) chain += "23;";
    chain += "41;";
    const typedcodes c = replacetypedcodes(chain, 0);
    EXPECT_EQ(c.text, "A");
}

TEST(TextSizing, InnerLayout) {
    struct {
        int w, h;
        int ew, eh;
        textrect box;
        int fx, fy;
    } cases[] = {
        {0, 0, 165, 90, {34, 0, 97, 36}, 34, 36},                // at its minimum
        {586, 258, 586, 258, {34, 0, 518, 204}, 455, 204},       // 9000 x 4500 twips outside
        {1920, 1052, 1920, 1052, {34, 0, 1852, 998}, 1789, 998}, // maximised on 1920 x 1080
        {100, 500, 165, 500, {34, 0, 97, 446}, 34, 446},
    };
    for (const auto& c : cases) {
        const textinner r = textinnerlayout(c.w, c.h, 97, 54);
        EXPECT_EQ(r.width, c.ew) << c.w;
        EXPECT_EQ(r.height, c.eh) << c.w;
        EXPECT_EQ(r.textbox.left, c.box.left);
        EXPECT_EQ(r.textbox.top, c.box.top);
        EXPECT_EQ(r.textbox.width, c.box.width) << c.w;
        EXPECT_EQ(r.textbox.height, c.box.height) << c.w;
        EXPECT_EQ(r.toolframeleft, c.fx) << c.w;
        EXPECT_EQ(r.toolframetop, c.fy) << c.w;
    }
}

TEST(TextSizing, ZonesOfTheResizeFrame) {
    struct {
        double x, y;
        int zone;
    } cases[] = {{0, 0, 1},    {100, 0, 2}, {178, 0, 3},   {0, 60, 4},    {100, 60, 5},
                 {178, 60, 6}, {0, 131, 7}, {100, 131, 8}, {178, 131, 9}, {179, 10, 0},
                 {-1, 10, 0},  {41, 41, 1}, {42, 42, 5},   {137, 90, 9},  {100, 132, 0}};
    for (const auto& c : cases) EXPECT_EQ(sizezone(0, 0, 179, 132, 41, c.x, c.y), c.zone) << c.x << "," << c.y;
    EXPECT_EQ(sizezone(0, 0, 179, 132, 0, 0, 0), 0) << "no grip";
}

TEST(TextSizing, ResizeDragFollowsThePointerFromThePress) {
    // A 300 x 200 pixel window at (100, 100), minimum 179 x 132 pixels, 15 twips a pixel: an edge
    // moves in at most 121 pixels across and 68 down.
    const textedges pressed{1500, 1500, 6000, 4500};
    const double minw = 179 * 15, minh = 132 * 15;
    const double left = 6000 - minw, top = 4500 - minh, right = 1500 + minw, bottom = 1500 + minh;
    struct {
        int zone;
        double dx, dy; // pointer from where it was pressed, in screen pixels
        textedges expected;
    } cases[] = {
        {1, -10, -20, {1350, 1200, 6000, 4500}},
        {1, 10, 20, {1650, 1800, 6000, 4500}},
        {1, 400, 300, {left, top, 6000, 4500}},
        {2, 5, -20, {1500, 1200, 6000, 4500}},
        {2, 0, 30, {1500, 1950, 6000, 4500}},
        {2, 0, 100, {1500, top, 6000, 4500}},
        {3, 30, -20, {1500, 1200, 6450, 4500}},
        {3, -30, 20, {1500, 1800, 5550, 4500}},
        {3, -500, 500, {1500, top, right, 4500}},
        {4, -40, 7, {900, 1500, 6000, 4500}},
        {4, 40, 0, {2100, 1500, 6000, 4500}},
        {4, 121, 0, {left, 1500, 6000, 4500}}, // just at the minimum
        {4, 200, 0, {left, 1500, 6000, 4500}},
        {4, -10.4, 0, {1350, 1500, 6000, 4500}}, // a finer pointer: whole pixels
        {5, 80, 80, pressed},                    // the middle moves nothing
        {6, 51, 0, {1500, 1500, 6765, 4500}},
        {6, -51, 9, {1500, 1500, 5235, 4500}},
        {6, -300, 0, {1500, 1500, right, 4500}},
        {7, -10, 20, {1350, 1500, 6000, 4800}},
        {7, 10, -20, {1650, 1500, 6000, 4200}},
        {7, 200, -100, {left, 1500, 6000, bottom}},
        {8, 9, 30, {1500, 1500, 6000, 4950}},
        {8, 0, -30, {1500, 1500, 6000, 4050}},
        {8, 0, -68, {1500, 1500, 6000, bottom}}, // just at the minimum
        {8, 0, -200, {1500, 1500, 6000, bottom}},
        {9, 101, 101, {1500, 1500, 7515, 6015}},
        {9, -20, -20, {1500, 1500, 5700, 4200}},
        {9, -500, -500, {1500, 1500, right, bottom}},
    };
    for (const auto& c : cases) {
        const textedges e = resizeedges(pressed, c.zone, c.dx, c.dy, minw, minh, 15, 15);
        EXPECT_DOUBLE_EQ(e.left, c.expected.left) << c.zone << " " << c.dx << "," << c.dy;
        EXPECT_DOUBLE_EQ(e.top, c.expected.top) << c.zone << " " << c.dx << "," << c.dy;
        EXPECT_DOUBLE_EQ(e.right, c.expected.right) << c.zone << " " << c.dx << "," << c.dy;
        EXPECT_DOUBLE_EQ(e.bottom, c.expected.bottom) << c.zone << " " << c.dx << "," << c.dy;
    }
}
