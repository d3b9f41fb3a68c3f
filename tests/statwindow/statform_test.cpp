// The statistics window on the offscreen platform: layout, settings, closing and reopening,
// the dispatch of its buttons, the data text aids, the charts and the stamp.
#include "statwindow/statform.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QApplication>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include "../services/fakekolvex.h"
#include "board/bitmaps.h"
#include "board/stamp.h"
#include "board/undo.h"
#include "controls/buttons.h"
#include "controls/scrollbars.h"
#include "controls/textscroll.h"
#include "services/globals.h"
#include "services/kbframes.h"
#include "services/kblink.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/settings.h"
#include "statanalyses/analysisbuttons.h"
#include "statanalyses/statbuttons.h"
#include "statwindow/statport.h"
#include "support/freshboard.h"
#include "support/privateruntime.h"
#include "support/tempfolder.h"
#include "support/toolwindowfixture.h"
#include "support/endarrows.h"
#include "support/touch.h"

using statwindow::statform;

namespace {

class statwindowtest : public toolwindowfixture<statform> {
protected:
    void SetUp() override {
        toolwindowfixture<statform>::SetUp();
        services::folders.datafolder = data.str();
        services::config.langindex = 1;
        services::resetlangtext();
        services::messages.showmessagehook = [this](int kind, const std::string& text, const std::string&) {
            messages.push_back(text);
            return answer;
        };
        statwindow::buttons = {
            [this](statform&, int index) { analysed.push_back(index); },
            [](statform& form, int index) { statanalyses::statbuttons(form, index); },
        };
    }
    void TearDown() override {
        toolwindowfixture<statform>::TearDown();
        statwindow::buttons = {};
        services::messages.showmessagehook = nullptr;
        services::folders = {};
        services::config = {};
        services::measures = {};
        services::pen = {};
        services::resetlangtext();
    }
    // The window as the tool button opens it, not modal so the test goes on.
    statform& start() {
        statform& w = open();
        QApplication::processEvents();
        return w;
    }
    void typedata(statform& w, const std::string& text) {
        w.statdata->settext(text);
        QApplication::processEvents();
    }
    std::string laststatdata() const {
        std::ifstream in(data.path / "laststatdata.txt", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void writelaststatdata(const std::string& bytes) {
        std::ofstream out(data.path / "laststatdata.txt", std::ios::binary);
        out << bytes;
    }
    // A finger on a control: press and release back to back at its centre, delivered to the
    // widget that lies there in the shown window, which must be the control itself.
    void touch(statform& w, QWidget* control) {
        const QPoint at = control->mapTo(&w, QPoint(control->width() / 2, control->height() / 2));
        QWidget* under = w.childAt(at);
        ASSERT_EQ(under, control) << "the control lies uncovered at its place";
        const QPoint local = under->mapFrom(&w, at);
        QTest::mousePress(under, Qt::LeftButton, {}, local);
        QTest::mouseRelease(under, Qt::LeftButton, {}, local);
        QApplication::processEvents();
    }
    void shot(const std::string& name) {
        QApplication::processEvents();
        screenshot("statform-" + name + ".png");
    }

    tempfolder data;
    std::vector<std::string> messages;
    std::vector<int> analysed;
    bool answer = false;
};

TEST_F(statwindowtest, opensatitsdesignedsizeandplaces) {
    statform& w = start();
    EXPECT_EQ(w.width(), statwindow::statwidth);
    EXPECT_EQ(w.height(), statwindow::statheight);
    EXPECT_EQ(w.statdata->geometry(), QRect(34, 28, 377, 675));
    EXPECT_EQ(w.knoppenframe[0]->geometry(), QRect(411, 28, 165, 681));
    EXPECT_EQ(w.statana->geometry(), QRect(576, 28, 484, 675));
    EXPECT_EQ(w.knop[25]->geometry(), QRect(108, 642, 53, 33));
    // The edit panel shows first, with its own tab greyed; the data text is editable.
    EXPECT_TRUE(w.knoppenframe[2]->isVisibleTo(&w));
    EXPECT_FALSE(w.knoppenframe[0]->isVisibleTo(&w));
    for (int own : {28, 29, 32}) EXPECT_FALSE(w.knop[std::size_t(own)]->isEnabled()) << own;
    EXPECT_TRUE(w.knop[33]->isEnabled());
    EXPECT_FALSE(w.statdata->isReadOnly());
    // Captions: the title, no empty part for a missing school name, text 211.
    EXPECT_EQ(w.windowTitle().toStdString(), services::titletext() + " - " + services::langtext(211));
    EXPECT_EQ(w.knop[49]->tag, "920" + services::langtext(352) + "/1");
    EXPECT_EQ(w.knop[28]->tag, w.knop[26]->tag.substr(0, 3) + services::langtext(242));
    shot("edit-panel");
    w.showpanel(0);
    shot("analyse-panel");
    w.showpanel(1);
    EXPECT_TRUE(w.statdata->isReadOnly());
    shot("tests-panel");
}

TEST_F(statwindowtest, asmallscreengivesamessageandnowindow) {
    services::measures.screenpixelsx = 1024;
    services::measures.screenpixelsy = 768;
    statwindow::statentry().show();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], services::langtext(362));
    EXPECT_FALSE(statwindow::statslot.loaded());
    services::measures.screenpixelsx = 1280;
    services::measures.screenpixelsy = 800;
    EXPECT_TRUE(statwindow::windowfits());
}

TEST_F(statwindowtest, fadesinin43ticks) {
    statform& w = start();
    services::pen.fadealpha = 0;
    std::vector<int> steps;
    int ticks = 0;
    while (services::pen.fadealpha < 230 && ticks < 100) {
        const int before = services::pen.fadealpha;
        w.fadetick();
        steps.push_back(services::pen.fadealpha - before);
        ++ticks;
    }
    EXPECT_EQ(ticks, 43);
    EXPECT_EQ(services::pen.fadealpha, 230);
    EXPECT_EQ(std::vector<int>(steps.begin(), steps.begin() + 5), (std::vector<int>{15, 14, 14, 13, 12}));
}

TEST_F(statwindowtest, classcountsettingisboundedandrounded) {
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {{nullptr, "10"}, {"40", "25"}, {"2.5", "5"}, {"abc", "5"}, {"12", "12"}};
    for (const auto& c : cases) {
        services::settings.settingsstore = "\t";
        if (c.stored) services::putsetting("s.21", c.stored);
        window.reset();
        statform& w = start();
        EXPECT_EQ(w.klassen->text(), c.shown) << (c.stored ? c.stored : "missing");
    }
}

TEST_F(statwindowtest, fieldsflagsanddatasurviveacloseandanewrun) {
    statform& w = start();
    typedata(w, "1 2\r\n3 4.5");
    w.kolom[2]->settext("1");
    w.sdata[4]->settext("5");
    w.sdata[6]->settext("2");
    w.decimalcomma = true;
    w.closestatform();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(laststatdata(), "sep=,\r\n\"1\",\"2\"\r\n\"3\",\"4,5\"\r\n");
    EXPECT_EQ(services::getsetting("s.13"), "");
    EXPECT_EQ(services::getsetting("s.15"), "1");
    EXPECT_EQ(services::getsetting("s.04"), "5");
    EXPECT_EQ(services::getsetting("s.20"), "-1");

    // A new run of the program: a new window reads the file and the settings.
    window.reset();
    statform& again = start();
    EXPECT_EQ(again.statdata->text(), "1  2.0 \n3  4.5 \n");
    EXPECT_EQ(again.kolom[2]->text(), "1");
    EXPECT_EQ(again.sdata[4]->text(), "5");
    EXPECT_EQ(again.sdata[6]->text(), "2");
    EXPECT_TRUE(again.decimalcomma);
    EXPECT_TRUE(controls::buttonstate(again.knop[48]));
    EXPECT_FALSE(controls::buttonstate(again.knop[47]));
}

TEST_F(statwindowtest, escandaltf4closewithsaving) {
    for (const bool alt : {false, true}) {
        statform& w = start();
        typedata(w, alt ? "7" : "8");
        if (alt)
            QTest::keyClick(w.statdata, Qt::Key_F4, Qt::AltModifier);
        else
            QTest::keyClick(w.statdata, Qt::Key_Escape);
        EXPECT_FALSE(w.isVisible()) << alt;
        EXPECT_EQ(laststatdata(), alt ? "sep=,\r\n\"7\"\r\n" : "sep=,\r\n\"8\"\r\n");
        window.reset();
    }
}

TEST_F(statwindowtest, asecondopeningrenewscaptionsandreadsnosettings) {
    statform& w = start();
    w.closestatform();
    services::putsetting("s.13", "9");
    services::config.langindex = 0; // another language in between
    services::resetlangtext();
    w.show();
    QApplication::processEvents();
    EXPECT_EQ(w.kolom[0]->text(), "");
    EXPECT_EQ(w.knop[38]->tag, "920" + services::langtext(99));
    EXPECT_TRUE(w.kbfirst);
    EXPECT_EQ(w.alpha(), 0); // fading in from transparent
}

TEST_F(statwindowtest, ashowingpaintsitscaptionsinstepsthewindowsloopturningbetween) {
    // The captions and labels of a showing take longer than a frame on a loaded machine: the
    // window's loop turns between their steps. A zero timer sees at each turn how far the
    // captions are renewed (another language makes each one change).
    statform& w = start();
    w.closestatform();
    QApplication::processEvents();
    services::config.langindex = 0;
    services::resetlangtext();
    std::vector<std::string> before;
    for (auto* k : w.knop) before.push_back(k->tag);
    std::vector<std::vector<std::string>> turns;
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&] {
        std::vector<std::string> tags;
        for (auto* k : w.knop) tags.push_back(k->tag);
        turns.push_back(tags);
    });
    turn.start(0);
    w.show();
    turn.stop();
    std::vector<std::string> after;
    for (auto* k : w.knop) after.push_back(k->tag);
    ASSERT_NE(after, before) << "the other language renews the captions";
    EXPECT_EQ(w.knop[38]->tag, "920" + services::langtext(99));
    // Some turn came with part of the captions renewed and part not yet.
    bool partway = false;
    for (const auto& tags : turns) {
        int renewed = 0, waiting = 0;
        for (std::size_t i = 0; i < tags.size(); ++i) {
            if (after[i] == before[i]) continue;
            ++(tags[i] == after[i] ? renewed : waiting);
        }
        partway = partway || (renewed > 0 && waiting > 0);
    }
    EXPECT_TRUE(partway) << turns.size() << " turns of the loop during the showing, none between its captions";
}

TEST_F(statwindowtest, keyboardbuttonconfiguresfirstthentoggles) {
    privateruntime runtime;
    {
        fakekolvex keyboard(services::kbsocketpath());
        keyboard.serve();
        for (int i = 0; i < 400 && !keyboard.listening(); ++i) QThread::msleep(5);
        statform& w = start();
        w.lastbox = w.klassen;
        w.kb[2]->click();
        ASSERT_FALSE(keyboard.received().empty());
        EXPECT_NE(keyboard.received().back().find("keyboard:7;"), std::string::npos) << keyboard.received().back();
        EXPECT_FALSE(w.kbfirst);
        w.kb[2]->click();
        EXPECT_EQ(keyboard.received().back(), "Etoggle");
        EXPECT_EQ(w.focusWidget(), w.klassen); // the keyboard types into the last field
        w.closestatform();
        EXPECT_EQ(keyboard.received().back(), "Ehide");
        // After each opening the first press configures again, even with the program running.
        w.show();
        QApplication::processEvents();
        w.kb[0]->click();
        EXPECT_NE(keyboard.received().back().find("keyboard:7;"), std::string::npos) << keyboard.received().back();
        window.reset();
    }
}

TEST_F(statwindowtest, dispatchwithanemptydatatext) {
    statform& w = start();
    w.clearchart();
    w.statana->surface.pset(5, 5, 0xFF);
    w.lastbox = w.sdata[4];
    w.knopclick(10); // sort
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], services::langtext(324));
    EXPECT_EQ(w.statana->surface.point(5, 5), 0xFF); // the chart stays
    EXPECT_TRUE(analysed.empty());

    const int parses = w.parsecount;
    w.knopclick(17); // z-test: runs on the typed values, no parse
    EXPECT_EQ(analysed, std::vector<int>{17});
    EXPECT_EQ(w.parsecount, parses);

    messages.clear();
    w.knopclick(36); // insert columns parses first: no data, no mode
    EXPECT_EQ(messages, std::vector<std::string>{services::langtext(324)});
    EXPECT_FALSE(w.insertcolmode);
    EXPECT_FALSE(w.insertwarned);

    messages.clear();
    w.knopclick(28); // the own tab of a panel does nothing
    EXPECT_TRUE(w.knoppenframe[2]->isVisibleTo(&w));
    w.knopclick(25); // the tests tab switches without parsing
    EXPECT_TRUE(w.knoppenframe[1]->isVisibleTo(&w));
    EXPECT_EQ(messages.size(), 1u); // "No data." only for the own tab, which parses first
    w.knopclick(54);
    w.knopclick(-1);
}

TEST_F(statwindowtest, columnmodesandthefocus) {
    statform& w = start();
    typedata(w, "1 2 3");
    w.lastbox = w.kolom[0];
    w.knopclick(36);
    EXPECT_TRUE(w.insertcolmode);
    EXPECT_TRUE(controls::buttonstate(w.knop[36]));
    EXPECT_EQ(messages, std::vector<std::string>{services::langtext(325)});
    w.knopclick(37);
    EXPECT_TRUE(w.deletecolmode);
    EXPECT_FALSE(w.insertcolmode);
    EXPECT_FALSE(controls::buttonstate(w.knop[36]));
    w.knopclick(37);
    w.knopclick(36); // the hint only once a run
    EXPECT_EQ(messages.size(), 2u);
    // Any other button ends the mode and repaints the toggle off before its action.
    w.knopclick(33);
    EXPECT_FALSE(w.insertcolmode);
    EXPECT_FALSE(controls::buttonstate(w.knop[36]));
    EXPECT_TRUE(w.knoppenframe[0]->isVisibleTo(&w));
    w.knopclick(30);
    w.lastbox = w.klassen;
    w.knopclick(35); // reformat: the parse rewrites the text aligned
    EXPECT_EQ(w.statdata->text(), "1  2  3 \n");
    EXPECT_EQ(w.focusWidget(), w.klassen); // typing goes on in the field that had the focus
}

TEST_F(statwindowtest, statbuttonsboundseparatorsandtabs) {
    statform& w = start();
    typedata(w, "1 2");
    ASSERT_TRUE(w.parsedata(std::nullopt, false));
    w.fivenumberchart({1, 2, 3, 4, 5, 9});
    const std::string text = w.statdata->text();
    const QImage chart = w.statana->surface.image().copy();
    // Outside 0..53 nothing happens at all.
    for (const int index : {54, 100, -1, -32768}) statanalyses::statbuttons(w, index);
    EXPECT_TRUE(messages.empty());
    // Tabs change neither the data nor the chart; the own tabs and 35 do nothing here.
    for (const int index : {25, 26, 30, 28, 29, 32, 35}) statanalyses::statbuttons(w, index);
    EXPECT_EQ(w.statdata->text(), text);
    EXPECT_EQ(w.statana->surface.image(), chart);
    EXPECT_TRUE(w.knoppenframe[2]->isVisibleTo(&w));

    // The separators: exactly one drawn on, the choice kept in the flag.
    statanalyses::statbuttons(w, 48);
    EXPECT_TRUE(w.decimalcomma);
    EXPECT_TRUE(controls::buttonstate(w.knop[48]));
    EXPECT_FALSE(controls::buttonstate(w.knop[47]));
    for (int twice = 0; twice < 2; ++twice) {
        statanalyses::statbuttons(w, 47);
        EXPECT_FALSE(w.decimalcomma);
        EXPECT_TRUE(controls::buttonstate(w.knop[47]));
        EXPECT_FALSE(controls::buttonstate(w.knop[48]));
    }
    EXPECT_EQ(w.datatocsv(), "sep=,\r\n\"1\",\"2\"\r\n");

    // The remove button with one boxplot: the chart is cleared and stays empty.
    statanalyses::statbuttons(w, 45);
    EXPECT_TRUE(w.boxplotstack[0].empty());
    EXPECT_FALSE(w.knop[45]->isVisibleTo(&w));
    EXPECT_EQ(w.statana->surface.point(240, 60), platform::white);
}

TEST_F(statwindowtest, insertanddeleteattheclick) {
    statform& w = start();
    typedata(w, "1 2 3");
    w.insertcolmode = true;
    w.statdatamousedown(1);
    EXPECT_EQ(w.statdata->text(), "1  X  2  3 \n");
    EXPECT_TRUE(w.columnedited);
    w.statdatamouseup();
    EXPECT_FALSE(w.columnedited);

    typedata(w, "1 2 3");
    w.statdatamousedown(3); // typed edits are parsed first and survive
    EXPECT_EQ(w.statdata->text(), "1  2  X  3 \n");
    w.statdatamousedown(int(w.statdata->text().find('2')) + 0); // before the 2: a new column 2
    EXPECT_EQ(w.statdata->text(), "1  X  2  X  3 \n");

    messages.clear();
    typedata(w, "12 3");
    w.statdatamousedown(1);
    EXPECT_EQ(messages, std::vector<std::string>{services::langtext(336)});
    EXPECT_EQ(w.statdata->text(), "12 3");

    // Typed past the last column: the insert adds empty columns, never reads outside.
    typedata(w, "1 2\r\n3 4 5 6 7");
    w.parsedata(std::nullopt, false);
    const std::string before = w.statdata->text();
    w.statdata->settext("1 2\n3 4 5 6 7 8 9");
    w.statdatamousedown(int(w.statdata->text().size()));
    EXPECT_EQ(w.statmatrix.size(), 8u);

    w.insertcolmode = false;
    w.deletecolmode = true;
    messages.clear();
    typedata(w, "1  2 3");
    w.statdatamousedown(2);
    EXPECT_EQ(messages, std::vector<std::string>{services::langtext(337)});
    w.statdatamousedown(0);
    EXPECT_EQ(w.statdata->text(), "2  3 \n");
    w.statdatamousedown(3);
    EXPECT_EQ(w.statdata->text(), "2 \n");
    w.statdatamousedown(0); // the only column: no data left
    EXPECT_EQ(w.statdata->text(), "");
}

TEST_F(statwindowtest, examplesloadafterconfirmation) {
    statform& w = start();
    typedata(w, "1 2");
    answer = false;
    w.loadexample(1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("/(" + services::langtext(356) + ")"), std::string::npos);
    EXPECT_EQ(w.statdata->text(), "1  2 \n");

    answer = true;
    w.sdata[0]->settext("100");
    w.knopclick(50);
    ASSERT_EQ(w.statmatrix.size(), 3u);
    EXPECT_EQ(w.statmatrix[0].size(), 16u);
    EXPECT_EQ(w.statmatrix[0][0], 485);
    EXPECT_EQ(w.statmatrix[2][15], 0);
    const char* presets[6] = {"1", "2", "1", "2", "1", "3"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(w.kolom[std::size_t(i)]->text(), presets[i]) << i;
    EXPECT_EQ(w.sdata[4]->text(), "5");
    EXPECT_EQ(w.sdata[0]->text(), "");

    w.knopclick(49);
    ASSERT_EQ(w.statmatrix.size(), 18u);
    EXPECT_EQ(w.statmatrix[0].size(), 310u);
    EXPECT_EQ(w.statmatrix[0][0], 1706);
    EXPECT_EQ(w.statmatrix[0][309], 2015);
    int missing = 0;
    double lo = 1e9, hi = -1e9;
    for (std::size_t c = 1; c < 18; ++c)
        for (const double v : w.statmatrix[c]) {
            if (v >= statwindow::emptycell)
                ++missing;
            else
                lo = std::min(lo, v), hi = std::max(hi, v);
        }
    EXPECT_EQ(missing, 10);
    EXPECT_GE(lo, -7);
    EXPECT_LE(hi, 22.3);
    EXPECT_EQ(w.kolom[0]->text(), "6");
    EXPECT_EQ(w.kolom[3]->text(), "");
    EXPECT_EQ(w.kolom[4]->text(), "13");
    w.loadexample(2); // no such set
    shot("example-loaded");
}

TEST_F(statwindowtest, parsecacheandstaleflags) {
    statform& w = start();
    typedata(w, "1 2");
    const int n = w.parsecount;
    EXPECT_TRUE(w.parsedata(std::nullopt, false));
    EXPECT_TRUE(w.parsedata(std::nullopt, false));
    EXPECT_EQ(w.parsecount, n + 1);

    w.kolom[2]->settext("1");
    w.sdata[6]->settext("4");
    EXPECT_FALSE(w.sample1stale); // a typed value counts as current
    EXPECT_EQ(w.knop[15]->tag[1], '2');
    typedata(w, "1 2 3");
    EXPECT_TRUE(w.sample1stale);
    EXPECT_EQ(w.knop[15]->tag[1], '7');
    EXPECT_FALSE(w.sample2stale); // no columns for sample 2
    w.sdata[5]->settext("1");
    EXPECT_EQ(w.knop[15]->tag[1], '2');
}

TEST_F(statwindowtest, getcolumnsmodes) {
    statform& w = start();
    typedata(w, "1 X 3\r\nX 5 X\r\n7 8 X");
    ASSERT_TRUE(w.parsedata(std::nullopt, false));
    statwindow::table t(1);
    EXPECT_EQ(w.getcolumns(t, 0, std::nullopt, std::nullopt, true), 1);
    EXPECT_EQ(t[0], (std::vector<double>{1, 7}));
    t.assign(2, {});
    EXPECT_EQ(w.getcolumns(t, 0, 1, std::nullopt, false), 0);
    EXPECT_EQ(t[1], (std::vector<double>{8}));
    EXPECT_EQ(w.getcolumns(t, 0, 1, std::nullopt, true), 2);
    EXPECT_EQ(t[0], (std::vector<double>{1, 0, 7})); // a row with only a frequency gives 0
    t.assign(3, {});
    EXPECT_EQ(w.getcolumns(t, 0, 1, 2, true), 2);
    EXPECT_EQ(w.getcolumns(t, 5, std::nullopt, std::nullopt, true), -1);
    typedata(w, "X 1");
    ASSERT_TRUE(w.parsedata(std::nullopt, false));
    t.assign(1, {});
    EXPECT_EQ(w.getcolumns(t, 0, std::nullopt, std::nullopt, true), -1);
}

TEST_F(statwindowtest, wheelstepandscrolledtext) {
    statform& w = start();
    std::string text;
    for (int i = 0; i < 200; ++i) text += std::to_string(i) + " " + std::to_string(i * i) + "\r\n";
    typedata(w, text);
    w.parsedata(std::nullopt, false);
    QApplication::processEvents();
    w.scrollwheel(1, -1);
    EXPECT_EQ(controls::scrollbarvalue(w.scrollbar[1]), 10);
    w.scrollwheel(1, 1);
    w.scrollwheel(1, 1);
    EXPECT_EQ(controls::scrollbarvalue(w.scrollbar[1]), 0);
    for (int i = 0; i < 5; ++i) w.scrollwheel(1, -1);
    QApplication::processEvents();
    shot("data-scrolled");
}

TEST_F(statwindowtest, anendarrowheldkeepsscrollinguntilrelease) {
    statform& w = start();
    std::string text;
    for (int i = 0; i < 300; ++i) text += std::to_string(i) + "\r\n";
    typedata(w, text);
    w.parsedata(std::nullopt, false);
    QApplication::processEvents();
    platform::PictureBox* bar = w.scrollbar[1];
    const double bottom = bar->height() - 5;
    bar->mousedown(1, 0, 10, bottom); // the lower end arrow
    EXPECT_EQ(controls::scrollbarvalue(bar), 1);
    // The auto-repeat runs on its timer and the text follows it, the window handling events.
    bool moved = false;
    for (int i = 0; i < 300 && !moved; ++i) {
        QTest::qWait(10);
        moved = controls::scrollbarvalue(bar) > 5 && w.statdata->cursorForPosition(QPoint(2, 2)).blockNumber() > 0;
    }
    EXPECT_TRUE(moved) << controls::scrollbarvalue(bar);
    bar->mouseup(1, 0, 10, bottom);
    const double stopped = controls::scrollbarvalue(bar);
    QTest::qWait(200);
    EXPECT_EQ(controls::scrollbarvalue(bar), stopped);
    EXPECT_FALSE(controls::scrollbarbusy());
    // The corner square does nothing to the text; its release gives the focus back.
    const int first = w.statdata->cursorForPosition(QPoint(2, 2)).blockNumber();
    w.lastbox = w.klassen;
    EXPECT_FALSE(w.scrollbar[2]->mousedown);
    w.scrollbar[2]->mouseup(1, 0, 5, 5);
    EXPECT_EQ(w.statdata->cursorForPosition(QPoint(2, 2)).blockNumber(), first);
    EXPECT_EQ(w.focusWidget(), w.klassen);
}

// A quick tap on an end arrow of either of the data's scroll bars (press and release arriving
// together) scrolls one step and leaves no repeat behind, also at the end of the range, where
// the step goes nowhere.
TEST_F(statwindowtest, tappedendarrowsscrollonestep) {
    statform& w = start();
    // Wider and longer than the box by more than a bar's 255 steps, so that every step moves
    // the text and the bars stay where the steps put them.
    std::string text = std::string(600, '7') + "\r\n";
    for (int i = 0; i < 600; ++i) text += std::to_string(i) + "\r\n";
    typedata(w, text);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.transtimer->enabled(); }, 5000));
    struct tapcase {
        int bar, end;
        double from, expected;
    };
    const tapcase cases[] = {
        {0, 1, 100, 101}, {0, 0, 100, 99}, {0, 0, 0, 0}, {0, 1, 255, 255}, // horizontal
        {1, 1, 100, 101}, {1, 0, 100, 99}, {1, 0, 0, 0}, {1, 1, 255, 255}, // vertical
    };
    for (const tapcase& c : cases) {
        SCOPED_TRACE("bar " + std::to_string(c.bar) + " end " + std::to_string(c.end) + " from " +
                     std::to_string(c.from));
        platform::PictureBox* b = w.scrollbar[std::size_t(c.bar)];
        ASSERT_TRUE(b->isEnabled());
        controls::drawscrollbar(b, c.from, std::nullopt, std::nullopt);
        controls::scrollfrombars(w.statdata, w.scrollbar[0], w.scrollbar[1]);
        QApplication::processEvents();
        ASSERT_EQ(controls::scrollbarvalue(b), c.from);
        EXPECT_TRUE(touch::within(touch::tap(b, endarrow(b, c.end)), b));
        EXPECT_EQ(controls::scrollbarvalue(b), c.expected);
        EXPECT_FALSE(controls::scrollbarbusy());
        EXPECT_EQ(runningtimers(&w), 0);
    }
    // Nor does anything move on beyond the repeat's first delay.
    const double values[2] = {controls::scrollbarvalue(w.scrollbar[0]), controls::scrollbarvalue(w.scrollbar[1])};
    QTest::qWait(600);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(controls::scrollbarvalue(w.scrollbar[std::size_t(i)]), values[i]);
}

// A value typed into a field and a button touched straight after, the field never left: the
// button's action reads the typed value, and the field keeps it. Every field, with a button of
// its own panel that goes through the dispatch.
TEST_F(statwindowtest, atouchedbuttonactsonthevaluejusttyped) {
    std::string seen;
    platform::TextBox* field = nullptr;
    int acted = -1;
    auto record = [&](statform&, int index) {
        acted = index;
        seen = field ? field->text() : "";
    };
    statwindow::buttons = {record, record};
    statform& w = start();
    typedata(w, "1 2\r\n3 4");
    struct typedcase {
        platform::TextBox* field;
        int panel, button;
    };
    std::vector<typedcase> cases;
    for (int i = 0; i < 2; ++i) cases.push_back({w.kolom[std::size_t(i)], 0, 1});
    cases.push_back({w.lgrens, 0, 1});
    for (int i = 2; i < 6; ++i) cases.push_back({w.kolom[std::size_t(i)], 1, 21});
    for (int i = 0; i < 13; ++i) cases.push_back({w.sdata[std::size_t(i)], 1, 21});
    cases.push_back({w.klassen, 2, 0});
    cases.push_back({w.sdata[13], 2, 0});
    for (const typedcase& c : cases) {
        field = c.field;
        SCOPED_TRACE(c.field->name + "(" + std::to_string(c.field->index) + ")");
        w.showpanel(c.panel);
        c.field->settext("");
        QApplication::processEvents();
        ASSERT_TRUE(touch::within(touch::tap(c.field), c.field));
        ASSERT_EQ(QApplication::focusWidget(), c.field);
        touch::type("17.5");
        acted = -1;
        EXPECT_TRUE(touch::within(touch::tap(w.knop[std::size_t(c.button)]), w.knop[std::size_t(c.button)]));
        EXPECT_EQ(acted, c.button);
        EXPECT_EQ(seen, "17.5");
        EXPECT_EQ(c.field->text(), "17.5");
    }
}

TEST_F(statwindowtest, regressionchartandlegend) {
    statform& w = start();
    w.clearchart();
    statwindow::regressionstats st;
    st.n = 2;
    st.meanx = 2;
    st.meany = 3;
    st.sdx = 1;
    st.sdy = 2;
    st.r = 1;
    st.slope = 2;
    st.intercept = -1;
    w.regressionchart({{1, 3}, {1, 5}}, st);
    const platform::Surface& p = w.statana->surface;
    const int W = p.width() - 16, H = p.height() - 16;
    // The two points in the corners of the plot area: blue discs.
    EXPECT_EQ(p.point(7 + 1, H + 6 - 1), 0xFF0000);
    EXPECT_EQ(p.point(7 + W - 1, 6 + 1), 0xFF0000);
    EXPECT_TRUE(w.legenda->isVisibleTo(&w));
    for (const char* part :
         {"n<sub> </sub> = 2|", "|r<sub> </sub> = 1|", "|r<sup>2</sup> = 1|", "|y<sub> </sub> = 2\u2022x - 1"})
        EXPECT_NE(w.legendtext.find(part), std::string::npos) << part;
    shot("regression-chart");
    // The legend dragged: kept inside the chart.
    w.legenda->mousedown(1, 0, 10, 10);
    w.legenda->mousemove(1, 0, -500, -500);
    w.legenda->mouseup(1, 0, -500, -500);
    EXPECT_EQ(w.legenda->pos(), QPoint(0, 0));
    w.legenda->mousedown(1, 0, 10, 10);
    w.legenda->mousemove(1, 0, 2000, 2000);
    EXPECT_EQ(w.legenda->x(), w.statana->width() - w.legenda->width() - 2);
    w.legenda->mousemove(1, 0, -200, -100);
    shot("legend-dragged");

    messages.clear();
    w.regressionchart({{1, 1}, {1, 5}}, st);
    EXPECT_EQ(messages, std::vector<std::string>{services::langtext(243)});
}

// No line of the legend touches the box's left frame: its first line ("n = 310") begins a
// blank's width in, as the lines after it do.
TEST_F(statwindowtest, thelegendslinesstandclearoftheboxsframe) {
    statform& w = start();
    w.clearchart();
    statwindow::table cum(2);
    for (int i = 0; i < 8; ++i) {
        cum[0].push_back(2 + 5 * i);
        cum[1].push_back(5 + 12.5 * i);
    }
    w.normalchart(cum, statwindow::normalstats{19.5, 9.5, 10, 310, 65, 95, 0.42});
    ASSERT_TRUE(w.legenda->isVisibleTo(&w));
    ASSERT_EQ(w.legendtext.rfind("n = 310|", 0), 0u) << w.legendtext;
    const platform::Surface& l = w.legenda->surface;
    const int back = l.point(l.width() / 2, l.height() - 2);
    // The box's inside along its left edge: the background only, up to half a character in.
    const int clear = l.textwidth("#") / 2;
    int ink = 0;
    for (int y = 1; y < l.height() - 1; ++y)
        for (int x = 1; x <= clear; ++x) ink += l.point(x, y) != back;
    EXPECT_EQ(ink, 0) << "the legend's text touches its frame";
    shot("legend-n310");
}

TEST_F(statwindowtest, axisloopsendforvaluesbeyondthestepprecision) {
    statform& w = start();
    statwindow::regressionstats st;
    st.slope = 1;
    w.regressionchart({{9999999999999980.0, 9999999999999990.0}, {9999999999999980.0, 9999999999999990.0}}, st);
    w.normalchart({{9999999999999980.0, 9999999999999990.0}, {20, 80}},
                  statwindow::normalstats{9999999999999985.0, 4, 5, 2, 50, 100, -1});
    w.drawchart({{9999999999999981.0, 9999999999999987.0}, {2, 3}}, 9999999999999978.0, 9999999999999990.0, false,
                false, statwindow::normalstats{});
    SUCCEED();
}

TEST_F(statwindowtest, normalchartandlegend) {
    statform& w = start();
    statwindow::normalstats r{19.5, 9.5, 10, 20, 65, 95, 0.42};
    statwindow::table cum(2);
    for (int i = 0; i < 8; ++i) {
        cum[0].push_back(2 + 5 * i);
        cum[1].push_back(5 + 12.5 * i);
    }
    w.clearchart();
    w.normalchart(cum, r);
    EXPECT_TRUE(w.legenda->isVisibleTo(&w));
    EXPECT_EQ(w.legendtext, "n = 20|<mu> = 19.5|<sigma> = 9.5|S = 10||" + services::langtext(272) + ": 65%|" +
                                services::langtext(273) + ": 95%|Anderson-Darling: 42%");
    const platform::Surface& p = w.statana->surface;
    const int H = p.height() - 16;
    // The 50 % line lies exactly in the middle of the plot.
    EXPECT_EQ(p.point(20, 7 + H - int(H * 0.5 + 0.5)), 0xFF0000);
    shot("normal-chart");
}

TEST_F(statwindowtest, boxplotstack) {
    statform& w = start();
    typedata(w, "1 2"); // the remove button needs data, as every button that parses first
    for (int i = 0; i < 7; ++i) w.fivenumberchart({double(i), i + 1.0, i + 2.0, i + 3.0, i + 5.0, 10});
    EXPECT_EQ(w.boxplotstack[0].min, 6);
    EXPECT_EQ(w.boxplotstack[5].min, 1); // the first is gone
    EXPECT_FALSE(w.legenda->isVisibleTo(&w));
    EXPECT_TRUE(w.knop[45]->isVisibleTo(&w));
    shot("boxplots");
    for (int i = 0; i < 5; ++i) w.knopclick(45);
    EXPECT_EQ(w.boxplotstack[0].min, 1);
    EXPECT_TRUE(w.boxplotstack[1].empty());
    EXPECT_TRUE(w.legenda->isVisibleTo(&w)); // one boxplot shows its legend
    shot("boxplot-one");
    w.knopclick(45);
    EXPECT_FALSE(w.knop[45]->isVisibleTo(&w));
    EXPECT_FALSE(w.legenda->isVisibleTo(&w));
    w.fivenumberchart({3, 3, 3, 3, 3, 1}); // all equal: removes, adds nothing
    EXPECT_TRUE(w.boxplotstack[0].empty());
}

TEST_F(statwindowtest, frequencychart) {
    statform& w = start();
    statwindow::table t(2);
    const double f[11] = {1, 3, 7, 12, 18, 20, 16, 11, 6, 4, 2};
    for (int i = 0; i < 11; ++i) {
        t[0].push_back(15 + 10 * i);
        t[1].push_back(f[i]);
    }
    w.drawchart(t, 10, 120, false, false, statwindow::normalstats{65, 20, 21, 100, 0, 0, 0});
    shot("histogram");
    statwindow::table c = t;
    double sum = 0;
    for (auto& v : c[1]) v = (sum += v);
    w.drawchart(c, 10, 120, true, true, statwindow::normalstats{65, 20, 21, 100, 0, 0, 0});
    shot("histogram-cumulative");
    messages.clear();
    w.drawchart({{1, 3}, {0, 0}}, 0, 4, false, false, statwindow::normalstats{});
    EXPECT_EQ(messages, std::vector<std::string>{services::langtext(243)});
}

TEST_F(statwindowtest, reportonthechart) {
    statform& w = start();
    w.clearchart();
    w.printreport("<init>");
    w.printreport("<b><u>" + services::langtext(235) + "</u></b><br><hbr>");
    w.printreport("<x> = 12.5<br>n = 20<br>" + statwindow::verdicttext(0.5, 0, 0.4, 0.8));
    const auto bottom = w.printreport("<finish>");
    ASSERT_TRUE(bottom);
    shot("report");
}

TEST_F(statwindowtest, stampputsthechartandthelegendontheboard) {
    services::measures.boardwidth = 1400;
    services::measures.boardheight = 900;
    board::vulleegpapierhook = nullptr;
    board::sizeboard();
    board::makeundobase();
    board::newboard();
    QWidget boardview;
    boardview.setGeometry(0, 0, 1400, 900);
    boardview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&boardview));
    board::stamping.boardwidget = &boardview;

    statform& w = start();
    w.move(10, 10);
    QApplication::processEvents();
    statwindow::regressionstats st{2, 2, 3, 1, 2, 1, 2, -1};
    w.regressionchart({{1, 3}, {1, 5}}, st);
    const QPoint legend = boardview.mapFromGlobal(w.legenda->mapToGlobal(QPoint(1, 1)));
    const QPoint corner = boardview.mapFromGlobal(w.statana->mapToGlobal(QPoint(7, 7)));
    w.plaats[0]->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(board::bitmaps.zonderruitjes.point(corner.x(), corner.y()), platform::black); // the plot frame
    EXPECT_EQ(board::bitmaps.zonderruitjes.point(legend.x(), legend.y()), 0x80FFFF);        // the legend
    board::oeps(board::oepsundo); // one undo takes back the chart and the legend
    EXPECT_EQ(board::bitmaps.zonderruitjes.point(corner.x(), corner.y()), platform::white);
    EXPECT_EQ(board::bitmaps.zonderruitjes.point(legend.x(), legend.y()), platform::white);
    board::stamping.boardwidget = nullptr;
    freeboardbitmaps();
}

// A text of UTF-16 bytes with its byte-order mark, as a spreadsheet saves "Unicode text".
std::string utf16(const std::string& ascii, bool bigendian) {
    std::string out = bigendian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char c : ascii) out += bigendian ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
}

TEST_F(statwindowtest, lastdatainunicodetextreadastext) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"UTF-16 LE, tabs", utf16("1\t2.5\r\n3\t4\r\n", false)},
        {"UTF-16 BE, tabs", utf16("1\t2.5\r\n3\t4\r\n", true)},
        // The mark before "sep=," must not turn that line into a row.
        {"UTF-8 with its mark", "\xEF\xBB\xBFsep=,\r\n\"1\",\"2.5\"\r\n\"3\",\"4\"\r\n"},
    };
    for (const auto& c : cases) {
        writelaststatdata(c.bytes);
        statform& w = start();
        EXPECT_EQ(w.statmatrix, (statwindow::table{{1, 3}, {2.5, 4}})) << c.name;
        EXPECT_EQ(w.statdata->text(), "1  2.5 \n3  4.0 \n") << c.name;
        EXPECT_TRUE(messages.empty()) << c.name;
        window.reset();
    }
}

// A last data file beyond what the window holds (one wide line and many one-value lines once
// ended the program at the statistics button, at every later opening too): the window opens
// without data, says why once, and the file is replaced at the close.
TEST_F(statwindowtest, lastdatabeyondthelimitsopenemptywithamessage) {
    std::string t;
    for (int c = 0; c <= statwindow::maxdatacolumns; ++c) t += "7 ";
    writelaststatdata(t + "\r\n1\r\n2\r\n");
    statform& w = start();
    EXPECT_EQ(messages, std::vector<std::string>{services::langtext(252)});
    EXPECT_TRUE(w.statmatrix.empty());
    EXPECT_EQ(w.statdata->text(), "");
    w.closestatform();
    EXPECT_EQ(laststatdata(), "");
    window.reset();
    messages.clear();
    statform& again = start();
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(again.parsedata(std::nullopt, false));
}

// Typed data beyond the limits: a touched button says so (not "No data."), every time; the
// text stays to be cut down, the data before it stay, and a smaller text works again.
TEST_F(statwindowtest, typeddatabeyondthelimitsaresaidsoateverytouch) {
    statform& w = start();
    typedata(w, "1 2\r\n3 4");
    touch(w, w.knop[35]); // reformat
    ASSERT_EQ(w.statmatrix.size(), 2u);
    std::string wide;
    for (int c = 0; c <= statwindow::maxdatacolumns; ++c) wide += "5 ";
    typedata(w, wide);
    messages.clear();
    for (int round = 0; round < 2; ++round) {
        touch(w, w.knop[35]);
        EXPECT_EQ(messages, std::vector<std::string>{services::langtext(252)}) << round;
        EXPECT_EQ(w.statdata->text(), wide) << round;
        EXPECT_EQ(w.statmatrix, (statwindow::table{{1, 3}, {2, 4}})) << round;
        messages.clear();
    }
    typedata(w, "9 8 7");
    touch(w, w.knop[35]);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(w.statdata->text(), "9  8  7 \n");
}

// The mean and S of a sample fill their fields with up to 15 digits; the field shows the
// start of the number, not its end.
TEST_F(statwindowtest, sampleresultsshowthestartoftheirnumbers) {
    statwindow::buttons.analysisbuttons = [](statform& form, int index) { statanalyses::analysisbuttons(form, index); };
    statform& w = start();
    std::string column;
    for (int i = 0; i < 70; ++i) column += "500\r\n";
    typedata(w, column + "485\r\n"); // mean 35485 / 71
    touch(w, w.knop[34]);            // the tests tab of the edit panel
    ASSERT_TRUE(w.knoppenframe[1]->isVisibleTo(&w));
    w.kolom[2]->setFocus();
    QTest::keyClicks(w.kolom[2], "1");
    touch(w, w.knop[15]); // calculate sample 1
    for (const int field : {6, 5}) {
        platform::TextBox* box = w.sdata[std::size_t(field)];
        ASSERT_GT(box->text().size(), 12u) << field;
        EXPECT_EQ(box->textCursor().position(), 0) << field;
        // The number starts at the field's left edge and runs on past its right edge.
        QTextCursor end(box->document());
        end.movePosition(QTextCursor::End);
        EXPECT_GE(box->cursorRect(QTextCursor(box->document())).left(), 0) << field << " " << box->text();
        EXPECT_LE(box->cursorRect(QTextCursor(box->document())).left(), 2) << field << " " << box->text();
        EXPECT_GT(box->cursorRect(end).left(), box->viewport()->width()) << field << " " << box->text();
    }
    // A number that fits stays right-aligned; its last digit at the right edge.
    platform::TextBox* n = w.sdata[7];
    EXPECT_EQ(n->text(), "71");
    QTextCursor last(n->document());
    last.movePosition(QTextCursor::End);
    EXPECT_GT(n->cursorRect(last).left(), n->viewport()->width() * 3 / 4);
    EXPECT_EQ(w.sdata[6]->text(), "499.788732394366");
    shot("sample-results");
}

} // namespace
