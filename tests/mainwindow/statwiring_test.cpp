// The statistics window opened from its tool button over a real main window: its buttons reach
// the analyses through the wiring, and the stamp puts the chart onto the board as one undo step.
#include <QApplication>
#include <QTimer>

#include "board/bitmaps.h"
#include "board/stamp.h"
#include "board/undo.h"
#include "boardwindow.h"
#include "mainwindow/panelhooks.h"
#include "statwindow/statform.h"
#include "statwindow/statport.h"

using namespace boardwindow;

namespace {

using statwiring = stampingfixture;

} // namespace

TEST_F(statwiring, toolbutton22opensthewindowwhosebuttonsandstampwork) {
    ASSERT_TRUE(statwindow::buttons.statbuttons);
    const QImage before = board::bitmaps.zonderruitjes.image().copy();
    bool opened = false, tabbed = false;
    whenshown<statwindow::statform>([&](statwindow::statform* f) {
        opened = true;
        f->knopclick(25); // the tests tab, through the port to the statistics buttons
        tabbed = f->knoppenframe[1]->isVisibleTo(f);
        f->fivenumberchart({1, 2, 3, 4, 5, 10});
        f->plaats[0]->click(); // stamps and hides: the modal showing ends
        if (f->isVisible()) f->closestatform();
    });
    form->controller->toolbutclick(22);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(tabbed);
    EXPECT_NE(board::bitmaps.zonderruitjes.image(), before);
    board::oeps(board::oepsundo);
    EXPECT_EQ(board::bitmaps.zonderruitjes.image(), before);
}
