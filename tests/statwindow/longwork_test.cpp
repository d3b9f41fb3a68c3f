// The statistics window on a large data set, offscreen: the data text box filled while the
// window's loop keeps running, the box still typed into and edited at a press, the analyses and
// their charts worked off the window's thread with the results of the plain way, and the
// scatter points drawn once per pixel giving the picture of a circle per point.
#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/surface.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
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
    statform& startwith(const std::string& text) {
        statform& w = open();
        QApplication::processEvents();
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

} // namespace
