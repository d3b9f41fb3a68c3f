// The screen cover in the main window: the panel's cover button shows and hides the sheet and
// shows its state, the sheet takes the pointer so the covered board cannot be drawn on, a
// drag slides it aside, and it stays over the board when the board scrolls.
#include "boardwindow.h"
#include "controls/iconstore.h"
#include "instruments/cover.h"

using namespace boardwindow;

namespace {

struct coverfixture : fixture {
    static platform::PictureBox* sheet() { return instruments::cover.afdekker; }
    // The cover button shows picture n of the icon store.
    bool buttonshows(int n) {
        const platform::PictureBox* icon = controls::iconstore().icons(n);
        return icon && panel->afdekken->surface.image() == icon->surface.image();
    }
};

} // namespace

TEST_F(coverfixture, thecoverbuttonshowsandhidesthesheetandshowsitsstate) {
    build(1920, 1080);
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->parentWidget(), form->papier);
    EXPECT_FALSE(instruments::covershown());
    EXPECT_TRUE(buttonshows(18));
    // While held, the button shows the state the click will bring.
    pressbutton(panel->afdekken);
    EXPECT_TRUE(buttonshows(118));
    EXPECT_FALSE(instruments::covershown());
    releasebutton(panel->afdekken);
    EXPECT_TRUE(instruments::covershown());
    EXPECT_TRUE(buttonshows(118));
    EXPECT_EQ(sheet()->geometry(), QRect(-20, -20, 1960, 1120));
    screenshot(form.get(), "cover-over-board.png");
    pressbutton(panel->afdekken);
    EXPECT_TRUE(buttonshows(18));
    releasebutton(panel->afdekken);
    EXPECT_FALSE(instruments::covershown());
    EXPECT_TRUE(buttonshows(18));
}

TEST_F(coverfixture, thecoveredboardcannotbedrawnonandadragslidesthesheetaside) {
    build(1920, 1080);
    clickbutton(panel->afdekken);
    ASSERT_TRUE(instruments::covershown());
    // Pen strokes aimed at the board land on the sheet: no ink, the sheet moves instead.
    const QPoint at = form->papier->mapTo(form.get(), QPoint(600, 500));
    QWidget* under = form->childAt(at);
    ASSERT_EQ(under, sheet()) << "the sheet lies over the board";
    const QPoint p = sheet()->mapFrom(form->papier, QPoint(600, 500));
    mouse(sheet(), QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(services::pointershape(form->papier), 5) << "the move arrow over the sheet";
    EXPECT_EQ(sheet()->cursor().shape(), Qt::SizeAllCursor);
    mouse(sheet(), QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    mouse(sheet(), QEvent::MouseMove, p + QPoint(700, 0), Qt::NoButton, Qt::LeftButton);
    mouse(sheet(), QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
    for (int x = 600; x <= 1300; x += 50) EXPECT_FALSE(inkat(x, 500)) << x;
    EXPECT_EQ(sheet()->pos(), QPoint(680, -20));
    EXPECT_TRUE(form->papier->hasFocus() || !form->isActiveWindow()) << "the board gets the keys back";
    screenshot(form.get(), "cover-slid-aside.png");
    // The uncovered part of the board takes the pen as before.
    press({200, 500});
    move({400, 500});
    release({400, 500});
    EXPECT_TRUE(inkat(300, 500));
}

TEST_F(coverfixture, thesheetstaysoverthesameplaceoftheboardwhenthebordscrolls) {
    build(2405, 1500);
    clickbutton(panel->afdekken);
    ASSERT_TRUE(instruments::covershown());
    EXPECT_EQ(sheet()->geometry(), QRect(-20, -20, 2445, 1540)) << "the whole board with room to spare";
    board::input.scrolldirection = 2;
    board::scrollpapier(300);
    ASSERT_EQ(board->x(), -300);
    EXPECT_EQ(sheet()->pos(), QPoint(-20, -20)) << "still in board pixels";
    EXPECT_EQ(sheet()->mapTo(form.get(), QPoint(20, 20)), QPoint(-300, form->papier->y()))
        << "it moves on the screen with the board";
}
