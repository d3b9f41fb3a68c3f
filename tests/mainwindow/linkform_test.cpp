// The setup window over a real main window, and the links menu it rebuilds.
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <QTimer>

#include "boardwindow.h"
#include "mainwindow/linkform.h"
#include "mainwindow/links.h"
#include "mainwindow/startup.h"
#include "controls/scrollbars.h"
#include "controls/textscroll.h"
#include "services/langtext.h"
#include "support/heldarrows.h"
#include "support/fakesystem.h"
#include "support/touch.h"

using namespace boardwindow;
using mainwindow::addlink;
using mainwindow::resetlinks;

namespace {

std::vector<std::string> linkitems() {
    std::vector<std::string> items;
    for (int i = 0; i < controls::popupcount("lnk"); ++i) items.push_back(controls::popupitem("lnk", i));
    return items;
}

struct setupwindow : fixture {
    std::vector<std::string> messages;

    void SetUp() override {
        build(1920, 1080);
        services::config.langindex = 1;
        services::resetlangtext();
    }
    void TearDown() override {
        services::config.bellplan.clear();
        services::config.schoolname.clear();
        services::config.bellmuted = false;
        fixture::TearDown();
    }
    // Opens the window modally the way the control panel does and runs `inside` while it shows.
    void opensetup(const std::function<void(mainwindow::linkform*)>& inside) {
        QTimer::singleShot(0, [&] {
            mainwindow::linkform* f = mainwindow::setupform();
            ASSERT_NE(f, nullptr);
            f->message = [this](const std::string& text, int) {
                messages.push_back(text);
                return false;
            };
            inside(f);
            if (f->isVisible()) f->closesetup(false); // never leave the modal loop running
        });
        mainwindow::toolwindows["linkform"]();
    }
};

} // namespace

TEST_F(setupwindow, showsthesettingsandappliesthem) {
    services::putsetting("school", "Lyceum");
    services::putsetting("site", "boards.example.org");
    services::putsetting("aspapp", "app.asp");
    services::putsetting("bwidth", "1920");
    services::putsetting("bheight", "1080");
    services::putsetting("linkname00", "Maths");
    services::putsetting("link00", "https://maths.example.org");
    services::putsetting("linkname01", "-");
    services::putsetting("link01", "");
    services::config.bellplan = "08:30 09:20";
    services::config.schoolname = "Lyceum";
    bool shownright = false;
    opensetup([&](mainwindow::linkform* f) {
        EXPECT_EQ(f->linkdata[2]->text(), "Lyceum");
        EXPECT_EQ(f->linkdata[3]->text(), "boards.example.org");
        EXPECT_EQ(f->linkdata[4]->text(), "app.asp");
        EXPECT_EQ(f->linkdata[5]->text(), "1920");
        EXPECT_EQ(f->linkdata[7]->text(), "08:30 09:20");
        EXPECT_EQ(f->linktextbox->text(), "Maths = https://maths.example.org\n- = ");
        EXPECT_TRUE(controls::buttonstate(f->but[3]));  // school bell on
        EXPECT_FALSE(controls::buttonstate(f->but[5])); // pencil off
        EXPECT_EQ(controls::popupcount("lng"), 9);
        EXPECT_EQ(f->cap->tag, "*" + services::titletext() + " - Lyceum - " + services::langtext(87));
        EXPECT_FALSE(f->but[8]->isVisible()); // no books
        EXPECT_NE(f->linkdata[3]->toolTip().toStdString().find("vimrano-boards"), std::string::npos);
        EXPECT_NE(f->linkdata[4]->toolTip().toStdString().find("vimrano.asp"), std::string::npos);
        shownright = true;
        screenshot(f, "setupwindow.png");

        f->linkdata[2]->settext("  Atheneum ");
        f->linkdata[3]->settext("   ");
        f->linkdata[4]->settext("");
        f->linkdata[7]->settext("8.45 9h30");
        f->linkdata[6]->settext("2048");
        f->linktextbox->settext("A = http://a.example.org\nno link here\n-=\nB = /usr/bin/x = y\n   = skipped");
        controls::togglebutton(f->but[3]); // bell off
        controls::togglebutton(f->but[5]); // pencil on
        controls::togglebutton(f->but[7]); // generic
        controls::popupsetindex("lng", services::value(2));
        key(f->linkdata[2], Qt::Key_Return); // Enter outside the links editor applies
        EXPECT_FALSE(f->isVisible());
    });
    ASSERT_TRUE(shownright);
    EXPECT_EQ(services::getsetting("school"), "Atheneum");
    EXPECT_EQ(services::config.schoolname, "Atheneum");
    // Emptied boxes choose the default server: nothing of it is stored, so that a later change
    // of the school's server is followed.
    EXPECT_EQ(services::getsetting("site"), "");
    EXPECT_EQ(services::getsetting("aspapp"), "");
    EXPECT_EQ(services::config.serverhost, "vimrano-boards");
    EXPECT_EQ(services::config.serverapp, "vimrano.asp");
    EXPECT_EQ(services::getsetting("times"), "08:45 09:30");
    EXPECT_EQ(services::config.bellplan, "08:45 09:30");
    EXPECT_EQ(services::getsetting("bheight"), "2048");
    EXPECT_EQ(services::config.langindex, 2);
    EXPECT_EQ(services::getsetting("lang"), "Deutsch");
    EXPECT_TRUE(services::config.bellmuted);
    EXPECT_TRUE(board::pointers.pencilpointer);
    EXPECT_TRUE(services::config.nomathtools);
    EXPECT_TRUE(services::getflag("pencil", false));
    EXPECT_TRUE(services::getflag("nobell", false));
    EXPECT_EQ(form->caption, services::titletext() + " - Atheneum");
    // The link lines, numbered without gaps; the first "=" splits.
    const std::vector<std::pair<std::string, std::string>> stored = {
        {"linkname00", "A"}, {"link00", "http://a.example.org"}, {"linkname01", "-"}, {"link01", ""},
        {"linkname02", "B"}, {"link02", "/usr/bin/x = y"},       {"linkname03", ""},
    };
    for (const auto& [k, v] : stored) EXPECT_EQ(services::getsetting(k), v) << k;
    EXPECT_EQ(linkitems(), (std::vector<std::string>{"A", "-", "B"}));
    // The height changed: the board keeps its size until the next start, and says so.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], services::langtext(115));
}

TEST_F(setupwindow, escclosesanditseditsstayforthenextopening) {
    services::putsetting("school", "Lyceum");
    opensetup([&](mainwindow::linkform* f) {
        f->linkdata[2]->settext("Changed");
        controls::popupsetindex("lng", services::value(0));
        key(f->linkdata[2], Qt::Key_Escape);
        EXPECT_FALSE(f->isVisible());
    });
    EXPECT_EQ(services::getsetting("school"), "Lyceum");
    EXPECT_EQ(services::config.langindex, 1);
    std::ofstream(folder.str() + "/language.txt") << "0:\n";
    opensetup([&](mainwindow::linkform* f) {
        EXPECT_EQ(f->linkdata[2]->text(), "Changed");
        ASSERT_EQ(controls::popupcount("lng"), 10); // the user's table comes last
        EXPECT_EQ(controls::popupitem("lng", 9), "Language.txt");
        EXPECT_EQ(controls::popupindex("lng"), "1"); // the current language again
        // Enter in the links editor is a new line, not the apply.
        f->linktextbox->setFocus();
        f->lastbox = f->linktextbox;
        key(f->linktextbox, Qt::Key_Return);
        EXPECT_TRUE(f->isVisible());
        f->closesetup(false);
    });
    EXPECT_EQ(services::getsetting("school"), "Lyceum");
}

TEST_F(setupwindow, boardmeasuresarechecked) {
    const struct {
        const char *w, *h;
        bool accepted;
    } cases[] = {
        {"512", "512", true},
        {"4096", "2048", true},
        {"511", "4000", false},
        {"4097", "2048", false},
        {"wide", "1024", false},
        {"1024,5", "1024", true},
        // A factorial that has no value or overflows, and a number beyond the double range,
        // read as no number: the message, never an end of the program.
        {"-3!", "1024", false},
        {"1024", "200!", false},
        {"1e999", "1024", false},
        {"", "", false},
        {"5!", "1024", false},
        {"1024", "7!", true},
    };
    for (const auto& c : cases) {
        messages.clear();
        const std::string before = services::getsetting("bwidth");
        opensetup([&](mainwindow::linkform* f) {
            f->linkdata[5]->settext(c.w);
            f->linkdata[6]->settext(c.h);
            f->checkmeasures();
            EXPECT_EQ(!f->isVisible(), c.accepted) << c.w << "x" << c.h;
            if (!c.accepted) {
                ASSERT_EQ(messages.size(), 1u);
                EXPECT_EQ(messages[0],
                          services::langtext(126, services::value(std::string("8388608")), services::value(8)));
                EXPECT_EQ(services::getsetting("bwidth"), before); // nothing written
            }
        });
        if (c.accepted) {
            EXPECT_EQ(services::getsetting("bwidth"), c.w);
        }
    }
}

TEST_F(setupwindow, theonelineboxeskeepasanelength) {
    // A school name of two million characters in the settings, and a page pasted into the
    // timetable box: each box keeps its first characters up to its length, and the apply
    // stores no more than that.
    services::putsetting("school", std::string(2000000, 'S'));
    opensetup([&](mainwindow::linkform* f) {
        EXPECT_EQ(f->linkdata[2]->text(), std::string(mainwindow::maxboxlength, 'S'));
        f->linkdata[7]->settext(std::string(100000, '8'));
        EXPECT_EQ(f->linkdata[7]->text().size(), std::size_t(mainwindow::maxboxlength));
        std::string mixed;
        for (int i = 0; i < 300; ++i) mixed += "\xf0\x9d\x9c\x8b"; // a letter beyond 16 bits
        f->linkdata[3]->settext(mixed);
        EXPECT_EQ(f->linkdata[3]->text(), mixed.substr(0, 4 * (mainwindow::maxboxlength / 2)));
        f->linkdata[5]->settext("-3!");
        f->linkdata[6]->settext("200!");
        QCoreApplication::processEvents();
        screenshot(f, "setupwindow-longnameandfactorials.png");
        f->checkmeasures(); // the measures' message, the window stays
        EXPECT_TRUE(f->isVisible());
        EXPECT_EQ(messages.size(), 1u);
        f->linkdata[5]->settext("1024");
        f->linkdata[6]->settext("1024");
        f->checkmeasures();
    });
    EXPECT_EQ(services::getsetting("school"), std::string(mainwindow::maxboxlength, 'S'));
    EXPECT_EQ(services::config.schoolname.size(), std::size_t(mainwindow::maxboxlength));
}

TEST_F(setupwindow, atmost100linksarestored) {
    std::string text;
    for (int i = 0; i < 101; ++i) text += "L" + std::to_string(i) + " = t" + std::to_string(i) + "\n";
    opensetup([&](mainwindow::linkform* f) {
        f->linktextbox->settext(text);
        f->closesetup(true);
    });
    EXPECT_EQ(services::getsetting("linkname99"), "L99");
    EXPECT_EQ(services::getsetting("link99"), "t99");
    EXPECT_EQ(controls::popupcount("lnk"), 100);
}

TEST(links, menuentries) {
    services::resetsettings();
    const struct {
        int language;
        bool nomath, books;
        std::vector<std::string> titles;
        std::vector<std::string> expected; // "*" stands for the education-site entry, "@" the setup
    } cases[] = {
        {1, false, true, {}, {"@"}},
        {1, false, false, {}, {}},
        {0, false, false, {}, {"*"}},
        {0, false, true, {}, {"*", "-", "@"}},
        {0, true, true, {}, {"@"}},
        {1, false, false, {"A", "-", "-", "B"}, {"A", "-", "B"}},
        {1, false, false, {"-", "A"}, {"A"}},
        {0, false, false, {"A"}, {"*", "-", "A"}},
        {1, false, true, {"A", "-"}, {"A", "-", "@"}},
        {1, false, false, {"A", "", "B"}, {"A"}}, // a gap ends the links
    };
    for (const auto& c : cases) {
        services::config.langindex = c.language;
        services::resetlangtext();
        services::config.nomathtools = c.nomath;
        services::dropsettings("link");
        for (std::size_t i = 0; i < c.titles.size(); ++i) {
            const std::string nn = (i < 10 ? "0" : "") + std::to_string(i);
            services::putsetting("linkname" + nn, c.titles[i]);
            services::putsetting("link" + nn, "target" + nn);
        }
        mainwindow::loadlinks(c.books);
        std::vector<std::string> want;
        for (const std::string& e : c.expected) {
            if (e == "@")
                want.push_back(services::langtext(89));
            else if (e == "*")
                want.push_back(controls::popupitem("lnk", 0)); // its text is ours to choose
            else
                want.push_back(e);
        }
        EXPECT_EQ(linkitems(), want) << c.language << " " << c.titles.size();
        if (!c.expected.empty() && c.expected[0] == "*") {
            EXPECT_NE(controls::popupitem("lnk", 0).find(services::langtext(88)), std::string::npos);
        }
    }
    services::config.nomathtools = false;
    services::config.langindex = 1;
    services::resetlangtext();
    services::resetsettings();
}

TEST(links, addressesgototheopenerasarguments) {
    tempfolder t;
    const std::string program = t.str() + "/tool";
    std::ofstream(program) << "#!/bin/sh\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const std::string plainfile = t.str() + "/notes.txt";
    std::ofstream(plainfile) << "x";
    const struct {
        std::string address;
        bool openersucceeds;
        std::vector<std::vector<std::string>> calls;
        bool result;
    } cases[] = {
        {"  https://a.example.org/x?y=1;rm -rf ~  ",
         true,
         {{"xdg-open", "https://a.example.org/x?y=1;rm -rf ~"}},
         true},
        {"www.example.org", true, {{"xdg-open", "http://www.example.org"}}, true},
        // An address with its own scheme goes to the opener as it is, once.
        {"HTTP://A.ORG", false, {{"xdg-open", "HTTP://A.ORG"}}, false},
        {"mailto:teacher@example.org", true, {{"xdg-open", "mailto:teacher@example.org"}}, true},
        {"tel:+3120123", true, {{"xdg-open", "tel:+3120123"}}, true},
        {"localhost:8080/board", true, {{"xdg-open", "http://localhost:8080/board"}}, true},
        {program, true, {{program}}, true},
        // A program link with arguments: the program, then its words, no shell.
        {program + " -digital", true, {{program, "-digital"}}, true},
        {program + "  -a   b;c  ", true, {{program, "-a", "b;c"}}, true},
        {t.str() + "/missing -digital", true, {}, false},
        {plainfile, true, {{"xdg-open", plainfile}}, true},
        {"-h", false, {{"xdg-open", "http://-h"}}, false},
        {"http://b.example.org", false, {{"xdg-open", "http://b.example.org"}}, false},
    };
    for (const auto& c : cases) {
        fakesystem sys;
        sys.starts = [&](const std::vector<std::string>& argv) { return argv[0] != "xdg-open" || c.openersucceeds; };
        int opened = 0;
        EXPECT_EQ(mainwindow::openaddress(c.address, [&] { ++opened; }), c.result) << c.address;
        EXPECT_EQ(sys.started, c.calls) << c.address;
        EXPECT_EQ(opened, c.result ? 1 : 0) << c.address;
    }
}

TEST_F(setupwindow, thelinkseditorscrollswithitsownbars) {
    opensetup([&](mainwindow::linkform* f) {
        std::string text;
        for (int i = 0; i < 60; ++i)
            text += "Link " + std::to_string(i) + " = http://example.org/" + std::to_string(i) + "\n";
        f->linktextbox->settext(text);
        QCoreApplication::processEvents();
        EXPECT_EQ(controls::textboxmetrics(f->linktextbox).firstline, 0);
        platform::PictureBox* bar = f->scrollbar[0];
        const QPoint middle(bar->width() / 2, bar->height() / 2);
        mouse(bar, QEvent::MouseButtonPress, middle, Qt::LeftButton, Qt::LeftButton);
        mouse(bar, QEvent::MouseButtonRelease, middle, Qt::LeftButton, Qt::NoButton);
        QCoreApplication::processEvents();
        EXPECT_GT(controls::textboxmetrics(f->linktextbox).firstline, 10);
        EXPECT_LT(controls::textboxmetrics(f->linktextbox).firstline, 50);
        screenshot(f, "setupwindow-scrolled.png");
        f->closesetup(false);
    });
}

// A quick tap on an end arrow of either of the links editor's scroll bars (press and release
// arriving together) scrolls one step and leaves no repeat behind, also at the end of the
// range, where the step goes nowhere.
TEST_F(setupwindow, tappedendarrowsofthelinkseditorscrollonestep) {
    bool ran = false;
    opensetup([&](mainwindow::linkform* f) {
        // Wider and longer than the editor by more than a bar's 255 steps, so that every step
        // moves the text and the bars stay where the steps put them.
        std::string text = "Wide = http://example.org/" + std::string(600, 'w');
        for (int i = 0; i < 600; ++i) text += "\nLink " + std::to_string(i) + " = http://example.org/";
        f->linktextbox->settext(text);
        QCoreApplication::processEvents();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !f->transtimer->enabled(); }, 5000));
        struct tapcase {
            int bar, end;
            double from, expected;
        };
        const tapcase cases[] = {
            {0, 1, 100, 101}, {0, 0, 100, 99}, {0, 0, 0, 0}, {0, 1, 255, 255}, // vertical, at the right
            {1, 1, 100, 101}, {1, 0, 100, 99}, {1, 0, 0, 0}, {1, 1, 255, 255}, // horizontal, at the bottom
        };
        for (const tapcase& c : cases) {
            SCOPED_TRACE("bar " + std::to_string(c.bar) + " end " + std::to_string(c.end) + " from " +
                         std::to_string(c.from));
            platform::PictureBox* b = f->scrollbar[std::size_t(c.bar)];
            ASSERT_TRUE(b->isEnabled());
            controls::drawscrollbar(b, c.from, std::nullopt, std::nullopt);
            controls::scrollfrombars(f->linktextbox, f->scrollbar[1], f->scrollbar[0]);
            QCoreApplication::processEvents();
            ASSERT_EQ(controls::scrollbarvalue(b), c.from);
            EXPECT_TRUE(touch::within(touch::tap(b, endarrow(b, c.end)), b));
            EXPECT_EQ(controls::scrollbarvalue(b), c.expected);
            EXPECT_FALSE(controls::scrollbarbusy());
            EXPECT_EQ(runningtimers(f), 0);
        }
        // Nor does anything move on beyond the repeat's first delay.
        const double values[2] = {controls::scrollbarvalue(f->scrollbar[0]), controls::scrollbarvalue(f->scrollbar[1])};
        QTest::qWait(600);
        for (int i = 0; i < 2; ++i) EXPECT_EQ(controls::scrollbarvalue(f->scrollbar[std::size_t(i)]), values[i]);
        ran = true;
    });
    EXPECT_TRUE(ran);
}

// An end arrow of the links editor's bar held by the mouse or a finger, and the press ended in
// each way it can end: lifted on the arrow (the repeat has run on and stops there), released
// over another window, lifted while a modal window that opened during the hold keeps the lift
// away (a finger's lift then reaches the window only as a touch cancel, with no release), the
// finger's touch cancelled, or a modal window coming up while the finger is still down. The
// value stops within one step of the repeat, the bar is let go, nothing repeats on, and a later
// tap on the arrow steps once.
TEST_F(setupwindow, aheldendarrowendsalsowhenitsreleasegoeselsewhere) {
    bool ran = false;
    const std::unique_ptr<QPointingDevice> finger(QTest::createTouchDevice());
    opensetup([&](mainwindow::linkform* f) {
        std::string text;
        for (int i = 0; i < 600; ++i) text += "Link " + std::to_string(i) + " = http://example.org/\n";
        f->linktextbox->settext(text);
        QCoreApplication::processEvents();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !f->transtimer->enabled(); }, 5000));
        platform::PictureBox* b = f->scrollbar[0];
        const struct {
            endrelease where;
            const char* name;
        } cases[] = {
            {endrelease::onthebar, "released on the arrow"},
            {endrelease::anotherwindow, "released over another window"},
            {endrelease::undermodal, "released while a modal window is up"},
            {endrelease::fingeronthebar, "finger lifted on the arrow"},
            {endrelease::fingerundermodal, "finger lifted while a modal window is up"},
            {endrelease::fingercancelled, "finger's touch cancelled"},
            {endrelease::modalwhileheld, "a modal window came up under the finger"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            controls::drawscrollbar(b, 100, std::nullopt, std::nullopt);
            controls::scrollfrombars(f->linktextbox, f->scrollbar[1], f->scrollbar[0]);
            QCoreApplication::processEvents();
            const endhold hold = holdendarrow(
                b, 1, c.where, finger.get(), [b] { return controls::scrollbarvalue(b); },
                [b] { controls::scrollbarup(b); });
            EXPECT_EQ(hold.under, b);
            EXPECT_FALSE(hold.endedbyhand) << "the hold did not end after its press ended";
            ASSERT_GE(hold.atrelease, 104) << "the hold ended before the repeat ran";
            // At most one more step of the repeat after the press ended.
            EXPECT_LE(controls::scrollbarvalue(b) - hold.atrelease, 4);
            EXPECT_FALSE(controls::scrollbarbusy());
            EXPECT_FALSE(controls::scrollbaron(b));
            EXPECT_EQ(b->tag.substr(0, 2), "00") << b->tag;
            // Nothing moves on: the events that were still to come are handled, and the repeat's
            // timer, the one thing that steps the bar by itself, stays stopped after them.
            const double value = controls::scrollbarvalue(b);
            QTest::qWait(100);
            EXPECT_FALSE(controls::scrollbarbusy());
            EXPECT_EQ(controls::scrollbarvalue(b), value);
            // The bar is free: a quick tap on the arrow steps once and lets go.
            EXPECT_TRUE(taparrow(b, 1, finger.get())) << "the tap's press did not end";
            EXPECT_EQ(controls::scrollbarvalue(b), value + 1);
            EXPECT_FALSE(controls::scrollbarbusy());
            EXPECT_FALSE(controls::scrollbaron(b));
        }
        ran = true;
    });
    EXPECT_TRUE(ran);
}

// A value typed into a box and the apply touched straight after, the box never left: the
// typed value is what is applied.
TEST_F(setupwindow, theapplytakesthevaluejusttyped) {
    const struct {
        int box; // the index of `linkdata`, -1 the links editor
        const char* typed;
        const char* setting;
        const char* stored;
    } cases[] = {
        {2, "Atheneum", "school", "Atheneum"},
        {7, "8.45 9h30", "times", "08:45 09:30"},
        {3, "boards.example.net", "site", "boards.example.net"},
        {4, "app.asp", "aspapp", "app.asp"},
        {5, "1024", "bwidth", "1024"},
        {6, "768", "bheight", "768"},
        {-1, "Maths = http://maths.example.org", "link00", "http://maths.example.org"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        opensetup([&](mainwindow::linkform* f) {
            platform::TextBox* box = c.box < 0 ? f->linktextbox : f->linkdata[std::size_t(c.box)];
            f->linkdata[5]->settext("1920");
            f->linkdata[6]->settext("1080");
            box->settext("");
            ASSERT_TRUE(QTest::qWaitForWindowActive(f));
            ASSERT_TRUE(touch::within(touch::tap(box), box));
            ASSERT_EQ(QApplication::focusWidget(), box);
            touch::type(c.typed);
            EXPECT_TRUE(touch::within(touch::tap(f->but[2]), f->but[2]));
            EXPECT_FALSE(f->isVisible()); // applied and closed
        });
        EXPECT_EQ(services::getsetting(c.setting), c.stored);
        // The main window has the focus back before the next opening.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == form.get(); }, 5000));
    }
}

// The server boxes with a school's server as the default: they show the server in use, and only
// a server other than the default is stored as the user's own.
TEST_F(setupwindow, theserverboxesstoreonlyachoiceoftheusersown) {
    mainwindow::schoolserver.defaults = {"boards.school.example:8080", "share.asp"};
    const struct {
        const char* name;
        const char* storedsite; // before the opening
        const char* shown;      // in the host box at the opening
        const char* typed;      // into the host box, nullptr to leave it
        const char* site;       // stored after the apply
        const char* inuse;
    } cases[] = {
        {"left as shown", "", "boards.school.example:8080", nullptr, "", "boards.school.example:8080"},
        {"the former default shows the school's", "boards.vimrano.example.org", "boards.school.example:8080",
         nullptr, "", "boards.school.example:8080"},
        {"emptied", "mine.example", "mine.example", "", "", "boards.school.example:8080"},
        {"the default typed", "mine.example", "mine.example", "BOARDS.school.example:8080", "",
         "boards.school.example:8080"},
        {"a server of the user's own", "", "boards.school.example:8080", " mine.example:81 ", "mine.example:81",
         "mine.example:81"},
        {"the user's own kept", "mine.example", "mine.example", nullptr, "mine.example", "mine.example"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services::putsetting("site", c.storedsite);
        services::putsetting("aspapp", "");
        mainwindow::installlinkform(form.get()); // a fresh window fills its boxes from the settings
        opensetup([&](mainwindow::linkform* f) {
            f->linkdata[5]->settext("1920");
            f->linkdata[6]->settext("1080");
            EXPECT_EQ(f->linkdata[3]->text(), c.shown);
            EXPECT_EQ(f->linkdata[4]->text(), "share.asp");
            EXPECT_NE(f->linkdata[3]->toolTip().toStdString().find("boards.school.example:8080"), std::string::npos);
            if (c.typed) f->linkdata[3]->settext(c.typed);
            f->closesetup(true);
        });
        EXPECT_EQ(services::getsetting("site"), c.site);
        EXPECT_EQ(services::getsetting("aspapp"), "");
        EXPECT_EQ(services::config.serverhost, c.inuse);
        EXPECT_EQ(services::config.serverapp, "share.asp");
    }
    mainwindow::schoolserver = {};
}

TEST_F(setupwindow, movedbooksgettheirmarkersonlyattheapply) {
    namespace fs = std::filesystem;
    const fs::path books = fs::path(folder.str()) / "books";
    for (const char* b : {"Algebra", "Geometry", "notabook"}) fs::create_directories(books / b);
    std::ofstream(books / "Geometry" / "noshow");
    services::folders.ebookfolder = books.string();
    mainwindow::isbookhook = [](const std::string& f) { return f != "notabook"; };
    form->controller->booksshown = true;
    opensetup([&](mainwindow::linkform* f) {
        EXPECT_TRUE(f->but[8]->isVisible());
        EXPECT_EQ(f->shownbooks, "Algebra\t");
        EXPECT_EQ(f->hiddenbooks, "Geometry\t");
        EXPECT_EQ(controls::popupcount("bok"), 4); // two titled separators and the books
        // The user moves both books to the other side.
        f->shownbooks = "Geometry\t";
        f->hiddenbooks = "Algebra\t";
        EXPECT_TRUE(fs::exists(books / "Geometry" / "noshow")); // nothing on disk yet
        f->closesetup(true);
    });
    EXPECT_FALSE(fs::exists(books / "Geometry" / "noshow"));
    EXPECT_TRUE(fs::exists(books / "Algebra" / "noshow"));
    EXPECT_FALSE(fs::exists(books / "notabook" / "noshow"));
    EXPECT_TRUE(form->controller->booksshown);
    EXPECT_EQ(linkitems().back(), services::langtext(89)); // the setup entry ends the links
    mainwindow::isbookhook = nullptr;
    services::folders.ebookfolder.clear();
}

TEST(links, aprogramgetsitsargumentsuntouchedbyashell) {
    tempfolder t;
    const std::string script = t.str() + "/echoargs";
    const std::string out = t.str() + "/args.txt";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << out << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const std::string tricky = "a b; touch " + t.str() + "/pwned $(id)";
    ASSERT_TRUE(mainwindow::runprogram({script, tricky}));
    for (int i = 0; i < 200 && !std::filesystem::exists(out); ++i) QTest::qWait(10);
    QTest::qWait(50);
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, tricky);
    EXPECT_FALSE(std::filesystem::exists(t.str() + "/pwned"));
    EXPECT_FALSE(mainwindow::runprogram({t.str() + "/missing"}));
}

// The four boxes of school name, timetable, server and application read as four boxes: each
// has a frame line of its own, so the boxes are told apart from one another and from the labels.
// With a school name the caption bar shows the whole title, the window's name included: in
// English with a long school name, in every language with a short one.
TEST_F(setupwindow, boxesareframedandthecaptionreads) {
    struct {
        int lang;
        std::string school;
    } cases[] = {{1, "Springfield School"},
                 {0, "Lyceum"},
                 {1, "Lyceum"},
                 {2, "Lyceum"},
                 {3, "Lyceum"},
                 {4, "Lyceum"},
                 {5, "Lyceum"},
                 {6, "Lyceum"},
                 {7, "Lyceum"},
                 {8, "Lyceum"}};
    for (const auto& c : cases) {
        services::config.schoolname = c.school;
        services::putsetting("school", c.school);
        services::config.langindex = c.lang;
        services::resetlangtext();
        opensetup([&](mainwindow::linkform* f) {
            const std::string title = services::titletext() + " - " + c.school + " - " + services::langtext(87);
            EXPECT_EQ(f->cap->tag, "*" + title) << c.lang;
            EXPECT_TRUE(f->cap->toolTip().isEmpty()) << c.lang << ": the title is cut";
            if (c.school != "Springfield School") return;
            screenshot(f, "setupwindow-boxes.png");
            const QImage shot = f->grab().toImage();
            for (int i : {2, 7, 3, 4, 5, 6}) {
                const QRect r = f->linkdata[std::size_t(i)]->geometry().translated(f->toolframe->pos());
                // Along the top and the left edge of each box runs a line darker than the white inside.
                int dark = 0;
                for (int x = r.left() + 2; x < r.right() - 2; ++x)
                    dark += QColor(shot.pixel(x, r.top())).lightness() < 200;
                for (int y = r.top() + 2; y < r.bottom() - 2; ++y)
                    dark += QColor(shot.pixel(r.left(), y)).lightness() < 200;
                EXPECT_EQ(dark, (r.width() - 5) + (r.height() - 5)) << "box " << i;
                EXPECT_EQ(QColor(shot.pixel(r.right() - 3, r.center().y())).lightness(), 255) << "box " << i;
            }
        });
    }
}

TEST(links, theopenerisneverwaitedfor) {
    // A desktop opener that holds on until the test lets it go (at most ten seconds), then
    // reports success: the link's call returns while it still runs, and the window hears of
    // the success later, in the event loop.
    tempfolder t;
    const std::string go = t.str() + "/go", ended = t.str() + "/ended";
    const std::string opener = t.str() + "/xdg-open";
    std::ofstream(opener) << "#!/bin/sh\nn=0\nwhile [ ! -e '" << go
                          << "' ] && [ $n -lt 100 ]; do sleep 0.1; n=$((n+1)); done\n"
                          << "printf '%s' \"$1\" > '" << ended << "'\n";
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(t.str()) + ":" + path);
    mainwindow::openerpatience = 600000; // only the opener's answer counts here
    int opened = 0;
    EXPECT_TRUE(mainwindow::openaddress("mailto:teacher@example.org", [&] { ++opened; }));
    EXPECT_FALSE(std::filesystem::exists(ended)) << "the window waited for the opener";
    EXPECT_EQ(opened, 0);
    std::ofstream(go) << "";
    for (int i = 0; i < 3000 && opened == 0; ++i) QTest::qWait(10);
    EXPECT_EQ(opened, 1);
    std::ifstream in(ended);
    std::string given;
    std::getline(in, given);
    EXPECT_EQ(given, "mailto:teacher@example.org");

    // An opener that stays (until the browser it started ends) counts as opened after a while.
    std::filesystem::remove(go);
    std::filesystem::remove(ended);
    mainwindow::openerpatience = 50;
    opened = 0;
    EXPECT_TRUE(mainwindow::openaddress("https://example.org", [&] { ++opened; }));
    for (int i = 0; i < 3000 && opened == 0; ++i) QTest::qWait(10);
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(std::filesystem::exists(ended)); // still running
    std::ofstream(go) << "";
    for (int i = 0; i < 3000 && !std::filesystem::exists(ended); ++i) QTest::qWait(10);
    QTest::qWait(300);    // the opener's end comes in and its process is let go
    EXPECT_EQ(opened, 1); // told once
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    mainwindow::openerpatience = 3000;
    qputenv("PATH", path);
}
