// The statistics buttons of the tests, measures, classification and data files, pressed with
// the mouse on the window on the offscreen platform; messages answered through the message
// window's stand-in and the file chooser through its own.
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../services/fakekolvex.h"
#include "decimal_reference.h"
#include "controls/windowport.h"
#include "expressions/evaluator.h"
#include "platform/system.h"
#include "services/globals.h"
#include "services/kbframes.h"
#include "services/kblink.h"
#include "services/langtext.h"
#include "services/numtext.h"
#include "services/windowport.h"
#include "statanalyses/signtests.h"
#include "statanalyses/statbuttons.h"
#include "statwindow/statform.h"
#include "statwindow/statport.h"
#include "support/screens.h"
#include "support/privateruntime.h"
#include "support/tempfolder.h"
#include "support/toolwindowfixture.h"

using statwindow::statform;
namespace fs = std::filesystem;

namespace {

// Drives the statistics window through its real buttons and reads the outcome from recorded
// messages, the data text and matrix, the input fields and the chart pixels. SetUp puts recording
// hooks in the global services, and a test steers them through answer and chosen before it presses
// a button. A test has to call openform first, because press and the field helpers dereference the
// window. Fields, data and messages stay as they are between presses, so a test clears messages
// itself before it expects none.
class statbuttonstest : public toolwindowfixture<statform> {
protected:
    void SetUp() override {
        toolwindowfixture<statform>::SetUp();
        services::folders.programfolder = program.str();
        services::folders.datafolder = data.str();
        services::config.langindex = 1;
        services::resetlangtext();
        // Records the text whatever the kind, but says yes only to kind 1 and only while answer is
        // true. A test that sets answer to false therefore refuses questions and still sees their
        // text.
        services::messages.showmessagehook = [this](int kind, const std::string& text, const std::string&) {
            messages.push_back(text);
            return kind == 1 && answer;
        };
        // Stands in for the file dialog and returns chosen, where an empty string means cancelled.
        // The window's alpha is noted at the moment of the call, since it changes again
        // afterwards; -1 means there was no window.
        controls::host.choosefilehook = [this](int mode, const std::string& ext, const std::string& id) {
            chooser.push_back({mode, ext, id, window ? window->alpha() : -1});
            // The keyboard was told to hide before the chooser came up.
            for (int i = 0; i < 200 && keyboard->received().empty(); ++i) QThread::msleep(5);
            // The hide command reaches the keyboard over a socket, so it can arrive late. The loop
            // above gives it up to 200 * 5 ms = 1 second before the last command received is
            // judged.
            hidden = !keyboard->received().empty() && keyboard->received().back() == "Ehide";
            return chosen;
        };
        platform::os.setclipboardimage = [this](const QImage& image) { clipboard = image; };
        // Connects the button actions under test to the window; TearDown empties the table again.
        statwindow::buttons.statbuttons = statanalyses::statbuttons;
        keyboard = std::make_unique<fakekolvex>(services::kbsocketpath());
        keyboard->serve();
        for (int i = 0; i < 400 && !keyboard->listening(); ++i) QThread::msleep(5);
    }
    // The hooks capture this fixture, and the services holding them are global. Putting default
    // values back keeps a later test from calling into a destroyed object or inheriting its
    // folders and language. The base class goes first, while the hooks and the keyboard still
    // exist.
    void TearDown() override {
        toolwindowfixture<statform>::TearDown();
        keyboard.reset();
        statwindow::buttons = {};
        controls::host = {};
        platform::os = {};
        services::messages = {};
        services::folders = {};
        services::config = {};
        services::resetlangtext();
    }

    statform& openform() {
        statform& w = open();
        return w;
    }
    // A press of button i with the mouse, on the panel that holds it.
    void press(int i) {
        statform& w = *window;
        QWidget* k = w.knop[std::size_t(i)];
        // A click needs a visible button, and the button may sit on a panel that is hidden. The
        // walk up the parents finds such a panel and shows it.
        for (QWidget* p = k->parentWidget(); p && p != &w; p = p->parentWidget())
            if (!p->isVisible()) {
                // Shows the frame that was found and hides the other two, so one of the three
                // button panels is up at a time.
                for (std::size_t f = 0; f < 3; ++f) w.knoppenframe[f]->setVisible(w.knoppenframe[f] == p);
            }
        QTest::mouseClick(k, Qt::LeftButton, {}, QPoint(4, 4));
    }
    // Fills input fields by index and leaves the others alone, so values from an earlier step of
    // the same test stay in force.
    void fields(std::initializer_list<std::pair<int, const char*>> values) {
        for (auto [i, v] : values) window->sdata[std::size_t(i)]->settext(v);
    }
    // Sets all four column fields together; an empty string clears what an earlier step left
    // there.
    void columns(const char* k2, const char* k3, const char* k4, const char* k5) {
        window->kolom[2]->settext(k2);
        window->kolom[3]->settext(k3);
        window->kolom[4]->settext(k4);
        window->kolom[5]->settext(k5);
    }
    void setdata(const std::string& text) { window->statdata->settext(text); }
    QImage chart() const { return window->statana->surface.snapshot(); }
    // Samples every third pixel in both directions and compares it with the top left corner. That
    // is enough to notice a drawn report, but a lone dot between the samples would be missed.
    bool blankchart() const {
        const QImage img = chart();
        const QRgb first = img.pixel(0, 0);
        for (int y = 0; y < img.height(); y += 3)
            for (int x = 0; x < img.width(); x += 3)
                if (img.pixel(x, y) != first) return false;
        return true;
    }
    void shot(const std::string& name) { ::screenshot(window->statana->surface, name); }
    std::string text(int n, const std::string& a1 = "", const std::string& a2 = "") {
        return services::langtext(n, services::value(a1), services::value(a2));
    }
    // Compares the last message only, so earlier ones may remain in the list. The ASSERT leaves
    // this helper and not the calling test, which goes on after the failure.
    void expectmessage(int n, const std::string& a1 = "", const std::string& a2 = "") {
        ASSERT_FALSE(messages.empty()) << "no message, wanted " << n;
        EXPECT_EQ(messages.back(), text(n, a1, a2));
    }
    // Binary mode keeps the \r\n line ends as they are on disk, so a test can compare them.
    std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    struct chooserask {
        int mode;
        std::string extensions, id;
        int alpha;
    };
    // Declared before the folders and the keyboard, so it is constructed before them and destroyed
    // after them.
    privateruntime runtime;
    tempfolder program, data;
    std::unique_ptr<fakekolvex> keyboard;
    std::vector<std::string> messages;
    std::vector<chooserask> chooser;
    std::string chosen;
    bool answer = true;
    bool hidden = false;
    QImage clipboard;
};

} // namespace

TEST_F(statbuttonstest, twosampletestsreportorstopattheirchecks) {
    statform& w = openform();
    // Field 4 is the significance level. Fields 6, 1 and 7 describe sample 1, and fields 9, 3 and
    // 10 sample 2.
    fields({{4, "5"}, {6, "52"}, {9, "50"}, {1, "4"}, {3, "3"}, {7, "40"}, {10, "36"}});
    press(21);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(blankchart());
    shot("statbut-ztest.png");
    // An empty sigma of sample 2: 265 naming the right hand sample; sample 1 already rewritten.
    fields({{3, ""}, {6, "5,50"}});
    // Taken after the fields are changed and before the press, so a difference can only come from
    // the button.
    const QImage before = chart();
    press(21);
    expectmessage(265, text(259));
    // The fields are rewritten one after another as they are read. "5,50" has already become "5.5"
    // when the empty field 3 stops the test, and it stays that way.
    EXPECT_EQ(w.sdata[6]->text(), "5.5");
    EXPECT_EQ(chart(), before);

    // Field 3 is still empty here. The t tests pass without it because they use the standard
    // deviations in fields 5 and 8.
    fields({{6, "20.5"}, {9, "18.1"}, {5, "3.2"}, {8, "4.1"}, {7, "12"}, {10, "15"}});
    messages.clear();
    press(22);
    EXPECT_TRUE(messages.empty());
    shot("statbut-ttest.png");
    press(23);
    EXPECT_TRUE(messages.empty());
    shot("statbut-ttest-pooled.png");
    // Standard deviations the degrees of freedom cannot bear: 246, the chart as before.
    const QImage pooled = chart();
    // Degrees of freedom for unequal variances involve fourth powers of the deviations. 1E-90
    // gives 1E-360, below the smallest double, and 9E99 gives about 6.6E399, above the largest.
    for (const char* s : {"1E-90", "9E99"}) {
        fields({{5, s}, {8, s}});
        press(22);
        expectmessage(246);
        EXPECT_EQ(chart(), pooled);
    }
}

TEST_F(statbuttonstest, pairtestsreadtwocolumns) {
    statform& w = openform();
    // Of the twelve pairs, nine have the larger value on the right, two on the left (7 5 and 9 8),
    // and 6 6 is a tie with difference zero.
    setdata("5 8\n7 5\n6 6\n9 12\n4 6\n8 9\n7 10\n6 7\n5 7\n9 8\n8 11\n7 9\n");
    fields({{4, "5,0"}});
    // A column number loses its fraction and its sign: "1.5" is read as 1 and "-2" as 2. The
    // cleaned numbers are written back, so the second button below starts from them.
    columns("1.5", "", "-2", "");
    press(24);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(w.sdata[4]->text(), "5");
    EXPECT_EQ(w.kolom[2]->text(), "1");
    EXPECT_EQ(w.kolom[4]->text(), "2");
    shot("statbut-signtest.png");
    press(27);
    EXPECT_TRUE(messages.empty());
    shot("statbut-wilcoxon.png");

    struct refusal {
        const char *alpha, *k2, *k3, *k4, *k5;
        int message;
        std::string a1, a2;
    };
    // The data have two columns, so 3 and 1E300 point past the end, and 1E-300 loses its fraction
    // and becomes 0, which is no column either. Message 301 carries 304 for a bad first column and
    // 305 for a bad second one. A filled k3 gives 257, and the same column twice gives 243.
    const std::vector<refusal> cases = {
        {"", "1", "", "2", "", 255, "", ""},
        {"50.01", "1", "", "2", "", 256, "", ""},
        {"0", "1", "", "2", "", 256, "", ""},
        {"5", "1", "2", "2", "", 257, "", ""},
        {"5", "1E300", "", "2", "", 301, text(302), text(304)},
        {"5", "1", "", "-1E300", "", 301, text(302), text(305)},
        {"5", "1E-300", "", "2", "", 301, text(302), text(304)},
        {"5", "3", "", "2", "", 301, text(302), text(304)},
        {"5", "1", "", "1", "", 243, "", ""},
        {"5", "-3!", "", "2", "", 301, text(302), text(304)},
        {"-3!", "1", "", "2", "", 256, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.alpha) + " " + c.k2 + " " + c.k4);
        // Both pair tests must refuse the same input with the same message. The fields are filled
        // again for each button because a press may rewrite them.
        for (int button : {24, 27}) {
            messages.clear();
            fields({{4, c.alpha}});
            columns(c.k2, c.k3, c.k4, c.k5);
            const QImage before = chart();
            press(button);
            expectmessage(c.message, c.a1, c.a2);
            EXPECT_EQ(chart(), before);
        }
    }
    // 50 is allowed.
    messages.clear();
    // The upper bound belongs to the range: 50 passes here, while 50.01 was refused with 256
    // above.
    fields({{4, "50"}});
    columns("1", "", "2", "");
    press(24);
    EXPECT_TRUE(messages.empty());
}

TEST_F(statbuttonstest, classificationreplacesthedata) {
    statform& w = openform();
    setdata("2.5\n3.1\n4.7\n4.9\n5\n6.2\n7.8\n8.4\n9.9\n");
    // The smallest number of classes accepted lies above 4.9 and at most at 5. 200! is too large
    // for a double, as 170! is the last factorial that fits. A refused text stays in the field for
    // the user to correct.
    for (const char* bad : {"4.9", "-3!", "200!", "abc"}) {
        w.klassen->settext(bad);
        press(0);
        expectmessage(327);
        EXPECT_EQ(w.klassen->text(), bad);
    }
    ::screenshot(w, "statbut-classify-before.png");
    w.klassen->settext("5");
    w.kolom[2]->settext("1");
    messages.clear();
    press(0);
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(w.statmatrix.size(), 2u);
    // Asking for 5 classes yields 8 of width 1, so the number is a guide and not an exact count.
    // The value 5 lies on a boundary and counts in the class above, midpoint 5.5; 4.7 and 4.9
    // share the class with midpoint 4.5. The counts add up to 9, the number of values.
    EXPECT_EQ(w.statmatrix[0], (std::vector<double>{2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5}));
    EXPECT_EQ(w.statmatrix[1], (std::vector<double>{1, 1, 2, 1, 1, 1, 1, 1}));
    EXPECT_EQ(w.kolom[2]->text(), ""); // a new data set
    ::screenshot(w, "statbut-classify-after.png");
    // Midpoints that would read alike: 328, the data kept.
    setdata("999999999999998\n999999999999999\n");
    // 25 classes over a span of 1 need midpoints about 0.04 apart, but doubles of this size are
    // 0.125 apart, so neighbouring midpoints cannot all differ.
    w.klassen->settext("25.5");
    press(0);
    expectmessage(328);
    EXPECT_EQ(w.klassen->text(), "25");
    EXPECT_EQ(w.statmatrix[0], (std::vector<double>{999999999999998.0, 999999999999999.0}));
    setdata("X X\n");
    press(0);
    EXPECT_TRUE(messages.back() == text(328) || messages.back() == text(324));
}

// Typed body temperatures 36.5 to 38.5 classified in classes of 0.1: the data text shown
// afterwards holds one value in each class (counts from exact fractions).
TEST_F(statbuttonstest, classificationputsdecimalvaluesonboundariesintheclassabove) {
    statform& w = openform();
    for (const auto& c : decimalreference::classcases) {
        // The window classifies a single column here, so reference cases with more columns are
        // passed over.
        if (c.data.size() != 1) continue;
        SCOPED_TRACE(c.name);
        std::string typed;
        // The values go in as typed text, so reading the decimals is tested along with the
        // classification.
        for (double x : c.data[0]) typed += services::plaindecimal(x) + "\n";
        setdata(typed);
        w.klassen->settext(services::plaindecimal(c.k));
        messages.clear();
        press(0);
        ASSERT_TRUE(messages.empty());
        // The shown data text, row by row: midpoint and count.
        std::vector<std::string> rows;
        std::istringstream lines(w.statdata->text());
        for (std::string line; std::getline(lines, line);) {
            std::istringstream cells(line);
            std::string mid, count;
            // Midpoint and count are compared as text. A midpoint that carried a rounding tail
            // would fail even if it were almost equal.
            if (cells >> mid >> count) rows.push_back(mid + "," + count);
        }
        EXPECT_EQ(rows, c.rows);
    }
    ::screenshot(w, "statbut-classify-temperatures.png");
}

// The sign and signed-rank tests on typed decimal pairs: the chart shows the report whose
// statistic and p-value agree with exact fractions (ties of equal decimal differences, the
// last digit of a dyadic probability).
TEST_F(statbuttonstest, pairtestsshowtheexactnumbersofdecimalpairs) {
    statform& w = openform();
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // so the window starts from the exact reference value.
    auto typed = [](double x) {
        char buffer[32];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, x).ptr;
        return std::string(buffer, end);
    };
    // The flag chooses the reference cases, the button and the symbol to look for, so both tests
    // go through the same steps.
    for (bool wilcoxon : {true, false}) {
        for (const auto& c : wilcoxon ? decimalreference::signedrankcases : decimalreference::signcases) {
            SCOPED_TRACE(c.name);
            std::string data;
            for (std::size_t i = 0; i < c.left.size(); ++i) data += typed(c.left[i]) + " " + typed(c.right[i]) + "\n";
            setdata(data);
            fields({{4, "5"}});
            columns("1", "", "2", "");
            messages.clear();
            press(wilcoxon ? 27 : 24);
            ASSERT_TRUE(messages.empty());
            const QImage shown = chart();
            shot(std::string("statbut-decimal-") + (wilcoxon ? "wilcoxon" : "sign") + ".png");
            // The report with the exact numbers, drawn the way the window draws a report.
            const auto report = statanalyses::pairtestreport(wilcoxon, 5, w.statmatrix[0], w.statmatrix[1]);
            ASSERT_EQ(report.message, 0);
            const std::string sym = wilcoxon ? "(W) = " : "(T) = ";
            // The "<br>" at the end makes the whole number count: a report with further digits
            // after the expected ones would not match.
            EXPECT_NE(report.text.find(sym + c.statistictext + "<br>"), std::string::npos) << report.text;
            EXPECT_NE(report.text.find("p-value (" + c.side + ") = " + c.ptext + "<br>"), std::string::npos)
                << report.text;
            // The text checks above say nothing about the screen. Redrawing the checked text on a
            // cleared chart and comparing pixels proves that the button showed those numbers.
            // <init> has to come before the report and <finish> after it.
            w.clearchart();
            w.printreport("<init>");
            w.printreport(report.text);
            w.printreport("<finish>");
            EXPECT_EQ(chart(), shown);
        }
    }
}

TEST_F(statbuttonstest, measuresofassociationfitabovetheboxplots) {
    statform& w = openform();
    // Nothing has been entered yet, neither data nor sample fields, so there is no measure to
    // report.
    press(44);
    expectmessage(422);
    messages.clear();
    setdata("12 5\n3 20\n");
    columns("1", "", "2", "");
    press(44);
    EXPECT_TRUE(messages.empty());
    shot("statbut-association-2x2.png");
    setdata("1 4\n2 5\n3 6\n4 7\n5 8\n6 9\n");
    press(44);
    shot("statbut-association-boxplots.png");
    // Every section at once: the report is narrowed until 194 pixels stay free below it.
    fields({{4, "5"}, {6, "10"}, {9, "12"}, {5, "2"}, {8, "3"}});
    setdata("12 5\n3 20\n");
    press(44);
    EXPECT_TRUE(messages.empty());
    shot("statbut-association-fitted.png");
    const QImage img = chart();
    const int h = img.height();
    // The background colour is read from inside the band that must stay empty. The loop then
    // requires all pixels of seven rows, h - 193 to h - 187, to have that colour, so text running
    // down into the band is caught.
    const QRgb white = img.pixel(2, h - 190);
    for (int y = h - 193; y < h - 186; ++y)
        for (int x = 0; x < img.width(); ++x) ASSERT_EQ(img.pixel(x, y), white) << x << "," << y;
    // The boxplot band is drawn below.
    EXPECT_NE(img.pixel(20, h - 100), white);
    // A lower chart picture: the same report is drawn narrower until it fits.
    w.statana->resize(w.statana->width(), 560);
    // Widget and picture are resized together, so that the chart drawn next really is 560 high, as
    // the ASSERT below confirms.
    w.statana->resizepicture(w.statana->width(), 560);
    press(44);
    shot("statbut-association-narrowed.png");
    const QImage low = chart();
    ASSERT_EQ(low.height(), 560);
    for (int y = 560 - 193; y < 560 - 186; ++y)
        for (int x = 0; x < low.width(); ++x) ASSERT_EQ(low.pixel(x, y), white) << x << "," << y;
    // Column numbers beyond any data: only the effect size.
    columns("1E300", "", "2", "");
    press(44);
    EXPECT_TRUE(messages.empty());
}

TEST_F(statbuttonstest, confidenceintervals) {
    statform& w = openform();
    press(52);
    expectmessage(430);
    messages.clear();
    // Button 52 works from fields 6, 5 and 7 of sample 1, button 53 below from fields 9, 8 and 10
    // of sample 2.
    fields({{6, "10"}, {5, "2"}, {7, "16"}});
    // The empty middle row leaves a gap in column 1, which must not stop the report.
    setdata("30\n\n10\n");
    columns("1", "", "", "");
    press(52);
    EXPECT_TRUE(messages.empty());
    shot("statbut-intervals.png");
    fields({{9, "-3.5"}, {8, "1.2"}, {10, "9"}});
    // Column 7 does not exist in these data, and the interval of sample 2 is still reported from
    // its fields.
    columns("1", "", "7", "");
    press(53);
    EXPECT_TRUE(messages.empty());
    shot("statbut-intervals-negative.png");
    // A negative standard deviation is refused with the message for missing input. The sign is
    // kept in the field, whereas a column number would have lost it.
    fields({{8, "-1"}});
    const QImage before = chart();
    press(53);
    expectmessage(430);
    EXPECT_EQ(chart(), before);
    EXPECT_EQ(w.sdata[8]->text(), "-1");
}

TEST_F(statbuttonstest, savesloadsanddeletesadatafile) {
    statform& w = openform();
    setdata("1.5 X\n2 3\n");
    // Switches to the decimal comma, which decides how the numbers are written to the file below.
    press(48);
    EXPECT_TRUE(w.decimalcomma);
    // The folder "sub" does not exist yet, so saving has to create it.
    const std::string path = data.str() + "/sub/new.csv";
    chosen = path;
    press(39);
    expectmessage(332);
    ASSERT_EQ(chooser.size(), 1u);
    EXPECT_EQ(chooser[0].mode, 1);
    EXPECT_EQ(chooser[0].extensions, "txt|csv");
    EXPECT_EQ(chooser[0].id, "s");
    // The window is fully transparent while the chooser is up. It returns to 230 gradually, hence
    // the wait of up to 5 seconds below.
    EXPECT_EQ(chooser[0].alpha, 0);
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(w.kbfirst);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.alpha() == 230; }, 5000));
    // With the decimal comma on, 1.5 is written as 1,5 although the comma also separates the
    // cells; the quotes keep the two apart. The X cell is saved as an empty text.
    EXPECT_EQ(slurp(path), "sep=,\r\n\"1,5\",\"\"\r\n\"2\",\"3\"\r\n");
    const statwindow::table saved = w.statmatrix;

    // Replacing asks; No writes nothing.
    setdata("7 8\n");
    // A refused question returns before anything is written, so the file must still hold the first
    // data set and not 7 8.
    answer = false;
    press(39);
    EXPECT_EQ(messages.back(), text(338, "new.csv"));
    EXPECT_EQ(slurp(path), "sep=,\r\n\"1,5\",\"\"\r\n\"2\",\"3\"\r\n");

    // Loading asks while data are present, then reads the file back as a new set.
    answer = true;
    w.kolom[2]->settext("1");
    press(38);
    EXPECT_EQ(messages.back(), text(329, "new.csv") + "/" + text(356));
    // The matrix compares equal as a whole, so the decimal comma and the empty cell for X both
    // survive the way to disk and back.
    EXPECT_EQ(w.statmatrix, saved);
    EXPECT_EQ(w.kolom[2]->text(), "");

    // Delete removes the file and the emptied "sub", never the data folder.
    press(40);
    expectmessage(334);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(data.str() + "/sub"));
    EXPECT_TRUE(fs::exists(data.str()));

    // Cancelling the chooser ends quietly, and the window still fades back.
    chosen = "";
    messages.clear();
    press(40);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.alpha() == 230; }, 5000));
}

TEST_F(statbuttonstest, fileactionsreportfailures) {
    openform();
    setdata("1 2\n");
    // "plain" is a file, so no folder of that name can be made for below.csv and saving has to
    // fail.
    std::ofstream(data.str() + "/plain") << "x";
    // A folder named like a data file can be neither loaded nor deleted, even though it is empty
    // and its extension fits.
    fs::create_directory(data.str() + "/x.csv");
    struct failure {
        int button;
        std::string path;
        int message;
    };
    const std::vector<failure> cases = {
        {39, data.str() + "/plain/below.csv", 331},
        {38, data.str() + "/x.csv", 330},
        {40, data.str() + "/x.csv", 333},
        {40, data.str() + "/a?.csv", 333},
    };
    // This file matches a?.csv if the question mark is taken as a wildcard. It must survive the
    // delete, which has to treat the name literally.
    std::ofstream(data.str() + "/ab.csv") << "1";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        chosen = c.path;
        press(c.button);
        expectmessage(c.message);
    }
    EXPECT_TRUE(fs::exists(data.str() + "/ab.csv"));
    EXPECT_TRUE(fs::is_directory(data.str() + "/x.csv"));
}

TEST_F(statbuttonstest, randomsampledrawslinesofafile) {
    statform& w = openform();
    const std::string path = data.str() + "/lines.txt";
    // Eight usable lines, the numbers 1 to 8. The separator line and the blank lines do not count,
    // and the mixed line ends and the spaces after 3 must do no harm.
    std::ofstream(path) << "SEP=;\r\n1\r\n\r\n2\n3  \n\n4\n5\n6\n7\n8\n";
    chosen = path;
    // A fixed seed makes the draws repeatable; the checks below hold for any valid sample.
    expressions::randomize(7);
    struct samplecase {
        const char* size;
        int message;
        std::string field;
        std::size_t rows;
    };
    // The size loses its sign and fraction, so "-5" draws 5 and "7.9" draws 7. Size 8 takes the
    // whole file and 9 asks for more than it holds. "0.5" would leave nothing to draw, and its
    // text stays in the field.
    const std::vector<samplecase> cases = {
        {"-5", 0, "5", 5},      {"7.9", 0, "7", 7}, {"8", 0, "8", 8},       {"9", 360, "9", 0},
        {"0.5", 359, "0.5", 0}, {"", 359, "", 0},   {"-3!", 359, "-3!", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        messages.clear();
        chooser.clear();
        setdata("");
        w.sdata[13]->settext(c.size);
        w.kolom[2]->settext("1");
        press(51);
        if (c.message) {
            expectmessage(c.message);
            // A bad size (359) is refused before the chooser opens. Message 360 needs the number
            // of lines in the file, so the chooser has been used once by then.
            EXPECT_EQ(chooser.size(), c.message == 359 ? 0u : 1u);
        } else {
            EXPECT_TRUE(messages.empty());
            ASSERT_EQ(w.statmatrix.size(), 1u);
            std::vector<double> got = w.statmatrix[0];
            EXPECT_EQ(got.size(), c.rows);
            std::sort(got.begin(), got.end());
            // After sorting, equal neighbours would mean that a line was drawn twice. With size 8
            // this and the two bounds leave exactly 1 to 8.
            EXPECT_TRUE(std::adjacent_find(got.begin(), got.end()) == got.end());
            EXPECT_GE(got.front(), 1);
            EXPECT_LE(got.back(), 8);
            EXPECT_EQ(w.kolom[2]->text(), "1"); // a change of the current data keeps the fields
        }
        EXPECT_EQ(w.sdata[13]->text(), c.field);
    }
}

TEST_F(statbuttonstest, copyputsthechartontheclipboard) {
    statform& w = openform();
    // There is no data or report yet, so the button gives a message and the clipboard stays
    // untouched.
    press(41);
    expectmessage(324);
    EXPECT_TRUE(clipboard.isNull());
    setdata("1 2\n3 4\n");
    fields({{6, "10"}, {5, "2"}, {7, "16"}});
    press(52);
    for (int button : {41, 42, 43}) {
        // Emptied before each press, so a button that copies nothing cannot pass on the image of
        // the one before.
        clipboard = QImage();
        press(button);
        EXPECT_EQ(clipboard, w.statana->surface.snapshot());
    }
}
