// The scientific calculator window on the offscreen platform: typed keys, the buttons, the
// keyboard link against a stand-in keyboard program, the settings, the stamp.
#include "calculators/calcwindow.h"

#include <cstdlib>
#include <set>
#include <functional>
#include <string>
#include <vector>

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
#include "support/freshboard.h"
#include "support/screens.h"
#include "support/tempfolder.h"
#include "support/toolwindowfixture.h"
#include "support/touch.h"
#include "calcfixture.h"

using calculators::calc;
using calculators::calcwindow;

namespace {

// The base fixture prepares the window, messages and keyboard; this class adds a known pen colour,
// typing into the display and a click at (5, 5).
class calcwindowtest : public calculatorfixture<calcwindow> {
protected:
    void SetUp() override {
        calculatorfixture<calcwindow>::SetUp();
        // The stamp test looks for exactly this value in the pixels, so a change here has to be
        // made there too.
        services::pen.pencolor = 0x0000C0; // a red pen
    }
    void TearDown() override {
        calculatorfixture<calcwindow>::TearDown();
        // The calculator state and the pen are globals, so without this reset the angle mode or
        // last answer of one test would carry over into the next.
        calc = {};
        services::pen = {};
    }

    // Nothing is selected first, so the window decides whether keys continue the answer shown or
    // replace it. Without enter the formula stays unevaluated, for a button to work on.
    void type(calcwindow& w, const char* text, bool enter = true) {
        QTest::keyClicks(w.display, text);
        if (enter) QTest::keyClick(w.display, Qt::Key_Return);
    }
    std::string shown(calcwindow& w) { return w.display->text().toStdString(); }
    // This overload hides the base one, so the base click has to be named with its class.
    void click(platform::PictureBox* b) { calculatorfixture<calcwindow>::click(b, QPoint(5, 5)); }
};

} // namespace

TEST_F(calcwindowtest, typedformulasandanswers) {
    auto& w = open();
    EXPECT_EQ(shown(w), "0");
    type(w, "12");
    EXPECT_EQ(shown(w), "12");
    // An operator typed after an answer continues from it: 12 becomes 12+3 = 15, and ans is then
    // 15, so ans*2 gives 30.
    type(w, "+3");
    EXPECT_EQ(shown(w), "15");
    type(w, "ans*2");
    EXPECT_EQ(shown(w), "30");
    screenshot("calculator-result.png");
    // A digit typed after an answer starts a new formula, so the 30 is gone and 0.75 becomes 3/4.
    type(w, "0.75");
    click(w.but[1]);
    EXPECT_EQ(shown(w), "3/4");
    // No Return here: the fraction button has to evaluate the text itself, and it writes the
    // result as a multiple of pi.
    type(w, "pi/2", false);
    click(w.but[1]);
    EXPECT_EQ(shown(w), "1/2pi");
    screenshot("calculator-fraction.png");
    click(w.grad);
    EXPECT_EQ(calc.calcangle, 1);
    // The 0.5 proves that mode 1 is degrees; in radians sin(30) would be about -0.99.
    type(w, "sin(30)");
    EXPECT_EQ(shown(w), "0.5");
    screenshot("calculator-degrees.png");
    // The arrows walk the history.
    click(w.but[2]);
    // The first step back gives the formula behind the answer shown. The second gives pi/2, which
    // reached the history through the fraction button alone.
    EXPECT_EQ(shown(w), "sin(30)");
    click(w.but[2]);
    EXPECT_EQ(shown(w), "pi/2");
    click(w.but[3]);
    EXPECT_EQ(shown(w), "sin(30)");
    EXPECT_TRUE(w.isVisible());
}

// A formula typed into the display and then a button touched at its place: the button works
// on the typed text (the display never loses the focus to a picture button).
TEST_F(calcwindowtest, touchedbuttonsworkonthetypedformula) {
    // The button is a function because the window, and so its buttons, can only be asked for after
    // open().
    struct typedcase {
        const char* typed;
        std::function<platform::PictureBox*(calcwindow&)> button;
        std::function<void(calcwindow&)> check;
    };
    const std::vector<typedcase> cases = {
        {"0.75", [](calcwindow& w) { return w.but[1]; }, [this](calcwindow& w) { EXPECT_EQ(shown(w), "3/4"); }},
        {"pi/2", [](calcwindow& w) { return w.but[1]; }, [this](calcwindow& w) { EXPECT_EQ(shown(w), "1/2pi"); }},
        {"7*6", [](calcwindow& w) { return w.closebut; },
         [](calcwindow& w) {
             // Closing saves the text as typed: without a Return the setting holds 7*6, not 42.
             EXPECT_FALSE(w.isVisible());
             EXPECT_EQ(services::getsetting("c.display"), "7*6");
         }},
    };
    for (const typedcase& c : cases) {
        SCOPED_TRACE(c.typed);
        auto& w = open();
        w.activateWindow();
        QApplication::processEvents();
        // touch::type is given no widget, so the display must hold the focus before the text is
        // sent.
        ASSERT_TRUE(w.display->hasFocus());
        w.display->selectAll();
        touch::type(c.typed);
        platform::PictureBox* button = c.button(w);
        // Checks that the tap landed within the button, so that a control lying over it is
        // noticed.
        EXPECT_TRUE(touch::within(touch::tap(button), button));
        c.check(w);
    }
}

TEST_F(calcwindowtest, badinputshowserrorandthewindowstays) {
    auto& w = open();
    // Gives the calculator a last answer before the failing formulas come.
    type(w, "6");
    // The minus belongs to the operand here: -3! fails as (-3)! does, rather than giving -6.
    for (const char* bad : {"-3!", "(", "1/0", "(-3)!", "-3!*2"}) {
        QTest::keyClick(w.display, Qt::Key_A, Qt::ControlModifier); // select all, typing replaces
        type(w, bad);
        EXPECT_EQ(shown(w), "Error") << bad;
        EXPECT_TRUE(w.isVisible()) << bad;
    }
    // These may end in an error or in an answer; the test only asks that the display shows one of
    // the two. 2E400, for one, is beyond the range of doubles.
    for (const char* odd : {"3!!!!!!!!", "sin", "ans^ans^ans^ans", "2E400", ".", "x!"}) {
        QTest::keyClick(w.display, Qt::Key_A, Qt::ControlModifier);
        type(w, odd);
        EXPECT_TRUE(shown(w) == "Error" || shown(w) == calc.lastanswer) << odd;
        EXPECT_TRUE(w.isVisible()) << odd;
    }
    // Characters beyond ASCII start a formula like any other.
    QTest::keyClick(w.display, Qt::Key_A, Qt::ControlModifier);
    for (const QString& t : {QString("\u03C0"), QString("\u20AC"), QString("\u00B2")})
        QTest::sendKeyEvent(QTest::Click, w.display, Qt::Key_unknown, t, Qt::NoModifier);
    // The first of the three characters replaced the selection and the others followed it, so
    // Return evaluates them as one formula.
    QTest::keyClick(w.display, Qt::Key_Return);
    EXPECT_TRUE(shown(w) == "Error" || shown(w) == calc.lastanswer);
    QTest::keyClick(w.display, Qt::Key_A, Qt::ControlModifier);
    type(w, "-3!");
    EXPECT_EQ(shown(w), "Error");
    // Errors appear in the display only; none went through the message hook.
    EXPECT_TRUE(messages.empty());
    screenshot("calculator-error.png");
}

TEST_F(calcwindowtest, keyboardlinkandclosingkeepthesettings) {
    auto& w = open();
    QTest::qWait(20);
    ASSERT_FALSE(keyboard->received().empty());
    EXPECT_NE(keyboard->received().front().find("keyboard:2;"), std::string::npos);
    type(w, "7*6");
    click(w.grad);
    QTest::keyClick(w.display, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(keyboard->received().back(), "Ehide");
    // Return was pressed this time, so the answer is saved and not the formula.
    EXPECT_EQ(services::getsetting("c.display"), "42");
    EXPECT_EQ(services::getsetting("c.grad"), "1");
    // A new run of the program (a new window) comes back with the same text, mode and history.
    window.reset();
    // Cleared after the old window has gone, so what the new one shows must come from the settings
    // and not from memory.
    calc = {};
    // With this flag set the window asks for keyboard 8 instead of 2.
    services::config.nomathtools = true;
    auto& again = open();
    EXPECT_EQ(shown(again), "42");
    EXPECT_EQ(calc.calcangle, 1);
    EXPECT_NE(keyboard->received().back().find("keyboard:8;"), std::string::npos);
    click(again.but[2]);
    EXPECT_EQ(shown(again), "7*6");
    // Alt+F4 and the close button hide it too.
    QTest::keyClick(again.display, Qt::Key_F4, Qt::AltModifier);
    EXPECT_FALSE(again.isVisible());
    again.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&again));
    click(again.closebut);
    EXPECT_FALSE(again.isVisible());
}

TEST_F(calcwindowtest, fadesinin43ticks) {
    auto& w = open();
    // The fade from its start, whatever real ticks came while the window opened; the loop
    // below handles no events, so only its own ticks count.
    services::pen.fadealpha = 0;
    w.transtimer->setenabled(true);
    std::vector<int> seen;
    // The timer switches itself off at the end of the fade; the bound of 200 stops the loop if it
    // never does.
    for (int i = 0; i < 200 && w.transtimer->enabled(); ++i) {
        w.transtimer->tick();
        seen.push_back(w.alpha());
    }
    // An assert, because front() and back() below need a vector that is not empty. The 42 changes
    // from 15 to 230 add up to 215, so they are not all the same whole step.
    ASSERT_EQ(seen.size(), 43u);
    EXPECT_EQ(seen.front(), 15);
    EXPECT_EQ(seen.back(), 230);
}

TEST_F(calcwindowtest, stampleavesthetextinthepencolour) {
    QWidget boardview;
    showboard(boardview, 800, 600);

    auto& w = open();
    // Puts the window well inside the 800 by 600 board, so the stamped text falls on the bitmap.
    w.move(boardview.mapToGlobal(QPoint(100, 100)));
    type(w, "123456");
    const platform::Surface picture = w.stamppicture();
    std::set<int> colours;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) colours.insert(picture.point(x, y));
    // White and the pen colour only: no grey fringe becomes ink.
    EXPECT_EQ(colours, (std::set<int>{0xFFFFFF, 0x0000C0}));
    // Taken before the click, which hides the window. The view has the board's size, so its
    // coordinates serve as bitmap coordinates below.
    const QPoint at = boardview.mapFromGlobal(w.display->mapToGlobal(QPoint(0, 0)));
    click(w.plaats[0]);
    EXPECT_FALSE(w.isVisible());
    int ink = 0;
    for (int y = 0; y < w.display->height(); ++y)
        for (int x = 0; x < w.display->width(); ++x)
            ink += board::bitmaps.zonderruitjes.point(at.x() + x, at.y() + y) == 0x0000C0;
    EXPECT_GT(ink, 50);
    ::screenshot(board::bitmaps.papier, "calculator-stamped-board.png");
    // The view is a local of this test, so the global pointer to it must be cleared before it goes
    // out of scope.
    board::stamping.boardwidget = nullptr;
    freeboardbitmaps();
}
