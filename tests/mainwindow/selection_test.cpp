// The cut-and-paste tool on the main window, with injected mouse and key events on the
// offscreen platform: the panel grown for its two sub-toolbars while the tool is chosen (and
// while a selection floats), a rectangle marked and moved over the board, the rotate buttons
// turning while held with the angle readout, the flips, the option buttons, cut, copy and
// paste through the clipboard, and the drop into the ink as one undo step.
#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include "board/bitmaps.h"
#include "board/input.h"
#include "board/lineoptions.h"
#include "board/papers.h"
#include "board/polygons.h"
#include "board/pool.h"
#include "board/selection.h"
#include "board/tools.h"
#include "board/undo.h"
#include "controls/buttons.h"
#include "controls/captionbuttons.h"
#include "controls/popuplists.h"
#include "mainwindow/geoform.h"
#include "mainwindow/lineoptions.h"
#include "mainwindow/panelhooks.h"
#include "mainwindow/recentcolours.h"
#include "mainwindow/selectionwiring.h"
#include "mainwindow/toolframe.h"
#include "services/globals.h"
#include "services/settings.h"
#include "support/touch.h"
#include "boardwindow.h"
#include "support/tempfolder.h"

using namespace mainwindow;
using namespace boardwindow;

namespace {

int ink(int x, int y) { return board::bitmaps.zonderruitjes.point(x, y); }
bool on(const platform::PictureBox* b) { return b->isEnabled(); }

struct selectionwindow : boardwindow::fixture {
    void SetUp() override {
        QApplication::clipboard()->clear();
        build(1920, 1080);
    }
    void TearDown() override {
        boardwindow::fixture::TearDown();
        QApplication::clipboard()->clear();
    }
    void press(QPoint p) { mouse(board, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton); }
    void move(QPoint p) { mouse(board, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
    void release(QPoint p) { mouse(board, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }
    void drag(QPoint from, QPoint to) {
        press(from);
        move((from + to) / 2);
        move(to);
        release(to);
    }
    void clickbutton(QWidget* w) {
        const QPoint c(w->width() / 2, w->height() / 2);
        mouse(w, QEvent::MouseButtonPress, c, Qt::LeftButton, Qt::LeftButton);
        mouse(w, QEvent::MouseButtonRelease, c, Qt::LeftButton, Qt::NoButton);
    }
    // A black block drawn with the pen: strokes side by side.
    void drawblock(int l, int t, int w, int h) {
        for (int y = t; y < t + h; y += 2) drag({l, y}, {l + w - 1, y});
    }
    int bottomof(int frame) const {
        const platform::Frame* f = panel->bsubframe[std::size_t(frame)];
        return f->y() + f->height() + 1;
    }
};

} // namespace

TEST_F(selectionwindow, thepanelgrowsforthetoolandstayssowhileaselectionfloats) {
    ASSERT_EQ(panel->height(), bottomof(0));
    drawblock(400, 300, 40, 20);
    clickbutton(panel->toolbut[4]);
    ASSERT_TRUE(form->controller->selectionshown);
    EXPECT_EQ(panel->height(), bottomof(1)) << "the panel grows for the selection's sub-toolbars";
    EXPECT_GT(bottomof(1), bottomof(0));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(!panel->bsubframe[std::size_t(i)]->isHidden(), i == 1 || i == 3) << i;
    EXPECT_EQ(panel->toolbut[15]->x(), 7140 / 15) << "the right-hand group leaves room";
    for (int i : {5, 6, 7}) EXPECT_FALSE(on(panel->but[std::size_t(i)])) << i;
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(on(panel->but[std::size_t(i)])) << "rotate and flip off: " << i;

    // A selection afloat: the panel keeps its size.
    drag({390, 290}, {449, 329});
    drag({420, 310}, {820, 610});
    ASSERT_TRUE(board::sel.floating);
    form->controller->togglepanel(false, false); // the whole panel at once, as Ctrl+A brings it
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->height(), bottomof(1));
    EXPECT_TRUE(on(panel->toolbut[9])) << "undo is on while a selection floats";
    screenshot(form.get(), "selection-floating-panel.png");

    // Another tool lays the selection down and the panel shrinks back.
    clickbutton(panel->toolbut[0]);
    EXPECT_FALSE(board::sel.floating);
    EXPECT_FALSE(form->selection->selboxview->isVisible());
    EXPECT_EQ(panel->height(), bottomof(0));
    EXPECT_EQ(ink(820, 610), 0);
    EXPECT_EQ(ink(420, 310), platform::white);
}

TEST_F(selectionwindow, markingmovingandthedropasoneundostep) {
    drawblock(400, 300, 40, 20);
    clickbutton(panel->toolbut[4]);
    drag({390, 290}, {449, 329});
    ASSERT_TRUE(form->selection->selboxview->isVisible());
    EXPECT_EQ(form->selection->selboxview->geometry(), QRect(390, 290, 60, 40));
    EXPECT_TRUE(on(panel->but[5]));
    EXPECT_TRUE(on(panel->but[6]));
    EXPECT_FALSE(on(panel->but[7])) << "nothing on the clipboard";
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(on(panel->but[std::size_t(i)])) << i;
    form->controller->togglepanel(false, false);
    screenshot(form.get(), "selection-marked.png");

    // Dragged from inside: lifted and moved, the ink under it gone, shown by the box only.
    press({420, 310});
    EXPECT_TRUE(board::sel.floating);
    move({600, 400});
    move({820, 610});
    release({820, 610});
    EXPECT_EQ(form->selection->selboxview->geometry(), QRect(790, 590, 60, 40));
    EXPECT_EQ(ink(420, 310), platform::white);
    EXPECT_EQ(ink(820, 610), platform::white) << "not in the ink before the drop";
    EXPECT_EQ(form->selection->selboxview->grab(QRect(30, 20, 1, 1)).toImage().pixel(0, 0) & 0xFFFFFF, 0u);
    for (int i : {5, 6, 7}) EXPECT_FALSE(on(panel->but[std::size_t(i)])) << i;

    key(board, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(board::sel.floating);
    EXPECT_EQ(ink(820, 610), 0);
    clickbutton(panel->toolbut[9]);
    EXPECT_EQ(ink(420, 310), 0) << "one undo takes back the lift, the move and the drop";
    EXPECT_EQ(ink(820, 610), platform::white);
    EXPECT_EQ(ink(410, 300), 0) << "the strokes of the pen are older steps";

    // Undo while a selection floats lays it down and takes the whole of it back.
    drag({390, 290}, {449, 329});
    drag({420, 310}, {620, 510});
    ASSERT_TRUE(board::sel.floating);
    EXPECT_TRUE(on(panel->toolbut[9]));
    clickbutton(panel->toolbut[9]);
    EXPECT_FALSE(board::sel.floating);
    EXPECT_EQ(ink(420, 310), 0);
    EXPECT_EQ(ink(620, 510), platform::white);
    EXPECT_FALSE(form->selection->selboxview->isVisible());
}

TEST_F(selectionwindow, rotatebuttonsturnwhileheldandthereadoutgoesasecondafter) {
    drawblock(400, 300, 60, 20);
    clickbutton(panel->toolbut[4]);
    drag({380, 280}, {479, 339});
    form->controller->togglepanel(false, false); // the panel back, as its timer brings it
    platform::PictureBox* clockwise = panel->but[1];
    const QPoint c(clockwise->width() / 2, clockwise->height() / 2);
    mouse(clockwise, QEvent::MouseButtonPress, c, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(board::sel.floating) << "a turn lifts the marked box";
    EXPECT_EQ(board::sel.selangle, 1);
    EXPECT_FALSE(panel->dlabel->isHidden());
    EXPECT_EQ(panel->dlabel->text().toStdString(), " 1\xC2\xB0 ");
    EXPECT_TRUE(panel->but[9]->isHidden());
    EXPECT_TRUE(panel->but[10]->isHidden());
    EXPECT_TRUE(form->selection->drtimer->isActive());
    EXPECT_EQ(form->selection->drtimer->interval(), 500);
    // Held: a degree a tick once the first half second is over.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return board::sel.selangle > 2 && form->selection->drtimer->interval() == 1; }, 5000));
    screenshot(form.get(), "selection-turning.png");
    mouse(clockwise, QEvent::MouseButtonRelease, c, Qt::LeftButton, Qt::NoButton);
    const int angle = board::sel.selangle;
    EXPECT_EQ(form->selection->drtimer->interval(), 1000);
    EXPECT_FALSE(panel->dlabel->isHidden()) << "the readout stays a second";
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->dlabel->isHidden(); }, 5000));
    EXPECT_EQ(board::sel.selangle, angle);
    EXPECT_FALSE(panel->but[9]->isHidden());
    EXPECT_FALSE(form->selection->drtimer->isActive());

    // Counterclockwise by one, then flipped: the next clockwise degree subtracts.
    platform::PictureBox* anti = panel->but[0];
    mouse(anti, QEvent::MouseButtonPress, c, Qt::LeftButton, Qt::LeftButton);
    mouse(anti, QEvent::MouseButtonRelease, c, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(board::sel.selangle, angle - 1);
    clickbutton(panel->but[2]);
    EXPECT_TRUE(board::sel.selfliph);
    EXPECT_TRUE(panel->dlabel->isHidden());
    mouse(clockwise, QEvent::MouseButtonPress, c, Qt::LeftButton, Qt::LeftButton);
    mouse(clockwise, QEvent::MouseButtonRelease, c, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(board::sel.selangle, angle - 2);
    clickbutton(panel->but[3]);
    EXPECT_TRUE(board::sel.selflipv);
    screenshot(form.get(), "selection-turned.png");
    key(board, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(board::sel.floating);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(on(panel->but[std::size_t(i)])) << i;
}

// A tap on a turn button, press and release back to back at its place on the shown panel, as a
// touch board sends them: one degree, and no turning goes on; only the readout's second runs.
TEST_F(selectionwindow, atappedturnbuttonturnsonedegreeandstops) {
    drawblock(400, 300, 60, 20);
    clickbutton(panel->toolbut[4]);
    drag({380, 280}, {479, 339});
    form->controller->togglepanel(false, false);
    struct {
        int button;
        int step;
    } cases[] = {{1, 1}, {0, -1}, {0, -1}, {1, 1}, {1, 1}};
    int angle = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        QWidget* under = touch::tap(panel->but[std::size_t(c.button)]);
        EXPECT_TRUE(touch::within(under, panel->but[std::size_t(c.button)])) << "the button takes the finger";
        angle = (angle + c.step + 360) % 360; // the angle is kept within a turn
        EXPECT_EQ(board::sel.selangle, angle);
        EXPECT_EQ(form->selection->drtimer->interval(), 1000) << "the release ended the turning";
    }
    // Past the first repeat's half second and the readout's second: the angle has stayed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->dlabel->isHidden(); }, 5000));
    QTest::qWait(600);
    EXPECT_EQ(board::sel.selangle, angle);
    EXPECT_FALSE(form->selection->drtimer->isActive());
}

TEST_F(selectionwindow, optionbuttonsshowandtoggletheoptions) {
    struct {
        int button;
        bool* option;
        bool first;
    } cases[] = {
        {9, &board::sel.pastetransparent, true},
        {10, &board::sel.movingiscopying, false},
        {11, &board::sel.keepaspect, true},
        {19, &board::sel.copypaper, false},
    };
    clickbutton(panel->toolbut[4]);
    for (const auto& c : cases) {
        platform::PictureBox* b = panel->but[std::size_t(c.button)];
        EXPECT_EQ(*c.option, c.first) << c.button;
        EXPECT_EQ(controls::buttonstate(b), c.first) << c.button;
        clickbutton(b);
        EXPECT_EQ(*c.option, !c.first) << c.button;
        EXPECT_EQ(controls::buttonstate(b), !c.first) << c.button;
        EXPECT_TRUE(on(b));
    }
    // A toggle lays a floating selection down first: moving is copying now, so the ink stays.
    clickbutton(panel->toolbut[0]);
    drawblock(400, 300, 40, 20);
    clickbutton(panel->toolbut[4]);
    drag({390, 290}, {449, 329});
    drag({420, 310}, {620, 310});
    EXPECT_EQ(ink(420, 310), 0) << "moving is copying";
    ASSERT_TRUE(board::sel.floating);
    clickbutton(panel->but[10]);
    EXPECT_FALSE(board::sel.floating);
    EXPECT_FALSE(board::sel.movingiscopying);
    EXPECT_EQ(ink(620, 310), 0);
}

TEST_F(selectionwindow, cutcopyandpastethroughtheclipboard) {
    drawblock(400, 300, 40, 20);
    clickbutton(panel->toolbut[4]);
    drag({390, 290}, {449, 329});
    key(board, Qt::Key_C, Qt::ControlModifier);
    const QImage copied = QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(copied.size(), QSize(60, 40));
    EXPECT_EQ(copied.pixel(30, 20) & 0xFFFFFF, 0u);
    EXPECT_EQ(copied.pixel(2, 2) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_FALSE(form->selection->selboxview->isVisible()) << "the box is freed";
    EXPECT_EQ(ink(420, 310), 0) << "a copy leaves the board as it was";

    // A new box: paste is offered, and the picture fills the box at its own proportions.
    key(board, Qt::Key_V, Qt::ControlModifier);
    EXPECT_FALSE(board::sel.floating) << "no box, no paste";
    drag({1000, 500}, {1119, 619});
    EXPECT_TRUE(on(panel->but[7]));
    clickbutton(panel->but[7]);
    ASSERT_TRUE(board::sel.floating);
    EXPECT_EQ(form->selection->selboxview->geometry(), QRect(1000, 500, 120, 80));
    screenshot(form.get(), "selection-pasted.png");
    press({10, 10}); // outside: laid down
    release({10, 10});
    EXPECT_FALSE(board::sel.floating);
    EXPECT_EQ(ink(1060, 540), 0);
    EXPECT_EQ(ink(1003, 503), platform::white);

    // Cut by the Delete key: only the ink goes, as one undo step.
    drag({390, 290}, {449, 329});
    key(board, Qt::Key_Delete, Qt::NoModifier);
    EXPECT_EQ(ink(420, 310), platform::white);
    EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(60, 40));
    key(board, Qt::Key_V, Qt::ControlModifier);
    EXPECT_FALSE(board::sel.floating) << "paste is off after a cut";
    clickbutton(panel->toolbut[9]);
    EXPECT_EQ(ink(420, 310), 0);

    // Ctrl+A marks the whole board with paste on while the clipboard holds a picture.
    key(board, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(form->selection->selboxview->geometry(), QRect(0, 0, 1920, 1080));
    EXPECT_TRUE(on(panel->but[5]));
    EXPECT_TRUE(on(panel->but[7]));
}
