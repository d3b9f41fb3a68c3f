// What the tests share that show a window of their own process on a real X server and touch it
// through the server with xdotool: the pointer moved and clicked where a finger would go, a
// wait that keeps handling the window's events, and a screenshot of the whole screen for a
// reviewer.
#pragma once
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <QApplication>
#include <QPoint>
#include <QProcess>
#include <QScreen>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include "support/toolenvironment.h"

namespace xinprocess {

// One xdotool command, waited for; XDODEBUG=1 lists them on standard error.
inline void xdo(const QStringList& args) {
    if (std::getenv("XDODEBUG")) std::fprintf(stderr, "xdotool %s\n", args.join(" ").toStdString().c_str());
    QProcess p;
    p.setProcessEnvironment(toolenvironment());
    p.start("xdotool", args);
    p.waitForFinished(-1);
}

inline void pointer(QPoint p) { xdo({"mousemove", QString::number(p.x()), QString::number(p.y())}); }

// The pointer to a point of the screen, then one click there (press and release back to back);
// settlems gives the window that long to see the pointer come before the click.
inline void clickat(QPoint p, int settlems = 0) {
    pointer(p);
    if (settlems > 0) QTest::qWait(settlems);
    xdo({"click", "1"});
}

// The same at a point of a control, given in the control's own coordinates.
inline void clickon(QWidget* control, QPoint inside) { clickat(control->mapToGlobal(inside)); }

inline QPoint centre(QWidget* w) { return w->mapToGlobal(w->rect().center()); }

// Handles events until the condition holds or a generous bound has passed; a loaded machine
// (or a build with the sanitizers) only makes the wait longer.
inline bool waitfor(const std::function<bool()>& condition,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        QTest::qWait(10);
    }
    return condition();
}

// The whole screen as a PNG under VIMRANO_SCREENS, when that folder is given.
inline void grabscreen(const std::string& name) {
    const char* dir = std::getenv("VIMRANO_SCREENS");
    if (!dir) return;
    std::filesystem::create_directories(dir);
    QApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(std::string(dir) + "/" + name));
}

} // namespace xinprocess
