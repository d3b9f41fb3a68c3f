// The selection box of the cut-and-paste tool on a bare board: handle zones and bands,
// marking a rectangle, lifting and moving (moving or copying), stretching by the edges and
// scaling by the corners, turning and mirroring from the kept pixels, the drop into the ink as
// one undo step (opaque or transparent), and cut, copy and paste through the clipboard.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <gtest/gtest.h>

#include "board/bitmaps.h"
#include "board/clipboard.h"
#include "board/floating.h"
#include "board/input.h"
#include "board/papers.h"
#include "board/pool.h"
#include "board/selection.h"
#include "board/tools.h"
#include "board/undo.h"
#include "platform/blits.h"
#include "platform/widgets.h"
#include "services/globals.h"

#include "support/screens.h"
#include "support/fakesystem.h"
#include "support/freshstate.h"

using namespace board;
using platform::Surface;
using platform::white;

namespace {

constexpr int gridcolour = 0xC08040; // the test paper's lines
constexpr int red = 0x0000FF;

// The board as the screen shows it: the visible board with the selection box over it.
Surface seen() {
    Surface s = bitmaps.papier;
    const selectionbox& b = sel.selboxpicture;
    if (b.visible) platform::bitblt(s, b.left, b.top, b.width(), b.height(), b.picture, 0, 0);
    return s;
}

int ink(int x, int y) { return bitmaps.zonderruitjes.point(x, y); }

void fillink(int l, int t, int w, int h, int colour) {
    for (int y = t; y < t + h; ++y)
        for (int x = l; x < l + w; ++x) bitmaps.zonderruitjes.setpixel(x, y, colour);
    compose(l, t, w, h);
}

void press(double x, double y) { boardmousedown(1, 0, x, y); }
void move(double x, double y, int button = 1) { boardmousemove(button, 0, x, y); }
void release(double x, double y) { boardmouseup(1, 0, x, y); }
void drag(double x1, double y1, double x2, double y2) {
    press(x1, y1);
    move((x1 + x2) / 2, (y1 + y2) / 2);
    move(x2, y2);
    release(x2, y2);
}

void putonclipboard(int w, int h, int colour, int whitefromx = -1) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(platform::qcolour(colour));
    if (whitefromx >= 0)
        for (int y = 0; y < h; ++y)
            for (int x = whitefromx; x < w; ++x) image.setPixel(x, y, 0xFFFFFFFF);
    platform::os.setclipboardimage(image);
}

class Selection : public ::testing::Test {
protected:
    fakesystem sys; // the operating system, faked: a low memory load, a clipboard of its own
    std::string mask = "?";
    int flipbuttons = -1;
    bool readoutshown = false;
    std::string readout;
    int timerstops = 0;
    std::vector<int> pointers;

    void SetUp() override { reset(); }
    void reset() {
        freshstate();
        services::measures.boardwidth = 400;
        services::measures.boardheight = 300;
        services::pen.penwidth = 3;
        services::pen.pencolor = 0;
        bitmaps.windowwidth = 400;
        bitmaps.windowheight = 300;
        // A squared paper, so that paper and ink can be told apart.
        vulleegpapierhook = [] {
            dcpoolop(poolnew, bitmaps.paperdc, services::measures.boardwidth, services::measures.boardheight, white);
            Surface& p = pooled(bitmaps.paperdc);
            for (int y = 0; y < p.height(); ++y)
                for (int x = 0; x < p.width(); ++x)
                    if (x % 20 == 0 || y % 20 == 0) p.setpixel(x, y, gridcolour);
        };
        sizeboard();
        makeundobase();
        newboard();
        defaultselectionoptions();
        platform::os.setclipboardimage(QImage());
        // What the main window provides.
        selbox.visible = [] { return true; };
        selbox.mousedown = [](int b, int s, double& x, double& y) {
            selmousedown(b, s, x, y);
            return true;
        };
        selbox.mousemove = [](int b, int s, double& x, double& y) { selmousemove(b, s, x, y); };
        selbox.mouseup = [](int b, int s, double& x, double& y) { selmouseup(b, s, x, y); };
        host.floatinghook = [] { return sel.floating; };
        host.dropselectionhook = [] { dropselection(); };
        host.setcutpastebuttonshook = [this](const std::string& m) { mask = m; };
        host.setflipbuttonshook = [this](bool on) { flipbuttons = on; };
        host.anglereadouthook = [this](bool show, const std::string& text) {
            readoutshown = show;
            readout = text;
        };
        host.drtimerstophook = [this] { ++timerstops; };
        host.selpointerhook = [this](int shape) { pointers.push_back(shape); };
        sel.selboxpicture.visible = true;
    }
    void TearDown() override {
        host.floatinghook = nullptr;
        host.dropselectionhook = nullptr;
        host.setcutpastebuttonshook = nullptr;
        host.setflipbuttonshook = nullptr;
        host.anglereadouthook = nullptr;
        host.drtimerstophook = nullptr;
        host.selpointerhook = nullptr;
        vulleegpapierhook = nullptr;
        freshstate();
        platform::os.setclipboardimage(QImage());
    }
    void setbox(int l, int t, int w, int h) { setselbox(l, t, w, h, true); }
    void step(const std::string& command, bool final = true) {
        sel.selcommand = command;
        transformselection(final);
    }
};

} // namespace

TEST_F(Selection, HandleZonesAreATenthOfTheBoxAndNoneOnASmallBox) {
    struct {
        int l, t, w, h;
        double x, y;
        int zone;
    } cases[] = {
        {100, 100, 101, 51, 105, 103, 1},
        {100, 100, 101, 51, 150, 125, 5},
        {100, 100, 101, 51, 195, 148, 9},
        {100, 100, 101, 51, 150, 103, 2},
        {100, 100, 101, 51, 99, 120, 0},
        {100, 100, 101, 51, 200, 150, 9},
        {100, 100, 101, 51, 201, 150, 0},
        {100, 100, 101, 51, 103, 125, 4},
        {100, 100, 101, 51, 197, 125, 6},
        {100, 100, 101, 51, 105, 147, 7},
        {100, 100, 101, 51, 195, 101, 3},
        {100, 100, 101, 51, 150, 146, 8},
        // 5 wide: a tenth of 4 rounds to 0, no zones at all, also inside.
        {0, 0, 5, 50, 2, 25, 0},
        // 16 wide: a tenth of 15 rounds to 2, so the left zones take x up to 2.
        {0, 0, 16, 50, 2, 25, 4},
        {0, 0, 16, 50, 3, 25, 5},
        {0, 0, 16, 50, 12, 25, 5},
        {0, 0, 16, 50, 13, 25, 6},
    };
    for (const auto& c : cases) {
        sel.selboxpicture.left = c.l;
        sel.selboxpicture.top = c.t;
        sel.selboxpicture.size(c.w, c.h);
        EXPECT_EQ(selhandle(c.x, c.y), c.zone) << c.w << "x" << c.h << " at " << c.x << "," << c.y;
    }
}

TEST_F(Selection, HandleBandsAreBlendedAndTheCornersTwice) {
    sel.selboxpicture.size(30, 30);
    sel.selboxpicture.picture.fill(white);
    drawhandles();
    // Blending the handle colour 200, 200, 255 over white at 128 of 255, once and twice.
    auto blend = [](double over, double under) { return 128.0 / 255 * over + 127.0 / 255 * under; };
    const double once = blend(200, 255), twice = blend(200, once);
    const Surface& p = sel.selboxpicture.picture;
    auto red = [&](int x, int y) { return p.point(x, y) & 0xFF; };
    auto blue = [&](int x, int y) { return (p.point(x, y) >> 16) & 0xFF; };
    for (auto [x, y] : {std::pair{15, 1}, {15, 28}, {1, 15}, {28, 15}}) {
        EXPECT_NEAR(red(x, y), once, 1) << x << "," << y;
        EXPECT_EQ(blue(x, y), 255);
    }
    for (auto [x, y] : {std::pair{1, 1}, {28, 1}, {1, 28}, {28, 28}}) EXPECT_NEAR(red(x, y), twice, 1) << x << "," << y;
    EXPECT_EQ(p.point(15, 15), white);
    EXPECT_EQ(p.point(3, 15), white) << "the bands are 3 pixels wide";
    EXPECT_EQ(p.point(15, 26), white);
}

TEST_F(Selection, DraggingOutsideMarksARectangleAndSetsTheButtons) {
    struct {
        double x1, y1, x2, y2;
        bool clipboardpicture;
        int l, t, w, h;
        std::string mask;
        bool flips;
    } cases[] = {
        {50, 40, 150, 100, false, 50, 40, 101, 61, "110", true},
        {150, 100, 50, 40, true, 50, 40, 101, 61, "111", true}, // up and to the left: the same box
        {50, 40, 50, 40, true, 50, 40, 1, 1, "001", false},     // a click
        {50, 40, 150, 40, false, 50, 40, 101, 1, "000", false}, // one pixel high
    };
    for (const auto& c : cases) {
        reset();
        if (c.clipboardpicture) putonclipboard(10, 10, red);
        drag(c.x1, c.y1, c.x2, c.y2);
        const selectionbox& b = sel.selboxpicture;
        EXPECT_EQ(b.left, c.l);
        EXPECT_EQ(b.top, c.t);
        EXPECT_EQ(b.width(), c.w);
        EXPECT_EQ(b.height(), c.h);
        EXPECT_EQ(mask, c.mask) << c.x2 << "," << c.y2;
        EXPECT_EQ(flipbuttons, int(c.flips));
        EXPECT_FALSE(sel.floating);
        EXPECT_EQ(b.picture.point(c.w / 2, c.h / 2), bitmaps.papier.point(c.l + c.w / 2, c.t + c.h / 2))
            << "a marking box shows the board beneath it";
    }
    EXPECT_FALSE(undo.undotaken);
    EXPECT_FALSE(undo.canundo) << "marking changes nothing";
}

TEST_F(Selection, MovingLiftsTheInkAndTheDropIsOneUndoStep) {
    for (bool copying : {false, true}) {
        reset();
        sel.movingiscopying = copying;
        fillink(60, 60, 20, 20, 0);
        drag(50, 50, 89, 89);
        ASSERT_EQ(sel.selboxpicture.width(), 40);
        pointers.clear();
        press(70, 70);
        EXPECT_TRUE(sel.floating);
        EXPECT_EQ(mask, "000");
        EXPECT_EQ(pointers.back(), 5) << "the move pointer inside the box";
        EXPECT_EQ(ink(70, 70), copying ? 0 : white) << copying;
        EXPECT_EQ(bitmaps.papier.point(60, 60), copying ? 0 : gridcolour) << "the paper shows where the ink was lifted";
        move(120, 100);
        move(170, 120);
        release(170, 120);
        EXPECT_TRUE(sel.floating) << "the selection floats until it is dropped";
        EXPECT_EQ(undo.undotaken, !copying) << "the release of a floating selection keeps the change open";
        EXPECT_EQ(sel.selboxpicture.left, 150);
        EXPECT_EQ(sel.selboxpicture.top, 100);
        EXPECT_EQ(ink(170, 120), white) << "nothing reaches the ink before the drop";
        EXPECT_EQ(seen().point(170, 120), 0) << "the box shows the selection";
        if (!copying) screenshot(seen(), "selection-moved-floating.png");
        // A press outside drops it and starts a new box there.
        press(10, 10);
        release(10, 10);
        EXPECT_FALSE(sel.floating);
        EXPECT_EQ(ink(170, 120), 0);
        EXPECT_EQ(bitmaps.papier.point(170, 120), 0);
        EXPECT_EQ(ink(70, 70), copying ? 0 : white);
        EXPECT_EQ(sel.selboxpicture.left, 10);
        // One undo step takes back the lift, the moves and the drop together.
        oeps(oepsundo);
        EXPECT_EQ(ink(70, 70), 0) << copying;
        EXPECT_EQ(ink(170, 120), white) << copying;
        EXPECT_EQ(bitmaps.papier.point(171, 121), white) << "the paper again";
        EXPECT_FALSE(undo.canundo) << copying;
    }
}

TEST_F(Selection, EdgesStretchAndCornersScaleAboutTheOppositeCorner) {
    struct {
        double px, py;          // press on a handle of the box (100, 100) 100 x 50
        std::vector<double> to; // pointer positions, x and y in turn
        int l, t, w, h;
    } cases[] = {
        {198, 125, {248, 125}, 100, 100, 150, 50},          // right edge
        {198, 125, {50, 125}, 100, 100, 0, 50},             // right edge past the left one
        {101, 125, {260, 125}, 200, 100, 0, 50},            // left edge past the right one
        {150, 148, {150, 168}, 100, 100, 100, 70},          // bottom edge
        {150, 101, {150, 91}, 100, 90, 100, 60},            // top edge
        {198, 148, {296, 196}, 100, 100, 200, 100},         // bottom-right corner, twice the size
        {198, 148, {90, 120}, 100, 100, 0, 0},              // past the opposite corner
        {198, 148, {90, 120, 247, 172}, 100, 100, 150, 75}, // and back again
        {101, 101, {2, 52}, 0, 50, 200, 100},               // top-left corner
        {101, 148, {52, 172}, 50, 100, 150, 75},            // bottom-left corner
    };
    for (const auto& c : cases) {
        reset();
        fillink(100, 100, 100, 50, 0);
        fillink(100, 100, 50, 25, red);
        setbox(100, 100, 100, 50);
        press(c.px, c.py);
        for (std::size_t i = 0; i + 1 < c.to.size(); i += 2) move(c.to[i], c.to[i + 1]);
        release(c.to[c.to.size() - 2], c.to.back());
        const selectionbox& b = sel.selboxpicture;
        EXPECT_EQ(b.left, c.l) << c.px << "," << c.py << " to " << c.to[0];
        EXPECT_EQ(b.top, c.t) << c.px << "," << c.py << " to " << c.to[0];
        EXPECT_EQ(b.width(), c.w) << c.px << "," << c.py << " to " << c.to[0];
        EXPECT_EQ(b.height(), c.h) << c.px << "," << c.py << " to " << c.to[0];
        double sw = 0, sh = 0;
        dcpoolsize(sel.seldc, sw, sh);
        EXPECT_EQ(sw, 100) << "the lifted pixels keep their own size";
        if (c.w == 200) {
            // Rendered from the kept pixels: the red quarter is the top-left quarter still.
            dropselection();
            EXPECT_EQ(ink(c.l + 50, c.t + 25), red);
            EXPECT_EQ(ink(c.l + 150, c.t + 75), 0);
            screenshot(seen(), "selection-scaled.png");
        }
    }
}

TEST_F(Selection, TurningKeepsTheFrameAndRendersFromTheKeptPixels) {
    fillink(100, 100, 200, 100, 0);
    fillink(190, 100, 20, 10, red); // a mark in the middle of the top edge
    setbox(100, 100, 200, 100);
    for (int i = 0; i < 90; ++i) step("d1", false);
    EXPECT_EQ(sel.selangle, 90);
    EXPECT_TRUE(readoutshown);
    EXPECT_EQ(readout, " 90\xC2\xB0 ");
    step("q");
    EXPECT_FALSE(readoutshown);
    EXPECT_EQ(timerstops, 1);
    EXPECT_EQ(sel.selangle, 90) << "q changes nothing";
    // Turned clockwise about the centre: the middle 100 x 100 turned, white bands either side;
    // the top edge's mark now at the right of the turned square.
    dropselection();
    screenshot(bitmaps.papier, "selection-turned-90.png");
    EXPECT_EQ(ink(100 + 20, 150), white);
    EXPECT_EQ(ink(100 + 180, 150), white);
    EXPECT_EQ(ink(100 + 100, 150), 0);
    EXPECT_EQ(ink(100 + 144, 150), red);
    EXPECT_EQ(ink(100 + 60, 150), 0) << "the far side of the turned square is plain ink";
}

TEST_F(Selection, TurnDirectionFollowsTheMirrorsAndTheReadoutRunsToMinus179) {
    struct {
        bool fh, fv;
        int start;
        std::string command;
        int angle;
        std::string shown;
    } cases[] = {
        {false, false, 0, "d-1", 359, " -1\xC2\xB0 "},    {false, false, 179, "d1", 180, " 180\xC2\xB0 "},
        {false, false, 180, "d1", 181, " -179\xC2\xB0 "}, {true, false, 0, "d-1", 1, " 1\xC2\xB0 "},
        {false, true, 10, "d1", 9, " 9\xC2\xB0 "},        {true, true, 0, "d-1", 359, " -1\xC2\xB0 "},
    };
    for (const auto& c : cases) {
        reset();
        setbox(50, 50, 40, 30);
        step("fh");
        step("fh"); // two flips lift the box and leave the mirrors as they were
        sel.selfliph = c.fh;
        sel.selflipv = c.fv;
        sel.selangle = c.start;
        step(c.command, false);
        EXPECT_EQ(sel.selangle, c.angle) << c.fh << c.fv << c.start << c.command;
        EXPECT_EQ(readout, c.shown);
        EXPECT_EQ(anglereadout(c.angle), c.shown);
    }
}

TEST_F(Selection, MirrorsComeAfterTheTurnAndTwiceRestoreExactly) {
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x)
            bitmaps.zonderruitjes.setpixel(100 + x, 100 + y, (x * 3) | (y * 4) << 8 | 0x400000);
    composeall();
    setbox(100, 100, 80, 60);
    step("fh");
    EXPECT_TRUE(sel.floating) << "a flip lifts the marked box";
    EXPECT_EQ(mask, "000");
    EXPECT_EQ(flipbuttons, 1) << "the buttons stay on while it floats";
    step("fh");
    // Flipped twice: the lifted pixels exactly.
    transformsel();
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) ASSERT_EQ(sel.selboxpicture.picture.point(x, y), pooled(sel.seldc).point(x, y));
    // Turned, then mirrored: whatever order the commands came in.
    step("fv");
    step("d30");
    transformsel();
    const Surface both = sel.selboxpicture.picture;
    sel.selflipv = false;
    transformsel();
    Surface turned = sel.selboxpicture.picture;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) ASSERT_EQ(both.point(x, y), turned.point(x, 59 - y)) << x << "," << y;
}

TEST_F(Selection, TurningAMarkedBoxLiftsItEvenWhenMovingIsCopying) {
    sel.movingiscopying = true;
    fillink(60, 60, 20, 20, 0);
    setbox(50, 50, 40, 40);
    step("d1", false);
    EXPECT_TRUE(sel.floating);
    EXPECT_EQ(ink(70, 70), white) << "the ink left its place";
    EXPECT_TRUE(undo.undotaken);
    EXPECT_EQ(undo.oepsrect.leastx, 50);
    EXPECT_EQ(undo.oepsrect.greatesty, 89);
}

TEST_F(Selection, TheDropIsExactOpaqueOrTransparent) {
    // An unturned, unstretched selection lands pixel for pixel.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) bitmaps.zonderruitjes.setpixel(20 + x, 20 + y, x % 3 ? (x * 5 + y * 1000) : white);
    composeall();
    Surface before(40, 30);
    platform::bitblt(before, 0, 0, 40, 30, bitmaps.zonderruitjes, 20, 20);
    drag(20, 20, 59, 49);
    press(40, 35);
    move(240, 185);
    release(240, 185);
    dropselection();
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(ink(220 + x, 170 + y), before.point(x, y)) << x << "," << y;

    // A selection whose right half is white, dropped over ink.
    for (bool transparent : {true, false}) {
        reset();
        sel.pastetransparent = transparent;
        fillink(20, 20, 20, 40, 0);     // the selection: black left, white right
        fillink(200, 200, 60, 60, red); // ink that it lands on
        drag(20, 20, 59, 59);
        press(30, 30);
        move(210, 210);
        release(210, 210);
        EXPECT_EQ(seen().point(230, 220), transparent ? red : gridcolour) << "the preview as the drop will be";
        dropselection();
        EXPECT_EQ(ink(205, 205), 0);
        EXPECT_EQ(ink(230, 220), transparent ? red : white) << transparent;
        EXPECT_EQ(bitmaps.papier.point(220, 230), transparent ? red : gridcolour) << transparent;
        EXPECT_EQ(ink(255, 255), red) << "outside the box";
        oeps(oepsundo);
        EXPECT_EQ(ink(230, 220), red);
        EXPECT_EQ(ink(25, 25), 0);
    }
}

TEST_F(Selection, CopyTakesTheInkOrTheBoardAsSeenAndCutLeavesThePaper) {
    fillink(45, 45, 10, 10, 0);
    for (bool paper : {false, true}) {
        sel.copypaper = paper;
        setbox(30, 30, 40, 40);
        cutcopy(false);
        ASSERT_TRUE(clipboardhasbitmap());
        const QImage got = platform::os.clipboardimage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(got.size(), QSize(40, 40));
        EXPECT_EQ(got.pixel(20, 20) & 0xFFFFFF, 0u) << "the ink";
        EXPECT_EQ(got.pixel(10, 5) & 0xFFFFFF, paper ? platform::topixel(gridcolour) : 0xFFFFFFu)
            << "the paper's line at x = 40 only with copy paper";
        EXPECT_EQ(sel.selboxpicture.top, -10000) << "the box is freed";
        EXPECT_EQ(mask, "000");
        EXPECT_FALSE(undo.canundo) << "a copy changes nothing";
    }
    setbox(30, 30, 40, 40);
    cutcopy(true);
    EXPECT_EQ(ink(50, 50), white);
    EXPECT_EQ(bitmaps.papier.point(40, 50), gridcolour) << "the paper is never cut";
    EXPECT_EQ(bitmaps.papier.point(50, 50), white);
    EXPECT_FALSE(undo.undotaken);
    oeps(oepsundo);
    EXPECT_EQ(ink(50, 50), 0) << "a cut is one undo step";
    EXPECT_EQ(bitmaps.papier.point(50, 50), 0);
}

TEST_F(Selection, PasteFitsTheClipboardPictureIntoTheDrawnBox) {
    struct {
        bool keep;
        int boxw, boxh;
        int w, h;
    } cases[] = {
        {true, 100, 100, 100, 50}, {false, 100, 100, 100, 100},
        {true, 100, 20, 40, 20},   {true, 1, 1, 200, 100}, // a click: the picture at its own size
        {false, 4, 4, 200, 100},                           // no larger than a millimetre either way
    };
    for (const auto& c : cases) {
        reset();
        sel.keepaspect = c.keep;
        putonclipboard(200, 100, red);
        sel.selangle = 33;
        sel.selfliph = true;
        setbox(50, 60, c.boxw, c.boxh);
        dopaste();
        EXPECT_TRUE(sel.floating);
        EXPECT_EQ(sel.selboxpicture.left, 50);
        EXPECT_EQ(sel.selboxpicture.top, 60);
        EXPECT_EQ(sel.selboxpicture.width(), c.w) << c.keep << " " << c.boxw << "x" << c.boxh;
        EXPECT_EQ(sel.selboxpicture.height(), c.h) << c.keep << " " << c.boxw << "x" << c.boxh;
        EXPECT_EQ(sel.selangle, 0);
        EXPECT_FALSE(sel.selfliph);
        EXPECT_EQ(flipbuttons, 1);
        EXPECT_EQ(mask, "000");
        double sw = 0, sh = 0;
        dcpoolsize(sel.seldc, sw, sh);
        EXPECT_EQ(sw, 200) << "kept at its own size";
        EXPECT_EQ(sh, 100);
        EXPECT_FALSE(undo.canundo) << "nothing recorded at the paste";
        dropselection();
        EXPECT_EQ(ink(50 + c.w / 2, 60 + c.h / 2), red);
    }
    // Nothing on the clipboard: the box goes and nothing floats.
    reset();
    setbox(50, 60, 100, 100);
    dopaste();
    EXPECT_FALSE(sel.floating);
    EXPECT_EQ(sel.selboxpicture.top, -10000);
    EXPECT_EQ(sel.selboxpicture.width(), 0);
}

TEST_F(Selection, PastedWhiteShowsTheInkBeneathOnlyWhenTransparent) {
    for (bool transparent : {true, false}) {
        reset();
        sel.pastetransparent = transparent;
        fillink(100, 100, 100, 100, 0);
        putonclipboard(100, 100, red, 50); // red left half, white right half
        drag(100, 100, 199, 199);
        dopaste();
        EXPECT_EQ(seen().point(170, 150), transparent ? 0 : white) << transparent;
        if (!transparent) screenshot(seen(), "selection-pasted-opaque.png");
        press(10, 10); // drops it
        EXPECT_EQ(ink(120, 150), red);
        EXPECT_EQ(ink(170, 150), transparent ? 0 : white) << transparent;
    }
}

TEST_F(Selection, TheBoxGoesWithItsToolAndTheFreedBoxIsParked) {
    fillink(60, 60, 20, 20, 0);
    setbox(50, 50, 40, 40);
    step("d5");
    ASSERT_TRUE(sel.floating);
    freeselection();
    EXPECT_TRUE(sel.selboxpicture.visible) << "freeing keeps the visibility";
    EXPECT_EQ(sel.selboxpicture.top, -10000);
    EXPECT_EQ(sel.selboxpicture.width(), 0);
    EXPECT_EQ(sel.selangle, 0);
    EXPECT_EQ(flipbuttons, 0);
    EXPECT_EQ(sel.seldc, 0);

    // Hiding the box with something afloat lays it down first: nothing is lost.
    reset();
    fillink(60, 60, 20, 20, 0);
    drag(50, 50, 89, 89);
    press(70, 70);
    move(170, 70);
    release(170, 70);
    ASSERT_TRUE(sel.floating);
    showselectionbox(false);
    EXPECT_FALSE(sel.floating);
    EXPECT_FALSE(sel.selboxpicture.visible);
    EXPECT_EQ(ink(170, 70), 0);
    EXPECT_EQ(sel.seldc, 0);
}

TEST_F(Selection, EscLaysDownAndSelectAllMarksTheWholeBoard) {
    fillink(60, 60, 20, 20, 0);
    drag(50, 50, 89, 89);
    press(70, 70);
    move(100, 70);
    release(100, 70);
    int esc = 27;
    boardkeydown(esc, 0);
    EXPECT_FALSE(sel.floating);
    EXPECT_EQ(ink(90, 70), 0);
    putonclipboard(5, 5, red);
    selectall();
    EXPECT_EQ(sel.selboxpicture.left, 0);
    EXPECT_EQ(sel.selboxpicture.top, 0);
    EXPECT_EQ(sel.selboxpicture.width(), 400);
    EXPECT_EQ(sel.selboxpicture.height(), 300);
    EXPECT_EQ(mask, "111");
    platform::os.setclipboardimage(QImage());
    selectall();
    EXPECT_EQ(mask, "110");
}

namespace {

// A picture with every kind of pixel the preview treats apart: pure white (the board shows
// through), a white that is one step off (it does not), and colours.
Surface testpicture(int w, int h) {
    Surface s(w, h, white);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int c = (x * 37 + y * 11) % 7 == 0 ? white
                          : (x + y) % 13 == 0        ? 0xFEFFFF
                                              : ((x * 5) & 0xFF) | ((y * 3) & 0xFF) << 8 | ((x ^ y) & 0xFF) << 16;
            s.setpixel(x, y, c);
        }
    return s;
}

// A fingerprint of a surface's size and colours.
std::uint64_t fingerprint(const Surface& s) {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](std::uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    mix(std::uint64_t(s.width()));
    mix(std::uint64_t(s.height()));
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) mix(std::uint64_t(s.point(x, y)));
    return h;
}

} // namespace

TEST_F(Selection, AFloatedPictureShowsAndDropsPixelForPixel) {
    // A picture placed at its own size (larger than the board, partly beyond it), mirrored or
    // moved, shows the same preview, lands the same ink and undoes to the same board as the
    // plain composition of the picture over the board: the fingerprints were taken from it.
    struct {
        const char* name;
        bool transparent;
        std::vector<std::string> steps;
        double fromx, fromy, tox, toy; // a move of the floating picture (none when equal)
        std::uint64_t preview, ink, paper;
    } cases[] = {
        {"own size", true, {}, 0, 0, 0, 0, 0x0ff08676f4065b1a, 0xc6ecf2b6c86d421d, 0xd6e6665727822249},
        {"own size, opaque", false, {}, 0, 0, 0, 0, 0x1f6e5bcba7eaaa6b, 0xa3aa556c3ce5cedc, 0xf9476f9fb0cda545},
        {"mirrored both ways",
         true,
         {"fh", "fv"},
         0,
         0,
         0,
         0,
         0x1238cdb29d96fcd4,
         0x95581c7707e6312c,
         0x4f4cfce0bf6818e7},
        {"moved up and left", true, {}, 350, 260, 150, 90, 0x03ebfed40bfaaa04, 0xe1e9c819fa062f7d, 0xd368ed168fdc8cc3},
        {"moved, opaque", false, {}, 350, 260, 220, 145, 0x9de1600f203d8e42, 0x519e6e0f37cec44b, 0xb673cd6a84d8be0e},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        sel.pastetransparent = c.transparent;
        fillink(200, 150, 150, 100, 0);
        fillink(30, 20, 120, 90, red);
        for (int i = 0; i < 300; ++i) bitmaps.zonderruitjes.setpixel((i * 7) % 400, (i * 13) % 300, i * 5711);
        composeall();
        const std::uint64_t inkbefore = fingerprint(bitmaps.zonderruitjes);
        const std::uint64_t paperbefore = fingerprint(bitmaps.papier);
        setbox(250, 200, 1, 1);
        floatpicture(testpicture(600, 450));
        ASSERT_TRUE(sel.floating);
        for (const std::string& s : c.steps) step(s);
        if (c.fromx != c.tox || c.fromy != c.toy) {
            press(c.fromx, c.fromy);
            move((c.fromx + c.tox) / 2, (c.fromy + c.toy) / 2);
            move(c.tox, c.toy);
            release(c.tox, c.toy);
        }
        ASSERT_EQ(sel.selboxpicture.width(), 600);
        ASSERT_EQ(sel.selboxpicture.height(), 450);
        EXPECT_EQ(fingerprint(sel.selboxpicture.picture), c.preview)
            << std::hex << fingerprint(sel.selboxpicture.picture);
        dropselection();
        EXPECT_EQ(fingerprint(bitmaps.zonderruitjes), c.ink) << std::hex << fingerprint(bitmaps.zonderruitjes);
        EXPECT_EQ(fingerprint(bitmaps.papier), c.paper) << std::hex << fingerprint(bitmaps.papier);
        oeps(oepsundo);
        EXPECT_EQ(fingerprint(bitmaps.zonderruitjes), inkbefore) << "one undo takes the picture back";
        EXPECT_EQ(fingerprint(bitmaps.papier), paperbefore);
    }
}

TEST_F(Selection, AFittedPictureShowsAsTheBoardUnderItsSmoothRendering) {
    // A picture fitted into a drawn box (smoothly scaled, then mirrored) shows the board's
    // pixel wherever the rendering is pure white, the rendering elsewhere, and the handle
    // bands over both: checked against that composition made from the copies themselves.
    for (bool transparent : {true, false}) {
        SCOPED_TRACE(transparent);
        reset();
        sel.pastetransparent = transparent;
        fillink(100, 80, 120, 90, red);
        const Surface picture = testpicture(150, 100);
        setbox(60, 50, 121, 101);
        floatpicture(picture);
        step("fh");
        const selectionbox& b = sel.selboxpicture;
        ASSERT_EQ(b.width(), 121);
        ASSERT_EQ(b.height(), 81);
        Surface rendering(121, 81, white);
        platform::stretchblt(rendering, 121, 0, -121, 81, picture, 0, 0, 150, 100, platform::stretchhalftone);
        Surface expected(121, 81, white);
        platform::bitblt(expected, 0, 0, 121, 81, transparent ? bitmaps.papier : pooled(bitmaps.paperdc), 60, 50);
        platform::transparentblit(expected, 0, 0, 121, 81, rendering, 0, 0, white);
        const Surface across(121, 8, 0xFFC8C8), down(12, 81, 0xFFC8C8);
        for (int y : {0, 81 - 8}) platform::alphablit(expected, 0, y, 121, 8, across, 0, 0, 128);
        for (int x : {0, 121 - 12}) platform::alphablit(expected, x, 0, 12, 81, down, 0, 0, 128);
        for (int y = 0; y < 81; ++y)
            for (int x = 0; x < 121; ++x) ASSERT_EQ(b.picture.point(x, y), expected.point(x, y)) << x << "," << y;
    }
}
