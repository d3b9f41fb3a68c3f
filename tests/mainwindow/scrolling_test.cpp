// Scrolling a board larger than the window by its edge buttons, with injected mouse events:
// the buttons show only where there is board beyond the edge and while the control panel
// shows, a held button moves the board 10 pixels a tick up to the edge and then disappears,
// the instruments keep their place on the screen; the pointer confinement and the hidden
// pointer.
#include <numeric>
#include <string>
#include <vector>

#include "board/scrolling.h"
#include "board/wiper.h"
#include "boardwindow.h"
#include "controls/captionbuttons.h"

using namespace boardwindow;

namespace {

struct scrollfixture : fixture {
    std::vector<QPoint> steps; // what the instruments were told of each scroll step
    void build(int boardwidth, int boardheight) {
        fixture::build(boardwidth, boardheight);
        // Each scroll step the board reports to the window reaches the instruments.
        board::host.boardscrolledhook = [this, scrolled = board::host.boardscrolledhook](int dx, int dy) {
            steps.emplace_back(dx, dy);
            scrolled(dx, dy);
        };
    }
    std::string shown() {
        std::string s;
        for (platform::PictureBox* b : form->scrolling->sbut) s += b->isHidden() ? '0' : '1';
        return s;
    }
    // Holds an edge button until its repeat ends by itself (at most a few seconds).
    void holdtotheedge(int i) {
        pressbutton(form->scrolling->sbut[std::size_t(i)]);
        for (int n = 0; n < 500 && form->scrolling->sctimer->isActive(); ++n) wait(10);
        releasebutton(form->scrolling->sbut[std::size_t(i)]);
    }
    static int face(platform::PictureBox* b) { return b->surface.point(b->width() / 2, b->height() / 2); }
};

} // namespace

TEST_F(scrollfixture, heldedgebuttonsscrolltheboarduptoitsedgesandstop) {
    build(2405, 1500); // 485 pixels beyond the window's right edge, 420 below its bottom
    EXPECT_EQ(board->pos(), QPoint(0, 0));
    EXPECT_EQ(shown(), "0110") << "only towards the board beyond the window";
    // Places: the middles of the window's edges.
    EXPECT_EQ(form->scrolling->sbut[0]->geometry(), QRect(0, 518, 45, 45));
    EXPECT_EQ(form->scrolling->sbut[2]->geometry(), QRect(1875, 518, 45, 45));
    EXPECT_EQ(form->scrolling->sbut[1]->geometry(), QRect(938, 1035, 45, 45));
    EXPECT_EQ(form->scrolling->sbut[3]->geometry(), QRect(938, 0, 45, 45));
    screenshot(form.get(), "scrolling-edgebuttons.png");

    pressbutton(form->scrolling->sbut[2]);
    EXPECT_EQ(face(form->scrolling->sbut[2]), controls::arrowhighlight) << "lit while held";
    EXPECT_TRUE(form->scrolling->sctimer->isActive());
    EXPECT_EQ(form->scrolling->sctimer->interval(), 25);
    EXPECT_EQ(board->x(), 0) << "the first step comes with the first tick";
    for (int n = 0; n < 500 && form->scrolling->sctimer->isActive(); ++n) wait(10);
    EXPECT_FALSE(form->scrolling->sctimer->isActive()) << "the edge ends the repeat";
    EXPECT_EQ(board->x(), -485);
    EXPECT_EQ(board::bitmaps.papierleft, -485);
    EXPECT_EQ(shown(), "1100");
    EXPECT_EQ(face(form->scrolling->sbut[2]), controls::arrowcolour) << "a button that went keeps no lit face";
    releasebutton(form->scrolling->sbut[2]);
    // Every step moved 10 pixels, the last only as far as the edge; the instruments were told.
    ASSERT_EQ(steps.size(), 49u);
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) EXPECT_EQ(steps[i], QPoint(10, 0)) << i;
    EXPECT_EQ(steps.back(), QPoint(5, 0));

    steps.clear();
    holdtotheedge(1);
    EXPECT_EQ(board->pos(), QPoint(-485, -420));
    EXPECT_EQ(shown(), "1001");
    EXPECT_EQ(std::accumulate(steps.begin(), steps.end(), QPoint()), QPoint(0, 420));
    screenshot(form.get(), "scrolling-bottomright.png");

    // A short hold moves the board by whole steps and stops at the release.
    pressbutton(form->scrolling->sbut[0]);
    const int before = board->x();
    ASSERT_TRUE(QTest::qWaitFor([&] { return board->x() != before; }, 3000));
    releasebutton(form->scrolling->sbut[0]);
    EXPECT_FALSE(form->scrolling->sctimer->isActive());
    EXPECT_EQ(face(form->scrolling->sbut[0]), controls::arrowcolour);
    const int moved = board->x() + 485;
    EXPECT_GT(moved, 0);
    EXPECT_EQ(moved % 10, 0);
    wait(60);
    EXPECT_EQ(board->x(), moved - 485) << "nothing after the release";
    EXPECT_EQ(shown(), "1011");
    holdtotheedge(3);
    holdtotheedge(0);
    EXPECT_EQ(board->pos(), QPoint(0, 0));
    EXPECT_EQ(shown(), "0110");
}

TEST_F(scrollfixture, aboardnolargerthanthewindowshowsnobuttonsanddoesnotmove) {
    for (QSize size : {QSize(1920, 1080), QSize(1601, 900)}) {
        build(size.width(), size.height());
        const QPoint at = board->pos();
        EXPECT_EQ(at, size.width() == 1920 ? QPoint(0, 0) : QPoint(160, 90)) << "centred, halves away from zero";
        EXPECT_EQ(shown(), "0000");
        for (int d = 0; d < 4; ++d) {
            board::input.scrolldirection = d;
            board::scrollpapier(10);
            board::scrollpapier(40);
        }
        EXPECT_EQ(board->pos(), at);
        EXPECT_TRUE(steps.empty());
        EXPECT_EQ(shown(), "0000");
        TearDown();
    }
}

TEST_F(scrollfixture, withthepanelhiddennoedgebuttonshows) {
    build(2405, 1500);
    ASSERT_EQ(shown(), "0110");
    press({700, 600}); // the panel steps aside while the board is used
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(shown(), "0000");
    release({700, 600});
    EXPECT_EQ(shown(), "0000");
    form->controller->bctimer->setenabled(false);
    form->controller->bctimertick();
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(shown(), "0110") << "back with the panel";
    // A drag of the panel by its caption bar hides them until the release.
    mouse(panel->titlebar, QEvent::MouseButtonPress, {20, 10}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(shown(), "0000");
    mouse(panel->titlebar, QEvent::MouseButtonRelease, {20, 10}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(shown(), "0110");
    // The wheel moves the board and the buttons follow.
    board::input.scrolldirection = 1;
    board::scrollpapier(40);
    EXPECT_EQ(board->y(), -40);
    EXPECT_EQ(shown(), "0111");
}

TEST_F(scrollfixture, anedgebuttonparksthewipersprite) {
    build(2405, 1500);
    form->controller->toolbutclick(3);
    move({700, 600}, Qt::NoButton);
    ASSERT_GT(form->wiper->gum->y(), board::parkedtop);
    mouse(form->scrolling->sbut[2], QEvent::MouseMove, {40, 22}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(form->wiper->gum->y(), board::parkedtop);
}

TEST_F(scrollfixture, thepointerisconfinedtothepartoftheboardthatshows) {
    build(2405, 1500);
    board::input.scrolldirection = 2;
    board::scrollpapier(300);
    ASSERT_EQ(board->x(), -300);
    press({500, 400});
    const QPoint origin = form->mapToGlobal(QPoint(0, 0));
    EXPECT_TRUE(form->papier->confined);
    EXPECT_EQ(form->papier->confinement, QRect(origin, QSize(1920, 1080)))
        << "from x 0 of the window, not of the board";
    release({500, 400});
    EXPECT_FALSE(form->papier->confined);
}

TEST_F(scrollfixture, ahiddenpointercomesbackwithanykeyontheboard) {
    build(1920, 1080);
    ASSERT_EQ(form->controller->toolpressed[13], '1') << "the pressed picture stands for a shown pointer";
    clickbutton(panel->toolbut[13]);
    EXPECT_TRUE(services::config.pointerhidden);
    EXPECT_FALSE(services::cursorshown());
    EXPECT_EQ(form->controller->toolpressed[13], '0');
    key(board, Qt::Key_Escape);
    EXPECT_FALSE(services::config.pointerhidden);
    EXPECT_TRUE(services::cursorshown());
    EXPECT_EQ(form->controller->toolpressed[13], '1');
}
