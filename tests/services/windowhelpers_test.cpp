#include <string>
#include <vector>

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include "platform/form.h"
#include "platform/surface.h"
#include "services/globals.h"
#include "services/windowhelpers.h"

using namespace services;

TEST(windowhelpers, bellstartsoncewithintwominutesandneverwhenmuted) {
    int started = 0;
    host.startbell = [&] { ++started; };
    lastring = -1000;
    config.bellmuted = false;
    ringbellat(36000);
    ringbellat(36060);
    ringbellat(36120);
    EXPECT_EQ(started, 1);
    ringbellat(36121);
    EXPECT_EQ(started, 2);
    config.bellmuted = true;
    ringbellat(50000);
    EXPECT_EQ(started, 2);
    config.bellmuted = false;
    host.startbell = nullptr;
}

TEST(windowhelpers, pointershapesandhiding) {
    QWidget w;
    struct {
        int shape;
        Qt::CursorShape expected;
    } cases[] = {{1, Qt::ArrowCursor},
                 {2, Qt::CrossCursor},
                 {3, Qt::IBeamCursor},
                 {7, Qt::SizeVerCursor},
                 {9, Qt::SizeHorCursor}};
    for (const auto& c : cases) {
        setpointer(&w, c.shape);
        EXPECT_EQ(w.cursor().shape(), c.expected);
        EXPECT_EQ(pointershape(&w), c.shape);
    }
    setcursorshown(false);
    setcursorshown(false); // once is enough, whatever the count before
    EXPECT_FALSE(cursorshown());
    setcursorshown(true);
    EXPECT_TRUE(cursorshown());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(windowhelpers, textboxconveniences) {
    QPlainTextEdit box;
    int key = 65;
    selectallkey(key, &box);
    EXPECT_EQ(key, 65);
    refilltextbox(&box, "first\nsecond");
    EXPECT_EQ(box.toPlainText().toStdString(), "first\nsecond");
    EXPECT_EQ(box.textCursor().position(), 0);
    key = 1;
    selectallkey(key, &box);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(box.textCursor().selectedText().size(), 12);
    EXPECT_EQ(selectionstart(&box), 0);
}

TEST(windowhelpers, fontstylesandcopies) {
    platform::Surface a(10, 10), b(10, 10);
    setfontstyle(a, 5);
    EXPECT_TRUE(a.fontbold);
    EXPECT_FALSE(a.fontitalic);
    EXPECT_TRUE(a.fontunderline);
    a.fontname = "Courier New";
    a.fontsize = 20;
    copyfont(a, b);
    EXPECT_EQ(b.fontname, "Courier New");
    EXPECT_EQ(b.fontsize, 20);
    EXPECT_TRUE(b.fontbold && b.fontunderline);
    setfontstyle(b, 0);
    EXPECT_FALSE(b.fontbold || b.fontitalic || b.fontunderline);

    QWidget frame;
    QWidget child(&frame);
    setpixelleft(&child, 10);
    setpixelwidth(&child, 33);
    EXPECT_EQ(pixelleft(&child), 10);
    EXPECT_EQ(pixelwidth(&child), 33);
}

TEST(windowhelpers, formloadedbyname) {
    platform::Form form;
    form.name = "statform";
    EXPECT_FALSE(formloaded("statform"));
    form.ensureloaded();
    EXPECT_TRUE(formloaded("  StatForm "));
    EXPECT_FALSE(formloaded("other"));
}

// Modal showing: the window loads once before its first showing, the call returns only when
// the window hides, and closing it only hides it (it keeps its state for the next showing);
// a window whose query refuses the unload stays open. Long loops that keep the program
// responsive run no handler.
TEST(windowhelpers, showmodalreturnswhenthewindowhides) {
    platform::Form form;
    form.resize(200, 100);
    int loads = 0, unloads = 0;
    bool refuse = false;
    form.load = [&] { ++loads; };
    form.unload = [&] { ++unloads; };
    form.queryunload = [&] { return !refuse; };
    form.tag = "kept";
    struct {
        const char* how;
        bool refusefirst; // the first close is refused, the window stays modal
    } cases[] = {{"hide", false}, {"close", false}, {"close", true}};
    for (const auto& c : cases) {
        refuse = c.refusefirst;
        std::vector<std::string> seen;
        QTimer::singleShot(20, [&] {
            seen.push_back(form.isVisible() && form.ismodal() ? "open" : "closed");
            if (std::string(c.how) == "hide") {
                form.hide();
                return;
            }
            form.close();
            seen.push_back(form.isVisible() ? "open" : "closed");
            if (form.isVisible()) {
                refuse = false;
                form.close();
            }
        });
        // Ends with the case: left running, it would reach the window after the test is over.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            if (form.isVisible()) {
                ADD_FAILURE() << "still modal";
                form.hide();
            }
        });
        guard.start(30000);
        showmodal(&form);
        EXPECT_FALSE(form.isVisible()) << c.how;
        EXPECT_FALSE(form.ismodal());
        EXPECT_EQ(seen.front(), "open") << c.how;
        if (c.refusefirst) {
            EXPECT_EQ(seen.at(1), "open");
        }
    }
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(unloads, 2);
    EXPECT_EQ(form.tag, "kept");
    EXPECT_TRUE(formloaded("")); // unnamed, but loaded

    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    keepresponsive();
    EXPECT_FALSE(ran);
    QApplication::processEvents();
    EXPECT_TRUE(ran);
}

// A modal window the window manager minimises or hides (KWin hides the utility windows of an
// application that is not active) stays open and modal, and comes back as it was; the call
// returns only when the window itself hides.
TEST(windowhelpers, amodalwindowminimisedbythedesktopstaysopen) {
    platform::Form form;
    form.resize(200, 100);
    int unloads = 0;
    form.unload = [&] { ++unloads; };
    std::vector<std::string> seen;
    QTimer minimise, look;
    minimise.setSingleShot(true);
    look.setSingleShot(true);
    QObject::connect(&minimise, &QTimer::timeout, [&] {
        form.setWindowState(form.windowState() | Qt::WindowMinimized);
        look.start(50);
    });
    // Runs only while the modal wait goes on.
    QObject::connect(&look, &QTimer::timeout, [&] {
        seen.push_back(form.ismodal() ? "modal" : "ended");
        form.setWindowState(form.windowState() & ~Qt::WindowMinimized);
        QApplication::processEvents();
        seen.push_back(form.isVisible() && form.ismodal() ? "open" : "closed");
        form.close();
    });
    minimise.start(20);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (form.isVisible()) {
            ADD_FAILURE() << "still modal";
            form.hide();
        }
    });
    guard.start(30000);
    showmodal(&form);
    look.stop();
    ASSERT_EQ(seen.size(), 2u) << "the modal wait ended with the minimising";
    EXPECT_EQ(seen[0], "modal");
    EXPECT_EQ(seen[1], "open");
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.ismodal());
    EXPECT_EQ(unloads, 1);
}
