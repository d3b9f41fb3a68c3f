// The complex-number calculator's working and what it shows, without its window.
#include <array>
#include <string>

#include <gtest/gtest.h>

#include "calculators/complexdisplay.h"
#include "calculators/complexmodel.h"
#include "services/langtext.h"
#include "services/settings.h"
#include "support/screens.h"

using namespace calculators;

namespace {

class complexmodeltest : public ::testing::Test {
protected:
    void SetUp() override {
        cmp = {};
        services::resetsettings();
        services::settings.settingsstore = "\t";
        services::settings.settingsloaded = true;
    }
    void TearDown() override {
        cmp = {};
        services::resetsettings();
    }
    // Types a formula into a box of number i and leaves the box.
    std::array<std::string, 4> enter(int i, boxkind kind, const std::string& text) {
        std::array<std::string, 4> texts = boxes[static_cast<std::size_t>(i)];
        texts[static_cast<std::size_t>(kind)] = text;
        commitbox(i, kind, texts);
        boxes[static_cast<std::size_t>(i)] = texts;
        return texts;
    }
    std::array<std::array<std::string, 4>, 2> boxes{};
};

} // namespace

TEST_F(complexmodeltest, boxestakeformulas) {
    const auto texts = enter(0, boxkind::re, "2*pi");
    EXPECT_EQ(texts[0], "6.2831853071796");
    EXPECT_TRUE(cmp.cvalue[0].valid);
    EXPECT_DOUBLE_EQ(cmp.cvalue[0].mod, 6.2831853071796);
    EXPECT_EQ(cmp.cvalue[0].arg, 0);

    selectoperation(0);
    enter(1, boxkind::re, "1");
    EXPECT_TRUE(cmp.cvalue[2].valid);
    // 0 and 0 empty c1 and deselect the operation.
    boxes[0] = {"0", "", "", ""};
    enter(0, boxkind::im, "0");
    EXPECT_FALSE(cmp.cvalue[0].valid);
    EXPECT_EQ(cmp.complexop, nooperation);
    EXPECT_FALSE(cmp.cvalue[2].valid);

    // A typed negative modulus clears the box; c1 stays empty.
    const auto md = enter(0, boxkind::md, "-3");
    EXPECT_EQ(md[2], "");
    EXPECT_FALSE(cmp.cvalue[0].valid);
    // Input that has no value anywhere leaves the box empty and never stops the window.
    for (boxkind k : {boxkind::re, boxkind::im, boxkind::md, boxkind::ag})
        for (const char* bad : {"-3!", "(((", "1/0", "x!", "9E999*9E999", "-3!*2", "\xff"}) {
            boxes[0] = {"1", "1", "", ""};
            enter(0, k, bad);
        }
    // A modulus reached through a formula that is negative empties the number.
    boxes[0] = {"", "", "", "1"};
    enter(0, boxkind::md, "0-3");
    EXPECT_FALSE(cmp.cvalue[0].valid);
}

TEST_F(complexmodeltest, operationsandfailures) {
    enter(0, boxkind::re, "6");
    selectoperation(3);
    EXPECT_TRUE(cmp.complexfailed);
    const auto lines = formulalines(2);
    EXPECT_EQ(lines[0], "<u>c1<d>/<d>c2<u> = Error");
    EXPECT_EQ(lines[2], "<u>c1<d>/<d>c2<u> = Error");
    enter(1, boxkind::re, "2");
    EXPECT_FALSE(cmp.complexfailed);
    EXPECT_EQ(cmp.cvalue[2].re, 3);
    // A unary operation hides c2 from the plot.
    selectoperation(6);
    EXPECT_FALSE(cmp.shown[1]);
    EXPECT_TRUE(formulalines(1)[0].empty());
    // The C button of c2 keeps a unary operation, deselects a binary one.
    memorybutton(9);
    EXPECT_EQ(cmp.complexop, 6);
    enter(1, boxkind::re, "2");
    selectoperation(2);
    memorybutton(9);
    EXPECT_EQ(cmp.complexop, nooperation);
}

TEST_F(complexmodeltest, steppersandtrails) {
    enter(0, boxkind::re, "3.7");
    enter(1, boxkind::re, "1");
    selectoperation(0);
    EXPECT_DOUBLE_EQ(cmp.stepsize[0][0], 0.1);
    stepperstep(0);
    EXPECT_DOUBLE_EQ(cmp.cvalue[0].re, 3.8);
    stepperstep(0);
    EXPECT_DOUBLE_EQ(cmp.cvalue[0].re, 3.9);
    EXPECT_EQ(cmp.trailcount[0], 2);
    EXPECT_EQ(cmp.trailcount[2], 2);
    stepperstep(1); // the other button of the pair keeps the trail
    EXPECT_EQ(cmp.trailcount[0], 3);
    stepperstep(2); // another stepper clears it
    EXPECT_EQ(cmp.trailcount[0], 1);
    // The trail ring holds the last 1000 values.
    for (int n = 0; n < 1200; ++n) pushtrail(0, cmp.cvalue[0]);
    EXPECT_EQ(cmp.trailcount[0], traillength);
    // Stepping the modulus below 0 stops at 0, which empties c1.
    enter(0, boxkind::re, "0.25");
    for (int n = 0; n < 40; ++n) stepperstep(5);
    EXPECT_FALSE(cmp.cvalue[0].valid);
    EXPECT_EQ(cmp.complexop, nooperation);
    // Step sizes: a tenth of the leading decimal unit.
    enter(0, boxkind::re, "25");
    EXPECT_DOUBLE_EQ(cmp.stepsize[0][0], 1);
    enter(0, boxkind::re, "0.05");
    EXPECT_DOUBLE_EQ(cmp.stepsize[0][0], 0.001);
    EXPECT_DOUBLE_EQ(cmp.stepsize[0][3], 3.141592653589793 / 48);
}

TEST_F(complexmodeltest, memoriesandrestart) {
    enter(0, boxkind::re, "3");
    enter(0, boxkind::im, "-1");
    enter(1, boxkind::im, "1");
    selectoperation(2);
    memorybutton(0); // c3 into M1
    EXPECT_EQ(complextext(cmp.cmemory[0]), "1+3\u2022i");
    memorybutton(5); // M2 (empty) into c2
    EXPECT_FALSE(cmp.cvalue[1].valid);
    EXPECT_TRUE(cmp.complexfailed);
    memorybutton(1); // a failed c3 empties M2
    EXPECT_EQ(complextext(cmp.cmemory[1]), "");
    memorybutton(4); // M1 into c2
    EXPECT_TRUE(cmp.cvalue[1].valid);
    EXPECT_EQ(complextext(fromrect(0, 1)), "");
    complexnumber i = fromrect(0, 1);
    i.valid = true;
    EXPECT_EQ(complextext(i), "i");

    savecomplexsettings();
    const complexnumber c3 = cmp.cvalue[2];
    cmp = {};
    loadcomplexsettings();
    EXPECT_EQ(cmp.cvalue[0].re, 3);
    EXPECT_EQ(cmp.cvalue[0].im, -1);
    EXPECT_EQ(cmp.cvalue[1].re, 1);
    EXPECT_EQ(cmp.cmemory[0].im, 3);
    EXPECT_FALSE(cmp.cmemory[1].valid);
    EXPECT_EQ(cmp.complexop, 2);
    EXPECT_EQ(cmp.cvalue[2].re, c3.re);
    EXPECT_EQ(cmp.cvalue[2].im, c3.im);
    // Settings out of range or unreadable come back as nothing harmful.
    services::putsetting("cmp.fun", "77");
    services::putsetting("cmp.re0", "-3!");
    services::putsetting("cmp.im0", "1E999");
    loadcomplexsettings();
    EXPECT_EQ(cmp.complexop, 11);
}

TEST(complexdisplay, valuetextsandmarkup) {
    cmp = {};
    complexnumber two = fromrect(2, 0);
    two.valid = true;
    cmp.cvalue[0] = two;
    const auto lines = formulalines(0);
    EXPECT_EQ(lines[0], "c1 = 2");
    EXPECT_EQ(lines[1], "c1 = 2\u2022(cos(0)+i\u2022sin(0))");
    EXPECT_EQ(lines[2], "c1 = 2");
    struct row {
        double re, im;
        const char* rect;
    };
    for (const row& r :
         {row{0, 1, "i"}, row{0, -1, "-i"}, row{3, -1, "3-i"}, row{1, 1, "1+i"}, row{0, 0, "0"}, row{-2.5, 0, "-2.5"}})
        EXPECT_EQ(rectangulartext(fromrect(r.re, r.im)), r.rect);
    cmp.cvalue[0] = fromrect(3, -1);
    cmp.cvalue[0].valid = true;
    EXPECT_EQ(formulalines(0)[0], "c1 = 3\u2013i");
    EXPECT_EQ(exponentialtext(frompolar(1, 1)), "e<u><u><u>i");
    EXPECT_EQ(exponentialtext(frompolar(2, -1)), "2*e<u><u><u>-i");
    EXPECT_EQ(displaymarkup("c1 = 1.5E-20+2*i"), "c1 = 1.5\u202210<u><u><u>\u201320<d><d><d>+2\u2022i");
    EXPECT_EQ(displaymarkup("2.5E-12"), "2.5\u202210<u><u><u>\u201312<d><d><d>");
    EXPECT_EQ(displaymarkup("1E+30"), "1\u202210<u><u><u>30<d><d><d>");
    cmp = {};
}

TEST(complexdisplay, plotscale) {
    struct row {
        double extent, unit;
    };
    for (const row& r : {row{3, 5}, row{8, 10}, row{1.5, 1}, row{0.3, 0.5}, row{1, 1}, row{120, 100}})
        EXPECT_DOUBLE_EQ(gridunit(r.extent), r.unit) << r.extent;
    cmp = {};
    cmp.shown = {true, true, true};
    EXPECT_EQ(plotextent(), 1); // nothing shown
    cmp.cvalue[0] = fromrect(3, 0);
    cmp.cvalue[0].valid = true;
    EXPECT_EQ(plotextent(), 3);
    platform::Surface pl(289, 289);
    drawplot(pl);
    // The arrow of c1 ends at 0.9 of the half width, in red.
    const int cx = 144, cy = 144;
    EXPECT_EQ(pl.point(cx + int(0.9 * 144.5) - 2, cy), 0x0000FF);
    EXPECT_NE(pl.point(cx + int(0.9 * 144.5) + 6, cy), 0x0000FF);
    screenshot(pl, "complex-plot-c1-3.png");
    cmp = {};
}

TEST(complexdisplay, printsupsubendsonatinypicture) {
    platform::Surface tiny(2, 2);
    printsupsub(tiny, "c3 = <u>c1<d>/<d>c2<u> = 1.5\u202210<u><u><u>\u201320<d><d><d>", false, true);
    EXPECT_GE(tiny.fontsize, 3.0);
    platform::Surface line(433, 33);
    printsupsub(line, displaymarkup("c1 = 1.5E-20+2*i"), false, true);
    screenshot(line, "complex-formula-line.png");
}
