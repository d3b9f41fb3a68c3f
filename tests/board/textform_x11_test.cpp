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

} // namespace

TEST(textformx11, typingdraggingandthegeometrytheserverreports) {
    tempfolder data;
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
