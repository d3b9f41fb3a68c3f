// The setup window over a real main window, and the links menu it rebuilds.
#include <filesystem>
#include <fstream>
#include <vector>

#include <QTimer>

#include "boardwindow.h"
#include "mainwindow/linkform.h"
#include "mainwindow/links.h"
#include "controls/textscroll.h"
#include "services/langtext.h"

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
        EXPECT_NE(f->linkdata[3]->toolTip().toStdString().find("boards.vimrano.example.org"), std::string::npos);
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
    EXPECT_EQ(services::getsetting("site"), "boards.vimrano.example.org");
    EXPECT_EQ(services::getsetting("aspapp"), "vimrano.asp");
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
        {"linkname02", "B"}, {"link02", "/usr/bin/x = y"},        {"linkname03", ""},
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
        {"512", "512", true},   {"4096", "2048", true},  {"511", "4000", false},
        {"4097", "2048", false}, {"wide", "1024", false}, {"1024,5", "1024", true},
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
                EXPECT_EQ(messages[0], services::langtext(126, services::value(std::string("8388608")),
                                                          services::value(8)));
                EXPECT_EQ(services::getsetting("bwidth"), before); // nothing written
            }
        });
        if (c.accepted) { EXPECT_EQ(services::getsetting("bwidth"), c.w); }
    }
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
            if (e == "@") want.push_back(services::langtext(89));
            else if (e == "*") want.push_back(controls::popupitem("lnk", 0)); // its text is ours to choose
            else want.push_back(e);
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
        {"  https://a.example.org/x?y=1;rm -rf ~  ", true, {{"xdg-open", "https://a.example.org/x?y=1;rm -rf ~"}}, true},
        {"www.example.org", true, {{"xdg-open", "http://www.example.org"}}, true},
        {"HTTP://A.ORG", false, {{"xdg-open", "HTTP://A.ORG"}, {"xdg-open", "http://HTTP://A.ORG"}}, false},
        {program, true, {{program}}, true},
        {plainfile, true, {{"xdg-open", plainfile}}, true},
        {"-h", false, {{"xdg-open", "http://-h"}}, false},
        {"http://b.example.org", false, {{"xdg-open", "http://b.example.org"}}, false},
    };
    for (const auto& c : cases) {
        std::vector<std::vector<std::string>> calls;
        mainwindow::launcher = [&](const std::vector<std::string>& argv) {
            calls.push_back(argv);
            return argv.size() == 1 || c.openersucceeds;
        };
        EXPECT_EQ(mainwindow::openaddress(c.address), c.result) << c.address;
        EXPECT_EQ(calls, c.calls) << c.address;
    }
    mainwindow::launcher = nullptr;
}

TEST_F(setupwindow, thelinkseditorscrollswithitsownbars) {
    opensetup([&](mainwindow::linkform* f) {
        std::string text;
        for (int i = 0; i < 60; ++i) text += "Link " + std::to_string(i) + " = http://example.org/" + std::to_string(i) + "\n";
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
