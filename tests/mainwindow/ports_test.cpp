// What the lower modules ask of the main window is in place while a window lives and gone
// with it: a board recomposed after a window closed reaches no part of it, and a second window
// redraws its own set square and compasses.
#include "board/bitmaps.h"
#include "board/input.h"
#include "board/windowport.h"
#include "boardwindow.h"
#include "controls/windowport.h"
#include "expressions/windowport.h"
#include "instruments/compasses.h"
#include "instruments/windowport.h"
#include "services/windowport.h"

using namespace boardwindow;

namespace {

// Whether every port and overlay the main window fills is empty (all) or filled (none empty).
struct portsseen {
    int filled = 0, total = 0;
    template <typename F> void add(const F& f) {
        ++total;
        if (f) ++filled;
    }
};

portsseen lookatports() {
    portsseen s;
    s.add(board::host.redrawinstrumenthook);
    s.add(board::host.refreshpapierhook);
    s.add(board::host.boardscrolledhook);
    s.add(board::host.selboxshownhook);
    s.add(board::host.gumdrawnhook);
    s.add(board::host.grabdesktophook);
    s.add(board::host.pointerplacehook);
    for (const board::boardoverlay* o : {&board::geo, &board::pass, &board::selbox, &board::gum, &board::scr}) {
        s.add(o->visible);
        // The wiper's moves and the capture's go through the draw tools and the image itself.
        if (o != &board::scr && o != &board::gum) s.add(o->mousedown);
    }
    s.add(instruments::host.geoshownhook);
    s.add(instruments::host.passdrawnhook);
    s.add(instruments::host.coverhidepanelhook);
    s.add(services::host.showpencolor);
    s.add(controls::host.boardarea);
    return s;
}

} // namespace

TEST_F(fixture, thewindowsportsliveandgowithit) {
    build(1920, 1080);
    const portsseen open = lookatports();
    EXPECT_EQ(open.filled, open.total) << "every port is filled while the window lives";
    form.reset();
    const portsseen closed = lookatports();
    EXPECT_EQ(closed.filled, 0) << "every port is cleared with the window";
    // The board recomposed with no window: nothing is asked of the window that went.
    board::composeall();
    board::refreshpapier(0, 0, 10, 10);
}

TEST_F(fixture, asecondwindowredrawsitsowninstruments) {
    build(1920, 1080);
    form->controller->toolbutclick(2); // the set square
    ASSERT_TRUE(form->controller->instrumentshown);
    TearDown();

    build(1920, 1080);
    // The compasses show; the board recomposed draws them over it in this window.
    form->controller->toolbutclick(1);
    ASSERT_TRUE(form->controller->compassesshown);
    ASSERT_FALSE(form->controller->instrumentshown);
    instruments::compasses.pass = {};
    EXPECT_TRUE(board::host.redrawinstrumenthook());
    EXPECT_GT(instruments::compasses.pass.width(), 0) << "the compasses were drawn anew";
    EXPECT_TRUE(form->compasses->view->isVisible());
    // And the set square, chosen again, is the one this window shows.
    form->controller->toolbutclick(2);
    ASSERT_TRUE(form->controller->instrumentshown);
    EXPECT_TRUE(board::host.redrawinstrumenthook());
    EXPECT_TRUE(form->instrument->view()->isVisible());
}
