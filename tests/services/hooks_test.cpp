/*
 * Sends synthetic Qt input to hooked windows and checks what the window's own handlers get to see.
 * In most tests a recorderwindow shows a form with one picture whose handlers append to seen; the
 * test installs a hook with hookform or hookwindow, sends events, and reads seen or its short form
 * from trace(). The registry of hooked windows outlives a single test, so each test has to leave
 * it empty: recorderwindow does that in its destructor, and the tests with a plain form call
 * hookwindow(nullptr, 0) themselves.
 */
#include <memory>
#include <vector>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "platform/form.h"
#include "platform/widgets.h"
#include "services/hooks.h"

using namespace services;

namespace {

struct recorded {
    char what; // d(own), m(ove), u(p)
    int button;
    double x, y;
};

// A window with one picture that records what its handlers see.
struct recorderwindow {
    platform::Form form;
    platform::PictureBox* pic;
    std::vector<recorded> seen;
    recorderwindow() {
        form.resize(200, 150);
        pic = new platform::PictureBox(&form, 200, 150);
        // The three handlers capture this, so a recorderwindow must stay where it was built and
        // not be copied or moved.
        pic->mousedown = [this](int b, int, double x, double y) { seen.push_back({'d', b, x, y}); };
        pic->mousemove = [this](int b, int, double x, double y) { seen.push_back({'m', b, x, y}); };
        pic->mouseup = [this](int b, int, double x, double y) { seen.push_back({'u', b, x, y}); };
        form.show();
        QApplication::processEvents();
    }
    // A destructor body runs before the members go, so the hooks come off while the form and the
    // picture still exist.
    ~recorderwindow() { hookwindow(nullptr, 0); }
    // As Qt defines them, button is the one that changed and buttons are those held after the
    // event, so a left release carries LeftButton and NoButton. The position is local to the
    // picture. sendEvent delivers before it returns, so the event can live on the stack.
    void send(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier, QPointF at = {10, 20}) {
        QMouseEvent e(type, at, pic->mapToGlobal(at), button, buttons, modifiers);
        QApplication::sendEvent(pic, &e);
    }
    std::string trace() const {
        std::string s;
        for (const auto& r : seen) s += r.what;
        return s;
    }
};

} // namespace

TEST(hooks, onlytheleftbuttonreachesthehandlers) {
    recorderwindow w;
    hookform(&w.form);
    EXPECT_EQ(hookwindow(w.pic, hookquery), kindcontrol);

    // An empty expected text means that the hook swallowed the event. A move passes when the left
    // button is among those held, whatever else is down; with no left button it passes only when
    // no other button and no Shift is held. So Shift alone stops a move, but a left drag with
    // Shift still gives "m". A double click gives no second "d".
    struct {
        const char* name;
        QEvent::Type type;
        Qt::MouseButton button;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers modifiers;
        const char* expected;
    } cases[] = {
        {"left press", QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, "d"},
        {"left release", QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, Qt::NoModifier, "u"},
        {"right press", QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, Qt::NoModifier, ""},
        {"right release", QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, Qt::NoModifier, ""},
        {"middle press", QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton, Qt::NoModifier, ""},
        {"extra press", QEvent::MouseButtonPress, Qt::XButton1, Qt::XButton1, Qt::NoModifier, ""},
        {"double click", QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, ""},
        {"plain move", QEvent::MouseMove, Qt::NoButton, Qt::NoButton, Qt::NoModifier, "m"},
        {"move with right held", QEvent::MouseMove, Qt::NoButton, Qt::RightButton, Qt::NoModifier, ""},
        {"move with shift held", QEvent::MouseMove, Qt::NoButton, Qt::NoButton, Qt::ShiftModifier, ""},
        {"move with left and right", QEvent::MouseMove, Qt::NoButton, Qt::LeftButton | Qt::RightButton, Qt::NoModifier,
         "m"},
        {"drag with shift", QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier, "m"},
    };
    for (const auto& c : cases) {
        // Without this the letters of earlier rows would stay in the trace.
        w.seen.clear();
        w.send(c.type, c.button, c.buttons, c.modifiers);
        EXPECT_EQ(w.trace(), c.expected) << c.name;
    }
}

// One wheel notch, an angle delta of 120, arrives as a mouse move whose x is markermove instead of
// a position and whose y is the direction: 1 for 120, -1 for -120. With Shift held nothing
// arrives.
TEST(hooks, wheelbecomesamarkermove) {
    recorderwindow w;
    hookwindow(w.pic, hookinstall, kindscroll);
    struct {
        int delta;
        Qt::KeyboardModifiers modifiers;
        std::vector<double> ys;
    } cases[] = {{-120, Qt::NoModifier, {-1}}, {120, Qt::NoModifier, {1}}, {120, Qt::ShiftModifier, {}}};
    for (const auto& c : cases) {
        w.seen.clear();
        QWheelEvent e({5, 5}, w.pic->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, c.delta), Qt::NoButton,
                      c.modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w.pic, &e);
        // Lets a move that was queued rather than sent directly arrive before the count.
        QApplication::processEvents();
        // Has to be an ASSERT, since the loop below indexes seen by the expected count.
        ASSERT_EQ(w.seen.size(), c.ys.size()) << c.delta;
        for (std::size_t i = 0; i < c.ys.size(); ++i) {
            EXPECT_EQ(w.seen[i].what, 'm');
            EXPECT_EQ(w.seen[i].x, markermove);
            EXPECT_EQ(w.seen[i].y, c.ys[i]);
        }
    }
}

TEST(hooks, touchcontactsarriveasleftbuttoninput) {
    recorderwindow w;
    hookform(&w.form);
    // The test owns the simulated device; freeing it takes it off the window system's list.
    const std::unique_ptr<QPointingDevice> owneddevice(QTest::createTouchDevice());
    QPointingDevice* device = owneddevice.get();
    // Each touchEvent temporary sends its collected contacts when it is destroyed at the end of
    // the statement, so these three lines are three separate events. The points are relative to
    // the form, and the picture lies at its origin, so 30, 40 is the same place in both.
    QTest::touchEvent(&w.form, device).press(0, QPoint(30, 40));
    QTest::touchEvent(&w.form, device).move(0, QPoint(35, 45));
    QTest::touchEvent(&w.form, device).release(0, QPoint(35, 45));
    QApplication::processEvents();
    // A move to the contact may come first; then press, moves, release.
    const std::string trace = w.trace();
    const std::size_t down = trace.find('d');
    // Stops here when there was no press, because npos as an index would read outside seen.
    ASSERT_NE(down, std::string::npos) << trace;
    // Only moves may come before the press.
    EXPECT_EQ(trace.find_first_not_of('m'), down) << trace;
    EXPECT_EQ(w.seen[down].button, platform::leftbutton);
    EXPECT_EQ(w.seen[down].x, 30);
    EXPECT_EQ(w.seen[down].y, 40);
    EXPECT_EQ(trace.back(), 'u');
    EXPECT_EQ(trace.find('d', down + 1), std::string::npos) << trace;
    EXPECT_NE(trace.find('m', down), std::string::npos) << trace;
}

TEST(hooks, twofingersontheinstrumentarerecorded) {
    recorderwindow w;
    hookwindow(w.pic, hookinstall, kindtouch);
    // The test owns the simulated device; freeing it takes it off the window system's list.
    const std::unique_ptr<QPointingDevice> owneddevice(QTest::createTouchDevice());
    QPointingDevice* device = owneddevice.get();
    int x = -1, y = -1;
    EXPECT_FALSE(secondtouch(w.pic, x, y));
    // Both presses are chained in one statement and so reach the window as one event with two
    // contacts; secondtouch then reports the position of contact 1, not of contact 0.
    QTest::touchEvent(&w.form, device).press(0, QPoint(20, 20)).press(1, QPoint(120, 80));
    QApplication::processEvents();
    ASSERT_TRUE(secondtouch(w.pic, x, y));
    EXPECT_EQ(x, 120);
    EXPECT_EQ(y, 80);
    QTest::touchEvent(&w.form, device).move(0, QPoint(21, 21)).move(1, QPoint(121, 81)).press(2, QPoint(60, 60));
    QApplication::processEvents();
    EXPECT_FALSE(secondtouch(w.pic, x, y)); // three contacts clear it
    // Lifts all three contacts, so the single finger below begins a new touch sequence.
    QTest::touchEvent(&w.form, device)
        .release(0, QPoint(21, 21))
        .release(1, QPoint(121, 81))
        .release(2, QPoint(60, 60));
    QApplication::processEvents();

    // One finger on the instrument still arrives as left-button input, so it moves it.
    w.seen.clear();
    QTest::touchEvent(&w.form, device).press(0, QPoint(30, 40));
    QTest::touchEvent(&w.form, device).move(0, QPoint(50, 60));
    QTest::touchEvent(&w.form, device).release(0, QPoint(50, 60));
    QApplication::processEvents();
    const std::string trace = w.trace();
    const std::size_t down = trace.find('d');
    ASSERT_NE(down, std::string::npos) << trace;
    EXPECT_EQ(w.seen[down].button, platform::leftbutton);
    EXPECT_EQ(w.seen[down].x, 30);
    EXPECT_NE(trace.find('m', down), std::string::npos) << trace;
    EXPECT_EQ(trace.back(), 'u') << trace;
    EXPECT_FALSE(secondtouch(w.pic, x, y));
}

TEST(hooks, registrykeepsthefirstkindandrestores) {
    recorderwindow w;
    auto* other = new platform::PictureBox(&w.form, 10, 10);
    EXPECT_EQ(hookwindow(nullptr, 0), 0); // restoring an empty registry does nothing
    hookwindow(w.pic, hookinstall, kindboard);
    // The second install is ignored: the picture stays kindboard, also through hookform below.
    hookwindow(w.pic, hookinstall, kindcontrol);
    EXPECT_EQ(hookwindow(w.pic, hookquery), kindboard);
    hookwindow(other, hookinstall, 9); // no such kind
    EXPECT_EQ(hookwindow(other, hookquery), 0);
    hookform(&w.form);
    const int count = hookedcount();
    hookform(&w.form);
    EXPECT_EQ(hookedcount(), count); // a second dressing adds nothing
    EXPECT_EQ(hookwindow(w.pic, hookrestore), kindboard);
    EXPECT_EQ(hookwindow(w.pic, hookquery), 0);
    delete other; // a destroyed window leaves the registry
    // Two entries are gone: the picture, restored above, and the other box, which hookform had
    // added after the install with kind 9 was refused.
    EXPECT_EQ(hookedcount(), count - 2);
    hookwindow(nullptr, 0);
    EXPECT_EQ(hookedcount(), 0);
    // After restoring, a right click reaches the window's own handling again.
    w.seen.clear();
    // The picture's own handler records a press of whichever button, so the right press shows as
    // "d" once no hook filters it.
    w.send(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(w.trace(), "d");
}

TEST(hooks, textboxrepaintnoticereachestheparent) {
    platform::Form form;
    form.resize(300, 200);
    std::vector<std::pair<double, double>> moves;
    // Set on the form, not on the text box, because the notice goes to the parent.
    form.mousemove = [&](int, int, double x, double y) { moves.emplace_back(x, y); };
    auto* text = new platform::TextBox(&form);
    text->resize(200, 100);
    hookwindow(text, hookinstall, kindtextbox);
    form.show();
    // A widget that is not yet visible is not painted, so the repaint below would give no notice.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    text->settext("one\ntwo");
    text->viewport()->repaint();
    QApplication::processEvents();
    bool notice = false;
    // The notice has markermove in both coordinates, unlike a wheel move, which has it only in x.
    // Ordinary moves may be in the list too, so one match is enough.
    for (auto [x, y] : moves) notice |= x == markermove && y == markermove;
    EXPECT_TRUE(notice);
    hookwindow(nullptr, 0);
}

// A right click on a text box of a subclassed window opens no menu of its own: the press is
// swallowed and so is the menu request the window system makes of it. A window that is not
// subclassed still gets its menu, so the check is live.
TEST(hooks, rightclickopensnomenu) {
    for (bool hooked : {false, true}) {
        platform::Form form;
        form.resize(300, 200);
        auto* text = new platform::TextBox(&form);
        text->setGeometry(10, 10, 200, 100);
        // With this policy Qt emits a signal for a menu request instead of opening a menu, so the
        // requests can be counted.
        text->setContextMenuPolicy(Qt::CustomContextMenu);
        int menus = 0;
        QObject::connect(text, &QWidget::customContextMenuRequested, [&] { ++menus; });
        if (hooked) hookform(&form);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        QTest::mouseClick(text->viewport(), Qt::RightButton, {}, QPoint(20, 20));
        // Not every window system turns a simulated click into a menu request, so one is also sent
        // by hand. Where both arrive the unhooked count is above 1, hence the check for more than
        // 0.
        QContextMenuEvent bymouse(QContextMenuEvent::Mouse, QPoint(20, 20),
                                  text->viewport()->mapToGlobal(QPoint(20, 20)));
        QApplication::sendEvent(text->viewport(), &bymouse);
        QApplication::processEvents();
        if (hooked)
            EXPECT_EQ(menus, 0);
        else
            EXPECT_GT(menus, 0);
        // Runs in the unhooked pass too, where the registry is empty and the call does nothing.
        hookwindow(nullptr, 0);
    }
}
