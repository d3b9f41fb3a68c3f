// A tool window that is open when the program ends keeps what the teacher entered, as its close
// keeps it: each window is opened from its tool button over a real main window, something is
// typed or chosen in it, the main window is asked to close (the close the system sends, which
// quits the program through its housekeeping timer), and the next start finds the entry in the
// settings file or in the window's own file. The program's end is the real one (the process
// ends), so each case runs in a process of its own; the files it leaves are read here.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include <QApplication>
#include <QCloseEvent>
#include <QImage>
#include <QTest>
#include <QTimer>

#include "board/textform.h"
#include "boardfiles/gallery.h"
#include "boardwindow.h"
#include "calculators/calcwindow.h"
#include "calculators/complexwindow.h"
#include "calculators/mandelform.h"
#include "ebookclock/analogclock.h"
#include "ebookclock/ebookviewer.h"
#include "figures3d/figurewindow.h"
#include "graphers/formuleform.h"
#include "graphers/paramform.h"
#include "graphers/richtform.h"
#include "mainwindow/panelhooks.h"
#include "services/settings.h"
#include "statwindow/statform.h"
#include "support/tempfolder.h"

using namespace boardwindow;
namespace fs = std::filesystem;

namespace {

// The folder of the whole test, handed from the test to the processes of its cases.
constexpr const char* basevariable = "VIMRANO_TOOLWINDOWSKEEP_BASE";

std::string filetext(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What a finger does: press and release at the middle of a control.
void tap(QWidget* w) {
    const QPoint at(w->width() / 2, w->height() / 2);
    mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

void makepage(const fs::path& file) {
    fs::create_directories(file.parent_path());
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(QColor(40, 160, 90));
    image.save(QString::fromStdString(file.string()), "JPG");
}

// The settings file as the next start reads it.
std::string nextstart(const fs::path& data, const std::string& key) {
    services::folders.datafolder = data.string();
    services::resetsettings();
    const std::string value = services::getsetting(key);
    services::resetsettings();
    return value;
}

struct toolcase {
    const char* name;
    std::function<void(mainwindow::geoform&)> open;      // as the control panel opens it
    std::function<QWidget*()> shown;                     // the window, once it shows ready
    std::function<void(QWidget*)> enter;                 // what the teacher enters
    std::function<void(const fs::path&)> prepare;        // files the window works on
    std::function<void(const fs::path&)> check;          // what the next start finds
};

template <class Window> std::function<QWidget*()> showing() {
    return [] { return static_cast<QWidget*>(showntoplevel<Window>()); };
}

std::function<void(mainwindow::geoform&)> toolbutton(int index) {
    return [index](mainwindow::geoform& f) { f.controller->toolbutclick(index); };
}

std::vector<toolcase> toolcases() {
    return {
        {"functiongrapher", toolbutton(7), showing<graphers::formuleform>(),
         [](QWidget* w) { QTest::keyClicks(static_cast<graphers::formuleform*>(w)->formule[0], "x*x+1"); }, {},
         [](const fs::path& d) { EXPECT_EQ(nextstart(d, "f.form0"), "x*x+1"); }},
        {"parametricgrapher", toolbutton(18), showing<graphers::paramform>(),
         [](QWidget* w) { QTest::keyClicks(static_cast<graphers::paramform*>(w)->formule[0], "cos(t)"); }, {},
         [](const fs::path& d) { EXPECT_EQ(nextstart(d, "p.form0"), "cos(t)"); }},
        {"slopefield", toolbutton(19), showing<graphers::richtform>(),
         [](QWidget* w) { QTest::keyClicks(static_cast<graphers::richtform*>(w)->formule, "x-y"); }, {},
         [](const fs::path& d) { EXPECT_EQ(nextstart(d, "r.form"), "x-y"); }},
        {"calculator", toolbutton(6), showing<calculators::calcwindow>(),
         [](QWidget* w) { QTest::keyClicks(static_cast<calculators::calcwindow*>(w)->display, "12+30"); }, {},
         [](const fs::path& d) { EXPECT_EQ(nextstart(d, "c.display"), "12+30"); }},
        {"complexcalculator", toolbutton(27), showing<calculators::complexwindow>(),
         [](QWidget* w) {
             QLineEdit* box = static_cast<calculators::complexwindow*>(w)->re[0];
             box->setFocus();
             QTest::keyClicks(box, "3");
             QTest::keyClick(box, Qt::Key_Return);
         },
         {}, [](const fs::path& d) { EXPECT_EQ(nextstart(d, "cmp.re0"), "3"); }},
        // The fractal window takes the complex calculator's place through the calculator's
        // fractal button.
        {"fractal",
         [](mainwindow::geoform& f) {
             QTimer::singleShot(0, [] {
                 auto* poll = new QTimer;
                 QObject::connect(poll, &QTimer::timeout, [poll] {
                     auto* c = showntoplevel<calculators::complexwindow>();
                     if (!c) return;
                     poll->stop();
                     poll->deleteLater();
                     QTimer::singleShot(50, [c] { tap(c->fractal); });
                 });
                 poll->start(10);
             });
             f.controller->toolbutclick(27);
         },
         showing<calculators::mandelform>(),
         [](QWidget* w) {
             QLineEdit* iterations = static_cast<calculators::mandelform*>(w)->inputs[0];
             iterations->setFocus();
             iterations->selectAll();
             QTest::keyClicks(iterations, "100");
         },
         {}, [](const fs::path& d) { EXPECT_NE(nextstart(d, "m.iter"), ""); }},
        {"statistics", toolbutton(22), showing<statwindow::statform>(),
         [](QWidget* w) {
             platform::TextBox* data = static_cast<statwindow::statform*>(w)->statdata;
             QTest::keyClicks(data, "1 2 3");
             QTest::keyClick(data, Qt::Key_Return);
             QTest::keyClicks(data, "4 5 67");
         },
         {},
         [](const fs::path& d) {
             const std::string kept = filetext(d / "laststatdata.txt");
             EXPECT_NE(kept.find("67"), std::string::npos) << kept;
         }},
        {"text", toolbutton(5), showing<board::textform>(),
         [](QWidget* w) { QTest::keyClicks(static_cast<board::textform*>(w)->textbox, "Hello class"); }, {},
         [](const fs::path& d) { EXPECT_EQ(nextstart(d, "t.text"), "Hello class"); }},
        {"figures3d", toolbutton(8), showing<figures3d::figuur3Dform>(),
         [](QWidget* w) { tap(static_cast<figures3d::figuur3Dform*>(w)->figbut[5]); }, {},
         [](const fs::path& d) { EXPECT_EQ(nextstart(d, "3dfig"), "5"); }},
        {"gallery", toolbutton(14), showing<boardfiles::saveloadform>(),
         [](QWidget* w) {
             QLineEdit* caption = static_cast<boardfiles::saveloadform*>(w)->textbox[1];
             caption->setFocus();
             caption->selectAll();
             QTest::keyClicks(caption, "Fractions");
         },
         [](const fs::path& d) {
             QImage board(80, 60, QImage::Format_RGB32);
             board.fill(Qt::white);
             board.save(QString::fromStdString((d / "boards" / "board000.png").string()), "PNG");
             std::ofstream(d / "boards" / "board000.pst", std::ios::binary) << "0\r\nOld caption\r\n";
         },
         [](const fs::path& d) {
             EXPECT_NE(filetext(d / "boards" / "board000.pst").find("Fractions"), std::string::npos)
                 << filetext(d / "boards" / "board000.pst");
         }},
        {"ebook", toolbutton(16),
         [] {
             auto* v = showntoplevel<ebookclock::ebook>();
             return static_cast<QWidget*>(v && v->activated && v->bookopen ? v : nullptr);
         },
         [](QWidget* w) {
             auto* v = static_cast<ebookclock::ebook*>(w);
             tap(v->sbut[1]);      // the next page
             v->memochosen("@"); // "New Post-it" from the memo list
             ASSERT_EQ(v->memos.count(1), 1u);
             QTest::keyClicks(v->memos[1].memo, "Check page 2");
         },
         [](const fs::path& d) {
             for (const char* page : {"page0001.jpg", "page0002.jpg", "page0003.jpg"})
                 makepage(d / "ebook" / "Book" / page);
         },
         [](const fs::path& d) {
             EXPECT_EQ(filetext(d / "ebook" / "Book" / "lastpage.txt"), "1\r\n");
             EXPECT_EQ(nextstart(d, "lastbook"), "Book");
             EXPECT_NE(filetext(d / "ebook" / "Book" / "memo.txt").find("Check page 2"), std::string::npos)
                 << filetext(d / "ebook" / "Book" / "memo.txt");
         }},
        // The clock keeps its choices in the settings the moment they are made.
        {"clock", [](mainwindow::geoform&) { mainwindow::clocklabelclickhook(); },
         [] {
             auto* c = showntoplevel<ebookclock::analogclock>();
             return static_cast<QWidget*>(c && c->datezone.right > c->datezone.left ? c : nullptr);
         },
         [](QWidget* w) {
             auto* c = static_cast<ebookclock::analogclock*>(w);
             const QPoint at(int((c->datezone.left + c->datezone.right) / 2),
                             int((c->datezone.top + c->datezone.bottom) / 2));
             mouse(c->Klok, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
             mouse(c->Klok, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
         },
         {}, [](const fs::path& d) { EXPECT_EQ(nextstart(d, "ymd"), "1"); }},
    };
}

struct toolwindowskeep : fixture {
    // In the process of one case: the main window, the window opened and the entry made, then
    // the close of the main window; the program's own end ends the process. A window that
    // closes by itself, or an end that does not come, ends the process with another code.
    [[noreturn]] void runtotheend(const toolcase& c, const fs::path& data) {
        std::error_code ec;
        fs::remove_all(folder.path, ec); // this process works in the folder of its case
        build(1200, 800);
        services::folders.datafolder = data.string();
        services::folders.boardsfolder = (data / "boards").string() + "/";
        services::folders.ebookfolder = (data / "ebook").string();
        services::resetsettings();
        board::stamping.boardwidget = form->papier;
        mainwindow::geoform* main = form.get();
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [poll, &c, main] {
            QWidget* w = c.shown();
            if (!w) return;
            poll->stop();
            // Entered from the event loop, once the showing has settled.
            QTimer::singleShot(50, [w, &c, main] {
                c.enter(w);
                QCloseEvent close;
                QCoreApplication::sendEvent(main, &close);
            });
        });
        poll->start(10);
        QTimer::singleShot(25000, [] {
            std::fputs("the program did not end\n", stderr);
            std::_Exit(3);
        });
        c.open(*form);
        std::fputs("the window closed before the program ended\n", stderr);
        std::_Exit(2);
    }
};

} // namespace

TEST_F(toolwindowskeep, anopentoolwindowkeepsitsentrywhentheprogramends) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // the program's end ends the process
    const char* given = std::getenv(basevariable);
    const bool caseprocess = given != nullptr;
    std::optional<tempfolder> base;
    fs::path root;
    if (caseprocess) {
        root = given;
    } else {
        base.emplace();
        root = base->path;
        ::setenv(basevariable, root.c_str(), 1);
    }
    for (const toolcase& c : toolcases()) {
        SCOPED_TRACE(c.name);
        const fs::path data = root / c.name;
        if (!caseprocess) {
            fs::create_directories(data / "boards");
            fs::create_directories(data / "ebook");
            if (c.prepare) c.prepare(data);
        }
        EXPECT_EXIT(runtotheend(c, data), ::testing::ExitedWithCode(0), "");
        if (!caseprocess) c.check(data);
    }
    if (!caseprocess) ::unsetenv(basevariable);
}
