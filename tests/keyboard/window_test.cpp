// The key window in process on the offscreen platform, with a recording sender: the
// keyboards and their sizes, the command interpreter, the title buttons, key presses with
// sticky modifiers and auto-repeat, the fade, the pointer and the mouse filter.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "keyboard/kbkinds.h"
#include "keyboard/kbkit.h"
#include "keyboard/keyboard.h"
#include "recordingsender.h"

using namespace keyboard;

namespace {

void screenshot(QWidget& w, const std::string& name) {
    const char* dir = std::getenv("VIMRANO_SCREENS");
    if (!dir) return;
    std::filesystem::create_directories(dir);
    w.grab().save(QString::fromStdString(std::string(dir) + "/" + name));
}

struct kbfixture : ::testing::Test {
    recordingsender sender;
    std::unique_ptr<keyboard::keyboard> kb;
    double clock = 1000;

    void SetUp() override {
        kb = std::make_unique<keyboard::keyboard>(&sender);
        kb->timeofday = [this] { return clock; };
        kb->onquit = [] {};
    }
    void TearDown() override { kb.reset(); }

    // A configuration string, run to its end (the rebuild and its pause).
    void execute(const std::string& text) {
        bool done = false;
        kb->linkexecute(text, [&] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000)) << text;
    }
    int keynamed(const std::string& face) {
        for (int i = 0; i < int(kb->key.size()); ++i)
            if (kb->keycaption(i) == face || sendpartof(kb->keycaption(i)) == face) return i;
        const QString folded = QString::fromStdString(face).toLower();
        for (int i = 0; i < int(kb->key.size()); ++i)
            if (QString::fromStdString(sendpartof(kb->keycaption(i))).toLower() == folded) return i;
        ADD_FAILURE() << "no key " << face;
        return 0;
    }
    // A tap on a key: press and release, the next one 0.2 s later.
    void tap(int index) {
        kb->keydown(index);
        kb->keyup(index);
        clock += 0.2;
    }
    void tap(const std::string& face) { tap(keynamed(face)); }
    std::string typed() {
        std::string all;
        for (const std::string& t : sender.texts) all += "[" + t + "]";
        return all;
    }
};

} // namespace

TEST_F(kbfixture, keycountsandclientsizesperkind) {
    struct {
        int kind;
        int keys;
        double width, height;
    } cases[] = {{0, 61, 520, 205}, {1, 65, 395, 240}, {2, 50, 578, 205}, {3, 52, 618, 170}, {4, 49, 578, 170},
                 {5, 50, 578, 170}, {6, 21, 220, 170}, {7, 17, 185, 170}, {8, 37, 405, 205}, {9, 35, 405, 170}};
    for (const auto& c : cases) {
        execute(";keyboard:" + std::to_string(c.kind) + ";visible:1;copyright:\"Vimrano - Keyboard\";");
        EXPECT_EQ(kb->keycount, c.keys) << c.kind;
        EXPECT_EQ(int(kb->key.size()), c.keys) << c.kind;
        EXPECT_DOUBLE_EQ(kb->clientwidth, c.width) << c.kind;
        EXPECT_DOUBLE_EQ(kb->clientheight, c.height) << c.kind;
        EXPECT_EQ(kb->size(), QSize(int(c.width), int(c.height))) << c.kind;
        EXPECT_EQ(kb->changebut->isVisibleTo(kb.get()), c.kind < 2) << c.kind;
        EXPECT_TRUE(kb->key[0]->isVisibleTo(kb.get())) << c.kind;
        // The same arrangement as the x11 test computes its key centres from.
        EXPECT_EQ(int(keyplaces(c.kind, 0, 1).size()), c.keys) << c.kind;
        screenshot(*kb, "kolvex-kind" + std::to_string(c.kind) + ".png");
    }
}

TEST_F(kbfixture, kindzeroateverystep) {
    const double widths[] = {520, 646.25, 772.5, 898.75, 1025};
    const double heights[] = {205, 247.5, 290, 332.5, 375};
    for (int step = 1; step <= 5; ++step) {
        execute(";visible:1;size:" + std::to_string(step) + ";");
        EXPECT_DOUBLE_EQ(kb->clientwidth, widths[step - 1]) << step;
        EXPECT_DOUBLE_EQ(kb->clientheight, heights[step - 1]) << step;
        EXPECT_EQ(kb->siz, std::to_string(step));
    }
    screenshot(*kb, "kolvex-kind0-step5.png");
    // Every row of kind 0 ends flush.
    const auto places = keyplaces(0, 0, 1);
    std::map<double, double> rowends;
    for (const keyplace& p : places) rowends[p.top] = std::max(rowends[p.top], p.left + p.width);
    for (const auto& [top, end] : rowends) EXPECT_DOUBLE_EQ(end, 513) << top;
}

TEST_F(kbfixture, modifierlistsandunknownkindsandlayouts) {
    execute(";keyboard:0;");
    EXPECT_EQ(kb->shiftkeys.size(), 2u);
    EXPECT_EQ(kb->ctrlkeys.size(), 2u);
    EXPECT_EQ(kb->altkeys.size(), 2u);
    EXPECT_EQ(kb->capskeys.size(), 1u);
    execute(";keyboard:2;");
    EXPECT_EQ(kb->shiftkeys.size(), 1u);
    EXPECT_EQ(kb->keycaption(kb->shiftkeys[0]), "inv=shift");
    for (int kind : {6, 7, 8, 9}) {
        execute(";keyboard:" + std::to_string(kind) + ";");
        EXPECT_TRUE(kb->shiftkeys.empty() && kb->capskeys.empty() && kb->ctrlkeys.empty() && kb->altkeys.empty())
            << kind;
    }
    // A kind outside 0 to 9 builds no key: the hidden template key alone, and a title that
    // cannot fit leaves an empty strip instead of a loop without end.
    execute(";keyboard:12;copyright:\"A long title\";visible:1;");
    EXPECT_EQ(kb->keycount, 0);
    EXPECT_FALSE(kb->key[0]->isVisibleTo(kb.get()));
    EXPECT_EQ(kb->shown_title, "");
    execute(";keyboard:2.5;");
    EXPECT_EQ(kb->keycount, 0);
    // An unknown layout repeats the first row in place of the letter rows.
    execute(";keyboard:0;layout:7;");
    EXPECT_EQ(kb->keycount, 14 * 4 + 8);
    EXPECT_EQ(kb->keycaption(14), "`");
    // Layouts: the first letter of the top and middle rows.
    const char* firsts[][2] = {{"q", "a"}, {"q", "a"}, {"a", "q"}};
    for (int layout = 0; layout <= 2; ++layout) {
        execute(";layout:" + std::to_string(layout) + ";");
        EXPECT_EQ(kb->keycaption(15), firsts[layout][0]) << layout;
        EXPECT_EQ(kb->keycaption(29), firsts[layout][1]) << layout;
    }
    execute(";layout:1;");
    EXPECT_EQ(kb->keycaption(20), "z");
}

TEST_F(kbfixture, defaultplaceanddraggedplace) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    execute(";keyboard:0;visible:1;");
    EXPECT_EQ(kb->x() + kb->width(), screen.width() - 25);
    EXPECT_EQ(kb->y() + kb->height(), screen.height() - 25);
    EXPECT_TRUE(kb->isVisible());
    // Drag by the title strip, partly off the screen.
    QTest::mousePress(kb->cap, Qt::LeftButton, {}, QPoint(100, 10));
    QMouseEvent move(QEvent::MouseMove, QPointF(100 + 300, 10 + 400), kb->cap->mapToGlobal(QPointF(400, 410)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(kb->cap, &move);
    QTest::mouseRelease(kb->cap, Qt::LeftButton, {}, QPoint(400, 410));
    const QPoint dragged = kb->pos();
    EXPECT_EQ(dragged, QPoint(screen.width() - 25 - 520 + 300, screen.height() - 25 - 205 + 400));
    // Kept through items other than "keyboard", size or change.
    execute(";copyright:\"x\";visible:1;font:\"Arial\";");
    EXPECT_EQ(kb->pos(), dragged);
    execute("toggle");
    execute("toggle");
    EXPECT_EQ(kb->pos(), dragged);
    execute(";keyboard:0;");
    EXPECT_EQ(kb->x() + kb->width(), screen.width() - 25);
    QTest::mousePress(kb->cap, Qt::LeftButton, {}, QPoint(50, 10));
    QMouseEvent move2(QEvent::MouseMove, QPointF(40, 10), kb->cap->mapToGlobal(QPointF(40, 10)), Qt::NoButton,
                      Qt::LeftButton, {});
    QApplication::sendEvent(kb->cap, &move2);
    QTest::mouseRelease(kb->cap, Qt::LeftButton, {}, QPoint(40, 10));
    EXPECT_NE(kb->x() + kb->width(), screen.width() - 25);
    execute(";size:1;");
    EXPECT_NE(kb->x() + kb->width(), screen.width() - 25) << "item size alone keeps the dragged place";
    QTest::mouseClick(kb->sizbut, Qt::LeftButton);
    EXPECT_EQ(kb->x() + kb->width(), screen.width() - 25) << "the size button goes back to the default place";
}

TEST_F(kbfixture, commandinterpreter) {
    execute(";keyboard:0;visible:1;");
    struct {
        std::string text;
        bool visible;
    } commands[] = {{"  HIDE ", false}, {"Toggle", true}, {"toggle", false}, {" tOgGlE", true}};
    for (const auto& c : commands) {
        execute(c.text);
        EXPECT_EQ(kb->isVisible(), c.visible) << c.text;
    }
    // "toggle;" is a configuration list without items: it only rebuilds, and the keyboard
    // follows kbvisible.
    execute("hide");
    execute("toggle;");
    EXPECT_FALSE(kb->isVisible());
    execute("");
    EXPECT_FALSE(kb->isVisible());

    struct {
        const char* name;
        std::string text;
        std::function<void()> check;
    } items[] = {
        {"size with a comma", ";size:2,5;",
         [&] {
             EXPECT_EQ(kb->kbstep, 2.5);
             EXPECT_EQ(kb->siz, "2.5");
         }},
        {"size in quotes", ";size:\"3\";",
         [&] {
             EXPECT_EQ(kb->kbstep, 0);
             EXPECT_EQ(kb->siz, "0");
         }},
        {"size above 5 keeps its value", ";size:7;",
         [&] {
             EXPECT_EQ(kb->siz, "7");
             EXPECT_DOUBLE_EQ(kb->clientwidth, 1025);
         }},
        {"size below 1 sizes as 1", ";size:0.5;",
         [&] {
             EXPECT_EQ(kb->siz, "0.5");
             EXPECT_DOUBLE_EQ(kb->clientwidth, 520);
         }},
        {"visible 0.5 shows", ";size:1;visible:0.5;",
         [&] {
             EXPECT_TRUE(kb->kbvisible);
             EXPECT_TRUE(kb->isVisible());
         }},
        {"nomouse 1 leaves the pointer", ";nomouse:1;",
         [&] {
             EXPECT_FALSE(kb->kbnomouse);
             EXPECT_GE(kb->displaycount, 0);
         }},
        {"nomouse -1 hides it", ";nomouse:-1;",
         [&] {
             EXPECT_TRUE(kb->kbnomouse);
             EXPECT_LT(kb->displaycount, 0);
             EXPECT_EQ(kb->cursor().shape(), Qt::BlankCursor);
         }},
        {"nomouse 0 shows it again", ";nomouse:0;",
         [&] {
             EXPECT_GE(kb->displaycount, 0);
             EXPECT_NE(kb->cursor().shape(), Qt::BlankCursor);
         }},
        {"quoted font keeps capitals and spaces", ";font:\"Liberation  Serif\";",
         [&] { EXPECT_EQ(kb->kbfont, "Liberation  Serif"); }},
        {"item in capitals, value lower-cased", ";FONT:DejaVu Sans;", [&] { EXPECT_EQ(kb->kbfont, "dejavusans"); }},
        {"quoted title with one colon", ";copyright:\"Vimrano: Keyboard\";",
         [&] { EXPECT_EQ(kb->kbtitle, "Vimrano: Keyboard"); }},
        {"two colons in a row cut the title", ";copyright:\"Vimrano:: Keyboard\";",
         [&] { EXPECT_EQ(kb->kbtitle, "\"Vimrano"); }},
        {"a semicolon in quotes ends the value", ";tipclose:\"Close; now\";",
         [&] { EXPECT_EQ(kb->kbtipclose, "\"Close"); }},
        {"tooltips", ";tipchange:\" Change \";tipsize:\"Size\";",
         [&] {
             EXPECT_EQ(kb->kbtipchange, "Change");
             EXPECT_EQ(kb->changebut->toolTip(), "Change");
             EXPECT_EQ(kb->sizbut->toolTip(), "Size");
         }},
        {"a repeated item counts once", ";layout:2;layout:1;", [&] { EXPECT_EQ(kb->kblayout, 2); }},
        {"a name inside a quoted text before it", ";copyright:\"x;layout:1;\";layout:0;",
         [&] { EXPECT_EQ(kb->kblayout, 1); }},
        {"charset and kind", ";charset:0;keyboard:7;",
         [&] {
             EXPECT_EQ(kb->kbcharset, 0);
             EXPECT_EQ(kb->keycount, 17);
         }},
        {"a character set out of range", ";charset:1e300;keyboard:0;", [&] { EXPECT_EQ(kb->key[0]->charset, 1); }},
        {"an unreadable number is 0", ";keyboard:abc;",
         [&] {
             EXPECT_EQ(kb->kbkind, 0);
             EXPECT_EQ(kb->keycount, 61);
         }},
        {"unknown items are ignored", ";colour:5;", [&] { EXPECT_EQ(kb->keycount, 61); }},
    };
    for (const auto& item : items) {
        SCOPED_TRACE(item.name);
        execute(item.text);
        item.check();
    }
}

TEST_F(kbfixture, hiddenatstartandtoggledwithitskeys) {
    kb->rebuildkeyboard(); // the start: no configuration yet
    EXPECT_FALSE(kb->isVisible());
    EXPECT_EQ(kb->keycount, 61);
    execute(";keyboard:7;visible:1;");
    kb->move(10, 20);
    execute("hide");
    EXPECT_FALSE(kb->isVisible());
    EXPECT_EQ(kb->kbalpha, 0);
    execute("toggle");
    EXPECT_TRUE(kb->isVisible());
    EXPECT_EQ(kb->pos(), QPoint(10, 20)) << "no rebuild: the old place";
    EXPECT_EQ(kb->keycount, 17);
    EXPECT_TRUE(kb->transtimer.isActive()) << "fading in from 0";
    EXPECT_TRUE(QTest::qWaitFor([&] { return kb->kbalpha == 230; }, 10000));
    execute("toggle");
    EXPECT_FALSE(kb->isVisible());
    EXPECT_EQ(kb->kbalpha, 0) << "no fade-out";
}

TEST_F(kbfixture, exithidesatonceandendslater) {
    bool quit = false;
    kb->onquit = [&] { quit = true; };
    execute(";visible:1;");
    kb->linkexecute("exit");
    EXPECT_FALSE(kb->isVisible());
    EXPECT_FALSE(quit);
    EXPECT_TRUE(kb->quittimer.isActive());
    EXPECT_EQ(kb->quittimer.interval(), 250);
    EXPECT_TRUE(QTest::qWaitFor([&] { return quit; }, 3000));
    EXPECT_EQ(kbhookcount(), 0);
}

TEST_F(kbfixture, fadesinto230in52ticks) {
    execute(";visible:1;");
    kb->transtimer.stop();
    kb->kbalpha = 0;
    std::vector<int> alphas;
    for (int i = 0; i < 60 && (alphas.empty() || alphas.back() < 230); ++i) {
        kb->transtimer.start();
        kb->transtick();
        alphas.push_back(kb->kbalpha);
    }
    ASSERT_EQ(alphas.size(), 52u);
    const std::vector<int> first = {15,  29,  42,  54,  65,  76,  86,  95,  104, 112, 120, 127, 134, 140, 146, 152,
                                    157, 162, 167, 171, 175, 179, 183, 186, 189, 192, 195, 198, 200, 202, 204, 206};
    EXPECT_EQ(std::vector<int>(alphas.begin(), alphas.begin() + 32), first);
    EXPECT_EQ(alphas.back(), 230);
    EXPECT_FALSE(kb->transtimer.isActive());
    EXPECT_NEAR(kb->windowOpacity(), 230 / 255.0, 0.01);
    // The real timer gets there too.
    execute(";visible:1;");
    EXPECT_TRUE(QTest::qWaitFor([&] { return kb->kbalpha == 230; }, 10000));
}

TEST_F(kbfixture, showpointerfromminusthree) {
    kb->displaycount = -3;
    kb->showcursorcalls = 0;
    kb->showpointer(true);
    EXPECT_EQ(kb->showcursorcalls, 3);
    EXPECT_EQ(kb->displaycount, 0);
    kb->showcursorcalls = 0;
    kb->showpointer(false);
    EXPECT_EQ(kb->showcursorcalls, 1);
    EXPECT_EQ(kb->displaycount, -1);
    kb->displaycount = 2;
    kb->showcursorcalls = 0;
    kb->showpointer(false);
    EXPECT_EQ(kb->showcursorcalls, 3);
    EXPECT_EQ(kb->displaycount, -1);
}

TEST_F(kbfixture, titlebuttons) {
    execute(";keyboard:0;visible:1;tipclose:\"Remove keyboard\";");
    // Size clicks: 2, 3, 4, 5, then 1; grow arrows below 5 and shrink arrows at 5.
    const char* steps[] = {"2", "3", "4", "5", "1"};
    for (const char* s : steps) {
        QTest::mouseClick(kb->sizbut, Qt::LeftButton);
        EXPECT_EQ(kb->siz, s);
        ASSERT_TRUE(QTest::qWaitFor([&] { return kb->isVisible(); }, 3000));
    }
    // From a configured 2.5: 3.5, 4.5, 5.5, then back to 1.
    execute(";size:2,5;");
    for (const char* s : {"3.5", "4.5", "5.5", "1"}) {
        QTest::mouseClick(kb->sizbut, Qt::LeftButton);
        EXPECT_EQ(kb->siz, s);
    }
    // The size face: grow arrows have their heads on the outer corners, along the edges of
    // the square; shrink arrows have them inside, so the edge next to a corner stays clear.
    const QImage grow = kb->sizbut->picture();
    execute(";size:5;");
    const QImage shrink = kb->sizbut->picture();
    const int cx = 17, cy = 14;
    EXPECT_EQ(QColor(grow.pixel(cx - 6 + 3, cy - 6)), QColor(255, 255, 255));
    EXPECT_EQ(QColor(shrink.pixel(cx - 6 + 3, cy - 6)), colourof(windowcolour));
    execute(";size:1;");

    // Change: the accented letters and back, at the default place.
    QTest::mouseClick(kb->changebut, Qt::LeftButton);
    EXPECT_EQ(kb->kbkind, 1);
    EXPECT_EQ(kb->keycount, 65);
    QTest::mouseClick(kb->changebut, Qt::LeftButton);
    EXPECT_EQ(kb->kbkind, 0);
    EXPECT_EQ(kb->keycount, 61);

    // Pressed faces, each captured while down.
    ASSERT_TRUE(QTest::qWaitFor([&] { return kb->isVisible(); }, 3000));
    kb->changebutton(true);
    EXPECT_EQ(QColor(kb->changebut->picture().pixel(1, 1)), QColor(180, 186, 204));
    screenshot(*kb, "kolvex-changebutton-pressed.png");
    kb->changebutton(false);
    kb->sizbutton(true);
    EXPECT_EQ(QColor(kb->sizbut->picture().pixel(1, 1)), QColor(180, 186, 204));
    screenshot(*kb, "kolvex-sizebutton-pressed.png");
    kb->sizbutton(false);
    QTest::mousePress(kb->closebut, Qt::LeftButton);
    EXPECT_EQ(QColor(kb->closebut->picture().pixel(1, 1)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(kb->closebut->picture().pixel(17, 14)), QColor(255, 255, 255)) << "white cross in the middle";
    screenshot(*kb, "kolvex-closebutton-pressed.png");
    QTest::mouseRelease(kb->closebut, Qt::LeftButton);
    EXPECT_FALSE(kb->isVisible());
    EXPECT_EQ(kb->closebut->toolTip(), "Remove keyboard");
    execute("toggle");
    EXPECT_TRUE(kb->isVisible());
    EXPECT_EQ(QColor(kb->closebut->picture().pixel(1, 1)), colourof(windowcolour));
}

TEST_F(kbfixture, setfont) {
    execute(";keyboard:0;size:3;");
    kbbox* box = kb->key[0];
    box->bold = box->italic = true;
    const std::string name = box->fontname;
    const double size = box->fontsize;
    kb->setfont(box, nullptr, nullptr, nullptr);
    EXPECT_EQ(box->fontname, name);
    EXPECT_EQ(box->fontsize, size);
    EXPECT_FALSE(box->bold || box->italic);
    const double twelve = 12, zero = 0;
    kb->setfont(box, nullptr, &twelve, nullptr);
    EXPECT_EQ(box->fontsize, 18);
    // A font that is not installed ends at once, named as asked and drawn in a stand-in.
    const std::string missing = "No Such  Font";
    kb->setfont(box, &missing, nullptr, &zero);
    EXPECT_EQ(box->fontname, missing);
    EXPECT_EQ(box->charset, 0);
    // "arial" is drawn in Liberation Sans, yet its name is what counts.
    const std::string arial = "arial";
    kb->setfont(box, &arial, nullptr, nullptr);
    EXPECT_EQ(box->fontname, "arial");
}

TEST_F(kbfixture, faces) {
    execute(
        ";keyboard:0;visible:1;copyright:\"Vimrano - Keyboard - a title long enough to be cut at the buttons of the title strip of the window\";");
    EXPECT_LT(kb->shown_title.size(), kb->kbtitle.size());
    EXPECT_EQ(kb->cap->toolTip().toStdString(), kb->kbtitle);
    execute(";copyright:\"Short\";");
    EXPECT_EQ(kb->shown_title, "Short");
    EXPECT_TRUE(kb->cap->toolTip().isEmpty());
    // The symbol glyphs and code-page characters of the faces.
    execute(";keyboard:2;");
    EXPECT_EQ(kb->keycaption(keynamed("/")), "symbol:20:\xC2\xB8=/");
    EXPECT_EQ(kb->keycaption(keynamed(".")), "arial:16:\xE2\x80\xA2=.");
    // Down: navy with white text; up: the key's colour.
    const int seven = 0;
    kb->drawkey(seven, true);
    EXPECT_EQ(QColor(kb->key[seven]->picture().pixel(2, 15)), QColor(0, 0, 128));
    screenshot(*kb, "kolvex-key-pressed.png");
    kb->drawkey(seven, false);
    EXPECT_EQ(QColor(kb->key[seven]->picture().pixel(2, 15)), QColor(248, 248, 255));
    EXPECT_EQ(QColor(kb->key[keynamed("shift")]->picture().pixel(2, 15)), QColor(255, 255, 128));
    // Kind 1: Windows-1252 faces; the codes without a character are blank and send nothing.
    execute(";keyboard:1;");
    EXPECT_EQ(kb->keycaption(0), "\xE2\x82\xAC");
    EXPECT_EQ(kb->keycaption(1), "");
    sender.clear();
    tap(1);
    EXPECT_TRUE(sender.texts.empty());
    tap(0);
    EXPECT_EQ(typed(), "[\xE2\x82\xAC]");
}

TEST_F(kbfixture, keypresses) {
    execute(";keyboard:0;visible:1;");
    struct {
        const char* name;
        std::vector<std::string> taps;
        std::string sent;
    } cases[] = {
        {"plain", {"h", "i"}, "[h][i]"},
        {"shift for one key", {"shift", "h", "i"}, "[H][i]"},
        {"caps", {"caps", "h", "i", "caps", "j"}, "[H][I][j]"},
        {"ctrl spends itself", {"a", "ctrl", "a", "x"}, "[a][^a][x]"},
        {"ctrl then backspace", {"ctrl", "BS", "a"}, "[{BS}][a]"},
        {"shift tab", {"shift", "TAB"}, "[+{TAB}]"},
        {"enter", {"ENTER"}, "[{ENTER}]"},
        {"arrows", {"a", "c", "{left}", "b"}, "[a][c][{left}][b]"},
        {"euro", {"\xE2\x82\xAC"}, "[\xE2\x82\xAC]"},
        {"operators braced", {"shift", "+"}, "[{+}]"},
        {"shift 9 is braced", {"shift", "("}, "[{(}]"},
        {"tilde braced", {"shift", "~"}, "[{~}]"},
        {"brace braced", {"shift", "{"}, "[{{}]"},
        {"percent bare", {"shift", "%"}, "[%]"},
        {"alt and ctrl exclude each other", {"alt", "ctrl", "a"}, "[^a]"},
        {"alt", {"alt", "f"}, "[%f]"},
        {"ctrl with an operator", {"ctrl", "shift", "+"}, "[{+}]"},
        {"colon", {"shift", ":"}, "[:]"},
    };
    for (const auto& c : cases) {
        execute(";keyboard:0;");
        sender.clear();
        for (const std::string& t : c.taps) tap(t);
        EXPECT_EQ(typed(), c.sent) << c.name;
    }
    // Shift: the faces swap at the release and back after the next key.
    execute(";keyboard:0;");
    tap("shift");
    EXPECT_TRUE(kb->kbshift);
    EXPECT_EQ(kb->keycaption(keynamed("A")), "A");
    EXPECT_EQ(kb->keycaption(13), "arial:DEL");
    EXPECT_TRUE(kb->drawndown[2]);
    screenshot(*kb, "kolvex-kind0-shifted.png");
    tap("A");
    EXPECT_FALSE(kb->kbshift);
    EXPECT_EQ(kb->keycaption(keynamed("a")), "a");
    // Caps then Ctrl: caps goes off and the faces come back.
    tap("caps");
    EXPECT_EQ(kb->keycaption(keynamed("Q")), "Q");
    tap("ctrl");
    EXPECT_FALSE(kb->kbcaps);
    EXPECT_TRUE(kb->kbctrl);
    EXPECT_EQ(kb->keycaption(keynamed("q")), "q");
    // The invariant: at most one modifier on after any key.
    execute(";keyboard:0;");
    const char* mods[] = {"shift", "caps", "ctrl", "alt", "a"};
    for (int i = 0; i < 200; ++i) {
        tap(mods[(i * 7 + i / 5) % 5]);
        EXPECT_LE(int(kb->kbshift) + int(kb->kbcaps) + int(kb->kbctrl) + int(kb->kbalt), 1) << i;
    }
}

TEST_F(kbfixture, padkeys) {
    execute(";keyboard:2;visible:1;");
    struct {
        std::vector<std::string> taps;
        std::string sent;
    } cases[] = {
        {{"sin{(}", "3", "0", ")"}, "[sin{(}][3][0][{)}]"},
        {{"\r"}, "[\r]"},
        {{"^a{del}"}, "[^a{del}]"},
        {{"{^} "}, "[{^} ]"},
        {{"pi", "/", "*", "-", ".", ","}, "[pi][/][*][-][.][,]"},
        {{"shift", "invnorm{(}"}, "[invnorm{(}]"},
        {{"shift", "shift", "normal"}, "[normal]"},
        {{"BS"}, "[{BS}]"},
        {{"shift", "DEL"}, "[{DEL}]"},
    };
    for (const auto& c : cases) {
        execute(";keyboard:2;");
        sender.clear();
        for (const std::string& t : c.taps) tap(t);
        EXPECT_EQ(typed(), c.sent) << c.sent;
    }
    execute(";keyboard:2;");
    tap("shift");
    EXPECT_EQ(kb->keycaption(keynamed("invnorm{(}")), "invnrm=invnorm{(}");
    EXPECT_EQ(kb->keycaption(keynamed(" =")), " =");
    EXPECT_TRUE(kb->drawndown[2]);
    screenshot(*kb, "kolvex-kind2-inv.png");
    sender.clear();
    tap(keynamed(" ="));
    EXPECT_TRUE(sender.texts.empty()) << "a blank face sends nothing";
    // The "=" bar sends a carriage return, which the plan types as Return.
    execute(";keyboard:2;");
    sender.clear();
    tap("\r");
    ASSERT_EQ(sender.records.size(), 2u);
    EXPECT_EQ(sender.records[0].vk, vkreturn);
}

TEST_F(kbfixture, bounceandrepeat) {
    execute(";keyboard:0;visible:1;");
    const int h = keynamed("h"), j = keynamed("j");
    sender.clear();
    kb->keydown(h);
    kb->keyup(h);
    clock += 0.05;
    kb->keydown(h); // a bounce: ignored, and so is its release
    EXPECT_TRUE(kb->kbskipup);
    kb->keyup(h);
    EXPECT_FALSE(kb->kbskipup);
    kb->keydown(j); // another key at once is accepted
    kb->keyup(j);
    EXPECT_EQ(typed(), "[h][j]");
    // Across midnight.
    clock = 86399.98;
    kb->keydown(h);
    kb->keyup(h);
    clock = 0.03;
    kb->keydown(h);
    EXPECT_TRUE(kb->kbskipup);
    kb->keyup(h);
    clock = 5;

    // Holding a key: once, then 500 ms later, then every 80 ms.
    sender.clear();
    kb->keydown(h);
    EXPECT_EQ(kb->reptimer.interval(), 500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sender.texts.size() >= 4; }, 5000));
    EXPECT_EQ(kb->reptimer.interval(), 80);
    kb->keyup(h);
    EXPECT_FALSE(kb->repeating());
    // A modifier does not repeat.
    clock += 1;
    const int shift = keynamed("shift");
    kb->keydown(shift);
    kb->repeattick();
    EXPECT_FALSE(kb->repeating());
    EXPECT_TRUE(kb->kbshift);
    kb->keyup(shift);
    // Hiding or rebuilding stops a repeat whose release never comes.
    clock += 1;
    for (const char* how : {"hide", ";keyboard:0;visible:1;"}) {
        kb->keydown(keynamed("j"));
        EXPECT_TRUE(kb->repeating());
        execute(how);
        EXPECT_FALSE(kb->repeating()) << how;
        clock += 1;
    }
    // A tick that finds no key down stops.
    execute(";keyboard:0;visible:1;");
    kb->keydown(j);
    kb->keyup(j);
    kb->reptimer.start(80);
    sender.clear();
    kb->repeattick();
    EXPECT_FALSE(kb->repeating());
    EXPECT_TRUE(sender.texts.empty());
}

// The bounce is measured between the presses' own times when they come with them, whenever
// the keyboard comes to them; the server's clock wraps at 2^32 ms.
TEST_F(kbfixture, bouncebythepressesowntimes) {
    execute(";keyboard:0;visible:1;");
    const int h = keynamed("h");
    struct row {
        const char* name;
        std::uint32_t first, second;
        double handledapart; // seconds on the keyboard's own clock between the two
        const char* typed;
    } rows[] = {
        {"two taps handled together", 1000, 1150, 0, "[h][h]"},
        {"a bounce handled late", 1000, 1050, 0.4, "[h]"},
        {"a bounce across the wrap", 0xFFFFFFE0u, 0x10, 0.4, "[h]"},
        {"two taps across the wrap", 0xFFFFFFE0u, 0x90, 0, "[h][h]"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        clock += 5;
        sender.clear();
        kb->keydown(h, r.first + 0x80000000u); // far from the row before
        kb->keyup(h);
        sender.clear();
        kb->keydown(h, r.first);
        kb->keyup(h);
        clock += r.handledapart;
        kb->keydown(h, r.second);
        kb->keyup(h);
        kb->keydown(keynamed("j"), r.second);
        kb->keyup(keynamed("j"));
        EXPECT_EQ(typed(), std::string(r.typed) + "[j]");
        EXPECT_FALSE(kb->kbskipup);
    }
}

// A repeat's tick asks the window system once whether the key's press has been released, and
// types only when not; a release it has not taken in yet ends the repeat.
TEST_F(kbfixture, arepeattypesonlywhilethepressisnotreleased) {
    execute(";keyboard:0;visible:1;");
    const int h = keynamed("h");
    bool released = false;
    std::vector<std::uint32_t> asked;
    kb->releasedsince = [&](std::uint32_t t) {
        asked.push_back(t);
        return released;
    };
    sender.clear();
    kb->keydown(h, 5000);
    kb->repeattick();
    kb->repeattick();
    EXPECT_EQ(typed(), "[h][h][h]");
    EXPECT_EQ(kb->releaselooks, 2);
    EXPECT_TRUE(kb->repeating());
    released = true;
    kb->repeattick();
    EXPECT_EQ(typed(), "[h][h][h]");
    EXPECT_EQ(kb->releaselooks, 3);
    EXPECT_EQ(asked, std::vector<std::uint32_t>(3, 5000u)); // always the held press's own time
    EXPECT_FALSE(kb->repeating());
    // The release that was queued behind the tick comes after it, as a release.
    kb->keyup(h);
    EXPECT_FALSE(kb->repeating());
    clock += 1;
    kb->keydown(keynamed("j"), 9000);
    kb->keyup(keynamed("j"));
    EXPECT_EQ(typed(), "[h][h][h][j]");
}

TEST_F(kbfixture, mousefilter) {
    execute(";keyboard:0;visible:1;");
    const int h = keynamed("h");
    sender.clear();
    // A right click reaches neither press nor release.
    QTest::mouseClick(kb->key[h], Qt::RightButton);
    QTest::mouseClick(kb->key[h], Qt::MiddleButton);
    EXPECT_TRUE(sender.texts.empty());
    // A left double click is a second press: quick taps are not lost.
    QTest::mouseClick(kb->key[h], Qt::LeftButton);
    clock += 0.2;
    QTest::mouseDClick(kb->key[h], Qt::LeftButton);
    EXPECT_EQ(typed(), "[h][h]");
    // A right double click is swallowed.
    sender.clear();
    clock += 0.2;
    QTest::mouseDClick(kb->key[h], Qt::RightButton);
    EXPECT_TRUE(sender.texts.empty());

    struct {
        QEvent::Type type;
        Qt::MouseButton button;
        Qt::MouseButtons buttons;
        bool swallowed;
    } events[] = {
        {QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, false},
        {QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, false},
        {QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, true},
        {QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, false},
        {QEvent::MouseButtonDblClick, Qt::MiddleButton, Qt::MiddleButton, true},
        {QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, true},
        {QEvent::MouseButtonRelease, Qt::XButton1, Qt::LeftButton, true},
        {QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, false},
        {QEvent::MouseMove, Qt::NoButton, Qt::RightButton, true},
        {QEvent::MouseMove, Qt::NoButton, Qt::RightButton | Qt::LeftButton, false},
        {QEvent::MouseMove, Qt::NoButton, Qt::NoButton, false},
    };
    for (const auto& e : events) {
        QMouseEvent event(e.type, QPointF(1, 1), QPointF(1, 1), e.button, e.buttons, {});
        EXPECT_EQ(kbmousefilter(&event), e.swallowed) << int(e.type) << " " << int(e.button) << " " << int(e.buttons);
    }
}

TEST_F(kbfixture, hookregistry) {
    kbhookwindow(nullptr, 0);
    EXPECT_EQ(kbhookcount(), 0);
    kbhookwindow(nullptr, 0); // restoring an empty registry changes nothing
    EXPECT_EQ(kbhookcount(), 0);
    QWidget a, b;
    EXPECT_EQ(kbhookwindow(&a, 1), 0);
    kbhookwindow(&a, 0);
    kbhookwindow(&a, 0);
    EXPECT_EQ(kbhookcount(), 1);
    EXPECT_EQ(kbhookwindow(&a, 1), 1);
    EXPECT_EQ(kbhookwindow(&b, 2), 0);
    {
        QWidget c;
        kbhookwindow(&c, 0);
        EXPECT_EQ(kbhookcount(), 2);
    }
    EXPECT_EQ(kbhookcount(), 1) << "a destroyed window leaves the registry";
    EXPECT_EQ(kbhookwindow(&a, 2), 1);
    EXPECT_EQ(kbhookcount(), 0);
    // A rebuild watches the strip, the close and change buttons and every key.
    execute(";keyboard:7;");
    EXPECT_EQ(kbhookcount(), 3 + 17);
}

TEST_F(kbfixture, neverfocused) {
    execute(";keyboard:0;visible:1;");
    EXPECT_TRUE(kb->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(kb->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(kb->testAttribute(Qt::WA_ShowWithoutActivating));
    for (QWidget* w : kb->findChildren<QWidget*>()) EXPECT_EQ(w->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(kb->focusPolicy(), Qt::NoFocus);
}

// A title far wider than the strip (a long school name) is cut to the longest beginning of
// whole characters that ends 16 pixels before the leftmost button, found in a few dozen
// measurements however long the title is; the whole title becomes the tooltip.
TEST_F(kbfixture, longtitlesarecutbyhalving) {
    const auto repeat = [](const std::string& piece, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += piece;
        return s;
    };
    struct {
        const char* name;
        int kind;
        std::string title;
    } cases[] = {
        {"latin school name", 0, "Vimrano - " + repeat("Gymnasium am Stadtpark ", 300) + "Keyboard"},
        {"greek, two bytes a character", 2, repeat("\xCE\xB1\xCE\xB2\xCE\xB3 ", 2000) + "\xCF\x89"},
        {"wide and four-byte characters", 7, repeat("W\xF0\x9F\x98\x80m", 1500)},
        {"one character too many", 0, repeat("M", 200)},
        {"fits whole", 0, "Vimrano - Keyboard"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        execute(";keyboard:" + std::to_string(c.kind) + ";visible:0;copyright:\"" + c.title + "\";");
        ASSERT_TRUE(kb->kbtitle == c.title) << "stored as sent";
        const std::string& shown = kb->shown_title;
        ASSERT_EQ(c.title.compare(0, shown.size(), shown), 0) << "a beginning of the title";
        ASSERT_TRUE(shown.size() == c.title.size() ||
                    (static_cast<unsigned char>(c.title[shown.size()]) & 0xC0) != 0x80)
            << "cut between characters";
        int leftmost = kb->width();
        for (kbbox* b : {kb->closebut, kb->sizbut, kb->changebut})
            if (!b->isHidden()) leftmost = std::min(leftmost, b->x());
        const double room = leftmost - 16;
        EXPECT_LE(kb->cap->textwidth(shown), room);
        if (shown.size() < c.title.size()) {
            std::size_t next = shown.size() + 1;
            while (next < c.title.size() && (static_cast<unsigned char>(c.title[next]) & 0xC0) == 0x80) ++next;
            EXPECT_GT(kb->cap->textwidth(c.title.substr(0, next)), room) << "one character more would fit";
            EXPECT_EQ(kb->cap->toolTip().toStdString(), c.title);
        } else {
            EXPECT_TRUE(kb->cap->toolTip().isEmpty());
        }
        // Measured again with nothing else changed: a few dozen measurements at most.
        const long long before = kb->cap->measured;
        kb->arrangekeys();
        EXPECT_LE(kb->cap->measured - before, 40);
        EXPECT_EQ(kb->shown_title, shown);
    }
}

// A kind outside 0 to 9, or not whole, is kept as given and builds no key: the window is as
// narrow as the hidden template key, its buttons cover the title strip and the title, even an
// empty one, has less than no room. The configuration still ends, and the next kind that has
// keys builds them again.
TEST_F(kbfixture, kindswithoutkeysleavethetitlenoroom) {
    const struct {
        const char* kind;
        double stored;
    } cases[] = {{"10", 10}, {"-1", -1}, {"1.5", 1.5}, {"2,5", 2.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        execute(std::string(";keyboard:") + c.kind + ";copyright:\"\";visible:1;");
        EXPECT_EQ(kb->kbkind, c.stored);
        EXPECT_EQ(kb->keycount, 0);
        EXPECT_FALSE(kb->key[0]->isVisibleTo(kb.get()));
        EXPECT_TRUE(kb->isVisible());
        EXPECT_EQ(kb->shown_title, "");
        EXPECT_EQ(!kb->changebut->isHidden(), c.stored < 2) << "the change button stands below kind 2";
        int leftmost = kb->width();
        for (kbbox* b : {kb->closebut, kb->sizbut, kb->changebut})
            if (!b->isHidden()) leftmost = std::min(leftmost, b->x());
        EXPECT_LT(leftmost - 16, 0) << "the title has room";
        execute(";keyboard:0;");
        EXPECT_EQ(kb->keycount, 61);
    }
}

// The beginning of a title that fits a room, whatever the room: a strip narrower than its
// buttons (a keyboard with no keys) leaves a room below zero, where nothing fits, not even
// the empty title. Every case ends after a few dozen measurements; a search that ran away
// would measure on for ever.
TEST(fittingbeginning, findstheendinanyroom) {
    const std::string greek = "\xCE\xB1\xCE\xB2\xCE\xB3"; // three characters of two bytes
    struct {
        const char* name;
        std::string text;
        double room;
        std::string expected;
    } cases[] = {
        {"empty title, no room", "", -86, ""},
        {"empty title, less than a pixel short", "", -0.5, ""},
        {"empty title, room of nothing", "", 0, ""},
        {"empty title, room", "", 100, ""},
        {"title, no room", "abc", -86, ""},
        {"title, room of nothing", "abc", 0, ""},
        {"title cut", "abc", 25, "ab"},
        {"title fits exactly", "abc", 30, "abc"},
        {"cut between characters of two bytes", greek, 25, "\xCE\xB1\xCE\xB2"},
        {"a very long title", std::string(100000, 'x'), 55, "xxxxx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int measured = 0;
        const auto width = [&](const std::string& t) {
            if (++measured > 200) throw std::runtime_error("measures on without end");
            return 10.0 * double(std::count_if(t.begin(), t.end(), [](char ch) {
                       return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
                   }));
        };
        std::string shown = "(none)";
        EXPECT_NO_THROW(shown = fittingbeginning(c.text, c.room, width));
        EXPECT_EQ(shown, c.expected);
        EXPECT_LE(measured, 40);
    }
}
