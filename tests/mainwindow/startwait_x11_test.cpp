// The start-up on a real X server while the outside world keeps it waiting: a boards server
// that takes the question of a newer version and never answers does not hold the board back,
// nor does a keyboard program that is not running yet; a server that answers late gets its
// message shown over the board that already shows.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include "boardfiles/boardsserver.h"
#include "boardfiles/serverexchange.h"
#include "../services/fakekolvex.h"
#include "boardwindow.h"
#include "controls/message.h"
#include "mainwindow/startphases.h"
#include "mainwindow/startup.h"
#include "services/kblink.h"
#include "services/kbframes.h"
#include "support/privateruntime.h"

namespace {

// Lets the window's events run until the condition holds or a generous bound runs out.
bool waitfor(const std::function<bool()>& holds, int limitms = 30000) {
    QElapsedTimer clock;
    clock.start();
    while (!holds()) {
        if (clock.elapsed() > limitms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

struct startwait : boardwindow::fixture {
    boardsserver srv;
    void SetUp() override {
        for (const char* v : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(v);
        build(1920, 1080);
        form->hide();
        services::config.serverhost = "127.0.0.1";
        services::config.serverapp = "vimrano.asp";
        boardfiles::server = {};
        boardfiles::server.serverport = srv.port();
        // This start is one of those that ask.
        mainwindow::startdraws.versiondraw = [] { return 0.99f; };
        form->nosplash = true;
    }
    void TearDown() override {
        mainwindow::startdraws = {};
        services::kbpending = {};
        services::kbtiming = {};
        // The size a keyboard program reported in this test is no later test's.
        services::kbprocesses.reportedsize = 0;
        fixture::TearDown(); // the window and the question it left open go first
        boardfiles::server = {};
    }
    // The start-up's order: the greetings, then the window shown over the screen.
    void greetandshow() {
        form->start->greetings();
        form->showFullScreen();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), 30000)) << "the board did not map";
    }
};

TEST_F(startwait, theboardmapswhiletheserverholdsthequestion) {
    srv.kind = boardsserver::noanswer;
    greetandshow();
    // The question went out once the board showed and is still open: the server holds it.
    ASSERT_TRUE(waitfor([&] { return srv.requests.size() == 1 && !srv.sockets.empty(); }));
    EXPECT_EQ(srv.requests[0].body, "version=?");
    QTest::qWait(300);
    ASSERT_TRUE(srv.sockets.back());
    EXPECT_EQ(srv.sockets.back()->state(), QAbstractSocket::ConnectedState)
        << "the question was given up before the board showed";
    // Meanwhile the board takes a stroke.
    press({200, 300});
    for (int x = 210; x <= 400; x += 10) move({x, 300});
    release({400, 300});
    EXPECT_TRUE(boardwindow::inkat(300, 300));
    EXPECT_EQ(boardwindow::showntoplevel<controls::msgform>(), nullptr);
}

// The whole tail of the start with both kept waiting: the server holds the question, and the
// keyboard program, absent at the start, opens its socket only once the board shows. The board
// maps at once, takes a stroke, and the keyboard program is configured hidden when it comes.
TEST_F(startwait, theboardmapswhiletheserverandthekeyboardprogramkeepitwaiting) {
    privateruntime runtime;
    tempfolder program;
    services::folders.programfolder = program.str();
    services::kbtiming.kbstartwait = 60000; // generous on a loaded machine
    const std::string path = program.str() + "/kolvex";
    std::ofstream(path) << "#!/bin/sh\n: > \"$(dirname \"$0\")/started\"\n";
    chmod(path.c_str(), 0755);
    const std::string shown = program.str() + "/shown";
    fakekolvex keyboard(services::kbsocketpath());
    keyboard.serve(0, shown);
    srv.kind = boardsserver::noanswer;
    form->start->greetings();
    form->start->keyboard();
    form->showFullScreen();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), 30000)) << "the board did not map";
    EXPECT_FALSE(keyboard.listening());
    EXPECT_TRUE(keyboard.received().empty());
    ASSERT_TRUE(waitfor([&] { return srv.requests.size() == 1 && !srv.sockets.empty(); }));
    press({200, 300});
    for (int x = 210; x <= 400; x += 10) move({x, 300});
    release({400, 300});
    EXPECT_TRUE(boardwindow::inkat(300, 300));
    // Now the keyboard program comes; the server still holds the question. It is configured
    // with the stored size step (what it reports afterwards is its own).
    const std::string configuration = "E" + services::kbconfig(std::nullopt, std::nullopt, std::nullopt, false, true);
    std::ofstream(shown) << "shown\n";
    ASSERT_TRUE(waitfor([&] { return !services::kbunderway(); }));
    const auto got = keyboard.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], configuration);
    // The program started runs in its own time: the link was answered by the stand-in already.
    EXPECT_TRUE(waitfor([&] { return std::filesystem::exists(program.str() + "/started"); }));
    ASSERT_TRUE(srv.sockets.back());
    EXPECT_EQ(srv.sockets.back()->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(boardwindow::showntoplevel<controls::msgform>(), nullptr);
}

TEST_F(startwait, alateanswerisshownoverthevisibleboard) {
    srv.kind = boardsserver::delayed;
    srv.delayms = 500;
    std::string text;
    bool boardshown = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        controls::msgform* f = boardwindow::showntoplevel<controls::msgform>();
        if (!f || !text.empty()) return;
        text = f->message;
        boardshown = form->isVisible() && form->windowHandle() && form->windowHandle()->isExposed();
        boardwindow::screenshot(f, "start-newerversion.png");
        f->hide();
    });
    poll.start();
    greetandshow();
    ASSERT_TRUE(waitfor([&] { return !text.empty(); })) << "no message of the newer version";
    EXPECT_TRUE(boardshown) << "the message came before the board showed";
    EXPECT_NE(text.find("Vimrano version 3.2.1 is now available at"), std::string::npos) << text;
    EXPECT_EQ(srv.requests.size(), 1u);
}

} // namespace
