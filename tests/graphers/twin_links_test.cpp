// The parametric and slope-field graphers with what lies outside them: the keyboard program
// (kinds 4 and 5; the first press after each showing configures it, later presses toggle it,
// hiding sends "hide"), the clipboard and the stamp onto the board with one undo step.
#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QTest>
#include <QThread>

#include "board/bitmaps.h"
#include "board/stamp.h"
#include "board/undo.h"
#include "controls/popuplists.h"
#include "param_fixture.h"
#include "richt_fixture.h"
#include "services/fakekolvex.h"
#include "services/kbframes.h"
#include "services/kblink.h"
#include "support/freshboard.h"
#include "support/privateruntime.h"
#include "support/tempfolder.h"

using namespace graphers;

namespace {

template <class Form> void keyboardkind(Form& form, int kind) {
    privateruntime runtime;
    tempfolder program;
    services::folders.programfolder = program.str();
    {
        // The inner block ends the fake keyboard before the folders are reset and before the
        // temporary folder and private runtime go.
        fakekolvex keyboard(services::kbsocketpath());
        keyboard.serve();
        // Waits at most 400 * 5 ms = 2 seconds for the listener, so that the first press finds a
        // socket to talk to.
        for (int i = 0; i < 400 && !keyboard.listening(); ++i) QThread::msleep(5);
        ASSERT_TRUE(keyboard.listening());
        const std::string pad = "keyboard:" + std::to_string(kind) + ";";
        // The second round proves that hiding makes the next press configure again: the newest
        // message must then hold the pad and not "Etoggle".
        for (int showing = 0; showing < 2; ++showing) {
            form.show();
            QApplication::processEvents();
            form.kb->click();
            auto got = keyboard.received();
            ASSERT_FALSE(got.empty());
            EXPECT_NE(got.back().find(pad), std::string::npos) << got.back();
            form.kb->click();
            EXPECT_EQ(keyboard.received().back(), "Etoggle");
            form.hidegrapher();
            EXPECT_EQ(keyboard.received().back(), "Ehide");
        }
    }
    services::folders = {};
}

// Copies the picture to the clipboard, then stamps it onto a fresh board and undoes it.
template <class Form> void copyandstamp(Form& form, const std::function<void()>& draw) {
    services::measures.boardwidth = 800;
    services::measures.boardheight = 700;
    board::vulleegpapierhook = nullptr;
    board::sizeboard();
    board::makeundobase();
    board::newboard();
    QWidget boardview;
    // As large as the board's measures, so that view coordinates can be used on the bitmap.
    boardview.setGeometry(0, 0, 800, 700);
    boardview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&boardview));
    board::stamping.boardwidget = &boardview;
    board::undo.undotaken = false;

    form.show();
    QApplication::processEvents();
    draw();
    form.but[1]->click();
    const QImage copied = QGuiApplication::clipboard()->image();
    ASSERT_FALSE(copied.isNull());
    EXPECT_EQ(copied.size(), QSize(553, 400));
    EXPECT_EQ(copied.pixel(0, 0) & 0xFFFFFF, 0u); // the frame
    // The mask drops the alpha byte, so just the colours of the copy and the surface are compared.
    EXPECT_EQ(copied.pixel(200, 2) & 0xFFFFFF, form.grafiek->surface.image().pixel(200, 2) & 0xFFFFFF);

    form.move(10, 10);
    QApplication::processEvents();
    const QPoint at = boardview.mapFromGlobal(form.grafiek->mapToGlobal(QPoint(0, 0)));
    form.plaats[0]->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(board::bitmaps.zonderruitjes.point(at.x(), at.y()), platform::black);
    board::oeps(board::oepsundo);
    EXPECT_EQ(board::bitmaps.zonderruitjes.point(at.x(), at.y()), platform::white);
    board::stamping.boardwidget = nullptr;
    freeboardbitmaps();
}

} // namespace

TEST_F(paramwindow, KeyboardKindFour) { keyboardkind(*form, 4); }
TEST_F(richtwindow, KeyboardKindFive) { keyboardkind(*form, 5); }

TEST_F(paramwindow, CopyAndStamp) {
    // The drawing differs per window, so it is handed in as a callable and runs once the window is
    // shown.
    copyandstamp(*form, [this] { circle(); });
}
TEST_F(richtwindow, CopyAndStamp) {
    copyandstamp(*form, [this] { field("X*Y"); });
}

TEST_F(paramwindow, ToggleChangesWaitForTheNextDrawing) {
    circle();
    // A deep copy, which later painting on the surface cannot change.
    const QImage drawn = form->grafiek->surface.image().copy();
    form->gradclick();
    form->assenclick(0);
    form->assenclick(1);
    EXPECT_TRUE(form->grafiek->surface.image() == drawn);
    // drawndeg belongs to the picture that was drawn, so the click on the angle button leaves it
    // at 0.
    EXPECT_EQ(paramgrapher.drawndeg, 0);
    // Shown again while visible: the activation steps do not run twice.
    form->show();
    QApplication::processEvents();
    // Leaves the list with a count of 0, so that entries put in by an activation show up: still 0
    // after the direct call means that its steps were skipped, 3 after hiding and showing that
    // they ran.
    controls::popupadd("tmp", "", "");
    form->activategrapher();
    EXPECT_EQ(controls::popupcount("tmp"), 0);
    form->hidegrapher();
    form->show();
    QApplication::processEvents();
    EXPECT_EQ(controls::popupcount("tmp"), 3);
}
