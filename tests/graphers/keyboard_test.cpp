// The keyboard button: the first press after each showing configures the keyboard program
// with the pad for function graphs (kind 3); later presses toggle it; hiding sends "hide".
#include <sys/stat.h>

#include <QThread>

#include "services/kblink.h"
#include "services/kbframes.h"
#include "services/fakekolvex.h"
#include "support/privateruntime.h"
#include "support/tempfolder.h"
#include "support/touchsweep.h"
#include "window_fixture.h"

using namespace graphers;

TEST_F(grapherwindow, KeyboardButtonConfiguresKindThreeThenToggles) {
    privateruntime runtime;
    tempfolder program;
    services::folders.programfolder = program.str();
    {
        fakekolvex keyboard(services::kbsocketpath());
        keyboard.serve();
        for (int i = 0; i < 400 && !keyboard.listening(); ++i) QThread::msleep(5);
        ASSERT_TRUE(keyboard.listening());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        fingertap(form->kb); // a finger on the button, through the shown window
        auto got = keyboard.received();
        ASSERT_FALSE(got.empty());
        EXPECT_NE(got.back().find("keyboard:3;"), std::string::npos) << got.back();
        EXPECT_NE(got.back().find("visible:1;"), std::string::npos);
        form->kb->click();
        got = keyboard.received();
        EXPECT_EQ(got.back(), "Etoggle");
        form->hidegrapher();
        EXPECT_EQ(keyboard.received().back(), "Ehide");
        // Shown again: the first press configures again.
        form->show();
        QApplication::processEvents();
        form->kb->click();
        EXPECT_NE(keyboard.received().back().find("keyboard:3;"), std::string::npos);
        form->hidegrapher();
    }
    services::folders = {};
}
