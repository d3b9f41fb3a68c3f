/*
 * Checks the value table of the function grapher, from the text of a single value to whole columns
 * that are filled, refused, turned and fitted. drawtable(0) builds the table from the boxes, and
 * drawtable(1) and drawtable(-1) move it one row on or back. Results are read from the shared
 * valuetable and from the boxes, which a table call also writes to. That state lasts through a
 * test, so the turns here come after a build.
 */
#include <cmath>

#include "controls/buttons.h"
#include "graphers/axes.h"
#include "support/screens.h"
#include "window_fixture.h"

using namespace graphers;

namespace {

const std::string tablepi = pisign;

// Returns a copy, so a column can be kept and compared after a later turn has changed the cache.
std::vector<std::string> column(int j) { return valuetable.tablecache[std::size_t(j)]; }

} // namespace

TEST(TableValue, ShortestOfNumberAndPiForm) {
    EXPECT_EQ(tablevalue(0, true), "0");
    // As a number this would be 0.523598775598, so the pi form is the shorter one.
    EXPECT_EQ(tablevalue(graphpi / 6, true), "1/6" + tablepi);
    EXPECT_EQ(tablevalue(0.5, true), "0.5");
    EXPECT_EQ(tablevalue(std::sqrt(3.0) / 2, false), "0.866025403784");
    EXPECT_EQ(tablevalue(1.0 / 3, false), "0.333333333333");
    EXPECT_EQ(tablevalue(1.5e-9, false), "1.5E-9");
}

TEST_F(grapherwindow, SineTableInPiSteps) {
    boxes({"SIN(X)"}, "0", "", "PI/6");
    form->drawtable(0);
    ASSERT_TRUE(messages.empty());
    const auto values = column(0);
    ASSERT_GE(values.size(), 7u);
    // Row r is the sine of r * pi/6; row 6 is sin(pi), where any rounding residue must still show
    // as a plain 0.
    const std::vector<std::string> expected = {"0", "0.5", "0.866025403784", "1", "0.866025403784", "0.5", "0"};
    for (std::size_t r = 0; r < expected.size(); ++r) EXPECT_EQ(values[r], expected[r]) << r;
    EXPECT_EQ(form->xmin->text(), "0");
    EXPECT_EQ(grapher.drawnxmax, 0);
    EXPECT_FALSE(form->but[4]->isHidden());
    ::screenshot(form->grafiek->surface, "graphers_value_table.png");
}

TEST_F(grapherwindow, ArcSineTableWithErrors) {
    boxes({"ASN(X)"}, "0", "", "0.5");
    form->drawtable(0);
    const auto values = column(0);
    ASSERT_GE(values.size(), 4u);
    EXPECT_EQ(values[0], "0");
    EXPECT_EQ(values[1], "1/6" + tablepi);
    EXPECT_EQ(values[2], "1/2" + tablepi);
    // x is 1.5 here, outside the domain of the arc sine: the row says so and the rows before it
    // keep their values.
    EXPECT_EQ(values[3], "Error");
}

TEST_F(grapherwindow, TableChecksAndEmptyStep) {
    struct row {
        std::vector<std::string> formulas;
        bool on;
        std::string x0, xs, message;
    };
    for (const row& r : {row{{}, true, "0", "1", "At least give one formula."},
                         row{{"X"}, false, "0", "1", "Activate at least one formula."},
                         row{{"X"}, true, "", "1", "Please enter a valid Xmin."},
                         row{{"X"}, true, "0", "0", "Xstep should be positive."},
                         row{{"X"}, true, "0", "-1", "Xstep should be positive."}}) {
        messages.clear();
        boxes(r.formulas, r.x0, "", r.xs);
        controls::paintbutton(form->factive[0], nullptr, r.on, true, false, true);
        form->drawtable(0);
        EXPECT_EQ(lastmessage(), r.message);
    }
    controls::paintbutton(form->factive[0], nullptr, true, true, false, true);
    messages.clear();
    boxes({"X"}, "0", "", "");
    form->drawtable(0);
    EXPECT_TRUE(messages.empty());
    // An empty step counts as 1 and is written into its box, unlike the typed 0 that is refused
    // above.
    EXPECT_EQ(form->xstep->text(), "1");
    EXPECT_EQ(column(0)[2], "2");
}

TEST_F(grapherwindow, TurnsEvaluateOnlyTheNewRowAndReturn) {
    boxes({"X^2", "", "X+1"}, "0", "", "1");
    form->drawtable(0);
    const auto first0 = column(0), first2 = column(2);
    const std::size_t n = first0.size();
    ASSERT_GT(n, 5u);
    // Two of the three formulas are filled, and both are worked out for n rows.
    EXPECT_EQ(valuetable.evaluations, int(2 * n));
    // The last row is at x = n - 1, so xmax ends up one step past it.
    EXPECT_EQ(form->xmax->text(), std::to_string(n));
    // Boxes edited since are put back for a turn.
    form->formule[0]->settext("X^3");
    form->drawtable(1);
    // The count is per call: one new row for two formulas, the other rows being reused.
    EXPECT_EQ(valuetable.evaluations, 2);
    EXPECT_EQ(form->xmin->text(), "1");
    EXPECT_EQ(form->formule[0]->text(), "X^2");
    EXPECT_EQ(column(0)[0], "1");
    EXPECT_EQ(column(0)[n - 1], std::to_string((n) * (n)));
    form->drawtable(-1);
    EXPECT_EQ(valuetable.evaluations, 2);
    EXPECT_EQ(form->xmin->text(), "0");
    EXPECT_EQ(column(0), first0);
    EXPECT_EQ(column(2), first2);
    EXPECT_TRUE(column(1).empty());
}

TEST_F(grapherwindow, LongCellsShrinkTheFont) {
    boxes({"X/7", "X/3", "X/9"}, "1000000", "", "1");
    form->drawtable(0);
    // 1000000/7 already takes the 13 characters of 142857.142857, so three such columns need
    // smaller letters.
    EXPECT_LT(form->grafiek->surface.fontsize, 16);
    EXPECT_GT(column(0).size(), 5u);
}
