// The report markup: tags, framing of a finished report, number formats and verdicts.
#include "statwindow/statreport.h"

#include <gtest/gtest.h>

#include "platform/surface.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "support/screens.h"

using statwindow::drawmarkup;
using statwindow::markupstate;

namespace {

// Each test gets its own blank picture and markup state, but the language settings are global, so
// they are set before and put back after every test.
class markup : public ::testing::Test {
protected:
    void SetUp() override {
        // The index comes first and the texts are reset after it, here and in TearDown, so that no
        // text kept from an earlier language is used.
        services::config.langindex = 1;
        services::resetlangtext();
    }
    void TearDown() override {
        services::config = {};
        services::resetlangtext();
    }
    // The odd height matters to the frame test: 675 / 2 is 337, while 675 - 337 is 338.
    platform::Surface picture{484, 675};
    // Carries the markup's state from one drawmarkup call to the next, so a report can be drawn in
    // pieces.
    markupstate state;
};

TEST_F(markup, tagsarefoundwhateverthecaseandblanks) {
    const struct {
        const char* tag;
        int code;
    } cases[] = {{"<sub>", 0}, {"< B >", 2}, {"<b>", 2}, {"</b>", 3},     {"<FINISH>", 14}, {"</narrow>", 28},
                 {"<!>", -1},  {"<bb>", -1}, {"<>", -1}, {"<sigma>", 11}, {"<i>", 25}};
    for (const auto& c : cases) EXPECT_EQ(statwindow::tagcode(c.tag), c.code) << c.tag;
}

TEST_F(markup, anemptyreportisasmallframearoundthecentre) {
    drawmarkup(picture, state, "<init>");
    const auto bottom = drawmarkup(picture, state, "<finish>");
    const int W = picture.width(), H = picture.height();
    ASSERT_TRUE(bottom);
    // With a height of 675 this is 675 - 337 + 5 = 343, the row of the frame's lower corner
    // checked below.
    EXPECT_EQ(*bottom, H - H / 2 + 5);
    // The black frame at its corners, near-white inside, pure white outside.
    EXPECT_EQ(picture.point(W / 2 - 5, H / 2 - 5), platform::black);
    EXPECT_EQ(picture.point(W - W / 2 + 5, H - H / 2 + 5), platform::black);
    EXPECT_EQ(picture.point(W / 2, H / 2), 0xFFFFF7);
    EXPECT_EQ(picture.point(10, 10), platform::white);
    EXPECT_EQ(state.narrowing, 0);
}

TEST_F(markup, scriptsizesandlinebreaks) {
    drawmarkup(picture, state, "<init>");
    drawmarkup(picture, state, "H<sub>");
    // The two scripts differ: 11 / 1.5 is 7.33, which a subscript has as a whole 7 and a
    // superscript keeps with its fraction.
    EXPECT_EQ(picture.fontsize, 7);
    drawmarkup(picture, state, "0</sub><sup>");
    EXPECT_DOUBLE_EQ(picture.fontsize, 11 / 1.5);
    drawmarkup(picture, state, "2</sup>");
    EXPECT_EQ(picture.fontsize, 11);

    const int lineheight = picture.textheight("");
    picture.currenty = 100;
    drawmarkup(picture, state, "<hbr>");
    // Subtracting the halved height gives the larger half when it is odd: a height of 15 would
    // advance 8, not 7.
    EXPECT_EQ(picture.currenty, 100 + lineheight - lineheight / 2);
    // Two narrowings shorten each line advance by 2 until a finish.
    drawmarkup(picture, state, "<narrow><narrow>");
    const double y = picture.currenty;
    drawmarkup(picture, state, "<br>");
    EXPECT_EQ(picture.currenty, y + lineheight - 2);
    // Three closings meet two openings, so the count has to stop at 0 and not reach -1.
    drawmarkup(picture, state, "</narrow></narrow></narrow>");
    EXPECT_EQ(state.narrowing, 0);
}

TEST_F(markup, textafteraclosingtagisnotdrawnandunknowntagsdrawnothing) {
    drawmarkup(picture, state, "<init>");
    drawmarkup(picture, state, "<!>");
    EXPECT_EQ(picture.currentx, 0);
    drawmarkup(picture, state, "a < b");
    const double x = picture.currentx;
    EXPECT_EQ(x, picture.textwidth("a < b")); // a "<" without ">" prints as it stands
    // The pen stood after "a < b", so 0 shows both that the tag moved it back and that "rest",
    // with no tag behind it, did not advance it.
    drawmarkup(picture, state, "<init>rest");
    EXPECT_EQ(picture.currentx, 0);
}

TEST_F(markup, areportdrawsframedandcentred) {
    drawmarkup(picture, state, "<init>");
    drawmarkup(picture, state, "<b><u>Report</u></b><br><hbr>");
    drawmarkup(picture, state, "<x> = 12.5<br><mu><sub>0</sub> <ne> 10<br><spp> = 0.4<pk>0.6<br>");
    drawmarkup(picture, state, "<alpha> = 5%, <sigma>, <delta>, <phi>, <half><br>");
    const auto bottom = drawmarkup(picture, state, "<finish>");
    ASSERT_TRUE(bottom);
    EXPECT_GT(*bottom, picture.height() / 2);
    // The checks above cover only the lower edge; the look of the symbols and scripts is left to
    // this picture.
    screenshot(picture, "statform-report-markup.png");
}

TEST(reportnumbers, fmt6fmtpctandverdicts) {
    const struct {
        double x;
        // Six significant digits are kept. The last case is a tie, 123456|5, and goes away from
        // zero to -1234570.
        const char* text;
    } six[] = {{1234567, "1234570"}, {0, "0"}, {-2.5, "-2.5"}, {0.12345651, "0.123457"}, {-1234565, "-1234570"}};
    for (const auto& c : six) EXPECT_EQ(statwindow::fmt6(c.x), c.text) << c.x;
    EXPECT_EQ(statwindow::fmt6("abc"), "0");
    // A decimal comma is read as a point, whereas text that is no number gives "0".
    EXPECT_EQ(statwindow::fmt6("2,5"), "2.5");
    EXPECT_EQ(statwindow::fmtpct(12.3456), "12.35%");
    EXPECT_EQ(statwindow::fmtpct(50), "50%");

    services::config.langindex = 1;
    services::resetlangtext();
    // A value on a limit belongs to the step above it: 0.4 gives text 425 and 0.8 gives 426, while
    // 0.1 stays at 424.
    EXPECT_EQ(statwindow::verdicttext(0.4, 0, 0.4, 0.8), services::langtext(425) + "<br>");
    EXPECT_EQ(statwindow::verdicttext(0, 0, 0.4, 0.8), services::langtext(423) + "<br>");
    EXPECT_EQ(statwindow::verdicttext(0.1, 0, 0.4, 0.8), services::langtext(424) + "<br>");
    EXPECT_EQ(statwindow::verdicttext(0.8, 0, 0.4, 0.8), services::langtext(426) + "<br>");
    // No fixture cleans up here; the checks are EXPECTs, so this is reached even when one fails.
    services::config = {};
    services::resetlangtext();
}

} // namespace
