// The control panel on the offscreen platform: tool buttons and their faces, the layouts for
// the mathematics switch and the selection, the collapse and the regrowth, dragging, the
// popup lists, the line options, erase and undo, and the captions in two languages.
#include <cstdlib>
#include <functional>
#include <memory>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include "board/bitmaps.h"
#include "board/papers.h"
#include "board/pool.h"
#include "board/undo.h"
#include "controls/buttons.h"
#include "controls/captionbuttons.h"
#include "controls/iconstore.h"
#include "controls/message.h"
#include "controls/popuplists.h"
#include "controls/popupwindow.h"
#include "mainwindow/geoform.h"
#include "mainwindow/lineoptions.h"
#include "mainwindow/panelhooks.h"
#include "mainwindow/recentcolours.h"
#include "mainwindow/toolframe.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "services/settings.h"
#include "services/windowhelpers.h"
#include "boardwindow.h"
#include "support/tempfolder.h"

using namespace mainwindow;
using boardwindow::screenshot;

namespace {

void send(QWidget* w, QEvent::Type type, const QPoint& at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}
void press(QWidget* w, QPoint at = {-1, -1}) {
    if (at.x() < 0) at = QPoint(w->width() / 2, w->height() / 2);
    send(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
}
void release(QWidget* w, QPoint at = {-1, -1}) {
    if (at.x() < 0) at = QPoint(w->width() / 2, w->height() / 2);
    send(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}
void click(QWidget* w) {
    press(w);
    release(w);
}

// True when the button shows exactly icon n of the store.
bool shows(const platform::PictureBox* b, int n) {
    const platform::PictureBox* icon = controls::iconstore().icons(n);
    if (!icon) return false;
    return b->surface.image().copy(0, 0, icon->width(), icon->height()) == icon->surface.image();
}

// Runs `act` while the popup list window shows, then returns what the caller's showing gave.
void whilepopup(const std::function<void()>& act) {
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        if (!controls::fatpopup().isVisible()) return;
        poll->stop();
        poll->deleteLater();
        act();
    });
    poll->start();
}

// Taps row i of the open popup list.
void taprow(int i) {
    auto& f = controls::fatpopup();
    const QPoint p(20, (f.rowtops[std::size_t(i)] + f.rowtops[std::size_t(i) + 1]) / 2);
    QCursor::setPos(f.Pic->mapToGlobal(p));
    send(f.Pic, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
    send(f.Pic, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    send(f.Pic, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
}

int twipsleft(const QWidget* w) { return w->x() * 15; }

struct panelfixture : boardwindow::fixture {
    // Presses and releases on the panel's controls (the board's own are not used here).
    static void press(QWidget* w, QPoint at = {-1, -1}) { ::press(w, at); }
    static void release(QWidget* w, QPoint at = {-1, -1}) { ::release(w, at); }
    void SetUp() override {
        build(1920, 1080);
        form->controller->formactivate();
        // The window's own geometry and activation events arrive before any popup opens over it.
        QCoreApplication::processEvents();
    }
    std::string mask() const {
        std::string m;
        for (auto* f : panel->bsubframe) m += f->isHidden() ? '0' : '1';
        return m;
    }
};

} // namespace

TEST_F(panelfixture, startsatitsdefaultplacewiththepen) {
    EXPECT_EQ(panel->size(), QSize(684, 101)); // case B: mathematics tools, no selection
    EXPECT_EQ(panel->pos(), QPoint(38, 957));  // 2 % from the left, bottom at 98 %
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(form->controller->toolindex, 0);
    EXPECT_EQ(form->controller->toolpressed, "1000000000000100000000000000");
    EXPECT_EQ(mask(), "00100");
    EXPECT_TRUE(shows(panel->toolbut[0], 100));
    EXPECT_TRUE(shows(panel->toolbut[13], 112)); // the pointer shown
    EXPECT_TRUE(shows(panel->draw[0], 126));
    EXPECT_EQ(services::pen.penwidth, 3);
    EXPECT_EQ(controls::popupindex("*1"), "2");
    screenshot(panel, "panel-pen.png");
}

TEST_F(panelfixture, eachtoolbuttongivesitstoolandfaces) {
    struct {
        int button;
        int toolindex;
        std::string mask;
        int height;
        int pressedicon; // picture of the pressed tool button
    } cases[] = {
        {1, 1, "00000", 101, 101}, {2, 2, "10000", 101, 102}, {3, 3, "00001", 101, 103},
        {4, 4, "01010", 131, 104}, {0, 0, "00100", 101, 100},
    };
    for (const auto& c : cases) {
        click(panel->toolbut[std::size_t(c.button)]);
        EXPECT_EQ(form->controller->toolindex, c.toolindex) << c.button;
        EXPECT_EQ(mask(), c.mask) << c.button;
        EXPECT_EQ(panel->height(), c.height) << c.button;
        for (int i = 0; i < 5; ++i) {
            const int icon = i == c.button ? c.pressedicon : (i == 2 ? 2 + 200 * instruments::setsquare.geomode : i);
            EXPECT_TRUE(shows(panel->toolbut[std::size_t(i)], icon)) << c.button << " button " << i;
            EXPECT_EQ(form->controller->toolpressed[std::size_t(i)], i == c.button ? '1' : '0');
        }
        EXPECT_EQ(form->controller->selectionshown, c.button == 4);
        EXPECT_EQ(form->controller->instrumentshown, c.button == 2);
        EXPECT_EQ(form->controller->compassesshown, c.button == 1);
        EXPECT_EQ(form->controller->wipershown, c.button == 3);
        if (c.button == 4) {
            screenshot(panel, "panel-cutandpaste.png");
            // Cut, copy, paste and the image button disabled while nothing is selected.
            for (int i : {5, 6, 7, 32}) EXPECT_FALSE(panel->but[std::size_t(i)]->isEnabled()) << i;
        }
        if (c.button == 2) screenshot(panel, "panel-instrument.png");
        if (c.button == 3) screenshot(panel, "panel-wiper.png");
    }
}

TEST_F(panelfixture, instrumentbuttonstepsthroughthekinds) {
    click(panel->toolbut[0]);
    instruments::setsquare.geomode = 1;
    click(panel->toolbut[2]); // from another tool: the kind stays
    EXPECT_EQ(instruments::setsquare.geomode, 1);
    EXPECT_TRUE(shows(panel->toolbut[2], 102 + 200));
    const int expected[] = {2, 3, 0, 1};
    for (int k : expected) {
        click(panel->toolbut[2]);
        EXPECT_EQ(instruments::setsquare.geomode, k);
        EXPECT_TRUE(shows(panel->toolbut[2], 102 + 200 * k)) << k;
    }
}

TEST_F(panelfixture, pressreleasedoutsidechangesnothing) {
    press(panel->toolbut[3]);
    EXPECT_TRUE(shows(panel->toolbut[3], 103)); // shows the opposite while held
    int clicks = 0;
    auto old = panel->toolbut[3]->click;
    panel->toolbut[3]->click = [&] {
        ++clicks;
        old();
    };
    release(panel->toolbut[3], QPoint(500, 500));
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(form->controller->toolindex, 0);
    EXPECT_TRUE(shows(panel->toolbut[3], 3));
    EXPECT_TRUE(shows(panel->toolbut[0], 100));
    // A command button shows pressed only while held.
    press(panel->toolbut[11]);
    EXPECT_TRUE(shows(panel->toolbut[11], 110));
    release(panel->toolbut[11], QPoint(500, 500));
    EXPECT_TRUE(shows(panel->toolbut[11], 10));
}

TEST_F(panelfixture, secondclickonthepenresetsitsoptions) {
    lineopts.dashed = true;
    lineopts.arrowmode = 3;
    lineopts.snapmode = 2;
    lineopts.divisions = 5;
    board::bitmaps.drws = 3;
    form->controller->choosedraw(4);
    form->controller->setlinewidth(7);
    services::setpencolor(255);
    click(panel->toolbut[3]);
    click(panel->toolbut[0]); // from another tool: nothing is reset
    EXPECT_TRUE(lineopts.dashed);
    EXPECT_EQ(services::pen.penwidth, 18);
    click(panel->toolbut[0]);
    EXPECT_FALSE(lineopts.dashed);
    EXPECT_EQ(lineopts.arrowmode, 0);
    EXPECT_EQ(lineopts.snapmode, 0);
    EXPECT_EQ(lineopts.divisions, 1);
    EXPECT_EQ(board::bitmaps.drws, 0);
    EXPECT_EQ(form->controller->drawtool, 0);
    EXPECT_EQ(services::pen.penwidth, 3);
    EXPECT_EQ(services::pen.pencolor, 0);
    EXPECT_EQ(panel->colind->fillcolor, 0);
    EXPECT_EQ(controls::popupitem("@cl", 1), "0");
    EXPECT_EQ(form->controller->optionstate, "100000000000");
}

TEST_F(panelfixture, layoutsforthemathematicsswitchandtheselection) {
    struct {
        bool nomath, selection;
        int left15, panelwidth;
    } cases[] = {
        {false, false, 6000, 684}, {true, false, 4320, 572},  {true, true, 7140, 760},
        {false, true, 7140, 760},  {false, false, 6000, 684},
    };
    for (const auto& c : cases) {
        services::config.nomathtools = c.nomath;
        form->controller->selectionmode(c.selection);
        EXPECT_EQ(twipsleft(panel->toolbut[15]), c.left15) << c.nomath << c.selection;
        EXPECT_EQ(panel->width(), c.panelwidth);
        EXPECT_EQ(panel->titlebar->width(), c.panelwidth - 10);
        EXPECT_EQ(panel->toolbox[1]->x(), c.panelwidth - 34); // the quit button follows
        for (int i : {8, 22, 26}) EXPECT_EQ(panel->toolbut[std::size_t(i)]->isHidden(), c.nomath);
        // The group moves as one; the left part never moves.
        EXPECT_EQ(twipsleft(panel->toolbut[9]) - twipsleft(panel->toolbut[15]), 10740 - 7140);
        EXPECT_EQ(twipsleft(panel->bsubframe[1]), 120);
        EXPECT_EQ(twipsleft(panel->toolbut[10]), 1680);
        if (c.nomath && !c.selection) screenshot(panel, "panel-nomath.png");
        if (c.nomath && c.selection) screenshot(panel, "panel-nomath-selection.png");
    }
    // The same layout asked again changes nothing.
    const QRect before = panel->geometry();
    form->controller->setmode();
    EXPECT_EQ(panel->geometry(), before);
}

TEST_F(panelfixture, cutpastebuttonsrepaintonlywhatchanged) {
    auto& but = panel->but;
    struct {
        std::string mask;
        bool cut, copy, paste, image;
    } cases[] = {
        {"111", true, true, true, true},     {"110", true, true, false, true}, {"011", false, true, true, false},
        {"000", false, false, false, false}, {"101", true, false, true, true},
    };
    for (const auto& c : cases) {
        form->controller->setcutpastebuttons(c.mask);
        EXPECT_EQ(but[5]->isEnabled(), c.cut) << c.mask;
        EXPECT_EQ(but[6]->isEnabled(), c.copy) << c.mask;
        EXPECT_EQ(but[7]->isEnabled(), c.paste) << c.mask;
        EXPECT_EQ(but[32]->isEnabled(), c.image) << c.mask;
    }
    // An activation paints the image button disabled with its caption, then gives it back
    // the state of the mask like cut, copy and paste.
    form->controller->formactivate();
    EXPECT_TRUE(but[32]->isEnabled());
    EXPECT_TRUE(but[5]->isEnabled());
    EXPECT_FALSE(but[6]->isEnabled());
    EXPECT_EQ(but[32]->tag.substr(3), services::langtext(316));
}

TEST_F(panelfixture, collapseswhiletheboardisusedandgrowsback) {
    EXPECT_EQ(form->controller->collapsemode, 0);
    form->controller->hidetoolframe(false); // a press on the board
    EXPECT_TRUE(panel->isHidden());
    form->controller->armbctimer();
    EXPECT_TRUE(form->controller->bctimer->isActive());
    form->controller->bctimertick(); // 750 ms after the release: only the single button
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->size(), QSize(52, 72));
    EXPECT_TRUE(panel->actbut->isVisible());
    EXPECT_EQ(panel->actbut->pos(), panel->toolbut[0]->pos());
    EXPECT_EQ(form->controller->bctimer->interval(), 10000);
    EXPECT_TRUE(form->controller->bctimer->isActive());
    screenshot(panel, "panel-collapsed.png");
    form->controller->bctimertick(); // 10 s later: whole again
    EXPECT_EQ(panel->size(), QSize(684, 101));
    EXPECT_FALSE(panel->actbut->isVisible());
    EXPECT_FALSE(form->controller->bctimer->isActive());

    // A click on the single button grows it back at once, with no second expansion.
    form->controller->hidetoolframe(false);
    form->controller->armbctimer();
    form->controller->bctimertick();
    click(panel->actbut);
    EXPECT_EQ(panel->size(), QSize(684, 101));
    EXPECT_FALSE(form->controller->bctimer->isActive());

    // Dragged partly off the left edge, the collapsed panel lands at 0; its top stays.
    panel->move(-100, 500);
    form->controller->hidetoolframe(false);
    form->controller->armbctimer();
    form->controller->bctimertick();
    EXPECT_EQ(panel->pos(), QPoint(0, 500));
    form->controller->bctimertick();

    // Mode 1 comes back whole; mode 2 is never put away by the board.
    form->controller->cyclenomini();
    form->controller->hidetoolframe(false);
    form->controller->armbctimer();
    form->controller->bctimertick();
    EXPECT_EQ(panel->size(), QSize(684, 101));
    EXPECT_TRUE(panel->isVisible());
    form->controller->cyclenomini();
    panel->lineframe->show();
    form->controller->armbctimer();
    form->controller->hidetoolframe(false);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->lineframe->isHidden());
    EXPECT_FALSE(form->controller->bctimer->isActive());
    form->controller->hidetoolframe(true); // a tool window: hidden whatever the mode
    EXPECT_TRUE(panel->isHidden());
    form->controller->cyclenomini();
    EXPECT_EQ(form->controller->collapsemode, 0);
}

TEST_F(panelfixture, akeyreleasedontheboardarmsthecollapsetimer) {
    form->controller->bctimer->setenabled(false);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a");
    QCoreApplication::sendEvent(form->papier, &up);
    EXPECT_TRUE(form->controller->bctimer->isActive());
    EXPECT_EQ(form->controller->bctimer->interval(), 750);
}

TEST_F(panelfixture, linksmenuentryforthesetupopensthesetupwindow) {
    controls::popupadd("lnk", "Setup", services::value("@"));
    controls::popupadd("lnk", "A site", services::value("example.org"));
    int setups = 0;
    std::string opened;
    toolwindows["linkform"] = [&] { ++setups; };
    openaddresshook = [&](const std::string& a) {
        opened = a;
        return false; // could not be opened: the window stays as it is
    };
    whilepopup([] { taprow(0); });
    click(panel->toolbut[17]);
    EXPECT_EQ(setups, 1);
    whilepopup([] { taprow(1); });
    click(panel->toolbut[17]);
    EXPECT_EQ(opened, "example.org");
    EXPECT_FALSE(form->minimised);
    openaddresshook = nullptr;
}

TEST_F(panelfixture, firsttickaftertheshowingnevercollapses) {
    form->controller->bcticked = false;
    form->controller->hidetoolframe(false);
    form->controller->armbctimer();
    form->controller->bctimertick();
    EXPECT_EQ(panel->size(), QSize(684, 101));
    EXPECT_FALSE(form->controller->bctimer->isActive());
}

TEST_F(panelfixture, draggedbythecaptionbarandremembersitsplace) {
    platform::Label* title = panel->justalabel[0];
    press(title, QPoint(10, 5));
    EXPECT_TRUE(form->controller->paneldragging);
    send(title, QEvent::MouseMove, QPoint(110, -95), Qt::NoButton, Qt::LeftButton);
    release(title, QPoint(10, 5));
    EXPECT_EQ(panel->pos(), QPoint(138, 857));
    EXPECT_EQ(form->controller->panelx, 138);
    EXPECT_EQ(form->controller->panely, 857);
    // Pressing the clock does not drag.
    press(panel->justalabel[1], QPoint(2, 2));
    send(panel->justalabel[1], QEvent::MouseMove, QPoint(50, 50), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(panel->pos(), QPoint(138, 857));
    // A stored place comes back at the next start, kept inside the screen.
    services::putsetting("toolframe.x", 138);
    services::putsetting("toolframe.y", 857);
    form->controller->placepanel();
    EXPECT_EQ(panel->pos(), QPoint(138, 857));
    services::putsetting("toolframe.x", 5000);
    form->controller->placepanel();
    EXPECT_EQ(panel->x(), 1920 - 684);
}

TEST_F(panelfixture, popuplistsopenfromtheirbuttonsandact) {
    // Paper: the fourth row is squared paper (small).
    whilepopup([] { taprow(3); });
    click(panel->toolbut[24]);
    EXPECT_EQ(board::bitmaps.paperkind, 3);
    EXPECT_EQ(controls::popupindex("pap"), "3");
    // Grid mode: rastered back.
    whilepopup([] { taprow(3); });
    click(panel->toolbut[25]);
    EXPECT_EQ(board::bitmaps.drws, 3);
    // Line width: the last entry is 18 pixels.
    whilepopup([] { taprow(7); });
    click(panel->toolbut[23]);
    EXPECT_EQ(services::pen.penwidth, 18);
    EXPECT_EQ(controls::popupindex("*1"), "7");
    // Colour: the list reads "new color", black, red, ...; red is the third row.
    whilepopup([] { taprow(2); });
    click(panel->toolbut[10]);
    EXPECT_EQ(services::pen.pencolor, 255);
    EXPECT_EQ(services::pen.pickedcolor, 255);
    EXPECT_EQ(panel->colind->fillcolor, 255);
    EXPECT_EQ(controls::popupitem("@cl", 1), "0"); // choosing from the list adds nothing
    // Dismissed: nothing happens.
    whilepopup([] { controls::fatpopup().quit("-1"); });
    click(panel->toolbut[24]);
    EXPECT_EQ(board::bitmaps.paperkind, 3);
    // "new color" opens the colour chooser; its colour then heads the list.
    bool panelhidden = false;
    toolwindows["colorpicker"] = [&] {
        panelhidden = panel->isHidden();
        services::setpencolor(12345);
    };
    whilepopup([] { taprow(0); });
    click(panel->toolbut[10]);
    EXPECT_TRUE(panelhidden);
    EXPECT_EQ(controls::popupitem("@cl", 1), "12345");
    EXPECT_EQ(controls::popupindex("@cl"), "12345");
    EXPECT_TRUE(form->controller->bctimer->isActive());
    EXPECT_EQ(form->controller->toolindex, 0);
    EXPECT_EQ(mask(), "00100");
    // These popups leave the panel and the tool alone.
    EXPECT_EQ(controls::popupcount("@cl"), 10);
}

TEST_F(panelfixture, toolwindowshidethepanelandbringthetoolback) {
    click(panel->toolbut[2]);
    struct {
        int button;
        std::string form;
    } cases[] = {{5, "textform"},  {6, "rekform"},    {7, "formuleform"}, {8, "figuur3Dform"}, {14, "saveload"},
                 {16, "ebook"},    {18, "paramform"}, {19, "richtform"},  {20, "linkform"},    {21, "fontsform"},
                 {22, "statform"}, {27, "complex"},   {99, "linkform"}};
    for (const auto& c : cases) {
        std::string opened;
        bool hiddenwhileopen = false;
        toolwindows[c.form] = [&, name = c.form] {
            opened = name;
            hiddenwhileopen = panel->isHidden() && !form->controller->instrumentshown;
        };
        form->controller->toolbutclick(c.button);
        EXPECT_EQ(opened, c.form) << c.button;
        EXPECT_TRUE(hiddenwhileopen) << c.button;
        EXPECT_TRUE(form->controller->instrumentshown) << c.button; // the current tool is back
        EXPECT_EQ(mask(), "10000");
        EXPECT_TRUE(form->controller->bctimer->isActive());
        EXPECT_EQ(form->controller->toolpressed.substr(5), std::string(23, '0').replace(8, 1, "1")) << c.button;
        form->controller->bctimertick();
        EXPECT_TRUE(panel->isVisible());
        form->controller->bctimertick();
    }
}

// A finger's tap on the calculator's button, the lift on the spot or a pixel or two aside, as
// the toolkit delivers a touch screen's contact (the touch, then the mouse input made of it):
// the window opens over the board and is closed by a tap on its own button, and the board
// stays bare. A stroke of the finger drawn as soon as the window has closed lands whole.
TEST_F(panelfixture, afingertapthatopensatoolwindowdrawsnothingandthenextstrokeiswhole) {
    const std::unique_ptr<QPointingDevice> finger(QTest::createTouchDevice());
    // The panel comes back whole after the board was used, not collapsed to its one button.
    form->controller->collapsemode = 2;
    struct toolform : platform::Form {
        platform::PictureBox* closebutton = new platform::PictureBox(this, 40, 30);
    };
    toolform tool;
    tool.setGeometry(800, 900, 300, 150); // over the board, clear of the panel
    tool.closebutton->move(250, 10);
    tool.closebutton->click = [&tool] { tool.hide(); };
    int opened = 0;
    toolwindows["rekform"] = [&] {
        ++opened;
        tool.showmodal(form.get());
    };
    auto tap = [&](QWidget* w, QPoint at, QPoint lift) {
        QTest::touchEvent(w->window(), finger.get()).press(0, w->mapTo(w->window(), at));
        if (lift != at) QTest::touchEvent(w->window(), finger.get()).move(0, w->mapTo(w->window(), lift));
        QTest::touchEvent(w->window(), finger.get()).release(0, w->mapTo(w->window(), lift));
    };
    int row = 300;
    for (const QPoint lift : {QPoint(0, 0), QPoint(2, 1)}) {
        SCOPED_TRACE(lift.x() ? "the finger rolling" : "the finger still");
        form->controller->bctimertick();
        ASSERT_TRUE(panel->toolbut[6]->isVisible());
        const int before = boardwindow::inkcount();
        bool closed = false;
        boardwindow::whenshown<toolform>([&](toolform* t) {
            tap(t->closebutton, {20, 15}, QPoint(20, 15) + lift);
            closed = !t->isVisible();
        });
        platform::PictureBox* button = panel->toolbut[6];
        tap(button, {18, 18}, QPoint(18, 18) + lift);
        EXPECT_TRUE(closed) << "the tool window did not close";
        EXPECT_EQ(opened, lift.x() ? 2 : 1);
        EXPECT_EQ(boardwindow::inkcount(), before) << "the taps left ink on the board";
        // The stroke, from 600 to 900 along the row.
        QTest::touchEvent(form.get(), finger.get()).press(0, QPoint(600, row));
        for (int x = 620; x <= 900; x += 20) QTest::touchEvent(form.get(), finger.get()).move(0, QPoint(x, row));
        QTest::touchEvent(form.get(), finger.get()).release(0, QPoint(900, row));
        for (int x = 600; x < 900; ++x)
            ASSERT_TRUE(boardwindow::inkat(x, row - 1) || boardwindow::inkat(x, row) || boardwindow::inkat(x, row + 1))
                << "a gap in the stroke at " << x << "," << row;
        row += 40;
    }
}

TEST_F(panelfixture, graphpopupopensbesidebutton26withinthescreen) {
    platform::Frame* g = panel->graphframe;
    // Panel places, and whether the popup flips left and up of the button's centre.
    struct {
        QPoint panelat;
        bool left, up;
    } cases[] = {
        {{38, 957}, false, false}, {{38, 1000}, false, true}, {{1700, 600}, true, false}, {{1700, 1000}, true, true}};
    for (const auto& c : cases) {
        panel->move(c.panelat);
        click(panel->toolbut[26]);
        const QPoint centre = form->mapFromGlobal(panel->toolbut[26]->mapToGlobal(QPoint(18, 18)));
        EXPECT_TRUE(g->isVisible());
        EXPECT_EQ(g->pos(), QPoint(centre.x() - (c.left ? g->width() : 0), centre.y() - (c.up ? g->height() : 0)))
            << c.panelat.x() << "," << c.panelat.y();
        EXPECT_TRUE(panel->shadowframe->isVisible());
        EXPECT_EQ(panel->shadowframe->geometry(), g->geometry().adjusted(-1, -1, 1, 1));
    }
    if (const char* dir = std::getenv("VIMRANO_SCREENS"))
        form->grab(g->geometry().adjusted(-320, -60, 20, 80)).save(QString(dir) + "/panel-graphpopup.png");
    // Its own buttons keep it open while held; any other tool button closes it.
    press(panel->toolbut[7]);
    EXPECT_TRUE(g->isVisible());
    release(panel->toolbut[7], QPoint(500, 500));
    press(panel->toolbut[11]);
    EXPECT_TRUE(g->isHidden());
    EXPECT_TRUE(panel->shadowframe->isHidden());
    release(panel->toolbut[11], QPoint(500, 500));
}

TEST_F(panelfixture, lineoptionsandthedivisioncount) {
    click(panel->draw[10]);
    EXPECT_TRUE(panel->lineframe->isVisible());
    EXPECT_EQ(form->controller->drawtool, 0); // the popup is no draw shape
    // The two division arrows show before either was pressed: on the popup's own picture the
    // middle of each arrow has the arrow colour, and its pointed end the popup's background.
    {
        const QImage popup = panel->lineframe->grab().toImage();
        for (int i = 0; i < 2; ++i) {
            const QRect r = panel->ldivbut[std::size_t(i)]->geometry();
            const QColor mid = popup.pixelColor(r.center());
            EXPECT_EQ(mid.rgb() & 0xFFFFFF, QColor(57, 48, 114).rgb() & 0xFFFFFF) << "arrow " << i;
            const QPoint off = i == 0 ? QPoint(r.left() + 1, r.top() + 1) : QPoint(r.right() - 1, r.top() + 1);
            EXPECT_NE(popup.pixelColor(off).rgb() & 0xFFFFFF, QColor(57, 48, 114).rgb() & 0xFFFFFF) << "arrow " << i;
        }
    }
    struct {
        int button;
        bool dashed, dashpattern;
        int arrowmode, snapmode;
        std::string state;
    } cases[] = {
        {21, true, false, 0, 0, "010000000000"},  {25, true, false, 3, 0, "010001000000"},
        {22, true, true, 0, 0, "001000000000"},   {28, true, true, 6, 0, "001000001000"},
        {28, true, true, 0, 0, "001000000000"},   {30, true, true, 0, 2, "001000000010"},
        {31, true, true, 0, 3, "001000000001"},   {20, false, false, 0, 3, "100000000001"},
        {31, false, false, 0, 0, "100000000000"},
    };
    for (const auto& c : cases) {
        click(panel->but[std::size_t(c.button)]);
        EXPECT_EQ(lineopts.dashed, c.dashed) << c.button;
        EXPECT_EQ(lineopts.dashpattern, c.dashpattern) << c.button;
        EXPECT_EQ(lineopts.arrowmode, c.arrowmode) << c.button;
        EXPECT_EQ(lineopts.snapmode, c.snapmode) << c.button;
        EXPECT_EQ(form->controller->optionstate, c.state) << c.button;
        if (c.button == 25) screenshot(panel->lineframe, "panel-lineoptions.png");
    }
    for (int i = 0; i < 3; ++i) click(panel->ldivbut[0]);
    EXPECT_EQ(lineopts.divisions, 1);
    for (int i = 0; i < 30; ++i) click(panel->ldivbut[1]);
    EXPECT_EQ(lineopts.divisions, 24);
    for (int i = 0; i < 19; ++i) click(panel->ldivbut[0]);
    EXPECT_EQ(lineopts.divisions, 5);
    screenshot(panel->lineframe, "panel-lineoptions-divided.png");
    // Four ticks across the preview line.
    const platform::Surface& s = panel->divlinepic->surface;
    int ticks = 0;
    const int above = s.height() / 2 - 4;
    for (int x = 1; x < s.width() - 30; ++x)
        if (s.point(x, above) != s.point(x - 1, above) && s.point(x, above) == s.forecolor) ++ticks;
    EXPECT_EQ(ticks, 4);
}

TEST_F(panelfixture, lineoptionspopupopensbesidethebuttonwithinthescreen) {
    platform::Frame* f = panel->lineframe;
    struct {
        QPoint panelat;
        bool left, up;
    } cases[] = {
        {{38, 300}, false, false}, {{38, 957}, false, true}, {{1300, 300}, true, false}, {{1300, 957}, true, true}};
    for (const auto& c : cases) {
        panel->move(c.panelat);
        click(panel->draw[10]);
        const QPoint centre = form->mapFromGlobal(panel->draw[10]->mapToGlobal(QPoint(12, 12)));
        EXPECT_TRUE(f->isVisible());
        EXPECT_EQ(f->pos(), QPoint(centre.x() - (c.left ? f->width() : 0), centre.y() - (c.up ? f->height() : 0)))
            << c.panelat.x() << "," << c.panelat.y();
        EXPECT_EQ(panel->shadowframe->geometry(), f->geometry().adjusted(-1, -1, 1, 1));
        EXPECT_EQ(form->controller->drawtool, 0);
    }
}

TEST_F(panelfixture, eraseisundoableonlyafterthestart) {
    struct {
        bool startingup, undoable;
    } cases[] = {{true, false}, {false, true}};
    for (const auto& c : cases) {
        board::clearundo();
        board::oeps(board::oepsreset);
        form->controller->setoepsbutton();
        board::bitmaps.zonderruitjes.box(100, 100, 200, 200, 0xFF, true);
        board::composeall();
        form->startingup = c.startingup;
        form->controller->toolbutclick(15);
        form->startingup = false;
        EXPECT_EQ(board::bitmaps.zonderruitjes.point(150, 150), 0xFFFFFF) << c.startingup;
        EXPECT_EQ(panel->toolbut[9]->isEnabled(), c.undoable) << c.startingup;
    }
}

TEST_F(panelfixture, restoredfromthedigitalbookopensitagainonce) {
    int opened = 0;
    toolwindows["ebook"] = [&] { ++opened; };
    // Collapsed to the single button while the board was used.
    form->controller->hidetoolframe(false);
    form->controller->armbctimer();
    form->controller->bctimertick();
    ASSERT_EQ(panel->size(), QSize(52, 72));
    // The book was left by minimising the program; restoring it brings the book back.
    form->minimised = true;
    form->reopenebook = true;
    form->statusarea(false);
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(form->reopenebook);
    EXPECT_FALSE(form->minimised);
    EXPECT_FALSE(form->controller->panelcollapsed);
    EXPECT_EQ(panel->size(), QSize(684, 101)); // whole at once
    // A restore that the program did not minimise for opens nothing.
    form->statusarea(false);
    form->minimised = true;
    form->statusarea(false);
    EXPECT_EQ(opened, 1);
}

TEST_F(panelfixture, housekeepingcommandsandthequitrequest) {
    // A deferred command comes at the next tick, 1 ms after it was armed.
    form->armklok("focus");
    EXPECT_EQ(form->Klok->tag, "focus");
    EXPECT_EQ(form->Klok->interval(), 1);
    EXPECT_TRUE(form->Klok->isActive());
    {
        // The tick compares the screen with the size found at the start: the same here.
        const QSize screen = QApplication::primaryScreen()->size();
        const int keptx = services::measures.screenpixelsx, kepty = services::measures.screenpixelsy;
        services::measures.screenpixelsx = screen.width();
        services::measures.screenpixelsy = screen.height();
        form->kloktick();
        services::measures.screenpixelsx = keptx;
        services::measures.screenpixelsy = kepty;
    }
    EXPECT_EQ(form->Klok->tag, "");
    EXPECT_EQ(form->Klok->interval(), 5000);
    // Once quitting is asked for, a later focus command (the window maximised meanwhile)
    // does not take its place.
    form->armklok("quit");
    form->armklok("focus");
    EXPECT_EQ(form->Klok->tag, "quit");
    form->Klok->setenabled(false); // the test's program does not end here
    form->Klok->tag.clear();
}

TEST_F(panelfixture, printanduploadbringthetoolback) {
    click(panel->toolbut[2]); // the instrument is the current tool
    bool hiddenwhileprinting = false;
    printboardhook = [&] { hiddenwhileprinting = panel->isHidden() && !form->controller->instrumentshown; };
    form->controller->toolbutclick(11);
    EXPECT_TRUE(hiddenwhileprinting);
    EXPECT_TRUE(form->controller->instrumentshown);
    EXPECT_TRUE(form->controller->bctimer->isActive());
    printboardhook = nullptr;

    // The upload shows the board's address with its QR code, or that there is no connection.
    services::config.serverhost = "boards.example.org";
    std::string address = services::langtext(57);
    address.replace(address.find('%'), 1, "boards.example.org::?ab12");
    struct {
        std::string code, text, qr;
    } cases[] = {{"", services::langtext(58) + "//boards.example.org", ""},
                 {"ab12", "<big>" + address, "http://boards.example.org/?ab12"}};
    for (const auto& c : cases) {
        shareboardhook = [&] { return boardfiles::shareresult{c.code}; };
        bool shown = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* m = dynamic_cast<controls::msgform*>(w); m && m->isVisible()) {
                    shown = true;
                    m->hide();
                }
        });
        poll.start();
        form->controller->toolbutclick(12);
        poll.stop();
        EXPECT_TRUE(shown) << c.code;
        EXPECT_EQ(controls::msg.msgrequest, "0/" + c.text + std::string(1, '\0') + c.qr) << c.code;
        EXPECT_TRUE(form->controller->instrumentshown) << c.code;
        EXPECT_EQ(form->controller->toolindex, 2);
    }
    shareboardhook = nullptr;
}

TEST_F(panelfixture, drawshapebuttons) {
    click(panel->draw[4]);
    EXPECT_EQ(form->controller->drawtool, 4);
    EXPECT_TRUE(shows(panel->draw[4], 130));
    EXPECT_TRUE(shows(panel->draw[0], 26));
    press(panel->draw[6]);
    EXPECT_TRUE(shows(panel->draw[6], 134));
    release(panel->draw[6], QPoint(500, 500));
    EXPECT_TRUE(shows(panel->draw[6], 34));
    EXPECT_EQ(form->controller->drawtool, 4);
}

TEST_F(panelfixture, eraseisoneundostepandthepointerbutton) {
    board::bitmaps.zonderruitjes.box(100, 100, 200, 200, 0xFF, true);
    board::composeall();
    form->controller->toolbutclick(15);
    EXPECT_EQ(board::bitmaps.zonderruitjes.point(150, 150), 0xFFFFFF);
    EXPECT_TRUE(panel->toolbut[9]->isEnabled());
    EXPECT_TRUE(shows(panel->toolbut[9], 17));
    click(panel->toolbut[9]);
    EXPECT_EQ(board::bitmaps.zonderruitjes.point(150, 150), 0xFF);
    // Nothing left to undo: the button shows so and takes no clicks.
    EXPECT_FALSE(panel->toolbut[9]->isEnabled());
    EXPECT_TRUE(shows(panel->toolbut[9], 217));

    click(panel->toolbut[13]);
    EXPECT_TRUE(services::config.pointerhidden);
    EXPECT_TRUE(shows(panel->toolbut[13], 12));
    click(panel->toolbut[13]);
    EXPECT_FALSE(services::config.pointerhidden);
    EXPECT_TRUE(shows(panel->toolbut[13], 112));
}

TEST_F(panelfixture, captionsandlistsfollowthelanguage) {
    for (int language : {1, 2, 0}) {
        services::config.langindex = language;
        services::config.nomathtools = language == 2;
        form->controller->formactivate();
        EXPECT_EQ(panel->toolbut[0]->toolTip().toStdString(), services::langtext(129));
        EXPECT_EQ(panel->toolbut[19]->toolTip().toStdString(), services::langtext(168));
        EXPECT_EQ(panel->toolbut[27]->toolTip().toStdString(), services::langtext(436));
        EXPECT_EQ(panel->draw[11]->toolTip().toStdString(), services::langtext(162));
        EXPECT_EQ(panel->toolbox[1]->toolTip().toStdString(), services::langtext(166));
        EXPECT_EQ(panel->actbut->toolTip().toStdString(), services::langtext(190));
        EXPECT_EQ(panel->but[5]->tag.substr(3), services::langtext(44));
        EXPECT_EQ(panel->but[19]->tag.substr(3), services::langtext(51));
        EXPECT_EQ(controls::popupitem("drw", 1), services::langtext(74));
        EXPECT_EQ(controls::popupcount("pap"), language == 2 ? 6 : 13);
        EXPECT_EQ(controls::popupitem("pap", 0), services::langtext(65));
    }
    EXPECT_NE(services::langtext(129, "", ""), "");
    // The paper kind beyond the list goes back to blank; the grid choice stays.
    services::folders.paperlist = std::string("mine.png") + '\0';
    board::bitmaps.paperkind = 20;
    controls::popupsetindex("drw", services::value("2"));
    form->controller->formactivate();
    EXPECT_EQ(board::bitmaps.paperkind, 0);
    EXPECT_EQ(board::bitmaps.drws, 2);
    EXPECT_EQ(controls::popupindex("drw"), "2");
    EXPECT_EQ(controls::popupitem("pap", 13), "mine.png");
    services::config.langindex = 1;
    form->controller->formactivate();
    screenshot(panel, "panel-english.png");
}
