// The screen cover over a bare board: its shape when shown, dragging it by the pointer's
// travel, moves without a button, and showing it again after it was slid away.
#include <cstdlib>
#include <string>

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QRegion>
#include <gtest/gtest.h>

#include "instruments/cover.h"
#include "platform/widgets.h"
#include "services/globals.h"
#include "services/windowhelpers.h"
#include "support/freshstate.h"

namespace {

void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

struct coverfixture : ::testing::Test {
    QWidget window;
    QWidget* papier = nullptr;
    int panelclosed = 0, panelarmed = 0;

    void SetUp() override {
        freshstate();
        services::measures.boardwidth = 800;
        services::measures.boardheight = 600;
        window.setGeometry(0, 0, 1000, 800);
        papier = new QWidget(&window);
        papier->setGeometry(50, 40, 800, 600);
        papier->setAutoFillBackground(true);
        papier->setStyleSheet("background: #FFFFFF");
        instruments::makecover(papier);
        instruments::host.coverhidepanelhook = [this] { ++panelclosed; };
        instruments::host.coverarmpanelhook = [this] { ++panelarmed; };
        window.show();
        QCoreApplication::processEvents();
    }
    void TearDown() override { instruments::dropcover(); }
    static platform::PictureBox* sheet() { return instruments::cover.afdekker; }
    void drag(QPoint from, QPoint to) {
        mouse(sheet(), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        mouse(sheet(), QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        // After the move the sheet's own pixels put the pointer back at the grabbed spot.
        mouse(sheet(), QEvent::MouseButtonRelease, from, Qt::LeftButton, Qt::NoButton);
    }
};

TEST_F(coverfixture, showingcoversthewholeboardwithroomtospareandroundcorners) {
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->parentWidget(), papier) << "the sheet lies in the board";
    EXPECT_TRUE(sheet()->isHidden()) << "hidden at start";
    EXPECT_FALSE(instruments::covershown());
    instruments::afdekkenclick();
    ASSERT_TRUE(instruments::covershown());
    EXPECT_EQ(sheet()->geometry(), QRect(-20, -20, 840, 640));
    // Black all over, no picture of its own.
    EXPECT_EQ(sheet()->surface.width(), 840);
    EXPECT_EQ(sheet()->surface.point(420, 320), platform::black);
    EXPECT_EQ(sheet()->surface.point(5, 5), platform::black);
    // Rounded corners: the very corner is cut, the middle and the edges' middles are not.
    const QRegion mask = sheet()->mask();
    ASSERT_FALSE(mask.isEmpty());
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    EXPECT_FALSE(mask.contains(QPoint(839, 639)));
    EXPECT_TRUE(mask.contains(QPoint(420, 0)));
    EXPECT_TRUE(mask.contains(QPoint(420, 320)));
    // The whole board lies under the sheet.
    EXPECT_TRUE(sheet()->geometry().contains(QRect(0, 0, 800, 600)));
    if (const char* dir = std::getenv("VIMRANO_SCREENS")) {
        QDir().mkpath(dir);
        window.grab().save(QString(dir) + "/cover-shown.png");
    }
    instruments::afdekkenclick();
    EXPECT_FALSE(instruments::covershown());
}

TEST_F(coverfixture, adragmovesthesheetbythepointerstravelwithoutbound) {
    instruments::afdekkenclick();
    struct dragcase {
        QPoint from, to;
        QPoint expected; // the sheet's top left afterwards
    };
    // Each drag starts where the last one left the sheet.
    const dragcase cases[] = {
        {{100, 100}, {160, 130}, {40, 10}},     // right and down
        {{300, 200}, {250, 180}, {-10, -10}},   // back left and up
        {{10, 10}, {900, 10}, {880, -10}},      // beyond the board's right edge
        {{400, 400}, {400, -300}, {880, -710}}, // and above its top edge
        {{0, 0}, {-1500, 1200}, {-620, 490}},   // the other way, past both
    };
    for (const dragcase& c : cases) {
        SCOPED_TRACE(c.expected.x());
        const int before = panelclosed, armed = panelarmed;
        drag(c.from, c.to);
        EXPECT_EQ(sheet()->pos(), c.expected);
        EXPECT_EQ(sheet()->size(), QSize(840, 640)) << "the sheet keeps its size";
        EXPECT_EQ(panelclosed, before + 1) << "a press closes the panel's popups";
        EXPECT_EQ(panelarmed, armed + 1) << "a release arms the panel's collapse delay";
        EXPECT_FALSE(instruments::cover.coverdragging);
    }
}

TEST_F(coverfixture, amovewithoutabuttononlyshowsthemovepointer) {
    instruments::afdekkenclick();
    services::pointerarrow(sheet());
    mouse(sheet(), QEvent::MouseMove, {300, 300}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(services::pointershape(sheet()), 5) << "the four-headed move arrow";
    EXPECT_EQ(sheet()->pos(), QPoint(-20, -20));
    // A move with a button held that did not start on the sheet moves nothing either.
    mouse(sheet(), QEvent::MouseMove, {350, 320}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(sheet()->pos(), QPoint(-20, -20));
}

TEST_F(coverfixture, showingagainafteraslidecoverseverythingagain) {
    instruments::afdekkenclick();
    drag({100, 100}, {700, 500});
    ASSERT_EQ(sheet()->pos(), QPoint(580, 380));
    instruments::afdekkenclick(); // hidden
    EXPECT_EQ(sheet()->geometry(), QRect(-20, -20, 840, 640)) << "placed back even while hidden";
    instruments::afdekkenclick(); // shown again
    EXPECT_TRUE(instruments::covershown());
    EXPECT_EQ(sheet()->geometry(), QRect(-20, -20, 840, 640));
    // A board of another size gets a sheet of its size at the next showing.
    services::measures.boardwidth = 400;
    services::measures.boardheight = 300;
    instruments::afdekkenclick();
    instruments::afdekkenclick();
    EXPECT_EQ(sheet()->geometry(), QRect(-20, -20, 440, 340));
    EXPECT_EQ(sheet()->surface.point(439, 339), platform::black);
}

} // namespace
