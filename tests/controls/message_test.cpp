#include <cstdlib>
#include <functional>
#include <string>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

#include "controls/message.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "services/lifecycle.h"

#include "boardfiles/qrencode.h"
#include "support/freshstate.h"

using namespace controls;

namespace {

struct messagefixture : ::testing::Test {
    void SetUp() override {
        freshstate();
        services::config.langindex = 1; // English: "No", "Yes"
        services::measures.screenpixelsx = 1920;
        services::measures.screenpixelsy = 1080;
        host.qrencodehook = boardfiles::qrencode;
    }
    void TearDown() override {
        freshstate();
        host.qrencodehook = nullptr;
    }
};

msgform* openmessage() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = dynamic_cast<msgform*>(w); f && f->isVisible()) return f;
    return nullptr;
}

// Shows a message; `act` runs once the window is on the screen. A window still open two
// minutes after the call, or thirty seconds after the act, is closed and the test fails. The
// guard rests while the act runs (the act may take the events in between, and a busy machine
// may take any time over it). It ends with the call: left running, it would close a message
// that a later call shows.
bool runmessage(const std::string& text, int kind, const std::string& qr, const std::function<void(msgform*)>& act) {
    bool acted = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (msgform* f = openmessage()) {
            ADD_FAILURE() << "message still open: " << text;
            f->hide();
        }
    });
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        msgform* f = openmessage();
        if (acted || !f) return;
        acted = true;
        guard.stop();
        act(f);
        guard.start(30000);
    });
    poll.start();
    guard.start(120000);
    return showmessage(text, kind, qr);
}

void key(QWidget* w, int qtkey, const QString& text) {
    QKeyEvent e(QEvent::KeyPress, qtkey, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &e);
}

void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton b, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), b, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// The same with the point inside the window and on the screen given apart, as the window system
// gives them for an event made before a move of the window that is taken ahead of it.
void mouseat(QWidget* w, QEvent::Type type, QPoint at, QPoint screen, Qt::MouseButton b, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(at), QPointF(screen), b, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

void click(QWidget* w) {
    const QPoint c(w->width() / 2, w->height() / 2);
    mouse(w, QEvent::MouseButtonPress, c, Qt::LeftButton, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, c, Qt::LeftButton, Qt::NoButton);
}

std::string screensfolder() {
    const char* dir = std::getenv("VIMRANO_SCREENS");
    std::string d = dir ? dir : QDir::tempPath().toStdString();
    QDir().mkpath(QString::fromStdString(d));
    return d;
}

// What zbarimg reads in a picture file ("" when it finds no symbol).
std::string zbarread(const std::string& file) {
    QProcess p;
    p.start("zbarimg", {"--raw", "-q", QString::fromStdString(file)});
    if (!p.waitForFinished(30000)) return "";
    std::string out = p.readAllStandardOutput().toStdString();
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// The screen as a person sees it: a white board with the window over it at its place.
QImage screenwith(QWidget* w) {
    QImage screen(1920, 1080, QImage::Format_RGB32);
    screen.fill(Qt::white);
    QPainter p(&screen);
    p.drawPixmap(w->pos(), w->grab());
    return screen;
}

} // namespace

TEST_F(messagefixture, answersbykeyasthebuttonssay) {
    struct {
        int kind;
        int qtkey;
        QString text;
        bool closes;
        bool answer;
    } cases[] = {
        {1, Qt::Key_Return, "\r", true, true},    {1, Qt::Key_Space, " ", true, true},
        {1, Qt::Key_Y, "y", true, true},          {1, Qt::Key_Y, "Y", true, true},
        {1, Qt::Key_Escape, "\x1b", true, false}, {1, Qt::Key_N, "n", true, false},
        {1, Qt::Key_X, "x", false, false},        {0, Qt::Key_Escape, "\x1b", true, false},
        {0, Qt::Key_Return, "\r", true, false},   {0, Qt::Key_Space, " ", true, false},
        {0, Qt::Key_Y, "y", false, false},        {2, Qt::Key_Return, "\r", true, false},
        {2, Qt::Key_N, "n", false, false},
    };
    for (const auto& c : cases) {
        bool closed = false;
        const bool got = runmessage("Question?", c.kind, "", [&](msgform* f) {
            key(f, c.qtkey, c.text);
            closed = !f->isVisible();
            if (!closed) key(f, Qt::Key_Escape, "\x1b");
        });
        EXPECT_EQ(closed, c.closes) << c.kind << " " << c.text.toStdString();
        EXPECT_EQ(got, c.answer) << c.kind << " " << c.text.toStdString();
        EXPECT_EQ(msg.msganswer, c.answer);
    }
}

TEST_F(messagefixture, captionsthatbeginwiththesameletteranswerthefirstbutton) {
    // Possible with a language file of the user's: both captions begin with "N".
    for (const auto& [qtkey, text] : {std::pair{int(Qt::Key_Return), QString("\r")},
                                      {int(Qt::Key_Space), QString(" ")},
                                      {int(Qt::Key_N), QString("n")}}) {
        bool closed = false;
        const bool got = runmessage("Question?", 1, "", [&](msgform* f) {
            f->but[0]->tag = "920Nee";
            f->but[1]->tag = "920Natuurlijk";
            key(f, qtkey, text);
            closed = !f->isVisible();
            if (!closed) key(f, Qt::Key_Escape, "\x1b");
        });
        EXPECT_TRUE(closed);
        EXPECT_FALSE(got);
    }
}

TEST_F(messagefixture, answersbyclick) {
    struct {
        int kind;
        int button;
        bool answer;
    } cases[] = {{1, 1, true}, {1, 0, false}, {0, 0, false}};
    for (const auto& c : cases) {
        std::string tag;
        const bool got = runmessage("Save the board?", c.kind, "", [&](msgform* f) {
            EXPECT_TRUE(f->but[c.button]->isVisible());
            click(f->but[c.button]);
            tag = f->but[c.button]->tag;
        });
        EXPECT_EQ(got, c.answer);
        EXPECT_EQ(tag.substr(0, 3), "920");
    }
}

TEST_F(messagefixture, layoutoftextandbuttons) {
    const std::string line = "A message line that is wider than the buttons";
    struct {
        std::string text;
        int kind;
        std::string shown; // the widest line as measured
        int lines;
        double size;
    } cases[] = {
        {line, 1, line, 1, 16},
        {"a/b", 0, "a", 2, 16},
        {"1234567890::1234567890", 0, "1234567890/1234567890", 1, 16},
        {"Big <BIG>news", 2, "Big news", 1, 32},
        {"x<greek>a<normal>y", 0, "xay", 1, 16},
        {"a < b", 0, "a < b", 1, 16},
        {std::string(150, 'W'), 0, std::string(150, 'W'), 1, 16}, // wider than the screen: not wrapped
    };
    for (const auto& c : cases) {
        runmessage(c.text, c.kind, "", [&](msgform* f) {
            platform::Surface probe(1, 1);
            probe.fontname = "Arial";
            probe.fontsize = c.size;
            EXPECT_EQ(f->fontsize, c.size) << c.text;
            const int mx = 8, my = 8, bw = 77, bh = 37;
            const int need = c.kind == 1 ? bw + mx + bw + 2 * mx : bw + 2 * mx;
            const int w = std::max(probe.textwidth(c.shown) + 2 * mx, need);
            const int h = c.lines * probe.textheight("x") + (c.kind == 2 ? 2 : 3) * my + (c.kind < 2 ? bh : 0);
            EXPECT_EQ(f->width(), w) << c.text;
            EXPECT_EQ(f->height(), h) << c.text;
            EXPECT_EQ(f->message.find("<big>"), std::string::npos);
            EXPECT_EQ(f->message.find("<BIG>"), std::string::npos);
            if (c.kind == 1) {
                EXPECT_EQ(f->but[0]->pos(), QPoint((w - bw - bw - mx) / 2, h - bh - my));
                EXPECT_EQ(f->but[1]->pos(), QPoint((w - bw - bw - mx) / 2 + bw + mx, h - bh - my));
                EXPECT_EQ(f->but[0]->tag, "920No");
                EXPECT_EQ(f->but[1]->tag, "920Yes");
            } else if (c.kind == 0) {
                EXPECT_EQ(f->but[0]->pos(), QPoint((w - bw) / 2, h - bh - my));
                EXPECT_EQ(f->but[0]->tag, "920OK");
                EXPECT_FALSE(f->but[1]->isVisible());
            } else {
                EXPECT_FALSE(f->but[0]->isVisible() || f->but[1]->isVisible());
            }
            // Centred on the screen.
            EXPECT_EQ(f->pos(), QPoint((1920 - w) / 2, (1080 - h) / 2));
            if (c.text.size() == 150) {
                EXPECT_GT(f->width(), 1920);
            }
            if (c.text == "1234567890::1234567890") {
                f->grab().save(QString::fromStdString(screensfolder() + "/message-slash.png"));
            }
            key(f, Qt::Key_Escape, "\x1b");
        });
    }
    EXPECT_EQ(messagelines("5::3/b"), (std::vector<std::string>{"5/3", "b"}));
    EXPECT_EQ(removetags("x<greek>a<normal>y <b"), "xay <b");
}

TEST_F(messagefixture, draggingthebackgroundmovesthewindow) {
    runmessage("Drag me", 0, "", [&](msgform* f) {
        const QPoint start = f->pos();
        mouse(f, QEvent::MouseButtonPress, QPoint(3, 3), Qt::LeftButton, Qt::LeftButton);
        mouse(f, QEvent::MouseMove, QPoint(13, 8), Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(f->pos(), start + QPoint(10, 5));
        mouse(f, QEvent::MouseButtonRelease, QPoint(13, 8), Qt::LeftButton, Qt::NoButton);
        mouse(f, QEvent::MouseMove, QPoint(40, 40), Qt::NoButton, Qt::NoButton);
        EXPECT_EQ(f->pos(), start + QPoint(10, 5));
        key(f, Qt::Key_Return, "\r");
    });
}

// Two moves made before the window moved for the first (a busy machine): the second is measured
// inside the window as it stood at the press. The window ends where the pointer left it.
TEST_F(messagefixture, adragwhosemovescamebeforethewindowmovedendsunderthepointer) {
    runmessage("Drag me", 0, "", [&](msgform* f) {
        const QPoint start = f->pos();
        mouseat(f, QEvent::MouseButtonPress, QPoint(3, 3), start + QPoint(3, 3), Qt::LeftButton, Qt::LeftButton);
        mouseat(f, QEvent::MouseMove, QPoint(13, 8), start + QPoint(13, 8), Qt::NoButton, Qt::LeftButton);
        mouseat(f, QEvent::MouseMove, QPoint(23, 13), start + QPoint(23, 13), Qt::NoButton, Qt::LeftButton);
        mouseat(f, QEvent::MouseButtonRelease, QPoint(23, 13), start + QPoint(23, 13), Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(f->pos(), start + QPoint(20, 10));
        key(f, Qt::Key_Return, "\r");
    });
}

TEST_F(messagefixture, qrcodebesidethetextenlargesandscans) {
    const std::string small = "HELLO WORLD"; // version 1 at level Q: 21 x 21 modules
    runmessage("Scan this code", 0, small, [&](msgform* f) {
        ASSERT_EQ(f->matrix.size(), 21u * 21u);
        EXPECT_TRUE(f->qrpic->isVisible());
        EXPECT_EQ(f->qrpic->width(), 189);
        EXPECT_EQ(f->qrpic->height(), 189);
        EXPECT_EQ(f->qrpic->x(), f->width() - 189 - 8);
        EXPECT_EQ(f->qrpic->y(), (f->height() - 189) / 2);
        EXPECT_GE(f->height(), 189 + 16);
        // Beside a narrow text the button stays clear of the symbol.
        EXPECT_TRUE(f->but[0]->isVisible());
        EXPECT_FALSE(f->but[0]->geometry().intersects(f->qrpic->geometry()));
        const QRect before = f->geometry();
        const std::string file = screensfolder() + "/message-qr.png";
        screenwith(f).save(QString::fromStdString(file));
        EXPECT_EQ(zbarread(file), small);

        click(f->qrpic);
        EXPECT_TRUE(f->enlarged);
        EXPECT_EQ(f->qrpic->width(), 21 * 51);
        EXPECT_EQ(f->size(), QSize(1071, 1071));
        EXPECT_EQ(f->pos(), QPoint((1920 - 1071) / 2, (1080 - 1071) / 2));
        const std::string big = screensfolder() + "/message-qr-enlarged.png";
        screenwith(f).save(QString::fromStdString(big));
        EXPECT_EQ(zbarread(big), small);

        click(f->qrpic);
        EXPECT_FALSE(f->enlarged);
        EXPECT_EQ(f->geometry(), before);
        EXPECT_EQ(f->qrpic->width(), 189);
        key(f, Qt::Key_Escape, "\x1b");
    });

    // A board address and a longer text: the window's own picture decodes to the text.
    struct {
        std::string text;
    } cases[] = {
        {"https://boards.example.org/vimrano/board.aspx?id=20240917-1542-0037&k=Q"},
        {"Opgave 3: bereken de oppervlakte van de driehoek ABC met zijden 3, 4 en 5 cm. \xe2\x88\x9a"
         "2 \xcf\x80"},
    };
    int n = 0;
    for (const auto& c : cases) {
        runmessage("Board address/::boards", 1, c.text, [&](msgform* f) {
            EXPECT_TRUE(f->qrpic->isVisible());
            EXPECT_FALSE(f->but[1]->geometry().intersects(f->qrpic->geometry()));
            const std::string name = screensfolder() + "/message-qr-" + std::to_string(++n);
            f->grab().save(QString::fromStdString(name + ".png"));
            EXPECT_EQ(zbarread(name + ".png"), c.text);
            click(f->qrpic);
            screenwith(f).save(QString::fromStdString(name + "-enlarged.png"));
            EXPECT_EQ(zbarread(name + "-enlarged.png"), c.text);
            key(f, Qt::Key_N, "n");
        });
    }

    // Beside a wide text the pair is centred in the whole window, the symbol's column included.
    runmessage("A question that takes up a good deal of room on its line?", 1, small, [&](msgform* f) {
        EXPECT_EQ(f->but[0]->x(), (f->width() - 77 - 8 - 77) / 2);
        EXPECT_FALSE(f->but[1]->geometry().intersects(f->qrpic->geometry()));
        key(f, Qt::Key_Return, "\r");
    });

    // A text that no symbol holds: no picture beside the text.
    runmessage("Too long", 0, std::string(8000, 'x'), [&](msgform* f) {
        EXPECT_TRUE(f->matrix.empty());
        EXPECT_FALSE(f->qrpic->isVisible());
        key(f, Qt::Key_Escape, "\x1b");
    });
}

TEST_F(messagefixture, servicesreachthewindowthroughtheirhook) {
    services::messages.showmessagehook = [](int kind, const std::string& text, const std::string& qr) {
        return showmessage(text, kind, qr);
    };
    bool sawrequest = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (msgform* f = openmessage()) {
            sawrequest = msg.msgrequest == std::string("1/Quit?") + '\0';
            key(f, Qt::Key_Y, "y");
        }
    });
    poll.start();
    EXPECT_TRUE(services::showmessage(1, "Quit?"));
    EXPECT_TRUE(sawrequest);
    services::messages.showmessagehook = nullptr;
}
