// The text window on the offscreen platform: its layout at the minimum and from the settings,
// the maximised mode, resizing by the frame, typing codes, the settings round trip, hiding by
// every road, the fade, the font button, the keyboard button and the stamp onto the board.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "board/bitmaps.h"
#include "board/pool.h"
#include "board/stamp.h"
#include "board/textform.h"
#include "board/undo.h"
#include "controls/fontchooser.h"
#include "fakekolvex.h"
#include "services/globals.h"
#include "services/kbframes.h"
#include "services/kblink.h"
#include "services/langtext.h"
#include "services/settings.h"
#include "support/freshboard.h"
#include "support/freshstate.h"
#include "support/privateruntime.h"
#include "support/tempfolder.h"
#include "support/screens.h"
#include "support/toolwindowfixture.h"

using board::textform;

namespace {

// Each test gets a runtime of its own, a temporary data folder and the fixed screen set in SetUp,
// so stored sizes and pixel positions come out the same everywhere. A "next run" is played by
// dropping the window with window.reset() and calling showform(), which then has to build a new
// one from the settings.
struct textformfixture : toolwindowfixture<textform> {
    privateruntime runtime;
    tempfolder data;

    // The order matters: the state is made fresh first and the values the tests count on are
    // written last, after the base fixture has set up, so nothing done before can replace them.
    void SetUp() override {
        freshstate();
        toolwindowfixture<textform>::SetUp();
        services::folders.datafolder = data.str();
        services::folders.programfolder = data.str(); // holds no keyboard program
        services::measures.screenpixelsx = 1920;
        services::measures.screenpixelsy = 1080;
        // Sizes are stored in twips, at 15 to a pixel: the screen is 28800 x 16200 twips, and a
        // window 179 pixels wide is stored as 2685.
        services::measures.screenwidth = 1920 * 15;
        services::measures.screenheight = 1080 * 15;
        services::config.langindex = 1;
        // The stamp test compares every inked pixel with this exact value, so it has to differ
        // from the white of the paper.
        services::pen.pencolor = 0x0000C0; // dark red
    }
    // The reverse of SetUp: the base fixture is taken down while the test's state still stands,
    // and the state is reset after it, so that settings and globals do not carry over to the next
    // test.
    void TearDown() override {
        toolwindowfixture<textform>::TearDown();
        freshstate();
    }
    // The window shown again as the control panel shows it; a new one, as at the start of a
    // run, when there is none.
    textform& showform() {
        // After window.reset() this is the branch taken, so the window reads its settings anew;
        // without the reset the same window comes back with the text and size it had.
        if (!window) return open();
        window->show();
        QApplication::processEvents();
        return *window;
    }
    // Gives a control's rectangle in window coordinates, whatever parent it sits in, so that
    // controls at different depths can be compared with one set of numbers.
    QRect inside(QWidget* w) const { return QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size()); }
};

} // namespace

// With no size stored the window opens at its minimum, which follows from the 97 x 54 tool frame:
// across 7 + 34 + 97 + 34 + 7 = 179, down 7 + 28 + 36 + 54 + 7 = 132.
TEST_F(textformfixture, opensatitsminimumandstoresitssize) {
    textform& f = showform();
    EXPECT_EQ(f.toolframewidth, 97);
    EXPECT_EQ(f.toolframe->height(), 54);
    EXPECT_EQ(f.size(), QSize(179, 132));
    // Inside the 7-pixel border and the 28-pixel caption bar: the text box between the bars.
    EXPECT_EQ(inside(f.textbox), QRect(7 + 34, 7 + 28, 97, 36));
    // The tool frame sits directly below the text box and ends on the inner edge of the border: 71
    // + 54 = 125 = 132 - 7.
    EXPECT_EQ(inside(f.toolframe).topLeft(), QPoint(7 + 34, 7 + 28 + 36));
    // The side bars run over the whole inner height, beside both the text box and the tool frame:
    // 132 - 2 * 7 - 28 = 90.
    EXPECT_EQ(inside(f.plaats[0]), QRect(7, 35, 34, 90));
    EXPECT_EQ(inside(f.plaats.at(1)), QRect(7 + 34 + 97, 35, 34, 90));
    EXPECT_TRUE(f.siz->isVisible());
    // The resize frame spans the whole window, border included, so a point in it is also a point
    // in the window; the resize test below relies on that.
    EXPECT_EQ(f.siz->geometry(), QRect(0, 0, 179, 132));
    EXPECT_FALSE(f.mask().isEmpty()) << "rounded corners";
    EXPECT_EQ(f.cap->geometry(), QRect(7, 7, 165, 28));
    EXPECT_TRUE(f.textbox->hasFocus() || QApplication::focusWidget() == f.textbox);
    screenshot("textform-minimum.png");
    f.hidetext();
    EXPECT_FALSE(f.isVisible());
    // The outer size is what gets stored, in twips: 179 * 15 = 2685 and 132 * 15 = 1980.
    EXPECT_EQ(services::getsetting("t.width"), "2685");
    EXPECT_EQ(services::getsetting("t.height"), "1980");
    EXPECT_EQ(services::getsetting("t.fixed"), "0");
}

// 9000 x 4500 twips are 600 x 300 pixels outside. Less the border and caption that leaves 586 x
// 258, of which the text box gets 586 - 2 * 34 = 518 across and 258 - 54 = 204 down.
TEST_F(textformfixture, laysitselfoutfromthestoredsize) {
    services::putsetting("t.width", 9000);
    services::putsetting("t.height", 4500);
    textform& f = showform();
    EXPECT_EQ(f.size(), QSize(600, 300));
    EXPECT_EQ(inside(f.textbox), QRect(7 + 34, 35, 518, 204));
    // Once the window is wider than its minimum the tool frame keeps to the right, against the
    // right bar: 586 - 34 - 97 = 455.
    EXPECT_EQ(inside(f.toolframe).topLeft(), QPoint(7 + 455, 35 + 204));
    // Centred on the screen.
    EXPECT_EQ(f.pos(), QPoint((1920 - 600) / 2, (1080 - 300) / 2));
    // A size beyond the screen is bounded by the screen.
    window.reset();
    services::putsetting("t.width", 1e9);
    // Width and height are bounded separately: only the width was out of range, so the height
    // stays at 300 pixels.
    EXPECT_EQ(showform().size(), QSize(1920, 300));
}

TEST_F(textformfixture, maximisedcoversthescreenandcomesbackwhererestored) {
    textform& f = showform();
    // A place other than the one it opened at, so that the restore below has to bring back this
    // position and not a newly centred one.
    f.move(300, 200);
    f.settextfixed(true);
    EXPECT_EQ(f.geometry(), QRect(0, 0, 1920, 1080));
    EXPECT_FALSE(f.siz->isVisible());
    EXPECT_TRUE(f.mask().isEmpty()) << "square corners";
    // Maximised, the 7-pixel border is gone: the caption starts in the corner and takes the full
    // width, and the text box gets 1920 - 2 * 34 = 1852 by 1080 - 28 - 54 = 998.
    EXPECT_EQ(f.cap->geometry(), QRect(0, 0, 1920, 28));
    EXPECT_EQ(inside(f.textbox), QRect(34, 28, 1852, 998));
    EXPECT_EQ(inside(f.toolframe).topLeft(), QPoint(1920 - 34 - 97, 28 + 998));
    f.textbox->settext("Maximised");
    screenshot("textform-maximised.png");
    // The caption bar does not move a maximised window.
    f.capmousedown(platform::leftbutton, 100, 10);
    f.capmousemove(300, 200);
    f.capmouseup();
    EXPECT_EQ(f.pos(), QPoint(0, 0));
    f.settextfixed(false);
    EXPECT_EQ(f.geometry(), QRect(300, 200, 179, 132));
    EXPECT_TRUE(f.siz->isVisible());
    // Closing while maximised keeps the normal size; the next run opens maximised.
    f.settextfixed(true);
    f.hidetext();
    // True is stored as -1 and false as 0. The size next to it is still that of the normal window;
    // the maximised one would have been 28800 twips wide.
    EXPECT_EQ(services::getsetting("t.fixed"), "-1");
    EXPECT_EQ(services::getsetting("t.width"), "2685");
    EXPECT_EQ(services::getsetting("t.height"), "1980");
    window.reset();
    textform& next = showform();
    EXPECT_EQ(next.geometry(), QRect(0, 0, 1920, 1080));
    // This window has never been at its normal size, so the size it returns to can only come from
    // the settings.
    next.settextfixed(false);
    EXPECT_EQ(next.size(), QSize(179, 132));
}

// Drives the resize frame, the grip and the caption bar with real mouse events. Each case starts
// from the minimum window at (400, 300); the pressed point picks the edge or corner, and the
// opposite side has to stay put: the left edge pulled out by 50 gives left 350 and width 229, with
// the right side still at 579.
TEST_F(textformfixture, resizingbytheframeandthegrip) {
    textform& f = showform();
    f.move(400, 300);
    struct {
        const char* name;
        int pressx, pressy; // in the frame
        int dx, dy;         // how far the pointer goes on the screen
        QRect expected;
    } cases[] = {
        {"right edge out", 178, 60, 100, 0, QRect(400, 300, 279, 132)},
        {"bottom right corner out", 178, 131, 21, 50, QRect(400, 300, 200, 182)},
        {"left edge out", 0, 60, -50, 0, QRect(350, 300, 229, 132)},
        {"top edge out", 100, 0, 0, -40, QRect(400, 260, 179, 172)},
        {"top left corner out", 0, 0, -30, -20, QRect(370, 280, 209, 152)},
        {"left edge in beyond the minimum", 0, 60, 300, 0, QRect(400, 300, 179, 132)},
        {"right edge in beyond the minimum", 178, 60, -300, 0, QRect(400, 300, 179, 132)},
        {"bottom edge in beyond the minimum", 100, 131, 0, -200, QRect(400, 300, 179, 132)},
        {"the middle", 100, 60, 80, 80, QRect(400, 300, 179, 132)},
    };
    // A mouse event as the window system gives it: the point in the control and on the screen.
    const auto mouse = [](QWidget* control, QEvent::Type type, QPoint inside, QPoint screen) {
        // Qt names the button that changed and the buttons held as separate values: a move changes
        // none but still holds the left one, and a release changes the left one and holds none.
        const bool move = type == QEvent::MouseMove;
        const bool down = type != QEvent::MouseButtonRelease;
        QMouseEvent e(type, QPointF(inside), QPointF(screen), move ? Qt::NoButton : Qt::LeftButton,
                      down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        // sendEvent delivers before it returns, so the geometry can be checked straight after
        // without running the event loop.
        QCoreApplication::sendEvent(control, &e);
    };
    const QPoint home(400, 300);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.setGeometry(400, 300, 179, 132);
        // The previous case left the controls laid out for its own size; this places them for the
        // starting size again before the press.
        f.textlayout(false);
        ASSERT_EQ(f.geometry(), QRect(400, 300, 179, 132));
        const QPoint pressed = f.pos() + QPoint(c.pressx, c.pressy);
        mouse(f.siz, QEvent::MouseButtonPress, QPoint(c.pressx, c.pressy), pressed);
        EXPECT_FALSE(f.textbox->isVisible()) << "controls hidden while dragging";
        // The pointer moves in five steps, every event taken late, as by a busy window: each was
        // measured in the frame as it stood at the press, though a left or top edge moved it.
        for (int step = 1; step <= 5; ++step) {
            // Multiplying before dividing makes the last step land exactly on the full distance:
            // 21 pixels go 4, 8, 12, 16, 21.
            const QPoint screen = pressed + QPoint(c.dx * step / 5, c.dy * step / 5);
            mouse(f.siz, QEvent::MouseMove, screen - home, screen);
        }
        if (std::string(c.name) == "right edge out") screenshot("textform-resizing.png");
        const QPoint released = pressed + QPoint(c.dx, c.dy);
        // The local point is still taken from the starting position. For the top left corner it is
        // (-30, -20), though the frame itself has by then moved to (370, 280).
        mouse(f.siz, QEvent::MouseButtonRelease, released - home, released);
        EXPECT_EQ(f.geometry(), c.expected);
        EXPECT_TRUE(f.textbox->isVisible());
        // What surrounds the text box is fixed: 82 = 2 * 7 + 2 * 34 across, and 42 = 2 * 7 + 28
        // plus the 54 of the tool frame down. The right edge pulled out gives 279 - 82 = 197 by
        // 36.
        EXPECT_EQ(inside(f.textbox).size(), QSize(c.expected.width() - 82, c.expected.height() - 42 - 54));
    }
    // The grip hands its events on to the frame.
    f.setGeometry(400, 300, 179, 132);
    f.textlayout(false);
    const QPoint grip = f.sizb->pos();
    const QPoint onscreen = f.pos() + grip;
    mouse(f.sizb, QEvent::MouseButtonPress, QPoint(30, 30), onscreen + QPoint(30, 30));
    // The points are in the grip's own coordinates, and only their difference counts: (30, 20)
    // makes 179 x 132 into 209 x 152, and the grip travels along with the corner.
    mouse(f.sizb, QEvent::MouseMove, QPoint(60, 50), onscreen + QPoint(60, 50));
    mouse(f.sizb, QEvent::MouseButtonRelease, QPoint(60, 50), onscreen + QPoint(60, 50));
    EXPECT_EQ(f.pos(), home);
    EXPECT_EQ(f.size(), QSize(209, 152));
    EXPECT_EQ(f.sizb->pos(), grip + QPoint(30, 20));
    // Dragging by the caption bar moves the window and keeps its size: the caption's own events,
    // with the point in the bar and on the screen, as the window system gives them.
    const QPoint at = f.pos();
    const auto caption = [&](QEvent::Type type, QPoint inside, Qt::MouseButton button, Qt::MouseButtons held) {
        // The screen point is built on the position saved before the drag, so it does not shift
        // when the window moves under the pointer.
        QMouseEvent e(type, QPointF(inside), QPointF(at + f.cap->pos() + inside), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(f.cap, &e);
    };
    caption(QEvent::MouseButtonPress, QPoint(20, 10), Qt::LeftButton, Qt::LeftButton);
    // From (20, 10) to (70, 5) is 50 right and 5 up, which takes the window from (400, 300) to
    // (450, 295).
    caption(QEvent::MouseMove, QPoint(70, 5), Qt::NoButton, Qt::LeftButton);
    caption(QEvent::MouseButtonRelease, QPoint(70, 5), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(f.geometry(), QRect(450, 295, 209, 152));
}

// The zones count from left to right and from top to bottom, 1 to 9. The last column is 178, so x
// = 179 lies just outside and gives 0.
TEST_F(textformfixture, sizezonesoftheframe) {
    textform& f = showform();
    ASSERT_EQ(f.siz->size(), QSize(179, 132));
    struct {
        double x, y;
        int zone;
    } cases[] = {{0, 0, 1},    {100, 0, 2}, {178, 0, 3},   {0, 60, 4},    {100, 60, 5},
                 {178, 60, 6}, {0, 131, 7}, {100, 131, 8}, {178, 131, 9}, {179, 10, 0}};
    for (const auto& c : cases) EXPECT_EQ(f.sizezone(c.x, c.y), c.zone) << c.x << "," << c.y;
}

TEST_F(textformfixture, typedandpastedcodes) {
    textform& f = showform();
    f.textbox->setFocus();
    QTest::keyClicks(f.textbox, "x#41;y");
    EXPECT_EQ(f.textbox->text(), "xAy");
    EXPECT_EQ(f.textbox->textCursor().position(), 3);
    f.textbox->settext("");
    // The insertion brings both codes in together, unlike the key clicks above, where each code is
    // converted when its ";" arrives.
    f.textbox->insertPlainText("#41;#42;");
    EXPECT_EQ(f.textbox->text(), "AB");
    EXPECT_EQ(f.textbox->textCursor().position(), 2);
    struct {
        int caret;
        int expected;
    } carets[] = {{8, 5}, {4, 3}, {2, 2}};
    // The code takes four characters and leaves one: a caret behind it moves back by three (8 to
    // 5), one inside it ends up just after the A (4 to 3), and one before it stays (2).
    for (const auto& c : carets) {
        // The text arrives whole with the caret where the case puts it, then changes once.
        auto change = f.textbox->change;
        // The handler is taken off while the text and caret are put in place; otherwise the code
        // would be converted by settext, before the caret stands where the case wants it.
        f.textbox->change = nullptr;
        f.textbox->settext("ab#41;cd");
        QTextCursor cursor = f.textbox->textCursor();
        cursor.setPosition(c.caret);
        f.textbox->setTextCursor(cursor);
        f.textbox->change = change;
        f.textchange();
        EXPECT_EQ(f.textbox->text(), "abAcd");
        EXPECT_EQ(f.textbox->textCursor().position(), c.expected) << c.caret;
    }
    f.textbox->settext("");
    QTest::keyClicks(f.textbox, "#e9;#80;");
    f.textbox->insertPlainText(QString::fromUtf8("\xF0\x9D\x9C\x8B"));
    QTest::keyClicks(f.textbox, "#41;");
    EXPECT_EQ(f.textbox->text(), "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x9C\x8B"
                                 "A");
    // Two characters, one symbol of two units and the A make 2 + 2 + 1 = 5; a caret counted in
    // whole characters would have ended at 4, before the A.
    EXPECT_EQ(f.textbox->textCursor().position(), 5) << "the caret after the A (the symbol is two UTF-16 units)";
}

TEST_F(textformfixture, textandfontcomebackinthenextrun) {
    textform& f = showform();
    // The text holds what a settings file could easily spoil: line breaks, a tab, a letter outside
    // ASCII, and "#" signs that have no ";" after them and so must stay as they are.
    const std::string text = "Nr #5\nline two\n\tindented \xC3\xA9 #";
    f.textbox->settext(text);
    f.textfont.fontname = "Liberation Serif";
    f.textfont.fontsize = 26.25;
    f.textfont.fontbold = true;
    f.textfont.fontitalic = true;
    f.textcharset = 0;
    f.applytextfont();
    f.hidetext();
    EXPECT_EQ(services::getsetting("t.fontname"), "Liberation Serif");
    // The size is stored as a whole number, so 26.25 comes back as 26 in the next run.
    EXPECT_EQ(services::getsetting("t.fontsize"), "26");
    // Bold counts 1 and italic 2.
    EXPECT_EQ(services::getsetting("t.fontspc"), "3");
    EXPECT_EQ(services::getsetting("t.fontcharset"), "0");
    // Through the settings file, as between two runs.
    services::savesettings();
    // Emptying the settings in memory between saving and loading proves that the values below come
    // from the file.
    services::resetsettings();
    services::loadsettings();
    window.reset();
    textform& next = showform();
    EXPECT_EQ(next.textbox->text(), text);
    EXPECT_EQ(next.textfont.fontname, "Liberation Serif");
    EXPECT_EQ(next.textfont.fontsize, 26);
    EXPECT_TRUE(next.textfont.fontbold);
    EXPECT_TRUE(next.textfont.fontitalic);
    EXPECT_FALSE(next.textfont.fontunderline);
    EXPECT_EQ(next.textcharset, 0);
    EXPECT_EQ(next.textbox->font().family(), "Liberation Serif");
    EXPECT_TRUE(next.textbox->font().bold());
    next.setGeometry(next.x(), next.y(), 600, 260);
    next.textlayout(false);
    screenshot("textform-largefont.png");
}

// Each setting is judged by itself: a bad size gives 26.25 and a bad character set gives 1, while
// the stored font name is still used. An unreadable style means no bold, and 99 becomes 7, which
// includes bold.
TEST_F(textformfixture, settingsthetextboxcannottakeareignored) {
    struct {
        const char* name;
        const char* size;
        const char* charset;
        const char* style;
        double expectedsize;
        int expectedcharset;
        bool bold;
    } cases[] = {
        {"", "", "", "", 26.25, 1, false}, // nothing stored: Arial 26.25
        {"DejaVu Sans", "12", "238", "1", 12, 238, true},
        {"DejaVu Sans", "-3!", "300", "99", 26.25, 1, true}, // style bounded to 7
        {"DejaVu Sans", "1e9", "-1", "x", 26.25, 1, false},
        {"DejaVu Sans", "0", "2.5", "2", 26.25, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.size) + " " + c.charset);
        services::resetsettings();
        services::putsetting("t.fontname", c.name);
        services::putsetting("t.fontsize", c.size);
        services::putsetting("t.fontcharset", c.charset);
        services::putsetting("t.fontspc", c.style);
        // The window has to be built again for each case, since one that already exists would come
        // back with the font of the case before.
        window.reset();
        textform& f = showform();
        EXPECT_EQ(f.textfont.fontname, *c.name ? c.name : "Arial");
        EXPECT_DOUBLE_EQ(f.textfont.fontsize, c.expectedsize);
        EXPECT_EQ(f.textcharset, c.expectedcharset);
        EXPECT_EQ(f.textfont.fontbold, c.bold);
    }
}

TEST_F(textformfixture, everyroadouthidesandsaves) {
    struct {
        const char* name;
        std::function<void(textform&)> leave;
    } roads[] = {
        {"Esc", [](textform& f) { QTest::keyClick(f.textbox, Qt::Key_Escape); }},
        {"Alt+F4 in the text box", [](textform& f) { QTest::keyClick(f.textbox, Qt::Key_F4, Qt::AltModifier); }},
        {"Alt+F4 on the window", [](textform& f) { QTest::keyClick(&f, Qt::Key_F4, Qt::AltModifier); }},
        {"close button", [](textform& f) { f.closebut->click(); }},
        {"close request", [](textform& f) { f.close(); }},
        {"hidden from outside", [](textform& f) { f.hide(); }},
    };
    int n = 0;
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        textform& f = showform();
        EXPECT_TRUE(f.activated);
        // Every road gets a text of its own, so that a text stored by an earlier road cannot pass
        // for this one's.
        const std::string text = "road " + std::to_string(++n);
        f.textbox->settext(text);
        road.leave(f);
        QApplication::processEvents();
        EXPECT_FALSE(f.isVisible());
        EXPECT_FALSE(f.activated);
        EXPECT_FALSE(f.transtimer->enabled());
        EXPECT_EQ(services::getsetting("t.text"), text);
        EXPECT_EQ(f.textbox->text(), text) << "the window keeps its text";
    }
    // Ctrl+A selects the whole text and types nothing.
    textform& f = showform();
    f.textbox->settext("abc");
    QTest::keyClick(f.textbox, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(f.textbox->textCursor().selectedText(), "abc");
    EXPECT_EQ(f.textbox->text(), "abc");
}

TEST_F(textformfixture, fadesinonitstimer) {
    textform& f = showform();
    EXPECT_TRUE(f.transtimer->enabled());
    // From here on only the calls to fadetick below move the fade; a tick of the timer in between
    // would upset the count.
    f.transtimer->setenabled(false);
    // The window starts transparent; on a slow machine its timer may already have ticked
    // while the window came up, so where the fade stands must be a step of the fade from 0.
    const int shownalpha = services::pen.fadealpha;
    services::pen.fadealpha = 0;
    std::vector<int> alphas;
    // The limit of 60 ticks ends the loop if the fade never gets to 230, so that the test fails on
    // the count instead of hanging.
    for (int tick = 0; tick < 60 && (alphas.empty() || alphas.back() < 230); ++tick) {
        f.fadetick();
        alphas.push_back(services::pen.fadealpha);
    }
    ASSERT_EQ(alphas.size(), 51u);
    // The steps shrink as the window gets more opaque: 15, 14, 13, 12, 12, 11, and so on, until
    // the 51st lands exactly on 230.
    EXPECT_EQ(std::vector<int>(alphas.begin(), alphas.begin() + 6), (std::vector<int>{15, 29, 42, 54, 66, 77}));
    EXPECT_EQ(alphas.back(), 230);
    EXPECT_EQ(f.alpha(), 230);
    EXPECT_TRUE(shownalpha == 0 || std::find(alphas.begin(), alphas.end(), shownalpha) != alphas.end()) << shownalpha;
}

TEST_F(textformfixture, fontbuttonopensthechooseronthetextfont) {
    textform& f = showform();
    f.textfont.fontname = "DejaVu Sans";
    f.textfont.fontsize = 20;
    f.applytextfont();
    // The window counts as fully faded in, so that the 0 at the end can only come from the fade
    // being started over.
    services::pen.fadealpha = 230;
    bool checked = false;
    // Set before the click because fontbutclick does not return until the chooser is closed. The
    // checks in here are EXPECT and not ASSERT: leaving early would skip the closing call, and the
    // click would wait on.
    QTimer::singleShot(50, [&] {
        controls::fontchooser& chooser = controls::fontsform();
        EXPECT_TRUE(chooser.isVisible());
        // The chooser works on pointers to the window's own fields, so the window has to outlive
        // it; once it has closed, the target is null again.
        EXPECT_EQ(controls::fontchoice.fonttarget, &f.textfont);
        EXPECT_EQ(controls::fontchoice.fonttargetcharset, &f.textcharset);
        EXPECT_EQ(chooser.papier->surface.fontname, "DejaVu Sans");
        EXPECT_EQ(f.alpha(), 0) << "transparent while the chooser shows";
        EXPECT_FALSE(f.transtimer->enabled());
        chooser.papier->surface.fontsize = 36;
        chooser.papier->surface.fontbold = true;
        checked = true;
        chooser.closefontchooser(true);
    });
    f.fontbutclick();
    EXPECT_TRUE(checked);
    EXPECT_EQ(f.textfont.fontsize, 36);
    EXPECT_TRUE(f.textfont.fontbold);
    // 36 points at 96 dots to the inch are 36 * 96 / 72 = 48 pixels.
    EXPECT_EQ(f.textbox->font().pixelSize(), 48);
    EXPECT_EQ(controls::fontchoice.fonttarget, nullptr);
    EXPECT_TRUE(f.transtimer->enabled()) << "fades in again";
    EXPECT_EQ(services::pen.fadealpha, 0);
}

TEST_F(textformfixture, keyboardbuttonconfiguresthentoggles) {
    fakekolvex keyboard(services::kbsocketpath());
    keyboard.serve();
    for (int i = 0; i < 400 && !keyboard.listening(); ++i) QTest::qWait(5);
    ASSERT_TRUE(keyboard.listening());
    textform& f = showform();
    f.textfont.fontname = "Liberation Serif";
    f.textcharset = 0;
    f.kbclick();
    f.kbclick();
    f.kbclick();
    f.hidetext();
    showform();
    // Hiding the window also ends the keyboard's configured state, so this click sends the full
    // configuration again and not a toggle. The five messages are configure, toggle, toggle, hide,
    // configure.
    f.kbclick();
    const std::vector<std::string> got = keyboard.received();
    ASSERT_EQ(got.size(), 5u);
    const std::string tail = "visible:1;font:\"Liberation Serif\";charset:0;keyboard:0;";
    for (std::size_t i : {0u, 4u}) {
        // The sizes are unsigned: with a message shorter than the tail, the subtraction below
        // would wrap round to a huge position.
        ASSERT_GE(got[i].size(), tail.size());
        EXPECT_EQ(got[i].substr(got[i].size() - tail.size()), tail) << got[i];
    }
    EXPECT_EQ(got[1], "Etoggle");
    EXPECT_EQ(got[2], "Etoggle");
    EXPECT_EQ(got[3], "Ehide");
}

// Takes the picture of the text, stamps it, and compares the whole board pixel by pixel: pen
// colour where the picture has ink, the old board everywhere else, and the old board throughout
// after one undo.
TEST_F(textformfixture, stampsthetextasshownontheboard) {
    services::measures.boardwidth = 800;
    services::measures.boardheight = 600;
    board::vulleegpapierhook = nullptr;
    // The board takes its size from the two measures above, so they have to be set before this
    // call.
    board::sizeboard();
    board::makeundobase();
    board::newboard();
    QWidget boardview;
    boardview.setGeometry(0, 0, 800, 600);
    boardview.show();
    board::stamping.boardwidget = &boardview;

    textform& f = showform();
    f.setGeometry(100, 100, 500, 200);
    f.textlayout(false);
    f.textfont.fontname = "DejaVu Sans";
    f.textfont.fontsize = 28;
    f.applytextfont();
    f.textbox->settext("Stamp \xC3\xA9 #41;");
    f.textbox->selectAll(); // neither selection nor caret reaches the board
    f.setalpha(230);
    const platform::Surface before = board::bitmaps.papier;
    const platform::Surface picture = f.textpicture();
    int ink = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const int p = picture.point(x, y);
            if (p == platform::white) continue;
            ++ink;
            // White is what the stamp leaves out, so each other pixel of the picture reaches the
            // board; a half-tone at the edge of a letter would show there as a fringe.
            ASSERT_EQ(p, services::pen.pencolor) << "no antialiased or selected pixel at " << x << "," << y;
        }
    // An empty picture would pass all the comparisons below, so there has to be a fair amount of
    // ink.
    EXPECT_GT(ink, 200);
    // Worked out before the stamp, while the window is still showing, because placeonboard hides
    // it.
    const QPoint at = boardview.mapFromGlobal(f.textbox->mapToGlobal(QPoint(0, 0)));
    board::undo.undotaken = false;
    f.placeonboard();
    EXPECT_FALSE(f.isVisible());
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            const bool under =
                x >= at.x() && y >= at.y() && x < at.x() + picture.width() && y < at.y() + picture.height();
            const int p = board::bitmaps.papier.point(x, y);
            // The order of the test matters: "under" keeps the picture from being read at points
            // outside it.
            if (under && picture.point(x - at.x(), y - at.y()) != platform::white)
                ASSERT_EQ(p, services::pen.pencolor) << x << "," << y;
            else
                ASSERT_EQ(p, before.point(x, y)) << x << "," << y;
        }
    ::screenshot(board::bitmaps.papier, "textform-stamped-board.png");
    board::oeps(board::oepsundo);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) ASSERT_EQ(board::bitmaps.papier.point(x, y), before.point(x, y)) << x << "," << y;
    // The board view is a local of this test, so the pointer to it must be gone before the test
    // ends and the view with it.
    board::stamping.boardwidget = nullptr;
    freeboardbitmaps();
}

TEST_F(textformfixture, alongpastearrivesconvertedandwhole) {
    textform& f = showform();
    std::string paste, expected;
    for (int i = 0; i < 20000; ++i) {
        paste += i % 3 ? "#41;" : "#e9;";
        expected += i % 3 ? "A" : "\xC3\xA9";
        // A line break after every 50 codes makes 400 of them, so that the conversion also has to
        // work across lines. The paste comes to 80000 + 400 + 20000 = 100400 characters.
        if (i % 50 == 49) {
            paste += "\n";
            expected += "\n";
        }
    }
    paste += std::string(20000, 'x');
    expected += std::string(20000, 'x');
    ASSERT_GE(paste.size(), 100000u);
    QElapsedTimer clock;
    clock.start();
    f.textbox->insertPlainText(QString::fromStdString(paste));
    // The time is only recorded and not judged, as it depends on the machine.
    RecordProperty("milliseconds", std::to_string(clock.elapsed()));
    EXPECT_EQ(f.textbox->text(), expected);
    // Qt counts the closing paragraph mark as a character, so the last caret position is one less
    // than the count: here 20000 + 400 + 20000 = 40400.
    EXPECT_EQ(f.textbox->textCursor().position(), f.textbox->document()->characterCount() - 1);
}
