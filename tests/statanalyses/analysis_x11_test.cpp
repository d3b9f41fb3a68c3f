// The analyse panel on a real X server, driven with xdotool as a teacher drives it: column
// numbers typed into the field, three five-number analyses, the remove button "C" on the
// chart, the panels switched, a bad column number typed.
#include <QApplication>
#include <QProcess>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/message.h"
#include "platform/widgets.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "statanalyses/analysisbuttons.h"
#include "statanalyses/statbuttons.h"
#include "statwindow/statform.h"
#include "statwindow/statport.h"
#include "support/freshstate.h"
#include "support/screens.h"
#include "support/tempfolder.h"
#include "support/toolenvironment.h"
#include "support/toolwindowfixture.h"
#include "analysisfixture.h"

using statwindow::statform;

namespace {

void xdotool(const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(toolenvironment());
    p.start("xdotool", args);
    p.waitForFinished(10000);
    QTest::qWait(150);
}

class analysisx11 : public analysisfixture {
protected:
    void pointat(QWidget* w) {
        const QPoint p = w->mapToGlobal(QPoint(w->width() / 2, w->height() / 2));
        xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())});
    }
    void clickon(QWidget* w) {
        pointat(w);
        xdotool({"click", "1"});
        QTest::qWait(200);
    }
    // Clicks the field, selects what it holds and types the text over it.
    void typeinto(platform::TextBox* box, const char* text) {
        clickon(box);
        xdotool({"key", "ctrl+a"});
        xdotool({"type", "--delay", "60", "--", text});
        QTest::qWait(200);
    }
};

} // namespace

TEST_F(analysisx11, TeacherRunsThreeFiveNumberAnalyses) {
    statform& w = open();
    w.activateWindow();
    QTest::qWait(300);
    w.statdata->settext("1 10 5\r\n2 20 7\r\n3 30 9\r\n4 40 11\r\n5 50 13\r\n6 60 15\r\n");
    clickon(w.knop[26]); // the analyse panel
    ASSERT_TRUE(w.knoppenframe[0]->isVisible());
    for (const char* column : {"1", "2", "3"}) {
        typeinto(w.kolom[0], column);
        EXPECT_EQ(w.kolom[0]->text(), column);
        clickon(w.knop[1]);
    }
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(w.boxplotstack[0].max, 15);
    EXPECT_EQ(w.boxplotstack[1].max, 60);
    EXPECT_EQ(w.boxplotstack[2].max, 6);
    ASSERT_TRUE(w.knop[45]->isVisible());
    screenshot("statana-x11-three-boxplots.png");

    // "C" on the chart takes the newest boxplot away.
    clickon(w.knop[45]);
    EXPECT_EQ(w.boxplotstack[0].max, 60);
    EXPECT_TRUE(w.boxplotstack[2].empty());
    const QImage two = w.statana->surface.image().copy();

    // The other panels and back: the chart stays.
    clickon(w.knop[25]);
    EXPECT_TRUE(w.knoppenframe[1]->isVisible());
    EXPECT_FALSE(w.knoppenframe[0]->isVisible());
    screenshot("statana-x11-tests-panel.png");
    clickon(w.knop[33]);
    EXPECT_TRUE(w.knoppenframe[0]->isVisible());
    EXPECT_EQ(w.statana->surface.image(), two);

    // A bad column number: the real message window, answered with its OK button.
    bool messageseen = false;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* f = dynamic_cast<controls::msgform*>(top);
            if (messageseen || !f || !f->isVisible()) continue;
            messageseen = true;
            QTest::qWait(300);
            ::screenshot(*f, "statana-x11-message.png");
            f->butclick(0);
        }
    });
    answer.start();
    services::messages.showmessagehook = [this](int kind, const std::string& text, const std::string& qr) {
        shown.push_back(text);
        return controls::showmessage(text, kind, qr);
    };
    typeinto(w.kolom[0], "-3!");
    clickon(w.knop[1]);
    EXPECT_TRUE(messageseen);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], services::langtext(245, "1"));
    EXPECT_EQ(w.statana->surface.image(), two);
    screenshot("statana-x11-after.png");

    // Hidden and shown again: the chart and the boxplots are kept.
    w.hide();
    QTest::qWait(200);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.boxplotstack[0].max, 60);
    EXPECT_EQ(w.statana->surface.image(), two);
}
