#include <memory>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include "controls/buttons.h"
#include "controls/captionbuttons.h"
#include "controls/dressing.h"
#include "services/globals.h"
#include "services/hooks.h"
#include "services/langtext.h"
#include "support/freshstate.h"

using namespace controls;

namespace {

void savescreen(QWidget* w, const std::string& name) {
    const char* dir = std::getenv("VIMRANO_SCREENS");
    if (!dir) return;
    std::filesystem::create_directories(dir);
    w->grab().save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}

struct testwindow : toolwindow {
    platform::PictureBox* content;
    testwindow() {
        resize(300, 200);
        content = new platform::PictureBox(this, 280, 180);
        content->move(10, 10);
        content->surface.fill(0xFFFFFF);
    }
};

void press(QWidget* w, QPointF at, QEvent::Type type, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

struct dressingfixture : ::testing::Test {
    int hookedbefore = 0;
    void SetUp() override {
        freshstate();
        services::config.langindex = 1;
        services::measures.twipsx = services::measures.twipsy = 15;
        hookedbefore = services::hookedcount();
    }
    // The test's windows are gone by now and their filters with them. The windows that live for
    // the whole run (the popup list, the font chooser) keep theirs: restoring every hooked window
    // here would take the wheel away from them in later tests.
    void TearDown() override { EXPECT_EQ(services::hookedcount(), hookedbefore); }
};

} // namespace

TEST_F(dressingfixture, firstdressinglaysoutsecondonlyretitles) {
    testwindow w;
    w.caption = "Function grapher";
    dresswindow(&w, false, true);
    EXPECT_EQ(w.width(), 300);
    EXPECT_EQ(w.height(), 228);
    EXPECT_EQ(w.content->pos(), QPoint(10, 38));
    EXPECT_EQ(w.cap->geometry(), QRect(0, 0, 300, 28));
    EXPECT_EQ(w.closebut->geometry(), QRect(266, 0, 34, 28));
    EXPECT_EQ(w.cap->tag, "*Function grapher");
    EXPECT_TRUE(w.caption.empty());
    EXPECT_TRUE(w.cap->toolTip().isEmpty());
    EXPECT_EQ(w.closebut->toolTip().toStdString(), "Close window");
    EXPECT_EQ(services::hookwindow(&w, services::hookquery), services::kindform);
    EXPECT_EQ(services::hookwindow(w.content, services::hookquery), services::kindcontrol);
    // caption text in its colour at x = 8
    bool textfound = false;
    for (int x = 8; x < 40 && !textfound; ++x)
        for (int y = 0; y < 28; ++y) textfound |= w.cap->surface.point(x, y) == captiontextcolour;
    EXPECT_TRUE(textfound);

    dresswindow(&w, false, true); // empty caption: the kept title is shown again
    EXPECT_EQ(w.cap->tag, "*Function grapher");
    EXPECT_EQ(w.size(), QSize(300, 228));
    EXPECT_EQ(w.content->pos(), QPoint(10, 38));

    w.cap->tag.clear(); // forces a new layout: relative moves happen once more
    dresswindow(&w, false, true);
    EXPECT_EQ(w.content->pos(), QPoint(10, 66));
    EXPECT_EQ(w.height(), 256);
}

TEST_F(dressingfixture, longtitleiscutandshownwholeinthetooltip) {
    testwindow w;
    w.caption = std::string(200, 'W');
    dresswindow(&w, false, true);
    EXPECT_EQ(w.cap->toolTip().toStdString(), std::string(200, 'W'));
    const std::string kept = w.cap->tag.substr(1);
    EXPECT_EQ(kept.size(), 200u); // the tag keeps the whole title
    // Nothing of the title is printed past the limit (close button left - 16).
    const int limit = w.closebut->x() - 16;
    for (int x = limit + 9; x < w.closebut->x(); ++x)
        for (int y = 0; y < 28; ++y) ASSERT_EQ(w.cap->surface.point(x, y), captioncolour) << x;
}

// A cut title loses whole characters from its end, one at a time, and keeps every character
// that fits: the caption shows exactly the longest start of the title within the limit.
TEST_F(dressingfixture, cuttitlekeepsthelongeststartthatfits) {
    struct testcase {
        std::string title;
        bool cut;
    };
    std::vector<testcase> cases = {
        {"Function grapher", false},
        {std::string(200, 'W'), true},
        {"Größenverhältnisse der Flächen und Körper über alle Maße hinaus, Übungen ab", true},
        {"ééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééééébbbbbbbbbbbbb", true},
        {"Fenêtre des fonctions: tracé de la courbe et valeurs — l'élève étudie é b é b", true},
    };
    // Accented and plain letters in turn, shifted so that the cut falls after each kind.
    for (int shift = 0; shift < 4; ++shift) {
        std::string t(static_cast<std::size_t>(shift), 'i');
        for (int i = 0; i < 60; ++i) t += "éb";
        cases.push_back({t, true});
    }
    for (const auto& c : cases) {
        testwindow w;
        w.caption = c.title;
        dresswindow(&w, false, true);
        const int limit = w.closebut->x() - 16;
        platform::Surface probe(1, 1);
        probe.fontname = "Arial";
        probe.fontsize = 9;
        probe.fontbold = true;
        QString shown = QString::fromStdString(c.title);
        while (!shown.isEmpty() && probe.textwidth(shown.toStdString()) > limit) shown.chop(1);
        EXPECT_EQ(w.cap->toolTip().isEmpty(), !c.cut) << c.title;
        EXPECT_EQ(shown.size() < QString::fromStdString(c.title).size(), c.cut) << c.title;
        // The caption as it should look: the kept start printed at x = 8, centred in height.
        platform::Surface expected(w.cap->width(), w.cap->height());
        expected.fontname = "Arial";
        expected.fontsize = 9;
        expected.fontbold = true;
        expected.backcolor = captioncolour;
        expected.forecolor = captiontextcolour;
        expected.cls();
        const std::string text = shown.toStdString();
        expected.printat(8, (expected.height() - expected.textheight(text)) / 2.0, text);
        int differ = 0;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < w.closebut->x(); ++x) differ += expected.point(x, y) != w.cap->surface.point(x, y);
        EXPECT_EQ(differ, 0) << c.title;
    }
}

TEST_F(dressingfixture, sizeablewindowgetsborderframeandmaxbutton) {
    testwindow w;
    w.makemaxbutton();
    w.makesizeframe();
    w.caption = "text";
    dresswindow(&w, true, false);
    EXPECT_EQ(w.width(), 314);
    EXPECT_EQ(w.height(), 200 + 14 + 28);
    EXPECT_EQ(w.cap->geometry(), QRect(7, 7, 300, 28));
    EXPECT_EQ(w.maxbut->geometry(), QRect(300 - 68, 0, 34, 28));
    EXPECT_EQ(w.maxbut->toolTip().toStdString(), "Maximize window");
    EXPECT_TRUE(w.siz->isVisibleTo(&w));
    EXPECT_EQ(w.sizb->geometry(), QRect(314 - 41, 242 - 41, 41, 41));
    EXPECT_TRUE(w.mask().isEmpty()); // square corners
    dresswindow(&w, false, false);
    EXPECT_EQ(w.maxbut->toolTip().toStdString(), "Normal window");
}

TEST_F(dressingfixture, roundcornersdiameterandregion) {
    struct {
        int w, h, d;
    } cases[] = {{600, 400, 14}, {34, 28, 11}, {60, 530, 14}, {12, 10, 4}};
    for (const auto& c : cases) EXPECT_EQ(cornerdiameter(c.w, c.h), c.d) << c.w << "x" << c.h;
    testwindow w;
    dresswindow(&w, false, true);
    const QRegion r = w.mask();
    EXPECT_FALSE(r.contains(QPoint(0, 0))); // the corner is cut
    EXPECT_TRUE(r.contains(QPoint(7, 0)));  // past the corner arc
    EXPECT_TRUE(r.contains(QPoint(150, 100)));
    EXPECT_TRUE(r.contains(QPoint(w.width() - 1, w.height() / 2))); // reaches the right edge
    EXPECT_TRUE(r.contains(QPoint(w.width() / 2, w.height() - 1))); // and the bottom edge
    EXPECT_TRUE(QRect(0, 0, w.width(), w.height()).contains(r.boundingRect())) << "no further than the window";
    roundregion(&w, 0, 0);
    EXPECT_TRUE(w.mask().isEmpty());
}

TEST_F(dressingfixture, fadesintoitstargetonthe51sttick) {
    testwindow w;
    loadtoolwindow(&w, 300 * 15, 200 * 15);
    EXPECT_EQ(w.alpha(), 0);
    w.startfade();
    int ticks = 0;
    int last = 0;
    while (w.transtimer->enabled() && ticks < 1000) {
        w.fadetick();
        ++ticks;
        ASSERT_GT(w.alpha(), last);
        last = w.alpha();
    }
    EXPECT_EQ(ticks, 51);
    EXPECT_EQ(w.alpha(), 230);
    EXPECT_EQ(services::pen.fadealpha, 230);
}

TEST_F(dressingfixture, dragsbythecaptionandcloses) {
    testwindow w;
    w.caption = "drag me";
    dresswindow(&w, false, true);
    w.move(100, 100);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    savescreen(&w, "toolwindow-dressed");
    const QPoint start = w.pos();
    press(w.cap, {50, 10}, QEvent::MouseButtonPress, Qt::LeftButton);
    press(w.cap, {80, 30}, QEvent::MouseMove, Qt::LeftButton);
    press(w.cap, {80, 30}, QEvent::MouseButtonRelease, Qt::NoButton);
    EXPECT_EQ(w.pos(), start + QPoint(30, 20));
    press(w.cap, {120, 30}, QEvent::MouseMove, Qt::NoButton);
    EXPECT_EQ(w.pos(), start + QPoint(30, 20)); // no drag after the release

    press(w.closebut, {17, 14}, QEvent::MouseButtonPress, Qt::LeftButton);
    EXPECT_EQ(w.closebut->surface.point(2, 2), pressedclosecolour);
    savescreen(&w, "toolwindow-closepressed");
    press(w.closebut, {17, 14}, QEvent::MouseButtonRelease, Qt::NoButton);
    EXPECT_EQ(w.closebut->surface.point(2, 2), captioncolour);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(dressingfixture, placebarsrundowntheinneredges) {
    for (bool normal : {false, true}) {
        testwindow w;
        w.makeplacebars();
        dresswindow(&w, normal, true);
        ASSERT_EQ(w.plaats.size(), 2u);
        const int b = normal ? 7 : 0;
        const int sw = w.width(), sh = w.height();
        EXPECT_EQ(w.plaats[0]->geometry(), QRect(b, 28 + b, 34, sh - 28 - 2 * b)) << normal;
        EXPECT_EQ(w.plaats[1]->geometry(), QRect(sw - 34 - b, 28 + b, 34, sh - 28 - 2 * b)) << normal;
        // the highlight line along the inner edge
        EXPECT_EQ(w.plaats[0]->surface.point(33, 50), highlightcolour);
        EXPECT_EQ(w.plaats[1]->surface.point(0, 50), highlightcolour);
        if (normal) {
            w.show();
            savescreen(&w, "toolwindow-placebars");
        }
    }
}

namespace {
// A sizeable window as the text tool builds one: the maximise button toggles between its
// normal size (with border and resize frame) and the whole screen (square, no border); the
// grip resizes it. Both lay the content out again undressed and dress anew.
struct sizeablewindow : toolwindow {
    platform::PictureBox* content;
    bool maximised = false;
    QRect normalplace{50, 40, 300, 200};
    double gripx = 0, gripy = 0;
    bool gripping = false;
    sizeablewindow() {
        makemaxbutton();
        makesizeframe();
        content = new platform::PictureBox(this, 100, 100);
        layout(300, 200);
        maxbut->click = [this] {
            maximised = !maximised;
            if (maximised)
                layout(1024 - 0, 768 - 28);
            else
                layout(normalplace.width(), normalplace.height());
        };
        sizb->mousedown = [this](int, int, double x, double y) {
            gripping = true;
            gripx = x;
            gripy = y;
        };
        sizb->mousemove = [this](int, int, double x, double y) {
            if (!gripping) return;
            // The grip moves with the window's corner: the inner size follows the pointer.
            const int w = int(width() - 14 + (x - gripx)), h = int(height() - 14 - 28 + (y - gripy));
            layout(w, h);
        };
        sizb->mouseup = [this](int, int, double, double) { gripping = false; };
    }
    void layout(int w, int h) {
        // Undressed coordinates: the content fills the inner area.
        resize(w, h);
        content->place(0, 0, w, h);
        cap->tag.clear();
        caption = "sizeable";
        dresswindow(this, !maximised, !maximised);
        if (maximised) move(0, 0);
    }
};
} // namespace

TEST_F(dressingfixture, maximisesandresizesfromitsframe) {
    sizeablewindow w;
    EXPECT_EQ(w.size(), QSize(314, 242));
    EXPECT_EQ(w.content->geometry(), QRect(7, 35, 300, 200));
    EXPECT_TRUE(w.siz->isVisibleTo(&w));
    EXPECT_FALSE(w.mask().isEmpty()); // rounded in its normal state

    press(w.sizb, {20, 20}, QEvent::MouseButtonPress, Qt::LeftButton);
    press(w.sizb, {60, 50}, QEvent::MouseMove, Qt::LeftButton);
    press(w.sizb, {60, 50}, QEvent::MouseButtonRelease, Qt::NoButton);
    EXPECT_EQ(w.content->size(), QSize(340, 230));
    EXPECT_EQ(w.size(), QSize(354, 272));
    EXPECT_EQ(w.sizb->geometry(), QRect(354 - 41, 272 - 41, 41, 41)); // the frame followed
    EXPECT_TRUE(controls::sizeframeregion(354, 272).contains(QPoint(3, 100)));

    w.maxbut->click();
    EXPECT_TRUE(w.maximised);
    EXPECT_EQ(w.content->geometry(), QRect(0, 28, 1024, 740));
    EXPECT_EQ(w.maxbut->toolTip().toStdString(), "Normal window");
    EXPECT_EQ(w.cap->geometry(), QRect(0, 0, 1024, 28));
    EXPECT_TRUE(w.mask().isEmpty()); // square corners and no border when maximised
    w.show();
    savescreen(&w, "toolwindow-maximised");
    w.maxbut->click();
    EXPECT_FALSE(w.maximised);
    EXPECT_EQ(w.maxbut->toolTip().toStdString(), "Maximize window");
    EXPECT_EQ(w.size(), QSize(314, 242));
}

// The dressed window driven by a finger: a touch drag on the caption bar moves the window, a
// touch tap on a picture button toggles it, and input the program never wants (a right click,
// the second press of a double click) never reaches the button.
TEST_F(dressingfixture, fingerinputdrivesthedressedwindow) {
    testwindow w;
    auto* toggle = new platform::PictureBox(&w, 80, 30);
    toggle->move(20, 20);
    toggle->tag = "000On";
    paintbutton(toggle);
    int downs = 0, clicks = 0;
    toggle->mousedown = [&](int, int, double, double) {
        ++downs;
        buttondown(toggle);
    };
    toggle->mouseup = [&](int, int, double, double) { buttonup(toggle); };
    toggle->click = [&] {
        ++clicks;
        togglebutton(toggle);
    };
    w.caption = "touch me";
    dresswindow(&w, false, true);
    w.move(100, 100);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The test owns the simulated device; freeing it takes it off the window system's list.
    const std::unique_ptr<QPointingDevice> ownedfinger(QTest::createTouchDevice());
    QPointingDevice* finger = ownedfinger.get();

    // A drag on the caption bar, in the window's own coordinates at each step.
    const QPoint start = w.pos();
    QTest::touchEvent(&w, finger).press(0, QPoint(60, 14));
    QTest::touchEvent(&w, finger).move(0, QPoint(90, 34));
    QTest::touchEvent(&w, finger).release(0, QPoint(90, 34) - QPoint(30, 20));
    QApplication::processEvents();
    EXPECT_EQ(w.pos(), start + QPoint(30, 20));

    // A tap on the toggle: one press, one click, the toggle on.
    const QPoint centre = toggle->geometry().center();
    QTest::touchEvent(&w, finger).press(0, centre);
    QTest::touchEvent(&w, finger).release(0, centre);
    QApplication::processEvents();
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(toggle->tag, "001On");

    // A right click and a double click: only the first press of the double click counts.
    QTest::mouseClick(toggle, Qt::RightButton, {}, QPoint(40, 15));
    EXPECT_EQ(downs, 1);
    // As the system delivers a double click: press, release, double click, release.
    press(toggle, {40, 15}, QEvent::MouseButtonPress, Qt::LeftButton);
    press(toggle, {40, 15}, QEvent::MouseButtonRelease, Qt::NoButton);
    press(toggle, {40, 15}, QEvent::MouseButtonDblClick, Qt::LeftButton);
    press(toggle, {40, 15}, QEvent::MouseButtonRelease, Qt::NoButton);
    EXPECT_EQ(downs, 2);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(toggle->tag, "000On");
}
