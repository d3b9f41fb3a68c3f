// The parametric and slope-field graphers under a real X server, driven by xdotool as a teacher
// would: typing, Enter, a dragged box and a choice from its list, clicks on the graph and on a
// label, bad input, the colouring button with clicks while it runs, Esc.
#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "controls/message.h"
#include "controls/popupwindow.h"
#include "param_fixture.h"
#include "richt_fixture.h"
#include "support/xinprocess.h"

using namespace graphers;

namespace {

using namespace xinprocess;

// Chooses row `row` of the popup list as soon as it shows.
struct popuppicker {
    QTimer poll;
    bool seen = false;
    popuppicker(int row, const std::string& shot) {
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [this, row, shot] {
            auto& list = controls::fatpopup();
            if (seen || !list.isVisible() || int(list.rowtops.size()) < row + 2) return;
            seen = true;
            QTest::qWait(150);
            if (!shot.empty()) grabscreen(shot);
            const int y = (list.rowtops[std::size_t(row)] + list.rowtops[std::size_t(row) + 1]) / 2;
            pointer(list.Pic->mapToGlobal(QPoint(20, y)));
            QTest::qWait(80);
            xdo({"click", "1"});
        });
        poll.start();
    }
};

// Types into a box after selecting its text.
void typeinto(QWidget* box, const QString& text) {
    clickon(box, QPoint(10, 8));
    QTest::qWait(80);
    xdo({"key", "ctrl+a"});
    xdo({"type", "--", text});
}

// Lets the message window show, takes its picture and presses OK.
void answermessages(std::vector<std::string>& messages, bool& seen, const std::string& shot) {
    services::messages.showmessagehook = [&messages, &seen, shot](int kind, const std::string& text,
                                                                  const std::string& qr) {
        messages.push_back(text);
        QTimer shown;
        shown.setInterval(20);
        QObject::connect(&shown, &QTimer::timeout, [&seen, shot] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* f = dynamic_cast<controls::msgform*>(w);
                if (seen || !f || !f->isVisible()) continue;
                seen = true;
                QTest::qWait(200);
                grabscreen(shot);
                f->butclick(0);
            }
        });
        shown.start();
        return controls::showmessage(text, kind, qr);
    };
}

void screenmeasures() {
    const QSize screen = QApplication::primaryScreen()->size();
    services::measures.screenpixelsx = screen.width();
    services::measures.screenpixelsy = screen.height();
}

} // namespace

TEST_F(paramwindow, TeacherUnderX) {
    screenmeasures();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->move(100, 100);
    waitfor([&] { return form->alpha() >= 230; });
    typeinto(form->formule[0], "cos(t)");
    typeinto(form->formule[1], "sin(t)");
    typeinto(form->tmin, "0");
    typeinto(form->tmax, "2*pi");
    xdo({"key", "Return"});
    ASSERT_TRUE(waitfor([&] { return paramgrapher.drawnxmax > 1; }))
        << lastmessage() << " / " << form->formule[0]->text() << " / " << form->tmax->text();
    EXPECT_EQ(form->formule[1]->text(), "SIN(T)");
    EXPECT_EQ(paramgrapher.samples, 1002);
    auto at = [&](double x, double y) { return form->grafiek->mapToGlobal(QPoint(int(pxof(x)), int(pyof(y)))); };

    // A box over the top of the circle; "Zero point" from its list.
    pointer(at(-0.5, 1.02));
    xdo({"mousedown", "1"});
    for (double t = 0.25; t <= 1.0001; t += 0.25) pointer(at(-0.5 + t, 1.02 - 0.52 * t));
    xdo({"mouseup", "1"});
    ASSERT_TRUE(waitfor([&] { return !form->selbox->isHidden() && form->selbox->width() > 50; }));
    {
        popuppicker pick(1, "param_x11_popup.png");
        pointer(at(0, 0.75));
        xdo({"click", "1"});
        ASSERT_TRUE(waitfor([&] { return paramgrapher.labels.count == 2; })) << pick.seen;
    }
    EXPECT_EQ(paramgrapher.labels.rows[2].key, "(0,1)\r(T=1/2\u03C0)");
    QTest::qWait(100);
    grabscreen("param_x11_zero_point.png");

    // A click on the label shows its text.
    const labelrow label = paramgrapher.labels.rows[2];
    clickon(form->grafiek, QPoint(int((label.left + label.right) / 2), int((label.top + label.bottom) / 2)));
    ASSERT_TRUE(waitfor([&] { return !messages.empty(); }));
    EXPECT_EQ(messages.back(), label.markup);

    // Zoom into the right-hand part: two t intervals.
    pointer(at(0.5, 0.5));
    xdo({"mousedown", "1"});
    for (double t = 0.25; t <= 1.0001; t += 0.25) pointer(at(0.5 + 0.53 * t, 0.5 - t));
    xdo({"mouseup", "1"});
    ASSERT_TRUE(waitfor([&] { return !form->selbox->isHidden(); }));
    {
        popuppicker pick(0, "");
        pointer(at(0.8, 0));
        xdo({"click", "1"});
        ASSERT_TRUE(waitfor([&] { return paramgrapher.drawnxmin > 0.4; }));
    }
    EXPECT_EQ(tintervalnumbers(paramgrapher.tintervals).size(), 4u) << paramgrapher.tintervals;
    QTest::qWait(100);
    grabscreen("param_x11_zoom.png");

    // Bad input: a clear message, nothing drawn.
    messages.clear();
    bool seen = false;
    answermessages(messages, seen, "param_x11_bad_input.png");
    typeinto(form->tmin, "-3!");
    xdo({"key", "Return"});
    ASSERT_TRUE(waitfor([&] { return !messages.empty(); }));
    EXPECT_EQ(messages.back(), "Please enter a valid Tmin.");
    EXPECT_TRUE(waitfor([&] { return seen; }));
    EXPECT_EQ(paramgrapher.drawnxmax, 0);
    xdo({"key", "Escape"});
    EXPECT_TRUE(waitfor([&] { return !form->isVisible(); }));
    EXPECT_EQ(services::getsetting("p.tmin"), "-3!");
}

TEST_F(richtwindow, TeacherUnderX) {
    screenmeasures();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->move(100, 100);
    waitfor([&] { return form->alpha() >= 230; });
    typeinto(form->xmin, "-5");
    typeinto(form->xmax, "5");
    typeinto(form->ymin, "-5");
    typeinto(form->ymax, "5");
    typeinto(form->formule, "x");
    xdo({"key", "Return"});
    ASSERT_TRUE(waitfor([&] { return form->fielddrawn(); }));
    auto at = [&](double x, double y) { return form->grafiek->mapToGlobal(QPoint(int(colof(x)), int(rowof(y)))); };
    // Labels on; a click draws a curve and labels its start.
    clickon(form->labels, QPoint(20, 20));
    ASSERT_TRUE(waitfor([&] { return slopefield.labelson; }));
    pointer(at(0, -2));
    xdo({"click", "1"});
    ASSERT_TRUE(waitfor([&] { return slopefield.labels.count == 2; }));
    EXPECT_GT(pixels(2, 0, 0x0000FF, 2), 0);

    // The colouring, with clicks while it runs.
    clickon(form->but[2], QPoint(30, 20));
    ASSERT_TRUE(waitfor([&] { return form->ictimer->enabled() && slopefield.isoclinerecords > 20; }));
    pointer(at(0, 2));
    xdo({"click", "1"});
    ASSERT_TRUE(waitfor([&] { return slopefield.labels.count == 4; }));
    EXPECT_TRUE(form->ictimer->enabled());
    clickon(form->but[2], QPoint(30, 20)); // disabled while it runs: nothing starts again
    QTest::qWait(50);
    grabscreen("richt_x11_colouring_running.png");
    // A click on a label shows its text.
    const labelrow label = slopefield.labels.rows[2];
    clickon(form->grafiek, QPoint(int((label.left + label.right) / 2), int((label.top + label.bottom) / 2)));
    ASSERT_TRUE(waitfor([&] { return !messages.empty(); }));
    EXPECT_EQ(messages.back(), label.markup);
    runcolouring();
    EXPECT_EQ(slopefield.beeps, 1);
    EXPECT_GT(pixels(2, 4, 0x0000FF, 2), 0); // the curve drawn while it ran is still there
    QTest::qWait(50);
    grabscreen("richt_x11_colouring_done.png");

    // A dragged box and "Zoom in".
    pointer(at(-4, 4));
    xdo({"mousedown", "1"});
    for (double t = 0.25; t <= 1.0001; t += 0.25) pointer(at(-4 + 3 * t, 4 - 3 * t));
    xdo({"mouseup", "1"});
    ASSERT_TRUE(waitfor([&] { return !form->selbox->isHidden(); }));
    {
        popuppicker pick(0, "richt_x11_popup.png");
        pointer(at(-2.5, 2.5));
        xdo({"click", "1"});
        ASSERT_TRUE(waitfor([&] { return slopefield.xmax < 0; }));
    }
    EXPECT_NEAR(slopefield.xmin, -4, 0.05);
    EXPECT_EQ(form->xmin->text(), "-5");

    // Bad input, then Esc.
    messages.clear();
    bool seen = false;
    answermessages(messages, seen, "richt_x11_bad_input.png");
    typeinto(form->xmax, "-3!");
    xdo({"key", "Return"});
    ASSERT_TRUE(waitfor([&] { return !messages.empty(); }));
    EXPECT_EQ(messages.back(), "Please enter a valid Xmax.");
    EXPECT_TRUE(waitfor([&] { return seen; }));
    EXPECT_FALSE(form->fielddrawn());
    xdo({"key", "Escape"});
    EXPECT_TRUE(waitfor([&] { return !form->isVisible(); }));
    EXPECT_EQ(services::getsetting("r.xmax"), "-3!");
}
