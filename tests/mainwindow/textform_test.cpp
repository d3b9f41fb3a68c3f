// The text window over a real main window: the text button opens it, a place bar stamps the
// text onto the board in the pen colour, and one undo gives the board back bit for bit.
#include <QTimer>

#include "board/stamp.h"
#include "board/textform.h"
#include "boardwindow.h"
#include "services/langtext.h"

using namespace boardwindow;

namespace {

struct textwindow : fixture {
    void SetUp() override {
        build(1920, 1080);
        services::config.langindex = 1;
        services::resetlangtext();
        services::measures.screenwidth = 1920 * 15;
        services::measures.screenheight = 1080 * 15;
        board::stamping.boardwidget = form->papier; // as the start-up sets it
    }
    void TearDown() override {
        board::stamping.boardwidget = nullptr;
        fixture::TearDown();
    }
};

} // namespace

TEST_F(textwindow, stampsthetextontheboardandoneundotakesitback) {
    // Some ink on the board first: a blue band across the place where the text lands.
    board::bitmaps.zonderruitjes.box(0, 500, 1919, 560, 0xC08000, true);
    board::composeall();
    form->update();
    services::setpencolor(0x2020D0);
    const platform::Surface before = board::bitmaps.papier;
    ASSERT_NE(board::stamping.boardwidget, nullptr);

    QRect boxonboard;
    platform::Surface shown;
    bool inside = false;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(board::textslot.loaded());
        board::textform* f = &board::textslot.get();
        ASSERT_TRUE(f->isVisible());
        f->setGeometry(600, 400, 700, 260);
        f->textlayout(false);
        f->textbox->settext("");
        QTest::keyClicks(f->textbox, "y = 2x + 3  #e9;#80;");
        EXPECT_EQ(f->textbox->text(), "y = 2x + 3  \xC3\xA9\xE2\x82\xAC");
        shown = f->textpicture();
        boxonboard = QRect(board::stamping.boardwidget->mapFromGlobal(f->textbox->mapToGlobal(QPoint(0, 0))),
                           f->textbox->size());
        inside = true;
        clickbutton(f->plaats[0]);
        if (f->isVisible()) f->hidetext();
    });
    form->controller->toolbutclick(5);
    ASSERT_TRUE(inside);
    board::textform* f = &board::textslot.get();
    EXPECT_FALSE(f->isVisible());
    int ink = 0;
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x) {
            const int p = board::bitmaps.papier.point(x, y);
            if (boxonboard.contains(x, y) && shown.point(x - boxonboard.x(), y - boxonboard.y()) != platform::white) {
                ++ink;
                ASSERT_EQ(p, 0x2020D0) << x << "," << y;
            } else {
                ASSERT_EQ(p, before.point(x, y)) << x << "," << y;
            }
        }
    EXPECT_GT(ink, 300);
    screenshot(form.get(), "textform-board-after-stamp.png");
    board::oeps(board::oepsundo);
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x)
            ASSERT_EQ(board::bitmaps.papier.point(x, y), before.point(x, y)) << x << "," << y;
    EXPECT_EQ(services::getsetting("t.text"), "y = 2x + 3  \xC3\xA9\xE2\x82\xAC");
}
