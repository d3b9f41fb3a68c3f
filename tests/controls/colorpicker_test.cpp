// The colour chooser: the cube slices' cells and stack geometry, the three-disc diagram, the
// value fields and sliders kept in step, picks setting the shared colour, and the ways out
// (OK takes the colour capped below pure white; Escape and the close button keep the pen).
#include <memory>
#include <string>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "controls/buttons.h"
#include "controls/colorpicker.h"
#include "controls/colorslices.h"
#include "controls/scrollbars.h"
#include "platform/widgets.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/langtext.h"
#include "services/windowhelpers.h"
#include "support/heldarrows.h"
#include "support/freshstate.h"
#include "support/touch.h"

using namespace controls;

void savescreen(const QImage& image, const std::string& name);

namespace {

int pickerrgb(int r, int g, int b) { return r + 256 * g + 65536 * b; }

struct chooserfixture : ::testing::Test {
    void SetUp() override { freshstate(); }
};

} // namespace

TEST(colorslices, cellsandgeometry) {
    struct cell {
        int a, b, k, colour;
    };
    const cell cells[] = {
        {0, 0, 0, pickerrgb(0, 0, 0)},      {16, 16, 16, pickerrgb(255, 255, 255)}, {0, 0, 16, pickerrgb(0, 0, 255)},
        {1, 2, 15, pickerrgb(16, 32, 240)}, {15, 0, 3, pickerrgb(240, 0, 48)},
    };
    for (const cell& c : cells) EXPECT_EQ(slicecellcolour(c.a, c.b, c.k), c.colour) << c.a << c.b << c.k;

    // Painted slices hold the same colours over each cell's whole square.
    platform::Surface s(170, 170);
    paintslice(s, 16, 10);
    EXPECT_EQ(s.point(0, 0), pickerrgb(0, 0, 255));
    EXPECT_EQ(s.point(169, 169), pickerrgb(255, 255, 255));
    EXPECT_EQ(s.point(19, 9), pickerrgb(16, 0, 255));
    EXPECT_EQ(s.point(20, 10), pickerrgb(32, 16, 255));

    // Stack positions at cell size 10: front slice (8, 100), back slice (88, 36).
    EXPECT_EQ(slicestackposition(0, 8, 36, 10), QPoint(8, 100));
    EXPECT_EQ(slicestackposition(16, 8, 36, 10), QPoint(88, 36));
    EXPECT_EQ(slicestackposition(3, 8, 36, 10), QPoint(23, 88));

    const std::pair<int, int> nearest[] = {{0, 0}, {7, 0}, {8, 1}, {23, 1}, {24, 2}, {248, 16}, {255, 16}};
    for (auto [blue, slice] : nearest) EXPECT_EQ(nearestslice(blue), slice) << blue;

    // Touching edges count as meeting the slot; one pixel apart does not.
    EXPECT_TRUE(slicemeetsslot(QRect(0, 0, 10, 10), QRect(10, 0, 5, 5)));
    EXPECT_FALSE(slicemeetsslot(QRect(0, 0, 10, 10), QRect(11, 0, 5, 5)));

    // Each step takes a third of the way and arrives in finitely many steps.
    QPoint p(8, 100);
    int steps = 0;
    while (slicestep(p, QPoint(8, 297)) && steps < 50) ++steps;
    EXPECT_EQ(p, QPoint(8, 297));
    EXPECT_LT(steps, 20);
}

TEST(colorslices, diagramandfieldfilter) {
    const int back = 13417140, w = 249;
    EXPECT_EQ(basecolourat(w / 3.0 - 40, w / 3.0, w, back), pickerrgb(255, 0, 0));
    EXPECT_EQ(basecolourat(w / 2.0, w / 3.0 - 40, w, back), pickerrgb(255, 255, 0));
    EXPECT_EQ(basecolourat(w / 2.0, w / 2.0, w, back), pickerrgb(255, 255, 255));
    EXPECT_EQ(basecolourat(1, w - 2, w, back), back);

    struct caseof {
        const char* typed;
        bool hex;
        const char* kept;
    };
    const caseof cases[] = {{"300", false, "255"}, {"7G", true, "7"}, {"12", false, "12"},
                            {"1x2", false, "12"},  {"a", true, "A"},  {"", false, ""}};
    for (const caseof& c : cases) EXPECT_EQ(filterfieldtext(c.typed, c.hex), c.kept) << c.typed;
}

TEST_F(chooserfixture, fieldsslidersandpicks) {
    colorpicker w;
    w.move(0, 0);
    services::pen.pickedcolor = pickerrgb(10, 200, 129);
    w.show();
    QTest::qWait(50);
    EXPECT_TRUE(w.activated);
    EXPECT_EQ(w.colvalue[0]->text(), "10");
    EXPECT_EQ(w.colvalue[3]->text(), "0A");
    EXPECT_EQ(w.colvalue[4]->text(), "C8");
    EXPECT_EQ(scrollbarvalue(w.colorslide[1]), 200);
    EXPECT_EQ(w.ccol->surface.point(1, 1), pickerrgb(10, 200, 129));
    EXPECT_EQ(w.slotslice, nearestslice(129) + 1);

    // Typed text: over 255 is cut to 255; the twin follows; the colour follows.
    w.colvalue[1]->setFocus();
    w.fieldfocusin(1);
    w.colvalue[1]->setText("300");
    EXPECT_EQ(w.colvalue[1]->text(), "255");
    EXPECT_EQ(w.colvalue[4]->text(), "FF");
    EXPECT_EQ(services::pen.pickedcolor, pickerrgb(10, 255, 129));
    w.colvalue[1]->setText("12");
    EXPECT_EQ(w.colvalue[4]->text(), "0C"); // the twin is rewritten in two digits
    w.fieldfocusout(1);

    // Hexadecimal "A" in red gives 10 in the decimal field at once.
    w.fieldfocusin(3);
    w.colvalue[3]->setText("A");
    EXPECT_EQ(w.colvalue[0]->text(), "10");
    w.fieldfocusout(3);
    EXPECT_EQ(w.colvalue[3]->text(), "0A");

    // A wheel notch moves a slider by 10 and stays within 0..255.
    services::pen.pickedcolor = pickerrgb(5, 0, 250);
    w.showcolor(true);
    w.slidewheel(0, 1);
    EXPECT_EQ(services::pen.pickedcolor, pickerrgb(0, 0, 250));
    w.slidewheel(2, -1);
    EXPECT_EQ(services::pen.pickedcolor, pickerrgb(0, 0, 255));
    EXPECT_EQ(w.colvalue[2]->text(), "255");
    EXPECT_EQ(w.colvalue[5]->text(), "FF");

    // A press on a slice takes its cell; the click shows it.
    w.slicedown(16, 165, 5); // cell (16, 0) of the blue-255 slice
    w.sliceup(16);
    w.sliceclick();
    EXPECT_EQ(services::pen.pickedcolor, pickerrgb(255, 0, 255));
    EXPECT_EQ(w.colvalue[0]->text(), "255");
    // A grey is always taken.
    w.bas[5]->mouseup(1, 0, 3, 3);
    w.bas[5]->click();
    EXPECT_EQ(services::pen.pickedcolor, pickerrgb(128, 128, 128));
    EXPECT_EQ(w.ccol->surface.point(1, 1), pickerrgb(128, 128, 128));

    // Let the slices settle, then keep a picture of the window.
    for (int i = 0; i < 40 && w.mtimer->enabled(); ++i) QTest::qWait(60);
    EXPECT_EQ(w.cp[8]->pos(), w.slotposition());
    savescreen(w.grab().toImage(), "colorpicker.png");

    // Escape leaves the pen as it was, but the pick stays.
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.activated);
    EXPECT_EQ(services::pen.pencolor, 0);
    EXPECT_EQ(services::pen.pickedcolor, pickerrgb(128, 128, 128));
}

// Pixels of the caption text colour in the caption bar's picture, left of the close button.
int captionink(const toolwindow& w) {
    const platform::Surface& s = w.cap->surface;
    int ink = 0;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < w.closebut->x(); ++x) ink += s.point(x, y) == captiontextcolour;
    return ink;
}

// The caption bar carries the title, with and without a school name.
TEST_F(chooserfixture, captionbarshowsthetitle) {
    const int savedlang = services::config.langindex;
    services::config.langindex = 1; // English
    services::resetlangtext();
    ASSERT_EQ(services::langtext(202), "Color picker");
    for (const std::string school : {"", "Lyceum"}) {
        services::config.schoolname = school;
        colorpicker w;
        w.show();
        QTest::qWait(20);
        std::string title = services::titletext();
        if (!school.empty()) title += " - " + school;
        title += " - " + services::langtext(202);
        EXPECT_EQ(w.windowTitle().toStdString(), title);
        // The bar shows the title, or as much of its start as fits with the whole in the tooltip.
        const std::string shown = w.cap->tag.substr(std::min<std::size_t>(1, w.cap->tag.size()));
        EXPECT_EQ(shown, title);
        EXPECT_GT(captionink(w), 200) << school;
        if (!school.empty()) savescreen(w.grab().toImage(), "colorpicker-caption.png");
        w.closewindow();
    }
    services::config.schoolname.clear();
    services::config.langindex = savedlang;
    services::resetlangtext();
}

// The focus sits in a value field (the red decimal one is the first the window gives it to);
// a colour picked elsewhere shows in that field too, not only in its twin and slider. Only the
// text the user is typing is left alone.
TEST_F(chooserfixture, picksreachthefocusedfield) {
    colorpicker w;
    services::pen.pickedcolor = pickerrgb(10, 20, 30);
    w.show();
    QTest::qWait(20);
    w.fieldfocusin(0);
    ASSERT_EQ(w.focusfield, 0);
    struct {
        const char* how;
        std::function<void()> pick;
        int colour;
        const char* red;
    } picks[] = {
        {"grey",
         [&] {
             w.bas[5]->mouseup(1, 0, 3, 3);
             w.bas[5]->click();
         },
         pickerrgb(128, 128, 128), "128"},
        {"slice",
         [&] {
             w.slicedown(16, 165, 5);
             w.sliceup(16);
             w.sliceclick();
         },
         pickerrgb(255, 0, 255), "255"},
        {"wheel", [&] { w.slidewheel(0, 1); }, pickerrgb(245, 0, 255), "245"},
    };
    for (const auto& p : picks) {
        p.pick();
        EXPECT_EQ(services::pen.pickedcolor, p.colour) << p.how;
        EXPECT_EQ(w.colvalue[0]->text().toStdString(), p.red) << p.how;
        EXPECT_EQ(w.colvalue[3]->text().toStdString(), hexchannel(p.colour & 255)) << p.how;
        EXPECT_EQ(scrollbarvalue(w.colorslide[0]), p.colour & 255) << p.how;
    }
    // Typing in the focused field: what was typed stays as typed while the twin follows.
    w.colvalue[0]->setText("07");
    EXPECT_EQ(w.colvalue[0]->text(), "07");
    EXPECT_EQ(w.colvalue[3]->text(), "07");
    EXPECT_EQ(services::pen.pickedcolor, pickerrgb(7, 0, 255));
    w.fieldfocusout(0);
    EXPECT_EQ(w.colvalue[0]->text(), "7");
    w.closewindow();
}

TEST_F(chooserfixture, okcapswhiteandclosekeepspen) {
    colorpicker w;
    services::pen.pickedcolor = pickerrgb(255, 255, 255);
    w.show();
    QTest::qWait(20);
    w.but->click();
    EXPECT_EQ(services::pen.pencolor, 16777207);
    EXPECT_EQ(services::pen.pickedcolor, 16777215);
    EXPECT_FALSE(w.isVisible());

    services::pen.pencolor = pickerrgb(1, 2, 3);
    services::pen.pickedcolor = pickerrgb(9, 9, 9);
    w.show();
    QTest::qWait(20);
    EXPECT_EQ(w.colvalue[0]->text(), "9");
    w.closewindow();
    EXPECT_EQ(services::pen.pencolor, pickerrgb(1, 2, 3));
    EXPECT_FALSE(w.isVisible());
}

TEST_F(chooserfixture, magnifierandslicedrag) {
    // The magnifier shows the board area it is given, eight times enlarged, and picks from it.
    QPoint asked;
    host.boardarea = [&asked](QPoint screenpoint, int width, int height) {
        asked = screenpoint;
        QImage area(width, height, QImage::Format_RGB32);
        area.fill(QColor(12, 34, 56));
        return area;
    };
    colorpicker w;
    w.show();
    QTest::qWait(20);
    EXPECT_EQ(asked, w.picker->mapToGlobal(QPoint(121, 36))); // 7/16 of 277 x 83
    EXPECT_EQ(w.picker->surface.point(100, 40), pickerrgb(12, 34, 56));
    EXPECT_EQ(w.picker->surface.point(0, 0), 0); // the frame line
    w.picker->mouseup(1, 0, 100, 40);
    w.picker->click();
    EXPECT_EQ(services::pen.pickedcolor, pickerrgb(12, 34, 56));
    host.boardarea = nullptr;

    // A move of 8 pixels does not drag a slice and keeps the pressed cell; 9 pixels drags and
    // withdraws it. Dropped far from the slot, the slot empties.
    const QPoint start = w.cp[4]->pos();
    w.slicedown(4, 5, 5);
    const int cell = services::pen.pickedcolor;
    EXPECT_EQ(cell, slicecellcolour(0, 0, 4));
    w.slicemove(4, 13, 5);
    EXPECT_FALSE(w.slicedragged);
    EXPECT_EQ(w.cp[4]->pos(), start);
    w.slicemove(4, 14, 5);
    EXPECT_TRUE(w.slicedragged);
    EXPECT_EQ(w.cp[4]->pos(), start + QPoint(9, 0));
    EXPECT_EQ(services::pen.pickedcolor, pickerrgb(12, 34, 56));
    w.sliceup(4);
    EXPECT_EQ(w.slotslice, 0);
    for (int i = 0; i < 40 && w.mtimer->enabled(); ++i) QTest::qWait(60);
    EXPECT_EQ(w.cp[4]->pos(), start);
    w.wegcol();
}

// Under a finger: a quick tap on a slider's end square steps the channel once and leaves no
// repeat; a value typed into a field and then OK touched is the colour taken.
TEST_F(chooserfixture, tappedsliderendsandtypedvalues) {
    colorpicker w;
    w.move(0, 0);
    services::pen.pickedcolor = pickerrgb(100, 100, 100);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::qWait(50);
    for (int i = 0; i < 3; ++i)
        for (int end = 0; end < 2; ++end) {
            SCOPED_TRACE("slider " + std::to_string(i) + " end " + std::to_string(end));
            platform::PictureBox* bar = w.colorslide[static_cast<std::size_t>(i)];
            const int h = bar->height();
            const QPoint at(end == 0 ? h / 2 : bar->width() - h / 2, h / 2);
            const int before = int(scrollbarvalue(bar));
            EXPECT_TRUE(touch::within(touch::tap(bar, at), bar));
            const int expected = before + (end == 0 ? -1 : 1);
            EXPECT_EQ(scrollbarvalue(bar), expected);
            EXPECT_FALSE(scrollbarbusy());
            // Nothing steps on: the events still to come are handled and the repeat's timer,
            // the one thing that steps a bar by itself, stays stopped after them.
            QTest::qWait(100);
            EXPECT_FALSE(scrollbarbusy());
            EXPECT_EQ(scrollbarvalue(bar), expected);
            int channel[3];
            splitcolor(services::pen.pickedcolor, channel[0], channel[1], channel[2]);
            EXPECT_EQ(channel[i], expected);
        }
    // Typed into the green field, which keeps the focus, then OK touched.
    EXPECT_TRUE(touch::within(touch::tap(w.colvalue[1]), w.colvalue[1]));
    ASSERT_TRUE(w.colvalue[1]->hasFocus());
    w.colvalue[1]->selectAll();
    touch::type("77");
    EXPECT_TRUE(touch::within(touch::tap(w.but), w.but));
    EXPECT_FALSE(w.isVisible());
    int channel[3];
    splitcolor(services::pen.pencolor, channel[0], channel[1], channel[2]);
    EXPECT_EQ(channel[1], 77);
}

// Under a finger, the cube's slices pick the cell the finger is on: the slice lying in the slot
// over its whole face (the slot's frame is drawn over it), and every slice of the stack at the
// lower right corner that shows of it (the big arrow beside the slot lies over some of these).
TEST_F(chooserfixture, touchedslicespickthecellunderthefinger) {
    colorpicker w;
    w.move(0, 0);
    services::pen.pickedcolor = pickerrgb(0, 0, 255); // slice 16 goes into the slot
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    for (int i = 0; i < 100 && w.mtimer->enabled(); ++i) QTest::qWait(50);
    ASSERT_EQ(w.slotslice, 17);
    ASSERT_EQ(w.cp[16]->pos(), w.slotposition());
    const int none = pickerrgb(1, 2, 3);
    auto cellat = [&w](int k, QPoint p) { return slicecellcolour(p.x() / w.cellsize, p.y() / w.cellsize, k); };
    auto touched = [&](int k, QPoint p) {
        SCOPED_TRACE("slice " + std::to_string(k) + " at " + std::to_string(p.x()) + "," + std::to_string(p.y()));
        services::pen.pickedcolor = none;
        EXPECT_TRUE(touch::within(touch::tap(w.cp[static_cast<std::size_t>(k)], p), w.cp[static_cast<std::size_t>(k)]));
        EXPECT_EQ(services::pen.pickedcolor, cellat(k, p));
    };
    const int last = 17 * w.cellsize - 1;
    for (QPoint p : {QPoint(last / 2, last / 2), QPoint(3, 3), QPoint(last - 3, 3), QPoint(3, last - 3),
                     QPoint(last - 3, last - 3)})
        touched(16, p);
    EXPECT_EQ(w.slotslice, 17); // a touch on the slot's slice leaves it there
    // The stack: the slice in front of each covers all of it but its top and right edges.
    for (int k = 0; k < 16; ++k) touched(k, QPoint(last - 3, last - 3));
    w.wegcol();
}

// A slider's end square held by the mouse or a finger, and the press ended in each way it can
// end: lifted on the square (the repeat has run on and stops there), released over another
// window, lifted while a modal window that opened during the hold keeps the lift away (a finger's
// lift then reaches the chooser only as a touch cancel, with no release), the finger's touch
// cancelled, or a modal window coming up while the finger is still down. The value stops within
// one step of the repeat, the slider is let go with its value applied to the colour, nothing
// repeats on, and a later tap on the square steps once.
TEST_F(chooserfixture, aheldsliderendendsalsowhenitsreleasegoeselsewhere) {
    colorpicker w;
    w.move(0, 0);
    services::pen.pickedcolor = pickerrgb(100, 100, 100);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::qWait(50);
    platform::PictureBox* bar = w.colorslide[1];
    const std::unique_ptr<QPointingDevice> finger(QTest::createTouchDevice());
    const struct {
        endrelease where;
        const char* name;
    } cases[] = {
        {endrelease::onthebar, "released on the square"},
        {endrelease::anotherwindow, "released over another window"},
        {endrelease::undermodal, "released while a modal window is up"},
        {endrelease::fingeronthebar, "finger lifted on the square"},
        {endrelease::fingerundermodal, "finger lifted while a modal window is up"},
        {endrelease::fingercancelled, "finger's touch cancelled"},
        {endrelease::modalwhileheld, "a modal window came up under the finger"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drawscrollbar(bar, 100, std::nullopt, std::nullopt);
        const endhold hold = holdendarrow(
            bar, 1, c.where, finger.get(), [bar] { return scrollbarvalue(bar); }, [bar] { scrollbarup(bar); });
        EXPECT_EQ(hold.under, bar);
        EXPECT_FALSE(hold.endedbyhand) << "the hold did not end after its press ended";
        ASSERT_GE(hold.atrelease, 104) << "the hold ended before the repeat ran";
        // At most one more step of the repeat after the press ended.
        EXPECT_LE(scrollbarvalue(bar) - hold.atrelease, 4);
        EXPECT_FALSE(scrollbarbusy());
        EXPECT_FALSE(scrollbaron(bar));
        EXPECT_FALSE(w.sliderheld);
        EXPECT_EQ(bar->tag.substr(0, 2), "00") << bar->tag;
        const double value = scrollbarvalue(bar);
        int channel[3];
        splitcolor(services::pen.pickedcolor, channel[0], channel[1], channel[2]);
        EXPECT_EQ(channel[1], value);
        // Nothing steps on: the events still to come are handled and the repeat's timer stays
        // stopped after them.
        QTest::qWait(100);
        EXPECT_FALSE(scrollbarbusy());
        EXPECT_EQ(scrollbarvalue(bar), value);
        // The chooser is free: a quick tap on the square steps once and lets go.
        EXPECT_TRUE(taparrow(bar, 1, finger.get())) << "the tap's press did not end";
        EXPECT_EQ(scrollbarvalue(bar), value + 1);
        EXPECT_FALSE(scrollbarbusy());
        EXPECT_FALSE(w.sliderheld);
        splitcolor(services::pen.pickedcolor, channel[0], channel[1], channel[2]);
        EXPECT_EQ(channel[1], value + 1);
    }
}
