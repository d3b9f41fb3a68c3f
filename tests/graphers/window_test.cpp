/*
 * Checks the function grapher window from the text in its boxes to the picture, labels, clipboard
 * and stored settings. The tests fill the boxes, call the form's methods or send it clicks, keys
 * and touches, and read the outcome from the shared grapher and valuetable, the surface's pixels
 * and the caught messages. A drawn range with xmin below xmax means that a graph stands, while a
 * refused drawing leaves it at 0; zooming, searching and labelling work on that drawn range and so
 * come after a drawing. The fixture resets the shared state before each test, but inside a test it
 * carries over from step to step.
 */
#include <cmath>

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include "board/clipboard.h"
#include "controls/buttons.h"
#include "expressions/formula.h"
#include "graphers/axes.h"
#include "support/screens.h"
#include "support/touchsweep.h"
#include "typedtouch.h"
#include "window_fixture.h"

using namespace graphers;

namespace {

void grabwindow(QWidget* w, const std::string& name) { ::screenshot(*w, name); }

const std::string windowpi = pisign;

} // namespace

TEST_F(grapherwindow, EmptySettingsGiveEmptyBoxesRadianAxesOffFormulasOn) {
    for (auto* b : {form->formule[0], form->formule[1], form->formule[2], form->xmin, form->xmax, form->xstep,
                    form->ymin, form->ymax, form->ystep})
        EXPECT_EQ(b->text(), "");
    EXPECT_EQ(grapher.degmode, 0);
    EXPECT_NE(form->grad->tag.find("radian"), std::string::npos);
    for (auto* a : form->assen) EXPECT_FALSE(controls::buttonstate(a));
    for (auto* f : form->factive) EXPECT_TRUE(controls::buttonstate(f));
    EXPECT_EQ(form->grafiek->width(), 621);
    EXPECT_EQ(form->grafiek->height(), 400);
    // The checks above hold for a window that is made but not shown; activation comes with the
    // showing, and the captions are read after it.
    form->show();
    QApplication::processEvents();
    EXPECT_TRUE(grapher.activated);
    EXPECT_EQ(form->justalabel[2]->text().toStdString(), "Xstep=");
    grabwindow(form.get(), "graphers_window_empty.png");
}

TEST_F(grapherwindow, StoredAngleModeIsClampedToDegreesOrRadian) {
    // A stored mode outside 0 to 1 goes to the nearest bound: 5 becomes 1, -2 becomes 0, and 1
    // stays.
    for (auto [stored, expected] : {std::pair{"5", 1}, std::pair{"-2", 0}, std::pair{"1", 1}}) {
        emptysettings();
        services::putsetting("f.grad", stored);
        services::putsetting("f.xvis", true);
        services::putsetting("f.factive1", false);
        // The settings have to be in the store before this line, because the window takes them
        // over while it is being made. The new window is complete before the assignment destroys
        // the old one.
        form = std::make_unique<formuleform>();
        EXPECT_EQ(grapher.degmode, expected) << stored;
        EXPECT_TRUE(grapher.xvis);
        EXPECT_TRUE(controls::buttonstate(form->assen[1]));
        EXPECT_FALSE(controls::buttonstate(form->factive[1]));
    }
}

TEST_F(grapherwindow, DrawingChecksReportInOrder) {
    // One drawing that must be refused: the box texts in the order of boxes(), whether the first
    // formula is switched on, and the message expected.
    struct row {
        std::vector<std::string> formulas;
        bool on;
        std::string x0, x1, xs, y0, y1, ys, message;
    };
    // The y range may be left out as a whole but not by half: a lone ymax of 5 asks for a Ymin, a
    // lone ymin of 1 for a Ymax. Equal ends, such as 5 and 5, are refused like reversed ones, and
    // 1/0 in a needed box counts as no valid value.
    const std::vector<row> rows = {
        {{}, true, "-5", "5", "", "", "", "", "At least give one formula."},
        {{"X"}, false, "-5", "5", "", "", "", "", "Activate at least one formula."},
        {{"X"}, true, "", "5", "", "", "", "", "Please enter a valid Xmin."},
        {{"X"}, true, "-5", "1/0", "", "", "", "", "Please enter a valid Xmax."},
        {{"X"}, true, "5", "5", "", "", "", "", "Xmin should be less than Xmax."},
        {{"X"}, true, "-5", "5", "", "", "5", "", "Please enter a valid Ymin."},
        {{"X"}, true, "-5", "5", "", "1", "", "", "Please enter a valid Ymax."},
        {{"X"}, true, "-5", "5", "", "2", "1", "", "Ymin should be less than Ymax."},
        {{"X"}, true, "-5", "5", "0", "", "", "", "Xstep should be positive."},
        {{"X"}, true, "-5", "5", "", "", "", "-1", "Ystep should be positive."},
    };
    for (const row& r : rows) {
        messages.clear();
        boxes(r.formulas, r.x0, r.x1, r.xs, r.y0, r.y1, r.ys);
        // Set for each row, since the row before may have switched the formula off.
        controls::paintbutton(form->factive[0], nullptr, r.on, true, false, true);
        form->drawgraphs();
        // Exactly one message: the checking stops at the first fault instead of reporting on.
        ASSERT_EQ(messages.size(), 1u) << r.message;
        EXPECT_EQ(messages[0], r.message);
        EXPECT_EQ(grapher.drawnxmin, 0);
        EXPECT_EQ(grapher.drawnxmax, 0);
    }
    // The picture stays cleared: the graph background and the frame only.
    EXPECT_EQ(form->grafiek->surface.point(300, 200), 16777207);
    grabwindow(form.get(), "graphers_window_message.png");
}

TEST_F(grapherwindow, ExpressionsInRangeBoxesAndInvalidOptionalBoxes) {
    // Here the step and both y boxes hold text without a value. They are treated as left empty,
    // without a message, so the y range comes from the sine itself, which goes down to -1 between
    // pi and 2 pi.
    boxes({"sin(x)"}, "pi", "2pi", "1/0", "1/0", "LN(0)", "");
    form->drawgraphs();
    EXPECT_TRUE(messages.empty());
    EXPECT_NEAR(grapher.drawnxmin, graphpi, 1e-12);
    EXPECT_NEAR(grapher.drawnxmax, 2 * graphpi, 1e-12);
    // Drawing writes the normalized text back into the boxes, so "pi" reads "PI" afterwards.
    EXPECT_EQ(form->xmin->text(), "PI");
    EXPECT_EQ(form->formule[0]->text(), "SIN(X)");
    EXPECT_EQ(grapher.xstepvalue, "");
    EXPECT_LT(grapher.drawnymin, -0.9);
}

TEST_F(grapherwindow, OneOverXTakes502SamplesAndLeavesThePoleOpen) {
    samplerun run;
    // From -5 to 5 in steps of 0.02 there are 500 steps and so 501 points; the run holds one
    // sample more than that.
    EXPECT_TRUE(sampleformula("1/X", -5, 5, 0.02, 0, run));
    EXPECT_EQ(run.texts.size(), 502u);
    EXPECT_EQ(run.values.size(), 502u); // x passes 0 at about -1.8E-14: a value, not a gap

    boxes({"1/X"}, "-5", "5");
    form->drawgraphs();
    ASSERT_TRUE(messages.empty());
    const platform::Surface& s = form->grafiek->surface;
    // x = 0 falls at 5 * 621 / 10 = 310.5, so columns 309 to 312 lie around the pole. Any red
    // there in the middle rows would be a stroke joining the two branches.
    for (int y = 60; y < 340; ++y)
        for (int x = 309; x <= 312; ++x) EXPECT_NE(s.point(x, y), 255) << x << "," << y;
    // Both branches are drawn.
    int red = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 621; ++x) red += s.point(x, y) == 255;
    EXPECT_GT(red, 1000);
}

TEST_F(grapherwindow, AConstantNeedsTheXAxis) {
    // Without the x-axis the lowest and highest value are both 3, which leaves no height to draw
    // in, so the drawing is refused.
    boxes({"3"}, "-5", "5");
    form->drawgraphs();
    EXPECT_EQ(lastmessage(),
              "Error drawing the graph./Maybe formulae are not valid or zooming has been too excessive.");
    EXPECT_EQ(grapher.drawnxmax, 0);
    messages.clear();
    grapher.xvis = true;
    form->drawgraphs();
    EXPECT_TRUE(messages.empty());
    // With the axis shown the range has to include 0, which gives 0 to 3, and 5 percent of that
    // height, 0.15, is added below the axis.
    EXPECT_NEAR(grapher.drawnymin, -0.15, 1e-12);
    EXPECT_NEAR(grapher.drawnymax, 3, 1e-12);
}

TEST_F(grapherwindow, TypedYRangeWidenedForTheXAxis) {
    grapher.xvis = true;
    boxes({"X"}, "-5", "5", "", "1", "5");
    form->drawgraphs();
    // The typed 1 to 5 is stretched to 0 to 5 to take in the axis, and then 5 percent of 5, or
    // 0.25, is added below it. The typed upper end stays as it was.
    EXPECT_NEAR(grapher.drawnymin, -0.25, 1e-12);
    EXPECT_NEAR(grapher.drawnymax, 5, 1e-12);
}

TEST_F(grapherwindow, SineInRadiansPutsTheXAxisInPiUnits) {
    boxes({"SIN(X)"}, "-2pi", "2pi", "pi/2");
    form->drawgraphs();
    EXPECT_TRUE(grapher.xinpi);
    EXPECT_FALSE(grapher.yinpi);
    // degmode is the present setting of the window; a drawing copies it to drawndeg, which is what
    // the picture was made with.
    grapher.degmode = 1;
    boxes({"SIN(X)"}, "-360", "360");
    form->drawgraphs();
    EXPECT_FALSE(grapher.xinpi);
    EXPECT_EQ(grapher.drawndeg, 1);
    grapher.degmode = 0;
    // The arc sine gives angles as its results, so now the y-axis is the one in pi units.
    boxes({"ASN(X)"}, "-1", "1");
    form->drawgraphs();
    EXPECT_TRUE(grapher.yinpi);
}

TEST_F(grapherwindow, ThreeGraphsWithAxesAndPiLabels) {
    grapher.xvis = grapher.yvis = true;
    boxes({"SIN(X)*X^2", "1/X", "X^3-3X"}, "-5", "5", "pi/2");
    form->show();
    QApplication::processEvents();
    form->drawgraphs();
    ASSERT_TRUE(messages.empty());
    EXPECT_TRUE(grapher.xinpi);
    // The fixture adds 1 for every time the indicator is switched on and nothing when it is
    // switched off.
    EXPECT_GT(busy, 0);
    const platform::Surface& s = form->grafiek->surface;
    int colours[3] = {};
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 621; ++x) {
            const int c = s.point(x, y);
            // Each formula has its own colour, the first being the value 255 that is counted as
            // red for 1/X. Pixels have to match exactly to be counted.
            colours[0] += c == 0x0000FF;
            colours[1] += c == 0x00FF00;
            colours[2] += c == 0xFF0000;
        }
    for (int n : colours) EXPECT_GT(n, 300);
    grabwindow(form.get(), "graphers_window_three_graphs.png");
}

TEST_F(grapherwindow, ZoomDrawsTheBoxInTheDrawnAngleMode) {
    grapher.degmode = 1;
    boxes({"SIN(X)"}, "-360", "360");
    form->drawgraphs();
    grapher.degmode = 0; // changed since: the zoom keeps the drawn mode
    // The box is given in graph values, not in pixels, and the zoom must take over its four sides
    // unchanged.
    box(0, 90, 0, 1);
    form->boxchoice(0);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(grapher.drawnxmin, 0);
    EXPECT_EQ(grapher.drawnxmax, 90);
    EXPECT_EQ(grapher.drawnymin, 0);
    EXPECT_EQ(grapher.drawnymax, 1);
    EXPECT_EQ(grapher.drawndeg, 1);
    // A zoom into a range lost in the precision of x: text 20.
    box(1, 1 + 1e-14, 0, 1);
    form->boxchoice(0);
    // rfind with position 0 can match at the start alone, so this tests the beginning of the
    // message.
    EXPECT_EQ(lastmessage().rfind("Error drawing the graph.", 0), 0u);
    // A failed zoom does not fall back on the graph before it: the drawn range is cleared.
    EXPECT_EQ(grapher.drawnxmax, 0);
}

TEST_F(grapherwindow, SpecialPoints) {
    // A zero point.
    boxes({"X^2-2"}, "-5", "5", "", "-5", "5");
    form->drawgraphs();
    // The root of 2 is 1.41421..., which lies in the box from 1 to 2 and is labelled with three
    // decimals.
    box(1, 2, -1, 1);
    const int busybefore = busy;
    form->boxchoice(1);
    EXPECT_EQ(lastkey(), "(1.414,0)");
    EXPECT_GT(busy, busybefore); // the busy indicator shows during the search
    // A box over x = 0 labels the crossing of the y-axis first.
    box(-1, 1, -3, 0);
    form->boxchoice(1);
    EXPECT_EQ(lastkey(), "(0,-2)");
    // An extreme value.
    boxes({"X^3-3X"}, "-5", "5", "", "-5", "5");
    form->drawgraphs();
    // The derivative 3X^2 - 3 is 0 at -1 and 1; the box holds just -1, where the value is -1 + 3 =
    // 2.
    box(-2, -0.5, 1, 3);
    form->boxchoice(2);
    EXPECT_EQ(lastkey(), "(-1,2)");
    // A point of inflection.
    box(-0.5, 0.5, -1, 1);
    form->boxchoice(3);
    EXPECT_EQ(lastkey(), "(0,0)");
    // The crossing of two graphs.
    boxes({"X^2", "X+2"}, "-5", "5", "", "-5", "10");
    form->drawgraphs();
    // X^2 = X + 2 holds at -1 and 2, and the box holds just 2. The same choice that finds zero
    // points finds this crossing, since neither graph is 0 inside the box.
    box(1, 3, 2, 6);
    form->boxchoice(1);
    EXPECT_EQ(lastkey(), "(2,4)");
    // A touching zero (no change of sign).
    boxes({"(X-1)^2"}, "-5", "5", "", "-5", "5");
    form->drawgraphs();
    // (X-1)^2 stays at or above 0 on both sides of 1, so a search for a change of sign alone would
    // miss this zero.
    box(0.5, 2, -1, 1);
    form->boxchoice(1);
    EXPECT_EQ(lastkey(), "(1,0)");
    // A box wholly outside the drawn x range finds nothing.
    const int count = grapher.labels.count;
    // The graph was drawn from -5 to 5 and the box starts at 7. The search must end without a
    // label and without a message.
    box(7, 9, -1, 1);
    form->boxchoice(1);
    EXPECT_EQ(grapher.labels.count, count);
    EXPECT_TRUE(messages.empty());
    grabwindow(form.get(), "graphers_window_special_points.png");
}

TEST_F(grapherwindow, LabelsInPiUnits) {
    boxes({"SIN(X)"}, "-5", "5", "", "-2", "2");
    form->drawgraphs();
    // labelpoint takes pixels: for y = 1 in the range -2 to 2 that is 399 - 3 * 400 / 4 = 99. It
    // has to turn them back into values and see half of pi in the x it finds.
    form->labelpoint(pxof(graphpi / 2), pyof(1), false);
    EXPECT_EQ(lastkey(), "(1/2" + windowpi + ",1)");
    // The key writes the fraction as 1/2, the markup as 1::2. The first label stands in row 2.
    EXPECT_EQ(grapher.labels.rows[2].markup, "<greek>X = 1::2" + windowpi + "/Y = 1");
}

TEST_F(grapherwindow, ClicksAndDragsOnTheGraph) {
    boxes({"X"}, "-5", "5", "", "-5", "5");
    form->drawgraphs();
    // A drag of 3 pixels or less labels the release point.
    form->grafiekmousedown(1, 0, 100, 100);
    form->grafiekmousemove(1, 0, 103, 103);
    EXPECT_TRUE(form->selbox->isHidden());
    form->grafiekmouseup(1, 0, 103, 103);
    // One label raises the count by 2, which makes 2 the row to read it from.
    ASSERT_EQ(grapher.labels.count, 2);
    // A press on the label shows its markup and adds nothing.
    const labelrow label = grapher.labels.rows[2];
    // The middle of the label's rectangle, so that the press is surely on it.
    const double cx = (label.left + label.right) / 2, cy = (label.top + label.bottom) / 2;
    form->grafiekmousedown(1, 0, cx, cy);
    form->grafiekmouseup(1, 0, cx, cy);
    EXPECT_EQ(lastmessage(), label.markup);
    EXPECT_EQ(grapher.labels.count, 2);
    // A drag shows the box; a press outside hides it and its release adds no label.
    form->grafiekmousedown(1, 0, 300, 100);
    form->grafiekmousemove(1, 0, 400, 200);
    EXPECT_FALSE(form->selbox->isHidden());
    EXPECT_EQ(form->selbox->x(), 300);
    // Columns 300 and 400 both belong to the box, which makes it 101 wide and not 100.
    EXPECT_EQ(form->selbox->width(), 101);
    // The release leaves the box standing; it is the next press, at a point outside it, that takes
    // it away.
    form->grafiekmouseup(1, 0, 400, 200);
    form->grafiekmousedown(1, 0, 50, 350);
    EXPECT_TRUE(form->selbox->isHidden());
    form->grafiekmouseup(1, 0, 50, 350);
    EXPECT_EQ(grapher.labels.count, 2);
    // Without a graph nothing happens.
    boxes({}, "-5", "5");
    // With no formulas the drawing is refused and the drawn range is cleared, after which presses
    // and moves on the graph are ignored.
    form->drawgraphs();
    form->grafiekmousedown(1, 0, 100, 100);
    form->grafiekmousemove(1, 0, 200, 200);
    EXPECT_TRUE(form->selbox->isHidden());
    form->grafiekmouseup(1, 0, 200, 200);
    EXPECT_EQ(grapher.labels.count, 2); // nothing added to the labels of the old graph
}

TEST_F(grapherwindow, DerivativeButtons) {
    boxes({"2*X^3", "YR(X)+1", "keep"});
    // The derivative of formula i goes into box i + 1, so the text that stood in box 1 is
    // overwritten here.
    form->makederivative(0);
    EXPECT_EQ(form->formule[1]->text(), "6*X^2");
    EXPECT_EQ(form->formule[0]->text(), "2*X^3");
    // Put back because the first call replaced it. No derivative is written for this formula, so
    // both it and the box after it must stay as they are.
    form->formule[1]->settext("YR(X)+1");
    form->makederivative(1);
    EXPECT_EQ(form->formule[1]->text(), "YR(X)+1");
    EXPECT_EQ(form->formule[2]->text(), "keep");
    // An empty formula must not empty the box after it.
    form->formule[0]->settext("");
    form->formule[1]->settext("unchanged");
    form->makederivative(0);
    EXPECT_EQ(form->formule[1]->text(), "unchanged");
}

TEST_F(grapherwindow, HidingSavesTheSettings) {
    // Each entry hides the window in another way: Escape, Alt+F4, the close button, close() and
    // the stamp.
    const std::vector<std::function<void()>> ways = {
        [this] { QTest::keyClick(form->formule[0], Qt::Key_Escape); },
        [this] { QTest::keyClick(form->xmin, Qt::Key_F4, Qt::AltModifier); },
        [this] { form->closebut->click(); },
        [this] { form->close(); },
        [this] { form->plaats[0]->click(); },
    };
    int n = 0;
    for (const auto& way : ways) {
        // The store is emptied in every round, so a value found in it later was saved by this
        // round's way of hiding.
        emptysettings();
        form->show();
        QApplication::processEvents();
        // The upper bound runs from 10 to 14, so a value left by another round would not pass.
        boxes({"X^2", "", "SIN(X)"}, "-1", "1" + std::to_string(n));
        grapher.degmode = 1;
        // The window and its switches live on through the rounds, so these two clicks turn the
        // x-axis on and the third formula off in even rounds and the other way round in odd ones.
        form->assenclick(1);
        form->factiveclick(2);
        way();
        QApplication::processEvents();
        EXPECT_FALSE(form->isVisible()) << n;
        EXPECT_FALSE(grapher.activated);
        EXPECT_EQ(services::getsetting("f.form0"), "X^2") << n;
        EXPECT_EQ(services::getsetting("f.form2"), "SIN(X)");
        EXPECT_EQ(services::getsetting("f.xmax"), "1" + std::to_string(n));
        EXPECT_EQ(services::getsetting("f.grad"), "1");
        EXPECT_EQ(services::getflag("f.xvis", false), n % 2 == 0);
        // A switch that is on is stored as "-1" and one that is off as "0".
        EXPECT_EQ(services::getsetting("f.factive2"), n % 2 == 0 ? "0" : "-1");
        ++n;
    }
}

TEST_F(grapherwindow, EnterDrawsOrRebuildsTheTable) {
    boxes({"X"}, "-5", "5");
    QTest::keyClick(form->formule[0], Qt::Key_Return);
    EXPECT_LT(grapher.drawnxmin, grapher.drawnxmax);
    EXPECT_EQ(form->formule[0]->text(), "X"); // no line break typed
    form->butclick(2);
    EXPECT_TRUE(grapher.tablemode);
    form->xmin->settext("3");
    // In table mode Enter builds the table anew from the boxes instead of drawing the graphs, so
    // the table's start follows the typed 3.
    QTest::keyClick(form->xmin, Qt::Key_Enter);
    EXPECT_EQ(valuetable.tablestate.xmin, "3");
    form->butclick(0);
    EXPECT_FALSE(grapher.tablemode);
}

TEST_F(grapherwindow, CopyPutsThePictureOnTheClipboard) {
    boxes({"X"}, "-5", "5");
    form->drawgraphs();
    form->butclick(1);
    platform::Surface copy;
    ASSERT_TRUE(board::getclipboardpicture(copy));
    EXPECT_EQ(copy.width(), 621);
    EXPECT_EQ(copy.point(300, 100), form->grafiek->surface.point(300, 100));
}

TEST_F(grapherwindow, EveryButtonAsATeacherPressesIt) {
    open();
    boxes({"2*X^3"}, "-2", "2");
    form->grad->click();
    EXPECT_EQ(grapher.degmode, 1);
    EXPECT_NE(form->grad->tag.find("degrees"), std::string::npos);
    form->grad->click();
    EXPECT_EQ(grapher.degmode, 0);
    form->assen[0]->click();
    form->assen[1]->click();
    form->assen[2]->click();
    // The three axis buttons stand, in this order, for equal axes, the x-axis and the y-axis.
    EXPECT_TRUE(grapher.dxisdy && grapher.xvis && grapher.yvis);
    form->factive[1]->click();
    EXPECT_FALSE(controls::buttonstate(form->factive[1]));
    // The derivative is written into box 1 although that formula is switched off; the next click
    // switches it on again for the drawing.
    form->der[0]->click();
    EXPECT_EQ(form->formule[1]->text(), "6*X^2");
    form->factive[1]->click();
    form->but[0]->click();
    EXPECT_TRUE(messages.empty());
    // Same axis ratio: one unit of y takes 1.04 times the pixels of one unit of x.
    const double q = (400.0 / 621) / 1.04;
    // The pixels per unit of y are 400 / (q * xrange), which is 1.04 * 621 / xrange. For an x
    // range of 4 the y range would be about 2.48.
    EXPECT_NEAR(grapher.drawnymax - grapher.drawnymin, q * (grapher.drawnxmax - grapher.drawnxmin), 1e-9);
    EXPECT_TRUE(form->but[4]->isHidden());
    form->but[2]->click();
    EXPECT_FALSE(form->but[4]->isHidden());
    // The step box was left empty, so the table goes in steps of 1: the start moves from -2 to -1,
    // and the other arrow takes it back.
    form->but[4]->click();
    EXPECT_EQ(form->xmin->text(), "-1");
    form->but[5]->click();
    EXPECT_EQ(form->xmin->text(), "-2");
    form->but[1]->click();
    platform::Surface copy;
    ASSERT_TRUE(board::getclipboardpicture(copy));
    EXPECT_EQ(copy.point(5, 5), form->grafiek->surface.point(5, 5)); // the table is copied
    screenshot("graphers_window_table.png");
    form->but[0]->click();
    EXPECT_FALSE(grapher.tablemode);
    EXPECT_TRUE(form->but[5]->isHidden());
    form->closebut->click();
    EXPECT_FALSE(form->isVisible());
    // Shown again: the graph is still there; activation runs again.
    form->show();
    QApplication::processEvents();
    EXPECT_TRUE(grapher.activated);
    EXPECT_LT(grapher.drawnxmin, grapher.drawnxmax);
    EXPECT_EQ(form->formule[1]->text(), "6*X^2");
}

// Every button of the window answers a finger anywhere on its face: a press and release at its
// middle and 3 pixels inside each corner of the shown window, which hands them to the widget
// under the point. Each touch must do the button's work once.
TEST_F(grapherwindow, EveryButtonAnswersATouchOverItsWholeFace) {
    open();
    bool was = false;
    int count = 0;
    auto state = [](platform::PictureBox* b) { return controls::buttonstate(b); };
    // The formula X from -2 to 2, switched on (the toggles above may have left it off).
    auto oneformula = [&] {
        boxes({"X"}, "-2", "2");
        if (!state(form->factive[0])) form->factiveclick(0);
    };
    std::vector<touchcase> cases;
    // f and a are captured by value because they end with each turn of the loop, while the cases
    // run after it. was and count outlive the cases and are shared by reference, as each case sets
    // them in its own preparation.
    for (std::size_t i = 0; i < 3; ++i) {
        platform::PictureBox* f = form->factive[i];
        cases.push_back(
            {"factive" + std::to_string(i), f, [&, f] { was = state(f); }, [&, f] { return state(f) != was; }});
        platform::PictureBox* a = form->assen[i];
        cases.push_back(
            {"assen" + std::to_string(i), a, [&, a] { was = state(a); }, [&, a] { return state(a) != was; }});
    }
    // Comparing with the state before the touch also catches a touch that works twice, which would
    // bring a switch back to where it was.
    cases.push_back({"grad", form->grad, [&] { count = grapher.degmode; }, [&] { return grapher.degmode != count; }});
    cases.push_back({"der0", form->der[0],
                     [&] {
                         form->formule[0]->settext("2*X^3");
                         form->formule[1]->settext("");
                     },
                     [&] { return form->formule[1]->text() == "6*X^2"; }});
    cases.push_back({"der1", form->der[1],
                     [&] {
                         form->formule[1]->settext("X^2");
                         form->formule[2]->settext("");
                     },
                     [&] { return form->formule[2]->text() == "2*X"; }});
    cases.push_back({"draw", form->but[0],
                     [&] {
                         oneformula();
                         // Clears the drawn range, so that an earlier graph cannot pass for the
                         // one this touch has to draw.
                         grapher.drawnxmin = grapher.drawnxmax = 0;
                     },
                     [&] { return grapher.drawnxmin < grapher.drawnxmax && !grapher.tablemode; }});
    // The clipboard is emptied first, or the picture of the touch before would count as a success.
    cases.push_back({"copy", form->but[1], [] { QApplication::clipboard()->clear(); },
                     [] {
                         platform::Surface copy;
                         return board::getclipboardpicture(copy);
                     }});
    cases.push_back({"table", form->but[2],
                     [&] {
                         oneformula();
                         grapher.tablemode = false;
                     },
                     [&] { return grapher.tablemode && !form->but[4]->isHidden(); }});
    // The row arrows show with the table.
    cases.push_back({"rowon", form->but[4],
                     [&] {
                         oneformula();
                         // Builds the table from -2 again before the touch, so -1 afterwards means
                         // exactly one row on; two turns would give 0.
                         form->butclick(2);
                     },
                     [&] { return form->xmin->text() == "-1"; }});
    cases.push_back({"rowback", form->but[5],
                     [&] {
                         oneformula();
                         form->butclick(2);
                     },
                     [&] { return form->xmin->text() == "-3"; }});
    cases.push_back({"graph", form->grafiek,
                     [&] {
                         // Draws just when no graph stands or the table is shown, since the cases
                         // before this one leave the table on. Otherwise the graph and its labels
                         // stay, and the count is compared with the one before the touch.
                         if (!(grapher.drawnxmin < grapher.drawnxmax) || grapher.tablemode) {
                             oneformula();
                             form->butclick(0);
                         }
                         count = grapher.labels.count;
                     },
                     [&] { return grapher.labels.count == count + 2; }});
    // Closing hides the window, so this case comes last and shows the window again before a touch.
    cases.push_back({"close", form->closebut,
                     [&] {
                         form->show();
                         // A failed ASSERT returns from this lambda and not from the test, so the
                         // touch is still tried and reports on its own.
                         ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
                     },
                     [&] { return !form->isVisible(); }});
    // Every failure is reported by name, and one of them does not stop the others from being
    // listed.
    for (const std::string& failure : touchfailures(cases)) ADD_FAILURE() << failure;
    EXPECT_TRUE(messages.empty()) << lastmessage();
}

// A value typed into a formula or range box, which keeps the focus, and then "draw" or "table"
// touched at its place: the graph or the table is made with the typed value.
TEST_F(grapherwindow, ATypedValueIsDrawnWhenAButtonIsTouchedWithoutLeavingTheBox) {
    open();
    // A widget has the focus only in the active window, and typedfailures asks for the focus of
    // the box before it types.
    form->activateWindow();
    // The formula X from -2 to 2 (y range and steps from the values), the graphs drawn, so
    // that every box holds an old value the button could wrongly keep.
    auto ready = [&] {
        boxes({"X"}, "-2", "2", "1", "-2", "2", "1");
        form->butclick(0);
    };
    QWidget* draw = form->but[0];
    QWidget* table = form->but[2];
    // Each typed value differs from the one ready() puts in that box, and for the drawings it
    // still makes a valid range, such as -3 to 2 or -2 to 5. The table start of 5 lies above the
    // xmax box's 2, which a table does not refuse.
    const std::vector<typedcase> cases = {
        {"formula", form->formule[0], "X^2", draw, ready,
         [] { return expressions::formulaslot(0) == expressions::normalizeformula("X^2"); }},
        {"xmin", form->xmin, "-3", draw, ready, [] { return grapher.drawnxmin == -3; }},
        {"xmax", form->xmax, "5", draw, ready, [] { return grapher.drawnxmax == 5; }},
        {"xstep", form->xstep, "0.5", draw, ready, [] { return grapher.xstepvalue == "0.5"; }},
        {"ymin", form->ymin, "-7", draw, ready, [] { return grapher.drawnymin == -7; }},
        {"ymax", form->ymax, "9", draw, ready, [] { return grapher.drawnymax == 9; }},
        {"ystep", form->ystep, "0.25", draw, ready, [] { return grapher.ystepvalue == "0.25"; }},
        {"table start", form->xmin, "5", table, ready, [] { return valuetable.tablestate.xmin == "5"; }},
        {"table step", form->xstep, "3", table, ready, [] { return valuetable.tablestate.xstep == "3"; }},
    };
    for (const std::string& failure : typedfailures(cases)) ADD_FAILURE() << failure;
    EXPECT_TRUE(messages.empty()) << lastmessage();
}

// The range captions stand at their places, right of the derivative buttons and left of their
// boxes, and show their whole text in every language of the program.
TEST_F(grapherwindow, RangeCaptionsFitBetweenTheButtonsAndTheirBoxes) {
    open();
    for (int lang = 0; lang < 9; ++lang) {
        // The language is not put back here; the fixture's TearDown restores it along with the
        // texts.
        services::config.langindex = lang;
        services::resetlangtext();
        // Marks the window as not yet activated, so that the call goes through the activation
        // again and the captions take the new language.
        grapher.activated = false;
        form->activategrapher();
        // In the order of the captions, so that caption i belongs to box i; number 2, for
        // instance, is Xstep.
        const QWidget* rangeboxes[6] = {form->xmin, form->xmax, form->xstep, form->ymin, form->ymax, form->ystep};
        for (std::size_t i = 0; i < 6; ++i) {
            QLabel* l = form->justalabel[i];
            const QWidget* box = rangeboxes[i];
            const int textwidth = l->fontMetrics().horizontalAdvance(l->text());
            EXPECT_LE(textwidth, l->width()) << lang << " " << l->text().toStdString();
            EXPECT_LE(l->geometry().right(), box->x()) << i;
            // The first three captions, those of the x boxes, are also held against the right edge
            // of the derivative button.
            if (i < 3) {
                EXPECT_GT(l->x(), form->der[0]->geometry().right()) << i;
            }
        }
    }
}
