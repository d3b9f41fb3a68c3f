// The statistics window under a real X server, driven by xdotool as a teacher would: typing
// into the data text and the fields, Ctrl+A, a bad entry, the buttons, a click that inserts a
// column, the wheel on the scroll bar, dragging the caption bar and the legend, and Esc.
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "controls/scrollbars.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/settings.h"
#include "statanalyses/statbuttons.h"
#include "statwindow/statform.h"
#include "statwindow/statport.h"
#include "support/tempfolder.h"
#include "support/xinprocess.h"

using statwindow::statform;

namespace {

using xinprocess::centre;
using xinprocess::grabscreen;
using xinprocess::pointer;
using xinprocess::waitfor;
using xinprocess::xdo;

// A click after the pointer has rested a moment on the point.
void clickat(QPoint p) { xinprocess::clickat(p, 50); }

// The window over an empty settings store in a data folder of the test's own, with the
// English texts, the analyses' buttons, and messages collected instead of shown.
class statformx11 : public ::testing::Test {
protected:
    void SetUp() override {
        services::resetsettings();
        services::settings.settingsstore = "\t";
        services::settings.settingsloaded = true;
        services::folders.datafolder = data.str();
        services::config.langindex = 1;
        services::resetlangtext();
        services::messages.showmessagehook = [this](int, const std::string& text, const std::string&) {
            messages.push_back(text);
            return true;
        };
        statwindow::buttons = {{}, [](statform& f, int i) { statanalyses::statbuttons(f, i); }};
        const QSize screen = QApplication::primaryScreen()->size();
        services::measures.screenpixelsx = screen.width();
        services::measures.screenpixelsy = screen.height();
    }
    void TearDown() override {
        form.reset();
        statwindow::buttons = {};
        services::messages.showmessagehook = nullptr;
        services::folders = {};
        services::config = {};
        services::measures = {};
        services::resetlangtext();
        services::resetsettings();
    }
    // The window shown at 100,100, active and faded in.
    void showform() {
        form = std::make_unique<statform>();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->move(100, 100);
        form->activateWindow();
        ASSERT_TRUE(waitfor([&] { return form->alpha() >= 230; }));
    }

    tempfolder data;
    std::vector<std::string> messages;
    std::unique_ptr<statform> form;
};

TEST_F(statformx11, ateacheratthewindow) {
    ASSERT_NO_FATAL_FAILURE(showform());

    // Typing into the data text.
    clickat(centre(form->statdata));
    ASSERT_TRUE(waitfor([&] { return form->statdata->hasFocus(); }));
    xdo({"type", "--delay", "20", "1 2 3"});
    ASSERT_TRUE(waitfor([&] { return form->statdata->text() == "1 2 3"; })) << form->statdata->text();
    EXPECT_TRUE(form->datadirty);

    // Bad input in a field, then Ctrl+A selects it all and typing replaces it.
    clickat(centre(form->klassen));
    ASSERT_TRUE(waitfor([&] { return form->klassen->hasFocus(); }));
    xdo({"type", "--delay", "20", "--", "-3!"});
    ASSERT_TRUE(waitfor([&] { return form->klassen->text().find("-3!") != std::string::npos; }))
        << form->klassen->text();
    xdo({"key", "ctrl+a"});
    xdo({"type", "--delay", "20", "12"});
    ASSERT_TRUE(waitfor([&] { return form->klassen->text() == "12"; })) << form->klassen->text();
    EXPECT_EQ(form->lastbox, form->klassen);

    // "reformat/columns" parses the text; the focus goes back to the field.
    clickat(centre(form->knop[35]));
    ASSERT_TRUE(waitfor([&] { return form->statdata->text() == "1  2  3 \n"; })) << form->statdata->text();
    EXPECT_TRUE(waitfor([&] { return form->klassen->hasFocus(); }));

    // Insert mode: a click right after the 1 puts an empty column there.
    clickat(centre(form->knop[36]));
    ASSERT_TRUE(waitfor([&] { return form->insertcolmode; }));
    const QRect one = form->statdata->cursorRect(QTextCursor(form->statdata->document()));
    const QPoint after = form->statdata->viewport()->mapToGlobal(
        QPoint(one.left() + form->statdata->fontMetrics().horizontalAdvance("1") + 1, one.center().y()));
    clickat(after);
    ASSERT_TRUE(waitfor([&] { return form->statdata->text() == "1  X  2  3 \n"; })) << form->statdata->text();
    clickat(centre(form->knop[36]));
    ASSERT_TRUE(waitfor([&] { return !form->insertcolmode; }));

    // Many rows; the wheel over the vertical bar moves it 10 a step.
    std::string rows;
    for (int i = 0; i < 150; ++i) rows += std::to_string(i) + " " + std::to_string(2 * i) + "\r\n";
    form->parsedata(rows, false);
    QTest::qWait(100);
    pointer(centre(form->scrollbar[1]));
    QTest::qWait(50);
    xdo({"click", "5"});
    ASSERT_TRUE(waitfor([&] { return controls::scrollbarvalue(form->scrollbar[1]) == 10; }))
        << controls::scrollbarvalue(form->scrollbar[1]);
    grabscreen("statform-x11-scrolled.png");

    // Example 2 and a boxplot with its legend; the legend dragged inside the chart.
    clickat(centre(form->knop[50]));
    ASSERT_TRUE(waitfor([&] { return form->statmatrix.size() == 3; }));
    form->fivenumberchart({485, 497, 501, 503, 515, 994});
    ASSERT_TRUE(waitfor([&] { return form->legenda->isVisible(); }));
    const QPoint legendbefore = form->legenda->pos();
    const QPoint grip = form->legenda->mapToGlobal(QPoint(20, form->legenda->height() - 8));
    pointer(grip);
    xdo({"mousedown", "1"});
    for (int i = 1; i <= 5; ++i) pointer(grip - QPoint(30 * i, 40 * i));
    xdo({"mouseup", "1"});
    ASSERT_TRUE(waitfor([&] { return form->legenda->pos() == legendbefore - QPoint(150, 200); }))
        << form->legenda->x() << "," << form->legenda->y();
    QTest::qWait(300);
    grabscreen("statform-x11-legend-dragged.png");

    // The caption bar drags the window.
    const QPoint topleft = form->pos();
    const QPoint cap = form->cap->mapToGlobal(QPoint(300, 14));
    pointer(cap);
    xdo({"mousedown", "1"});
    for (int i = 1; i <= 5; ++i) pointer(cap + QPoint(10 * i, 8 * i));
    xdo({"mouseup", "1"});
    ASSERT_TRUE(waitfor([&] { return form->pos() == topleft + QPoint(50, 40); })) << form->x() << "," << form->y();

    // Esc closes and saves.
    clickat(centre(form->sdata[13]));
    xdo({"key", "Escape"});
    ASSERT_TRUE(waitfor([&] { return !form->isVisible(); }));
    std::ifstream in(data.path / "laststatdata.txt", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str().substr(0, 20), "sep=,\r\n\"485\",\"1\",\"2\"");
    EXPECT_EQ(services::getsetting("s.21"), "12");
}

// A drag by the caption bar whose press, moves and release all come while the window's thread is
// busy (here: waiting for the xdotool run that makes them): each move was made by the server
// against where the window stood before any of them, and the program, as it runs, takes every move
// as it came (no merging of moves). The window ends where the pointer left it, the point pressed
// still under the pointer; a window that went by each move's place inside it would have run
// ahead of the pointer by every earlier step.
TEST_F(statformx11, acaptiondragmadewhilethewindowisbusyendsunderthepointer) {
    ASSERT_NO_FATAL_FAILURE(showform());
    struct mergedmoves {
        const bool was = QCoreApplication::testAttribute(Qt::AA_CompressHighFrequencyEvents);
        mergedmoves() { QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false); }
        ~mergedmoves() { QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, was); }
    } asintheprogram;
    const QPoint topleft = form->pos();
    const QPoint cap = form->cap->mapToGlobal(QPoint(300, 14));
    clickat(cap - QPoint(40, 0));
    QTest::qWait(100);
    QStringList drag{"mousemove", QString::number(cap.x()), QString::number(cap.y()), "mousedown", "1"};
    for (int i = 1; i <= 5; ++i)
        drag << "mousemove" << QString::number(cap.x() + 10 * i) << QString::number(cap.y() + 8 * i);
    drag << "mouseup" << "1";
    xdo(drag);
    ASSERT_TRUE(waitfor([&] { return form->pos() == topleft + QPoint(50, 40); })) << form->x() << "," << form->y();
    // Nothing still on its way moves it on.
    QTest::qWait(300);
    EXPECT_EQ(form->pos(), topleft + QPoint(50, 40)) << form->x() << "," << form->y();
}

// Data from outside on a real server: the last data saved as "Unicode text" by a spreadsheet
// open as columns, a pasted line wider than the window holds is refused with a message at the
// touch of a button and the window goes on, and ordinary data work after it.
TEST_F(statformx11, datafromoutside) {
    {
        std::string bytes = "\xFF\xFE";
        for (const char c : std::string("year\ttemperature\r\n1706\t9.7\r\n1707\t10.25\r\n1708\t8.5\r\n"))
            bytes += std::string{c, '\0'};
        std::ofstream out(data.path / "laststatdata.txt", std::ios::binary);
        out << bytes;
    }

    ASSERT_NO_FATAL_FAILURE(showform());
    EXPECT_EQ(form->statmatrix,
              (statwindow::table{{statwindow::emptycell, 1706, 1707, 1708}, {statwindow::emptycell, 9.7, 10.25, 8.5}}));
    EXPECT_EQ(form->statdata->text(), "   X      X \n1706   9.70 \n1707  10.25 \n1708   8.50 \n");
    grabscreen("statform-x11-unicode-text.png");

    // One pasted line wider than a spreadsheet, then "reformat/columns".
    std::string wide;
    for (int c = 0; c <= statwindow::maxdatacolumns; ++c) wide += std::to_string(c % 97) + "\t";
    form->statdata->settext(wide);
    clickat(centre(form->knop[35]));
    ASSERT_TRUE(waitfor([&] { return !messages.empty(); }));
    EXPECT_EQ(messages, std::vector<std::string>{services::langtext(252)});
    EXPECT_EQ(form->statmatrix.size(), 2u); // the data before it stay
    grabscreen("statform-x11-wide-line.png");

    // Ordinary data typed instead work at once.
    form->statdata->selectAll();
    clickat(centre(form->statdata));
    xdo({"key", "ctrl+a"});
    xdo({"type", "--delay", "20", "1 2 3"});
    ASSERT_TRUE(waitfor([&] { return form->statdata->text() == "1 2 3"; })) << form->statdata->text();
    messages.clear();
    clickat(centre(form->knop[35]));
    ASSERT_TRUE(waitfor([&] { return form->statdata->text() == "1  2  3 \n"; })) << form->statdata->text();
    EXPECT_TRUE(messages.empty());
    grabscreen("statform-x11-after-wide-line.png");

    form->closestatform();
}

} // namespace
