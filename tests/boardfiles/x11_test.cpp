// Typing into the gallery's captions and the file chooser's name box on a real X server, with
// xdotool moving the pointer, clicking and typing as a teacher's hand would.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "board/bitmaps.h"
#include "board/pool.h"
#include "boardfiles/gallery.h"
#include "boardfiles/imagefiles.h"
#include "controls/filechooser.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/settings.h"
#include "support/freshboard.h"
#include "support/tempfolder.h"
#include "support/toolenvironment.h"

namespace {

// Runs xdotool while the window keeps handling its events. The loop asks for the state, not
// for waitForFinished's answer: when the event handling takes in the tool's end, waitForFinished
// answers false for a process no longer running, and the loop would never end.
void xdotool(const QStringList& arguments) {
    QProcess p;
    p.setProcessEnvironment(toolenvironment());
    p.start("xdotool", arguments);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (p.state() != QProcess::NotRunning && std::chrono::steady_clock::now() < end) {
        p.waitForFinished(10);
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(p.state(), QProcess::NotRunning) << "xdotool did not end";
    QCoreApplication::processEvents();
}

void clickon(QWidget* w) {
    const QPoint centre = w->mapToGlobal(QPoint(w->width() / 2, w->height() / 2));
    xdotool({"mousemove", "--sync", QString::number(centre.x()), QString::number(centre.y())});
    xdotool({"click", "1"});
    QTest::qWait(50);
}

// Waits until what the X server passed on has been handled (`done` holds); the check after it
// says whether it was. On a busy machine the events take their time through the server and the
// toolkit's reader, however short the wait that is usually enough.
void settled(const std::function<bool()>& done) { static_cast<void>(QTest::qWaitFor(done, 30000)); }

void typetext(const QString& text) {
    xdotool({"type", "--delay", "20", text});
    QTest::qWait(100);
}

struct typing : ::testing::Test {
    tempfolder t;
    int savedlang = 0;
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
        const QSize screen = QApplication::primaryScreen()->size();
        services::measures.screenpixelsx = screen.width();
        services::measures.screenpixelsy = screen.height();
        services::measures.twipsx = services::measures.twipsy = 15;
        services::folders.datafolder = t.str();
        services::folders.boardsfolder = t.str() + "/boards/";
        std::filesystem::create_directories(t.path / "boards");
        services::resetsettings();
        services::langtable.langlines.assign(services::langtextcount, "");
        for (int n = 0; n < services::langtextcount; ++n)
            services::langtable.langlines[std::size_t(n)] = "text " + std::to_string(n);
        savedlang = services::config.langindex;
        services::config.langindex = 0;
        services::langtable.loadedlang = 1;
        services::messages.showmessagehook = [](int kind, const std::string&, const std::string&) { return kind == 1; };
        services::measures.boardwidth = 300;
        services::measures.boardheight = 200;
        board::sizeboard();
        board::newboard();
    }
    void TearDown() override {
        controls::fileselectslot.unload();
        services::messages.showmessagehook = nullptr;
        services::resetlangtext();
        services::config.langindex = savedlang;
        services::resetsettings();
        freeboardbitmaps();
        board::bitmaps = {};
    }
};

} // namespace

TEST_F(typing, agallerycaptionistypedandsaved) {
    auto g = std::make_unique<boardfiles::saveloadform>();
    g->ensureloaded();
    g->show();
    g->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(g.get()));
    QTest::qWait(300); // the fade-in
    clickon(g->textbox[3]);
    settled([&] { return g->activecaption == 3; });
    EXPECT_EQ(g->activecaption, 3);
    EXPECT_EQ(g->selslot, 3);
    typetext("  two  words  ");
    settled([&] { return g->textbox[3]->text() == "  two  words  "; });
    EXPECT_EQ(g->textbox[3]->text().toStdString(), "  two  words  ");
    xdotool({"key", "Return"});
    settled([&] { return g->activecaption == 4; });
    EXPECT_EQ(g->activecaption, 4); // Enter moves on; the caption left is tidied
    EXPECT_EQ(g->textbox[3]->text().toStdString(), "two words");
    g->selectslot(3, true);
    clickon(g->saveload[1]);
    settled([&] { return !g->isVisible(); });
    std::ifstream side(t.path / "boards" / "board002.pst", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(side), {}};
    EXPECT_EQ(text, "0\r\ntwo words\r\n");
    EXPECT_FALSE(g->isVisible());
    // Esc closes the window.
    g->show();
    QTest::qWait(300);
    clickon(g->textbox[1]);
    xdotool({"key", "Escape"});
    settled([&] { return !g->isVisible(); });
    EXPECT_FALSE(g->isVisible());
}

TEST_F(typing, afilenameistypedinthechooser) {
    std::filesystem::create_directories(t.path / "sub");
    bool acted = false;
    bool refused = false;
    // A chooser still open two minutes after the call, or thirty seconds after the typing, is
    // closed (the check of the name then fails); the guard rests while the typing runs, which
    // takes the events in between and may take any time on a busy machine. Owned by the test:
    // it never reaches a later one's chooser.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (controls::fileselect().isVisible()) controls::fileselect().closewindow();
    });
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        controls::fileselectform& f = controls::fileselect();
        if (acted || !f.isVisible()) return;
        acted = true;
        guard.stop();
        f.activateWindow();
        QTest::qWait(300);
        clickon(f.filename);
        typetext("new");
        settled([&] { return f.filename->text() == "new"; });
        refused = !f.accepted;
        xdotool({"key", "Return"}); // the button is off: nothing happens
        QTest::qWait(100);
        refused = refused && f.isVisible();
        typetext(".csv");
        xdotool({"key", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace"});
        typetext("sub/New.csv");
        xdotool({"key", "Return"});
        guard.start(30000);
    });
    poll.start();
    guard.start(120000);
    const std::string chosen = controls::choosefile(1, "txt|csv", "s");
    EXPECT_TRUE(refused);
    EXPECT_EQ(chosen, t.str() + "/sub/New.csv");
}
