// The mouse on the graph under a real X server, driven by xdotool: a dragged selection box, a
// press inside it, a choice from the list, a click on the graph and on a label, and bad input
// typed into a range box.
#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "controls/message.h"
#include "controls/popupwindow.h"
#include "support/xinprocess.h"
#include "window_fixture.h"

using namespace graphers;
using namespace xinprocess;

TEST_F(grapherwindow, MouseOnTheGraphUnderX) {
    const QSize screen = QApplication::primaryScreen()->size();
    services::measures.screenpixelsx = screen.width();
    services::measures.screenpixelsy = screen.height();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->move(100, 100);
    waitfor([&] { return form->alpha() >= 230; });
    boxes({"X^2-2"}, "-5", "5", "", "-5", "5");
    form->drawgraphs();
    QTest::qWait(100);
    auto at = [&](double x, double y) { return form->grafiek->mapToGlobal(QPoint(int(pxof(x)), int(pyof(y)))); };

    // Drag a box over x 1..2, y -1..1.
    pointer(at(1, 1));
    xdo({"mousedown", "1"});
    for (double t = 0.2; t <= 1.0001; t += 0.2) pointer(at(1 + t, 1 - 2 * t));
    xdo({"mouseup", "1"});
    ASSERT_TRUE(waitfor([&] { return !form->selbox->isHidden() && form->selbox->width() > 50; }));

    // Press inside it; choose "Intersection/zero point" from the list.
    bool listseen = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto& list = controls::fatpopup();
        if (listseen || !list.isVisible() || list.rowtops.size() < 3) return;
        listseen = true;
        QTest::qWait(200);
        grabscreen("graphers_x11_selection_popup.png");
        const int y = (list.rowtops[1] + list.rowtops[2]) / 2;
        pointer(list.Pic->mapToGlobal(QPoint(20, y)));
        QTest::qWait(100);
        xdo({"click", "1"});
    });
    poll.start();
    pointer(at(1.5, 0));
    xdo({"click", "1"});
    ASSERT_TRUE(waitfor([&] { return grapher.labels.count == 2; })) << "list seen: " << listseen;
    poll.stop();
    EXPECT_TRUE(listseen);
    EXPECT_EQ(lastkey(), "(1.414,0)");
    EXPECT_TRUE(form->selbox->isHidden());

    // A click on the label shows its markup; a click on the graph labels that point.
    const labelrow label = grapher.labels.rows[2];
    pointer(
        form->grafiek->mapToGlobal(QPoint(int((label.left + label.right) / 2), int((label.top + label.bottom) / 2))));
    xdo({"click", "1"});
    ASSERT_TRUE(waitfor([&] { return !messages.empty(); }));
    EXPECT_EQ(messages.back(), label.markup);
    pointer(at(-3, 3));
    xdo({"click", "1"});
    EXPECT_TRUE(waitfor([&] { return grapher.labels.count == 4; }));
    QTest::qWait(100);
    grabscreen("graphers_x11_labels.png");

    // Bad input typed into a range box: a clear message in the message window, nothing drawn.
    messages.clear();
    bool messageseen = false;
    services::messages.showmessagehook = [&](int kind, const std::string& text, const std::string& qr) {
        messages.push_back(text);
        QTimer shown;
        shown.setInterval(20);
        QObject::connect(&shown, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* f = dynamic_cast<controls::msgform*>(w);
                if (messageseen || !f || !f->isVisible()) continue;
                messageseen = true;
                QTest::qWait(300);
                grabscreen("graphers_x11_bad_input_message.png");
                f->butclick(0);
            }
        });
        shown.start();
        return controls::showmessage(text, kind, qr);
    };
    pointer(form->xmin->mapToGlobal(QPoint(10, 8)));
    xdo({"click", "1"});
    QTest::qWait(100);
    xdo({"key", "ctrl+a"});
    xdo({"type", "--", "-3!"});
    xdo({"key", "Return"});
    ASSERT_TRUE(waitfor([&] { return !messages.empty(); }));
    EXPECT_EQ(messages.back(), "Please enter a valid Xmin.");
    EXPECT_TRUE(waitfor([&] { return messageseen; }));
    EXPECT_EQ(grapher.drawnxmax, 0);
    EXPECT_EQ(form->xmin->text(), "-3!");

    // Esc hides the window.
    xdo({"key", "Escape"});
    EXPECT_TRUE(waitfor([&] { return !form->isVisible(); }));
}
