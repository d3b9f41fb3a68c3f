// The statistics window on a large data set, offscreen: the data text box filled while the
// window's loop keeps running (typed in by parts, or put back by parts into a document made on a
// worker, which grows no big block on the window's thread), the box still typed into, selected
// in, taking its edits back and edited at a press, the analyses and their charts worked off the
// window's thread with the results of the plain way, and the scatter points drawn once per pixel
// giving the picture of a circle per point.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextBlock>
#include <QTimer>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include "controls/textscroll.h"
#include "platform/surface.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/windowhelpers.h"
#include "statanalyses/analysisbuttons.h"
#include "statanalyses/analysiscore.h"
#include "statanalyses/statbuttons.h"
#include "statwindow/statcharts.h"
#include "statwindow/statform.h"
#include "statwindow/statport.h"
#include "support/tempfolder.h"
#include "support/toolwindowfixture.h"

using statwindow::statform;

namespace {

// Rows of five columns as the teacher's big files hold them, CR LF line ends.
std::string datarows(int rows) {
    std::string text;
    for (int r = 0; r < rows; ++r)
        text += std::to_string(r % 997) + " " + std::to_string(r % 113) + "." + std::to_string(r % 10) + " " +
                std::to_string((r * 7) % 1009) + " " + std::to_string(r % 31) + " " + std::to_string(r % 5) + "\r\n";
    return text;
}

// Counts the turns of the window's loop while it lives: a zero timer fires on every turn.
struct loopturns {
    loopturns() {
        QObject::connect(&timer, &QTimer::timeout, [this] { ++turns; });
        timer.start(0);
    }
    QTimer timer;
    int turns = 0;
};

class bigdatatest : public toolwindowfixture<statform> {
protected:
    // A large set: its box form is many times the size the box takes in one call.
    static constexpr int rows = 20000;

    void SetUp() override {
        toolwindowfixture<statform>::SetUp();
        services::folders.datafolder = data.str();
        services::config.langindex = 1;
        services::resetlangtext();
        services::messages.showmessagehook = [this](int, const std::string& text, const std::string&) {
            messages.push_back(text);
            return false;
        };
        statwindow::buttons = {
            [](statform& form, int index) { statanalyses::analysisbuttons(form, index); },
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
        services::resetlangtext();
    }
    statform& startwith(const std::string& text, statform::bigfill way = statform::bigfill::asheapsuits) {
        statform& w = open();
        QApplication::processEvents();
        w.bigfillway = way;
        w.parsedata(text, true);
        QApplication::processEvents();
        return w;
    }
    // The box form the parser gives for a text, as the box holds it.
    static std::string boxtext(const std::string& text) {
        statwindow::parsedtext parsed;
        EXPECT_TRUE(statwindow::readdatatext(text, parsed));
        std::string out = parsed.aligned;
        out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
        return out;
    }
    // A finger on the data text box at a place in its text.
    static void pressat(statform& w, int position) {
        QTextCursor c(w.statdata->document());
        c.setPosition(position);
        const QPoint at = w.statdata->cursorRect(c).center() + QPoint(1, 0);
        QTest::mousePress(w.statdata->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(w.statdata->viewport(), Qt::LeftButton, {}, at);
    }

    tempfolder data;
    std::vector<std::string> messages;
};

TEST(statwindowbig, scatterpointsgivethepictureofacircleperpoint) {
    // Many points on few pixels, halves that round either way, points at and beyond the edges.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> across(-12, 212), down(-12, 162);
    std::vector<double> xs, ys;
    for (int i = 0; i < 60000; ++i) {
        xs.push_back(i % 3 == 0 ? std::floor(across(random)) + 0.5 : across(random));
        ys.push_back(i % 5 == 0 ? std::floor(down(random)) + 0.5 : down(random));
    }
    xs.push_back(1e9);
    ys.push_back(5);
    for (const int border : {0xFFFFF7, 0xFF0000}) {
        platform::Surface each(200, 150), once(200, 150);
        for (platform::Surface* s : {&each, &once}) {
            s->backcolor = 0xFFFFF7;
            s->cls();
            s->fillstyle = platform::fillsolid;
            s->fillcolor = 0xFF0000 ^ border;
            s->drawwidth = 1;
        }
        for (std::size_t i = 0; i < xs.size(); ++i) each.circle(xs[i], ys[i], 4, border);
        statwindow::scatterpoints(once, xs, ys, 4, border);
        EXPECT_TRUE(each.image() == once.image()) << "border " << border;
        EXPECT_EQ(each.currentx, once.currentx);
        EXPECT_EQ(each.currenty, once.currenty);
    }
}

TEST_F(bigdatatest, alargedatasetfillsthetextboxwhilethewindowanswers) {
    statform& w = startwith("1 2");
    const std::string text = datarows(rows);
    loopturns loop;
    w.setfield(w.kolom[0], "3");
    EXPECT_TRUE(w.parsedata(text, true));
    EXPECT_GT(loop.turns, 0) << "the window's loop stood still while the data came in";
    EXPECT_EQ(w.statdata->text(), boxtext(text));
    ASSERT_EQ(w.statmatrix.size(), 5u);
    EXPECT_EQ(w.statmatrix[2][rows - 1], double(((rows - 1) * 7) % 1009));
    EXPECT_EQ(w.statdata->textCursor().position(), 0);
    EXPECT_FALSE(w.statdata->document()->isUndoAvailable()) << "the fill is no edit to take back";
    EXPECT_FALSE(w.datadirty);
    EXPECT_EQ(w.kolom[0]->text(), "") << "a new data set empties the column fields";
    // What the window writes at its closing is the whole data set.
    EXPECT_EQ(w.datatocsv(), statwindow::matrixtocsv(w.statmatrix, false));
}

TEST_F(bigdatatest, typingandapressatacolumneditalargedataset) {
    statform& w = startwith(datarows(rows));
    w.showpanel(2);
    ASSERT_FALSE(w.statdata->isReadOnly());
    // The caret after the first cell of the first row; a digit typed there.
    const std::string first = w.statdata->text().substr(0, w.statdata->text().find('\n'));
    const int cellend = int(first.find_first_not_of(' ') + 1);
    QTextCursor c = w.statdata->textCursor();
    c.setPosition(cellend);
    w.statdata->setTextCursor(c);
    QTest::keyClicks(w.statdata, "7");
    EXPECT_TRUE(w.datadirty);
    ASSERT_TRUE(w.parsedata(std::nullopt, false));
    EXPECT_EQ(w.statmatrix[0][0], 7.0);
    EXPECT_EQ(w.statmatrix[0][1], 1.0);

    // The insert-column mode, and a finger on the blank before the first column.
    w.knopclick(36);
    messages.clear();
    ASSERT_TRUE(w.insertcolmode);
    loopturns loop;
    pressat(w, 0);
    EXPECT_GT(loop.turns, 0) << "the window's loop stood still while the column went in";
    QApplication::processEvents();
    EXPECT_TRUE(messages.empty()) << messages.front();
    ASSERT_EQ(w.statmatrix.size(), 6u);
    EXPECT_EQ(w.statmatrix[0][0], statwindow::emptycell);
    EXPECT_EQ(w.statmatrix[1][0], 7.0);
    EXPECT_EQ(w.statmatrix[3][rows - 1], double(((rows - 1) * 7) % 1009));
    EXPECT_EQ(w.statdata->text().substr(0, 2), "X ");
    EXPECT_EQ(w.statdata->textCursor().position(), 0);

    // The delete-column mode takes it away again at a press on it.
    w.knopclick(37);
    ASSERT_TRUE(w.deletecolmode);
    pressat(w, 0);
    QApplication::processEvents();
    ASSERT_EQ(w.statmatrix.size(), 5u);
    EXPECT_EQ(w.statmatrix[0][0], 7.0);
}

TEST_F(bigdatatest, analysesofalargedatasetletthewindowanswerandgivethesameresults) {
    const std::string text = datarows(rows);
    statform& w = startwith(text);
    const statwindow::table unsorted = w.statmatrix;
    std::vector<double> first = w.statmatrix[0];
    std::sort(first.begin(), first.end());

    struct analysis {
        const char* what;
        int button;
        const char* kolom0;
        const char* kolom1;
    };
    const analysis cases[] = {
        {"regression", 5, "1", "3"}, {"five numbers", 1, "1", ""}, {"normal paper", 2, "1", ""}, {"sort", 10, "3", ""}};
    for (const analysis& a : cases) {
        SCOPED_TRACE(a.what);
        w.knopclick(26); // the analyse panel
        w.setfield(w.kolom[0], a.kolom0);
        w.setfield(w.kolom[1], a.kolom1);
        messages.clear();
        loopturns loop;
        w.knopclick(a.button);
        EXPECT_GT(loop.turns, 0) << "the window's loop stood still during the analysis";
        EXPECT_TRUE(messages.empty()) << messages.front();
    }
    // The five numbers of the first column as the plain sort gives them.
    const statwindow::fivenumbers expected = statanalyses::fivenumbersofsorted(first);
    EXPECT_EQ(w.boxplotstack[0].min, expected.min);
    EXPECT_EQ(w.boxplotstack[0].q1, expected.q1);
    EXPECT_EQ(w.boxplotstack[0].median, expected.median);
    EXPECT_EQ(w.boxplotstack[0].q3, expected.q3);
    EXPECT_EQ(w.boxplotstack[0].max, expected.max);
    // The sort by column 3 kept whole rows and wrote them back.
    ASSERT_EQ(w.statmatrix.size(), 5u);
    EXPECT_TRUE(std::is_sorted(w.statmatrix[2].begin(), w.statmatrix[2].end()));
    auto rowsof = [](const statwindow::table& m) {
        std::vector<std::array<double, 5>> out(m[0].size());
        for (std::size_t r = 0; r < out.size(); ++r)
            for (std::size_t c = 0; c < 5; ++c) out[r][c] = m[c][r];
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_TRUE(rowsof(w.statmatrix) == rowsof(unsorted)) << "a row came apart";
    EXPECT_EQ(w.statdata->text().size(), boxtext(text).size());
    EXPECT_FALSE(w.datadirty);

    // The signed-rank and sign tests of columns 1 and 3 on the tests panel.
    for (const int button : {27, 24}) {
        w.knopclick(25);
        w.setfield(w.sdata[4], "5");
        w.setfield(w.kolom[2], "1");
        w.setfield(w.kolom[3], "");
        w.setfield(w.kolom[4], "3");
        w.setfield(w.kolom[5], "");
        messages.clear();
        loopturns loop;
        w.knopclick(button);
        EXPECT_GT(loop.turns, 0) << "button " << button;
        EXPECT_TRUE(messages.empty()) << messages.front();
    }
}

// The columns an analysis takes from a large data set are gathered with the window's loop
// running, and are the rows where the columns asked for are filled, in their order.
TEST_F(bigdatatest, thecolumnsofalargedatasetaretakenwhilethewindowanswers) {
    std::string text = datarows(rows);
    // Every seventh row without its last cell: that column has empty cells.
    std::string holes;
    std::istringstream lines(text);
    int r = 0;
    for (std::string line; std::getline(lines, line); ++r) {
        if (r % 7 == 3) line.erase(line.rfind(' '));
        holes += line + "\n";
    }
    statform& w = startwith(holes);
    ASSERT_EQ(w.statmatrix.size(), 5u);
    const auto& m = w.statmatrix;
    for (const bool anymode : {false, true}) {
        SCOPED_TRACE(anymode ? "rows with either cell" : "rows with both cells");
        std::vector<double> first, last;
        for (std::size_t i = 0; i < m[0].size(); ++i) {
            const bool a = m[0][i] < statwindow::emptycell, b = m[4][i] < statwindow::emptycell;
            if (anymode ? !(a || b) : !(a && b)) continue;
            first.push_back(a ? m[0][i] : 0);
            last.push_back(b ? m[4][i] : 0);
        }
        statwindow::table values(2);
        loopturns loop;
        const int lastrow = w.getcolumns(values, 0, 4, std::nullopt, anymode);
        EXPECT_GT(loop.turns, 0) << "the window's loop stood still while the columns were taken";
        EXPECT_EQ(lastrow + 1, int(first.size()));
        EXPECT_EQ(values[0], first);
        EXPECT_EQ(values[1], last);
    }
}

// The data file of the last run at the window's hide: data read from it and not changed leave
// it as it was (not written again: a big one would hold up the window's end); changed data, a
// typed edit or another decimal sign are written as the data file form of the data shown.
TEST_F(bigdatatest, thehidewritesthedatafileonlywhenthedatachanged) {
    const std::string path = data.str() + "/laststatdata.txt";
    auto filetext = [&path] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto version = [&path] {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return std::string("none");
        return std::to_string(st.st_ino) + "/" + std::to_string(st.st_mtim.tv_sec) + "." +
               std::to_string(st.st_mtim.tv_nsec);
    };
    // The file as another program may have left it: its own number forms, blanks and tabs.
    const std::string saved = "3.50\t2\r\n 1  7\r\n2.0 -1\r\n" + datarows(rows);
    std::ofstream(path, std::ios::binary) << saved;
    const std::string before = version();
    statform& w = open();
    QApplication::processEvents();
    ASSERT_EQ(w.statmatrix.size(), 5u);
    w.hide();
    EXPECT_EQ(version(), before) << "unchanged data were written again";
    EXPECT_EQ(filetext(), saved);

    // A sort by the first column: the file takes the sorted rows.
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.knopclick(26);
    w.setfield(w.kolom[0], "1");
    w.knopclick(10);
    ASSERT_TRUE(std::is_sorted(w.statmatrix[0].begin(), w.statmatrix[0].end()));
    w.hide();
    EXPECT_EQ(filetext(), statwindow::matrixtocsv(w.statmatrix, false));
    const std::string sorted = version();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.hide();
    EXPECT_EQ(version(), sorted) << "data written once were written again";

    // The decimal comma: the same data with the other sign.
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.knopclick(48);
    w.hide();
    EXPECT_EQ(filetext(), statwindow::matrixtocsv(w.statmatrix, true));

    // The text typed over: the typed data, not those the box was filled with.
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.showpanel(2);
    w.statdata->selectAll();
    QTest::keyClicks(w.statdata, "1.5 2");
    w.hide();
    EXPECT_EQ(filetext(), "sep=,\r\n\"1,5\",\"2\"\r\n");
}

// The two ways a big data text goes into the box: typed in by parts, or put back by parts into a
// document made on a worker. Each gives the box the whole text, no edit to take back, the box's
// settings, and a box the teacher types in, selects in and takes edits back in as before.
class bigfillways : public bigdatatest, public ::testing::WithParamInterface<statform::bigfill> {};

INSTANTIATE_TEST_SUITE_P(statwindow, bigfillways, ::testing::Values(statform::bigfill::typed, statform::bigfill::prepared),
                         [](const auto& info) {
                             return std::string(info.param == statform::bigfill::typed ? "typed" : "prepared");
                         });

TEST_P(bigfillways, thewholetextgoesinwithnoedittotakeback) {
    statform& w = startwith("1 2", GetParam());
    const QFont font = w.statdata->document()->defaultFont();
    const double margin = w.statdata->document()->documentMargin();
    const std::string text = datarows(rows);
    loopturns loop;
    ASSERT_TRUE(w.parsedata(text, true));
    EXPECT_GT(loop.turns, 0) << "the window's loop stood still while the data came in";
    EXPECT_EQ(w.statdata->text(), boxtext(text));
    EXPECT_EQ(w.statdata->document()->blockCount(), rows + 1);
    EXPECT_EQ(w.statdata->textCursor().position(), 0);
    QTextDocument* document = w.statdata->document();
    EXPECT_FALSE(document->isUndoAvailable()) << "the fill is no edit to take back";
    EXPECT_FALSE(document->isRedoAvailable());
    EXPECT_TRUE(document->isUndoRedoEnabled());
    EXPECT_EQ(document->defaultFont(), font);
    EXPECT_EQ(document->documentMargin(), margin);
    EXPECT_EQ(document->defaultTextOption().wrapMode(), QTextOption::NoWrap);
    EXPECT_FALSE(w.datadirty) << "the fill read as the teacher's edit";
}

TEST_P(bigfillways, thefilledboxistypedinselectedinandtakesitseditsback) {
    const std::string text = datarows(rows);
    statform& w = startwith(text, GetParam());
    const std::string filled = boxtext(text);
    ASSERT_EQ(w.statdata->text(), filled);
    w.showpanel(2);
    // A digit typed in the middle of the text, then three characters selected by the keys and
    // typed over.
    const int at = int(filled.size() / 2);
    QTextCursor c = w.statdata->textCursor();
    c.setPosition(at);
    w.statdata->setTextCursor(c);
    QTest::keyClicks(w.statdata, "7");
    for (int i = 0; i < 3; ++i) QTest::keyClick(w.statdata, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClicks(w.statdata, "x");
    std::string typed = filled;
    typed.insert(std::size_t(at), "7");
    typed.replace(std::size_t(at) + 1, 3, "x");
    EXPECT_EQ(w.statdata->text(), typed);
    EXPECT_TRUE(w.datadirty);
    // Both edits taken back, and no more than them: the fill stays.
    QTest::keyClick(w.statdata, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(w.statdata, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w.statdata->text(), filled);
    EXPECT_FALSE(w.statdata->document()->isUndoAvailable());
    QTest::keyClick(w.statdata, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w.statdata->text(), filled);
    // And put back again.
    QTest::keyClick(w.statdata, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(w.statdata, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(w.statdata->text(), typed);
}

// The box's scroll bars take its longest line again after every change of its text: typing,
// and a new data set put in whole.
TEST_P(bigfillways, thelongestlineismeasuredagainateverychange) {
    statform& w = startwith(datarows(rows), GetParam());
    w.showpanel(2);
    const int longest = controls::textboxmetrics(w.statdata).longestline;
    const std::string first = w.statdata->text().substr(0, w.statdata->text().find('\n'));
    ASSERT_EQ(longest, int(first.size()));
    QTextCursor c = w.statdata->textCursor();
    c.setPosition(int(first.size()));
    w.statdata->setTextCursor(c);
    for (int typed = 1; typed <= 3; ++typed) {
        QTest::keyClicks(w.statdata, "9");
        EXPECT_EQ(controls::textboxmetrics(w.statdata).longestline, longest + typed) << typed << " typed";
    }
    // A small data set, put in in one call, and a big one by parts again.
    ASSERT_TRUE(w.parsedata(std::string("1 2\r\n"), true));
    const std::string small = boxtext("1 2\r\n");
    EXPECT_EQ(controls::textboxmetrics(w.statdata).longestline, int(small.find('\n')));
    ASSERT_TRUE(w.parsedata(datarows(rows), true));
    EXPECT_EQ(controls::textboxmetrics(w.statdata).longestline, longest);
}

// The longest line of a big data text, counted on a worker for the scroll bars, is the one the
// box's own document gives the same text: its lines as the document splits them, its characters
// as the bars count them.
TEST(statwindowbig, thelongestlinecountedbeforethefillistheboxsown) {
    const std::string lines[] = {
        "",
        "12 345\n1 2\n",
        "1 2\n12 345",                                   // no line end after the last line
        "1\r\n1234\r567\n12",                           // CR LF and a lone CR
        "\xC3\xA9\xC3\xA9\xC3\xA9\n1234\n",                // two bytes a character
        "\xF0\x9D\x9B\xBC\xF0\x9D\x9B\xBC\xF0\x9D\x9B\xBC 1\n12", // four bytes a character, two UTF-16 units
        "12345\xE2\x80\xA9" "123\n12",                   // a paragraph separator ends a line
        "1\xE2\x80\xA8" "23\n1",                         // a line separator does not
        "1234\xEF\xB7\x90" "12\xEF\xB7\x91" "1",             // the frame marks end lines
    };
    for (const std::string& text : lines) {
        QTextDocument document;
        QTextCursor(&document).insertText(QString::fromUtf8(text.data(), qsizetype(text.size())));
        int longest = 0;
        for (QTextBlock b = document.begin(); b.isValid(); b = b.next())
            longest = std::max(longest, int(b.text().toUcs4().size()));
        EXPECT_EQ(statwindow::longestboxline(text), longest) << text;
    }
    // A data set's box form.
    std::string big = datarows(3000);
    big.erase(std::remove(big.begin(), big.end(), '\r'), big.end());
    big += "1 22 333 4444 55555 666666\n";
    EXPECT_EQ(statwindow::longestboxline(big), 26);
}

// The box's own scroll range takes in the whole text once a big text is in, as it does after the
// same text put in in one call: the caret sent to the end by the keys brings the last line into
// view, at the same scroll place.
TEST_P(bigfillways, thecaretsenttotheendshowsthelastline) {
    const std::string text = datarows(rows);
    statform& w = startwith(text, GetParam());
    w.showpanel(2);
    auto toend = [&w] {
        QTest::keyClick(w.statdata, Qt::Key_End, Qt::ControlModifier);
        QApplication::processEvents();
        EXPECT_EQ(w.statdata->textCursor().position(), w.statdata->document()->characterCount() - 1);
        EXPECT_TRUE(w.statdata->viewport()->rect().contains(w.statdata->cursorRect())) << "the caret out of sight";
        return std::pair(w.statdata->verticalScrollBar()->maximum(), controls::textboxmetrics(w.statdata).firstline);
    };
    const std::pair<int, int> filled = toend();
    EXPECT_GT(filled.second, rows / 2);
    services::refilltextbox(w.statdata, boxtext(text));
    EXPECT_EQ(toend(), filled) << "scroll range, first line in view: the parts against one call";
}

// A big text after a big text, and a small one after them: each takes the place of the one
// before, and the box goes on taking typing.
TEST_P(bigfillways, eachnewdatasettakestheplaceofthetextbefore) {
    statform& w = startwith(datarows(rows), GetParam());
    std::string second;
    for (int r = 0; r < rows / 2; ++r) second += std::to_string(r * 3) + " " + std::to_string(r % 7) + "\r\n";
    ASSERT_TRUE(w.parsedata(second, true));
    EXPECT_EQ(w.statdata->text(), boxtext(second));
    EXPECT_EQ(w.statmatrix.size(), 2u);
    EXPECT_FALSE(w.statdata->document()->isUndoAvailable());
    w.showpanel(2);
    QTest::keyClicks(w.statdata, "5");
    EXPECT_EQ(w.statdata->text(), "5" + boxtext(second));
    ASSERT_TRUE(w.parsedata(std::string("1 2\r\n3 4\r\n"), true));
    EXPECT_EQ(w.statdata->text(), boxtext("1 2\r\n3 4\r\n"));
}

// The heap's big blocks while a big text goes into the box. A checking heap (the sanitizers')
// copies a block whole into fresh pages whenever it grows, so a part that crosses a doubling of
// the document's arrays holds the window's thread for as long as the copy takes: with the
// document made on a worker, no block of 4 MB or more is made on the window's thread at all.
// Typed in by parts, the same text makes several there. Seen through the checking heap's hooks;
// a heap without them has nothing to show.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*)) __attribute__((weak));

std::atomic<bool> watchingblocks{false};
std::atomic<int> bigblocks{0};
pthread_t watchedthread;

void onallocation(const volatile void*, std::size_t size) {
    if (size >= (std::size_t(4) << 20) && watchingblocks.load(std::memory_order_relaxed) &&
        pthread_equal(pthread_self(), watchedthread))
        bigblocks.fetch_add(1, std::memory_order_relaxed);
}
void onrelease(const volatile void*) {}

TEST_F(bigdatatest, thewindowsthreadmakesnobigblockwhileadocumentmadeonaworkerfills) {
    if (!__sanitizer_install_malloc_and_free_hooks) GTEST_SKIP() << "no heap hooks in this build";
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(onallocation, onrelease) != 0;
    ASSERT_TRUE(hooked);
    watchedthread = pthread_self();
    // Some 3 MB of box text in 120,000 lines: the document's arrays reach 8 and 16 MB.
    const std::string text = datarows(120000);
    auto blocksduringfill = [&](statform::bigfill way) {
        statform& w = startwith("1 2", way);
        bigblocks = 0;
        watchingblocks = true;
        const bool read = w.parsedata(text, true);
        watchingblocks = false;
        EXPECT_TRUE(read);
        EXPECT_EQ(w.statdata->document()->blockCount(), 120001);
        return bigblocks.load();
    };
    EXPECT_GT(blocksduringfill(statform::bigfill::typed), 0) << "the typed parts grew no big block: nothing is shown";
    EXPECT_EQ(blocksduringfill(statform::bigfill::prepared), 0);
}

} // namespace
