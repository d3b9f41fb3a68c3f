// Sums, products and quotients of numbers typed in rectangular form keep their exact decimal
// parts, in the library and in what the complex-number calculator shows. The expected texts
// come from exact fractions (make_complex_reference.py).
#include <cmath>
#include <string>
#include <vector>

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "calculators/complexdisplay.h"
#include "calculators/complexmodel.h"
#include "calculators/complexwindow.h"
#include "services/numtext.h"
#include "complexfixture.h"

using namespace calculators;

namespace {

struct arithmeticcase {
    const char *re1, *im1;
    char op;
    const char *re2, *im2;
    const char *re, *im; // the boxes of c3
    const char* shown;   // its rectangular text
};

// Made by make_complex_reference.py.
const std::vector<arithmeticcase> cases = {
    {"3", "4", '*', "1", "-2", "11", "-2", "11-2*i"},
    {"3.5", "-1", '*', "1.5", "2", "7.25", "5.5", "7.25+5.5*i"},
    {"8", "4", '*', "1", "0", "8", "4", "8+4*i"},
    {"0", "1", '/', "1", "0", "0", "1", "i"},
    {"-1.25", "0.75", '*', "2.4", "-0.35", "-2.7375", "2.2375", "-2.7375+2.2375*i"},
    {"-0.35", "-1.2", '*', "-0.35", "1.2", "1.5625", "0", "1.5625"},
    {"1", "2", '/', "3", "4", "0.44", "0.08", "0.44+0.08*i"},
    {"-2.5", "1.25", '/', "0.5", "-0.25", "-5", "0", "-5"},
    {"-7.5", "2.25", '/', "-1.5", "0", "5", "-1.5", "5-1.5*i"},
    {"0.06", "-0.17", '/', "-0.02", "0.01", "-5.8", "5.6", "-5.8+5.6*i"},
};

int operation(char op) { return op == '*' ? 2 : 3; }

complexnumber typed(const char* re, const char* im) {
    return fromrect(services::readnumber(re), services::readnumber(im));
}

class complexarithmeticwindow : public complexfixture {
protected:
    // A press and release at the middle of a button, which must be the widget there.
    void press(QWidget& w, platform::PictureBox* b) {
        const QPoint middle(b->width() / 2, b->height() / 2);
        ASSERT_EQ(w.childAt(b->mapTo(&w, middle)), b);
        QTest::mousePress(b, Qt::LeftButton, {}, middle);
        QTest::mouseRelease(b, Qt::LeftButton, {}, middle);
        QApplication::processEvents();
    }
};

} // namespace

TEST(complexarithmetic, productsandquotientskeeptheirexactparts) {
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.re1) + "," + c.im1 + " " + c.op + " " + c.re2 + "," + c.im2);
        const complexnumber r = complexoperation(operation(c.op), typed(c.re1, c.im1), typed(c.re2, c.im2));
        EXPECT_EQ(rectangulartext(r), c.shown);
        // The polar parts follow from the exact rectangular ones.
        EXPECT_NEAR(r.mod, std::hypot(r.re, r.im), 1e-13 * r.mod);
    }
    // Sums and differences stay exact as well.
    EXPECT_EQ(rectangulartext(complexadd(typed("0.1", "-0.7"), typed("0.2", "0.4"))), "0.3-0.3*i");
    EXPECT_EQ(rectangulartext(complexsub(typed("-1.25", "0.05"), typed("-1.2", "0.15"))), "-0.05-0.1*i");
    // The operations on the axes stay exact, and a zero divisor still fails.
    const complexnumber ii = complexmul(typed("0", "1"), typed("0", "1"));
    EXPECT_EQ(ii.re, -1);
    EXPECT_EQ(ii.im, 0);
    EXPECT_EQ(ii.arg, cconst.pi);
    EXPECT_THROW(complexdiv(typed("1", "1"), typed("0", "0")), complexerror);
    // A product beyond the range of doubles is the overflow error, not an infinity shown.
    try {
        complexmul(typed("1E100", "1E100"), typed("1E100", "1E100"));
        ADD_FAILURE() << "no overflow";
    } catch (const complexerror& e) {
        EXPECT_EQ(e.number, complexoverflow);
    }
    EXPECT_EQ(rectangulartext(complexdiv(typed("3E150", "4E150"), typed("1E150", "2E150"))), "2.2-0.4*i");
}

TEST_F(complexarithmeticwindow, typednumbersshowexactproductsandquotients) {
    auto& w = open();
    w.activateWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.re1) + "," + c.im1 + " " + c.op + " " + c.re2 + "," + c.im2);
        enter(w.re[0], c.re1);
        enter(w.im[0], c.im1);
        enter(w.re[1], c.re2);
        enter(w.im[1], c.im2);
        press(w, w.fbut[std::size_t(operation(c.op))]);
        ASSERT_FALSE(cmp.complexfailed);
        // The boxes of c3 and its first formula line show the exact parts.
        EXPECT_EQ(text(w.re[2]), c.re);
        EXPECT_EQ(text(w.im[2]), c.im);
        const std::string line = formulalines(2)[0], value = " = " + displaymarkup(c.shown);
        ASSERT_GE(line.size(), value.size());
        EXPECT_EQ(line.substr(line.size() - value.size()), value) << line;
    }
    screenshot("complex-exact-quotient.png");
}
