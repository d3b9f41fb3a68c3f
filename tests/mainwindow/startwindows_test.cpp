// The windows and checks of the start: the language chooser, the about window with its fade,
// the meeting of a second copy with the running one, and the look for a newer version.
#include <cmath>
#include <chrono>
#include <filesystem>
#include <future>
#include <fstream>
#include <thread>

#include <QApplication>
#include <QKeyEvent>
#include <QLocalServer>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include "mainwindow/copyrights.h"
#include "mainwindow/getlang.h"
#include "mainwindow/instance.h"
#include "mainwindow/startup.h"
#include "process/copylock.h"
#include "services/files.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/langtext.h"
#include "services/settings.h"
#include "support/tempfolder.h"
#include "startprocess.h"

using namespace mainwindow;

namespace {

struct startwindows : ::testing::Test {
    tempfolder folder;
    void SetUp() override {
        services::folders.datafolder = folder.str();
        services::resetsettings();
        services::config.langindex = 1;
        services::fileretry.fileretries = 2;
        services::fileretry.fileretrypause = 1;
    }
    void TearDown() override {
        services::resetsettings();
        services::fileretry.fileretries = 16;
        services::fileretry.fileretrypause = 100;
        services::config.langindex = 1;
        services::pen.fadealpha = 0;
    }
    static void key(QWidget* w, int qtkey, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent down(QEvent::KeyPress, qtkey, modifiers);
        QCoreApplication::sendEvent(w, &down);
    }
};

} // namespace

TEST_F(startwindows, languagechooserlistsnineortenlanguages) {
    struct {
        bool languagefile;
        int items, lines;
        const char* last;
    } cases[] = {{false, 9, 9, "Português (Brasil)"}, {true, 10, 10, "Language.txt"}};
    for (const auto& c : cases) {
        if (c.languagefile) std::ofstream(folder.path / "language.txt") << "1:x\n";
        getlang chooser;
        EXPECT_EQ(chooser.llist->count(), c.items) << c.languagefile;
        EXPECT_EQ(chooser.justalabel->text().split('\n').size(), c.lines) << c.languagefile;
        EXPECT_EQ(chooser.llist->item(c.items - 1)->text().toStdString(), c.last);
        EXPECT_EQ(chooser.llist->item(3)->text().toStdString(), "François");
        // Nothing chosen yet: the OK button takes no press.
        EXPECT_FALSE(chooser.okbutton->isEnabled());
    }
}

TEST_F(startwindows, languagechooserstorestheworditrecognises) {
    // Each row stores the word that the start recognises as that row's language; the list
    // shows "François" while the setting gets "Francais".
    struct {
        int row;
        const char* stored;
    } cases[] = {{0, "Nederlands"}, {1, "English"}, {3, "Francais"}, {4, "Español"}, {8, "Português (Brasil)"}};
    for (const auto& c : cases) {
        services::resetsettings();
        services::config.langindex = 99;
        getlang chooser;
        chooser.okclick(); // the disabled button: no choice, nothing written
        EXPECT_EQ(services::config.langindex, 99);
        EXPECT_EQ(services::getsetting("lang"), "");
        chooser.llist->setCurrentRow(c.row);
        EXPECT_TRUE(chooser.okbutton->isEnabled());
        chooser.okclick();
        EXPECT_EQ(services::config.langindex, c.row);
        EXPECT_EQ(services::getsetting("lang"), c.stored);
        EXPECT_EQ(languageofsetting(services::getsetting("lang")), c.row);
    }
}

// The list takes a current row of its own when it gets the focus (as at a first start, where
// it is the window's first focusable control). That row was never chosen: OK stays disabled
// and a click on it writes nothing, until a row is clicked.
TEST_F(startwindows, languagechooserfocusalonechoosesnothing) {
    const Qt::FocusReason reasons[] = {Qt::TabFocusReason, Qt::ActiveWindowFocusReason, Qt::OtherFocusReason};
    for (Qt::FocusReason reason : reasons) {
        services::resetsettings();
        services::config.langindex = 99;
        getlang chooser;
        chooser.show();
        QFocusEvent focus(QEvent::FocusIn, reason);
        QCoreApplication::sendEvent(chooser.llist, &focus);
        EXPECT_FALSE(chooser.okbutton->isEnabled()) << reason;
        EXPECT_EQ(chooser.chosenrow(), -1) << reason;
        chooser.okclick();
        EXPECT_EQ(services::config.langindex, 99) << reason;
        EXPECT_EQ(services::getsetting("lang"), "") << reason;
        EXPECT_TRUE(chooser.isVisible()) << reason;
        if (reason == Qt::TabFocusReason)
            if (const char* dir = std::getenv("VIMRANO_SCREENS")) {
                std::filesystem::create_directories(dir);
                chooser.grab().save(QString(dir) + "/languagechooser-firstshow.png");
            }

        // A click on "English" chooses it.
        QWidget* rows = chooser.llist->viewport();
        const QPoint at = chooser.llist->visualItemRect(chooser.llist->item(1)).center();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, QPointF(at), QPointF(rows->mapToGlobal(at)), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(rows, &e);
        }
        EXPECT_TRUE(chooser.okbutton->isEnabled()) << reason;
        chooser.okclick();
        EXPECT_EQ(services::config.langindex, 1) << reason;
        EXPECT_EQ(services::getsetting("lang"), "English") << reason;
    }
}

TEST_F(startwindows, languagechoosercancelledleavesthelanguageunset) {
    struct {
        int key;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {{Qt::Key_Escape, Qt::NoModifier}, {Qt::Key_F4, Qt::AltModifier}};
    for (const auto& c : cases) {
        services::config.langindex = 99;
        getlang chooser;
        chooser.show();
        chooser.llist->setCurrentRow(2); // chosen but not confirmed
        key(&chooser, c.key, c.modifiers);
        EXPECT_TRUE(chooser.isHidden());
        EXPECT_EQ(services::config.langindex, 99);
        EXPECT_EQ(services::getsetting("lang"), "");
    }
    // The close button of the caption bar does the same.
    services::config.langindex = 99;
    getlang chooser;
    chooser.show();
    ASSERT_TRUE(chooser.closewindow);
    chooser.closewindow();
    EXPECT_TRUE(chooser.isHidden());
    EXPECT_EQ(services::config.langindex, 99);
}

TEST_F(startwindows, aboutwindowtextsandfade) {
    copyrightsform about;
    about.fillcaptions();
    EXPECT_EQ(about.splashlabel[2]->text().toStdString(), ""); // no translation credit in English
    EXPECT_EQ(about.Label5->text().toStdString(), services::langtext(112) + " " + services::versiontext());
    EXPECT_EQ(about.Label3->text().toStdString(), services::langtext(3));
    EXPECT_EQ(about.Label8->text().toStdString(), services::langtext(2));
    EXPECT_EQ(about.size(), QSize(687, 281));

    // Ticks to full opacity from the level the window finds: 45 from 0, 15 after the setup
    // window's fade (230), 1 from 254; the level never passes 255.
    struct {
        int from, ticks;
    } fades[] = {{0, 45}, {230, 15}, {254, 1}};
    for (const auto& f : fades) {
        copyrightsform w;
        services::pen.fadealpha = f.from;
        int ticks = 0;
        while (services::pen.fadealpha < 255 && ticks < 1000) {
            const int before = services::pen.fadealpha;
            w.fadetick();
            ++ticks;
            EXPECT_GT(services::pen.fadealpha, before);
            EXPECT_LE(services::pen.fadealpha, 255);
        }
        EXPECT_EQ(ticks, f.ticks) << f.from;
        // Then it stays 300 ticks (six seconds) at full opacity and closes by itself.
        w.show();
        for (int i = 0; i < 299; ++i) w.fadetick();
        EXPECT_TRUE(w.isVisible()) << f.from;
        w.fadetick();
        EXPECT_TRUE(w.isHidden()) << f.from;
        EXPECT_EQ(services::pen.fadealpha, 0);
    }
}

TEST_F(startwindows, aboutwindowclosesonakeyoraclick) {
    for (bool bykey : {true, false}) {
        copyrightsform about;
        about.show();
        services::pen.fadealpha = 0;
        about.fadetick(); // fading in
        ASSERT_GT(services::pen.fadealpha, 0);
        if (bykey) {
            key(&about, Qt::Key_Space);
        } else {
            QMouseEvent e(QEvent::MouseButtonPress, QPointF(300, 140), QPointF(about.mapToGlobal(QPoint(300, 140))),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&about, &e);
        }
        EXPECT_TRUE(about.isHidden()) << bykey;
        EXPECT_EQ(services::pen.fadealpha, 0) << bykey; // the next window fades from nothing
        EXPECT_FALSE(about.transtimer->isActive());
    }
}

TEST_F(startwindows, secondcopyasksthefirsttocomeforward) {
    std::filesystem::create_directories(folder.path / "run");
    std::filesystem::permissions(folder.path / "run", std::filesystem::perms::owner_all);
    const char* oldruntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string kept = oldruntime ? oldruntime : "";
    setenv("XDG_RUNTIME_DIR", (folder.str() + "/run").c_str(), 1);
    const std::string path = instancesocketpath();
    EXPECT_EQ(path.rfind(folder.str() + "/run/vimrano-instance", 0), 0u) << path;

    // Nobody runs: the start goes on.
    EXPECT_EQ(showprevinstance(), copyfound::none);

    // A socket left by a copy that crashed is taken over; the running copy is asked each
    // time a later one starts.
    std::ofstream(path) << "";
    int asked = 0;
    QLocalServer* server = listenforinstances([&] { ++asked; });
    ASSERT_NE(server, nullptr);
    for (int start = 1; start <= 2; ++start) {
        // The later copy is a process of its own (the lock is the process's); it waits for the
        // answer, which this thread's loop gives.
        startprocess later(folder.str() + "/run");
        ASSERT_TRUE(later.waitfor("ready")) << later.said.toStdString();
        later.process.write("go\n");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!later.said.contains("found") && later.process.state() != QProcess::NotRunning &&
               std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents();
            later.process.waitForReadyRead(5);
            later.said += later.process.readAllStandardOutput();
        }
        later.said += later.process.readAllStandardOutput();
        EXPECT_TRUE(later.said.contains("found forward")) << later.said.toStdString();
        EXPECT_EQ(asked, start);
    }
    delete server;
    process::dropcopylock();
    if (oldruntime)
        setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

TEST(startup, versioncheckasksseldomandshowsonlyanewerversion) {
    struct {
        float r;
        std::string server, own;
        bool asked;
        std::string shown;
    } cases[] = {
        {0.5f, "9.0", "1.0", false, ""},  // most starts do not ask
        {0.95f, "9.0", "1.0", false, ""}, // 0.95 itself is not above the limit
        {0.96f, "9.0", "1.0", true, "9.0"},
        {0.99f, " 1.10 ", "1.9", true, "1.10"},                   // dotted parts compare as numbers
        {std::nextafter(0.95f, 1.0f), "9.0", "1.0", true, "9.0"}, // the least draw above the limit
        {0.99f, "1.9", "1.10", true, ""},
        {0.99f, "1.0", "1.0", true, ""},
        {0.99f, "", "1.0", true, ""}, // no answer from the server
    };
    for (const auto& c : cases) {
        bool asked = false;
        std::string shown;
        versionanswer answer;
        asknewerversion(
            c.r,
            [&](versionanswer answered) {
                asked = true;
                answer = std::move(answered);
            },
            c.own, [&](const std::string& newer) { shown = newer; });
        EXPECT_EQ(asked, c.asked) << c.r << " " << c.server;
        // Nothing is shown before the server's answer comes.
        EXPECT_EQ(shown, "") << c.r << " " << c.server;
        if (answer) answer(c.server);
        EXPECT_EQ(shown, c.shown) << c.r << " " << c.server;
    }
    // No boards server to ask: nothing is shown.
    asknewerversion(0.99f, {}, "1.0", [](const std::string&) { ADD_FAILURE() << "shown without asking"; });
}

TEST(startup, screenchecksizeanddepth) {
    struct {
        int width, height, depth, text, colordepth;
    } cases[] = {
        {1920, 1080, 24, 0, 32}, // the usual X visual: true colour in 24 bits
        {1920, 1080, 32, 0, 32},  {1920, 1080, 30, 0, 32},  {1024, 600, 16, 0, 16}, // the smallest screen that will do
        {1023, 768, 24, 363, -1}, {1280, 599, 24, 363, -1}, {1920, 1080, 8, 111, -1}, {1920, 1080, 15, 111, -1},
    };
    for (const auto& c : cases) {
        int colordepth = -1;
        EXPECT_EQ(screencheck(c.width, c.height, c.depth, colordepth), c.text)
            << c.width << "x" << c.height << "x" << c.depth;
        if (c.text == 0) {
            EXPECT_EQ(colordepth, c.colordepth) << c.depth;
        }
    }
}

TEST(startup, rastertilehasitsdotsthreepixelsapart) {
    const platform::Surface tile = makerastertile();
    ASSERT_EQ(tile.width(), 180);
    ASSERT_EQ(tile.height(), 180);
    struct {
        int x, y, colour;
    } probes[] = {
        {0, 0, 0},        {3, 0, 0},        {177, 0, 0}, {1, 0, 0xFFFFFF},   {0, 1, 0xFFFFFF}, {1, 3, 0},
        {0, 3, 0xFFFFFF}, {4, 3, 0},        {178, 3, 0}, // odd rows of dots shift by one
        {0, 6, 0},        {1, 6, 0xFFFFFF}, {1, 177, 0}, {0, 177, 0xFFFFFF}, {177, 174, 0},    {179, 179, 0xFFFFFF},
    };
    for (const auto& p : probes) EXPECT_EQ(tile.point(p.x, p.y) & 0xFFFFFF, p.colour) << p.x << "," << p.y;
    // One dot in every 3 x 3 cell: 60 x 60 dots.
    int dots = 0;
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 180; ++x) dots += (tile.point(x, y) & 0xFFFFFF) == 0;
    EXPECT_EQ(dots, 60 * 60);
}
