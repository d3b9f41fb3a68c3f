// The text window on a real X server, driven with xdotool as a teacher would: typing codes
// through real key events, dragging the resize grip, an edge and the caption bar, and the
// window's geometry as the X server reports it.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include "board/textform.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "services/settings.h"
#include "support/tempfolder.h"
#include "support/toolenvironment.h"

namespace {

// Runs an X tool while this program's event loop keeps running (the window must answer the
// events the tool sends). A client the X server dropped at its start is run again.
std::string xdo(const QStringList& args) {
    for (int attempt = 0;; ++attempt) {
        QProcess p;
        p.setProcessEnvironment(toolenvironment());
        p.start("xdotool", args);
        p.waitForStarted(5000);
        for (int i = 0; i < 2000 && p.state() != QProcess::NotRunning; ++i) QTest::qWait(5);
        const std::string errors = p.readAllStandardError().toStdString();
        if (attempt < 5 && errors.find("Can't open display") != std::string::npos) continue;
        std::cerr << errors;
        QTest::qWait(30);
        return p.readAllStandardOutput().toStdString();
    }
}

struct xgeometry {
    int x = -1, y = -1, w = -1, h = -1;
};

xgeometry windowgeometry(QWidget* w) {
    std::istringstream shell(xdo({"getwindowgeometry", "--shell", QString::number(w->winId())}));
    xgeometry g;
    std::string line;
    while (std::getline(shell, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const int value = std::atoi(line.c_str() + eq + 1);
        if (key == "X")
            g.x = value;
        else if (key == "Y")
            g.y = value;
        else if (key == "WIDTH")
            g.w = value;
        else if (key == "HEIGHT")
            g.h = value;
    }
    return g;
}

// Presses at a screen point, moves there in steps and lets go.
void drag(QPoint from, QPoint to) {
    xdo({"mousemove", QString::number(from.x()), QString::number(from.y())});
    xdo({"mousedown", "1"});
    for (int step = 1; step <= 4; ++step) {
        const QPoint p = from + (to - from) * step / 4;
        xdo({"mousemove", QString::number(p.x()), QString::number(p.y())});
    }
    xdo({"mouseup", "1"});
}

// One xdotool run waited for without handling any event meanwhile: the window's thread is busy
// for all of it, so the window takes what the run made only afterwards, every event measured by
// the server against where the window stood before any of them.
void xdowhilebusy(const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(toolenvironment());
    p.start("xdotool", args);
    p.waitForFinished(60000);
}

std::string text(const QRect& r) {
    std::ostringstream out;
    out << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    return out.str();
}

template <typename F> bool waitfor(F condition) {
    for (int i = 0; i < 400 && !condition(); ++i) QTest::qWait(10);
    return condition();
}

void savewindow(QWidget& w, const std::string& name) {
    const char* dir = std::getenv("VIMRANO_SCREENS");
    if (!dir) return;
    QDir().mkpath(dir);
    w.grab().save(QString::fromStdString(std::string(dir) + "/" + name));
}

// A fresh settings store in a folder of its own that opens the window at 600 x 300, with the
// English texts and the measures of this screen.
void textformsettings(const tempfolder& data) {
    services::folders.datafolder = data.str();
    services::resetsettings();
    services::config.langindex = 1;
    services::resetlangtext();
    const QSize screen = QApplication::primaryScreen()->size();
    services::measures.twipsx = services::measures.twipsy = 15;
    services::measures.screenpixelsx = screen.width();
    services::measures.screenpixelsy = screen.height();
    services::measures.screenwidth = screen.width() * 15.0;
    services::measures.screenheight = screen.height() * 15.0;
    services::putsetting("t.width", 9000);
    services::putsetting("t.height", 4500);
}

} // namespace

TEST(textformx11, typingdraggingandthegeometrytheserverreports) {
    tempfolder data;
    textformsettings(data);

    auto form = std::make_unique<board::textform>();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->activateWindow();
    ASSERT_TRUE(waitfor([&] { return QApplication::focusWidget() == form->textbox; }));

    // Real key events: the codes turn into their characters as they are typed.
    xdo({"type", "--delay", "40", "x#41;y"});
    EXPECT_TRUE(waitfor([&] { return form->textbox->text() == "xAy"; })) << form->textbox->text();
    EXPECT_EQ(form->textbox->textCursor().position(), 3);
    xdo({"key", "Return"});
    xdo({"type", "--delay", "40", "#e9; -3! #4G;"});
    EXPECT_TRUE(waitfor([&] { return form->textbox->text() == "xAy\n\xC3\xA9 -3! #4G;"; })) << form->textbox->text();

    xgeometry g = windowgeometry(form.get());
    EXPECT_EQ(g.w, 600);
    EXPECT_EQ(g.h, 300);
    const QPoint origin(g.x, g.y);

    // The grip: 60 right and 40 down.
    const QPoint grip = form->sizb->mapToGlobal(QPoint(20, 20));
    drag(grip, grip + QPoint(60, 40));
    EXPECT_TRUE(waitfor([&] { return windowgeometry(form.get()).w == 660; }));
    g = windowgeometry(form.get());
    EXPECT_EQ(g.w, 660);
    EXPECT_EQ(g.h, 340);
    EXPECT_EQ(QPoint(g.x, g.y), origin) << "the top left corner stays";
    EXPECT_EQ(form->textbox->size(), QSize(660 - 82, 340 - 42 - 54));

    // The left edge 50 out, then far in: it stops at the minimum, the right edge stays.
    const QPoint left = form->mapToGlobal(QPoint(3, 150));
    drag(left, left - QPoint(50, 0));
    EXPECT_TRUE(waitfor([&] { return windowgeometry(form.get()).w == 710; }));
    g = windowgeometry(form.get());
    EXPECT_EQ(g.x, origin.x() - 50);
    const int right = g.x + g.w;
    drag(form->mapToGlobal(QPoint(3, 150)), form->mapToGlobal(QPoint(3 + 900, 150)));
    EXPECT_TRUE(waitfor([&] { return windowgeometry(form.get()).w == 179; }));
    g = windowgeometry(form.get());
    EXPECT_EQ(g.w, 179);
    EXPECT_EQ(g.x + g.w, right);

    // The caption bar moves the window and keeps its size.
    const QPoint caption = form->cap->mapToGlobal(QPoint(20, 14));
    const xgeometry before = windowgeometry(form.get());
    drag(caption, caption + QPoint(-120, 70));
    EXPECT_TRUE(waitfor([&] { return windowgeometry(form.get()).x == before.x - 120; }));
    g = windowgeometry(form.get());
    EXPECT_EQ(g.x, before.x - 120);
    EXPECT_EQ(g.y, before.y + 70);
    EXPECT_EQ(g.w, before.w);
    EXPECT_EQ(g.h, before.h);

    // The same drag made while the window's thread is busy (waiting for the one xdotool run that
    // presses, moves five times and lets go), every move taken as it came, as the program takes
    // them: each was made against where the window stood before any of them, and the window still
    // ends where the pointer left it.
    {
        const bool merged = QCoreApplication::testAttribute(Qt::AA_CompressHighFrequencyEvents);
        QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
        const QPoint grip = form->cap->mapToGlobal(QPoint(20, 14));
        const xgeometry from = windowgeometry(form.get());
        QStringList busydrag{"mousemove", QString::number(grip.x()), QString::number(grip.y()), "mousedown", "1"};
        for (int step = 1; step <= 5; ++step)
            busydrag << "mousemove" << QString::number(grip.x() + 12 * step) << QString::number(grip.y() + 10 * step);
        busydrag << "mouseup" << "1";
        xdo(busydrag);
        EXPECT_TRUE(waitfor([&] { return windowgeometry(form.get()).y == from.y + 50; }));
        QTest::qWait(300);
        g = windowgeometry(form.get());
        EXPECT_EQ(QPoint(g.x, g.y), QPoint(from.x + 60, from.y + 50));
        QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, merged);
    }
    savewindow(*form, "textform-x11.png");

    // Esc hides the window and keeps the text in the settings.
    form->activateWindow();
    waitfor([&] { return QApplication::focusWidget() == form->textbox; });
    xdo({"key", "Escape"});
    EXPECT_TRUE(waitfor([&] { return !form->isVisible(); }));
    EXPECT_EQ(services::getsetting("t.text"), "xAy\n\xC3\xA9 -3! #4G;");
    form.reset();
    services::resetsettings();
}

// Resizing by the frame while the window's thread is busy: the press, five moves and the release
// come in one xdotool run that the window takes only afterwards, every move as it came (no
// merging of moves, as in the program). The server measured each move inside the window as it
// stood before any of them; a left or top edge moves the window's origin with every move taken,
// so an edge that went by those positions would run beyond the pointer by every earlier step.
// The dragged edge ends under the pointer, the opposite edge where it was, at the minimum too.
TEST(textformx11, anedgedragmadewhilethewindowisbusyendsunderthepointer) {
    tempfolder data;
    textformsettings(data);
    struct mergedmoves {
        const bool was = QCoreApplication::testAttribute(Qt::AA_CompressHighFrequencyEvents);
        mergedmoves() { QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false); }
        ~mergedmoves() { QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, was); }
    } asintheprogram;

    auto form = std::make_unique<board::textform>();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const QRect home = form->geometry();
    ASSERT_EQ(home.size(), QSize(600, 300));
    // The window at its minimum: 179 x 132.
    struct {
        const char* name;
        QPoint pressed; // in the window
        QPoint step;    // each of the five moves
        QRect expected; // from the window's place and size at the press
    } cases[] = {
        {"left edge out", {3, 150}, {-10, 0}, {-50, 0, 650, 300}},
        {"left edge in", {3, 150}, {12, 0}, {60, 0, 540, 300}},
        {"top edge out", {300, 3}, {0, -8}, {0, -40, 600, 340}},
        {"top edge in", {300, 3}, {0, 9}, {0, 45, 600, 255}},
        {"top left corner out", {3, 3}, {-10, -8}, {-50, -40, 650, 340}},
        {"top left corner in", {3, 3}, {7, 6}, {35, 30, 565, 270}},
        {"top left corner in beyond the minimum", {3, 3}, {120, 60}, {600 - 179, 300 - 132, 179, 132}},
        {"left edge far out", {3, 150}, {-30, 0}, {-150, 0, 750, 300}},
        {"right edge out", {597, 150}, {10, 0}, {0, 0, 650, 300}},
        {"bottom edge in beyond the minimum", {300, 297}, {0, -60}, {0, 0, 600, 132}},
        {"the grip out", {590, 290}, {6, 4}, {0, 0, 630, 320}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        form->setGeometry(home);
        form->textlayout(false);
        ASSERT_TRUE(waitfor([&] { return form->geometry() == home; }));
        QTest::qWait(100);
        const QPoint pressed = form->mapToGlobal(c.pressed);
        QStringList drag{"mousemove", QString::number(pressed.x()), QString::number(pressed.y()), "mousedown", "1"};
        for (int step = 1; step <= 5; ++step) {
            const QPoint p = pressed + c.step * step;
            drag << "mousemove" << QString::number(p.x()) << QString::number(p.y());
        }
        drag << "mouseup" << "1";
        xdowhilebusy(drag);
        const QRect expected = c.expected.translated(home.topLeft());
        waitfor([&] { return !form->sizing && form->geometry() == expected; });
        // Nothing still on its way moves it on.
        QTest::qWait(300);
        EXPECT_EQ(text(form->geometry()), text(expected));
        const xgeometry g = windowgeometry(form.get());
        EXPECT_EQ(text(QRect(g.x, g.y, g.w, g.h)), text(expected)) << "as the server has it";
        EXPECT_FALSE(form->sizing);
        EXPECT_TRUE(form->textbox->isVisible()) << "laid out again after the release";
    }
    savewindow(*form, "textform-x11-edgedrag.png");
    form.reset();
    services::resetsettings();
}
