// The two calculators in the real program on a real X server, driven as a teacher drives
// them: tool button 6 and typed formulas, the fraction button, Esc, a stamp onto the board;
// the complex calculator from the graph buttons, a formula typed into a box, the plot copied
// to the clipboard and read back.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <gtest/gtest.h>

#include "support/xtools.h"
#include "x11driver.h"

TEST(calculatorsx11, teacherdrivesbothcalculators) {
    installedprogram installed("LANG=English\r\nNOSPLASHSCREEN=-1\r\n");
    QProcess& program = installed.process;
    ASSERT_TRUE(program.waitForStarted(5000));

    const auto main = startedboard(program);
    ASSERT_TRUE(main) << installed.errors();
    const int sw = main->w, sh = main->h;
    const int px = int(sw * 0.02), py = int(sh * 0.98 - 101);
    std::this_thread::sleep_for(1500ms);

    // Tool button 6: the calculator.
    click(px + 215, py + 45);
    auto calculator = waitforwindow([](const geometry& g) { return g.w > 300 && g.w < 800 && g.h > 80 && g.h < 300; });
    ASSERT_TRUE(calculator) << "no calculator";
    ASSERT_TRUE(windowfade::waitforfade(calculator->id)) << "the calculator did not fade in";
    run({"xdotool", "mousemove", QString::number(calculator->x + calculator->w / 2),
         QString::number(calculator->y + 50)});
    type("12");
    key("Return");
    grab("x11-calculator-12.png");
    type("+3");
    key("Return");
    type("ans*2");
    key("Return");
    grab("x11-calculator-30.png");
    type("0.75");
    key("Return");
    // The fraction button: the fourth control of the row below the display.
    click(calculator->x + 34 + 160 + 20, calculator->y + calculator->h - 30);
    grab("x11-calculator-fraction.png");
    key("Escape");
    ASSERT_TRUE(waitfor([&] { return !waitforwindow([&](const geometry& g) { return g.w == calculator->w; }, 200ms); }))
        << "Esc left the calculator open";

    // Open again and stamp: the text stays on the board in the pen colour (black).
    std::this_thread::sleep_for(500ms);
    grab("x11-calculator-closed.png");
    // The panel stands collapsed after a tool window: its button opens it again (on the open
    // panel the same place is the pen). The panel grows to its whole size within the click's own
    // handling: the next press the server sends after it is handled on the whole panel.
    const auto openpanel = [&] { click(px + 25, py + 45); };
    openpanel();
    click(px + 215, py + 45);
    calculator = waitforwindow([](const geometry& g) { return g.w > 300 && g.w < 800 && g.h > 80 && g.h < 300; });
    ASSERT_TRUE(calculator);
    // Its fade starts again from nothing (the window went at an alpha of 0).
    ASSERT_TRUE(windowfade::waitforfade(calculator->id)) << "the calculator did not fade in again";
    const geometry shown = *calculator;
    click(shown.x + 12, shown.y + 60); // the left place bar
    // The calculator goes with the stamp; the stamped text then shows on the board where its
    // display stood, looked for until it does (or the bound has passed).
    ASSERT_TRUE(waitfor([&] { return !waitforwindow([&](const geometry& g) { return g.id == shown.id; }, 200ms); }))
        << "the stamp left the calculator open";
    int ink = 0;
    waitfor([&] {
        const QImage board = grab("x11-calculator-stamped.png");
        ink = 0;
        for (int y = shown.y + 28; y < shown.y + 28 + 50; ++y)
            for (int x = shown.x + 41; x < shown.x + shown.w - 41; ++x) ink += qGray(board.pixel(x, y)) < 80;
        return ink > 40;
    });
    EXPECT_GT(ink, 40) << "no stamped text on the board";

    // The complex calculator: the graph button, then the fourth button of its row.
    openpanel();
    click(px + 290, py + 45);
    click(px + 433, py + 68);
    const auto complex = waitforwindow([](const geometry& g) { return g.w > 800 && g.w < 1000 && g.h > 300; });
    ASSERT_TRUE(complex) << "no complex calculator";
    ASSERT_TRUE(windowfade::waitforfade(complex->id)) << "the complex calculator did not fade in";
    click(complex->x + 154, complex->y + 54); // re(0)
    type("2*pi");
    key("Return");
    grab("x11-complex-2pi.png");
    // The copy button, then the clipboard read back as a picture of the plot.
    click(complex->x + 34 + 680 + 30, complex->y + 28 + 8 + 15);
    const QByteArray png = runbytes({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"});
    QImage plot;
    ASSERT_TRUE(plot.loadFromData(png, "PNG")) << "no picture on the clipboard";
    EXPECT_EQ(plot.width(), 289);
    int red = 0;
    for (int y = 0; y < plot.height(); ++y)
        for (int x = 0; x < plot.width(); ++x) red += plot.pixel(x, y) == qRgb(255, 0, 0);
    EXPECT_GT(red, 50) << "no vector of c1 on the copied plot";
    plot.save(QString::fromStdString(screens() + "/x11-complex-clipboard.png"));
    click(complex->x + complex->w - 17, complex->y + 14); // close
    std::this_thread::sleep_for(500ms);

    // The quit button of the panel; the settings reach the disk.
    openpanel();
    click(px + 684 - 17, py + 14);
    ASSERT_TRUE(waitfor([&] { return program.waitForFinished(100); }, 20s));
    const std::string ini = installed.settings();
    EXPECT_NE(ini.find("C.DISPLAY=3/4"), std::string::npos) << ini;
    // The typed formulas in the history, each behind its code-0 separator.
    EXPECT_NE(ini.find("#00;12#00;12+3#00;ans*2#00;0.75"), std::string::npos) << ini;
    EXPECT_NE(ini.find("CMP.RE0=6.2831853071796"), std::string::npos) << ini;
}
