// The complex-number calculator under a real X server, touched as a teacher touches it at a
// board: xdotool clicks (press and release with no delay between) and typing. Values typed
// into the boxes and then touched through a button count; a tapped stepper steps once.
#include <string>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "calculators/complexwindow.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "support/toolwindowfixture.h"
#include "support/xinprocess.h"

using namespace calculators;

namespace {

using namespace xinprocess;

// One touch at the middle of a control.
void touchcentre(QWidget* control) { clickat(centre(control)); }

class complexx11 : public toolwindowfixture<complexwindow> {
protected:
    void SetUp() override {
        toolwindowfixture::SetUp();
        cmp = {};
        savedlang = services::config.langindex;
        services::config.langindex = 1;
        services::resetlangtext();
        const QSize screen = QApplication::primaryScreen()->size();
        services::measures.screenpixelsx = screen.width();
        services::measures.screenpixelsy = screen.height();
    }
    void TearDown() override {
        toolwindowfixture::TearDown();
        cmp = {};
        services::config.langindex = savedlang;
        services::resetlangtext();
    }
    // Touches a box and types into it; Return moves on to the next box when asked.
    void typeinto(QLineEdit* box, const char* text, bool enter) {
        touchcentre(box);
        ASSERT_TRUE(waitfor([&] { return box->hasFocus(); }));
        QTest::qWait(50);
        xdo({"key", "ctrl+a"});
        xdo({"type", "--", text});
        if (enter) xdo({"key", "Return"});
        ASSERT_TRUE(waitfor([&] { return enter ? !box->hasFocus() : box->text() == text; }));
    }
    int savedlang = 0;
};

} // namespace

TEST_F(complexx11, typedvaluesandatappedstepper) {
    auto& w = open();
    w.move(40, 40);
    w.activateWindow();
    ASSERT_TRUE(waitfor([&] { return w.isActiveWindow() && w.alpha() >= 230; }));
    typeinto(w.re[0], "3", true);
    typeinto(w.im[0], "4", true);
    typeinto(w.re[1], "1", true);
    typeinto(w.im[1], "-2", false);
    // The product, touched while the last box still has the focus.
    touchcentre(w.fbut[2]);
    ASSERT_TRUE(waitfor([&] { return cmp.complexop == 2; }));
    EXPECT_NEAR(cmp.cvalue[2].re, 11, 1e-9);
    EXPECT_NEAR(cmp.cvalue[2].im, -2, 1e-9);
    EXPECT_EQ(w.im[1]->text().toStdString(), "-2");
    QTest::qWait(200);
    grabscreen("complex-x11-typed-product.png");

    // A quick tap on the + of c1's real part: one step, and no repeat after it.
    touchcentre(w.pm[0]);
    ASSERT_TRUE(waitfor([&] { return cmp.cvalue[0].re != 3; }));
    QTest::qWait(500);
    EXPECT_DOUBLE_EQ(cmp.cvalue[0].re, 3.1);
    EXPECT_FALSE(w.ditimer->enabled());
    grabscreen("complex-x11-tapped-stepper.png");

    // A value typed into c1 and then the stepper of that very box: the step starts from it.
    typeinto(w.re[0], "7", false);
    touchcentre(w.pm[1]);
    ASSERT_TRUE(waitfor([&] { return cmp.cvalue[0].re != 3.1; }));
    QTest::qWait(300);
    EXPECT_DOUBLE_EQ(cmp.cvalue[0].re, 6.9);
    EXPECT_FALSE(w.ditimer->enabled());
}
