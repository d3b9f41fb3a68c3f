#include "calculators/calcengine.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace calculators;

namespace {

class calcenginetest : public ::testing::Test {
protected:
    void SetUp() override { calc = {}; }
    void TearDown() override { calc = {}; }

    // Types the text key by key as the window would (passed-on keys land at the caret, which
    // stands after the last character), then the closing key.
    void type(const std::string& text, int closing = keyenter) {
        for (unsigned char c : text)
            if (calcstep(c, display) == keyoutcome::passon) display.text += static_cast<char>(c);
        if (closing) calcstep(closing, display);
    }
    std::string entries() const {
        std::string s = calc.calchistory;
        for (char& c : s)
            if (c == historyseparator) c = '|';
        return s;
    }

    calcdisplay display;
};

} // namespace

TEST_F(calcenginetest, answerscarryon) {
    type("12");
    EXPECT_EQ(display.text, "12");
    type("+3");
    EXPECT_EQ(display.text, "15");
    type("ans*2");
    EXPECT_EQ(display.text, "30");
    type("x/3");
    EXPECT_EQ(display.text, "10");
    type("5"); // a digit after a result starts a new formula
    EXPECT_EQ(display.text, "5");
}

TEST_F(calcenginetest, errorsandbadinput) {
    type("ans*2");
    EXPECT_EQ(display.text, "Error"); // no answer yet
    EXPECT_EQ(calc.lastanswer, "");
    type("7");
    // Input a teacher may type by mistake: each shows Error and keeps the previous answer.
    for (const char* bad : {"-3!", "(((", "1/0", "sin(", "(-3)!", "-3!*2"}) {
        display.text.clear();
        calc.resultshown = false;
        type(bad);
        EXPECT_EQ(display.text, "Error") << bad;
        EXPECT_EQ(calc.lastanswer, "7") << bad;
    }
    // Whatever the engine makes of odd input, the display shows a number or Error.
    for (const char* odd : {"2**", ")", "!", "3!!!!!!", "1E999*1E999", "ÿ€π", "((((((((((((((((((((((1"}) {
        display.text.clear();
        calc.resultshown = false;
        type(odd);
        EXPECT_TRUE(display.text == "Error" || display.text == calc.lastanswer) << odd << " " << display.text;
    }
    // Enter on "Error" treats it as a formula: stored in the history and evaluated.
    display.text = "Error";
    calcstep(keyenter, display);
    EXPECT_EQ(calc.calchistory.substr(calc.calchistory.size() - 6), std::string(1, historyseparator) + "Error");
    // Blanks only evaluate as 0; "-" on "0" replaces it.
    display.text = "   ";
    calc.resultshown = false;
    calcstep(keyenter, display);
    EXPECT_EQ(display.text, "0");
    calc.resultshown = false;
    type("-", 0);
    EXPECT_EQ(display.text, "-");
}

TEST_F(calcenginetest, anglemodes) {
    calc.calcangle = 1;
    type("sin(30)");
    EXPECT_EQ(display.text, "0.5");
    calc.calcangle = 0;
    type("sin(30)");
    EXPECT_EQ(display.text, "-0.98803162409286");
}

TEST_F(calcenginetest, fractions) {
    struct row {
        const char* formula;
        int angle;
        const char* shown;
    };
    const std::vector<row> rows = {
        {"0.75", 1, "3/4"},
        {"2.5", 1, "5/2"},
        {"12", 1, "12"},
        {"0", 1, "0"},
        {"0.75", 0, "3/4"},
        {"12", 0, "12"},
        {"pi/2", 0, "1/2pi"},
        {"pi", 0, "pi"},
        {"-pi", 0, "-pi"},
        {"11*pi", 0, "11pi"},
        {"2*pi/11", 0, "2/11pi"},
        {"pi", 1, "3.1415926535898"},
        {"-0.75", 1, "-3/4"},
        // Small results are no whole numbers: the decimal result stays.
        {"1E-10", 1, "1E-10"},
        {"1E-10", 0, "1E-10"},
        {"2E-10", 1, "2E-10"},
        {"-1E-12", 0, "-1E-12"},
        {"1/3", 1, "1/3"},
        {"sqr(2)", 1, "1.4142135623731"},
    };
    for (const row& r : rows) {
        calc = {};
        calc.calcangle = r.angle;
        display.text = r.formula;
        calc.resultshown = false;
        calcstep(keyfraction, display);
        EXPECT_EQ(display.text, r.shown) << r.formula << " mode " << r.angle;
    }
}

TEST_F(calcenginetest, historystoresandwraps) {
    type("1+1");
    type("1+1", 0);
    calcstep(keyenter, display); // the same formula again: one entry
    EXPECT_EQ(entries(), "|0|1+1");
    // The oldest entries drop at the 26th.
    for (int n = 2; n <= 25; ++n) type(std::to_string(n) + "+0");
    EXPECT_EQ(historycount(), 25);
    EXPECT_EQ(entries().substr(0, 6), "|1+1|2");

    calc = {};
    type("1");
    type("2");
    type("3");
    ASSERT_EQ(entries(), "|0|1|2|3");
    calcstep(keynewer, display); // no entry shown: to the oldest
    EXPECT_EQ(display.text, "0");
    calcstep(keyolder, display); // oldest wraps to the newest
    EXPECT_EQ(display.text, "3");
    calcstep(keyolder, display);
    EXPECT_EQ(display.text, "2");
    calcstep(keynewer, display);
    EXPECT_EQ(display.text, "3");
    calcstep(keynewer, display); // newest wraps to the oldest
    EXPECT_EQ(display.text, "0");
    // A recalled entry is continued by an operator and replaced by a digit.
    calcstep(keyolder, display);
    type("*2");
    EXPECT_EQ(display.text, "6");
}

TEST_F(calcenginetest, storedhistoryischecked) {
    restorehistory("junk", 3);
    EXPECT_EQ(entries(), "|0");
    EXPECT_EQ(calc.historypos, 2);
    std::string many;
    for (int n = 0; n < 30; ++n) many += std::string(1, historyseparator) + std::to_string(n);
    restorehistory(many, 1);
    EXPECT_EQ(historycount(), 25);
    EXPECT_EQ(calc.historypos, 1);
    restorehistory(many, 2); // not a separator there
    EXPECT_EQ(calc.historypos, static_cast<int>(calc.calchistory.size()) + 1);
    restorehistory(many, -4);
    EXPECT_EQ(calc.historypos, static_cast<int>(calc.calchistory.size()) + 1);
}

TEST(calcfade, fortythreeroundedsteps) {
    std::vector<int> steps;
    for (int a = 0; a < 230;) steps.push_back(a = calcfadestep(a));
    ASSERT_EQ(steps.size(), 43u);
    EXPECT_EQ(steps[0], 15);
    EXPECT_EQ(steps[1], 29);
    EXPECT_EQ(steps[2], 43);
    EXPECT_EQ(steps[40], 228);
    EXPECT_EQ(steps[41], 229);
    EXPECT_EQ(steps[42], 230);
}
