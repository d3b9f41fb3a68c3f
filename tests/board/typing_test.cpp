// Text typed on the board: characters printed at the pointer in the board's font and the pen
// colour, the pointer moved on as the text cursor, Enter to the next line under the line's
// first character, Backspace taking back one character pixel for pixel, the keys and states
// that type nothing, characters beyond ASCII, and the board's font kept in the settings.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QFontMetrics>
#include <QString>
#include <gtest/gtest.h>

#include "board/bitmaps.h"
#include "board/boardfont.h"
#include "board/figures.h"
#include "board/input.h"
#include "board/polygons.h"
#include "board/pool.h"
#include "board/selection.h"
#include "board/stamp.h"
#include "board/typing.h"
#include "board/undo.h"
#include "platform/blits.h"
#include "services/globals.h"
#include "services/settings.h"
#include "support/tempfolder.h"

#include "support/screens.h"
#include "support/fakesystem.h"
#include "support/freshstate.h"

using namespace board;
using platform::Surface;
using platform::white;

namespace {

int inkcount(const Surface& s) {
    // Row by row: the colour of each pixel, as point() gives it, without a call per pixel.
    const std::uint32_t paper = platform::topixel(white);
    int n = 0;
    for (int y = 0; y < s.height(); ++y) {
        const std::uint32_t* row = s.scanline(y);
        for (int x = 0; x < s.width(); ++x) n += (row[x] & 0xFFFFFFu) != paper;
    }
    return n;
}

// Advance and line height of the board's font, measured by the toolkit itself.
int advance(const std::string& t) {
    return QFontMetrics(bitmaps.papier.font()).horizontalAdvance(QString::fromStdString(t));
}
int lineheight() { return QFontMetrics(bitmaps.papier.font()).height(); }

// The ink that printing the characters one by one from (x, top) leaves on white.
Surface reference(const std::vector<std::string>& characters, int x, int top, int colour) {
    Surface s(bitmaps.zonderruitjes.width(), bitmaps.zonderruitjes.height(), white);
    s.fontname = bitmaps.papier.fontname;
    s.fontsize = bitmaps.papier.fontsize;
    s.fontbold = bitmaps.papier.fontbold;
    s.fontitalic = bitmaps.papier.fontitalic;
    s.fontunderline = bitmaps.papier.fontunderline;
    s.forecolor = colour;
    for (const std::string& c : characters) {
        s.printat(x, top, c);
        x += advance(c);
    }
    return s;
}

class Typing : public ::testing::Test {
protected:
    fakesystem sys; // the operating system, faked: a low memory load, a clipboard of its own
    // The mouse pointer in board pixels, as the main window would report and place it.
    int px = 0, py = 0;
    std::vector<std::pair<int, int>> placed;
    std::vector<std::string> calls;
    void SetUp() override {
        freshstate();
        services::measures.boardwidth = 640;
        services::measures.boardheight = 360;
        services::pen.penwidth = 3;
        services::pen.pencolor = 0;
        bitmaps.windowwidth = 640;
        bitmaps.windowheight = 360;
        vulleegpapierhook = nullptr;
        sizeboard();
        makeundobase();
        newboard();
        setboardfont(designboardfont);
        host.pointerplacehook = [this](int& x, int& y) {
            x = px;
            y = py;
            return true;
        };
        // The main window lets the pointer go only to points inside it.
        auto movemouse = [this](int x, int y) {
            placed.push_back({x, y});
            if (x >= 0 && y >= 0 && x < bitmaps.windowwidth && y < bitmaps.windowheight) {
                px = x;
                py = y;
            }
        };
        host.movemousehook = movemouse;
        host.undopointerhook = movemouse;
        host.hidetoolframehook = [this](bool hide) { calls.push_back(hide ? "hideall" : "stepaside"); };
        host.toolbutclickhook = [](int i) {
            if (i == 9) oeps(oepsundo);
        };
    }
    void TearDown() override {
        clearpoints();
        host.pointerplacehook = nullptr;
        host.movemousehook = nullptr;
        host.undopointerhook = nullptr;
        host.hidetoolframehook = nullptr;
        host.toolbutclickhook = nullptr;
        host.redrawinstrumenthook = nullptr;
        setboardfont(designboardfont);
        freshstate();
    }
    void type(const std::u32string& text) {
        for (char32_t c : text) boardkeypress(int(c));
    }
    void backspace() {
        int key = 8;
        boardkeydown(key, 0);
        boardkeypress(8); // the key's character comes after the key itself
    }
};

} // namespace

TEST_F(Typing, CharactersSideBySideInTheBoardFontAndPenColourEachOneUndoStep) {
    services::pen.pencolor = 0x0000FF; // red
    px = 100;
    py = 120;
    const int th = lineheight(), top = 120 - th / 2;
    ASSERT_EQ(typedlineheight(), th);
    std::vector<Surface> before;
    std::vector<std::string> typed;
    int x = 100;
    for (const char* c : {"a", "b", "c"}) {
        before.push_back(bitmaps.zonderruitjes);
        boardkeypress(c[0]);
        typed.push_back(c);
        x += advance(c);
        // The pointer moves on by the character's width, on the same height.
        EXPECT_EQ(px, x) << c;
        EXPECT_EQ(py, 120) << c;
        EXPECT_TRUE(bitmaps.zonderruitjes.image() == reference(typed, 100, top, 0x0000FF).image()) << c;
    }
    screenshot(bitmaps.papier, "typing-abc.png");
    // Only the pen's colour, never a softened edge; the visible board shows the same ink.
    for (int y = 0; y < bitmaps.zonderruitjes.height(); ++y)
        for (int i = 0; i < bitmaps.zonderruitjes.width(); ++i) {
            const int p = bitmaps.zonderruitjes.point(i, y);
            ASSERT_TRUE(p == white || p == 0x0000FF) << i << "," << y;
            if (p != white) {
                ASSERT_EQ(bitmaps.papier.point(i, y), p);
            }
        }
    EXPECT_EQ(calls, (std::vector<std::string>{"stepaside", "stepaside", "stepaside"}));
    // Three undo steps take them back one at a time, pixel for pixel.
    for (int k = 2; k >= 0; --k) {
        oeps(oepsundo);
        EXPECT_TRUE(bitmaps.zonderruitjes.image() == before[std::size_t(k)].image()) << k;
    }
    EXPECT_EQ(inkcount(bitmaps.zonderruitjes), 0);
    EXPECT_FALSE(undo.canundo);
}

TEST_F(Typing, BackspaceTakesBackTheLastCharacterAndTypingGoesOnThere) {
    px = 200;
    py = 100;
    type(U"ab");
    const Surface ab = bitmaps.zonderruitjes;
    const int bx = 200 + advance("a");
    type(U"c");
    const Surface abc = bitmaps.zonderruitjes;
    const Surface shownabc = bitmaps.papier;
    backspace();
    // The pointer is back where "c" was typed; one more Backspace, and it is where "b" was.
    EXPECT_EQ(std::make_pair(px, py), std::make_pair(bx + advance("b"), 100));
    EXPECT_TRUE(bitmaps.zonderruitjes.image() == ab.image());
    backspace();
    EXPECT_EQ(std::make_pair(px, py), std::make_pair(bx, 100));
    EXPECT_FALSE(undo.backspaceundo);
    type(U"bc");
    EXPECT_TRUE(bitmaps.zonderruitjes.image() == abc.image()) << "typing went on at the same place";
    EXPECT_TRUE(bitmaps.papier.image() == shownabc.image());
    // Backspace after a change that was not typed takes that back without moving the pointer.
    undo.undotaken = false;
    oepspoint(50, 300);
    drawfigure(figurepoint, 50, 300);
    undo.undotaken = false;
    px = 500;
    py = 300;
    placed.clear();
    backspace();
    EXPECT_TRUE(placed.empty());
    EXPECT_TRUE(bitmaps.zonderruitjes.image() == abc.image());
    EXPECT_TRUE(undo.backspaceundo) << "the mark stays until a typed character is taken back";
}

TEST_F(Typing, EnterGoesUnderTheFirstCharacterOfTheLineTypedLast) {
    const int th = lineheight(), h2 = th / 2;
    // No typed text known: the pointer stays where it is.
    px = 300;
    py = 200;
    boardkeypress(13);
    EXPECT_EQ(std::make_pair(px, py), std::make_pair(300, 200));
    EXPECT_EQ(inkcount(bitmaps.zonderruitjes), 0);
    EXPECT_FALSE(undo.canundo) << "Enter is no change of the board";

    px = 40;
    py = 60;
    type(U"xy");
    // Wherever the mouse went meanwhile, Enter goes under the line's first character, a line
    // lower; a second Enter with nothing typed gives the same point.
    px = 500;
    py = 20;
    boardkeypress(13);
    EXPECT_EQ(std::make_pair(px, py), std::make_pair(40, 60 + th));
    px = 10;
    py = 300;
    boardkeypress(13);
    EXPECT_EQ(std::make_pair(px, py), std::make_pair(40, 60 + th));
    // A second line, then Enter: under the second line's first character.
    type(U"z");
    boardkeypress(13);
    EXPECT_EQ(std::make_pair(px, py), std::make_pair(40, 60 + 2 * th));
    // After a change that was not typed, Enter still finds the line typed last.
    undo.undotaken = false;
    oepspoint(600, 300);
    drawfigure(figurepoint, 600, 300);
    undo.undotaken = false;
    px = 5;
    py = 5;
    boardkeypress(13);
    EXPECT_EQ(std::make_pair(px, py), std::make_pair(40, 60 + th - h2 + th + h2));
}

TEST_F(Typing, TabEscAndOtherControlCodesTypeNothing) {
    px = 100;
    py = 100;
    for (int code : {9, 27, 1, 8, 10, 26, 31, 0x80, 0x9F, 0xD800}) {
        placed.clear();
        calls.clear();
        boardkeypress(code);
        EXPECT_TRUE(placed.empty()) << code;
        EXPECT_EQ(inkcount(bitmaps.zonderruitjes), 0) << code;
        EXPECT_FALSE(undo.canundo) << code;
        // Tab and Esc stop before the panel steps aside; the other codes after it.
        EXPECT_EQ(calls.empty(), code == 9 || code == 27) << code;
    }
}

TEST_F(Typing, CharactersOfNoWidthTypeNothing) {
    // A lone combining accent would be printed left of the pointer, outside the character's
    // box, where Backspace could not take it back; zero-width spaces and soft hyphens show
    // nothing. None of them is typed, and Backspace then takes back the letter before them.
    px = 100;
    py = 100;
    const Surface empty = bitmaps.zonderruitjes;
    type(U"e");
    const Surface e = bitmaps.zonderruitjes;
    const int x = px;
    for (char32_t c : {U'\u0301', U'\u200B', U'\u00AD', U'\u200D'}) {
        placed.clear();
        boardkeypress(int(c));
        EXPECT_TRUE(placed.empty()) << int(c);
        EXPECT_EQ(px, x) << int(c);
        EXPECT_TRUE(bitmaps.zonderruitjes.image() == e.image()) << int(c);
    }
    backspace();
    EXPECT_TRUE(bitmaps.zonderruitjes.image() == empty.image());
    EXPECT_EQ(px, 100);
}

TEST_F(Typing, BackspaceTakesBackEveryCharacterCompletelyInEveryStyle) {
    // The character's box reaches 1.7 widths to the left and 2 widths to the right of the
    // pointer, enough for the overhangs of italic and bold faces.
    const boardfontdescription faces[] = {designboardfont,
                                          {"DejaVu Serif", 40, true, true, false, false, 1},
                                          {"Liberation Serif", 30, false, true, true, false, 1},
                                          {"Liberation Mono", 20, true, false, false, true, 1}};
    std::u32string characters;
    for (char32_t c = 33; c < 127; ++c) characters += c;
    characters += U"éßàçñøÆŒ€πΩαβγδλμσ√∞≤≥±×÷²³°";
    for (const boardfontdescription& f : faces) {
        setboardfont(f);
        oeps(oepsreset);
        newboard();
        py = 150;
        for (char32_t c : characters) {
            px = 300;
            boardkeypress(int(c));
            ASSERT_GT(inkcount(bitmaps.zonderruitjes), 0) << f.name << " " << int(c);
            backspace();
            ASSERT_EQ(inkcount(bitmaps.zonderruitjes), 0) << f.name << " " << int(c);
            ASSERT_EQ(std::make_pair(px, py), std::make_pair(300, 150)) << f.name << " " << int(c);
        }
    }
}

TEST_F(Typing, NothingIsTypedWhileSomethingElseOwnsTheBoard) {
    struct state {
        const char* name;
        std::function<void()> set;
    } states[] = {
        {"floating selection shown",
         [] {
             selbox.visible = [] { return true; };
             sel.floating = true;
         }},
        {"desktop capture", [] { scr.visible = [] { return true; }; }},
        {"button held on the board or the instrument", [] { input.boarddown = true; }},
        {"polygon under way", [] { punten[0].visible = true; }},
    };
    px = 100;
    py = 100;
    for (const state& s : states) {
        s.set();
        placed.clear();
        type(U"a\r");
        EXPECT_EQ(inkcount(bitmaps.zonderruitjes), 0) << s.name;
        EXPECT_TRUE(placed.empty()) << s.name;
        for (boardoverlay* o : {&selbox, &scr}) *o = {};
        sel.floating = false;
        input.boarddown = false;
        punten[0].visible = false;
    }
    // A selection that floats while its box is hidden does not stop typing.
    sel.floating = true;
    type(U"a");
    EXPECT_GT(inkcount(bitmaps.zonderruitjes), 0);
}

TEST_F(Typing, CharactersBeyondAsciiAreDrawn) {
    struct letter {
        char32_t code;
        const char* utf8;
        const char* name;
    } letters[] = {{U'é', "é", "e-acute"}, {U'ß', "ß", "sharp-s"}, {U'π', "π", "pi"},
                   {U'€', "€", "euro"},    {U'√', "√", "root"},    {U'Ω', "Ω", "omega"}};
    int x = 40;
    std::vector<std::string> typed;
    px = x;
    py = 150;
    for (const letter& l : letters) {
        boardkeypress(int(l.code));
        typed.push_back(l.utf8);
    }
    const int top = 150 - lineheight() / 2;
    EXPECT_TRUE(bitmaps.zonderruitjes.image() == reference(typed, x, top, 0).image());
    screenshot(bitmaps.papier, "typing-letters.png");
    // Each letter drawn as itself: pi is not the Latin letter of its low byte.
    for (const letter& l : letters) {
        oeps(oepsreset);
        newboard();
        px = 100;
        py = 100;
        boardkeypress(int(l.code));
        const Surface mine = bitmaps.zonderruitjes;
        EXPECT_GT(inkcount(mine), 20) << l.name;
        if (l.code > 0xFF) {
            oeps(oepsreset);
            newboard();
            px = 100;
            boardkeypress(int(l.code & 0xFF) | 0x40); // a Latin-1 letter, never a control code
            EXPECT_FALSE(bitmaps.zonderruitjes.image() == mine.image()) << l.name;
        }
    }
}

TEST_F(Typing, WhatLiesOverTheBoardIsDrawnAgainOverTheNewInk) {
    px = 100;
    py = 100;
    int instrument = 0;
    host.redrawinstrumenthook = [&] {
        ++instrument;
        return true;
    };
    // A marked selection box over the place where the characters go.
    selbox.visible = [] { return sel.selboxpicture.visible; };
    setselbox(60, 60, 200, 100, true);
    const Surface marked = sel.selboxpicture.picture;
    type(U"ab");
    EXPECT_EQ(instrument, 2);
    EXPECT_TRUE(sel.selboxpicture.picture.image() == marked.image()) << "the instrument or the compasses come first";
    host.redrawinstrumenthook = [&] { return false; };
    type(U"c");
    // The box shows the board beneath it again, typed characters included, with its handles.
    const Surface& box = sel.selboxpicture.picture;
    ASSERT_EQ(box.width(), 200);
    ASSERT_EQ(box.height(), 100);
    int differing = 0, inside = 0;
    for (int y = 20; y < 80; ++y)
        for (int x = 20; x < 180; ++x) {
            inside += bitmaps.papier.point(60 + x, 60 + y) != white;
            differing += box.point(x, y) != bitmaps.papier.point(60 + x, 60 + y);
        }
    EXPECT_GT(inside, 100);
    EXPECT_EQ(differing, 0);
    EXPECT_NE(box.point(2, 50), bitmaps.papier.point(62, 110)) << "the handle band is blended over it";
}

TEST_F(Typing, AtTheWindowsEdgeThePointerStaysAndTheNextCharacterLandsThere) {
    px = bitmaps.windowwidth - advance("m") / 2;
    py = 100;
    boardkeypress('m');
    EXPECT_EQ(px, bitmaps.windowwidth - advance("m") / 2) << "the next point would leave the window";
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_GE(placed[0].first, bitmaps.windowwidth);
    const int ink = inkcount(bitmaps.zonderruitjes);
    boardkeypress('m');
    EXPECT_EQ(inkcount(bitmaps.zonderruitjes), ink) << "the same character on the same pixels";
    EXPECT_TRUE(undo.canundo);
    // Backspace near the board's edge still takes the character back completely.
    backspace();
    backspace();
    EXPECT_EQ(inkcount(bitmaps.zonderruitjes), 0);
}

TEST_F(Typing, BehindTheOldInkTheLineStaysOnTop) {
    // Grid mode 2 (behind the old ink): characters typed over a line leave the line on top.
    services::pen.pencolor = 0xFF0000; // blue line
    undo.undotaken = false;
    oepspoint(50, 100);
    oepspoint(300, 100);
    drawfigure(figurepoint, 50, 100);
    drawfigure(figuresegment, 300, 100);
    undo.undotaken = false;
    const Surface line = bitmaps.zonderruitjes;
    bitmaps.drws = 2;
    services::pen.pencolor = 0x0000FF; // red characters
    px = 100;
    py = 100;
    type(U"HH");
    for (int x = 60; x < 290; ++x)
        if (line.point(x, 100) != white) {
            ASSERT_EQ(bitmaps.zonderruitjes.point(x, 100), line.point(x, 100)) << x;
        }
    EXPECT_NE(inkcount(bitmaps.zonderruitjes), inkcount(line));
    backspace();
    backspace();
    EXPECT_TRUE(bitmaps.zonderruitjes.image() == line.image());
}

// The board's font through the settings.
class BoardFont : public ::testing::Test {
protected:
    tempfolder folder;
    void SetUp() override {
        services::folders.datafolder = folder.str();
        services::resetsettings();
        setboardfont(designboardfont);
    }
    void TearDown() override {
        services::resetsettings();
        setboardfont(designboardfont);
    }
};

TEST_F(BoardFont, SettingsReadAtStartUp) {
    struct setting {
        const char* key;
        const char* value;
    };
    struct row {
        const char* name;
        std::vector<setting> settings;
        std::string fontname;
        double size;
        int charset;
        bool bold, italic, underline;
    } rows[] = {
        {"nothing stored: the design font", {}, "Arial", 26.25, 1, false, false, false},
        {"all four",
         {{"b.fontname", "DejaVu Serif"}, {"b.fontsize", "40"}, {"b.fontcharset", "161"}, {"b.fontspc", "3"}},
         "DejaVu Serif",
         40,
         161,
         true,
         true,
         false},
        {"style 5: bold and underlined", {{"b.fontspc", "5"}}, "Arial", 26.25, 1, true, false, true},
        {"style 8 leaves the design style", {{"b.fontspc", "8"}}, "Arial", 26.25, 1, false, false, false},
        {"style above 8 read as 8", {{"b.fontspc", "12"}}, "Arial", 26.25, 1, false, false, false},
        {"a size with a comma", {{"b.fontsize", "18,5"}}, "Arial", 18.5, 1, false, false, false},
        {"sizes that are no size",
         {{"b.fontsize", "0"}, {"b.fontname", "   "}, {"b.fontcharset", "300"}},
         "Arial",
         26.25,
         1,
         false,
         false,
         false},
        {"a negative size", {{"b.fontsize", "-12"}, {"b.fontcharset", "-1"}}, "Arial", 26.25, 1, false, false, false},
        {"an enormous size", {{"b.fontsize", "1E9"}}, "Arial", 26.25, 1, false, false, false},
    };
    for (const row& r : rows) {
        services::resetsettings();
        for (const setting& s : r.settings) services::putsetting(s.key, s.value);
        // A font left by an earlier run of the start-up does not carry over.
        setboardfont({"Liberation Mono", 11, true, true, true, false, 7});
        readboardfont();
        const boardfontdescription f = boardfont();
        EXPECT_EQ(f.name, r.fontname) << r.name;
        EXPECT_DOUBLE_EQ(f.size, r.size) << r.name;
        EXPECT_EQ(f.charset, r.charset) << r.name;
        EXPECT_EQ(f.bold, r.bold) << r.name;
        EXPECT_EQ(f.italic, r.italic) << r.name;
        EXPECT_EQ(f.underline, r.underline) << r.name;
    }
}

TEST_F(BoardFont, SurvivesARestartThroughTheSettingsFile) {
    setboardfont({"DejaVu Serif", 33.4, true, false, true, false, 0});
    writeboardfont();
    EXPECT_EQ(services::getsetting("b.fontname"), "DejaVu Serif");
    EXPECT_EQ(services::getsetting("b.fontsize"), "33");
    EXPECT_EQ(services::getsetting("b.fontspc"), "5");
    EXPECT_EQ(services::getsetting("b.fontcharset"), "0");
    services::savesettings();
    // The next run: a fresh store read from the file, the window's design font first.
    services::resetsettings();
    setboardfont(designboardfont);
    readboardfont();
    const boardfontdescription f = boardfont();
    EXPECT_EQ(f.name, "DejaVu Serif");
    EXPECT_DOUBLE_EQ(f.size, 33);
    EXPECT_TRUE(f.bold);
    EXPECT_FALSE(f.italic);
    EXPECT_TRUE(f.underline);
    EXPECT_EQ(f.charset, 0);
    // And typed characters come out in it.
    Surface serif(200, 80, white), sans(200, 80, white);
    serif.fontname = bitmaps.papier.fontname;
    serif.fontsize = bitmaps.papier.fontsize;
    serif.fontbold = true;
    serif.printat(10, 10, "Rg");
    sans.fontsize = bitmaps.papier.fontsize;
    sans.fontbold = true;
    sans.printat(10, 10, "Rg");
    EXPECT_FALSE(serif.image() == sans.image()) << "the serif face is really used";
}

TEST(FigureCharacter, CodesOfTheOldPageAndUnicode) {
    struct row {
        double code;
        const char* text;
    } rows[] = {{65, "A"},    {0x80, "€"},  {0x9F, "Ÿ"},   {0xA0, "\u00A0"}, {0xE9, "é"},    {0xFF, "ÿ"},
                {0x100, "Ā"}, {0x3C0, "π"}, {0x20AC, "€"}, {0x221A, "√"},    {0x1D70B, "𝜋"}, {0x10FFFF, "\U0010FFFF"},
                {0, ""},      {-5, ""},     {0xD800, ""},  {0xDFFF, ""},     {0x110000, ""}};
    for (const row& r : rows) EXPECT_EQ(charactertext(r.code), r.text) << r.code;
}
