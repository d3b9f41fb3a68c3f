// The upload's progress window under a real window manager: it shows above the full-screen
// board that has the focus, and the board keeps the focus.
#include <chrono>
#include <string>
#include <thread>

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "controls/progress.h"
#include "services/globals.h"
#include "support/xtools.h"

namespace {

using xtools::run;
using xtools::windowmanager;

// The managed windows from bottom to top, as the window manager stacks them.
std::vector<unsigned long> stacking() {
    const std::string text = run({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"});
    std::vector<unsigned long> ids;
    for (std::size_t at = text.find("0x"); at != std::string::npos; at = text.find("0x", at + 2))
        ids.push_back(std::stoul(text.substr(at), nullptr, 16));
    return ids;
}

int place(const std::vector<unsigned long>& ids, const QWidget& w) {
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == w.winId()) return int(i);
    return -1;
}

} // namespace

TEST(progressx11, showsabovethefocusedfullscreenboard) {
    windowmanager wm;
    ASSERT_TRUE(wm.ready()) << "no window manager (openbox) on the X server";
    QWidget board;
    board.setWindowFlag(Qt::FramelessWindowHint);
    board.setStyleSheet("background: white");
    board.showFullScreen();
    // Asked again each second: a window mapped while the window manager is still starting may
    // be taken over without the focus it asked for.
    bool active = false;
    for (int attempt = 0; attempt < 20 && !active; ++attempt) {
        board.activateWindow();
        active = QTest::qWaitForWindowActive(&board, 1000);
    }
    ASSERT_TRUE(active);
    QTest::qWait(300);
    services::measures.screenpixelsx = board.width();
    services::measures.screenpixelsy = board.height();
    // Shown, shown further, and shown again after it was hidden (a second upload).
    for (double percent : {10.0, 55.0, -1.0, 30.0}) {
        SCOPED_TRACE(percent);
        controls::showprogress(percent);
        if (percent < 0) continue;
        controls::progressform& f = controls::progresswindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f, 20000));
        bool above = false;
        for (int attempt = 0; attempt < 100 && !above; ++attempt) {
            QTest::qWait(50);
            const std::vector<unsigned long> ids = stacking();
            above = place(ids, f) > place(ids, board) && place(ids, board) >= 0;
        }
        EXPECT_TRUE(above) << "the progress window is below the board: " << run({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"})
                           << " board " << board.winId() << " progress " << f.winId() << " parent "
                           << (f.parentWidget() == &board);
        EXPECT_EQ(QApplication::activeWindow(), &board) << "the progress window took the focus";
    }
    controls::showprogress(-1);
    EXPECT_FALSE(controls::progresswindow().isVisible());
    controls::progresswindow().setParent(nullptr);
}
