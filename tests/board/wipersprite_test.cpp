// The wiper's sprite and shape buttons: the sprite's size and kind for every shape, the board
// beneath it inside an inverted outline, the label laid out to fit and printed only where it
// can be read, the parking, and the shape buttons repainted only where their state changed.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/bitmaps.h"
#include "board/pool.h"
#include "board/wiper.h"
#include "platform/blits.h"
#include "services/globals.h"
#include "support/freshstate.h"

using namespace board;
using platform::Surface;
using platform::white;

namespace {

// Its inverse is 0xCF7F3F, and neither value is white or black, so a pixel read back tells plain
// board, outline and label apart.
constexpr int spriteink = 0x3080C0;

class Wiper : public ::testing::Test {
protected:
    void SetUp() override {
        freshstate();
        // The largest sprite, side 105 drawn at 200, 150, covers 148 to 252 by 98 to 202 and so
        // lies wholly on this board.
        services::measures.boardwidth = 400;
        services::measures.boardheight = 300;
        services::config.langindex = 1;
        sizeboard();
        newboard();
        // The ink is filled in before composeall runs, so that each board pixel a sprite picks up
        // has this one known value.
        bitmaps.zonderruitjes.fill(spriteink);
        composeall();
    }
    // The hooks capture locals of the test bodies by reference. They must be gone before anything
    // else draws, or a call would write to variables that no longer exist.
    void TearDown() override {
        host.gumdrawnhook = nullptr;
        host.gumparkedhook = nullptr;
        host.paintgumbbuttonhook = nullptr;
        freshstate();
    }
    // The colours found in the sprite.
    static std::set<int> colours() {
        std::set<int> found;
        const Surface& g = wiper.gumpicture.surface;
        for (int y = 0; y < g.height(); ++y)
            for (int x = 0; x < g.width(); ++x) found.insert(g.point(x, y));
        return found;
    }
};

// Sides grow by 24 from 9 within each group of five: shape 3 gives 9 + 3 * 24 = 81. All are odd,
// so side / 2 is the index of a true middle pixel.
struct shapecase {
    int shape;
    int side;
    bool round;
};
constexpr shapecase shapes[] = {
    {0, 9, true},  {1, 33, true},  {2, 57, true},  {3, 81, true},  {4, 105, true},
    {5, 9, false}, {6, 33, false}, {7, 57, false}, {8, 81, false}, {9, 105, false},
};

} // namespace

TEST_F(Wiper, EveryShapeShowsTheBoardInsideItsInvertedOutline) {
    const int inverted = spriteink ^ 0xFFFFFF;
    for (const shapecase& c : shapes) {
        SCOPED_TRACE(c.shape);
        wiper.wipershape = c.shape;
        int drawn = 0;
        // The hook is set anew in each round because it refers to that round's own counter.
        host.gumdrawnhook = [&] { ++drawn; };
        // The fraction must not shift the sprite: for side 33, a is 16, and 200.4 gives a left of
        // 184.
        const wipersprite w = drawwiper(200.4, 150, false);
        const int a = c.side / 2;
        EXPECT_EQ(drawn, 1);
        EXPECT_EQ(w.left, 200 - a);
        EXPECT_EQ(w.top, 150 - a);
        EXPECT_EQ(w.width, c.side);
        EXPECT_EQ(w.height, c.side);
        EXPECT_EQ(w.round, c.round);
        EXPECT_EQ(wiper.gumpicture.left, w.left);
        EXPECT_EQ(wiper.gumpicture.top, w.top);
        const Surface& g = wiper.gumpicture.surface;
        // The size is asserted, not just expected, because the pixel reads below rely on it.
        ASSERT_EQ(g.width(), c.side);
        ASSERT_EQ(g.height(), c.side);
        if (c.round) {
            EXPECT_EQ(g.point(0, 0), spriteink) << "outside the circle the board shows as it is";
            EXPECT_EQ(g.point(c.side - 1, c.side - 1), spriteink);
            // The middle is at (a, a), so the circle touches row 1 and row side - 2. For side 9, a
            // is 4 and the radius 3, which gives rows 1 and 7.
            EXPECT_EQ(g.point(a, 1), inverted) << "the circle of radius a - 1";
            EXPECT_EQ(g.point(1, a), inverted);
            EXPECT_EQ(g.point(a, c.side - 2), inverted);
        } else {
            for (int i = 0; i < c.side; ++i) {
                EXPECT_EQ(g.point(i, 0), inverted);
                EXPECT_EQ(g.point(i, c.side - 1), inverted);
                EXPECT_EQ(g.point(0, i), inverted);
                EXPECT_EQ(g.point(c.side - 1, i), inverted);
            }
        }
    }
}

TEST_F(Wiper, TheLabelIsTheLargestThatFitsAndShowsOnlyWhereItCanBeRead) {
    // The blanks at both ends count in the measured width and keep the letters off the outline.
    const std::string label = " Wiper ";
    for (int shape = 0; shape < 5; ++shape) {
        SCOPED_TRACE(shape);
        wiper.wipershape = shape;
        drawwiper(200, 150, false);
        const int s = wipersize(shape);
        EXPECT_EQ(wiper.wiperlabel.size, s);
        // The probe is only measured with, never drawn on, so one pixel is enough. Its font name,
        // bold and italic have to match the label's, or the widths could not be compared.
        Surface probe(1, 1);
        probe.fontname = "Arial";
        probe.fontbold = probe.fontitalic = true;
        probe.fontsize = wiper.wiperlabel.fontsize;
        const bool fits = probe.textwidth(label) < s;
        probe.fontsize = wiper.wiperlabel.fontsize + 1;
        const bool largerfits = probe.textwidth(label) < s;
        if (wiper.wiperlabel.fontsize == 4) {
            EXPECT_FALSE(fits) << "4 only when no size fits";
        } else {
            EXPECT_TRUE(fits);
            // At 24, the largest size, the next one may fit as well, so nothing is expected of it.
            if (wiper.wiperlabel.fontsize < 24) {
                EXPECT_FALSE(largerfits);
            }
        }
        const std::set<int> seen = colours();
        // Sizes 4 and 5 are laid out but not printed: neither label colour may then turn up in the
        // sprite.
        const bool lettered = wiper.wiperlabel.fontsize > 5;
        EXPECT_EQ(seen.count(wiperyellow) > 0, lettered);
        EXPECT_EQ(seen.count(platform::black) > 0, lettered);
        // While erasing, only the dark letters.
        drawwiper(200, 150, true);
        EXPECT_EQ(colours().count(wiperyellow), 0u);
        EXPECT_EQ(colours().count(platform::black) > 0, lettered);
    }
    // The loop left shape 4 behind. Comparing the whole set of colours also rules out blended
    // pixels or any third colour.
    wiper.wipershape = 0;
    drawwiper(200, 150, false);
    EXPECT_EQ(colours(), (std::set<int>{spriteink, spriteink ^ 0xFFFFFF})) << "no label on the smallest sponge";
}

TEST_F(Wiper, ANewLanguageLaysTheLabelOutAgain) {
    wiper.wipershape = 4;
    drawwiper(200, 150, false);
    EXPECT_EQ(wiper.wiperlabel.language, 1);
    // The shape stays the same, so the size is 105 both times and cannot be what causes the new
    // layout.
    services::config.langindex = 2;
    drawwiper(201, 150, false);
    EXPECT_EQ(wiper.wiperlabel.language, 2);
    EXPECT_EQ(wiper.wiperlabel.size, 105);
}

TEST_F(Wiper, WithoutAPointTheSpriteStaysWhereItIsAndParkingIsOnce) {
    wiper.wipershape = 3;
    drawwiper(100, 80, false);
    // Side 81 makes a 40, so these are 60 and 40.
    const int left = wiper.gumpicture.left, top = wiper.gumpicture.top;
    bitmaps.zonderruitjes.fill(white);
    composeall();
    // Without an x the y is ignored too: the top stays 40 and does not become 0 - 40.
    drawwiper(std::nullopt, 0, false);
    EXPECT_EQ(wiper.gumpicture.left, left);
    EXPECT_EQ(wiper.gumpicture.top, top);
    // This corner lies outside the circle, where the bare board shows. It would still be spriteink
    // if the earlier picture had been reused.
    EXPECT_EQ(wiper.gumpicture.surface.point(0, 0), white) << "built anew from the board as it is now";
    int parkings = 0;
    host.gumparkedhook = [&] { ++parkings; };
    gumweg();
    EXPECT_EQ(wiper.gumpicture.top, parkedtop);
    gumweg();
    EXPECT_EQ(parkings, 1) << "a parked sprite is left alone";
}

TEST_F(Wiper, ShapeButtonsAreRepaintedOnlyWhereTheirStateChanged) {
    std::string painted;
    // Each call adds the button's number and its new state, so the string checks which buttons
    // were painted, how, and in what order.
    host.paintgumbbuttonhook = [&](int i, bool on) { painted += std::to_string(i) + (on ? "+" : "-"); };
    // A button is on when it is the chosen or the pressed one; 10 is past the last button and
    // means none. Each row starts from the state the row before left, so their order matters:
    // after {2, 7} both are on, and {7, 10} only has to turn 2 off.
    struct step {
        int chosen, pressed;
        const char* repainted;
    };
    const step steps[] = {
        {2, 10, "0-1-2+3-4-5-6-7-8-9-"}, // the first time every button
        {2, 10, ""},
        {10, 10, "2-"}, // the chosen one held
        {2, 10, "2+"},  // and released
        {2, 7, "7+"},   // another one held
        {7, 10, "2-"},  // its click
        {7, 7, ""},
    };
    for (const step& s : steps) {
        painted.clear();
        paintgumb(s.chosen, s.pressed);
        EXPECT_EQ(painted, s.repainted) << s.chosen << " " << s.pressed;
    }
    // After the first character comes one digit for each button, 1 for on; here only button 7 is.
    EXPECT_EQ(wiper.wiperbuttonstate.substr(1), "0000000100");
    // An emptied state matches no button, which forces all ten to be painted again.
    wiper.wiperbuttonstate.clear();
    painted.clear();
    paintgumb(2, 5);
    EXPECT_EQ(painted, "0-1-2+3-4-5+6-7-8-9-");
}

TEST_F(Wiper, ShapeButtonPicturesAreTheirShapesFilledWhenOn) {
    const int face = 0x808080;
    std::vector<Surface> faces;
    for (int i = 0; i < 10; ++i) {
        for (bool on : {false, true}) {
            SCOPED_TRACE(std::to_string(i) + (on ? " on" : " off"));
            Surface b(24, 24, face);
            drawgumbshape(b, i, on);
            // These two pixels lie inside even the smallest shapes, so they show the filling and
            // never the outline.
            EXPECT_EQ(b.point(12, 12), on ? wiperyellow : white);
            EXPECT_EQ(b.point(11, 11), on ? wiperyellow : white);
            if (i < 5) {
                // Radius 2.5 + i: across the middle row a run of about the diameter, outlined
                // at both ends, with the face beyond it.
                int first = 0, last = 23;
                while (first < 24 && b.point(first, 12) == face) ++first;
                while (last >= 0 && b.point(last, 12) == face) --last;
                // The scans stop at the first pixel that is not face. The bounds leave room for
                // rounding: 5 to 7 pixels for shape 0, 13 to 15 for shape 4.
                const int run = last - first + 1;
                EXPECT_GE(run, 5 + 2 * i);
                EXPECT_LE(run, 7 + 2 * i);
                EXPECT_EQ(b.point(first, 12), gumboutline);
                EXPECT_EQ(b.point(last, 12), gumboutline);
            } else {
                // The square's inset shrinks as i grows: shape 5 has d = 4 and spans 7 to 16,
                // shape 9 has d = 0 and spans 3 to 20. The face must begin one pixel further out.
                const int d = 9 - i;
                EXPECT_EQ(b.point(3 + d, 12), gumboutline);
                EXPECT_EQ(b.point(20 - d, 3 + d), gumboutline);
                EXPECT_EQ(b.point(2 + d, 12), face);
                EXPECT_EQ(b.point(21 - d, 20 - d), face);
            }
            if (on) faces.push_back(b);
        }
    }
    // Nothing is checked here. Only when the variable is set are the ten filled faces saved side
    // by side, 26 pixels apart, for viewing.
    if (const char* dir = std::getenv("VIMRANO_SCREENS")) {
        Surface sheet(10 * 26, 26, 0xFFFFFF);
        for (std::size_t i = 0; i < faces.size(); ++i)
            platform::bitblt(sheet, 26 * double(i), 1, 24, 24, faces[i], 0, 0);
        std::filesystem::create_directories(dir);
        sheet.save(std::string(dir) + "/wiper-shapebuttons.png");
    }
}
