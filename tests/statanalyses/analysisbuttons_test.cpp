// The analyses on the statistics window itself: clicks on its buttons, the message window
// answered through the message port, the fields, the boxplots and the chart picture.
#include "statanalyses/analysisbuttons.h"
#include "statanalyses/analysisdraw.h"

#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/widgets.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "statanalyses/statbuttons.h"
#include "statwindow/statform.h"
#include "statwindow/statport.h"
#include "support/freshstate.h"
#include "support/screens.h"
#include "support/tempfolder.h"
#include "support/toolwindowfixture.h"
#include "analysisfixture.h"

using statwindow::statform;

namespace {

// Tests built on this drive the window through its own buttons and then read the fields, boxplot
// stack, chart picture and the messages gathered in shown. Since shown keeps growing, a test that
// clicks again clears it before expecting one message.
class analysiswindow : public analysisfixture {
protected:
    // Replaces the whole data text of a freshly opened window. The helpers below work on window,
    // so each test calls this or open() before its first click.
    statform& withdata(const std::string& text) {
        statform& w = open();
        w.statdata->settext(text);
        return w;
    }
    // A click on a button as the teacher makes it.
    void click(int index) {
        // The index is not checked, so it must name an existing entry of knop; the index test
        // further down calls analysisbuttons itself because it passes -1 and 1000.
        platform::PictureBox* k = window->knop[std::size_t(index)];
        QTest::mouseClick(k, Qt::LeftButton, Qt::NoModifier, QPoint(k->width() / 2, k->height() / 2));
    }
    void setfield(platform::TextBox* box, const std::string& text) { box->settext(text); }
    std::string field(platform::TextBox* box) { return box->text(); }
    std::string message(int n, const std::string& a = "", const std::string& b = "") {
        return services::langtext(n, a, b);
    }
    // Uses EXPECT rather than ASSERT because an ASSERT cannot leave a function that returns a
    // value. With nothing shown it returns an empty text, as back() on an empty vector is
    // undefined.
    std::string onlymessage() {
        EXPECT_EQ(shown.size(), 1u);
        return shown.empty() ? "" : shown.back();
    }
    // The deep copy keeps a picture taken before a click unchanged while the surface is drawn on
    // again.
    QImage chart() { return window->statana->surface.image().copy(); }
    // The mask drops the alpha byte, so a pixel counts as blank when its colour is white, whatever
    // its opacity.
    bool chartblank() {
        const QImage c = chart();
        for (int y = 0; y < c.height(); ++y)
            for (int x = 0; x < c.width(); ++x)
                if ((c.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) return false;
        return true;
    }
    // Saves the chart, the legend when it is visible, and the window, under three names made from
    // one. The leading :: picks the global function that takes a surface; the unqualified call
    // takes just a name.
    void shot(const std::string& name) {
        ::screenshot(window->statana->surface, name);
        if (window->legenda->isVisible()) ::screenshot(window->legenda->surface, "legend-" + name);
        screenshot("window-" + name);
    }
};

} // namespace

// Each row types a text, clicks button 1 and checks both the outcome and what the field holds
// afterwards. An accepted text is rewritten as the column number used, a refused one stays as
// typed.
TEST_F(analysiswindow, ColumnFieldRule) {
    struct row {
        const char* typed;
        int message; // 0: the analysis runs
        const char* after;
    };
    // "1.9" is cut to 1, "-2" loses its sign and "3!" is worked out to 6, the last column. "0.5"
    // is cut to 0 and "7" lies past the six columns, so both are refused with their text kept.
    const row rows[] = {
        {"1.9", 0, "1"},     {"-2", 0, "2"}, {"", 245, ""},   {"0", 245, "0"},
        {"0.5", 245, "0.5"}, {"3!", 0, "6"}, {"7", 245, "7"}, {"-3!", 245, "-3!"},
    };
    // Three rows of six columns, with three different values in every column, so whichever column
    // is accepted gives n = 3 and never the equal values that are refused.
    statform& w = withdata("1 1 1 1 1 1\r\n2 3 4 5 6 7\r\n4 5 6 7 8 9\r\n");
    for (const row& r : rows) {
        shown.clear();
        // Emptied each round, otherwise a boxplot from an earlier row would still lie at index 0
        // and upset the check that a refused column adds none.
        w.boxplotstack = {};
        setfield(w.kolom[0], r.typed);
        click(1);
        SCOPED_TRACE(r.typed);
        EXPECT_EQ(field(w.kolom[0]), r.after);
        if (r.message) {
            EXPECT_EQ(onlymessage(), message(245, "1"));
            EXPECT_TRUE(w.boxplotstack[0].empty());
        } else {
            EXPECT_TRUE(shown.empty());
            EXPECT_EQ(w.boxplotstack[0].n, 3);
        }
    }
    // The column of "3!" is the sixth: 1, 7, 9.
    setfield(w.kolom[0], "3!");
    click(1);
    EXPECT_EQ(w.boxplotstack[0].max, 9);
    // Both fields invalid: only the first is named, neither is rewritten.
    shown.clear();
    setfield(w.kolom[0], "0");
    setfield(w.kolom[1], "99");
    // Button 5 needs two columns. The fields are checked in order and the first bad one ends the
    // check, so "99" is not reported yet.
    click(5);
    EXPECT_EQ(onlymessage(), message(245, "1"));
    EXPECT_EQ(field(w.kolom[1]), "99");
    shown.clear();
    setfield(w.kolom[0], "1");
    // With the first field valid the check reaches the second, and the message now carries "2".
    click(5);
    EXPECT_EQ(onlymessage(), message(245, "2"));
}

// Sorting moves whole rows, rewrites the data text and marks both samples stale. statmatrix is
// indexed by column first and row second.
TEST_F(analysiswindow, SortRows) {
    statform& w = withdata("3 c\r\n");
    // Column 9 does not exist in this one-row text. The sort button answers with message 243,
    // where the analyses answer a bad column with 245.
    setfield(w.kolom[0], "9");
    click(10);
    EXPECT_EQ(onlymessage(), message(243));

    shown.clear();
    // X stands for an empty cell. Sorted by column 1 the rows become 1 X, 2 20, 3 30, X 10, so the
    // second column reads empty, 20, 30, 10.
    w.statdata->settext("3 30\r\nX 10\r\n1 X\r\n2 20\r\n");
    // Both samples get a column and a mean: kolom[2] with sdata[6] for the first, kolom[4] with
    // sdata[9] for the second.
    setfield(w.kolom[2], "1");
    setfield(w.sdata[6], "4");
    setfield(w.kolom[4], "2");
    setfield(w.sdata[9], "5");
    // Both flags start out false here, so the checks below pass only if something after this point
    // sets them.
    w.sample1stale = w.sample2stale = false;
    setfield(w.kolom[0], "1.5");
    click(10);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(field(w.kolom[0]), "1");
    // The size is the number of columns, two, although the text has four rows.
    ASSERT_EQ(w.statmatrix.size(), 2u);
    EXPECT_EQ(w.statmatrix[0][0], 1);
    EXPECT_EQ(w.statmatrix[0][1], 2);
    EXPECT_EQ(w.statmatrix[0][2], 3);
    EXPECT_GE(w.statmatrix[0][3], statwindow::emptycell); // the empty cell sorts last
    EXPECT_GE(w.statmatrix[1][0], statwindow::emptycell);
    EXPECT_EQ(w.statmatrix[1][1], 20);
    EXPECT_EQ(w.statmatrix[1][3], 10); // its row moved with it
    // The data text is the aligned form of the sorted rows, and both samples are stale.
    statwindow::parsedtext again;
    // The text in the field is parsed again and compared with its own aligned form: text that is
    // already aligned must come back the same. Carriage returns are removed on both sides so that
    // the form of the line ends does not matter.
    ASSERT_TRUE(statwindow::readdatatext(w.statdata->text(), again));
    std::string aligned = again.aligned, shows = w.statdata->text();
    for (std::string* t : {&aligned, &shows}) t->erase(std::remove(t->begin(), t->end(), '\r'), t->end());
    EXPECT_EQ(shows, aligned);
    EXPECT_TRUE(w.sample1stale);
    EXPECT_TRUE(w.sample2stale);
    // Button 11 sorts by the second column.
    setfield(w.kolom[1], "2");
    // By the second column the order is X 10, 2 20, 3 30, 1 X. The row with the empty second cell
    // goes last although its first cell holds the smallest number.
    click(11);
    EXPECT_EQ(w.statmatrix[1][0], 10);
    EXPECT_GE(w.statmatrix[1][3], statwindow::emptycell);
}

// Covers the regression line (button 5) and the quartile area (button 46). Both read their columns
// from the first two fields, which keep 1 and 2 for the whole test.
TEST_F(analysiswindow, Regressions) {
    // Two complete pairs are enough for a line: (1,1) and (3,5) give slope 2 and intercept -1.
    statform& w = withdata("1 1\r\n3 5\r\n");
    setfield(w.kolom[0], "1");
    setfield(w.kolom[1], "2");
    click(5);
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(w.legenda->isVisible());
    EXPECT_FALSE(chartblank());
    shot("statana-regression.png");

    // A constant x column or a single complete row: message, the chart as it was.
    const QImage before = chart();
    struct row {
        const char* data;
        int button, message;
    };
    // Constant x has no slope and gives 246. Too few complete pairs give 243: the second text
    // keeps just (1,1) once the rows with X drop out, and the quartile area refuses two pairs and
    // three pairs alike.
    const row rows[] = {
        {"2 1\r\n2 5\r\n2 7\r\n", 5, 246},
        {"1 1\r\n2 X\r\nX 3\r\n", 5, 243},
        {"1 1\r\n2 2\r\n", 46, 243},
        {"1 1\r\n2 2\r\n3 1\r\n", 46, 243},
    };
    for (const row& r : rows) {
        shown.clear();
        w.statdata->settext(r.data);
        click(r.button);
        SCOPED_TRACE(r.data);
        EXPECT_EQ(onlymessage(), message(r.message));
        EXPECT_EQ(chart(), before);
    }

    // A level line: covariance 0.
    shown.clear();
    // The x deviations -1, 0, 1 times the y deviations -1/3, 2/3, -1/3 add up to 0, so the line is
    // level at 4/3. These are the three pairs the quartile area refused above; a line can still be
    // drawn through them.
    w.statdata->settext("1 1\r\n2 2\r\n3 1\r\n");
    click(5);
    EXPECT_TRUE(shown.empty());
    shot("statana-regression-level.png");

    // The quartile area of eleven pairs.
    shown.clear();
    // Half of eleven, rounded down, leaves five pairs in the area. The last two pairs, with y 30
    // and -20, lie far from the rest.
    w.statdata->settext("1 2\r\n2 3\r\n3 3\r\n4 5\r\n5 4\r\n6 7\r\n7 6\r\n8 9\r\n9 8\r\n10 30\r\n11 -20\r\n");
    click(46);
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(w.legenda->isVisible());
    shot("statana-quartilearea.png");
}

// Button 2 takes raw values from one column, button 7 takes class midpoints and frequencies from
// two. The X in the first text is skipped, which leaves the values 3 and 5.
TEST_F(analysiswindow, NormalAnalyses) {
    statform& w = withdata("3 10 2\r\n5 20 5\r\nX 30 3\r\n");
    setfield(w.kolom[0], "1");
    click(2);
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(w.legenda->isVisible());
    shot("statana-normal-raw.png");

    w.statdata->settext("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n");
    click(2);
    EXPECT_TRUE(shown.empty());

    // Class data: midpoints 10, 20, 30 with 2, 5, 3; the boundary 5 is derived.
    w.statdata->settext("10 2\r\n20 5\r\n30 3\r\n");
    setfield(w.kolom[1], "2");
    // An empty boundary field asks for a derived one: the midpoints lie 10 apart, so the first
    // class starts at 10 - 10/2 = 5, and that number is written into the field.
    setfield(w.lgrens, "");
    click(7);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(field(w.lgrens), "5");
    shot("statana-normal-class.png");

    // Equal values, one value: the chart stays.
    const QImage before = chart();
    struct row {
        const char* data;
        int button, message;
    };
    // Three equal values have no spread (246), one usable value is too few (243), and a single
    // midpoint gives no distance from which to derive a class width (269).
    const row rows[] = {{"4\r\n4\r\n4\r\n", 2, 246}, {"4\r\nX\r\n", 2, 243}, {"10 2\r\n", 7, 269}};
    for (const row& r : rows) {
        shown.clear();
        w.statdata->settext(r.data);
        // The first two texts have one column, so the second field is set to a column that exists
        // in each of the three.
        setfield(w.kolom[1], "1");
        setfield(w.lgrens, "");
        click(r.button);
        SCOPED_TRACE(r.data);
        ASSERT_EQ(shown.size(), 1u);
        if (r.message == 269)
            EXPECT_EQ(shown[0], message(269, "."));
        else
            EXPECT_EQ(shown[0], message(r.message));
        EXPECT_EQ(chart(), before);
    }
    // Two classes leave a single point: the chart is cleared and says so.
    shown.clear();
    // The last class would stand at 100 % and gets no point, so two classes leave one point, at
    // boundary 15 with 2/7 of the total. Unlike the refusals above, this one comes with an emptied
    // chart.
    w.statdata->settext("10 2\r\n20 5\r\n");
    setfield(w.kolom[1], "2");
    click(7);
    EXPECT_EQ(onlymessage(), message(243));
    EXPECT_TRUE(chartblank());
}

// Buttons 1, 6 and 3 each put a new boxplot at index 0 and move the older ones up. The first
// column holds 1 to 10, while columns 2 and 3 are filled in the first three rows only.
TEST_F(analysiswindow, FiveNumberAnalyses) {
    statform& w = withdata("1 5 2\r\n2 15 5\r\n3 25 3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n");
    setfield(w.kolom[0], "1");
    click(1);
    // This refers to index 0 of the stack, not to a particular boxplot: after the next analysis it
    // would read the new one, so its checks stand before that click.
    const auto& f = w.boxplotstack[0];
    EXPECT_EQ(f.min, 1);
    EXPECT_EQ(f.q1, 3);
    EXPECT_EQ(f.median, 5.5);
    EXPECT_EQ(f.q3, 8);
    EXPECT_EQ(f.max, 10);
    EXPECT_TRUE(w.knop[45]->isVisible());
    shot("statana-boxplot-one.png");

    // Class data in columns 2 and 3 (button 6), then column 3 alone (button 3).
    setfield(w.kolom[0], "2");
    setfield(w.kolom[1], "3");
    // Frequencies 2, 5, 3 add up to 10. The first quartile is at 2.5, which is 0.5 into the five
    // values of the class from 10 to 20: 10 + 10 * 0.5 / 5 = 11.
    click(6);
    EXPECT_EQ(w.boxplotstack[0].min, 0);
    EXPECT_EQ(w.boxplotstack[0].q1, 11);
    EXPECT_EQ(w.boxplotstack[0].median, 16);
    EXPECT_NEAR(w.boxplotstack[0].q3, 21.6667, 1e-4);
    EXPECT_EQ(w.boxplotstack[0].max, 30);
    EXPECT_EQ(field(w.lgrens), "0");
    // Button 3 takes its column from the second field, here 3, and reads 2, 5, 3 as raw values,
    // hence n = 3. The first boxplot, with n = 10, has moved to index 2.
    click(3);
    EXPECT_EQ(w.boxplotstack[0].n, 3);
    EXPECT_EQ(w.boxplotstack[2].n, 10);
    EXPECT_TRUE(shown.empty());
    shot("statana-boxplot-three.png");

    // Equal values: "Unsuitable data." and the three boxplots stay.
    const auto stack = w.boxplotstack;
    w.statdata->settext("4\r\n4\r\n4\r\n");
    setfield(w.kolom[0], "1");
    click(1);
    EXPECT_EQ(onlymessage(), message(246));
    EXPECT_EQ(w.boxplotstack[0].n, stack[0].n);
    EXPECT_EQ(w.boxplotstack[2].n, stack[2].n);
    EXPECT_FALSE(w.boxplotstack[2].empty());
}

// The table replaces the chart and hides the legend. The picture kept in c serves twice: for the
// margin checks and as the chart that must survive the refused table.
TEST_F(analysiswindow, TableOfFrequencies) {
    statform& w = withdata("5 3\r\n15 5\r\n25 2\r\n");
    setfield(w.kolom[0], "1");
    setfield(w.kolom[1], "2");
    click(14);
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(w.legenda->isVisible());
    // The table is centred: blank margins on all four sides.
    const QImage c = chart();
    auto columnblank = [&](int x) {
        for (int y = 0; y < c.height(); ++y)
            if ((c.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) return false;
        return true;
    };
    EXPECT_TRUE(columnblank(0));
    EXPECT_TRUE(columnblank(c.width() - 1));
    // Needed beside the margin checks, since an empty picture would pass those as well.
    EXPECT_FALSE(chartblank());
    shot("statana-table.png");

    // Far too many classes for size 7.
    std::string many;
    // Midpoints run from 5 to 3995 with frequency 1 each, which makes 400 class lines.
    for (int i = 0; i < 400; ++i) many += std::to_string(5 + 10 * i) + " 1\r\n";
    w.statdata->settext(many);
    click(14);
    EXPECT_EQ(onlymessage(), message(252));
    EXPECT_EQ(chart(), c);
}

TEST_F(analysiswindow, Histograms) {
    statform& w = withdata("15 2\r\n25 5\r\n35 3\r\n");
    setfield(w.kolom[0], "1");
    setfield(w.kolom[1], "2");
    // The boundary field is emptied for each of the four buttons, so each has to derive 15 - 10/2
    // = 10 itself instead of finding the number its predecessor wrote.
    for (int button : {8, 9, 12, 13}) {
        shown.clear();
        setfield(w.lgrens, "");
        click(button);
        EXPECT_TRUE(shown.empty()) << button;
        EXPECT_EQ(field(w.lgrens), "10");
        shot("statana-histogram-" + std::to_string(button) + ".png");
    }
    const QImage before = chart();
    // The midpoints now lie 13 and 10 apart. Without one common class width no boundary can be
    // derived, and the last histogram stays.
    w.statdata->settext("12 2\r\n25 5\r\n35 3\r\n");
    setfield(w.lgrens, "");
    click(8);
    EXPECT_EQ(onlymessage(), message(269, "."));
    EXPECT_EQ(chart(), before);
}

// Button 15 fills the first sample and button 16 the second, each from a value column and an
// optional frequency column.
TEST_F(analysiswindow, SampleSummaries) {
    statform& w = withdata("2 10 1 1\r\n4 20 2 2.5\r\n4 30 1 1\r\n4\r\n5\r\n5\r\n7\r\n9\r\n");
    click(25);
    setfield(w.kolom[2], "1");
    // A field with just a blank counts as no frequency column. The eight values add up to 40, so
    // the mean is 5; the squared deviations add up to 32, and the root of 32/7 is 2.138.
    setfield(w.kolom[3], " ");
    click(15);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(field(w.sdata[7]), "8");
    EXPECT_EQ(field(w.sdata[6]), "5");
    EXPECT_EQ(field(w.sdata[5]), "2.1380899352994");
    EXPECT_FALSE(w.sample1stale);
    EXPECT_EQ(w.knop[15]->tag[1], '2');

    setfield(w.kolom[4], "2");
    setfield(w.kolom[5], "3");
    // Values 10, 20, 30 with frequencies 1, 2, 1 give n = 4, mean 80/4 = 20 and deviation
    // root(200/3) = 8.165. The derived boundary is 10 - 10/2 = 5.
    click(16);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(field(w.sdata[10]), "4");
    EXPECT_EQ(field(w.sdata[9]), "20");
    EXPECT_EQ(field(w.sdata[8]), "8.16496580927726");
    EXPECT_EQ(field(w.sdata[12]), "5");
    EXPECT_FALSE(w.sample2stale);
    EXPECT_EQ(w.knop[16]->tag[1], '2');

    // Column 4 holds the frequencies 1, 2.5, 1. A fractional frequency still allows a mean, 90/4.5
    // = 20, but the standard deviation field is emptied.
    setfield(w.kolom[5], "4");
    click(16);
    EXPECT_EQ(field(w.sdata[8]), "");
    EXPECT_EQ(field(w.sdata[9]), "20");

    struct row {
        const char* left;
        const char* right;
        int message;
        int which;
    };
    // Text 302 goes with a bad value column and 303 with a bad frequency column. "0.5" is cut to 0
    // and so names no column; 9 lies beyond the data.
    const row rows[] = {{"0.5", "", 301, 302}, {"", "", 301, 302}, {"1", "9", 301, 303}};
    for (const row& r : rows) {
        shown.clear();
        setfield(w.kolom[2], r.left);
        setfield(w.kolom[3], r.right);
        click(15);
        EXPECT_EQ(onlymessage(), message(r.message, services::langtext(r.which), services::langtext(304)));
        // The first row still finds 2.138 and 8 from the earlier click, so it shows that a refusal
        // wipes old results.
        EXPECT_EQ(field(w.sdata[5]), "");
        EXPECT_EQ(field(w.sdata[7]), "");
    }
    shown.clear();
    w.statdata->settext("1\r\nX\r\n");
    setfield(w.kolom[2], "1");
    setfield(w.kolom[3], "");
    click(15);
    EXPECT_EQ(onlymessage(), message(254, services::langtext(304)));
}

// Button 17 runs the z test on the first sample's fields and button 20 the t test on the second's;
// sdata[4] holds the alpha both use. The z values give (104 - 100) / (15 / 6) = 1.6.
TEST_F(analysiswindow, OneSampleTests) {
    statform& w = open();
    click(25);
    setfield(w.sdata[0], "100");
    setfield(w.sdata[1], "15");
    setfield(w.sdata[4], "10");
    setfield(w.sdata[6], "104");
    setfield(w.sdata[7], "36");
    click(17);
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(chartblank());
    shot("statana-ztest.png");

    setfield(w.sdata[8], "2.1380899352994");
    setfield(w.sdata[9], "5");
    setfield(w.sdata[10], "8");
    setfield(w.sdata[2], "6");
    click(20);
    EXPECT_TRUE(shown.empty());
    shot("statana-ttest.png");

    // Refused input: the message, and the chart as it was.
    const QImage before = chart();
    setfield(w.sdata[4], "50");
    click(17);
    EXPECT_EQ(onlymessage(), message(256));
    EXPECT_EQ(chart(), before);
    shown.clear();
    // Alpha is valid again, so the empty sample size is the one thing left to refuse.
    setfield(w.sdata[4], "5");
    setfield(w.sdata[10], "");
    click(20);
    EXPECT_EQ(onlymessage(), message(260, services::langtext(259)));
    EXPECT_EQ(chart(), before);
}

TEST_F(analysiswindow, OtherIndexesDoNothing) {
    statform& w = withdata("1 2\r\n3 4\r\n");
    const QImage before = chart();
    // 46 is left out of the list because it is the quartile area, which would run on this data and
    // show a message.
    for (int index : {0, 21, 45, 47, 54, -1, 1000}) statanalyses::analysisbuttons(w, index);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(chart(), before);
}

TEST_F(analysiswindow, ArithmeticFailureLeavesTheChart) {
    // Twenty classes of 9E98 each: the cumulative frequency passes what a number text can
    // hold. The table is not drawn, the message says the data do not suit.
    statform& w = withdata("5 3\r\n15 5\r\n25 2\r\n");
    setfield(w.kolom[0], "1");
    setfield(w.kolom[1], "2");
    // A good table is drawn first, so the comparison below is with a real picture and not with a
    // blank one.
    click(14);
    const QImage before = chart();
    std::string huge;
    for (int i = 0; i < 20; ++i) huge += std::to_string(5 + 10 * i) + " 9E98\r\n";
    w.statdata->settext(huge);
    click(14);
    EXPECT_EQ(onlymessage(), message(246));
    EXPECT_EQ(chart(), before);
}

// drawguarded runs the drawing it is given and, when that throws, restores chart, legend, remove
// button and boxplot stack before passing the exception on.
TEST_F(analysiswindow, GuardPutsTheChartBack) {
    statform& w = withdata("1\r\n2\r\n3\r\n4\r\n");
    setfield(w.kolom[0], "1");
    click(1);
    ASSERT_TRUE(w.legenda->isVisible());
    const QImage before = chart(), legend = w.legenda->surface.image().copy();
    const auto stack = w.boxplotstack;
    EXPECT_THROW(statanalyses::drawguarded(w,
                                           [&] {
                                               // The chart is cleared before the throw, so the
                                               // comparison fails unless the old picture is really
                                               // put back.
                                               w.clearchart();
                                               w.fivenumberchart(statwindow::fivenumbers{});
                                               throw std::runtime_error("midway");
                                           }),
                 std::runtime_error);
    EXPECT_EQ(chart(), before);
    EXPECT_EQ(w.legenda->surface.image(), legend);
    EXPECT_TRUE(w.legenda->isVisible());
    EXPECT_TRUE(w.knop[45]->isVisible());
    EXPECT_EQ(w.boxplotstack[0].n, stack[0].n);
    EXPECT_FALSE(w.boxplotstack[0].empty());
}

TEST_F(analysiswindow, TableSizeFitsThePicture) {
    // The largest size from 24 down to 7 whose text and one more line fit the picture.
    const std::array<std::string, 5> headers{"class", "frequency", "cumulative frequency", "abs", "rel(%)"};
    for (int classes : {3, 20, 45}) {
        statanalyses::table t(2);
        for (int i = 0; i < classes; ++i) {
            t[0].push_back(5 + 10 * i);
            t[1].push_back(i + 1);
        }
        const auto table = statanalyses::frequencytabletext(t, 0, headers);
        const int size = statanalyses::tablefontsize(table.text, 484, 675);
        SCOPED_TRACE(classes);
        ASSERT_GE(size, 7);
        // Used for measuring text only, so one pixel is enough.
        platform::Surface probe(1, 1);
        probe.fontname = "Courier New";
        probe.fontbold = true;
        // Measuring the last line is enough because the table pads its lines to one length and the
        // font has a fixed width. Three classes make six lines of text, so seven line heights must
        // fit.
        auto fits = [&](int s) {
            probe.fontsize = s;
            const int lines = int(std::count(table.text.begin(), table.text.end(), '\n')) + 1;
            return probe.textwidth(table.text.substr(table.text.rfind('\n') + 1)) <= 484 &&
                   probe.textheight() * (lines + 1) <= 675;
        };
        EXPECT_TRUE(fits(size));
        // 24 is the upper limit, so a larger size that also fits proves nothing there.
        if (size < 24) {
            EXPECT_FALSE(fits(size + 1));
        }
    }
    // Liberation Mono stands in for Courier New: every character has the width of a blank.
    platform::Surface probe(1, 1);
    probe.fontname = "Courier New";
    probe.fontbold = true;
    probe.fontsize = 12;
    EXPECT_EQ(probe.textwidth("[10;20>"), 7 * probe.textwidth(" "));
}
