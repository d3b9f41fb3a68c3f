#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>
#include <gtest/gtest.h>

#include "controls/filechooser.h"
#include "controls/popuplists.h"
#include "controls/popupwindow.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "services/settings.h"
#include "support/tempfolder.h"

using namespace controls;

namespace {

struct filechooserfixture : ::testing::Test {
    tempfolder t;
    int savedlang = 0;
    void SetUp() override {
        const QSize screen = QApplication::primaryScreen()->size();
        services::measures.screenpixelsx = screen.width();
        services::measures.screenpixelsy = screen.height();
        services::folders.datafolder = t.str();
        services::resetsettings();
        // A language table whose every text names its number.
        services::langtable.langlines.assign(services::langtextcount, "");
        for (int n = 0; n < services::langtextcount; ++n)
            services::langtable.langlines[std::size_t(n)] = "text " + std::to_string(n);
        savedlang = services::config.langindex;
        services::config.langindex = 0;
        services::langtable.loadedlang = 1;
        for (const char* f : {"A.TXT", "b.csv", "c.txt.bak", "README", "-dash.csv", "old.doc"})
            std::ofstream(t.path / f) << "x";
        std::filesystem::create_directories(t.path / "sub" / "deeper");
        std::ofstream(t.path / "sub" / "inner.csv") << "x";
    }
    void TearDown() override {
        if (fileselect().isVisible()) fileselect().closewindow();
        fileselectslot.unload();
        services::resetsettings();
        services::resetlangtext();
        services::config.langindex = savedlang;
    }
    // Runs choosefile; `act` runs once the window shows and must end the showing. A chooser
    // still open two minutes after the call, or thirty seconds after the act, is closed and the
    // test fails; the limit rests while the act runs (a busy machine may take any time over it).
    std::string run(int mode, const std::string& exts, const std::string& id,
                    std::function<void(fileselectform&)> act) {
        bool acted = false;
        // Owned by this run: it never reaches a later test's chooser.
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, [] {
            if (fileselect().isVisible()) {
                ADD_FAILURE() << "chooser still open";
                fileselect().closewindow();
            }
        });
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (acted || !fileselect().isVisible() || fileselect().readingfolder()) return;
            acted = true;
            limit.stop();
            act(fileselect());
            limit.start(30000);
        });
        poll.start();
        limit.start(120000);
        return choosefile(mode, exts, id);
    }
    static std::vector<std::string> items() {
        std::vector<std::string> out;
        for (int i = 0; i < popupcount("filesel"); ++i) out.push_back(popupitem("filesel", i));
        return out;
    }
    // Answers the next popup list with a tag, once it shows.
    static void answerpopup(const std::string& tag) {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [poll, tag] {
            if (!fatpopup().isVisible()) return;
            poll->stop();
            poll->deleteLater();
            fatpopup().quit(tag);
        });
        poll->start(10);
    }
    static void screenshot(fileselectform& f, const std::string& name) {
        if (const char* dir = std::getenv("VIMRANO_SCREENS")) {
            std::filesystem::create_directories(dir);
            f.grab().save(QString::fromStdString(std::string(dir) + "/" + name));
        }
    }
};

} // namespace

TEST(filechooser, acceptedextensions) {
    struct row {
        const char* name;
        const char* exts;
        bool ok;
    };
    for (const row r :
         {row{"A.TXT", "txt|csv", true}, row{"b.csv", "txt|csv", true}, row{"c.txt.bak", "txt|csv", false},
          row{"README", "txt|csv", false}, row{"README", "", true}, row{"x.PNG", "JPG|JPEG|BMP|PNG|GIF", true},
          row{"txt", "txt|csv", true}, row{"x.tx", "txt|csv", false}}) {
        EXPECT_EQ(acceptedextension(r.name, r.exts), r.ok) << r.name;
    }
}

TEST_F(filechooserfixture, typednames) {
    const std::string folder = t.str();
    struct row {
        const char* typed;
        bool ok;
    };
    for (const row r : {row{"new", false}, row{"new.csv", true}, row{"sub/new.csv", true}, row{"sub\\new.csv", true},
                        row{"/x.csv", false}, row{"\\x.csv", false}, row{"old.doc", true}, row{"sub", false},
                        row{"../x.csv", false}, row{"sub/../../x.csv", false}, row{"", false}, row{"   ", false},
                        row{"new/", false}, row{"a\tb.csv", false}, row{" b.csv ", true}}) {
        EXPECT_EQ(acceptedname(folder, r.typed, "txt|csv"), r.ok) << r.typed;
    }
}

TEST_F(filechooserfixture, listsfoldersandacceptedfiles) {
    std::vector<std::string> listed;
    const std::string chosen = run(0, "txt|csv", "s", [&](fileselectform& f) {
        listed = items();
        screenshot(f, "filechooser-load.png");
        answerpopup("1A.TXT");
        f.urhereclick();
        EXPECT_TRUE(f.accepted);
        f.butclick();
    });
    // Headings, the parent, the sub-folder, then the accepted files (in listing order).
    ASSERT_GE(listed.size(), 6u);
    EXPECT_EQ(listed[0], "-" + services::langtext(340));
    EXPECT_EQ(listed[1], services::langtext(389));
    EXPECT_EQ(listed[2], "sub");
    EXPECT_EQ(listed[3], "-" + services::langtext(339));
    std::vector<std::string> files(listed.begin() + 4, listed.end());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"-dash.csv", "A.TXT", "b.csv"}));
    EXPECT_EQ(chosen, t.str() + "/A.TXT"); // the case is kept
}

TEST_F(filechooserfixture, folderisrememberedperid) {
    const std::string sub = t.str() + "/sub";
    std::string first = run(0, "csv", "s", [&](fileselectform& f) {
        answerpopup("0sub");
        // Into sub, then the file there once the list shows again with sub read.
        QTimer::singleShot(200, [] { answerpopup("1inner.csv"); });
        f.urhereclick();
        EXPECT_TRUE(QTest::qWaitFor([&] { return f.accepted; }, 10000));
        f.butclick();
    });
    EXPECT_EQ(first, sub + "/inner.csv");
    EXPECT_EQ(services::getsetting("s.basefolder"), sub);
    std::string start;
    run(0, "csv", "s", [&](fileselectform& f) {
        start = f.currentfolder;
        f.closewindow();
    });
    EXPECT_EQ(start, sub);
    run(0, "csv", "PIC", [&](fileselectform& f) {
        start = f.currentfolder;
        f.closewindow();
    });
    EXPECT_EQ(start, t.str());
    services::putsetting("PIC.basefolder", "boards"); // relative: not used
    run(0, "csv", "PIC", [&](fileselectform& f) {
        start = f.currentfolder;
        f.closewindow();
    });
    EXPECT_EQ(start, t.str());
}

TEST_F(filechooserfixture, savemodeenablesthebuttonforgoodnames) {
    std::vector<std::pair<std::string, bool>> seen;
    const std::string chosen = run(1, "txt|csv", "s", [&](fileselectform& f) {
        EXPECT_TRUE(f.filename->isVisible());
        EXPECT_TRUE(f.kb->isVisible());
        for (const char* typed : {"new", "new.csv", "sub/new.csv", "/x.csv", "old.doc"}) {
            f.filename->setText(typed);
            seen.emplace_back(typed, f.accepted);
        }
        f.filename->setText("new");
        screenshot(f, "filechooser-save-refused.png");
        f.filename->setText("sub\\made.csv");
        screenshot(f, "filechooser-save.png");
        f.butclick();
    });
    EXPECT_EQ(seen,
              (std::vector<std::pair<std::string, bool>>{
                  {"new", false}, {"new.csv", true}, {"sub/new.csv", true}, {"/x.csv", false}, {"old.doc", true}}));
    EXPECT_EQ(chosen, t.str() + "/sub/made.csv");
}

// The name typed is the name shown, checked and given back, character for character: a blank
// at the start of a name or before a "/" belongs to it (the file system keeps " data.txt" and
// "data.txt" apart), so the question before replacing a file is asked for the file replaced.
TEST_F(filechooserfixture, typednamesaregivenbackastheyweretyped) {
    std::ofstream(t.path / " data.txt") << "x";
    std::ofstream(t.path / "data.txt") << "x";
    std::ofstream(t.path / "sub" / "x.txt") << "x";
    struct row {
        const char* typed;
        std::string chosen;
    };
    for (const row& r : {row{" data.txt", "/ data.txt"}, row{"data.txt", "/data.txt"},
                         row{"sub /x.txt", "/sub /x.txt"}, row{"sub\\x.txt", "/sub/x.txt"},
                         row{"sub//x.txt", "/sub/x.txt"}, row{"new.csv  ", "/new.csv"}}) {
        SCOPED_TRACE(r.typed);
        const std::string chosen = run(1, "txt|csv", "s", [&](fileselectform& f) {
            f.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&f));
            f.filename->setFocus();
            f.filename->clear();
            QTest::keyClicks(f.filename, QString::fromStdString(r.typed));
            ASSERT_TRUE(f.accepted);
            // The action button pressed and released where it shows, the typing not left first.
            const QPoint middle = f.but->mapTo(&f, QPoint(f.but->width() / 2, f.but->height() / 2));
            QWidget* under = f.childAt(middle);
            ASSERT_EQ(under, f.but);
            QTest::mousePress(under, Qt::LeftButton, {}, under->mapFrom(&f, middle));
            QTest::mouseRelease(under, Qt::LeftButton, {}, under->mapFrom(&f, middle));
            if (f.isVisible()) f.closewindow();
        });
        EXPECT_EQ(chosen, t.str() + r.chosen);
        EXPECT_EQ(chosenname(r.typed), r.chosen.substr(1));
    }
}

TEST_F(filechooserfixture, cancellinggivesnothing) {
    // An earlier choice does not linger.
    run(1, "csv", "s", [](fileselectform& f) {
        f.filename->setText("x.csv");
        f.butclick();
    });
    const std::string chosen = run(2, "txt|csv", "s", [&](fileselectform& f) {
        EXPECT_FALSE(f.filename->isVisible());
        screenshot(f, "filechooser-delete.png");
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&f, &esc);
    });
    EXPECT_EQ(chosen, "");
    EXPECT_EQ(popupcount("filesel"), 0);
    // Enter with the button off does nothing.
    const std::string none = run(2, "txt|csv", "s", [&](fileselectform& f) {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(&f, &enter);
        EXPECT_TRUE(f.isVisible());
        f.closewindow();
    });
    EXPECT_EQ(none, "");
}

TEST_F(filechooserfixture, avanishedfolderfallsbacktoitsparent) {
    std::string shown;
    std::vector<std::string> listed;
    run(0, "", "s", [&](fileselectform& f) {
        f.currentfolder = t.str() + "/sub/gone/away";
        f.listfolder();
        shown = f.currentfolder;
        f.currentfolder = "/";
        f.listfolder();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !f.readingfolder(); }, 10000));
        listed = items();
        f.closewindow();
    });
    EXPECT_EQ(shown, t.str() + "/sub");
    // The root offers the other top folders and no parent.
    EXPECT_EQ(std::find(listed.begin(), listed.end(), services::langtext(389)), listed.end());
    EXPECT_NE(std::find(listed.begin(), listed.end(), "tmp"), listed.end());
}

TEST_F(filechooserfixture, longpathswrapandshrink) {
    std::string deep = t.str();
    for (int i = 0; i < 8; ++i) deep += "/a-rather-long-folder-name-" + std::to_string(i);
    std::filesystem::create_directories(deep);
    services::putsetting("s.basefolder", deep);
    double size = 0;
    run(0, "", "s", [&](fileselectform& f) {
        size = f.urhere->surface.fontsize;
        screenshot(f, "filechooser-longpath.png");
        f.closewindow();
    });
    EXPECT_LT(size, 15);
    EXPECT_GT(size, 3);
}

// The toolkit closes every list when the application seems to lose the focus (on a busy computer
// also for a moment, as the focus passes late from a list just closed to the chooser). The list
// comes back at once, and its row is then chosen as any other.
TEST_F(filechooserfixture, alistthesystemclosedcomesbackonce) {
    int shown = 0;
    bool closed = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!fatpopup().isVisible() || fileselect().readingfolder()) return;
        if (++shown == 1) {
            QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(nullptr);
            closed = !fatpopup().isVisible() && fileselect().isVisible();
            // The application active again for the tests that follow.
            QTimer::singleShot(0, [] {
                QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(
                    fileselect().windowHandle());
            });
            return;
        }
        poll.stop();
        fatpopup().quit("1b.csv");
    });
    QTimer button;
    button.setInterval(10);
    QObject::connect(&button, &QTimer::timeout, [&] {
        if (fatpopup().isVisible() || fileselect().filename->text() != "b.csv") return;
        button.stop();
        fileselect().butclick();
    });
    button.start();
    const std::string chosen = run(0, "txt|csv", "s", [&](fileselectform& f) {
        poll.start();
        QTimer::singleShot(0, &f, [&f] { f.urhereclick(); });
    });
    EXPECT_EQ(chosen, t.str() + "/b.csv");
    EXPECT_TRUE(closed);
    EXPECT_EQ(shown, 2);
}
