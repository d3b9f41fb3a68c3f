// The parametric grapher: settings, the checks of a drawing, sampling, ranges, the zoom by t
// intervals, the special points in T and the mouse on the graph.
#include <cmath>

#include <QApplication>
#include <QClipboard>

#include "board/clipboard.h"
#include "controls/buttons.h"
#include "expressions/formula.h"
#include "controls/popuplists.h"
#include "graphers/axes.h"
#include "param_fixture.h"
#include "support/touchsweep.h"
#include "typedtouch.h"

using namespace graphers;

namespace {
const std::string pi = pisign;
}

TEST_F(paramwindow, EmptySettingsGiveEmptyBoxesRadianAxesOff) {
    for (auto* b : {form->formule[0], form->formule[1], form->tmin, form->tmax, form->xmin, form->xmax, form->xstep,
                    form->ymin, form->ymax, form->ystep})
        EXPECT_EQ(b->text(), "");
    EXPECT_EQ(paramgrapher.degmode, 0);
    EXPECT_NE(form->grad->tag.find("radian"), std::string::npos);
    for (auto* a : form->assen) EXPECT_FALSE(controls::buttonstate(a));
    EXPECT_EQ(form->grafiek->width(), 553);
    EXPECT_EQ(form->grafiek->height(), 400);
    form->show();
    QApplication::processEvents();
    EXPECT_TRUE(paramgrapher.activated);
    EXPECT_EQ(form->justalabel[6]->text().toStdString(), "Tmin=");
    EXPECT_EQ(form->justalabel[2]->text().toStdString(), "Xstep=");
    EXPECT_EQ(controls::popupcount("tmp"), 3);
    ::screenshot(*form, "param_window_empty.png");
    form->hidegrapher();
    EXPECT_EQ(controls::popupcount("tmp"), 0);
}

TEST_F(paramwindow, SettingsSurviveHideAndRestart) {
    for (auto [stored, expected] : {std::pair{"5", 1}, std::pair{"-2", 0}, std::pair{"1", 1}}) {
        services::putsetting("p.grad", stored);
        form = std::make_unique<paramform>();
        EXPECT_EQ(paramgrapher.degmode, expected) << stored;
    }
    boxes({"COS(T)", "SIN(2*T)", "0", "2*PI", "-2", "2", "1", "", "", "0.5"});
    form->assenclick(1);
    form->gradclick();
    form->show();
    QApplication::processEvents();
    form->hidegrapher();
    EXPECT_EQ(services::getsetting("p.form1"), "SIN(2*T)");
    EXPECT_EQ(services::getsetting("p.tmax"), "2*PI");
    EXPECT_EQ(services::getsetting("p.ymin"), "");
    EXPECT_EQ(services::getsetting("p.xvis"), "-1");
    form = std::make_unique<paramform>();
    EXPECT_EQ(form->formule[1]->text(), "SIN(2*T)");
    EXPECT_EQ(form->xmax->text(), "2");
    EXPECT_EQ(form->ystep->text(), "0.5");
    EXPECT_EQ(paramgrapher.degmode, 0); // "1" then flipped
    EXPECT_TRUE(paramgrapher.xvis);
    EXPECT_TRUE(controls::buttonstate(form->assen[1]));
    EXPECT_FALSE(paramgrapher.yvis);
}

TEST_F(paramwindow, DrawingChecksReportInOrder) {
    struct row {
        std::vector<std::string> texts;
        std::string message;
    };
    const std::vector<row> rows = {
        {{"COS(T)", "", "0", "1"}, "Please enter both formulae."},
        {{"", "T", "0", "1"}, "Please enter both formulae."},
        {{"T", "T", "", "1"}, "Please enter a valid Tmin."},
        {{"T", "T", "0", "LN(0)"}, "Please enter a valid Tmax."},
        {{"T", "T", "5", "5"}, "Tmin should be less than Tmax."},
        {{"T", "T", "0", "1", "", "5"}, "Please enter a valid Xmin."},
        {{"T", "T", "0", "1", "", "", "", "", "5"}, "Please enter a valid Ymin."},
        {{"T", "T", "0", "1", "1"}, "Please enter a valid Xmax."},
        {{"T", "T", "0", "1", "", "", "", "1"}, "Please enter a valid Ymax."},
        {{"T", "T", "0", "1", "3", "3"}, "Xmin should be less than Xmax."},
        {{"T", "T", "0", "1", "", "", "", "2", "1"}, "Ymin should be less than Ymax."},
        {{"T", "T", "0", "1", "", "", "0"}, "Xstep should be positive."},
        {{"T", "T", "0", "1", "", "", "", "", "", "-1"}, "Ystep should be positive."},
        // A T range so narrow for its size that a thousandth of it does not move T.
        {{"T", "T", "1E15", "1.00000000000001E15"},
         "Error drawing the graph./Maybe formulae are not valid or zooming has been too excessive."},
        // Formulas that never evaluate leave no sample for an automatic range.
        {{"LN(-1-T*T)", "T", "0", "1"},
         "Error drawing the graph./Maybe formulae are not valid or zooming has been too excessive."},
    };
    for (const row& r : rows) {
        messages.clear();
        paramgrapher.drawnxmin = -1, paramgrapher.drawnxmax = 1;
        boxes(r.texts);
        form->drawparamcurves();
        ASSERT_EQ(messages.size(), 1u) << r.message;
        EXPECT_EQ(messages[0], r.message);
        EXPECT_EQ(paramgrapher.drawnxmin, 0);
        EXPECT_EQ(paramgrapher.drawnxmax, 0);
    }
    // Boxes that do not evaluate count as empty (automatic); a bad step box as automatic.
    messages.clear();
    boxes({"cos(t)", "sin(t)", "0", "2*pi", "1/0", "LN(0)", "SQR(-1)"});
    form->drawparamcurves();
    EXPECT_TRUE(messages.empty());
    EXPECT_NEAR(paramgrapher.drawnxmin, -1.0395, 1e-3);
    EXPECT_EQ(form->formule[0]->text(), "COS(T)");
    EXPECT_EQ(form->tmax->text(), "2*PI");
}

TEST_F(paramwindow, CircleSamplesRangesAndPiFlags) {
    circle();
    ASSERT_TRUE(messages.empty()) << lastmessage();
    EXPECT_EQ(paramgrapher.samples, 1002);
    EXPECT_TRUE(paramgrapher.tinpi);
    EXPECT_FALSE(paramgrapher.xinpi);
    EXPECT_FALSE(paramgrapher.yinpi);
    EXPECT_NEAR(paramgrapher.drawnxmin, -1.0395, 2e-4);
    EXPECT_NEAR(paramgrapher.drawnxmax, 1.0397, 2e-4);
    EXPECT_NEAR(paramgrapher.drawnymin, -1.0395, 2e-4);
    EXPECT_NEAR(paramgrapher.drawnymax, 1.0395, 2e-4);
    EXPECT_EQ(paramgrapher.tintervals, "0|6.2831853071796|");
    EXPECT_GT(paramgrapher.curvelength, 1000);
    // The curve passes (1, 0) and (0, -1); the centre stays clear.
    EXPECT_GT(redpixels(0.97, 1.03, -0.03, 0.03), 0);
    EXPECT_GT(redpixels(-0.03, 0.03, -1.03, -0.97), 0);
    EXPECT_EQ(redpixels(-0.5, 0.5, -0.5, 0.5), 0);
    form->show();
    QApplication::processEvents();
    ::screenshot(*form, "param_circle.png");
    // Degrees: the same formulas over 0..360 give the circle again (its last step lands on
    // 360 exactly, so no extra sample near the start), without pi units.
    form->gradclick();
    boxes({"COS(T)", "SIN(T)", "0", "360"});
    form->drawparamcurves();
    EXPECT_FALSE(paramgrapher.tinpi);
    EXPECT_EQ(paramgrapher.drawndeg, 1);
    EXPECT_EQ(paramgrapher.samples, 1001);
    EXPECT_NEAR(paramgrapher.drawnxmax, 1.0395, 2e-4);
}

TEST_F(paramwindow, SameRatioAndGivenRanges) {
    form->assenclick(0);
    circle();
    const double W = paramgrapher.graphwidth;
    const double perx = W / (paramgrapher.drawnxmax - paramgrapher.drawnxmin);
    const double pery = 400 / (paramgrapher.drawnymax - paramgrapher.drawnymin);
    EXPECT_NEAR(perx, pery, 1e-9 * perx);
    form->assenclick(0);
    boxes({"COS(T)", "SIN(T)", "0", "2*PI", "-5", "5", "", "-5", "5"});
    form->drawparamcurves();
    EXPECT_DOUBLE_EQ(paramgrapher.drawnxmin, -5.2);
    EXPECT_DOUBLE_EQ(paramgrapher.drawnxmax, 5.2);
    EXPECT_DOUBLE_EQ(paramgrapher.drawnymin, -5.2);
    EXPECT_DOUBLE_EQ(paramgrapher.drawnymax, 5.2);
    // Two drawings with the same input give the same picture; labels of the first are gone.
    const QImage first = form->grafiek->surface.image().copy();
    form->labelpoint(pxof(1), pyof(0), "", false);
    EXPECT_EQ(paramgrapher.labels.count, 2);
    EXPECT_FALSE(form->grafiek->surface.image() == first);
    form->drawparamcurves();
    EXPECT_EQ(paramgrapher.labels.count, 0);
    EXPECT_TRUE(form->grafiek->surface.image() == first);
}

TEST_F(paramwindow, GapsAndBranches) {
    // SQR(T) has no value below 0: the curve starts at T = 0.
    boxes({"T", "SQR(T)", "-1", "1"});
    form->drawparamcurves();
    EXPECT_NEAR(paramgrapher.samples, 501, 1);
    EXPECT_GT(paramgrapher.drawnxmin, -0.05);
    // 1/T against T: the two branches are not joined across T = 0.
    boxes({"1/T", "T", "-1", "1"});
    form->drawparamcurves();
    ASSERT_TRUE(messages.empty()) << lastmessage();
    EXPECT_LT(paramgrapher.drawnxmin, -10);
    EXPECT_GT(redpixels(-10, -1.5, -1, 1), 0);
    EXPECT_EQ(redpixels(-0.5, 0.5, -1, 1), 0);
}

TEST_F(paramwindow, NarrowingToABox) {
    const std::array<std::string, 2> line = {"T", "T"}, falling = {"T", "-T"}, flat = {"T", "0"};
    struct row {
        std::array<std::string, 2> curve;
        double x1, y1, x2, y2;
        std::string expected;
    };
    // A curve length of 4 pixels per unit of T makes the step 1 on 0..10.
    const std::vector<row> rows = {
        {flat, 2.5, -1, 5.5, 1, "2|7|"},     // one run through the box, widened by a step
        {line, 2.2, 2.2, 2.6, 2.6, "2|3|"},  // a step from left below to right above crosses it
        {falling, 2.2, -2.6, 2.6, -2.2, ""}, // left above to right below: no interval
        {flat, 20, -1, 30, 1, ""},           // a box the curve never reaches
        {flat, 8.5, -1, 20, 1, "8|12|"},     // a run still inside at the end closes past it
    };
    for (const row& r : rows)
        EXPECT_EQ(narrowtintervals("0|10|", r.x1, r.y1, r.x2, r.y2, 0, r.curve, 40), r.expected) << r.expected;
    EXPECT_EQ(narrowtintervals("0|10|", 2.5, -1, 5.5, 1, 0, flat, 0), "");
    // Two intervals share the samples: each step doubles (1 on 0..5, 0.8 on 6..10).
    EXPECT_EQ(narrowtintervals("0|5|6|10|", 2.5, -1, 7.5, 1, 0, flat, 40), "2|7|4.4|8.4|");
}

TEST_F(paramwindow, ZoomNarrowsTheTIntervals) {
    circle();
    // A box over the right-hand part of the circle meets it near T = 0 and near T = 2 pi.
    box(0.5, 1.03, -0.5, 0.5);
    form->boxchoice(0);
    ASSERT_TRUE(messages.empty()) << lastmessage();
    const std::vector<double> ends = tintervalnumbers(paramgrapher.tintervals);
    ASSERT_EQ(ends.size(), 4u) << paramgrapher.tintervals;
    EXPECT_NEAR(ends[0], 0, 0.05);
    EXPECT_NEAR(ends[1], 0.52, 0.05);
    EXPECT_NEAR(ends[2], 2 * graphpi - 0.52, 0.05);
    EXPECT_NEAR(ends[3], 2 * graphpi, 0.05);
    EXPECT_DOUBLE_EQ(paramgrapher.drawnxmin, 0.5);
    EXPECT_DOUBLE_EQ(paramgrapher.drawnymax, 0.5);
    EXPECT_GT(redpixels(0.97, 1.03, -0.02, 0.02), 0);
    // Each interval starts with the pen up: nothing joins the top end to the bottom start.
    EXPECT_EQ(redpixels(0.55, 0.9, -0.1, 0.1), 0);
    form->show();
    QApplication::processEvents();
    ::screenshot(*form, "param_zoom.png");
    // A box the curve misses: no interval, a grid without curve, and again after a further zoom.
    circle();
    box(-0.2, 0.2, -0.2, 0.2);
    form->boxchoice(0);
    EXPECT_EQ(paramgrapher.tintervals, "");
    EXPECT_EQ(redpixels(-0.2, 0.2, -0.2, 0.2), 0);
    EXPECT_DOUBLE_EQ(paramgrapher.drawnxmax, 0.2);
    box(-0.1, 0.1, -0.1, 0.1);
    form->boxchoice(0);
    EXPECT_EQ(paramgrapher.tintervals, "");
    EXPECT_DOUBLE_EQ(paramgrapher.drawnxmax, 0.1);
    EXPECT_TRUE(messages.empty());
}

TEST_F(paramwindow, ZoomingIntoAPointEndsWithAMessage) {
    circle();
    // Zoom after zoom into a few pixels near (1, 0) until the picture can no longer be drawn;
    // every drawing ends.
    for (int i = 0; i < 40 && messages.empty(); ++i) {
        const auto& g = paramgrapher;
        const double cx = 1, cy = 0, dx = (g.drawnxmax - g.drawnxmin) / 100, dy = (g.drawnymax - g.drawnymin) / 80;
        box(cx - dx, cx + dx, cy - dy, cy + dy);
        form->boxchoice(0);
    }
    EXPECT_FALSE(messages.empty());
}

TEST_F(paramwindow, ZeroPointsAndExtremeValuesInT) {
    circle();
    // The box over the top of the circle holds the crossing of the y axis at T = pi/2.
    box(-0.5, 0.5, 0.5, 1.03);
    form->boxchoice(1);
    ASSERT_EQ(paramgrapher.labels.count, 2);
    EXPECT_EQ(paramgrapher.labels.rows[2].key, "(0,1)\r(T=1/2" + pi + ")");
    EXPECT_NE(paramgrapher.labels.rows[2].markup.find("/T = 1::2" + pi), std::string::npos)
        << paramgrapher.labels.rows[2].markup;
    // The highest point is the same point: the label is not added twice.
    form->boxchoice(2);
    EXPECT_EQ(paramgrapher.labels.count, 2);
    form->show();
    QApplication::processEvents();
    ::screenshot(*form, "param_special_points.png");
    // Both axes in one box: crossings of the y axis first, then of the x axis.
    circle();
    box(-1.03, 0.2, -0.2, 1.03);
    form->boxchoice(1);
    ASSERT_EQ(paramgrapher.labels.count, 4);
    EXPECT_EQ(paramgrapher.labels.rows[2].key, "(0,1)\r(T=1/2" + pi + ")");
    EXPECT_EQ(paramgrapher.labels.rows[4].key, "(-1,0)\r(T=" + pi + ")");
    // A box that holds neither axis finds no zero point.
    circle();
    box(0.5, 1.03, 0.2, 0.9);
    form->boxchoice(1);
    EXPECT_EQ(paramgrapher.labels.count, 0);
    // The extreme search there finds the rightmost point? Not inside: nothing.
    form->boxchoice(2);
    EXPECT_EQ(paramgrapher.labels.count, 0);
    // A curve that touches the y axis: x(t) = T^2 never changes sign.
    boxes({"T^2", "T", "-1", "1"});
    form->drawparamcurves();
    box(-0.2, 0.2, -0.3, 0.3);
    form->boxchoice(1);
    ASSERT_GE(paramgrapher.labels.count, 2);
    EXPECT_EQ(paramgrapher.labels.rows[2].key.substr(0, 5), "(0,0)");
}

TEST_F(paramwindow, MouseOnTheGraph) {
    // Without a curve nothing happens.
    form->grafiekmousedown(1, 0, 100, 100);
    form->grafiekmousemove(1, 0, 200, 200);
    EXPECT_TRUE(form->selbox->isHidden());
    form->grafiekmouseup(1, 0, 200, 200);
    EXPECT_EQ(paramgrapher.labels.count, 0);
    circle();
    // A drag that stays within 3 pixels one way shows no box; the release labels the point.
    form->grafiekmousedown(1, 0, 100, 100);
    form->grafiekmousemove(1, 0, 300, 103);
    EXPECT_TRUE(form->selbox->isHidden());
    form->grafiekmouseup(1, 0, 300, 103);
    ASSERT_EQ(paramgrapher.labels.count, 2);
    // A click on the label shows its text and adds nothing.
    const labelrow label = paramgrapher.labels.rows[2];
    const double cx = (label.left + label.right) / 2, cy = (label.top + label.bottom) / 2;
    form->grafiekmousedown(1, 0, cx, cy);
    form->grafiekmouseup(1, 0, cx, cy);
    EXPECT_EQ(lastmessage(), label.markup);
    EXPECT_EQ(paramgrapher.labels.count, 2);
    // A dragged box; a press on its outermost column counts as outside and only hides it.
    form->grafiekmousedown(1, 0, 300, 50);
    form->grafiekmousemove(1, 0, 400, 150);
    ASSERT_FALSE(form->selbox->isHidden());
    form->grafiekmouseup(1, 0, 400, 150);
    form->grafiekmousedown(1, 0, 300, 100);
    EXPECT_TRUE(form->selbox->isHidden());
    form->grafiekmouseup(1, 0, 300, 100);
    EXPECT_EQ(paramgrapher.labels.count, 2);
    // The zoom uses the angle mode of the drawing, not the toggle changed since.
    form->gradclick();
    box(0.5, 1.03, -0.5, 0.5);
    form->boxchoice(0);
    EXPECT_EQ(paramgrapher.drawndeg, 0);
    EXPECT_NEAR(tintervalnumbers(paramgrapher.tintervals)[1], 0.52, 0.05);
    // A dismissed list leaves the graph.
    form->boxchoice(-1);
    EXPECT_EQ(form->selbox->tag, "x");
    EXPECT_DOUBLE_EQ(paramgrapher.drawnxmin, 0.5);
}

// Every button and the graph answer a finger anywhere on their face: a press and release at the
// middle and 3 pixels inside each corner of the shown window.
TEST_F(paramwindow, EveryButtonAnswersATouchOverItsWholeFace) {
    open();
    bool was = false;
    int count = 0;
    std::vector<touchcase> cases;
    for (std::size_t i = 0; i < 3; ++i) {
        platform::PictureBox* a = form->assen[i];
        cases.push_back({"assen" + std::to_string(i), a, [&, a] { was = controls::buttonstate(a); },
                         [&, a] { return controls::buttonstate(a) != was; }});
    }
    cases.push_back(
        {"grad", form->grad, [&] { count = paramgrapher.degmode; }, [&] { return paramgrapher.degmode != count; }});
    cases.push_back({"draw", form->but[0],
                     [&] {
                         boxes({"COS(T)", "SIN(T)", "0", "2*PI"});
                         paramgrapher.drawnxmin = paramgrapher.drawnxmax = 0;
                     },
                     [&] { return paramgrapher.drawnxmin < paramgrapher.drawnxmax; }});
    cases.push_back({"copy", form->but[1], [] { QApplication::clipboard()->clear(); },
                     [] {
                         platform::Surface copy;
                         return board::getclipboardpicture(copy);
                     }});
    cases.push_back({"graph", form->grafiek,
                     [&] {
                         if (!(paramgrapher.drawnxmin < paramgrapher.drawnxmax)) circle();
                         count = paramgrapher.labels.count;
                     },
                     [&] { return paramgrapher.labels.count == count + 2; }});
    cases.push_back({"close", form->closebut,
                     [&] {
                         form->show();
                         ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
                     },
                     [&] { return !form->isVisible(); }});
    for (const std::string& failure : touchfailures(cases)) ADD_FAILURE() << failure;
}

// A value typed into a formula or range box, which keeps the focus, and then "draw" touched at
// its place: the curve is drawn with the typed value.
TEST_F(paramwindow, ATypedValueIsDrawnWhenDrawIsTouchedWithoutLeavingTheBox) {
    open();
    form->activateWindow();
    // The unit circle with every range given, drawn, so that every box holds an old value.
    auto ready = [&] {
        boxes({"COS(T)", "SIN(T)", "0", "2*PI", "-2", "2", "1", "-2", "2", "1"});
        form->drawparamcurves();
    };
    const auto& g = paramgrapher;
    // A given range is drawn with a margin of 2 % of it at each end.
    auto near = [](double drawn, double expected) { return std::abs(drawn - expected) < 1e-9; };
    QWidget* draw = form->but[0];
    const std::vector<typedcase> cases = {
        {"x(t)", form->formule[0], "2*COS(T)", draw, ready,
         [&] { return g.formulas[0] == expressions::normalizeformula("2*COS(T)"); }},
        {"y(t)", form->formule[1], "SIN(2*T)", draw, ready,
         [&] { return g.formulas[1] == expressions::normalizeformula("SIN(2*T)"); }},
        {"tmin", form->tmin, "1", draw, ready, [&] { return g.drawntmin == 1; }},
        {"tmax", form->tmax, "3", draw, ready, [&] { return g.drawntmax == 3; }},
        {"xmin", form->xmin, "-3", draw, ready, [&] { return near(g.drawnxmin, -3.1); }},
        {"xmax", form->xmax, "5", draw, ready, [&] { return near(g.drawnxmax, 5.14); }},
        {"xstep", form->xstep, "0.5", draw, ready, [&] { return g.xstepvalue == "0.5"; }},
        {"ymin", form->ymin, "-7", draw, ready, [&] { return near(g.drawnymin, -7.18); }},
        {"ymax", form->ymax, "9", draw, ready, [&] { return near(g.drawnymax, 9.22); }},
        {"ystep", form->ystep, "0.25", draw, ready, [&] { return g.ystepvalue == "0.25"; }},
    };
    for (const std::string& failure : typedfailures(cases)) ADD_FAILURE() << failure;
    EXPECT_TRUE(messages.empty()) << lastmessage();
}
