// The start of a calculator window's tests: the window on the offscreen platform with the
// English texts, a stand-in keyboard program listening in a runtime folder of the test's own,
// messages collected instead of shown, and a board on the screen to stamp onto.
#pragma once
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QPoint>
#include <QTest>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../services/fakekolvex.h"
#include "board/bitmaps.h"
#include "board/pool.h"
#include "board/stamp.h"
#include "board/undo.h"
#include "platform/widgets.h"
#include "services/globals.h"
#include "services/kbframes.h"
#include "services/langtext.h"
#include "support/privateruntime.h"
#include "support/tempfolder.h"
#include "support/toolwindowfixture.h"

template <class Window> class calculatorfixture : public toolwindowfixture<Window> {
protected:
    void SetUp() override {
        toolwindowfixture<Window>::SetUp();
        services::folders.programfolder = program.str();
        services::config.langindex = 1;
        services::resetlangtext();
        services::messages.showmessagehook = [this](int, const std::string& text, const std::string&) {
            messages.push_back(text);
            return false;
        };
        keyboard = std::make_unique<fakekolvex>(services::kbsocketpath());
        keyboard->serve();
        for (int i = 0; i < 400 && !keyboard->listening(); ++i) QThread::msleep(5);
    }
    void TearDown() override {
        toolwindowfixture<Window>::TearDown();
        keyboard.reset();
        services::messages.showmessagehook = nullptr;
        services::config = {};
        services::resetlangtext();
    }

    void click(platform::PictureBox* b, QPoint at = QPoint(3, 3)) {
        QTest::mousePress(b, Qt::LeftButton, {}, at);
        QTest::mouseRelease(b, Qt::LeftButton, {}, at);
    }

    // A fresh board of the size given, shown on the screen as the widget that stamps land on.
    void showboard(QWidget& view, int width, int height) {
        services::measures.boardwidth = width;
        services::measures.boardheight = height;
        board::vulleegpapierhook = nullptr;
        board::sizeboard();
        board::makeundobase();
        board::newboard();
        view.setGeometry(0, 0, width, height);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        board::stamping.boardwidget = &view;
    }

    privateruntime runtime;
    tempfolder program;
    std::unique_ptr<fakekolvex> keyboard;
    std::vector<std::string> messages;
};
