// The data file buttons of the statistics window with the real file chooser on a real X
// server: xdotool types a new name to save, picks folder and file in the chooser's list to
// load and to delete; the copied chart is read back from the clipboard by xclip in a process
// of its own.
#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "controls/filechooser.h"
#include "controls/popupwindow.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "services/windowport.h"
#include "statanalyses/statbuttons.h"
#include "statwindow/statform.h"
#include "statwindow/statport.h"
#include "support/screens.h"
#include "support/tempfolder.h"
#include "support/toolenvironment.h"
#include "support/toolwindowfixture.h"

using statwindow::statform;
namespace fs = std::filesystem;

namespace {

void xdotool(const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(toolenvironment());
    p.start("xdotool", args);
    p.waitForFinished(10000);
}

// The pointer moved to the place, a moment's rest, then a press there while the target is still
// shown; false when it went meanwhile (nothing pressed).
bool clickat(QPoint global, const std::function<bool()>& stillthere = [] { return true; }) {
    xdotool({"mousemove", QString::number(global.x()), QString::number(global.y())});
    QTest::qWait(150);
    if (!stillthere()) return false;
    xdotool({"click", "1"});
    return true;
}

QPoint centre(const QWidget* w) { return w->mapToGlobal(QPoint(w->width() / 2, w->height() / 2)); }

// Runs the steps one after another from a timer of the modal loops that the buttons open:
// each step waits until its condition holds, then acts. A step acts alone: the timer goes on in
// the loops a step's own waits run (a press the program takes at once may open a list there), but
// the next step's condition is looked at only once the step has pressed, so two steps never
// interleave. A step whose target has gone by the time its press is due does not press and waits
// for its condition again. A step that never becomes ready, or a last step after which the loops
// do not end (a press the chooser did not take), closes the lists and the chooser after 30 s, so
// that the test fails instead of waiting for ever.
struct script {
    struct step {
        std::function<bool()> ready;
        std::function<bool()> act; // false: nothing pressed, the step waits again
    };
    std::vector<step> steps;
    std::size_t next = 0;
    int ticks = 0;
    bool acting = false;
    bool gaveup = false;
    QTimer timer;
    script() {
        timer.setInterval(100);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (acting) return;
            if (++ticks > 300) {
                if (next < steps.size())
                    std::fprintf(stderr, "step %zu never became ready\n", next);
                else
                    std::fprintf(stderr, "the chooser stayed open after the last step\n");
                std::fprintf(stderr, "list shown: %d, chooser shown: %d, name in the box: \"%s\"\n",
                             int(controls::fatpopup().isVisible()), int(controls::fileselect().isVisible()),
                             qPrintable(controls::fileselect().filename->text()));
                gaveup = true;
                timer.stop();
                if (controls::fatpopup().isVisible()) controls::fatpopup().quit("-1");
                if (controls::fileselect().isVisible()) controls::fileselect().closechooser();
                return;
            }
            if (next >= steps.size() || !steps[next].ready()) return;
            ticks = 0;
            acting = true;
            const bool pressed = steps[next].act();
            acting = false;
            if (pressed) ++next;
        });
    }
    void start() {
        next = 0;
        ticks = 0;
        acting = false;
        gaveup = false;
        timer.start();
    }
    void stop() { timer.stop(); }
    bool done() const { return next >= steps.size(); }
};

bool choosershown() {
    controls::fileselectform& f = controls::fileselect();
    return f.isVisible() && f.activated;
}

// The row of the open list whose text is name, -1 when the list does not show it.
int listrow(const std::string& name) {
    controls::fatpopupform& p = controls::fatpopup();
    if (!p.isVisible() || p.rowtops.size() < p.rows.size()) return -1;
    for (std::size_t i = 0; i < p.rows.size(); ++i)
        if (p.rows[i].text == name) return int(i);
    return -1;
}

bool clickrow(const std::string& name) {
    controls::fatpopupform& p = controls::fatpopup();
    const int i = listrow(name);
    const int y = p.rowtops[std::size_t(i)] + p.lineheight / 2;
    const QPoint at = p.Pic->mapToGlobal(QPoint(20, y));
    return clickat(at, [&] { return listrow(name) == i && p.Pic->mapToGlobal(QPoint(20, y)) == at; });
}

// The chooser with the name chosen in its box and no list over it: what the teacher sees before
// tapping its button.
bool chosen(const QString& name) {
    return !controls::fatpopup().isVisible() && choosershown() && controls::fileselect().filename->text() == name;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class statfilesx11 : public toolwindowfixture<statform> {
protected:
    void SetUp() override {
        toolwindowfixture<statform>::SetUp();
        services::folders.datafolder = data.str();
        services::config.langindex = 1;
        services::resetlangtext();
        services::messages.showmessagehook = [this](int kind, const std::string& text, const std::string&) {
            messages.push_back(text);
            return kind == 1;
        };
        statwindow::buttons.statbuttons = statanalyses::statbuttons;
    }
    void TearDown() override {
        toolwindowfixture<statform>::TearDown();
        controls::fileselectslot.unload();
        statwindow::buttons = {};
        services::messages = {};
        services::folders = {};
        services::config = {};
        services::resetlangtext();
    }
    // Presses button i while the script runs in the loops it opens.
    void pressunder(script& s, int i) {
        s.start();
        window->knopclick(i);
        s.stop();
        ASSERT_TRUE(s.done()) << "the chooser steps did not all run";
        ASSERT_FALSE(s.gaveup) << "the chooser stayed open after its steps";
    }
    tempfolder data;
    std::vector<std::string> messages;
};

} // namespace

TEST_F(statfilesx11, savesloadsanddeleteswiththerealchooser) {
    statform& w = open();
    QTest::qWait(500);
    w.statdata->settext("1.5 X\n2 3\n");
    w.knopclick(48); // decimal comma
    const std::string path = data.str() + "/sub/new.csv";

    script save;
    save.steps = {
        {choosershown, [] { return clickat(centre(controls::fileselect().filename)); }},
        {[] { return controls::fileselect().filename->hasFocus(); },
         [] {
             xdotool({"type", "--delay", "60", "sub/new.csv"});
             QTest::qWait(300);
             xdotool({"key", "Return"});
             return true;
         }},
    };
    pressunder(save, 39);
    EXPECT_EQ(slurp(path), "sep=,\r\n\"1,5\",\"\"\r\n\"2\",\"3\"\r\n");
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), services::langtext(332));
    const statwindow::table saved = w.statmatrix;

    // Load: the folder "sub" and the file in the chooser's list.
    w.statdata->settext("7 8\n");
    script load;
    load.steps = {
        {choosershown, [] { return clickat(centre(controls::fileselect().urhere)); }},
        {[] { return listrow("sub") >= 0; }, [] { return clickrow("sub"); }},
        {[] { return listrow("new.csv") >= 0; }, [] { return clickrow("new.csv"); }},
        {[] { return chosen("new.csv"); }, [] { return clickat(centre(controls::fileselect().but)); }},
    };
    pressunder(load, 38);
    EXPECT_EQ(w.statmatrix, saved);
    ::screenshot(w.statana->surface, "statbut-x11-loaded.png");

    // Delete: the chooser comes back in "sub", where it was left; the file and the emptied
    // "sub" go, the data folder stays.
    script del;
    del.steps = {load.steps[0], load.steps[2], load.steps[3]};
    pressunder(del, 40);
    EXPECT_EQ(messages.back(), services::langtext(334));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(data.str() + "/sub"));
    EXPECT_TRUE(fs::exists(data.str()));
}

// A file's row tapped and the finger gone on at once towards the chooser's button, as a touch
// board sends it: the pointer has left the list before the program takes the tap. The row
// tapped is the choice (the list does not stay open for want of a row under the pointer), and
// the button, tapped once it shows the file chosen, loads the file.
TEST_F(statfilesx11, thefilesrowtappedisthechoicethoughthefingerwentonatonce) {
    statform& w = open();
    QTest::qWait(500);
    fs::create_directories(data.path / "sub");
    std::ofstream(data.path / "sub" / "kept.csv", std::ios::binary) << "4 5\r\n6 7\r\n";
    w.statdata->settext("9 9\n");
    script load;
    load.steps = {
        {choosershown, [] { return clickat(centre(controls::fileselect().urhere)); }},
        {[] { return listrow("sub") >= 0; }, [] { return clickrow("sub"); }},
        {[] { return listrow("kept.csv") >= 0; },
         [] {
             controls::fatpopupform& p = controls::fatpopup();
             const int i = listrow("kept.csv");
             const QPoint row = p.Pic->mapToGlobal(QPoint(20, p.rowtops[std::size_t(i)] + p.lineheight / 2));
             const QPoint button = centre(controls::fileselect().but);
             xdotool({"mousemove", QString::number(row.x()), QString::number(row.y()), "sleep", "0.15", "click", "1",
                      "mousemove", QString::number(button.x()), QString::number(button.y())});
             return true;
         }},
        {[] { return chosen("kept.csv"); },
         [] { return clickat(centre(controls::fileselect().but)); }},
    };
    pressunder(load, 38);
    const std::string loaded = w.statdata->text();
    EXPECT_NE(loaded.find('4'), std::string::npos) << loaded;
    EXPECT_NE(loaded.find('7'), std::string::npos) << loaded;
    EXPECT_EQ(loaded.find('9'), std::string::npos) << loaded;
}

TEST_F(statfilesx11, copiedchartisreadbackbyanotherprocess) {
    statform& w = open();
    QTest::qWait(300);
    w.statdata->settext("1 2\n3 4\n");
    w.sdata[6]->settext("10");
    w.sdata[5]->settext("2");
    w.sdata[7]->settext("16");
    w.knopclick(52);
    w.knopclick(41);
    QProcess xclip;
    xclip.start("xclip", {"-selection", "clipboard", "-t", "image/png", "-o"});
    // The program owns the clipboard: its loop must run while xclip asks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 15000));
    QImage copied;
    ASSERT_TRUE(copied.loadFromData(xclip.readAllStandardOutput(), "PNG"));
    const QImage chart = w.statana->surface.snapshot();
    ASSERT_EQ(copied.size(), chart.size());
    int differ = 0;
    for (int y = 0; y < chart.height(); ++y)
        for (int x = 0; x < chart.width(); ++x)
            differ += (copied.pixel(x, y) & 0xFFFFFF) != (chart.pixel(x, y) & 0xFFFFFF);
    EXPECT_EQ(differ, 0);
}
