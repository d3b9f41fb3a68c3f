// The isocline colouring of a field whose slope changes everywhere under a real X server: the
// colouring button tapped as a finger taps it, a probe pinging the window all along, and the draw
// button tapped in the middle of the colouring, which stops it. The window's thread never works
// longer than a quarter of a second without taking its events (by its own processor clock), and
// the window answers the window manager's ping throughout.
#include <chrono>
#include <iostream>

#include <QApplication>
#include <QScreen>
#include <QTest>

#include "richt_fixture.h"
#include "support/loopworkprobe.h"
#include "support/xinprocess.h"

// Last: the X library's macros name nothing of the above.
#include "support/pingprobe.h"

using namespace graphers;

TEST_F(richtwindow, isoclinecolouringleavesthewindowanswering) {
    const QSize screen = QApplication::primaryScreen()->size();
    services::measures.screenpixelsx = screen.width();
    services::measures.screenpixelsy = screen.height();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->move(60, 60);
    xinprocess::waitfor([&] { return form->alpha() >= 230; });
    // A slope that turns everywhere: the cells split down to single pixels all over the field.
    field("sin(X*Y)+cos(X-Y)*sqr(X^2+Y^2+1)", "-8", "8", "-8", "8");
    ASSERT_TRUE(slopefield.isoclineready);
    QTest::qWait(200);
    pingprobe probe(form->winId());
    ASSERT_TRUE(probe.ok());
    loopworkprobe work(ownloopwork());
    QTest::qWait(300);
    xinprocess::clickat(xinprocess::centre(form->but[2]));
    // The tap itself waited for xdotool on this thread; the colouring is watched from here on.
    probe.reset();
    work.reset();
    const int answeredbefore = probe.answered();
    ASSERT_TRUE(xinprocess::waitfor([&] { return form->ictimer->enabled(); }));
    QTest::qWait(4000);
    const auto longest = probe.longest();
    const auto longestwork = work.longest();
    std::cout << "figure: isocline colouring, " << slopefield.isoclinerecords
              << " cells in 4 s: the window's thread worked at most " << longestwork.count()
              << " ms without taking its events, longest unanswered ping " << longest.count() << " ms\n";
    EXPECT_LT(longestwork, workbound) << "the window's thread held its events back";
    EXPECT_GT(probe.answered(), answeredbefore) << "the probe saw no answer at all";
    ASSERT_TRUE(form->ictimer->enabled()) << "the colouring ended within 4 s: nothing heavy was watched";
    xinprocess::grabscreen("graphers_x11_isoclines_running.png");
    // The draw button in the middle of the colouring: the field is drawn again and the colouring
    // stops without a beep.
    const int beeps = slopefield.beeps;
    xinprocess::clickat(xinprocess::centre(form->but[0]));
    EXPECT_TRUE(xinprocess::waitfor([&] { return !form->ictimer->enabled(); }));
    EXPECT_EQ(slopefield.beeps, beeps);
    probe.stop();
}
