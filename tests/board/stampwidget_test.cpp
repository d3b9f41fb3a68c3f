// Stamping a picture box that lies over the board, at the place where it shows.
#include <QApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "board/bitmaps.h"
#include "board/pool.h"
#include "board/stamp.h"
#include "board/undo.h"
#include "platform/widgets.h"
#include "services/globals.h"
#include "support/freshboard.h"

TEST(stampwidget, apictureoverthemovedboardlandswhereitshows) {
    services::measures.boardwidth = 300;
    services::measures.boardheight = 200;
    board::vulleegpapierhook = nullptr;
    board::sizeboard();
    board::makeundobase();
    board::newboard();

    QWidget window;
    window.resize(500, 400);
    QWidget boardview(&window);
    boardview.setGeometry(-40, 30, 300, 200); // the board is scrolled 40 pixels to the left
    platform::PictureBox tool(&window, 50, 20);
    tool.move(100, 80); // over board position (140, 50)
    tool.surface.fill(0x0000FF);
    tool.surface.box(0, 0, 9, 19, 0xFFFFFF, true); // its white part never reaches the board
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    board::stamping.boardwidget = nullptr;
    board::stamponboard(&tool); // without a board widget nothing happens
    EXPECT_EQ(board::bitmaps.zonderruitjes.point(160, 60), 0xFFFFFF);

    board::stamping.boardwidget = &boardview;
    board::undo.undotaken = false;
    board::stamponboard(&tool);
    EXPECT_EQ(board::stamping.stamppoint.x, 140);
    EXPECT_EQ(board::stamping.stamppoint.y, 50);
    EXPECT_EQ(board::bitmaps.zonderruitjes.point(160, 60), 0x0000FF);
    EXPECT_EQ(board::bitmaps.zonderruitjes.point(145, 60), 0xFFFFFF); // the white part
    EXPECT_EQ(board::bitmaps.zonderruitjes.point(139, 60), 0xFFFFFF);
    EXPECT_EQ(board::bitmaps.papier.point(189, 69), 0x0000FF);
    EXPECT_EQ(board::bitmaps.zonderruitjes.point(190, 60), 0xFFFFFF);
    board::stamping.boardwidget = nullptr;
    freeboardbitmaps();
}
