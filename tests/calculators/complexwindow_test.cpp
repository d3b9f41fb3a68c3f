// The complex-number calculator window on the offscreen platform: boxes, steppers, buttons,
// the keyboard link, hiding during a held stepper, the stamp.
#include "calculators/complexwindow.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QTest>
#include <QTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../services/fakekolvex.h"
#include "board/bitmaps.h"
#include "calculators/mandelform.h"
#include "controls/iconstore.h"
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
#include "support/touch.h"
#include "complexfixture.h"

using namespace calculators;

namespace {

class complexwindowtest : public complexfixture {
protected:
    // The window made anew over an empty settings store, as at the first start.
    complexwindow& fresh() {
        window.reset();
        cmp = {};
        services::resetsettings();
        services::settings.settingsstore = "\t";
        services::settings.settingsloaded = true;
        auto& w = open();
        w.activateWindow();
        QApplication::processEvents();
        return w;
    }
    // Input box n in the order Enter walks them: re(0), im(0), md(0), ag(0), re(1)...
    static QLineEdit* inputbox(complexwindow& w, int n) {
        const std::array<QLineEdit*, 3>* kinds[4] = {&w.re, &w.im, &w.md, &w.ag};
        return (*kinds[n % 4])[static_cast<std::size_t>(n / 4)];
    }
    // Touches a box and types into it; the box keeps the focus.
    void typein(QLineEdit* box, const char* typed) {
        EXPECT_TRUE(touch::within(touch::tap(box), box));
        QApplication::processEvents();
        ASSERT_TRUE(box->hasFocus());
        box->selectAll();
        touch::type(typed);
    }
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
    QTest::mouseRelease(w.pm[6], Qt::LeftButton, {}, QPoint(3, 3)); // the finger lifts
    EXPECT_EQ(QGuiApplication::mouseButtons(), Qt::NoButton);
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
    // The finger lifts, as it does on a board: the toolkit holds the button down until a release
    // comes, and the next test's first press would meet it still down.
    QTest::mouseRelease(w.pm[0], Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(QGuiApplication::mouseButtons(), Qt::NoButton);
}

// A value typed into a box and then a touched button: the button works on the typed value,
// although the box never lost the focus (picture buttons do not take it).
TEST_F(complexwindowtest, touchedbuttonsworkonthetypedvalue) {
    struct typedcase {
        const char* name;
        int operation;                                    // tapped first; -1 none
        std::vector<std::pair<int, const char*>> entered; // input box (re0, im0, md0, ag0, re1...) left with Enter
        int typedbox;                                     // typed last, keeps the focus
        const char* typed;
        const char* shown; // what the typed box shows afterwards ("" when the window went)
        std::function<QWidget*(complexwindow&)> button;
        std::function<void(complexwindow&)> check;
    };
    const std::vector<typedcase> cases = {
        {"product",
         -1,
         {{0, "3"}, {1, "4"}, {4, "1"}},
         5,
         "-2",
         "-2",
         [](complexwindow& w) { return w.fbut[2]; },
         [](complexwindow&) {
             EXPECT_NEAR(cmp.cvalue[2].re, 11, 1e-9);
             EXPECT_NEAR(cmp.cvalue[2].im, -2, 1e-9);
         }},
        {"sum",
         -1,
         {{0, "3"}, {4, "1"}},
         0,
         "2*5",
         "10",
         [](complexwindow& w) { return w.fbut[0]; },
         [](complexwindow&) { EXPECT_DOUBLE_EQ(cmp.cvalue[2].re, 11); }},
        {"store",
         0,
         {{0, "3"}, {4, "1"}},
         4,
         "5",
         "5",
         [](complexwindow& w) { return w.gb[0]; },
         [](complexwindow&) { EXPECT_DOUBLE_EQ(cmp.cmemory[0].re, 8); }},
        {"c3 into c2",
         0,
         {{0, "3"}, {4, "1"}},
         0,
         "10",
         "10",
         [](complexwindow& w) { return w.gb[7]; },
         [](complexwindow&) { EXPECT_DOUBLE_EQ(cmp.cvalue[1].re, 11); }},
        {"clear c2",
         0,
         {{4, "1"}},
         0,
         "6",
         "6",
         [](complexwindow& w) { return w.gb[9]; },
         [](complexwindow&) {
             EXPECT_DOUBLE_EQ(cmp.cvalue[0].re, 6);
             EXPECT_FALSE(cmp.cvalue[1].valid);
         }},
        {"real stepper",
         -1,
         {},
         0,
         "3.7",
         "3.8",
         [](complexwindow& w) { return w.pm[0]; },
         [](complexwindow&) { EXPECT_DOUBLE_EQ(cmp.cvalue[0].re, 3.8); }},
        {"modulus stepper",
         -1,
         {{0, "1"}},
         6,
         "2",
         "1.9",
         [](complexwindow& w) { return w.pm[13]; },
         [](complexwindow&) { EXPECT_NEAR(cmp.cvalue[1].mod, 1.9, 1e-12); }},
        {"show button",
         -1,
         {},
         1,
         "4",
         "4",
         [](complexwindow& w) { return w.pbut[0]; },
         [](complexwindow&) {
             EXPECT_DOUBLE_EQ(cmp.cvalue[0].im, 4);
             EXPECT_FALSE(cmp.shown[0]);
         }},
        {"close button",
         -1,
         {},
         4,
         "7",
         "",
         [](complexwindow& w) { return w.closebut; },
         [](complexwindow& w) {
             EXPECT_FALSE(w.isVisible());
             EXPECT_EQ(services::getsetting("cmp.re1"), "7");
         }},
        {"stamp bar",
         -1,
         {},
         0,
         "9",
         "",
         [](complexwindow& w) { return w.plaats[0]; },
         [](complexwindow& w) {
             EXPECT_FALSE(w.isVisible());
             EXPECT_EQ(services::getsetting("cmp.re0"), "9");
         }},
    };
    for (const typedcase& c : cases) {
        SCOPED_TRACE(c.name);
        auto& w = fresh();
        if (c.operation >= 0) touch::tap(w.fbut[static_cast<std::size_t>(c.operation)]);
        for (const auto& [n, value] : c.entered) enter(inputbox(w, n), value);
        QLineEdit* typedbox = inputbox(w, c.typedbox);
        typein(typedbox, c.typed);
        QWidget* button = c.button(w);
        EXPECT_TRUE(touch::within(touch::tap(button), button)) << "the button does not take a touch at its place";
        c.check(w);
        // The box shows the typed value worked out, not the number it had before.
        if (w.isVisible()) {
            EXPECT_EQ(text(typedbox), c.shown);
        }
    }
}

// A quick tap on a stepper (press and release arriving together) makes one step and leaves no
// repeat behind: the number stays where the step put it.
TEST_F(complexwindowtest, tappedstepperstepsonce) {
    auto& w = fresh();
    enter(w.re[0], "3.7");
    enter(w.im[0], "1.2");
    enter(w.re[1], "25");
    enter(w.im[1], "-0.05");
    for (int p = 0; p < 16; ++p) {
        SCOPED_TRACE("stepper " + std::to_string(p));
        const auto k = static_cast<std::size_t>(p / 8);
        const int part = (p % 8) / 2;
        const double sign = p % 2 == 0 ? 1 : -1;
        const complexnumber before = cmp.cvalue[k];
        const double parts[4] = {before.re, before.im, before.mod, before.arg};
        const double expected = parts[part] + sign * cmp.stepsize[k][static_cast<std::size_t>(part)];
        QWidget* hit = touch::tap(w.pm[static_cast<std::size_t>(p)]);
        EXPECT_TRUE(touch::within(hit, w.pm[static_cast<std::size_t>(p)]));
        EXPECT_FALSE(w.ditimer->enabled());
        const complexnumber& after = cmp.cvalue[k];
        const double now[4] = {after.re, after.im, after.mod, after.arg};
        EXPECT_NEAR(now[part], expected, 1e-9 * std::max(1.0, std::fabs(expected)));
    }
    const complexnumber c1 = cmp.cvalue[0], c2 = cmp.cvalue[1];
    QTest::qWait(350);
    EXPECT_EQ(cmp.cvalue[0].re, c1.re);
    EXPECT_EQ(cmp.cvalue[0].im, c1.im);
    EXPECT_EQ(cmp.cvalue[1].re, c2.re);
    EXPECT_EQ(cmp.cvalue[1].im, c2.im);
    // A stepper held by the finger still repeats, and its release ends the repeat.
    touch::press(w.pm[0]);
    EXPECT_TRUE(w.ditimer->enabled());
    touch::release(w.pm[0]);
    EXPECT_FALSE(w.ditimer->enabled());
}

// The plot and the formula lines of one stamp are one change on the board: one undo takes
// them all back.
TEST_F(complexwindowtest, oneundotakesthestampback) {
    QWidget boardview;
    showboard(boardview, 1400, 900);
    auto& w = open();
    w.move(boardview.mapToGlobal(QPoint(150, 100)));
    enter(w.re[0], "2");
    enter(w.im[0], "1");
    enter(w.re[1], "1");
    enter(w.im[1], "-3");
    click(w.fbut[0]);
    touch::tap(w.plaats[1]);
    ASSERT_FALSE(w.isVisible());
    const platform::Surface& ink = board::bitmaps.zonderruitjes;
    auto inked = [&] {
        int n = 0;
        for (int y = 0; y < ink.height(); ++y)
            for (int x = 0; x < ink.width(); ++x) n += ink.point(x, y) != 0xFFFFFF;
        return n;
    };
    EXPECT_GT(inked(), 1000);
    board::oeps(board::oepsundo);
    EXPECT_EQ(inked(), 0);
    board::stamping.boardwidget = nullptr;
    freeboardbitmaps();
}

// Opened from the panel, the window is built in one turn of the window's thread, its faces are
// painted over the next few and it is shown in the last: the loop turns in between, and the
// window shows exactly as one built and shown at once.
TEST_F(complexwindowtest, afirstopeningspreadoverturnslooksasoneshownatonce) {
    // A first opening from a fresh start, the turns of the loop counted until the window shows;
    // then it is looked at and closed.
    auto firstopening = [this](const std::function<void()>& open) {
        window.reset();
        complexentry().unload();
        cmp = {};
        services::resetsettings();
        services::settings.settingsstore = "\t";
        services::settings.settingsloaded = true;
        int turnsbeforeshown = 0;
        bool shown = false;
        QImage picture;
        QTimer turn;
        turn.setInterval(0);
        QObject::connect(&turn, &QTimer::timeout, [&] {
            complexwindow* c = complexslot.loaded() ? &complexslot.get() : nullptr;
            if (!c || !c->isVisible()) {
                if (!shown) ++turnsbeforeshown;
                return;
            }
            if (shown) return;
            shown = true;
            QApplication::processEvents();
            picture = c->grab().toImage().convertToFormat(QImage::Format_RGB32);
            c->hidecomplex();
        });
        turn.start();
        QTimer safety;
        safety.setSingleShot(true);
        QObject::connect(&safety, &QTimer::timeout, [] { QApplication::closeAllWindows(); });
        safety.start(60000);
        open();
        EXPECT_TRUE(shown);
        complexentry().unload();
        return std::pair{picture, turnsbeforeshown};
    };
    // The program's panel has its icons before any tool window opens.
    controls::iconstore();
    const auto [atonce, turnsatonce] = firstopening([] { complexslot.show(); });
    const auto [inturns, turns] = firstopening([] { showcalculatorandfractals(); });
    EXPECT_EQ(turnsatonce, 0);
    // The building, each part of the faces and the showing each took a turn of their own.
    EXPECT_GE(turns, 5);
    ASSERT_FALSE(atonce.isNull());
    ASSERT_EQ(inturns.size(), atonce.size());
    EXPECT_TRUE(inturns == atonce);
    EXPECT_FALSE(complexslot.loaded());
}
