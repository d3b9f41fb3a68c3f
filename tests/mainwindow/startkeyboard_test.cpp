// The start-up's keyboard phase: the keyboard program is configured hidden (or started and then
// configured hidden), so the teacher's first press on the keyboard button shows it at once.
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QImage>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include "../services/fakekolvex.h"
#include "board/undo.h"
#include "boardwindow.h"
#include "mainwindow/linkform.h"
#include "support/privateruntime.h"
#include "services/kblink.h"
#include "services/kbframes.h"

namespace {

// Lets the window's events run until the condition holds or a generous bound runs out.
bool waitfor(const std::function<bool()>& holds) {
    QElapsedTimer clock;
    clock.start();
    while (!holds()) {
        if (clock.elapsed() > 30000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

struct startkeyboard : boardwindow::fixture {
    privateruntime runtime;
    tempfolder program;
    void SetUp() override {
        build(1920, 1080);
        services::folders.programfolder = program.str();
    }
    void TearDown() override {
        boardwindow::fixture::TearDown();
        services::kbtiming = {};
    }
};

TEST_F(startkeyboard, arunningkeyboardprogramisconfiguredhidden) {
    fakekolvex keyboard(services::kbsocketpath());
    keyboard.serve();
    for (int i = 0; i < 400 && !keyboard.listening(); ++i) QThread::msleep(5);
    ASSERT_TRUE(keyboard.listening());
    form->start->keyboard();
    // The configuration is sent at once and its answer read when it comes.
    EXPECT_TRUE(waitfor([&] { return !services::kbunderway(); }));
    const auto got = keyboard.received();
    ASSERT_EQ(got.size(), 1u);
    // Hidden, with neither font, character set nor kind, and no size step (it was running).
    EXPECT_EQ(got[0], "E" + services::kbconfig(std::nullopt, std::nullopt, std::nullopt, false, false));
    EXPECT_NE(got[0].find(";visible:0;"), std::string::npos) << got[0];
    for (const char* left : {";font:", ";charset:", ";keyboard:", ";size:"})
        EXPECT_EQ(got[0].find(left), std::string::npos) << left << " in " << got[0];
}

TEST_F(startkeyboard, anabsentkeyboardprogramisstartedfromtheprogramfolderandconfiguredhidden) {
    // The stand-in program leaves a mark; the stand-in server listens once the mark is there.
    const std::string path = program.str() + "/kolvex";
    std::ofstream(path) << "#!/bin/sh\n: > \"$(dirname \"$0\")/started\"\n";
    chmod(path.c_str(), 0755);
    fakekolvex keyboard(services::kbsocketpath());
    keyboard.serve(0, program.str() + "/started");
    // A fresh program also gets its size step, the stored one (what it reports later is its own).
    const std::string configuration = "E" + services::kbconfig(std::nullopt, std::nullopt, std::nullopt, false, true);
    form->start->keyboard();
    // The phase does not wait for the socket: the board goes on, the configuration follows.
    EXPECT_TRUE(keyboard.receivedsofar().empty());
    EXPECT_TRUE(services::kbunderway());
    EXPECT_TRUE(waitfor([&] { return !services::kbunderway(); }));
    EXPECT_TRUE(std::filesystem::exists(program.str() + "/started"));
    const auto got = keyboard.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], configuration);
}

TEST_F(startkeyboard, arunningkeyboardprogramsanswerisnotwaitedfor) {
    fakekolvex keyboard(services::kbsocketpath());
    // The keyboard program takes its time over the configuration (a rebuild on a busy machine).
    std::atomic<bool> release{false}, answered{false};
    keyboard.onexecute([&](const std::string&) {
        for (int i = 0; i < 2000 && !release; ++i) QThread::msleep(5);
        answered = true;
    });
    keyboard.serve();
    for (int i = 0; i < 400 && !keyboard.listening(); ++i) QThread::msleep(5);
    ASSERT_TRUE(keyboard.listening());
    form->start->keyboard();
    EXPECT_FALSE(answered) << "the start-up waited for the keyboard program's answer";
    EXPECT_TRUE(services::kbunderway());
    release = true;
    EXPECT_TRUE(waitfor([&] { return !services::kbunderway(); }));
    EXPECT_TRUE(answered);
    EXPECT_EQ(keyboard.received().size(), 1u);
}

// A keyboard program that takes longer over the configuration than a call of the link waits for
// an answer still finds the board at the other end when it answers: it drops the requests of a
// peer that has gone, so a configuration given up early would be lost.
TEST_F(startkeyboard, aslowanswerfindstheconnectionopen) {
    services::kbtiming.kbanswerwait = 200;
    fakekolvex keyboard(services::kbsocketpath());
    std::atomic<bool> release{false};
    keyboard.onexecute([&](const std::string&) {
        for (int i = 0; i < 6000 && !release; ++i) QThread::msleep(5);
    });
    keyboard.serve();
    for (int i = 0; i < 400 && !keyboard.listening(); ++i) QThread::msleep(5);
    ASSERT_TRUE(keyboard.listening());
    form->start->keyboard();
    ASSERT_TRUE(waitfor([&] { return keyboard.received().size() == 1; }));
    // Well past the answer wait, with the window's events running.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5 * services::kbtiming.kbanswerwait)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    release = true;
    EXPECT_TRUE(waitfor([&] { return !services::kbunderway(); }));
    EXPECT_EQ(keyboard.answersafterpeerwent(), 0) << "the configuration was given up before its answer";
}

// The teacher presses a keyboard button before the keyboard program started by the start-up has
// opened its socket, and closes the window: nothing waits for it, and once its socket opens it
// gets the state wanted then in one configuration with its size step (the press's font,
// characters and kind, hidden since the window closed); no second keyboard program is started.
TEST_F(startkeyboard, akeyboardbuttonpressedbeforethesocketopensreachesthekeyboard) {
    const std::string path = program.str() + "/kolvex";
    std::ofstream(path) << "#!/bin/sh\necho started >> \"$(dirname \"$0\")/started\"\n";
    chmod(path.c_str(), 0755);
    services::kbtiming.kbstartwait = 20000; // generous on a loaded machine
    // The started program opens its socket only once the button was pressed.
    const std::string pressedmark = program.str() + "/pressed";
    fakekolvex keyboard(services::kbsocketpath());
    keyboard.serve(300, pressedmark);
    // The press's font, characters and kind with the stored size step, hidden by the close.
    const std::string configuration = "E" + services::kbconfig(std::string("Arial"), 0, 0, false, true);
    form->start->keyboard();
    ASSERT_TRUE(keyboard.received().empty());
    bool pressed = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        mainwindow::linkform* f = mainwindow::setupform();
        if (pressed || !f || !f->isVisible()) return;
        pressed = true;
        // A press and release at the button's place in the shown window.
        const QPoint at = f->kb->rect().center();
        QWidget* window = f->window();
        EXPECT_EQ(window->childAt(window->mapFromGlobal(f->kb->mapToGlobal(at))), f->kb);
        EXPECT_TRUE(keyboard.received().empty());
        std::ofstream(pressedmark) << "pressed\n";
        boardwindow::mouse(f->kb, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        boardwindow::mouse(f->kb, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        f->closesetup(false);
    });
    poll.start();
    QTimer::singleShot(60000, [] { // never leave the modal loop running
        if (mainwindow::linkform* f = mainwindow::setupform(); f && f->isVisible()) f->closesetup(false);
    });
    mainwindow::toolwindows["linkform"]();
    poll.stop();
    ASSERT_TRUE(pressed);
    const auto got = keyboard.received();
    ASSERT_GE(got.size(), 1u);
    EXPECT_EQ(got[0], configuration);
    // Nothing else follows but a hide.
    for (std::size_t i = 1; i < got.size(); ++i) EXPECT_EQ(got[i], "Ehide");
    std::ifstream marks(program.str() + "/started");
    int starts = 0;
    for (std::string line; std::getline(marks, line);) ++starts;
    EXPECT_EQ(starts, 1);
}

// The board shows its first frame before its layers, its baseline on the disk and the keyboard
// program are settled. A stroke that comes before that settles them first and is kept: on the
// board, in its undo, and on the disk at the next tick; the later settling changes nothing.
struct startsettle : boardwindow::fixture {
    privateruntime runtime;
    tempfolder program;
    void SetUp() override {
        board::bitmaps.zonderruitjes.resize(0, 0); // no ink layer left by an earlier board
        build(1920, 1080, false);
        services::folders.programfolder = program.str();
        services::folders.boardsfolder = folder.str() + "/boards/";
        std::filesystem::create_directories(services::folders.boardsfolder);
    }
    void TearDown() override {
        boardwindow::fixture::TearDown();
        services::kbtiming = {};
    }
};

TEST_F(startsettle, astrokebeforethestartissettlediskeptonboardundoanddisk) {
    fakekolvex keyboard(services::kbsocketpath());
    keyboard.serve();
    for (int i = 0; i < 400 && !keyboard.listening(); ++i) QThread::msleep(5);
    ASSERT_TRUE(keyboard.listening());
    // The paper shows; the ink layer is not made yet.
    EXPECT_TRUE(board::bitmaps.zonderruitjes.isnull());
    form->start->settlesoon();
    // At once, before the event loop turns: a stroke on the board.
    press({200, 300});
    for (int x = 210; x <= 400; x += 10) move({x, 300});
    release({400, 300});
    EXPECT_TRUE(boardwindow::inkat(300, 300));
    EXPECT_TRUE(board::undo.canundo);
    EXPECT_TRUE(form->keeper.tick()) << "the stroke was taken for what the disk holds";
    form->keeper.finish();
    const QImage written(QString::fromStdString(services::folders.boardsfolder + "currentboard.png"));
    ASSERT_FALSE(written.isNull());
    EXPECT_NE(written.pixel(300, 300) & 0xFFFFFFu, 0xFFFFFFu);
    // The settling arranged for the event loop comes and leaves the stroke as it is.
    EXPECT_TRUE(waitfor([&] { return !services::kbunderway() && !keyboard.received().empty(); }));
    QTest::qWait(50);
    EXPECT_TRUE(boardwindow::inkat(300, 300));
    EXPECT_EQ(keyboard.received().size(), 1u) << "the keyboard program was configured twice";
    // Taken back, the stroke leaves blank paper.
    board::oeps(board::oepsundo);
    EXPECT_FALSE(boardwindow::inkat(300, 300));
}

// A press held in the start's first moments meets the board whole, and nothing else of the start
// runs while it is held: the keyboard program is configured once the press has been let go.
TEST_F(startsettle, apressheldatthestartholdsthekeyboardprogramuntilitsrelease) {
    fakekolvex keyboard(services::kbsocketpath());
    keyboard.serve();
    for (int i = 0; i < 400 && !keyboard.listening(); ++i) QThread::msleep(5);
    ASSERT_TRUE(keyboard.listening());
    form->start->settlesoon();
    press({200, 300});
    EXPECT_FALSE(board::bitmaps.zonderruitjes.isnull()) << "the press met a board without its ink layer";
    // The event loop turns (the board's first painting among its events) while the press is held.
    QTest::qWait(300);
    EXPECT_TRUE(keyboard.received().empty()) << "the start went on while the press was held";
    release({200, 300});
    EXPECT_TRUE(waitfor([&] { return !services::kbunderway() && !keyboard.received().empty(); }));
    EXPECT_EQ(keyboard.received().size(), 1u);
}

} // namespace
