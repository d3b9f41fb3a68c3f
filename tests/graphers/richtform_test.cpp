// The slope-field grapher: settings, the checks and steps of a field, the segments, solution
// curves and orthogonal trajectories, point labels, the zoom, and the isocline colouring.
#include <cmath>

#include <QApplication>
#include <QClipboard>

#include "board/clipboard.h"
#include "controls/buttons.h"
#include "expressions/formula.h"
#include "controls/popuplists.h"
#include "graphers/axes.h"
#include "richt_fixture.h"
#include "support/touchsweep.h"
#include "typedtouch.h"

using namespace graphers;

namespace {
constexpr int red = 0x0000FF, blue = 0xFF0000;
}

TEST_F(richtwindow, EmptySettingsAndNothingBeforeAField) {
    for (auto* b : {form->formule, form->xmin, form->xmax, form->ymin, form->ymax}) EXPECT_EQ(b->text(), "");
    EXPECT_EQ(form->vert->text(), "0");
    EXPECT_FALSE(slopefield.labelson);
    EXPECT_FALSE(slopefield.orthoon);
    EXPECT_FALSE(slopefield.isoclineready);
    EXPECT_EQ(form->grafiek->width(), 553);
    form->show();
    QApplication::processEvents();
    EXPECT_EQ(controls::popupcount("tmp"), 1);
    EXPECT_EQ(form->justalabel[4]->text().toStdString(), "vert=");
    ::screenshot(*form, "richt_window_empty.png");
    // A click before any field: no curve, no label.
    const QImage before = form->grafiek->surface.image().copy();
    form->grafiekmousedown(1, 0, 100, 100);
    form->grafiekmouseup(1, 0, 100, 100);
    EXPECT_TRUE(form->grafiek->surface.image() == before);
    EXPECT_EQ(slopefield.labels.count, 0);
    form->butclick(2); // the colouring needs a field
    EXPECT_FALSE(form->ictimer->enabled());
    form->hidegrapher();
    EXPECT_EQ(controls::popupcount("tmp"), 0);
}

TEST_F(richtwindow, SettingsSurviveHideAndRestart) {
    for (auto [stored, expected] : {std::pair{"9", "5"}, std::pair{"-3", "0"}, std::pair{"2", "2"}}) {
        services::putsetting("r.vert", stored);
        form = std::make_unique<richtform>();
        EXPECT_EQ(form->vert->text(), expected) << stored;
    }
    form->formule->settext("x*y");
    form->xmin->settext("-2*PI");
    form->vert->settext("3");
    form->labelsclick();
    form->show();
    QApplication::processEvents();
    form->hidegrapher();
    EXPECT_EQ(services::getsetting("r.form"), "x*y");
    EXPECT_EQ(services::getsetting("r.labon"), "-1");
    EXPECT_EQ(services::getsetting("r.orton"), "0");
    form = std::make_unique<richtform>();
    EXPECT_EQ(form->formule->text(), "x*y");
    EXPECT_EQ(form->xmin->text(), "-2*PI");
    EXPECT_EQ(form->vert->text(), "3");
    EXPECT_TRUE(slopefield.labelson);
    EXPECT_TRUE(controls::buttonstate(form->labels));
}

TEST_F(richtwindow, TickStepsAndSegmentsPerInterval) {
    struct row {
        double range, step;
        int segments;
    };
    for (const row& r : std::vector<row>{{20, 2, 3}, {1, 0.1, 3}, {14, 1, 2}, {10, 1, 3}, {7, 0.5, 2}, {100, 10, 3}}) {
        EXPECT_NEAR(fieldstep(r.range), r.step, 1e-12 * r.step) << r.range;
        EXPECT_EQ(fieldsegments(fieldstep(r.range), r.range), r.segments) << r.range;
    }
}

TEST_F(richtwindow, DrawingChecksReportInOrder) {
    struct row {
        std::string f, x0, x1, y0, y1, message;
    };
    const std::vector<row> rows = {
        {"", "-5", "5", "-5", "5", "Please enter the differential equation."},
        {"X", "", "5", "-5", "5", "Please enter a valid Xmin."},
        {"X", "-5", "LN(0)", "-5", "5", "Please enter a valid Xmax."},
        {"X", "-5", "5", "", "5", "Please enter a valid Ymin."},
        {"X", "-5", "5", "-5", "", "Please enter a valid Ymax."},
        {"X", "3", "3", "-5", "5", "Xmin should be less than Xmax."},
        {"X", "-5", "5", "5", "-5", "Ymin should be less than Ymax."},
    };
    for (const row& r : rows) {
        messages.clear();
        field("X", "-1", "1", "-1", "1");
        ASSERT_TRUE(form->fielddrawn());
        field(r.f, r.x0, r.x1, r.y0, r.y1);
        ASSERT_EQ(messages.size(), 1u) << r.message;
        EXPECT_EQ(messages[0], r.message);
        EXPECT_FALSE(form->fielddrawn());
        EXPECT_FALSE(slopefield.isoclineready);
    }
    // A range box keeps its formula; the equation keeps Y for the teacher and T inside.
    messages.clear();
    field("x*y", "-2*pi", "2*pi");
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(slopefield.slopeformula, "X*T");
    EXPECT_EQ(form->formule->text(), "X*Y");
    EXPECT_EQ(form->xmin->text(), "-2*PI");
    EXPECT_NEAR(slopefield.xmax, 2 * graphpi, 1e-12);
    EXPECT_TRUE(slopefield.isoclineready);
}

TEST_F(richtwindow, SegmentsFollowTheSlope) {
    // SIN(X) on -7..7: tick step 1, a grid every pi/2 in x.
    field("SIN(X)", "-7", "7", "-3", "3");
    EXPECT_TRUE(slopefield.trigaxes);
    const int W = slopefield.graphwidth;
    const int c = int(W * (graphpi / 2 + 7) / 14);
    int pigrid = 0;
    for (int i = c - 1; i <= c + 1; ++i) pigrid += form->grafiek->surface.point(i, 30) == pigridcolour;
    EXPECT_EQ(pigrid, 1);
    form->show();
    QApplication::processEvents();
    ::screenshot(*form, "richt_sine_field.png");
    // 1/(X-1) divides by zero on x = 1: vertical segments there; SQR(X-1) has none left of 1.
    field("1/(X-1)");
    EXPECT_EQ(form->grafiek->surface.point(int(colof(1)), int(rowof(2)) - 4), platform::black);
    EXPECT_EQ(form->grafiek->surface.point(int(colof(1)), int(rowof(2)) + 4), platform::black);
    field("SQR(X-1)");
    EXPECT_EQ(pixels(-2, 2, platform::black, 3), 0);
    EXPECT_GT(pixels(3, 2, platform::black, 3), 0);
    // Level segments for a slope 0.
    field("0");
    EXPECT_GT(pixels(2, 2, platform::black, 1), 0);
    EXPECT_EQ(form->grafiek->surface.point(int(colof(2)), int(rowof(2)) - 4) == platform::black, false);
    EXPECT_EQ(form->grafiek->surface.point(int(colof(2)), int(rowof(2)) + 4) == platform::black, false);
}

TEST_F(richtwindow, AxesOutsideTheRange) {
    // Both axes outside: no axes (no black column or row across the picture inside the frame),
    // x labels on the lowest text row, y labels at the left edge.
    field("1", "10", "20", "10", "20");
    const auto& s = form->grafiek->surface;
    auto fullcolumn = [&](int c) {
        for (int r = 1; r < 399; ++r)
            if (s.point(c, r) != platform::black) return false;
        return true;
    };
    auto fullrow = [&](int r) {
        for (int c = 1; c < 552; ++c)
            if (s.point(c, r) != platform::black) return false;
        return true;
    };
    for (int c = 1; c < 552; ++c) ASSERT_FALSE(fullcolumn(c)) << c;
    for (int r = 1; r < 399; ++r) ASSERT_FALSE(fullrow(r)) << r;
    int bottomink = 0, leftink = 0;
    for (int c = 100; c < 500; ++c)
        for (int r = 380; r < 399; ++r) bottomink += s.point(c, r) == platform::black;
    for (int c = 1; c < 30; ++c)
        for (int r = 20; r < 380; ++r) leftink += s.point(c, r) == platform::black;
    EXPECT_GT(bottomink, 20);
    EXPECT_GT(leftink, 20);
    // With the axes inside, both are drawn 3 pixels wide.
    field("1");
    EXPECT_TRUE(fullcolumn(int(std::lround(553 * 0.5))));
    EXPECT_TRUE(fullrow(399 - 200));
}

TEST_F(richtwindow, SolutionCurvesLeaveThePictureAtItsEdges) {
    field("Y");
    clickat(0, 1);
    // To the left it leaves near (-5, 0.007); to the right at the top near (1.61, 5).
    EXPECT_GT(pixels(-4.97, 0.007, red, 3), 0);
    EXPECT_GT(pixels(1.609, 4.97, red, 3), 0);
    EXPECT_GT(pixels(1, std::exp(1.0), red, 2), 0);
    EXPECT_EQ(pixels(1, -std::exp(1.0), red, 3), 0);
    ASSERT_EQ(slopefield.labels.count, 2);
    // Labels off: the label is kept but not shown; the picture equals its backup.
    EXPECT_TRUE(form->grafiek->surface.image() == form->gbackup.image());
    // The crossing box: "7" reads 5, "" reads 0.
    for (auto [typed, shown] : {std::pair{"7", "5"}, std::pair{"", "0"}, std::pair{"x", "0"}, std::pair{"2", "2"}}) {
        form->vert->settext(typed);
        clickat(0, -1);
        EXPECT_EQ(form->vert->text(), shown) << typed;
    }
}

TEST_F(richtwindow, CircleThroughAVerticalStartClosesOnce) {
    field("-X/Y");
    form->vert->settext("0");
    clickat(3, 0);
    // Both halves, each ending near (-3, 0).
    EXPECT_GT(pixels(0, 3, red, 2), 0);
    EXPECT_GT(pixels(0, -3, red, 2), 0);
    EXPECT_GT(pixels(-2.98, 0.25, red, 3), 0);
    EXPECT_GT(pixels(-2.98, -0.25, red, 3), 0);
    EXPECT_GT(pixels(2.12, 2.12, red, 2), 0);
    EXPECT_GT(pixels(-2.12, -2.12, red, 2), 0);
    form->show();
    QApplication::processEvents();
    form->labelsclick();
    ::screenshot(*form, "richt_circle_curve.png");
}

TEST_F(richtwindow, OrthogonalTrajectoriesAreBlue) {
    field("X");
    form->orthoclick();
    clickat(1, 0);
    // dY/dX = -1/X through (1, 0): Y = -LN(X).
    EXPECT_GT(pixels(2, -std::log(2.0), blue, 2), 0);
    EXPECT_GT(pixels(0.5, -std::log(0.5), blue, 2), 0);
    EXPECT_EQ(pixels(2, 1.5, red, 3), 0);
    form->show();
    QApplication::processEvents();
    ::screenshot(*form, "richt_orthogonal.png");
    // Off again: the next click draws a red solution curve; the blue one stays.
    form->orthoclick();
    clickat(0, 0);
    EXPECT_GT(pixels(2, 2, red, 2), 0); // Y = X^2/2
    EXPECT_GT(pixels(2, -std::log(2.0), blue, 2), 0);
}

TEST_F(richtwindow, LabelsHideAndComeBackWithoutARedraw) {
    form->labelsclick();
    field("X*Y");
    clickat(-2, 1);
    clickat(2, -1);
    ASSERT_EQ(slopefield.labels.count, 4);
    const QImage withlabels = form->grafiek->surface.image().copy();
    EXPECT_FALSE(withlabels == form->gbackup.image());
    // A click on a label shows its text and draws no curve.
    const labelrow label = slopefield.labels.rows[2];
    form->grafiekmousedown(1, 0, (label.left + label.right) / 2, (label.top + label.bottom) / 2);
    form->grafiekmouseup(1, 0, (label.left + label.right) / 2, (label.top + label.bottom) / 2);
    EXPECT_EQ(lastmessage(), label.markup);
    EXPECT_TRUE(form->grafiek->surface.image() == withlabels);
    form->labelsclick();
    EXPECT_TRUE(form->grafiek->surface.image() == form->gbackup.image());
    form->labelsclick();
    EXPECT_TRUE(form->grafiek->surface.image() == withlabels);
    form->show();
    QApplication::processEvents();
    ::screenshot(*form, "richt_field_curves_labels.png");
}

TEST_F(richtwindow, ZoomAndTheBoxOnTheGraph) {
    field("X*Y");
    // A drag of 3 pixels or less spans no box and its release draws a curve.
    form->grafiekmousedown(1, 0, 100, 100);
    form->grafiekmousemove(1, 0, 103, 200);
    EXPECT_TRUE(form->selbox->isHidden());
    form->grafiekmouseup(1, 0, 103, 200);
    EXPECT_EQ(slopefield.labels.count, 2);
    // A box; a press outside only hides it and its release draws nothing.
    form->grafiekmousedown(1, 0, 276, 200);
    form->grafiekmousemove(1, 0, 414, 300);
    ASSERT_FALSE(form->selbox->isHidden());
    form->grafiekmouseup(1, 0, 414, 300);
    form->grafiekmousedown(1, 0, 50, 50);
    EXPECT_TRUE(form->selbox->isHidden());
    form->grafiekmouseup(1, 0, 50, 50);
    EXPECT_EQ(slopefield.labels.count, 2);
    // Zoom in: the box's range, the boxes keep their texts.
    form->grafiekmousedown(1, 0, 276, 200);
    form->grafiekmousemove(1, 0, 414, 300);
    form->grafiekmouseup(1, 0, 414, 300);
    form->boxchoice(0);
    EXPECT_NEAR(slopefield.xmin, -5 + 10.0 * 276 / 553, 1e-9);
    EXPECT_NEAR(slopefield.xmax, -5 + 10.0 * 415 / 553, 1e-9);
    EXPECT_NEAR(slopefield.ymax, 0, 1e-9);
    EXPECT_EQ(form->xmin->text(), "-5");
    EXPECT_EQ(slopefield.labels.count, 0);
    // Zoom after zoom into 5-pixel boxes near x = 1: every drawing ends, until a range lost
    // in precision is refused.
    for (int i = 0; i < 12 && messages.empty(); ++i) {
        const auto& f = slopefield;
        const double c = std::clamp((1 - f.xmin) * 553 / (f.xmax - f.xmin), 0.0, 540.0);
        form->grafiekmousedown(1, 0, c, 190);
        form->grafiekmousemove(1, 0, c + 5, 195);
        form->grafiekmouseup(1, 0, c + 5, 195);
        ASSERT_FALSE(form->selbox->isHidden());
        form->boxchoice(0);
    }
    EXPECT_TRUE(messages.empty() || lastmessage() == "Xmin should be less than Xmax." ||
                lastmessage() == "Ymin should be less than Ymax.")
        << lastmessage();
    EXPECT_TRUE(!messages.empty() || slopefield.xmax - slopefield.xmin < 1e-12);
}

TEST_F(richtwindow, SlopeHues) {
    struct row {
        std::string f;
        int hue;
    };
    form->xmin->settext("-5");
    form->xmax->settext("5");
    form->ymin->settext("-5");
    form->ymax->settext("5");
    for (const row& r : std::vector<row>{
             {"0", 180}, {"1", 270}, {"-1", 90}, {"1/0", 360}, {"SQR(-1)", 0}, {"1E300*1E300", 360}, {"-1E300", 0}}) {
        form->formule->settext(r.f);
        form->drawslopefield();
        EXPECT_EQ(form->slopehue(100, 100), r.hue) << r.f;
    }
}

TEST_F(richtwindow, FlatColouringEndsAfterOneTickPerCell) {
    field("0");
    clickat(1, 1);
    form->show();
    QApplication::processEvents();
    const QImage field = form->gbackup.image().copy();
    form->butclick(2);
    EXPECT_FALSE(slopefield.isoclineready);
    EXPECT_TRUE(form->ictimer->enabled());
    runcolouring();
    EXPECT_FALSE(form->ictimer->enabled());
    EXPECT_EQ(slopefield.isoclinerecords, 63);
    EXPECT_EQ(slopefield.beeps, 1);
    EXPECT_EQ(form->isolight->fillcolor, platform::black);
    const QImage& done = form->gbackup.image();
    int background = 0, kept = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 553; ++x) {
            const int before = int(field.pixel(x, y) & 0xFFFFFF), after = int(done.pixel(x, y) & 0xFFFFFF);
            if (before == 0xF7FFFF)
                background += after == 0x58F97F; // &HFFFFF7 became 8386904 (&H7FF958)
            else
                kept += before == after;
        }
    int backgroundbefore = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 553; ++x) backgroundbefore += (field.pixel(x, y) & 0xFFFFFF) == 0xF7FFFF;
    EXPECT_EQ(background, backgroundbefore);
    EXPECT_EQ(kept, 553 * 400 - backgroundbefore);
    ::screenshot(*form, "richt_colouring_flat.png");
    // The button waits for the next field.
    form->butclick(2);
    EXPECT_FALSE(form->ictimer->enabled());
}

TEST_F(richtwindow, ColouringRunsWhileHiddenAndANewDrawStopsIt) {
    field("X");
    form->show();
    QApplication::processEvents();
    form->butclick(2);
    for (int i = 0; i < 200; ++i) QApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(form->ictimer->enabled());
    ::screenshot(*form, "richt_colouring_half.png");
    // Clicks draw curves while it runs; the curve stays through the later merges.
    clickat(0, 0);
    EXPECT_GT(pixels(2, 2, red, 2), 0);
    // Hidden, it goes on to the end.
    form->hidegrapher();
    runcolouring();
    EXPECT_FALSE(form->ictimer->enabled());
    EXPECT_EQ(slopefield.beeps, 1);
    EXPECT_GT(slopefield.isoclinerecords, 1000);
    EXPECT_GT(pixels(2, 2, red, 2), 0);
    // Vertical bands: one column, one colour along it (away from segments and grid).
    form->show();
    QApplication::processEvents();
    ::screenshot(*form, "richt_colouring_done.png");
    // A new draw stops a colouring at once: no beep, light black.
    form->butclick(2);
    EXPECT_FALSE(form->ictimer->enabled());
    field("X*Y");
    form->butclick(2);
    for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 5);
    field("X*Y");
    EXPECT_FALSE(form->ictimer->enabled());
    EXPECT_EQ(form->isolight->fillcolor, platform::black);
    for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(slopefield.beeps, 1);
}

// One colouring step recolours, in both the shown picture and its backup, exactly the pixels
// of its cell that still have the cell's colour (whatever their unused top byte), each to the
// colour of its quarter, and nothing outside the cell; also a cell cut by the picture's edges
// and the smallest cell.
TEST_F(richtwindow, AColouringStepRecoloursOnlyTheCellsOwnColour) {
    field("X*Y");
    form->isoclinecolours(true);
    form->ictimer->setenabled(false);
    const int from = 0x123456;
    const std::uint32_t old = platform::topixel(from) & 0xFFFFFFu;
    platform::Surface* pictures[2] = {&form->grafiek->surface, &form->gbackup};
    const int W = slopefield.graphwidth;
    struct cell {
        int x, y, size;
    };
    for (const cell& c : {cell{64, 128, 64}, cell{0, 0, 64}, cell{W - 21, 370, 64}, cell{101, 203, 2},
                          cell{W - 3, 397, 8}, cell{300, 40, 32}}) {
        std::vector<std::vector<std::uint32_t>> before(2);
        for (int k = 0; k < 2; ++k) {
            platform::Surface& s = *pictures[k];
            for (int y = 0; y < s.height(); ++y)
                for (int x = 0; x < s.width(); ++x) {
                    const std::uint32_t h = std::uint32_t(x * 2654435761u ^ (y + 7 * k) * 40503u);
                    const std::uint32_t v = h % 3 == 0 ? (h & 0xFF000000u) | old : h;
                    s.scanline(y)[x] = v;
                    before[std::size_t(k)].push_back(v);
                }
        }
        slopefield.isoclinequeue.clear();
        slopefield.isoclinequeue.push_back({c.x, c.y, c.size, from});
        form->isoclinecolours(false);
        for (int k = 0; k < 2; ++k) {
            const platform::Surface& s = *pictures[k];
            int wrong = 0, recoloured = 0;
            std::size_t i = 0;
            for (int y = 0; y < s.height(); ++y)
                for (int x = 0; x < s.width(); ++x, ++i) {
                    const std::uint32_t b = before[std::size_t(k)][i];
                    const bool inside = x >= c.x && x < c.x + c.size && y >= c.y && y < c.y + c.size;
                    std::uint32_t expected = b;
                    if (inside && (b & 0xFFFFFFu) == old) {
                        expected = 0xFF000000u | (form->isocl.scanline(y)[x] & 0xFFFFFFu);
                        ++recoloured;
                    }
                    wrong += s.scanline(y)[x] != expected;
                }
            EXPECT_EQ(wrong, 0) << "picture " << k << ", cell " << c.x << "," << c.y << " size " << c.size;
            EXPECT_GT(recoloured, 0);
        }
    }
}

// A second touch on a start point that has its label already draws the curve again and keeps
// every label on the picture while labels are on, for solution curves and trajectories alike.
TEST_F(richtwindow, ASecondTouchOnALabelledPointKeepsTheLabels) {
    constexpr int labelfill = 9240575;
    for (bool orthogonal : {false, true}) {
        SCOPED_TRACE(orthogonal);
        slopefield = {};
        open();
        fingertap(form->labels);
        ASSERT_TRUE(slopefield.labelson);
        if (orthogonal) fingertap(form->ortho);
        ASSERT_EQ(slopefield.orthoon, orthogonal);
        field("X");
        // Two start points, then the first one twice more: the labels stay two and shown, and
        // the picture is the one the two touches left (the same curve drawn over itself).
        const QPoint start(150, 120), other(420, 300);
        const struct {
            QPoint at;
            int rows;
        } touches[] = {{start, 2}, {other, 4}, {start, 4}, {start, 4}};
        QImage twolabels;
        for (const auto& t : touches) {
            fingertap(form->grafiek, t.at);
            ASSERT_EQ(slopefield.labels.count, t.rows) << t.at.x() << "," << t.at.y();
            const platform::Surface& picture = form->grafiek->surface;
            for (int row = 2; row <= slopefield.labels.count; row += 2) {
                const labelrow& label = slopefield.labels.rows[std::size_t(row)];
                ASSERT_GT(label.left, 0);
                int filled = 0;
                for (int x = int(label.left); x <= int(label.right); ++x)
                    for (int y = int(label.top); y <= int(label.bottom); ++y)
                        filled += picture.point(x, y) == labelfill;
                EXPECT_GT(filled, (label.right - label.left) * (label.bottom - label.top) / 3)
                    << "label " << row / 2 << " after the touch at " << t.at.x() << "," << t.at.y();
            }
            if (twolabels.isNull() && t.rows == 4) {
                twolabels = picture.image().copy();
            } else if (!twolabels.isNull()) {
                EXPECT_TRUE(picture.image() == twolabels) << "the picture changed";
            }
        }
    }
}

// Every button and the field answer a finger anywhere on their face: a press and release at the
// middle and 3 pixels inside each corner of the shown window.
TEST_F(richtwindow, EveryButtonAnswersATouchOverItsWholeFace) {
    open();
    bool was = false;
    int count = 0;
    std::vector<touchcase> cases;
    for (platform::PictureBox* b : {form->ortho, form->labels})
        cases.push_back({b == form->ortho ? "ortho" : "labels", b, [&, b] { was = controls::buttonstate(b); },
                         [&, b] { return controls::buttonstate(b) != was; }});
    cases.push_back({"draw", form->but[0],
                     [&] {
                         form->formule->settext("X");
                         for (auto* box : {form->xmin, form->ymin}) box->settext("-5");
                         for (auto* box : {form->xmax, form->ymax}) box->settext("5");
                         slopefield.xmin = slopefield.xmax = 0;
                     },
                     [&] { return slopefield.xmin < slopefield.xmax; }});
    cases.push_back({"copy", form->but[1], [] { QApplication::clipboard()->clear(); },
                     [] {
                         platform::Surface copy;
                         return board::getclipboardpicture(copy);
                     }});
    cases.push_back({"colour", form->but[2], [&] { field("X"); }, [&] { return form->ictimer->enabled(); }});
    cases.push_back({"field", form->grafiek,
                     [&] {
                         field("X");
                         count = slopefield.labels.count;
                     },
                     [&] { return slopefield.labels.count == count + 2; }});
    cases.push_back({"close", form->closebut,
                     [&] {
                         form->ictimer->setenabled(false);
                         form->show();
                         ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
                     },
                     [&] { return !form->isVisible(); }});
    for (const std::string& failure : touchfailures(cases)) ADD_FAILURE() << failure;
}

// A value typed into the formula, a range or the crossing box, which keeps the focus, and then
// "draw" or the field touched at its place: the field, or the solution curve, is drawn with the
// typed value.
TEST_F(richtwindow, ATypedValueIsDrawnWhenAButtonIsTouchedWithoutLeavingTheBox) {
    open();
    form->activateWindow();
    // The field of Y' = Y on -5..5, drawn, with no crossings allowed.
    auto ready = [&] {
        form->vert->settext("0");
        field("Y");
    };
    const auto& f = slopefield;
    QWidget* draw = form->but[0];
    const std::vector<typedcase> cases = {
        {"formula", form->formule, "X", draw, ready,
         [&] { return f.slopeformula == expressions::normalizeformula("X"); }},
        {"xmin", form->xmin, "-3", draw, ready, [&] { return f.xmin == -3; }},
        {"xmax", form->xmax, "4", draw, ready, [&] { return f.xmax == 4; }},
        {"ymin", form->ymin, "-6", draw, ready, [&] { return f.ymin == -6; }},
        {"ymax", form->ymax, "7", draw, ready, [&] { return f.ymax == 7; }},
        // A solution curve reads the crossings allowed and writes back what it used.
        {"crossings", form->vert, "3", form->grafiek, ready, [&] { return form->vert->text() == "3"; }},
    };
    for (const std::string& failure : typedfailures(cases)) ADD_FAILURE() << failure;
    EXPECT_TRUE(messages.empty()) << lastmessage();
}
