// The real program on a real X server, ended while a tool window is open with something typed
// into it: the entry is in the settings file the next start reads, as after closing the window.
// Ended by a signal, by its X server going away (alone, or with a signal in either order), and by
// a session's stop, whose signals come together.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include "support/keyboardprocesses.h"
#include "support/programhome.h"
#include "support/runningprogram.h"
#include "support/sidebyside.h"
#include "support/windowfade.h"
#include "support/xtools.h"

// Last: Xlib's macros clash with names of the toolkit and of the test framework.

#include "support/xwindows.h"

namespace {

using namespace std::chrono_literals;
using namespace xtools;

// An X server of a run's own, which the test may end. The runs of a test go side by side, each on
// its server: every X tool of a run is told its server, and nothing of the test's own environment
// changes.
struct runserver : ownxserver {
    runserver() : ownxserver("1920x1080x24", false) {}
    // An X tool's run against this server.
    std::string run(const QStringList& argv) const {
        return xtools::run(QStringList{"env", QString::fromStdString("DISPLAY=" + display)} + argv);
    }
    // The program's visible windows on this server but its busy indicator, looked for in the
    // test's own process (an xdotool run for each look of a wait cost a process start).
    std::vector<geometry> programwindows() const { return xwindows::programwindowson(display.c_str()); }
    int alphaof(unsigned long window) const { return windowfade::alphaof(window, display); }
    std::optional<geometry> window(const std::function<bool(const geometry&)>& wanted) const {
        for (const geometry& g : programwindows())
            if (wanted(g)) return g;
        return std::nullopt;
    }
    std::pair<int, int> screensize() const {
        int w = 0, h = 0;
        waitfor([&] {
            if (std::sscanf(run({"xdotool", "getdisplaygeometry"}).c_str(), "%d %d", &w, &h) != 2) w = h = 0;
            return w > 0 && h > 0;
        });
        return {w, h};
    }
    // As xtools::click: the pointer moved, a moment's rest, a click.
    void click(int x, int y) const {
        run({"xdotool", "mousemove", QString::number(x), QString::number(y), "sleep", "0.15", "click", "1"});
        std::this_thread::sleep_for(300ms);
    }
};

// A tool button of the panel and what typing into its window keeps.
struct toolcase {
    const char* what;
    int buttonleft; // the tool button's left on the panel
    const char* typed;
    const char* kept; // the line of the settings file
};

// Brings the program's board up on its server, presses the tool's button and types into the
// window it opens; empty when that went well, else what went wrong.
std::string opentooltyped(program& p, const programhome& home, const toolcase& t, const runserver& x) {
    const auto [sw, sh] = x.screensize();
    if (sw <= 0) return "no screen size";
    const int panelheight = 101, px = int(sw * 0.02), py = int(sh * 0.98 - panelheight);
    auto fullscreen = [&](const geometry& g) { return g.w == sw && g.h == sh; };
    auto waiting = [&](const geometry& g) { return !fullscreen(g) && g.w >= 100 && g.h >= 60; };
    // A program the X server dropped at its start is started again. (Runs side by side on a
    // loaded machine, under the sanitizers, took over 30 s to their boards.)
    if (!waitfor(
            [&] {
                p.restartifdropped();
                return x.window(fullscreen).has_value();
            },
            60s))
        return "no board\n" + p.errors();
    if (!waitfor([&] { return keyboardsof(home.runtime()).size() == 1; }, 30s))
        return "no keyboard program was started\n" + p.errors();
    std::this_thread::sleep_for(1000ms);
    // A press that comes while the program is still settling is made again.
    for (int attempt = 0; attempt < 3 && !x.window(waiting); ++attempt) {
        x.click(px + t.buttonleft + 18, py + 28 + 18);
        waitfor([&] { return x.window(waiting).has_value(); }, 10s);
    }
    if (!x.window(waiting)) return "the tool window did not open\n" + x.run({"xwininfo", "-root", "-tree"}) + p.errors();
    // The tool window's fade-in run to its end (its alpha 230): the window is shown and takes the
    // keys. (Another window of that size may stand beside it at an alpha of its own.)
    if (!waitfor([&] { return x.window([&](const geometry& g) { return waiting(g) && x.alphaof(g.id) >= 230; }).has_value(); }, 30s))
        return "the tool window did not fade in\n" + x.run({"xwininfo", "-root", "-tree"}) + p.errors();
    x.run({"xdotool", "type", "--delay", "60", t.typed});
    std::this_thread::sleep_for(500ms);
    return "";
}

// A run's program on its server, with a home of its own.
struct toolrun {
    runserver server;
    programhome home{"LANG=English\r\nNOSPLASHSCREEN=-1\r\nNOMINI=2\r\n"};
    std::optional<program> p;
    // Starts the program and opens the tool with its entry typed in; empty when that went well.
    std::string open(const toolcase& t) {
        if (!server.ok()) return "no X server of the run's own";
        p.emplace(home, std::vector<std::pair<QString, QString>>{{"DISPLAY", QString::fromStdString(server.display)}});
        return opentooltyped(*p, home, t, server);
    }
};

// The program ended in order after the end began at endbegan (the board's clock) and ended (the
// steady one): by no signal, with status 0 and no sanitizer report; the entry, the board and the
// settings with the clean-end mark written; the keyboard program it started gone, with its socket
// and lock.
void expectendedinorder(program& p, const programhome& home, const toolcase& typed, const char* what,
                        std::filesystem::file_time_type endbegan, std::chrono::steady_clock::time_point ended) {
    ASSERT_TRUE(p.process.waitForFinished(30000)) << "the program did not end\n" << p.errors();
    std::cerr << what << ": the program ended "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - ended).count()
              << " ms after\n";
    const std::string errors = p.errors();
    EXPECT_EQ(p.process.exitStatus(), QProcess::NormalExit) << "ended by signal " << p.process.exitCode() << "\n"
                                                            << errors;
    EXPECT_EQ(p.process.exitCode(), 0) << errors;
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
        EXPECT_EQ(errors.find(report), std::string::npos) << errors;
    const std::string ini = readfile(home.str() + "/Vimrano/Vimrano.ini");
    EXPECT_NE(ini.find(std::string(typed.kept) + "\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("ABEND=0\r\n"), std::string::npos) << ini;
    std::error_code ec;
    const std::filesystem::path board = home.path / "Vimrano" / "boards" / "currentboard.png";
    EXPECT_GE(std::filesystem::last_write_time(board, ec), endbegan) << "the board was not written at the end";
    EXPECT_TRUE(waitfor([&] { return keyboardsof(home.runtime()).empty(); }, 20s)) << "the keyboard program runs on";
    for (const auto& entry : std::filesystem::directory_iterator(home.runtime()))
        EXPECT_NE(entry.path().filename().string().rfind("kolvex", 0), 0u) << entry.path() << " was left";
}

} // namespace

// The calculator and the text window, each open with an entry typed in, when the system ends
// the program (SIGTERM) and when Ctrl+C ends it (SIGINT).
TEST(toolwindowsatthenend, anopentoolwindowkeepsitsentry) {
    const toolcase tools[] = {{"the calculator", 198, "12+30", "C.DISPLAY=12+30"},
                              {"the text window", 236, "Hello class", "T.TEXT=Hello class"}};
    struct row {
        const toolcase& tool;
        int signal;
    };
    const row rows[] = {{tools[0], SIGTERM}, {tools[0], SIGINT}, {tools[1], SIGTERM}, {tools[1], SIGINT}};
    sidebyside(std::size(rows), std::size(rows), [&](std::size_t, std::size_t i) {
        const toolcase& t = rows[i].tool;
        const int signal = rows[i].signal;
        SCOPED_TRACE(std::string(t.what) + (signal == SIGTERM ? ", SIGTERM" : ", SIGINT"));
        // The panel never hides ("nomini" 2), so that its buttons are there to press.
        toolrun r;
        const std::string failed = r.open(t);
        ASSERT_EQ(failed, "");
        program& p = *r.p;
        ::kill(pid_t(p.process.processId()), signal);
        ASSERT_TRUE(p.process.waitForFinished(30000)) << "the program did not end\n" << p.errors();
        EXPECT_EQ(p.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.process.exitCode(), 0);
        const std::string ini = readfile(r.home.str() + "/Vimrano/Vimrano.ini");
        EXPECT_NE(ini.find(std::string(t.kept) + "\r\n"), std::string::npos) << t.kept << " in\n" << ini;
    });
}

// The X server of the program's display ends while the calculator is open with an entry typed in:
// alone (ended, or killed as in a crash), and together with SIGTERM to the program (the session's
// stop sends both), the signal just after, just before, or at the same moment. Whichever comes
// first, the program ends in order, by no signal and with no sanitizer report: the entry, the
// board and the settings with the clean-end mark are written, and the keyboard program it
// started ends too, its socket and lock removed.
TEST(toolwindowsatthenend, thedisplaygoingawayendsinorder) {
    struct endcase {
        const char* what;
        int serversignal;
        int programsignal; // 0: none
        int order;         // > 0: the server first, < 0: the program first, 0: at once
    };
    const endcase cases[] = {{"the X server ended", SIGTERM, 0, 0},
                             {"the X server killed", SIGKILL, 0, 0},
                             {"the X server ended, then SIGTERM", SIGTERM, SIGTERM, 1},
                             {"SIGTERM, then the X server ended", SIGTERM, SIGTERM, -1},
                             {"the X server ended with SIGTERM at once", SIGTERM, SIGTERM, 0}};
    const toolcase calculator{"the calculator", 198, "7*6", "C.DISPLAY=7*6"};
    sidebyside(std::size(cases), std::size(cases), [&](std::size_t, std::size_t i) {
        const endcase& c = cases[i];
        SCOPED_TRACE(c.what);
        toolrun r;
        const std::string failed = r.open(calculator);
        ASSERT_EQ(failed, "");
        program& p = *r.p;
        const auto pid = pid_t(p.process.processId());
        const auto endbegan = std::filesystem::file_time_type::clock::now();
        const auto ended = std::chrono::steady_clock::now();
        if (c.order < 0) {
            ::kill(pid, c.programsignal);
            std::this_thread::sleep_for(20ms);
        }
        r.server.end(c.serversignal);
        if (c.order > 0) std::this_thread::sleep_for(20ms);
        if (c.order >= 0 && c.programsignal) ::kill(pid, c.programsignal);
        expectendedinorder(p, r.home, calculator, c.what, endbegan, ended);
    });
}

// A session's stop: systemd sends SIGTERM and SIGCONT to every process of the session's scope,
// the program and the keyboard program it started, and at once SIGHUP to every one; at a
// shut-down the X server ends at the same moment. Several senders (a session manager's SIGTERM
// beside systemd's) to the program. The signals join the end the first began: it runs to its
// close, everything kept, status 0, and the keyboard program ends in order too.
TEST(toolwindowsatthenend, asessionsstopendsinorder) {
    enum class to { program, both, xserver };
    struct step {
        to whom;
        int signal;
        int afterms; // after the step before
    };
    struct stopcase {
        const char* what;
        std::vector<step> steps;
    };
    const stopcase cases[] = {
        {"a session's stop", {{to::both, SIGTERM, 0}, {to::both, SIGCONT, 0}, {to::both, SIGHUP, 0}}},
        {"a shut-down: the X server ending with the session's stop",
         {{to::xserver, SIGTERM, 0}, {to::both, SIGTERM, 0}, {to::both, SIGCONT, 0}, {to::both, SIGHUP, 0}}},
        {"SIGTERM with the X server ending, SIGHUP 100 ms later",
         {{to::both, SIGTERM, 0}, {to::xserver, SIGTERM, 0}, {to::both, SIGHUP, 100}}},
        {"SIGTERM, SIGTERM 10 ms later, SIGHUP 20 ms after that",
         {{to::program, SIGTERM, 0}, {to::program, SIGTERM, 10}, {to::program, SIGHUP, 20}}},
    };
    const toolcase calculator{"the calculator", 198, "7*6", "C.DISPLAY=7*6"};
    sidebyside(std::size(cases), std::size(cases), [&](std::size_t, std::size_t i) {
        const stopcase& c = cases[i];
        SCOPED_TRACE(c.what);
        toolrun r;
        const std::string failed = r.open(calculator);
        ASSERT_EQ(failed, "");
        program& p = *r.p;
        const std::vector<pid_t> keyboards = keyboardsof(r.home.runtime());
        ASSERT_EQ(keyboards.size(), 1u);
        const auto pid = pid_t(p.process.processId());
        const auto endbegan = std::filesystem::file_time_type::clock::now();
        const auto ended = std::chrono::steady_clock::now();
        for (const step& s : c.steps) {
            if (s.afterms) std::this_thread::sleep_for(std::chrono::milliseconds(s.afterms));
            if (s.whom == to::xserver) r.server.end(s.signal);
            if (s.whom == to::program || s.whom == to::both) ::kill(pid, s.signal);
            if (s.whom == to::both) ::kill(keyboards[0], s.signal);
        }
        expectendedinorder(p, r.home, calculator, c.what, endbegan, ended);
    });
}
