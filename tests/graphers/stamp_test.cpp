// The stamp bar puts the graph onto the board as one undo step and hides the window.
#include <QApplication>
#include <QTest>

#include "board/bitmaps.h"
#include "board/stamp.h"
#include "board/undo.h"
#include "support/freshboard.h"
#include "window_fixture.h"

using namespace graphers;

TEST_F(grapherwindow, StampPutsTheGraphOnTheBoardAndOneUndoRestoresIt) {
    services::measures.boardwidth = 800;
    services::measures.boardheight = 600;
    board::vulleegpapierhook = nullptr;
    board::sizeboard();
    board::makeundobase();
    board::newboard();
    QWidget boardview;
    // The view gets the same 800 by 600 as the board's measures, so a point in view coordinates
    // serves as a bitmap coordinate below.
    boardview.setGeometry(0, 0, 800, 600);
    boardview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&boardview));
    board::stamping.boardwidget = &boardview;
    board::undo.undotaken = false;

    boxes({"X"}, "-5", "5", "", "-5", "5");
    form->show();
    QApplication::processEvents();
    form->drawgraphs();
    form->move(20, 20);
    QApplication::processEvents();
    // Worked out after the move has been processed, so that it holds the graph's top left corner
    // at the place where it is stamped.
    const QPoint at = boardview.mapFromGlobal(form->grafiek->mapToGlobal(QPoint(0, 0)));
    // The graph's frame corner lands on the board.
    const int before = board::bitmaps.zonderruitjes.point(at.x() + 310, at.y() + 199);
    form->plaats[1]->click();
    EXPECT_FALSE(form->isVisible());
    // x = 0 lies at 5 * 621 / 10 = 310.5 pixels, hence column 310. The graph itself passes there
    // near row 199, so it cannot be what blackens row 10.
    EXPECT_EQ(board::bitmaps.zonderruitjes.point(at.x() + 310, at.y() + 10), platform::black); // the y axis
    EXPECT_EQ(board::bitmaps.zonderruitjes.point(at.x(), at.y()), platform::black);            // the frame
    board::oeps(board::oepsundo);
    EXPECT_EQ(board::bitmaps.zonderruitjes.point(at.x() + 310, at.y() + 10), before);
    EXPECT_EQ(board::bitmaps.zonderruitjes.point(at.x(), at.y()), platform::white);
    // boardview is a local, so the pointer to it is taken back before it ends.
    board::stamping.boardwidget = nullptr;
    freeboardbitmaps();
}
