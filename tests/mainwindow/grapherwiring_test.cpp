// The function grapher opened from its tool button over a real main window, drawing a graph
// and stamping it onto the board, which one undo takes back.
#include <QApplication>
#include <QTimer>

#include "board/bitmaps.h"
#include "board/stamp.h"
#include "board/undo.h"
#include "boardwindow.h"
#include "graphers/formuleform.h"
#include "mainwindow/panelhooks.h"

using namespace boardwindow;

namespace {

using grapherwiring = stampingfixture;

} // namespace

TEST_F(grapherwiring, toolbuttonsevenopensthegrapherandthestamponeundoremoves) {
    graphers::grapher = {};
    const QImage before = board::bitmaps.zonderruitjes.image().copy();
    bool opened = false, drawn = false;
    QTimer::singleShot(0, [&] {
        graphers::formuleform* f = showntoplevel<graphers::formuleform>();
        ASSERT_NE(f, nullptr);
        opened = true;
        f->formule[0]->settext("X^2");
        f->xmin->settext("-3");
        f->xmax->settext("3");
        f->butclick(0);
        drawn = graphers::grapher.drawnxmin < graphers::grapher.drawnxmax;
        f->plaats[0]->click(); // stamps and hides: the modal showing ends
        if (f->isVisible()) f->hidegrapher();
    });
    form->controller->toolbutclick(7);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(drawn);
    EXPECT_EQ(services::getsetting("f.form0"), "X^2");
    EXPECT_NE(board::bitmaps.zonderruitjes.image(), before)
        << board::stamping.stamppoint.x << "," << board::stamping.stamppoint.y;
    board::oeps(board::oepsundo);
    EXPECT_EQ(board::bitmaps.zonderruitjes.image(), before);
}
