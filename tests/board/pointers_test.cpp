// The shared pointer of the board and the instruments, and the pencil sprite: its drawing in
// the pen colour, when it shows instead of the cross, what it shows under the pencil, and
// that it follows every pointer request while it shows.
#include <cstdlib>
#include <string>

#include <QDir>
#include <QWidget>
#include <gtest/gtest.h>

#include "board/bitmaps.h"
#include "board/papers.h"
#include "board/pointers.h"
#include "platform/widgets.h"
#include "services/globals.h"
#include "services/windowhelpers.h"
#include "support/freshstate.h"

namespace {

constexpr int green = 0x00C000;
constexpr int blue = 0xC00000;

int countof(const platform::Surface& s, int colour) {
    int n = 0;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) n += s.point(x, y) == colour;
    return n;
}
int rgb(int r, int g, int b) { return r + 256 * g + 65536 * b; }

struct pointerfixture : ::testing::Test {
    QWidget window;
    QWidget* papier = nullptr;
    QWidget* geo = nullptr;
    QWidget* pass = nullptr;
    QPoint pointer{300, 300}; // in the board's pixels

    void SetUp() override {
        freshstate();
        window.setGeometry(0, 0, 1000, 800);
        papier = new QWidget(&window);
        papier->setGeometry(0, 0, 800, 600);
        geo = new QWidget(papier);
        geo->setGeometry(400, 100, 200, 200);
        pass = new QWidget(papier);
        pass->setGeometry(50, 400, 100, 100);
        board::bitmaps.papier = platform::Surface(800, 600, green);
        board::pointers.pointergeo = geo;
        board::pointers.pointerpass = pass;
        board::makepot(papier);
        board::pointers.pencilpointer = true;
        board::pointerposhook = [this] { return papier->mapToGlobal(pointer); };
        window.show();
    }
    void TearDown() override {
        board::droppot();
        freshstate();
    }
    std::string shapes() const {
        std::string s;
        for (QWidget* w : {papier, geo, pass}) s += std::to_string(services::pointershape(w)) + " ";
        return s;
    }
};

TEST_F(pointerfixture, everysurfacestartsinvisibleandtakeseachshapetogether) {
    EXPECT_EQ(shapes(), "99 99 99 ");
    EXPECT_EQ(papier->cursor().shape(), Qt::BlankCursor);
    for (int shape : {2, 3, 5, 6, 7, 8, 9, 99}) {
        board::sharedpointer(shape);
        const std::string n = std::to_string(shape) + " ";
        EXPECT_EQ(shapes(), n + n + n);
    }
    EXPECT_EQ(geo->cursor().shape(), Qt::BlankCursor) << "99 hides the pointer";
    board::movepointer();
    EXPECT_EQ(geo->cursor().shape(), Qt::SizeAllCursor);
}

TEST_F(pointerfixture, thepencilshowsonlywhileasked) {
    struct requestcase {
        bool pencil, hidden;
        int pressed;
        bool sprite;
    };
    const requestcase cases[] = {
        {true, false, 1, true},
        {false, false, 1, false}, // the setting off
        {true, true, 1, false},   // the pointer hidden over the board
        {true, false, 0, false},  // a move without a button
    };
    for (const requestcase& c : cases) {
        SCOPED_TRACE(std::to_string(c.pencil) + std::to_string(c.hidden) + std::to_string(c.pressed));
        board::hidepot();
        board::pointers.pencilpointer = c.pencil;
        services::config.pointerhidden = c.hidden;
        board::pencilsprite(c.pressed);
        EXPECT_EQ(board::potshown(), c.sprite);
        EXPECT_EQ(shapes(), c.sprite ? "99 99 99 " : "2 2 2 ");
    }
    services::config.pointerhidden = false;
}

TEST_F(pointerfixture, thespritesitswithitstipatthepointerandshowstheboardunderit) {
    board::pencilsprite(1);
    ASSERT_TRUE(board::potshown());
    const int side = board::pointers.potm.width();
    EXPECT_EQ(side, 213) << "8 sprite units of 800 / 30";
    EXPECT_EQ(board::pointers.pot->geometry(), QRect(300, 300 - side, side, side))
        << "lower left corner at the pointer";
    // White in the drawing lets the board through; the pencil lies over it.
    EXPECT_EQ(board::pointers.pot->surface.point(side - 2, side - 2), green);
    EXPECT_EQ(board::pointers.pot->surface.point(2, 2), green);
    EXPECT_GT(countof(board::pointers.pot->surface, rgb(105, 105, 105)), 200) << "the light face";
    // Every request for a shape moves the sprite instead while it shows.
    pointer = {500, 450};
    board::sharedpointer(7);
    EXPECT_EQ(shapes(), "99 99 99 ");
    EXPECT_EQ(board::pointers.pot->pos(), QPoint(500, 450 - side));
    board::crosspointer();
    EXPECT_TRUE(board::potshown());
    // Once hidden (the stroke ends), the cross comes back.
    board::hidepot();
    board::crosspointer();
    EXPECT_EQ(shapes(), "2 2 2 ");
    // Near the board's edge the part beyond the board shows white paper.
    pointer = {790, 100};
    board::pencilsprite(1);
    EXPECT_EQ(board::pointers.pot->surface.point(side - 2, side - 2), platform::white);
    EXPECT_EQ(board::pointers.pot->surface.point(2, side - 60), green);
}

TEST_F(pointerfixture, theinstrumentshowsunderthespritewhereitoverlaps) {
    platform::Surface picture(200, 200, blue);
    board::host.potinstrumenthook = [&] { return board::instrumentpicture{&picture, geo}; };
    pointer = {380, 250}; // the square reaches from x 380 to 592 and up to y 37
    board::pencilsprite(1);
    const int side = board::pointers.potm.width();
    EXPECT_EQ(board::pointers.pot->surface.point(side - 2, side - 2), blue) << "over the instrument";
    EXPECT_EQ(board::pointers.pot->surface.point(side - 2, 2), green) << "above the instrument";
    EXPECT_EQ(board::pointers.pot->surface.point(2, 2), green) << "left of the instrument";
    // Without the instrument the board shows there.
    board::host.potinstrumenthook = [] { return board::instrumentpicture{}; };
    board::pencilsprite(1);
    EXPECT_EQ(board::pointers.pot->surface.point(side - 2, side - 2), green);
}

TEST_F(pointerfixture, thepencilisdrawninthepencolourandredrawnonlywhenitchanges) {
    struct colourcase {
        int pen;
        int light, dark, middle;
    };
    const colourcase cases[] = {
        {0, rgb(105, 105, 105), rgb(0, 0, 0), rgb(60, 60, 60)},
        {rgb(255, 0, 0), rgb(240, 105, 105), rgb(230, 0, 0), rgb(240, 60, 60)},
        {rgb(0, 0, 255), rgb(105, 105, 240), rgb(0, 0, 230), rgb(60, 60, 240)},
    };
    for (const colourcase& c : cases) {
        SCOPED_TRACE(c.pen);
        services::pen.pencolor = c.pen;
        board::pencilsprite(1);
        EXPECT_EQ(board::pointers.pencilbuiltcolor, c.pen);
        const platform::Surface& m = board::pointers.potm;
        EXPECT_GT(countof(m, c.light), 200);
        EXPECT_GT(countof(m, c.dark), 200);
        EXPECT_GT(countof(m, c.middle), 100);
        EXPECT_GT(countof(m, rgb(210, 140, 90)), 20) << "the wooden end cap";
        EXPECT_GT(countof(m, rgb(240, 192, 10)), 20) << "the gold title";
        // The lead at the tip is in (a shade of) the pen colour.
        const int tip = m.point(4, m.height() - 5);
        EXPECT_EQ(tip & ~c.pen & 0xFFFFFF, 0) << tip;
        EXPECT_NE(tip, platform::white);
        if (const char* dir = std::getenv("VIMRANO_SCREENS")) {
            QDir().mkpath(dir);
            m.save(std::string(dir) + "/pencil-" + std::to_string(c.pen) + ".png");
        }
    }
    // An unchanged colour keeps the drawing; a new one makes it again.
    board::pointers.potm.setpixel(100, 10, 0x123456);
    board::pencilsprite(1);
    EXPECT_EQ(board::pointers.potm.point(100, 10), 0x123456);
    services::pen.pencolor = 0;
    board::pencilsprite(1);
    EXPECT_NE(board::pointers.potm.point(100, 10), 0x123456);
    EXPECT_EQ(board::pointers.pencilbuiltcolor, 0);
}

} // namespace
