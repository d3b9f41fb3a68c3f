// The real program on a real X server, ended while a tool window is open with something typed
// into it: the entry is in the settings file the next start reads, as after closing the window.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include "support/keyboardprocesses.h"
#include "support/programhome.h"
#include "support/runningprogram.h"
#include "support/xtools.h"

namespace {

using namespace std::chrono_literals;
using namespace xtools;

std::optional<geometry> window(const std::function<bool(const geometry&)>& wanted) {
    for (const geometry& g : programwindows())
        if (wanted(g)) return g;
    return std::nullopt;
}

} // namespace

// The calculator and the text window, each open with an entry typed in, when the system ends
// the program (SIGTERM) and when Ctrl+C ends it (SIGINT).
TEST(toolwindowsatthenend, anopentoolwindowkeepsitsentry) {
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    const int panelheight = 101, px = int(sw * 0.02), py = int(sh * 0.98 - panelheight);
    struct toolcase {
        const char* what;
        int buttonleft; // the tool button's left on the panel
        const char* typed;
        const char* kept; // the line of the settings file
    };
    const toolcase tools[] = {{"the calculator", 198, "12+30", "C.DISPLAY=12+30"},
                              {"the text window", 236, "Hello class", "T.TEXT=Hello class"}};
    for (const toolcase& t : tools)
        for (int signal : {SIGTERM, SIGINT}) {
            SCOPED_TRACE(std::string(t.what) + (signal == SIGTERM ? ", SIGTERM" : ", SIGINT"));
            // The panel never hides ("nomini" 2), so that its buttons are there to press.
            programhome home("LANG=English\r\nNOSPLASHSCREEN=-1\r\nNOMINI=2\r\n");
            program p(home);
            auto fullscreen = [&](const geometry& g) { return g.w == sw && g.h == sh; };
            auto waiting = [&](const geometry& g) { return !fullscreen(g) && g.w >= 100 && g.h >= 60; };
            // A program the X server dropped at its start is started again.
            ASSERT_TRUE(waitfor(
                [&] {
                    p.restartifdropped();
                    return window(fullscreen).has_value();
                },
                30s))
                << "no board\n"
                << p.errors();
            ASSERT_TRUE(waitfor([&] { return keyboardsof(home.runtime()).size() == 1; }, 30s))
                << "no keyboard program was started\n" << p.errors();
            std::this_thread::sleep_for(1000ms);
            // A press that comes while the program is still settling is made again.
            for (int attempt = 0; attempt < 3 && !window(waiting); ++attempt) {
                click(px + t.buttonleft + 18, py + 28 + 18);
                waitfor([&] { return window(waiting).has_value(); }, 10s);
            }
            ASSERT_TRUE(window(waiting)) << "the tool window did not open\n"
                                         << run({"xwininfo", "-root", "-tree"}) << p.errors();
            std::this_thread::sleep_for(1500ms); // the fade-in
            run({"xdotool", "type", "--delay", "60", t.typed});
            std::this_thread::sleep_for(500ms);
            ::kill(pid_t(p.process.processId()), signal);
            ASSERT_TRUE(p.process.waitForFinished(30000)) << "the program did not end\n" << p.errors();
            EXPECT_EQ(p.process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p.process.exitCode(), 0);
            const std::string ini = readfile(home.str() + "/Vimrano/Vimrano.ini");
            EXPECT_NE(ini.find(std::string(t.kept) + "\r\n"), std::string::npos) << t.kept << " in\n" << ini;
        }
}
