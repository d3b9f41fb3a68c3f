// The complex-number calculator window on the offscreen platform: boxes, steppers, buttons,
// the keyboard link, hiding during a held stepper, the stamp.
#include "calculators/complexwindow.h"

#include <cstdlib>
#include <string>

#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../services/fakekolvex.h"
#include "board/bitmaps.h"
#include "board/pool.h"
#include "board/stamp.h"
#include "board/undo.h"
#include "services/globals.h"
#include "services/kbframes.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/numtext.h"
#include "support/freshboard.h"
#include "support/screens.h"
#include "support/tempfolder.h"
#include "support/toolwindowfixture.h"
#include "calcfixture.h"

using namespace calculators;

namespace {

class complexwindowtest : public calculatorfixture<complexwindow> {
protected:
    void TearDown() override {
        calculatorfixture<complexwindow>::TearDown();
        cmp = {};
    }
    // Types into a box and presses Enter, which moves on and commits the box.
    void enter(QLineEdit* box, const char* text) {
        box->setFocus();
        QApplication::processEvents();
        box->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
        QApplication::processEvents();
    }
    std::string text(QLineEdit* b) { return b->text().toStdString(); }
};

} // namespace

TEST_F(complexwindowtest, boxesandoperations) {
    auto& w = open();
    w.activateWindow();
    screenshot("complex-empty.png");
    enter(w.re[0], "2*pi");
    EXPECT_EQ(text(w.re[0]), "6.2831853071796");
    EXPECT_EQ(text(w.md[0]), "6.2831853071796");
    EXPECT_EQ(text(w.ag[0]), "0");
    EXPECT_TRUE(w.im[0]->hasFocus());
    // Division with c2 empty: Error lines and blank c3 boxes.
    click(w.fbut[3]);
    EXPECT_TRUE(cmp.complexfailed);
    EXPECT_EQ(text(w.re[2]), "");
    screenshot("complex-failed.png");
    enter(w.re[1], "2");
    enter(w.im[1], "-1");
    EXPECT_FALSE(cmp.complexfailed);
    EXPECT_EQ(text(w.re[2]), services::numtotext(cmp.cvalue[2].re));
    screenshot("complex-division.png");
    // Enter in ag(1) goes to re(0).
    w.ag[1]->setFocus();
    QApplication::processEvents();
    QTest::keyClick(w.ag[1], Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(w.re[0]->hasFocus());
    // sin hides c2.
    click(w.fbut[6]);
    EXPECT_FALSE(cmp.shown[1]);
    // Bad input in every box: the box is left empty or with a number, nothing stops.
    for (QLineEdit* b : {w.re[0], w.im[0], w.md[0], w.ag[0], w.re[1], w.md[1]})
        for (const char* bad : {"-3!", "(((", "1/0", "-3"}) enter(b, bad);
    enter(w.md[0], "-3");
    EXPECT_EQ(text(w.md[0]), "");
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(w.isVisible());
}

TEST_F(complexwindowtest, stepperstrailsandahiddennumber) {
    auto& w = open();
    enter(w.re[0], "3.7");
    enter(w.im[0], "1");
    enter(w.re[1], "1");
    enter(w.im[1], "2");
    click(w.fbut[2]);
    QTest::mousePress(w.pm[0], Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_DOUBLE_EQ(cmp.cvalue[0].re, 3.8);
    EXPECT_TRUE(w.ditimer->enabled());
    for (int n = 0; n < 8; ++n) w.ditimer->tick();
    QTest::mouseRelease(w.pm[0], Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_FALSE(w.ditimer->enabled());
    EXPECT_EQ(cmp.trailcount[0], 9);
    EXPECT_EQ(cmp.trailcount[2], 9);
    EXPECT_DOUBLE_EQ(cmp.cvalue[0].re, 4.6);
    screenshot("complex-trails.png");
    click(w.pbut[1]);
    EXPECT_FALSE(cmp.shown[1]);
    screenshot("complex-hidden.png");

    // Closing while a stepper is held (Alt+F4 during the hold) stops the stepping.
    QTest::mousePress(w.pm[6], Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_TRUE(w.ditimer->enabled());
    QTest::keyClick(w.re[0], Qt::Key_F4, Qt::AltModifier);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.ditimer->enabled());
    EXPECT_EQ(keyboard->received().back(), "Ehide");
    EXPECT_EQ(services::getsetting("cmp.fun"), "2");
}

TEST_F(complexwindowtest, memoriesandrestart) {
    auto& w = open();
    enter(w.re[0], "3");
    enter(w.im[0], "-1");
    enter(w.im[1], "1");
    click(w.fbut[2]);
    click(w.gb[0]);
    EXPECT_EQ(w.gb[0]->toolTip().toStdString(), "1+3\u2022i");
    EXPECT_EQ(w.gb[4]->toolTip().toStdString(), "1+3\u2022i");
    click(w.kb);
    QTest::qWait(20);
    EXPECT_NE(keyboard->received().back().find("keyboard:9;"), std::string::npos);
    click(w.closebut);
    EXPECT_FALSE(w.isVisible());
    const double c3re = cmp.cvalue[2].re;
    window.reset();
    cmp = {};
    auto& again = open();
    EXPECT_EQ(text(again.re[0]), "3");
    EXPECT_EQ(text(again.im[1]), "1");
    EXPECT_EQ(cmp.complexop, 2);
    EXPECT_EQ(cmp.cvalue[2].re, c3re);
    EXPECT_EQ(again.gb[2]->toolTip().toStdString(), "1+3\u2022i");
}

TEST_F(complexwindowtest, stampsplotandformulas) {
    QWidget boardview;
    showboard(boardview, 1200, 800);
    auto& w = open();
    w.move(boardview.mapToGlobal(QPoint(150, 100)));
    enter(w.re[0], "2");
    enter(w.im[0], "1");
    const QPoint at = boardview.mapFromGlobal(w.pl->mapToGlobal(QPoint(0, 0)));
    click(w.plaats[1]);
    EXPECT_FALSE(w.isVisible());
    // The plot's border and the red vector are on the board.
    EXPECT_EQ(board::bitmaps.zonderruitjes.point(at.x(), at.y() + 100), 0);
    int red = 0;
    for (int y = 0; y < w.pl->height(); ++y)
        for (int x = 0; x < w.pl->width(); ++x)
            red += board::bitmaps.zonderruitjes.point(at.x() + x, at.y() + y) == 0x0000FF;
    EXPECT_GT(red, 100);
    ::screenshot(board::bitmaps.papier, "complex-stamped-board.png");
    board::stamping.boardwidget = nullptr;
    freeboardbitmaps();
}

TEST_F(complexwindowtest, hidinganywaystopsthestepperandkeepsthenumbers) {
    auto& w = open();
    enter(w.re[0], "3.7");
    QTest::mousePress(w.pm[0], Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_TRUE(w.ditimer->enabled());
    w.hide(); // as the main window going would hide it
    EXPECT_FALSE(w.ditimer->enabled());
    EXPECT_EQ(services::getsetting("cmp.re0"), "3.8");
    const double before = cmp.cvalue[0].re;
    QTest::qWait(350);
    EXPECT_EQ(cmp.cvalue[0].re, before);
}
