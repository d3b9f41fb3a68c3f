// The wiper on the main window's board with injected mouse events: every shape erases the ink
// under its own footprint as one undo step, erasing waits 75 ms after the press, the sprite
// follows the pointer and leaves the board for any control, and the shape buttons show the
// chosen and the held shape.
#include <string>

#include "board/pool.h"
#include "board/wiper.h"
#include "boardwindow.h"

using namespace boardwindow;

namespace {

constexpr int green = 0x00C000;

// The wiper shapes as the sub-toolbar offers them: side of the sponge and its kind.
struct shapecase {
    int shape;
    int side;
    bool round;
};
constexpr shapecase shapes[] = {
    {0, 9, true},  {1, 33, true},  {2, 57, true},  {3, 81, true},  {4, 105, true},
    {5, 9, false}, {6, 33, false}, {7, 57, false}, {8, 81, false}, {9, 105, false},
};

struct wiperfixture : fixture {
    // Which shape buttons show the light (on) face: one character per button.
    std::string faces() {
        std::string s;
        for (platform::PictureBox* g : panel->gumb) s += g->surface.point(12, 12) == board::wiperyellow ? '1' : '0';
        return s;
    }
    void hoverover(QWidget* w) { mouse(w, QEvent::MouseMove, middle(w), Qt::NoButton, Qt::NoButton); }
};

} // namespace

TEST_F(wiperfixture, everyshapeerasesitsfootprintasoneundostep) {
    build(1920, 1080);
    form->controller->toolbutclick(3);
    ASSERT_TRUE(form->controller->wipershown);
    EXPECT_FALSE(panel->bsubframe[4]->isHidden()) << "the wiper's sub-toolbar";
    const QPoint p(600, 400), q(640, 400);
    for (const shapecase& c : shapes) {
        SCOPED_TRACE(c.shape);
        inkeverywhere(green);
        clickbutton(panel->gumb[std::size_t(c.shape)]);
        ASSERT_EQ(form->controller->wipershape, c.shape);
        const int a = c.side / 2;
        move(p, Qt::NoButton);
        EXPECT_EQ(form->wiper->gum->geometry(), QRect(p.x() - a, p.y() - a, c.side, c.side))
            << "centred on the pointer";
        EXPECT_TRUE(form->wiper->gum->isVisible());
        press(p);
        ASSERT_TRUE(QTest::qWaitFor([] { return board::tools.wiperarmed; }, 3000));
        move(p);
        move(q);
        release(q);
        EXPECT_FALSE(inkat(p.x(), p.y()));
        EXPECT_FALSE(inkat(q.x(), q.y()));
        EXPECT_EQ(board::bitmaps.papier.point(p.x(), p.y()), board::pooled(board::bitmaps.paperdc).point(p.x(), p.y()))
            << "the paper shows where the ink went";
        // Beyond the sponge the ink stays.
        EXPECT_TRUE(inkat(p.x() - a - 1, p.y()));
        EXPECT_TRUE(inkat(p.x(), p.y() - a - 1));
        EXPECT_TRUE(inkat(p.x(), p.y() + a + 1));
        if (c.round) {
            EXPECT_FALSE(inkat(p.x() - a + 1, p.y()));
            EXPECT_FALSE(inkat(p.x(), p.y() - a + 1));
            EXPECT_FALSE(inkat(p.x(), p.y() + a - 1));
            EXPECT_TRUE(inkat(p.x() - a, p.y() - a)) << "a round sponge leaves the corners";
            EXPECT_TRUE(inkat(p.x() - a, p.y() + a));
        } else {
            int left = 0;
            for (int y = p.y() - a; y <= p.y() + a; ++y)
                for (int x = p.x() - a; x <= p.x() + a; ++x) left += inkat(x, y);
            EXPECT_EQ(left, 0) << "a square sponge clears its whole square";
        }
        // Both places went in one gesture: one undo brings all of it back.
        form->controller->toolbutclick(9);
        int bare = 0;
        for (int y = p.y() - 60; y <= p.y() + 60; ++y)
            for (int x = p.x() - 60; x <= q.x() + 60; ++x) bare += !inkat(x, y);
        EXPECT_EQ(bare, 0);
        EXPECT_FALSE(panel->toolbut[9]->isEnabled()) << "nothing more to undo";
    }
}

TEST_F(wiperfixture, erasingbeginsonly75msafterthepress) {
    build(1920, 1080);
    inkeverywhere(green);
    form->controller->toolbutclick(3);
    EXPECT_EQ(form->input->gumstarttimer->interval(), 75);
    const QPoint p(800, 500);
    press(p);
    EXPECT_FALSE(board::tools.wiperarmed);
    EXPECT_TRUE(form->input->gumstarttimer->isActive());
    move(p);
    move(p + QPoint(20, 0));
    EXPECT_TRUE(inkat(p.x(), p.y())) << "moves in the first 75 ms erase nothing";
    release(p + QPoint(20, 0));
    EXPECT_TRUE(QTest::qWaitFor([] { return board::tools.wiperarmed; }, 3000)) << "armed, but no button is held";
    EXPECT_FALSE(form->input->gumstarttimer->isActive()) << "the timer stops at its tick";
    move(p, Qt::NoButton);
    EXPECT_TRUE(inkat(p.x(), p.y()));
    // The next press disarms it again.
    press(p);
    move(p);
    EXPECT_TRUE(inkat(p.x(), p.y()));
    ASSERT_TRUE(QTest::qWaitFor([] { return board::tools.wiperarmed; }, 3000));
    move(p);
    EXPECT_FALSE(inkat(p.x(), p.y()));
    release(p);
}

TEST_F(wiperfixture, thespritefollowsthepointerandleavestheboardforanycontrol) {
    build(1920, 1080);
    inkeverywhere(0xF0B060);
    // A wiped track, then the sprite over the ink beside it.
    form->controller->toolbutclick(3);
    EXPECT_EQ(form->wiper->gum->y(), board::parkedtop) << "chosen, the sprite waits out of sight";
    press({300, 300});
    ASSERT_TRUE(QTest::qWaitFor([] { return board::tools.wiperarmed; }, 3000));
    for (int x = 300; x <= 700; x += 20) move({x, 300 + (x - 300) / 2});
    release({700, 500});
    move({760, 420}, Qt::NoButton);
    EXPECT_EQ(form->wiper->gum->pos(), QPoint(760 - 28, 420 - 28));
    // The label's light letters show inside the sprite.
    bool light = false;
    for (int y = 0; y < form->wiper->gum->height(); ++y)
        for (int x = 0; x < form->wiper->gum->width(); ++x)
            light = light || form->wiper->gum->surface.point(x, y) == board::wiperyellow;
    EXPECT_TRUE(light);
    screenshot(form.get(), "wiper-board.png");
    if (const char* dir = std::getenv("VIMRANO_SCREENS")) {
        // The sprite four times as large: outline, shadowed label, the board beneath.
        const QPixmap sprite = form->wiper->gum->grab();
        sprite.scaled(sprite.size() * 4).save(QString(dir) + "/wiper-sprite.png");
    }
    screenshot(panel, "wiper-panel.png");
    // Every control beside the board parks the sprite as soon as the pointer is over it.
    int parkings = 0;
    const auto parked = board::host.gumparkedhook;
    board::host.gumparkedhook = [&] {
        ++parkings;
        parked();
    };
    const std::vector<QWidget*> controls{panel->toolbut[5], panel->gumb[0], panel->bsubframe[4], panel,
                                         panel->titlebar,   panel->draw[0]};
    for (std::size_t i = 0; i < controls.size(); ++i) {
        QWidget* w = controls[i];
        SCOPED_TRACE(i);
        move({760, 420}, Qt::NoButton);
        ASSERT_EQ(form->wiper->gum->y(), 420 - 28);
        hoverover(w);
        EXPECT_EQ(form->wiper->gum->y(), board::parkedtop);
        EXPECT_EQ(board::wiper.gumpicture.top, board::parkedtop);
    }
    EXPECT_EQ(parkings, int(controls.size()));
    hoverover(panel->toolbut[5]);
    EXPECT_EQ(parkings, int(controls.size())) << "a parked sprite is left as it is";
    // Another tool hides it.
    form->controller->toolbutclick(0);
    EXPECT_TRUE(form->wiper->gum->isHidden());
    move({760, 420}, Qt::NoButton);
    EXPECT_TRUE(form->wiper->gum->isHidden());
}

TEST_F(wiperfixture, shapebuttonsshowthechosenandtheheldshape) {
    build(1920, 1080);
    form->controller->toolbutclick(3);
    EXPECT_EQ(faces(), "0010000000") << "shape 2 at start";
    pressbutton(panel->gumb[2]);
    EXPECT_EQ(faces(), "0000000000") << "the chosen one shows released while held";
    releasebutton(panel->gumb[2]);
    EXPECT_EQ(faces(), "0010000000");
    pressbutton(panel->gumb[7]);
    EXPECT_EQ(faces(), "0010000100") << "both on while another is held";
    releasebutton(panel->gumb[7]);
    EXPECT_EQ(faces(), "0000000100");
    EXPECT_EQ(form->controller->wipershape, 7);
    // Released outside the button: no click, the choice stays.
    pressbutton(panel->gumb[4]);
    mouse(panel->gumb[4], QEvent::MouseButtonRelease, {-5, -5}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(faces(), "0000000100");
    EXPECT_EQ(form->controller->wipershape, 7);
    // The pen clicked a second time sets every option back, the wiper's shape among them.
    form->controller->toolbutclick(0);
    form->controller->toolbutclick(0);
    EXPECT_EQ(form->controller->wipershape, 2);
    EXPECT_EQ(faces(), "0010000000");
}

TEST_F(wiperfixture, undorebuildsaroundspriteatitsplace) {
    build(1920, 1080);
    inkeverywhere(green);
    form->controller->toolbutclick(3);
    press({500, 500});
    ASSERT_TRUE(QTest::qWaitFor([] { return board::tools.wiperarmed; }, 3000));
    move({500, 500});
    release({500, 500});
    move({520, 500}, Qt::NoButton);
    const QPoint at = form->wiper->gum->pos();
    auto greens = [&] {
        int n = 0;
        const platform::Surface& s = form->wiper->gum->surface;
        for (int y = 0; y < s.height(); ++y)
            for (int x = 0; x < s.width(); ++x) n += s.point(x, y) == green;
        return n;
    };
    const int wiped = greens();
    form->controller->toolbutclick(9);
    EXPECT_EQ(form->wiper->gum->pos(), at);
    EXPECT_GT(greens(), wiped + 500) << "the sprite shows the ink back after the undo";
}
