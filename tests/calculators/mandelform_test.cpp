// The fractal window on the offscreen platform: the inputs and their bounds, the colour
// toggles, drawing, "back" and the beeps, keys and closing, the keyboard link, settings, the
// zoom box, the explanation, the stamp, and the hand-over with the complex calculator.
#include "calculators/mandelform.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../services/fakekolvex.h"
#include "board/bitmaps.h"
#include "board/clipboard.h"
#include "board/pool.h"
#include "board/stamp.h"
#include "board/undo.h"
#include "calculators/complexwindow.h"
#include "controls/buttons.h"
#include "controls/message.h"
#include "services/globals.h"
#include "services/kbframes.h"
#include "services/langtext.h"
#include "services/numtext.h"
#include "services/settings.h"
#include "services/windowport.h"
#include "support/freshboard.h"
#include "support/screens.h"
#include "support/tempfolder.h"
#include "support/toolwindowfixture.h"
#include "support/touch.h"
#include "calcfixture.h"

using namespace calculators;

namespace {

class mandelformtest : public calculatorfixture<mandelform> {
protected:
    void SetUp() override {
        calculatorfixture<mandelform>::SetUp();
        services::filltrigtables();
        frac = {};
    }
    void TearDown() override {
        calculatorfixture<mandelform>::TearDown();
        frac = {};
        cmp = {};
    }
    // Works the drawing's slices to its end (the test stands in for the 1 ms timer).
    static void finish(mandelform& w) {
        for (int i = 0; i < 2000000 && w.engine.drawing(); ++i) {
            w.fractaltimer();
            if (w.engine.drawing()) QThread::usleep(200);
        }
        ASSERT_FALSE(w.engine.drawing());
    }
    void type(QLineEdit* box, const std::string& text) {
        box->setFocus();
        box->selectAll();
        box->setText(QString::fromStdString(text));
    }
    static std::string text(const QLineEdit* b) { return b->text().toStdString(); }
};

} // namespace

TEST_F(mandelformtest, firstdrawingatload) {
    auto& w = open();
    EXPECT_EQ(w.W, 489);
    EXPECT_EQ(w.thefield->width(), 489);
    EXPECT_EQ(w.engine.historyindex, 0);
    finish(w);
    EXPECT_FALSE(w.DrawTimer->enabled());
    EXPECT_EQ(w.DrawingLight->fillcolor, 0);
    EXPECT_FALSE(w.timbox->isHidden());
    EXPECT_EQ(w.timbox->x() + w.timbox->width(), w.W);
    EXPECT_EQ(w.timbox->y() + w.timbox->height(), w.W);
    EXPECT_EQ(frac.beeps, 1); // the end of the drawing
    // The picture: the set's inside is black, the corners take palette colours.
    EXPECT_EQ(w.thefield->surface.point(w.W / 2 - 40, w.W / 2), 0);
    EXPECT_NE(w.thefield->surface.point(2, 2), 0);
    EXPECT_EQ(text(w.inputs[0]), "64");
    EXPECT_EQ(text(w.inputs[3]), "-2");
    EXPECT_FALSE(w.inputs[1]->isEnabled());
    EXPECT_EQ(w.choice[0]->tag, "031Mandelbrot");
    screenshot("fractal-default.png");
}

TEST_F(mandelformtest, inputsareevaluatedandbounded) {
    struct row {
        int input;
        const char* typed;
        const char* shown;
    } rows[] = {
        {0, "3", "3"},      {0, "2.5", "3"},   {0, "0", "1"},
        {0, "1000", "999"}, {0, "-3!", "1"},   {7, "pi/2", "1.5707963267949"},
        {5, "3", "2"},      {1, "abc", "0"},   {2, "-7", "-2"},
        {7, "2.5", "2.5"},  {7, "0", "1"},     {7, "101", "100"},
        {4, "((", "0"},     {3, "1e400", "0"},
    };
    auto& w = open();
    for (const row& r : rows) {
        for (int i = 0; i < 8; ++i) w.inputs[static_cast<std::size_t>(i)]->setText(i == 0 ? "64" : i >= 5 ? "2" : "-2");
        w.inputs[7]->setText("2");
        w.inputs[static_cast<std::size_t>(r.input)]->setText(r.typed);
        w.readfractalinputs();
        EXPECT_EQ(text(w.inputs[static_cast<std::size_t>(r.input)]), r.shown) << r.input << " " << r.typed;
    }
    // Equal ends are pushed apart by the smallest step their texts show, never past 2.
    w.inputs[3]->setText("2");
    w.inputs[5]->setText("2");
    w.inputs[4]->setText("-2");
    w.inputs[6]->setText("-2");
    w.readfractalinputs();
    EXPECT_EQ(text(w.inputs[3]), "1.99999999999999");
    EXPECT_EQ(text(w.inputs[5]), "2");
    EXPECT_EQ(text(w.inputs[4]), "-2");
    EXPECT_EQ(text(w.inputs[6]), "-1.99999999999999");
    // A range typed in reverse order is drawn and shown in order.
    w.inputs[3]->setText("1");
    w.inputs[5]->setText("-1");
    w.inputs[4]->setText("-2");
    w.inputs[6]->setText("2");
    w.requestdrawing();
    EXPECT_EQ(w.engine.settings.fromx, -1);
    EXPECT_EQ(w.engine.settings.tox, 1);
    EXPECT_EQ(text(w.inputs[3]), "-1");
    EXPECT_EQ(text(w.inputs[5]), "1");
    EXPECT_TRUE(w.isVisible());
}

// A value typed into an input, which keeps the focus, and then "draw" touched at its place:
// the drawing is made with the typed value.
TEST_F(mandelformtest, drawtouchedworksonthetypedinput) {
    struct typedcase {
        int input;
        const char* typed;
        std::function<double(const fractalsettings&)> read;
        double expected;
    };
    const std::vector<typedcase> cases = {
        {0, "10", [](const fractalsettings& s) { return double(s.iter); }, 10},
        {3, "-1.5", [](const fractalsettings& s) { return s.fromx; }, -1.5},
        {5, "2*0.5", [](const fractalsettings& s) { return s.tox; }, 1},
    };
    auto& w = open();
    w.activateWindow();
    finish(w);
    for (const typedcase& c : cases) {
        SCOPED_TRACE(c.typed);
        QLineEdit* box = w.inputs[static_cast<std::size_t>(c.input)];
        EXPECT_TRUE(touch::within(touch::tap(box), box));
        ASSERT_TRUE(box->hasFocus());
        box->selectAll();
        touch::type(c.typed);
        EXPECT_TRUE(touch::within(touch::tap(w.choice[12]), w.choice[12]));
        EXPECT_DOUBLE_EQ(c.read(w.engine.settings), c.expected);
        finish(w);
    }
}

TEST_F(mandelformtest, colourtogglesfollowtheirrules) {
    struct row {
        std::vector<int> clicks;
        const char* scheme;
    } rows[] = {
        {{1}, "0100010000"},       // Julia
        {{1, 1}, "1000010000"},    // clicking the lit Julia lights Mandelbrot
        {{0}, "1000010000"},       // the lit Mandelbrot stays
        {{6}, "1000001000"},       // random colours switch spectral off
        {{6, 6}, "1000001000"},    // the lit random stays lit
        {{5}, "1000001000"},       // the lit spectral gives way to random
        {{7}, "1000000100"},       // a channel switches both families off
        {{7, 9}, "1000000101"},    // channels mix
        {{7, 7}, "1000010000"},    // the last channel off lights spectral
        {{8, 5}, "1000010000"},    // a family switches the channels off
        {{2, 3, 4}, "1011110000"}, // filled, banded, inverted toggle freely
        {{2, 2}, "1000010000"},
    };
    auto& w = open();
    for (const row& r : rows) {
        w.applyscheme(-1, defaultfractalscheme);
        for (int c : r.clicks) click(w.choice[static_cast<std::size_t>(c)]);
        EXPECT_EQ(w.schemefrombuttons(), r.scheme) << r.clicks.size() << " " << r.clicks[0];
        EXPECT_EQ(w.inputs[1]->isEnabled(), r.scheme[0] == '0');
    }
    EXPECT_EQ(w.engine.historyindex, 0); // a toggle draws nothing
}

TEST_F(mandelformtest, drawbackandthebeeps) {
    auto& w = open();
    finish(w);
    frac.beeps = 0;
    click(w.choice[11]); // "back" right after load
    EXPECT_EQ(frac.beeps, 1);
    click(w.choice[12]); // "draw" without a change
    EXPECT_EQ(frac.beeps, 2);
    EXPECT_FALSE(w.engine.drawing());
    // In Mandelbrot mode a new Julia parameter alone draws nothing.
    w.inputs[1]->setText("0.3");
    click(w.choice[12]);
    EXPECT_EQ(frac.beeps, 3);
    // A Julia set with red and blue, then "back" to the first drawing.
    click(w.choice[1]);
    click(w.choice[7]);
    click(w.choice[9]);
    type(w.inputs[1], "-0.5");
    type(w.inputs[2], "-0.25");
    type(w.inputs[0], "100");
    click(w.choice[12]);
    // The press started a drawing of the typed values (a fast machine may have finished it).
    EXPECT_EQ(w.engine.historyindex, 1);
    EXPECT_EQ(w.engine.drawingstart().juliare, -0.5);
    EXPECT_EQ(w.engine.drawingstart().juliaim, -0.25);
    EXPECT_EQ(w.engine.drawingstart().iter, 100);
    EXPECT_EQ(w.engine.drawingstart().scheme, w.schemefrombuttons());
    finish(w);
    EXPECT_EQ(w.engine.historyindex, 1);
    screenshot("fractal-julia-redblue.png");
    click(w.choice[11]);
    EXPECT_EQ(w.engine.historyindex, 0);
    EXPECT_EQ(text(w.inputs[0]), "64");
    EXPECT_EQ(w.schemefrombuttons(), "1000010000");
    EXPECT_FALSE(w.inputs[1]->isEnabled());
    finish(w);
    // A Julia set in hues, and random colours.
    click(w.choice[1]);
    click(w.choice[12]);
    finish(w);
    screenshot("fractal-julia.png");
    click(w.choice[0]);
    click(w.choice[6]);
    click(w.choice[12]);
    finish(w);
    screenshot("fractal-random.png");
    // "reset" brings the design values back and draws them.
    type(w.inputs[7], "3");
    const int before = w.engine.historyindex;
    click(w.choice[10]);
    EXPECT_EQ(text(w.inputs[7]), "2");
    EXPECT_EQ(w.schemefrombuttons(), "1000010000");
    EXPECT_EQ(w.engine.historyindex, before + 1);
    EXPECT_EQ(w.engine.drawingstart().power, 2);
    EXPECT_EQ(w.engine.drawingstart().scheme, "1000010000");
    finish(w);
}

TEST_F(mandelformtest, keysclosingandthekeyboard) {
    auto& w = open();
    click(w.kb);
    QTest::qWait(20);
    ASSERT_FALSE(keyboard->received().empty());
    EXPECT_NE(keyboard->received().back().find("keyboard:5;"), std::string::npos);
    // The copy button puts the picture on the clipboard.
    finish(w);
    click(w.copybut);
    platform::Surface copied;
    ASSERT_TRUE(board::getclipboardpicture(copied));
    EXPECT_EQ(copied.width(), w.W);
    EXPECT_EQ(copied.point(5, 5), w.thefield->surface.point(5, 5));
    // Enter in an input asks a drawing.
    w.inputs[0]->setFocus();
    w.inputs[0]->setText("20");
    QTest::keyClick(w.inputs[0], Qt::Key_Return);
    EXPECT_EQ(w.engine.settings.iter, 20);
    EXPECT_EQ(w.engine.historyindex, 1);
    // Esc hides, hands back to the calculator and writes the settings of the last drawing.
    w.inputs[0]->setText("30");
    QTest::keyClick(w.inputs[0], Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(frac.next, fractalhandover::calculator);
    EXPECT_EQ(services::getsetting("m.iter"), "20");
    EXPECT_EQ(services::getsetting("m.scheme"), "1000010000");
    EXPECT_EQ(keyboard->received().back(), "Ehide");
    // The drawing goes on while hidden.
    finish(w);
    // Alt+F4 and the close button do the same.
    for (int way = 0; way < 2; ++way) {
        frac.next = fractalhandover::none;
        w.show();
        QApplication::processEvents();
        if (way == 0) screenshot("fractal-shown-again.png");
        if (way == 0)
            QTest::keyClick(w.inputs[2], Qt::Key_F4, Qt::AltModifier);
        else
            click(w.closebut);
        EXPECT_FALSE(w.isVisible()) << way;
        EXPECT_EQ(frac.next, fractalhandover::calculator) << way;
    }
}

TEST_F(mandelformtest, storedsettingsandbadones) {
    services::putsetting("m.fromx", "-1");
    services::putsetting("m.tox", "0.5");
    services::putsetting("m.fromy", "-0.75");
    services::putsetting("m.toy", "0.75");
    services::putsetting("m.iter", "0");
    services::putsetting("m.power", "3");
    services::putsetting("m.scheme", "0110000101");
    auto& w = open();
    EXPECT_EQ(w.engine.settings.iter, 1);
    EXPECT_EQ(w.engine.settings.tox, 0.5);
    EXPECT_EQ(w.engine.settings.power, 3);
    EXPECT_EQ(w.schemefrombuttons(), "0110000101");
    EXPECT_EQ(text(w.inputs[1]), "0"); // a missing value reads as 0
    finish(w);
    window.reset();
    services::putsetting("m.scheme", "12x");
    auto& again = open();
    EXPECT_EQ(again.schemefrombuttons(), "1000010000");
}

TEST_F(mandelformtest, zoomboxtakesitsrange) {
    auto& w = open();
    finish(w);
    int menus = 0;
    std::string answer = "-1";
    w.zoommenu = [&] {
        ++menus;
        return answer;
    };
    // A box over the whole picture, dragged past the edge: one pixel less at right and bottom.
    w.fielddown(0, 0);
    w.fieldmove(1, 0, 0);
    w.fieldmove(1, w.W + 50, w.W + 80);
    EXPECT_EQ(w.selbox->width(), w.W);
    EXPECT_EQ(text(w.inputs[3]), "-2");
    EXPECT_EQ(text(w.inputs[4]), "-2");
    EXPECT_EQ(text(w.inputs[5]), "1.9918200408998");
    EXPECT_EQ(text(w.inputs[6]), "1.9918200408998");
    // A press on the box's left column is outside: the box goes, no menu.
    w.fielddown(0, 10);
    EXPECT_TRUE(w.selbox->isHidden());
    EXPECT_EQ(menus, 0);
    EXPECT_EQ(text(w.inputs[5]), "2");
    // Dragged up and left from the far corner: the same box.
    w.fielddown(300, 200);
    w.fieldmove(1, 300, 200);
    w.fieldmove(1, 100, 50);
    const std::string a[4] = {text(w.inputs[3]), text(w.inputs[4]), text(w.inputs[5]), text(w.inputs[6])};
    w.fielddown(100, 50);
    w.fieldmove(1, 100, 50);
    w.fieldmove(1, 300, 200);
    EXPECT_EQ(text(w.inputs[3]), a[0]);
    EXPECT_EQ(text(w.inputs[6]), a[3]);
    EXPECT_EQ(w.selbox->x(), 100);
    EXPECT_EQ(w.selbox->width(), 201);
    // Moving without a button changes nothing.
    w.fieldmove(0, 400, 400);
    EXPECT_EQ(w.selbox->width(), 201);
    screenshot("fractal-zoombox.png");
    // A press on the left column is outside: no menu, the box goes.
    w.fielddown(100, 120);
    EXPECT_EQ(menus, 0);
    EXPECT_TRUE(w.selbox->isHidden());
    EXPECT_EQ(text(w.inputs[5]), "2");
    // A press on the right column is inside: the menu; dismissed, nothing is drawn.
    w.fieldmove(1, 100, 120);
    w.fieldmove(1, 300, 250);
    w.fielddown(300, 200);
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(w.engine.historyindex, 0);
    // "Zoom in" draws the boxed range as a new drawing; "back" returns.
    w.fielddown(100, 120);
    w.fieldmove(1, 100, 120);
    w.fieldmove(1, 300, 250);
    answer = "0";
    w.fielddown(200, 200);
    EXPECT_EQ(menus, 2);
    EXPECT_EQ(w.engine.historyindex, 1);
    EXPECT_NEAR(w.engine.settings.fromx, -2 + 4.0 * 100 / w.W, 1e-13);
    EXPECT_EQ(text(w.inputs[5]), services::numtotext(-2 + 4.0 * 300 / w.W));
    EXPECT_NEAR(w.engine.drawingstart().fromx, -2 + 4.0 * 100 / w.W, 1e-13);
    EXPECT_NEAR(w.engine.drawingstart().tox, -2 + 4.0 * 300 / w.W, 1e-13);
    EXPECT_TRUE(w.selbox->isHidden());
    // A box drawn during the drawing keeps showing the picture under it.
    w.fielddown(50, 50);
    w.fieldmove(1, 50, 50);
    w.fieldmove(1, 250, 200);
    finish(w);
    EXPECT_EQ(w.selbox->surface.point(100, 100), w.thefield->surface.point(150, 150));
    screenshot("fractal-zoomed-with-box.png");
    click(w.choice[11]);
    EXPECT_EQ(w.engine.settings.fromx, -2);
    EXPECT_EQ(text(w.inputs[3]), "-2");
}

TEST_F(mandelformtest, explanationinwords) {
    fractalsettings s;
    const std::string t = explaintext(s);
    std::string shown = t;
    for (char& c : shown)
        if (c == '@') c = ' ';
    const std::string opening =
        "This fractal is a Mandelbrot-set, drawn from (-2 , -2) to (2 , 2). The complex formula for every "
        "point (x,y) is: z(n+1) = z(n)^2 + (x + yi), starting with z(0) = (0 + 0i). For every point";
    EXPECT_EQ(shown.substr(0, opening.size()), opening);
    EXPECT_NE(t.find("n has reached 64 or"), std::string::npos);
    EXPECT_NE(t.find("//Colors are"), std::string::npos);
    s.scheme = "0100010000";
    s.juliare = -0.5;
    s.juliaim = -0.25;
    EXPECT_NE(explaintext(s).find("(-0.5@+@-0.25i)"), std::string::npos);
    // The message: lines of at most 70 characters, cut at blanks only, an empty line between
    // the paragraphs.
    const std::string m = explainmessage(t);
    std::size_t from = 0, lines = 0;
    for (;;) {
        const std::size_t at = m.find('/', from);
        const std::string line = m.substr(from, at == std::string::npos ? std::string::npos : at - from);
        EXPECT_LE(line.size(), 70u) << line;
        ++lines;
        if (at == std::string::npos) break;
        from = at + 1;
    }
    EXPECT_GE(lines, 6u);
    EXPECT_NE(m.find("z(n+1) = z(n)^2 + (x + yi),"), std::string::npos); // "@" never breaks
    // Characters are counted as code points: 69 two-byte letters and a blank fit one line.
    const std::string wide = std::string(69 * 2, '\0');
    std::string letters;
    for (int i = 0; i < 69; ++i) letters += "\xC3\xA9";
    EXPECT_EQ(explainmessage(letters + " " + letters), letters + "/" + letters);
    // No blank within 70 characters: one long line.
    const std::string longword(90, 'x');
    EXPECT_EQ(explainmessage(longword + " a"), longword + " a");
    // The button shows the message and never stays lit.
    auto& w = open();
    click(w.xpln);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], explainmessage(explaintext(w.engine.settings)));
    EXPECT_FALSE(controls::buttonstate(w.xpln));
    (void)wide;
    // The real message window, photographed and closed from a timer.
    services::messages.showmessagehook = [](int kind, const std::string& text, const std::string& qr) {
        QTimer::singleShot(300, [] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* form = dynamic_cast<controls::msgform*>(top); form && form->isVisible()) {
                    ::screenshot(*form, "fractal-explanation-message.png");
                    form->hide();
                }
        });
        return controls::showmessage(text, kind, qr);
    };
    click(w.xpln);
    EXPECT_TRUE(w.isVisible());
}

TEST_F(mandelformtest, stamplines) {
    // Lines no wider than the box, broken at blanks, not at position 1; an empty line between
    // paragraphs; a word wider than the box stays whole.
    auto width = [](const std::string& s) { return static_cast<int>(s.size()) * 10; };
    const auto lines = explainlines("aa bb cc@dd ee//ff " + std::string(30, 'g'), 80, width);
    EXPECT_EQ(lines, (std::vector<std::string>{"aa bb", "cc dd ee", "", "ff", std::string(30, 'g')}));
    EXPECT_EQ(explainlines(" " + std::string(20, 'h'), 50, width),
              (std::vector<std::string>{" " + std::string(20, 'h')}));
}

TEST_F(mandelformtest, stampsthepictureandtheexplanation) {
    QWidget boardview;
    showboard(boardview, 1200, 900);
    auto& w = open();
    w.move(boardview.mapToGlobal(QPoint(100, 20)));
    finish(w);
    const QPoint at = boardview.mapFromGlobal(w.thefield->mapToGlobal(QPoint(0, 0)));
    click(w.plaats[0]);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(frac.next, fractalhandover::none); // stays away: no hand-back to the calculator
    EXPECT_EQ(services::getsetting("m.iter"), "64");
    const platform::Surface& ink = board::bitmaps.zonderruitjes;
    EXPECT_EQ(ink.point(at.x() + 2, at.y() + 2), w.thefield->surface.point(2, 2));
    // The explanation lies directly under the picture, as wide as it.
    int dark = 0, beyond = 0;
    for (int y = at.y() + w.W; y < at.y() + w.W + 120; ++y)
        for (int x = at.x() - 20; x < at.x() + w.W + 20; ++x) {
            const bool ink_here = ink.point(x, y) != 0xFFFFFF;
            if (x >= at.x() && x < at.x() + w.W)
                dark += ink_here;
            else
                beyond += ink_here;
        }
    EXPECT_GT(dark, 300);
    EXPECT_EQ(beyond, 0);
    ::screenshot(board::bitmaps.papier, "fractal-stamped-board.png");
    // One undo takes the whole stamp back: the picture and the explanation.
    board::oeps(board::oepsundo);
    int left = 0;
    for (int y = 0; y < ink.height(); ++y)
        for (int x = 0; x < ink.width(); ++x) left += ink.point(x, y) != 0xFFFFFF;
    EXPECT_EQ(left, 0);
    board::stamping.boardwidget = nullptr;
    freeboardbitmaps();
}

TEST_F(mandelformtest, calculatorandfractalwindowhandover) {
    // The calculator opens the fractal window, Esc returns, a second trip ends with a stamp;
    // while the fractal window shows, the calculator runs no modal loop of its own.
    std::vector<std::string> seen;
    bool nested = false;
    int trips = 0;
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        complexwindow* c = complexslot.loaded() ? &complexslot.get() : nullptr;
        mandelform* m = mandelslot.loaded() ? &mandelslot.get() : nullptr;
        if (c && c->isVisible() && c->ismodal()) {
            seen.push_back("calculator");
            if (trips++ < 2)
                c->fractal->click();
            else
                c->hide();
        } else if (m && m->isVisible() && m->ismodal()) {
            seen.push_back("fractal");
            if (c && c->ismodal()) nested = true;
            if (trips == 1)
                QTest::keyClick(m, Qt::Key_Escape);
            else
                m->hidefractal(true);
        }
        if (seen.size() > 10) QApplication::closeAllWindows();
    });
    driver.start();
    showcalculatorandfractals();
    driver.stop();
    EXPECT_EQ(seen, (std::vector<std::string>{"calculator", "fractal", "calculator", "fractal"}));
    EXPECT_FALSE(nested);
    EXPECT_EQ(frac.next, fractalhandover::none);
    complexentry().unload();
    EXPECT_FALSE(mandelslot.loaded());
    EXPECT_FALSE(complexslot.loaded());
}

TEST_F(mandelformtest, freedwhileaheavydrawingruns) {
    // The program may quit in the middle of a long drawing: the workers stop and nothing is left
    // running.
    auto& w = open();
    const char* heavy[8] = {"999", "0", "0", "-0.75", "0.10", "-0.74", "0.11", "2.5"};
    for (int i = 0; i < 8; ++i) w.inputs[static_cast<std::size_t>(i)]->setText(heavy[i]);
    // Slices that wait at most a millisecond for the workers: five of them end well before the
    // picture (about 60 ms on eight fast threads), however many processors share the work.
    w.engine.slicewait = std::chrono::milliseconds(1);
    w.requestdrawing();
    ASSERT_TRUE(w.engine.drawing());
    for (int i = 0; i < 5; ++i) w.fractaltimer();
    // Mostly still drawing here; a machine fast enough to have finished frees an ended drawing.
    window.reset();
    SUCCEED();
}

// The window's paint callback writes boxes straight into the picture's bitmap: every box must
// come out as the surface's own filled box paints it, clipped the same way, and a surface in
// another draw mode is painted by the surface itself.
TEST(mandelfieldpainter, paintsasthesurfacesfilledbox) {
    struct box {
        int x1, y1, x2, y2, colour;
    };
    const box boxes[] = {
        {0, 0, 19, 14, 0x102030},         // the whole surface
        {3, 4, 3, 4, 0x0000FF},           // one pixel
        {5, 6, 8, 7, 0x00FF00},           // corners both included
        {9, 9, 6, 2, 0xFF0000},           // corners given the other way round
        {-5, -3, 2, 1, 0x123456},         // cut at the left and the top
        {17, 12, 40, 30, 0x654321},       // cut at the right and the bottom
        {-9, 3, -1, 5, 0xABCDEF},         // wholly left
        {20, 3, 25, 5, 0xFEDCBA},         // wholly right
        {4, -8, 6, -1, 0x111111},         // wholly above
        {4, 15, 6, 20, 0x222222},         // wholly below
        {-100, -100, 100, 100, 0x7F7F7F}, // beyond every side
        {19, 14, 19, 14, 0xFFFFFF},       // the last pixel
        {10, 1, 11, 2, 0x0A0B0C},         // two by two
        {12, 1, 12, 2, 0x0D0E0F},         // one wide, two high
        {13, 3, 14, 3, 0x101112},         // two wide, one high
        {11, 6, 10, 5, 0x131415},         // two by two, corners the other way round
        {19, 0, 20, 1, 0x161718},         // two by two, half past the right side
        {-1, 14, 0, 15, 0x191A1B},        // two by two, three quarters past the corner
    };
    for (const int mode : {int(platform::drawcopypen), int(platform::drawxorpen)}) {
        platform::Surface want(20, 15, 0x00AA00), got(20, 15, 0x00AA00);
        want.drawmode = mode;
        got.drawmode = mode;
        int n = 0;
        for (const box& b : boxes) {
            want.box(b.x1, b.y1, b.x2, b.y2, b.colour, true);
            fieldpainter(got)(b.x1, b.y1, b.x2, b.y2, b.colour);
            ++n;
            for (int y = 0; y < 15; ++y)
                for (int x = 0; x < 20; ++x)
                    ASSERT_EQ(got.point(x, y), want.point(x, y))
                        << "mode " << mode << " box " << n << " at " << x << "," << y;
            EXPECT_EQ(got.currentx, want.currentx) << n;
            EXPECT_EQ(got.currenty, want.currenty) << n;
        }
    }
    // One callback paints many boxes, as a slice does.
    platform::Surface want(20, 15, 0xFFFFFF), got(20, 15, 0xFFFFFF);
    const auto paint = fieldpainter(got);
    for (const box& b : boxes) {
        want.box(b.x1, b.y1, b.x2, b.y2, b.colour, true);
        paint(b.x1, b.y1, b.x2, b.y2, b.colour);
    }
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(got.point(x, y), want.point(x, y)) << x << "," << y;
}

TEST_F(mandelformtest, pictureisthedrawingsboxesinorder) {
    // The window's picture, drawn with its workers, against the same drawing on one thread
    // painted box by box through the surface's own filled box.
    auto& w = open();
    finish(w);
    fractalengine one(0);
    one.W = w.W;
    one.settings = w.engine.drawingstart();
    one.clock = [] { return 0LL; };
    platform::Surface want(w.W, w.W, 0xFFFFFF);
    one.startdrawing();
    while (!one.workslice([&](int x1, int y1, int x2, int y2, int c) { want.box(x1, y1, x2, y2, c, true); }).finished) {
    }
    int wrong = 0;
    for (int y = 0; y < w.W; ++y)
        for (int x = 0; x < w.W; ++x) wrong += w.thefield->surface.point(x, y) != want.point(x, y);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(w.engine.painted(), one.painted());
    // The drawing position is left where the last box leaves it.
    EXPECT_EQ(w.thefield->surface.currentx, want.currentx);
    EXPECT_EQ(w.thefield->surface.currenty, want.currenty);
}

namespace {
// FNV-1a over the picture's colour numbers, row by row.
unsigned long long picturehash(const platform::Surface& s) {
    unsigned long long h = 14695981039346656037ull;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) {
            const unsigned int c = static_cast<unsigned int>(s.point(x, y));
            for (int b = 0; b < 4; ++b) {
                h ^= (c >> (8 * b)) & 0xFFu;
                h *= 1099511628211ull;
            }
        }
    return h;
}
} // namespace

TEST_F(mandelformtest, finishedpicturesstaywhattheywere) {
    // The window's finished pictures, held as they came from the window whose slices ran up to
    // 100 ms: a polar power over the whole plane in each colouring of the toggles (the random
    // colours drawn from a seeded source) and as a Julia set, a filled picture on the set's edge,
    // and a deep zoom of 999 iterations.
    struct row {
        const char* what;
        const char* values[8]; // iterations, Julia re and im, from x, from y, to x, to y, power
        const char* scheme;
        unsigned long long hash;
    };
    const char* const edge[8] = {"300", "-0.4", "0.6", "-2", "-2", "2", "2", "2.5"};
    auto heavy = [&](const char* what, const char* scheme, unsigned long long hash) {
        return row{what, {edge[0], edge[1], edge[2], edge[3], edge[4], edge[5], edge[6], edge[7]}, scheme, hash};
    };
    const row rows[] = {
        heavy("spectral", "1000010000", 0x77a6e50f3afad73eull),
        heavy("banded", "1001010000", 0x1a0f338640ba6ec0ull),
        heavy("inverted", "1000110000", 0x38dabfc4625f636eull),
        heavy("random", "1000001000", 0x6542d1f8fda1b8c5ull),
        heavy("red and blue", "1000000101", 0x2d2de44ad5d46d1dull),
        heavy("julia", "0100010000", 0x2dcaff7445159a8aull),
        {"filled", {"60", "0", "0", "-0.75", "0.10", "-0.74", "0.11", "2"}, "1010010000", 0x729b3bef2abe1f0bull},
        {"deep zoom", {"999", "0", "0", "-0.7436445", "0.1318255", "-0.7436435", "0.1318265", "2"},
         "1000010000", 0x936f601d6702ab7ull},
    };
    auto& w = open();
    finish(w);
    for (const row& r : rows) {
        for (int i = 0; i < 8; ++i) w.inputs[static_cast<std::size_t>(i)]->setText(r.values[i]);
        w.applyscheme(-1, r.scheme);
        w.engine.randomsource().seed(7); // the random colours are drawn when their scheme comes
        w.requestdrawing();
        finish(w);
        EXPECT_EQ(w.engine.drawingstart().scheme, r.scheme) << r.what;
        EXPECT_EQ(picturehash(w.thefield->surface), r.hash) << r.what;
    }
}
