// The real program on a real X server: the first start asks for the language, shows the
// about window and the full-screen board with the control panel; a quit request ends it and
// leaves the settings, and so does the system's shut-down; the next start skips the chooser; a
// second copy brings the first forward and ends, unless the first is ending: then it runs once
// the first has ended.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "kbwire/kbwire.h"
#include "support/kolvexlink.h"
#include "process/endsignals.h"
#include "support/bigdatatext.h"
#include "support/fakebus.h"
#include "support/keyboardprocesses.h"
#include "support/programends.h"
#include "support/progress.h"
#include "support/programhome.h"
#include "support/rowsapart.h"
#include "support/runningprogram.h"
#include "support/spawned.h"
#include "support/tempfolder.h"
#include "support/xtools.h"

// Last: its macros name nothing of the above.
#include <X11/Xlib.h>
#include "support/xscreenshot.h"
#include "support/xwindows.h"

namespace {

using namespace std::chrono_literals;
using namespace xtools;

// Waits until a visible window of the program has the size asked (0: any), or times out.
// A program given is started again when the X server dropped it at its start.
std::optional<geometry> waitforwindow(int w, int h, std::chrono::milliseconds limit = 60s, program* p = nullptr) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (p) p->restartifdropped();
        for (const geometry& g : programwindows())
            if ((w == 0 || g.w == w) && (h == 0 || g.h == h)) return g;
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

// How many visible windows of the program have the size given: the boards shown, at the
// screen's size.
int windowsofsize(int w, int h) {
    int n = 0;
    for (const geometry& g : programwindows()) n += g.w == w && g.h == h;
    return n;
}

std::string screens() {
    const char* s = std::getenv("VIMRANO_SCREENS");
    return s ? s : "/tmp";
}

// A pixel of the screen read from a part of it (a wait looks at the part it judges alone).
QRgb pixelat(const screenpart& part, int x, int y) { return part.image.pixel(x - part.at.x(), y - part.at.y()); }

// The one-copy lock files of the main program left in a runtime folder.
std::vector<std::string> copylocksin(const std::string& runtime) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(runtime, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("vimrano-instance", 0) == 0 && name.size() > 5 && name.substr(name.size() - 5) == ".lock")
            found.push_back(name);
    }
    return found;
}

} // namespace

TEST(program, firststartquitandsecondcopy) {
    programhome home;
    {
        program first(home);
        // The language chooser: 345 pixels wide.
        const auto chooser = waitforwindow(345, 0, 60s, &first);
        ASSERT_TRUE(chooser) << "no language chooser\n" << diagnosis(first);
        screenshot(screens() + "/start-languagechooser.png");
        // OK before any row was clicked does nothing: the chooser stays and waits.
        click(chooser->x + 296 + 20, chooser->y + 28 + 40);
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(waitforwindow(345, 0, 2s)) << "OK closed the chooser without a choice\n" << diagnosis(first);
        click(chooser->x + 160, chooser->y + 28 + 4 + 30);  // "English", the second row
        click(chooser->x + 296 + 20, chooser->y + 28 + 40); // OK
        // The about window (687 x 281), closed by a click.
        const auto about = waitforwindow(687, 281);
        ASSERT_TRUE(about) << "no about window\n" << diagnosis(first);
        screenshot(screens() + "/start-about.png");
        click(about->x + 300, about->y + 140);
        // The main window covers the screen.
        const auto [sw, sh] = screensize();
        ASSERT_GT(sw, 0);
        const auto main = waitforwindow(sw, sh);
        ASSERT_TRUE(main) << "no full-screen main window\n" << diagnosis(first);
        // The panel's default place: 2 % from the left, bottom at 98 %; laid out without a
        // selection, the top row closed up.
        const int panelwidth = 684, panelheight = 101;
        const int px = int(sw * 0.02), py = int(sh * 0.98 - panelheight);
        // What the teacher sees: blank paper in its frame, and the panel once its first
        // collapse-timer tick has shown it.
        const std::string shot = screens() + "/start-mainwindow.png";
        QImage image;
        auto panelshown = [&] {
            int covered = 0;
            for (int y = py + 4; y < py + panelheight - 4; y += 4)
                for (int x = px + 4; x < px + panelwidth - 4; x += 4)
                    covered += image.pixel(x, y) != qRgb(255, 255, 255);
            // On a painted board: a window mapped and not yet drawn shows black everywhere.
            return covered > (panelwidth / 4 - 2) * (panelheight / 4 - 2) * 3 / 4 &&
                   image.pixel(sw / 2, sh / 3) == qRgb(255, 255, 255);
        };
        for (int attempt = 0; attempt < 15; ++attempt) {
            std::this_thread::sleep_for(attempt ? 300ms : 700ms);
            image = screenshot(shot);
            if (!image.isNull() && panelshown()) break;
        }
        ASSERT_FALSE(image.isNull()) << shot;
        EXPECT_TRUE(panelshown()) << "no control panel at " << px << "," << py;
        const QRgb frame = qRgb(200, 200, 255), paper = qRgb(255, 255, 255);
        for (const auto& [x, y] : {std::pair{16, 16}, {17, 17}, {sw - 17, sh - 17}, {sw / 2, 16}, {16, sh / 3}})
            EXPECT_EQ(image.pixel(x, y), frame) << "frame at " << x << "," << y;
        for (const auto& [x, y] :
             {std::pair{15, 15}, {18, 18}, {sw / 2, sh / 3}, {sw - 100, sh / 2}, {sw - 16, sh - 16}})
            EXPECT_EQ(image.pixel(x, y), paper) << "paper at " << x << "," << y;

        // A second copy brings the first forward and ends at once.
        program second(home);
        ASSERT_TRUE(second.process.waitForFinished(8000));
        for (second.restartifdropped(); second.process.state() != QProcess::NotRunning; second.restartifdropped())
            ASSERT_TRUE(second.process.waitForFinished(8000));
        EXPECT_EQ(second.process.exitCode(), 0);
        EXPECT_EQ(first.process.state(), QProcess::Running);

        // The quit button at the right end of the panel's caption bar.
        click(px + panelwidth - 17, py + 14);
        ASSERT_TRUE(first.process.waitForFinished(10000)) << "the quit request did not end the program";
        // The orderly end took its lock file with it.
        EXPECT_EQ(copylocksin(home.runtime()), std::vector<std::string>{});
    }
    const std::string ini = readfile(home.str() + "/Vimrano/Vimrano.ini");
    const auto [sw, sh] = screensize();
    const std::string width = "BWIDTH=" + std::to_string(std::max(1536, sw));
    const std::string height = "BHEIGHT=" + std::to_string(std::max(1024, sh));
    for (const std::string& line :
         {std::string("LANG=English"), std::string("ABEND=0"), width, height, std::string("COLOR0=16777207"),
          std::string("COLOR7=0"), "TOOLFRAME.X=" + std::to_string(std::lround(sw * 0.02)),
          "TOOLFRAME.Y=" + std::to_string(std::lround(sh * 0.98 - 101))})
        EXPECT_NE(ini.find(line), std::string::npos) << line << " in\n" << ini;
    EXPECT_TRUE(std::filesystem::exists(home.path / "Vimrano" / "boards" / "currentboard.png"));

    // The next start skips the chooser: the about window comes, then the board.
    program again(home);
    const auto next = waitforwindow(0, 0, 60s, &again);
    ASSERT_TRUE(next) << "the next start shows no window";
    EXPECT_NE(next->w, 345) << "the chooser came again";
    const bool about = bool(waitforwindow(687, 281, 10s));
    const bool board = bool(waitforwindow(sw, sh, 10s));
    if (!about && !board) {
        // What the screen holds, for whoever reads this failure.
        std::cerr << diagnosis(again) << std::endl;
    }
    EXPECT_TRUE(about || board) << "neither the about window nor the board came";
    EXPECT_FALSE(waitforwindow(345, 0, 500ms));
}

// A start a moment after the running copy was sent SIGTERM (a restart: end, then start) is not
// handed to the ending copy: that copy ends in order, and the new one shows the board once it
// has, alone. Each row's new copy is the next row's running one.
TEST(program, astartwhiletherunningcopyendsisnotlost) {
    programhome home("LANG=English\r\nNOSPLASHSCREEN=-1\r\n");
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    auto boards = [&] { return windowsofsize(sw, sh); };
    auto running = std::make_unique<program>(home);
    ASSERT_TRUE(waitforwindow(sw, sh, 60s, running.get())) << "no board\n" << diagnosis(*running);
    for (const int delay : {0, 10, 20}) {
        SCOPED_TRACE("a start " + std::to_string(delay) + " ms after SIGTERM");
        ::kill(pid_t(running->process.processId()), SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        const auto started = std::chrono::steady_clock::now();
        auto next = std::make_unique<program>(home);
        ASSERT_TRUE(running->process.waitForFinished(30000)) << "SIGTERM did not end the running copy";
        EXPECT_EQ(running->process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(running->process.exitCode(), 0);
        // The new start runs: its board comes, and it is the only one.
        ASSERT_TRUE(waitfor(
            [&] {
                next->restartifdropped(); // also brings the state up to date
                return next->process.state() != QProcess::Running || boards() == 1;
            },
            30s));
        if (next->process.state() != QProcess::Running) {
            ADD_FAILURE() << "the start was lost: it ended with " << next->process.exitCode() << "\n" << next->errors();
            // The next row needs a running copy all the same.
            next = std::make_unique<program>(home);
            ASSERT_TRUE(waitforwindow(sw, sh, 60s, next.get())) << "no board\n" << diagnosis(*next);
            running = std::move(next);
            continue;
        }
        std::cerr
            << "the new copy's board came "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()
            << " ms after its start (" << delay << " ms after SIGTERM)" << std::endl;
        running = std::move(next);
    }
    ::kill(pid_t(running->process.processId()), SIGTERM);
    ASSERT_TRUE(running->process.waitForFinished(30000));
    EXPECT_EQ(running->process.exitCode(), 0);
    EXPECT_EQ(copylocksin(home.runtime()), std::vector<std::string>{}) << "the end left its lock file";
    EXPECT_NE(readfile(home.str() + "/Vimrano/Vimrano.ini").find("ABEND=0\r\n"), std::string::npos);
}

// Esc in the language chooser of a first start ends the program; nothing is written.
TEST(program, firststartwithoutalanguageends) {
    programhome home;
    program first(home);
    const auto chooser = waitforwindow(345, 0, 60s, &first);
    ASSERT_TRUE(chooser) << "no language chooser\n" << diagnosis(first);
    // The pointer over the chooser's label, so that the key goes to it.
    run({"xdotool", "mousemove", QString::number(chooser->x + 60), QString::number(chooser->y + 60)});
    std::this_thread::sleep_for(300ms);
    run({"xdotool", "key", "Escape"});
    ASSERT_TRUE(first.process.waitForFinished(10000)) << "Esc did not end the program\n" << diagnosis(first);
    EXPECT_EQ(first.process.exitCode(), 0);
    EXPECT_FALSE(std::filesystem::exists(home.path / "Vimrano" / "Vimrano.ini"));
    EXPECT_FALSE(std::filesystem::exists(home.path / "Vimrano" / "boards"));
}

// A drag with the pen on the real board leaves a stroke that the screen shows, along every point
// the pen passed: also a stroke drawn while the program is held up (its window's thread busy, or
// the machine), whose moves all wait for it at once; none of them is merged into the last.
TEST(program, penstrokeontheboard) {
    // English, and no about window at the start.
    programhome home("LANG=English\r\nNOSPLASHSCREEN=-1\r\n");
    program first(home);
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    ASSERT_TRUE(waitforwindow(sw, sh, 60s, &first)) << "no full-screen main window\n" << diagnosis(first);
    std::this_thread::sleep_for(1000ms);
    const pid_t pid = pid_t(first.process.processId());
    struct {
        const char* what;
        int dy;    // the stroke's place: the path moved down by this
        bool held; // the program stopped while the pen draws, and let go once it is lifted
    } cases[] = {{"drawn as it comes", 0, false}, {"drawn while the program is held up", 300, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Along the top edge of a square and down its right side, then back down to the left.
        const std::pair<int, int> path[] = {{600, 400 + c.dy}, {700, 400 + c.dy}, {800, 400 + c.dy},
                                            {800, 500 + c.dy}, {700, 550 + c.dy}};
        // One xdotool run for the whole stroke, its pauses its own: a run for each step would leave
        // the pen resting between them as long as a loaded machine takes to start the tool, long
        // enough for a press held still.
        QStringList stroke{"xdotool", "mousemove", "600", QString::number(400 + c.dy), "sleep", "0.15", "mousedown", "1"};
        for (const auto& [x, y] : path) stroke << "mousemove" << QString::number(x) << QString::number(y) << "sleep" << "0.06";
        stroke << "mouseup" << "1" << "mousemove" << "1200" << "200"; // the pointer away from the stroke
        // Held, the program reads none of the stroke until the pen is lifted: every move waits.
        if (c.held) {
            ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        }
        run(stroke);
        if (c.held) {
            ASSERT_EQ(::kill(pid, SIGCONT), 0);
        }
        const std::string shot = screens() + (c.held ? "/start-drawing-held.png" : "/start-drawing.png");
        QImage image;
        screenpart seen; // what was looked at last: the stroke's end, then the whole screen
        // Dark ink within a pixel of the points along the path; bare paper beside it.
        auto inknear = [&](int x, int y) {
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i)
                    if (qGray(pixelat(seen, x + i, y + j)) < 64) return true;
            return false;
        };
        // The stroke's end is looked at again until it shows, or the bound runs out; then the
        // whole screen is taken.
        const auto [endx, endy] = path[std::size(path) - 1];
        waitfor([&] {
            seen = screenpartof(QRect(endx - 1, endy - 1, 3, 3));
            return !seen.image.isNull() && inknear(endx, endy);
        });
        image = screenshot(shot);
        seen = screenpart{image, QPoint(0, 0)};
        ASSERT_FALSE(image.isNull()) << shot;
        for (std::size_t k = 1; k < std::size(path); ++k) {
            const auto [x1, y1] = path[k - 1];
            const auto [x2, y2] = path[k];
            for (int s = 0; s <= 10; ++s) {
                const int x = x1 + (x2 - x1) * s / 10, y = y1 + (y2 - y1) * s / 10;
                EXPECT_TRUE(inknear(x, y)) << "no ink at " << x << "," << y;
            }
        }
        for (const auto& [x, y] : {std::pair{700, 450}, {650, 480}, {900, 400}})
            EXPECT_GT(qGray(image.pixel(x, y + c.dy)), 200) << x << "," << y + c.dy;
    }
}

// The start waits on no bus that keeps silent (tests/support/fakebus.h): a session bus that
// never finishes its greeting wherever the address leads (a hung bus daemon, a silent socket
// behind a missing one in a list or before an entry that starts a bus, a bus that only says OK
// or that answers Hello and then nothing, another service's answer, a silent listener over TCP,
// a program that never speaks), and a session bus that answers while the accessibility stack
// it leads to does not. The board shows within a few seconds and takes a stroke, the keyboard
// program it started shows and answers on its link, one SIGTERM ends the program, and nothing
// the look at the bus started is left running. A session bus that does not answer is put aside
// for the run, also for the keyboard program.
// Each row shows a full-screen board and strokes it, and some set the root window's bus or
// register one for the display: the rows of one X server go one after another, and the build
// splits them over runs of their own, each with its own server.
TEST(program, theboardshowsunderasessionbusthatneveranswers) {
    const hangingbuses buses;
    ASSERT_TRUE(buses.ok());
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display);
    const std::vector<hangingbuses::entry> rows = buses.addresses();
    const auto [share, shares] = rowshare();
    ASSERT_GT(shares, share);
    for (std::size_t row = share; row < rows.size(); row += shares) {
        const auto& c = rows[row];
        SCOPED_TRACE(std::string(c.name) + ": " + c.address);
        // The stored size step (2, the keyboard program's own being 1) shows when the board's
        // settings have reached its keyboard program.
        programhome home("LANG=English\r\nNOSPLASHSCREEN=-1\r\nKEYBOARDSIZE=2\r\n");
        const rootbusproperty root(display, c.rootproperty);
        ASSERT_EQ(root.set, !c.rootproperty.empty());
        const registeredbus registered(display, c.registered);
        ASSERT_EQ(registered.set, !c.registered.empty());
        // No address: the bus library autolaunches; a bus it started for the program is ended
        // with the row.
        const std::string runtimesetting = "XDG_RUNTIME_DIR=" + home.runtime();
        struct autolaunchedended {
            const std::string& setting;
            ~autolaunchedended() { endautolaunchedbuses(setting); }
        } const ended{runtimesetting};
        std::vector<std::pair<QString, QString>> env{
            {"DBUS_SESSION_BUS_ADDRESS", c.address.empty() ? QString() : QString::fromStdString(c.address)}};
        if (!c.a11yaddress.empty()) env.push_back({"AT_SPI_BUS_ADDRESS", QString::fromStdString(c.a11yaddress)});
        if (!c.platform.empty()) env.push_back({"QT_QPA_PLATFORM", QString::fromStdString(c.platform)});
        const auto started = std::chrono::steady_clock::now();
        program first(home, env);
        const auto [sw, sh] = screensize();
        ASSERT_GT(sw, 0);
        // First the program's word that it goes without what keeps silent, once its look at the
        // buses has ended (after 16 s of silence at the most, process/sessionbus.h); then the
        // board, once the rest of the start is done. Each bound only ends a start that hangs: a
        // start that waited on the silent bus would never say it, and a crowded machine only
        // makes both come later.
        const bool said = waitfor(
            [&] {
                first.process.waitForFinished(0);
                return first.errors().find("; this run goes without ") != std::string::npos ||
                       first.process.state() == QProcess::NotRunning;
            },
            120s);
        const auto decided = std::chrono::steady_clock::now();
        if (!said || !waitforwindow(sw, sh, 120s, &first)) {
            std::cout << "figure: " << c.name << ": no board\n";
            ADD_FAILURE() << "no full-screen main window\n" << diagnosis(first);
            continue;
        }
        const auto ms = [&](std::chrono::steady_clock::time_point t) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(t - started).count();
        };
        std::cout << "figure: " << c.name << ": the board after " << ms(std::chrono::steady_clock::now())
                  << " ms, the look's word after " << ms(decided) << " ms\n";
        std::vector<pid_t> keyboards;
        EXPECT_TRUE(progress::waitwhileworking(first.process.processId(),
                                               [&] { return !(keyboards = keyboardsof(home.runtime())).empty(); }))
            << "no keyboard program started";
        const std::string leftout = c.sessionbusanswers ? "the accessibility service or its bus does not answer"
                                                        : "the session bus does not answer";
        EXPECT_NE(first.errors().find(leftout), std::string::npos) << first.errors();
        // The board's own start settings reach the keyboard program on its link.
        std::string link;
        EXPECT_TRUE(waitfor([&] { return !(link = kolvexsocket(home.runtime())).empty(); }, 20s));
        EXPECT_TRUE(waitfor([&] { return kolvexrequest(link, "Rsiz", 2s) == "D2"; }, 20s))
            << "the board's settings did not reach the keyboard program";
        // The keyboard program it started goes without what was left out too: the session bus
        // that does not answer, or the accessibility stack that does not, the session bus kept.
        // Its environment is read once it answers on its link: during its start a child of its
        // own, which looks at its buses, goes by its name too, and reads empty once it has ended.
        keyboards = keyboardsof(home.runtime());
        EXPECT_FALSE(keyboards.empty()) << "the keyboard program that answered is gone";
        for (pid_t pid : keyboards) {
            const std::string environ = xtools::readfile("/proc/" + std::to_string(pid) + "/environ");
            auto has = [&](const std::string& setting) { return environ.find(setting + '\0') != std::string::npos; };
            if (c.sessionbusanswers) {
                EXPECT_TRUE(has("AT_SPI_BUS_ADDRESS=disabled:"));
                // The bus given, or the one autolaunch reached; the board's own where autolaunch
                // would start one.
                if (!c.sessionafter().empty())
                    EXPECT_TRUE(has("DBUS_SESSION_BUS_ADDRESS=" + c.sessionafter()));
                else
                    EXPECT_NE(('\0' + environ).find(std::string("\0DBUS_SESSION_BUS_ADDRESS=unix:", 31)), std::string::npos);
            } else {
                EXPECT_TRUE(has("DBUS_SESSION_BUS_ADDRESS=disabled:"));
            }
        }
        // The keyboard program shown: its window thread is free, as the board's is. It is asked
        // once the board's own start settings, which hide it, have come (else they could come
        // after the request and hide it again: a wait to the bound for each such row); a
        // request they still overtake is made again.
        EXPECT_TRUE(waitfor(
            [&] {
                return kolvexrequest(link, "E;keyboard:0;visible:1;size:1;") == "A" &&
                       waitfor([&] { return !run({"xdotool", "search", "--onlyvisible", "--name", "^Kolvex$"}).empty(); },
                               2s);
            },
            10s))
            << "the keyboard program does not show";
        EXPECT_EQ(kolvexrequest(link, "Rsiz").substr(0, 1), "D");
        EXPECT_EQ(kolvexrequest(link, "Ehide"), "A");
        // The keyboard gone from the screen, so that the stroke lands on the board.
        EXPECT_TRUE(waitfor(
            [&] { return run({"xdotool", "search", "--onlyvisible", "--name", "^Kolvex$"}).empty(); }, 10s))
            << "the keyboard program does not hide";
        strokeacross(600, 800, 400, 20);
        const std::string shot = screens() + "/start-silentbus.png";
        screenpart seen; // the stroke's place while it is waited for, then the whole screen
        auto inked = [&] {
            for (int y = 399; y <= 401; ++y)
                if (qGray(pixelat(seen, 700, y)) < 64) return true;
            return false;
        };
        waitfor([&] {
            seen = screenpartof(QRect(700, 399, 1, 3));
            return !seen.image.isNull() && inked();
        });
        seen = screenpart{screenshot(shot), QPoint(0, 0)};
        ASSERT_FALSE(seen.image.isNull()) << shot;
        EXPECT_TRUE(inked()) << "the board took no stroke";
        first.process.terminate(); // one SIGTERM
        EXPECT_TRUE(first.process.waitForFinished(10000)) << "one SIGTERM did not end the program";
        if (!c.leftover.empty()) {
            EXPECT_EQ(processeswith(c.leftover), std::vector<pid_t>{}) << "what the address ran outlived the program";
        }
        // Where autolaunch would have started a bus that stays with the display, the board's own
        // bus went with it.
        EXPECT_TRUE(waitfor([&] { return busprocesseswith(runtimesetting).empty(); }, 30s)) << "a bus outlived the program";
    }
}

// A desktop's accessibility stack in health is used: the program joins the accessibility bus
// its service names (the bus itself shows a connection of the program's process), and one
// SIGTERM ends it.
TEST(program, joinsahealthyaccessibilitybus) {
    const healthya11y a11y;
    ASSERT_TRUE(a11y.ok());
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display);
    // The session bus named, or, with no address, registered for the display, where the bus
    // library's autolaunch finds it.
    for (const bool named : {true, false}) {
        const char* how = named ? "a healthy accessibility stack" : "a healthy accessibility stack found by autolaunch";
        SCOPED_TRACE(how);
        const registeredbus registered(display, named ? "" : a11y.session.address);
        ASSERT_EQ(registered.set, !named);
        programhome home("LANG=English\r\nNOSPLASHSCREEN=-1\r\n");
        const auto started = std::chrono::steady_clock::now();
        program first(home, {{"DBUS_SESSION_BUS_ADDRESS",
                              named ? QString::fromStdString(a11y.session.address) : QString()}});
        const auto [sw, sh] = screensize();
        ASSERT_GT(sw, 0);
        ASSERT_TRUE(waitforwindow(sw, sh, 60s, &first)) << "no full-screen main window\n" << diagnosis(first);
        std::cout << "figure: " << how << ": the board after "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                         .count()
                  << " ms\n";
        const pid_t pid = pid_t(first.process.processId());
        std::vector<pid_t> clients;
        EXPECT_TRUE(waitfor(
            [&] {
                clients = busclients(a11y.a11ybus.address);
                return std::find(clients.begin(), clients.end(), pid) != clients.end();
            },
            10s))
            << "the program is not on the accessibility bus\n"
            << first.errors();
        first.process.terminate(); // one SIGTERM
        EXPECT_TRUE(first.process.waitForFinished(10000)) << "one SIGTERM did not end the program";
        EXPECT_EQ(endautolaunchedbuses("XDG_RUNTIME_DIR=" + home.runtime()), 0) << "a bus was started besides";
    }
}

// A session bus that answers the start's look and freezes the moment after it, before the
// toolkit's own connection (a bus daemon that hangs just then): the toolkit waits in its
// greeting without a bound, on the window's thread, which then never reads an end signal. One
// SIGTERM still ends each program, by that signal, once the window's thread has not taken it
// within the end's bound.
TEST(program, oneendsignalendsaprogramheldupbyafrozenbus) {
    for (const char* path : {VIMRANO_PROGRAM, KOLVEX_PROGRAM}) {
        SCOPED_TRACE(path);
        freezingbus bus;
        ASSERT_FALSE(bus.address.empty()) << "no bus daemon to stand behind the relay";
        programhome home("LANG=English\r\nNOSPLASHSCREEN=-1\r\n");
        spawned held(path,
                     {"HOME=" + home.str(), "XDG_RUNTIME_DIR=" + home.runtime(), "QT_QPA_PLATFORM=xcb",
                      "DBUS_SESSION_BUS_ADDRESS=" + bus.address, "AT_SPI_BUS_ADDRESS"},
                     home.str() + "/errors.txt");
        // The look's connection, then the toolkit's, which the bus leaves unanswered.
        ASSERT_TRUE(waitfor([&] { return bus.connections >= 2; }, 30s))
            << "the program never came to the toolkit's connection: " << held.how() << "\n"
            << held.errors();
        EXPECT_FALSE(held.waitend(500ms)) << "it did not wait for the frozen bus: " << held.how();
        const auto sent = std::chrono::steady_clock::now();
        ::kill(held.pid, SIGTERM);
        ASSERT_TRUE(held.waitend(60s)) << "one SIGTERM did not end the held-up program";
        std::cout << "figure: " << path << " held up by a frozen bus ended "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent)
                         .count()
                  << " ms after SIGTERM\n";
        EXPECT_TRUE(held.killedby(SIGTERM)) << held.how() << "\n" << held.errors();
        EXPECT_FALSE(held.core());
    }
}

// A program killed after drawing (a crash, a power cut) loses at most one housekeeping tick:
// the next start shows the stroke.
TEST(program, akilledprogramkeepsthedrawingofthelasttick) {
    programhome home("LANG=English\r\nNOSPLASHSCREEN=-1\r\n");
    const std::filesystem::path board = home.path / "Vimrano" / "boards" / "currentboard.png";
    program first(home);
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    ASSERT_TRUE(waitforwindow(sw, sh, 60s, &first)) << "no full-screen main window\n" << diagnosis(first);
    std::this_thread::sleep_for(1000ms);
    const auto before = std::filesystem::exists(board) ? std::filesystem::last_write_time(board)
                                                       : std::filesystem::file_time_type::min();
    strokeacross(500, 760, 300, 40);
    // Within a tick or two the board on the disk is the board with the stroke.
    ASSERT_TRUE(waitfor(
        [&] { return std::filesystem::exists(board) && std::filesystem::last_write_time(board) != before; }, 30s))
        << "the drawing was not written while the program ran";
    std::this_thread::sleep_for(300ms);
    first.process.kill();
    ASSERT_TRUE(first.process.waitForFinished(10000));
    endkeyboardsof(home.runtime());
    program second(home);
    ASSERT_TRUE(waitforwindow(sw, sh, 60s, &second)) << "no full-screen main window\n" << diagnosis(second);
    const std::string shot = screens() + "/killed-and-restarted.png";
    screenpart seen;
    auto ink = [&](int x, int y) { return !seen.image.isNull() && qGray(pixelat(seen, x, y)) < 64; };
    // Looked at on the part of the screen that holds the three points; the whole screen is
    // kept once the wait ends.
    const QRect points = QRect(560, 300, 1, 1) | QRect(700, 300, 1, 1) | QRect(sw / 2, 150, 1, 1);
    EXPECT_TRUE(waitfor(
        [&] {
            seen = screenpartof(points);
            // On a painted board: a window mapped and not yet drawn is black everywhere.
            return ink(560, 300) && ink(700, 300) && pixelat(seen, sw / 2, 150) == qRgb(255, 255, 255);
        },
        30s))
        << "the stroke did not come back: " << shot;
    screenshot(shot);
    run({"xdotool", "key", "alt+F4"});
    EXPECT_TRUE(second.process.waitForFinished(10000)) << "the quit request did not end the program";
}

// The data folder turns into a link to itself while the program runs (a home folder on the
// network gone wrong): the running write stops nothing, the teacher is told in a message over
// the board; once the folder is back the drawing reaches the disk at a later tick, with no
// further message, and the quit ends the program as usual.
TEST(program, arunningwriteintoaloopeddatafolderstopsnothing) {
    programhome home("LANG=English\r\nNOSPLASHSCREEN=-1\r\n");
    const std::filesystem::path data = home.path / "Vimrano", kept = home.path / "Vimrano.kept";
    const std::filesystem::path board = data / "boards" / "currentboard.png";
    program first(home);
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    ASSERT_TRUE(waitforwindow(sw, sh, 60s, &first)) << "no full-screen main window\n" << diagnosis(first);
    std::this_thread::sleep_for(1000ms);
    const auto messages = [&, sw = sw, sh = sh] {
        std::vector<geometry> shown;
        for (const geometry& g : programwindows())
            if (g.w != sw || g.h != sh) shown.push_back(g);
        return shown;
    };
    ASSERT_TRUE(messages().empty());
    std::filesystem::rename(data, kept);
    std::filesystem::create_symlink(data.filename(), data);
    strokeacross(500, 760, 300, 40);
    // The board cannot be written: the message comes, over a program that runs on.
    ASSERT_TRUE(waitfor([&] { return !messages().empty() || first.process.state() == QProcess::NotRunning; }, 180s))
        << "no message of the failed write\n"
        << diagnosis(first);
    ASSERT_EQ(first.process.state(), QProcess::Running) << diagnosis(first);
    const std::string shot = screens() + "/loopeddatafolder-message.png";
    screenshot(shot);
    const geometry message = messages().front();
    run({"xdotool", "mousemove", QString::number(message.x + message.w / 2),
         QString::number(message.y + message.h / 2)});
    std::this_thread::sleep_for(200ms);
    run({"xdotool", "key", "Escape"});
    ASSERT_TRUE(waitfor([&] { return messages().empty(); })) << "the message stayed: " << shot;
    // The folder is back.
    std::filesystem::remove(data);
    std::filesystem::rename(kept, data);
    const auto before = std::filesystem::exists(board) ? std::filesystem::last_write_time(board)
                                                       : std::filesystem::file_time_type::min();
    EXPECT_TRUE(waitfor(
        [&] { return std::filesystem::exists(board) && std::filesystem::last_write_time(board) != before; }, 180s))
        << "the drawing was not written once the folder was back\n"
        << diagnosis(first);
    EXPECT_TRUE(messages().empty()) << "the failure was told again";
    run({"xdotool", "key", "alt+F4"});
    ASSERT_TRUE(first.process.waitForFinished(30000)) << "the quit request did not end the program";
    EXPECT_EQ(first.process.exitCode(), 0) << first.errors();
}

// The start-up leaves the keyboard program running but hidden, so that the keyboard button
// shows it at once; the program's quit ends it too.
TEST(program, startleavesthekeyboardprogramhiddenandquitendsit) {
    programhome home("LANG=English\r\nNOSPLASHSCREEN=-1\r\n");
    const std::string runtime = home.str() + "/run";
    {
        program first(home);
        const auto [sw, sh] = screensize();
        ASSERT_GT(sw, 0);
        ASSERT_TRUE(waitforwindow(sw, sh, 60s, &first)) << "no full-screen main window\n" << diagnosis(first);
        ASSERT_TRUE(waitfor([&] { return keyboardsof(runtime).size() == 1; })) << "no keyboard program was started\n"
                                                                               << diagnosis(first);
        // Its socket answers in the program's private runtime folder, and no window of it shows.
        // (one socket per display: "kolvex-cmd-" and the display's number)
        ASSERT_TRUE(waitfor([&] {
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(runtime, ec))
                if (entry.is_socket() && entry.path().filename().string().rfind("kolvex-cmd", 0) == 0) return true;
            return false;
        }));
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(run({"xdotool", "search", "--onlyvisible", "--class", "kolvex"}), "");
        run({"xdotool", "key", "alt+F4"});
        ASSERT_TRUE(first.process.waitForFinished(10000)) << "the quit request did not end the program";
        EXPECT_TRUE(waitfor([&] { return keyboardsof(runtime).empty(); })) << "the keyboard program outlived the quit";
    }
}

// Letters that no key of the X server's map holds, bound each to a key of its own that holds
// nothing, for as long as this lives. xdotool types such a letter by binding it to one spare key
// for the moment of the keystroke and taking it back at once, the same key for every letter; the
// toolkit reads the whole map anew when it handles the change, so a program that comes to the
// keystroke late (on a busy machine) reads the key as the map is by then: empty, or the next
// letter. A keyboard's map does not change under its keystrokes: bound before the program
// starts, the letters are in the map it reads, and xdotool finds them there and binds nothing.
struct letterkeys {
    Display* display = XOpenDisplay(nullptr);
    std::vector<KeyCode> bound;
    std::string failed; // empty when every letter has a key
    explicit letterkeys(const std::vector<const char*>& names) {
        if (!display) {
            failed = "no connection to the X server";
            return;
        }
        int low = 0, high = 0, per = 0;
        XDisplayKeycodes(display, &low, &high);
        KeySym* map = XGetKeyboardMapping(display, KeyCode(low), high - low + 1, &per);
        if (!map) {
            failed = "the keyboard map could not be read";
            return;
        }
        std::vector<KeyCode> spare;
        for (int code = high; code >= low; --code)
            if (std::all_of(map + (code - low) * per, map + (code - low + 1) * per,
                            [](KeySym k) { return k == NoSymbol; }))
                spare.push_back(KeyCode(code));
        XFree(map);
        for (const char* name : names) {
            KeySym letter = XStringToKeysym(name);
            if (letter == NoSymbol || spare.size() <= bound.size()) {
                failed = std::string("no key for ") + name;
                return;
            }
            const KeyCode code = spare[bound.size()];
            XChangeKeyboardMapping(display, code, 1, &letter, 1);
            bound.push_back(code);
        }
        XSync(display, False);
    }
    ~letterkeys() {
        if (!display) return;
        KeySym none = NoSymbol;
        for (KeyCode code : bound) XChangeKeyboardMapping(display, code, 1, &none, 1);
        XCloseDisplay(display);
    }
    letterkeys(const letterkeys&) = delete;
    letterkeys& operator=(const letterkeys&) = delete;
};

// Keys typed on the real board print a word at the pointer in the board's font from the
// settings; Backspace takes the last letter back; Enter starts a line under the word, where
// letters beyond ASCII are typed; the font is written back at the exit.
TEST(program, typedwordontheboard) {
    programhome home(
        "B.FONTNAME=DejaVu Serif\r\nB.FONTSIZE=40\r\nB.FONTSPC=1\r\nLANG=English\r\nNOSPLASHSCREEN=-1\r\n");
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    auto pointer = [] {
        std::istringstream shell(run({"xdotool", "getmouselocation", "--shell"}));
        std::pair<int, int> at{-1, -1};
        for (std::string line; std::getline(shell, line);) {
            if (line.rfind("X=", 0) == 0) at.first = std::atoi(line.c_str() + 2);
            if (line.rfind("Y=", 0) == 0) at.second = std::atoi(line.c_str() + 2);
        }
        return at;
    };
    // One key, waited for until the pointer has moved as the key moves it: the program may come
    // to its keys late on a busy machine, and where the pointer stands once the last key moved it
    // is where the text ends. Whether it moved.
    auto keyed = [&](const char* how, const char* key, const std::function<bool(std::pair<int, int>, std::pair<int, int>)>& moved) {
        const auto before = pointer();
        run({"xdotool", how, key});
        return waitfor([&] { return moved(before, pointer()); }, 30s);
    };
    const auto onright = [](std::pair<int, int> before, std::pair<int, int> now) { return now.first > before.first; };
    const letterkeys letters({"eacute", "ssharp", "Greek_pi"});
    ASSERT_EQ(letters.failed, "");
    {
        program first(home);
        ASSERT_TRUE(waitforwindow(sw, sh, 60s, &first)) << "no full-screen main window\n" << diagnosis(first);
        std::this_thread::sleep_for(1000ms);
        run({"xdotool", "mousemove", "500", "400"});
        std::this_thread::sleep_for(200ms);
        for (const char* letter : {"H", "e", "l", "l", "o"})
            EXPECT_TRUE(keyed("type", letter, onright)) << "the pointer did not move on after " << letter;
        const auto afterword = pointer();
        EXPECT_EQ(afterword.second, 400) << "the pointer stays on the line";
        EXPECT_GT(afterword.first, 500 + 5 * 15) << "the pointer moved on by the word's width";
        EXPECT_TRUE(keyed("key", "BackSpace", [](auto before, auto now) { return now.first < before.first; }));
        const auto afterbackspace = pointer();
        // Letters beyond ASCII on the next line.
        EXPECT_TRUE(keyed("key", "Return", [](auto, auto now) { return now.second > 430; }));
        const auto nextline = pointer();
        EXPECT_EQ(nextline.first, 500) << "under the line's first letter";
        EXPECT_GT(nextline.second, 430);
        for (const char* letter : {"é", "ß", "π"})
            EXPECT_TRUE(keyed("type", letter, onright)) << "the pointer did not move on after " << letter;
        const auto afterletters = pointer();
        EXPECT_GT(afterletters.first, 500 + 3 * 15) << "three more letters";
        EXPECT_LT(afterbackspace.first, afterword.first) << "back onto the last letter's place";
        EXPECT_GT(afterbackspace.first, 500);
        const std::string shot = screens() + "/start-typing.png";
        // The pointer away from the word for the picture; the word stays where it was typed.
        run({"xdotool", "mousemove", "1200", "200"});
        std::this_thread::sleep_for(400ms);
        const QImage image = screenshot(shot);
        ASSERT_FALSE(image.isNull()) << shot;
        // The dark ink of a band of lines, as a box.
        struct box {
            int left, right, top, bottom;
        };
        auto inkbox = [&](int x1, int x2, int y1, int y2) {
            box b{sw, 0, sh, 0};
            for (int y = y1; y < y2; ++y)
                for (int x = x1; x < x2; ++x)
                    if (qGray(image.pixel(x, y)) < 64) {
                        b.left = std::min(b.left, x);
                        b.right = std::max(b.right, x);
                        b.top = std::min(b.top, y);
                        b.bottom = std::max(b.bottom, y);
                    }
            return b;
        };
        // "Hell" from x 500 up to where the pointer stood after Backspace; bare paper where
        // the "o" was.
        const int between = (400 + nextline.second) / 2;
        const box hell = inkbox(480, afterword.first + 30, 330, between);
        EXPECT_GE(hell.left, 500);
        EXPECT_LT(hell.left, 510);
        EXPECT_LE(hell.right, afterbackspace.first + 2);
        EXPECT_GT(hell.right, afterbackspace.first - 20);
        // The capital H of a 40 point face stands about 38 pixels high (the design font's
        // would stand about 25).
        EXPECT_GT(hell.bottom - hell.top, 33) << hell.top << ".." << hell.bottom;
        EXPECT_LT(hell.top, 400);
        EXPECT_GT(hell.bottom, 400);
        // The second line: the three letters between x 500 and the pointer, around its height.
        const box letters = inkbox(480, afterletters.first + 30, between, nextline.second + 60);
        EXPECT_GE(letters.left, 500);
        EXPECT_LT(letters.left, 510);
        EXPECT_LE(letters.right, afterletters.first + 2);
        EXPECT_GT(letters.right, afterletters.first - 20);
        EXPECT_LT(letters.top, nextline.second);
        EXPECT_GT(letters.bottom, nextline.second);
        // Alt+F4 on the board asks to quit.
        run({"xdotool", "key", "alt+F4"});
        ASSERT_TRUE(first.process.waitForFinished(10000)) << "the quit request did not end the program";
    }
    const std::string ini = readfile(home.str() + "/Vimrano/Vimrano.ini");
    for (const std::string& line : {std::string("B.FONTNAME=DejaVu Serif"), std::string("B.FONTSIZE=40"),
                                    std::string("B.FONTSPC=1"), std::string("B.FONTCHARSET=1")})
        EXPECT_NE(ini.find(line + "\r\n"), std::string::npos) << line << " in\n" << ini;
}

// Every key the program reads holds a random value (garbage, huge, negative, factorials that
// have no value or overflow, empty, very long), only the language is set so that the start
// goes past its chooser: each start reaches the full-screen board, any about window or
// message on the way dismissed with Esc, and runs on without a fault.
TEST(program, startsonrandomsettings) {
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    const std::vector<std::string> values = {"",
                                             "abc",
                                             "-3!",
                                             "200!",
                                             "3!",
                                             "!",
                                             "1e10!",
                                             "-1",
                                             "-99999",
                                             "0",
                                             "1e308",
                                             "-1e308",
                                             "1e400",
                                             "99999999999999999999",
                                             "&HFFFFFFFF",
                                             "&O777",
                                             "#41;",
                                             "==",
                                             "-0.5",
                                             "2,5",
                                             "NaN",
                                             "inf",
                                             "08:30 25:99 -3!:10",
                                             "x:y:z",
                                             std::string(5000, '9'),
                                             std::string(20000, 'W'),
                                             "\xc3\xa9\xf0\x9d\x9c\x8b",
                                             "/usr/bin/xclock -digital",
                                             "mailto:a@b"};
    std::vector<std::string> keys = {"SCHOOL",      "TIMES",       "NOBELL",    "NOMATH",        "NOSPLASHSCREEN",
                                     "PENCIL",      "ABEND",       "GEOMODE",   "BWIDTH",        "BHEIGHT",
                                     "TOOLFRAME.X", "TOOLFRAME.Y", "NOMINI",    "THA",           "KEYBOARDSIZE",
                                     "B.FONTNAME",  "B.FONTSIZE",  "B.FONTSPC", "B.FONTCHARSET", "SITE",
                                     "ASPAPP",      "YMD",         "BELL"};
    for (int i = 0; i < 12; ++i) keys.push_back("COLOR" + std::to_string(i));
    for (int i = 0; i < 3; ++i) {
        keys.push_back("LINKNAME0" + std::to_string(i));
        keys.push_back("LINK0" + std::to_string(i));
    }
    std::mt19937 random(151215);
    for (int round = 0; round < 6; ++round) {
        tempfolder home;
        std::filesystem::create_directories(home.path / "run");
        std::filesystem::permissions(home.path / "run", std::filesystem::perms::owner_all);
        std::filesystem::create_directories(home.path / "Vimrano");
        std::string ini = "LANG=English", shown;
        for (const std::string& key : keys) {
            // The first round holds the values that once ended every start.
            std::string value = values[random() % values.size()];
            if (round == 0 && key == "B.FONTSIZE") value = "-3!";
            if (round == 0 && key == "B.FONTCHARSET") value = "200!";
            ini += "\r\n" + key + "=" + value; // an empty value stands in the file as "KEY="
            shown += key + "=" + value.substr(0, 40) + "\n";
        }
        std::ofstream(home.path / "Vimrano" / "Vimrano.ini", std::ios::binary) << ini;

        program p(home);
        bool started = false;
        int quiet = 0;
        const auto end = std::chrono::steady_clock::now() + 90s;
        while (std::chrono::steady_clock::now() < end) {
            p.restartifdropped();
            if (p.process.state() == QProcess::NotRunning) break;
            bool board = false, other = false;
            for (const geometry& g : programwindows()) {
                if (g.w == sw && g.h == sh) {
                    board = true;
                    continue;
                }
                other = true;
                // The about window or a start message: Esc over it closes it.
                run({"xdotool", "mousemove", QString::number(g.x + g.w / 2), QString::number(g.y + g.h / 2)});
                std::this_thread::sleep_for(200ms);
                run({"xdotool", "key", "Escape"});
            }
            quiet = board && !other ? quiet + 1 : 0;
            if (quiet >= 8) { // the board alone for a while: the start is over
                started = true;
                break;
            }
            std::this_thread::sleep_for(250ms);
        }
        EXPECT_TRUE(started) << "round " << round << " did not start on\n" << shown << diagnosis(p);
        const std::string errors = p.errors();
        EXPECT_EQ(errors.find("runtime error"), std::string::npos) << "round " << round << "\n" << shown << errors;
        EXPECT_EQ(errors.find("AddressSanitizer"), std::string::npos) << "round " << round << "\n" << shown << errors;
        if (!started) break;
    }
}

namespace {

// A home with English chosen and no about window; `more` adds settings lines.
void writesettings(const tempfolder& home, const std::string& more = "") {
    std::filesystem::create_directories(home.path / "run");
    std::filesystem::permissions(home.path / "run", std::filesystem::perms::owner_all);
    std::filesystem::create_directories(home.path / "Vimrano");
    std::ofstream ini(home.path / "Vimrano" / "Vimrano.ini", std::ios::binary);
    ini << "LANG=English\r\nNOSPLASHSCREEN=-1\r\n" << more;
}

void drag(std::initializer_list<std::pair<int, int>> path) {
    // One xdotool run with its own pauses: a run for each step would leave the pen resting
    // between them as long as a loaded machine takes to start the tool.
    const auto first = *path.begin();
    QStringList chain{"xdotool", "mousemove", QString::number(first.first), QString::number(first.second),
                      "sleep", "0.15", "mousedown", "1"};
    for (const auto& [x, y] : path) chain << "mousemove" << QString::number(x) << QString::number(y) << "sleep" << "0.06";
    chain << "mouseup" << "1";
    run(chain);
}

// The share of a rectangle of the screen (every fourth pixel) that is not bare white paper.
double covered(const QImage& image, const QRect& r) {
    int n = 0, all = 0;
    for (int y = r.top(); y <= r.bottom(); y += 4)
        for (int x = r.left(); x <= r.right(); x += 4, ++all) n += image.pixel(x, y) != qRgb(255, 255, 255);
    return all ? double(n) / all : 0;
}

// The same on a part of the screen: the rectangle is where it lies on the screen.
double covered(const screenpart& part, const QRect& r) { return covered(part.image, r.translated(-part.at)); }

// The paper just above the panel.
QRect paperabove(const QRect& panel) { return QRect(panel.left(), panel.top() - 120, panel.width(), 80); }

// The part of the screen that tells whether the panel is on a painted board.
QRect panelandpaper(const QRect& panel) { return panel | paperabove(panel); }

// The panel at its place on a board that is painted: the paper just above the panel is bare.
// (A window mapped and not yet drawn shows black, which covers every place too.)
bool panelonboard(const screenpart& part, const QRect& panel) {
    return !part.image.isNull() && covered(part, panel) > 0.75 && covered(part, paperabove(panel)) < 0.05;
}

bool panelonboard(const QImage& image, const QRect& panel) { return panelonboard(screenpart{image, QPoint(0, 0)}, panel); }

// Waited for on its part of the screen alone; the whole screen is taken once it shows.
bool panelshows(const QRect& panel) { return panelonboard(screenpartof(panelandpaper(panel)), panel); }

QImage grab(const std::string& name) {
    const std::string shot = screens() + "/" + name;
    return screenshot(shot);
}

// The program started on a home with English chosen, its board shown full screen with the
// control panel, short, at its default place.
struct shownpanel {
    static constexpr int width = 684, height = 101;
    tempfolder home;
    std::unique_ptr<program> running;
    int sw = 0, sh = 0, px = 0, py = 0;
    QImage screen; // the screen once the panel shows
    QRect whole() const { return QRect(px + 4, py + 4, width - 8, height - 8); }
    void start(const std::string& shot) {
        writesettings(home);
        running = std::make_unique<program>(home);
        std::tie(sw, sh) = screensize();
        ASSERT_GT(sw, 0);
        ASSERT_TRUE(waitforwindow(sw, sh, 60s, running.get())) << "no full-screen main window\n" << diagnosis(*running);
        px = int(sw * 0.02);
        py = int(sh * 0.98 - height);
        for (int attempt = 0; attempt < 20 && !panelshows(whole()); ++attempt) std::this_thread::sleep_for(300ms);
        screen = grab(shot);
        ASSERT_TRUE(panelonboard(screen, whole())) << "no control panel on a painted board at " << px << "," << py;
    }
};

} // namespace

// After a stroke the panel comes back as its single button; a click on it grows the panel
// back, and the grown panel is whole on the screen at once: its right end with the caption
// buttons and the undo button shows, not the board behind it.
TEST(program, regrownpanelisdrawnwhole) {
    shownpanel shown;
    ASSERT_NO_FATAL_FAILURE(shown.start("program-panel-start.png"));
    program& first = *shown.running;
    const int panelwidth = shownpanel::width, panelheight = shownpanel::height, px = shown.px, py = shown.py;
    const QRect whole = shown.whole();
    QImage image;

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A stroke: the panel goes, and comes back collapsed to its single button.
        drag({{600, 300 + 100 * round}, {700, 300 + 100 * round}, {800, 340 + 100 * round}});
        run({"xdotool", "mousemove", "1200", "200"});
        const QRect button(px + 10, py + 30, 32, 32), right(px + panelwidth - 120, py + 4, 112, panelheight - 8);
        bool collapsed = false;
        for (int attempt = 0; attempt < 30 && !collapsed; ++attempt) {
            std::this_thread::sleep_for(200ms);
            const screenpart part = screenpartof(button | right);
            collapsed = covered(part, button) > 0.9 && covered(part, right) < 0.05;
        }
        grab("program-panel-collapsed.png");
        ASSERT_TRUE(collapsed) << "the panel did not collapse to its button";
        // A click on the single button: the panel grows back.
        click(px + 26, py + 46);
        run({"xdotool", "mousemove", "1200", "200"});
        std::this_thread::sleep_for(400ms);
        image = grab("panel-regrown.png");
        EXPECT_GE(covered(image, whole), 0.97) << "the grown panel shows the board through it";
        EXPECT_GE(covered(image, right), 0.97) << "the right end of the grown panel is blank";
    }
    run({"xdotool", "key", "alt+F4"});
    EXPECT_TRUE(first.process.waitForFinished(10000)) << "the quit request did not end the program";
}

// The selection's sub-toolbar widens the panel and raises it; the pen brings it back to its
// place. What the screen shows outside the short panel is then exactly what it showed before
// the panel grew: nothing of the wide panel stays on the board.
TEST(program, widepanelleavesnothingbehindwhenitshrinks) {
    shownpanel shown;
    ASSERT_NO_FATAL_FAILURE(shown.start("program-panel-before.png"));
    program& first = *shown.running;
    const int panelwidth = shownpanel::width, panelheight = shownpanel::height, wideheight = 131;
    const int px = shown.px, py = shown.py, sh = shown.sh;
    const QImage before = shown.screen;
    // Right of the short panel, where only the wide one reaches.
    const QRect beyond(px + panelwidth + 8, sh - wideheight + 30, 60, 60);
    click(px + 178, py + 46); // the selection tool, fifth in the top row
    run({"xdotool", "mousemove", "1200", "200"});
    ASSERT_TRUE(waitfor([&] { return covered(screenpartof(beyond), beyond) > 0.9; }, 10s)) << "the panel did not widen";
    grab("program-panel-wide.png");
    click(px + 26, sh - wideheight + 46); // the pen, on the raised wide panel
    run({"xdotool", "mousemove", "1200", "200"});
    ASSERT_TRUE(waitfor([&] { return covered(screenpartof(beyond), beyond) < 0.05; }, 10s))
        << "the panel did not shrink back";
    std::this_thread::sleep_for(300ms);
    const QImage after = grab("program-panel-shrunk.png");
    ASSERT_EQ(after.size(), before.size());
    const QRect shortpanel(px, py, panelwidth, panelheight);
    int changed = 0;
    QRect where;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (!shortpanel.contains(x, y) && after.pixel(x, y) != before.pixel(x, y)) {
                ++changed;
                where |= QRect(x, y, 1, 1);
            }
    EXPECT_EQ(changed, 0) << "pixels of the wide panel left on the board, within " << where.x() << "," << where.y()
                          << " " << where.width() << "x" << where.height();
    run({"xdotool", "key", "alt+F4"});
    EXPECT_TRUE(first.process.waitForFinished(10000)) << "the quit request did not end the program";
}

namespace {

// The program's full-screen window, minimised or not, as the X server sees it.
bool fullscreenshown(int sw, int sh) {
    for (const geometry& g : programwindows())
        if (g.w == sw && g.h == sh) return true;
    return false;
}

} // namespace

// Under a window manager the panel's minimise button puts the board away, and a second start
// of the program brings it back full screen; the second time works as the first.
TEST(program, minimisedandbroughtbackbyasecondstart) {
    windowmanager wm;
    ASSERT_TRUE(wm.ready()) << "no window manager (openbox) on the X server";
    tempfolder home;
    writesettings(home);
    program first(home);
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    ASSERT_TRUE(waitforwindow(sw, sh, 60s, &first)) << "no full-screen main window\n" << diagnosis(first);
    const int panelwidth = 684, panelheight = 101;
    const int px = int(sw * 0.02), py = int(sh * 0.98 - panelheight);
    const QRect whole(px + 4, py + 4, panelwidth - 8, panelheight - 8);
    ASSERT_TRUE(waitfor([&] { return panelshows(whole); }, 30s)) << "no control panel";
    grab("minimise-start.png");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The minimise button: second from the right in the caption bar.
        click(px + panelwidth - 51, py + 14);
        EXPECT_TRUE(waitfor([&] { return !fullscreenshown(sw, sh); }, 30s)) << "the window was not minimised";
        // A second start brings the first forward and ends.
        program second(home);
        ASSERT_TRUE(second.process.waitForFinished(30000));
        for (second.restartifdropped(); second.process.state() != QProcess::NotRunning; second.restartifdropped())
            ASSERT_TRUE(second.process.waitForFinished(30000));
        EXPECT_EQ(second.process.exitCode(), 0);
        EXPECT_TRUE(waitfor([&] { return fullscreenshown(sw, sh); }, 30s)) << "the window did not come back";
        EXPECT_TRUE(waitfor([&] { return panelshows(whole); }, 30s)) << "the panel did not come back with the board";
        grab("minimise-back.png");
        ASSERT_EQ(first.process.state(), QProcess::Running) << diagnosis(first);
    }
    run({"xdotool", "key", "alt+F4"});
    EXPECT_TRUE(first.process.waitForFinished(10000)) << "the quit request did not end the program";
}

// In the "never hide" mode the panel stays on the board while the set square is dragged, by
// its move handle as by its body, and after the drag.
TEST(program, neverhidemodekeepsthepanelwhilethesetsquaremoves) {
    tempfolder home;
    writesettings(home, "NOMINI=2\r\n");
    program first(home);
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    ASSERT_TRUE(waitforwindow(sw, sh, 60s, &first)) << "no full-screen main window\n" << diagnosis(first);
    const int panelwidth = 684, panelheight = 101;
    const int px = int(sw * 0.02), py = int(sh * 0.98 - panelheight);
    const QRect whole(px + 4, py + 4, panelwidth - 8, panelheight - 8);
    ASSERT_TRUE(waitfor([&] { return panelshows(whole); }, 30s)) << "no control panel";
    grab("neverhide-start.png");
    // The instrument button: the set square in the middle of the board, its move handle at
    // the middle of the screen.
    click(px + 84 + 18, py + 28 + 18);
    run({"xdotool", "mousemove", "1200", "200"});
    std::this_thread::sleep_for(500ms);
    struct grip {
        const char* what;
        int x, y;
    };
    for (const grip& g : {grip{"move handle", sw / 2, sh / 2}, grip{"body", sw / 2 + 100, sh / 2 + 90}}) {
        SCOPED_TRACE(g.what);
        run({"xdotool", "mousemove", QString::number(g.x), QString::number(g.y)});
        std::this_thread::sleep_for(150ms);
        run({"xdotool", "mousedown", "1"});
        for (int step = 1; step <= 4; ++step) {
            run({"xdotool", "mousemove", QString::number(g.x - 20 * step), QString::number(g.y + 10 * step)});
            std::this_thread::sleep_for(60ms);
        }
        EXPECT_GT(covered(grab("neverhide-dragging.png"), whole), 0.75) << "the panel went while dragging";
        run({"xdotool", "mouseup", "1"});
        std::this_thread::sleep_for(1500ms); // past the collapse timer's first tick
        EXPECT_GT(covered(grab("neverhide-after.png"), whole), 0.75) << "the panel went after the drag";
        // Back for the next grip.
        run({"xdotool", "mousemove", QString::number(g.x - 80), QString::number(g.y + 40)});
        std::this_thread::sleep_for(150ms);
        run({"xdotool", "mousedown", "1"});
        run({"xdotool", "mousemove", QString::number(g.x - 40), QString::number(g.y + 20)});
        std::this_thread::sleep_for(60ms);
        run({"xdotool", "mousemove", QString::number(g.x), QString::number(g.y)});
        std::this_thread::sleep_for(60ms);
        run({"xdotool", "mouseup", "1"});
        std::this_thread::sleep_for(300ms);
    }
    run({"xdotool", "key", "alt+F4"});
    EXPECT_TRUE(first.process.waitForFinished(10000)) << "the quit request did not end the program";
}

// Ctrl+A and Delete take the whole board away; the Delete key types nothing at the pointer
// (its text is the DEL control character), so Ctrl+Z at once, with the mouse still, brings
// the ink back.
TEST(program, undoafterselectallanddelete) {
    tempfolder home;
    writesettings(home);
    program first(home);
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    ASSERT_TRUE(waitforwindow(sw, sh, 60s, &first)) << "no full-screen main window\n" << diagnosis(first);
    std::this_thread::sleep_for(1000ms);
    drag({{600, 400}, {700, 400}, {800, 420}});
    run({"xdotool", "mousemove", "1200", "200"});
    const QRect stroke(640, 396, 40, 8);
    // Looked at on the stroke's part of the screen alone; the whole screen once the wait ends.
    auto ink = [&] {
        const screenpart part = screenpartof(stroke);
        if (part.image.isNull()) return -1; // no picture: neither ink nor none
        int n = 0;
        for (int y = stroke.top(); y <= stroke.bottom(); ++y)
            for (int x = stroke.left(); x <= stroke.right(); ++x) n += qGray(part.image.pixel(QPoint(x, y) - part.at)) < 64;
        return n;
    };
    ASSERT_TRUE(waitfor([&] { return ink() > 20; }, 30s)) << "no stroke";
    grab("selectall-before.png");
    run({"xdotool", "key", "ctrl+a"});
    std::this_thread::sleep_for(400ms);
    run({"xdotool", "key", "Delete"});
    EXPECT_TRUE(waitfor([&] { return ink() == 0; }, 30s)) << "Delete left the ink";
    grab("selectall-deleted.png");
    std::this_thread::sleep_for(300ms);
    run({"xdotool", "key", "ctrl+z"});
    EXPECT_TRUE(waitfor([&] { return ink() > 20; }, 30s)) << "Ctrl+Z did not bring the ink back";
    grab("selectall-undone.png");
    run({"xdotool", "key", "alt+F4"});
    EXPECT_TRUE(first.process.waitForFinished(10000)) << "the quit request did not end the program";
}

namespace {

// Sends a signal to the program as the system does when it shuts down, logs out or loses the
// terminal.
void sendsignal(program& p, int signal) { ::kill(pid_t(p.process.processId()), signal); }

// The program ended in order after an end signal: by itself (not by the signal), with exit
// status 0, within a generous bound; its settings file holding the abnormal-end count `abend`
// (none: no settings file at all); no keyboard program left for its display.
void expectorderlyend(program& p, const programhome& home, const char* abend) {
    ASSERT_TRUE(p.process.waitForFinished(30000)) << "the signal did not end the program\n" << diagnosis(p);
    EXPECT_EQ(p.process.exitStatus(), QProcess::NormalExit) << "the signal itself ended the program";
    EXPECT_EQ(p.process.exitCode(), 0);
    const std::filesystem::path settings = home.path / "Vimrano" / "Vimrano.ini";
    if (abend) {
        const std::string ini = readfile(settings.string());
        EXPECT_NE(ini.find(std::string("ABEND=") + abend + "\r\n"), std::string::npos) << ini;
    } else {
        EXPECT_FALSE(std::filesystem::exists(settings)) << readfile(settings.string());
    }
    EXPECT_TRUE(waitfor([&] { return keyboardsof(home.runtime()).empty(); })) << "the keyboard program outlived the end";
    // (The keyboard program writes to the same error channel.)
    const std::string errors = p.errors();
    EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("ERROR: AddressSanitizer"), std::string::npos) << errors;
}

// The board shown with the keyboard program started for it, a moment after the start.
void waitforboard(program& p, const programhome& home, int sw, int sh) {
    ASSERT_TRUE(waitforwindow(sw, sh, 60s, &p)) << "no full-screen main window\n" << diagnosis(p);
    ASSERT_TRUE(waitfor([&] { return keyboardsof(home.runtime()).size() == 1; }, 30s))
        << "no keyboard program was started\n" << diagnosis(p);
    std::this_thread::sleep_for(1000ms);
}

// Dark ink on the screen at (x, y), give or take a pixel up or down.
bool inkat(const QImage& image, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
        if (!image.isNull() && qGray(image.pixel(x, y + dy)) < 64) return true;
    return false;
}

// The next start on the home: the board comes without any message before or over it, and
// shows a stroke along each row of `rows` from x 500 to 760; then it quits.
void expectnextstartshows(const programhome& home, const std::vector<int>& rows, const std::string& shot) {
    const auto [sw, sh] = screensize();
    program next(home);
    ASSERT_TRUE(waitforwindow(sw, sh, 60s, &next)) << "the next start shows no board\n" << diagnosis(next);
    EXPECT_FALSE(waitfor([&] { return waitingwindow(sw, sh).has_value(); }, 1500ms))
        << "a message came with the next start\n" << diagnosis(next);
    QImage image;
    const bool shown = waitfor(
        [&] {
            image = grab(shot);
            for (int y : rows)
                if (!inkat(image, 560, y) || !inkat(image, 700, y)) return false;
            return true;
        },
        30s);
    EXPECT_TRUE(shown) << "a stroke did not come back: " << screens() << "/" << shot;
    run({"xdotool", "key", "alt+F4"});
    EXPECT_TRUE(next.process.waitForFinished(10000)) << "the quit request did not end the program";
}

} // namespace

// The system's shut-down (SIGTERM), the terminal gone (SIGHUP) and Ctrl+C (SIGINT), each sent
// a moment after a stroke, before the housekeeping tick could write it, or while the pen is
// still down: the program ends as its quit ends it, by itself, writing the board and the
// settings and ending the keyboard program, counting no abnormal end. Three such ends in a row
// never bring the message of repeated abnormal ends, and the next start shows every stroke.
TEST(program, endsignalsendtheprogramasaquitdoes) {
    programhome home("LANG=English\r\nNOSPLASHSCREEN=-1\r\n");
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    struct round {
        const char* what;
        int signal;
        bool pendown; // the signal comes in the middle of the stroke
    };
    const round rounds[] = {{"SIGTERM", SIGTERM, false}, {"SIGHUP, the pen down", SIGHUP, true}, {"SIGINT", SIGINT, false}};
    std::vector<int> rows;
    for (const round& r : rounds) {
        SCOPED_TRACE(r.what);
        const int y = 300 + 100 * int(rows.size());
        program p(home);
        ASSERT_NO_FATAL_FAILURE(waitforboard(p, home, sw, sh));
        EXPECT_FALSE(waitingwindow(sw, sh)) << "a message came with the start\n" << diagnosis(p);
        if (r.pendown) {
            run({"xdotool", "mousemove", "500", QString::number(y)});
            std::this_thread::sleep_for(150ms);
            run({"xdotool", "mousedown", "1"});
            for (int x = 540; x <= 760; x += 40) {
                run({"xdotool", "mousemove", QString::number(x), QString::number(y)});
                std::this_thread::sleep_for(60ms);
            }
            // The pen is still down once the stroke so far shows.
            ASSERT_TRUE(waitfor([&] { return inkat(grab("endsignal-pendown.png"), 700, y); }, 30s)) << "no stroke";
        } else {
            strokeacross(500, 760, y, 40);
            std::this_thread::sleep_for(300ms); // the stroke handled; the next tick is seconds away
        }
        sendsignal(p, r.signal);
        ASSERT_NO_FATAL_FAILURE(expectorderlyend(p, home, "0"));
        if (r.pendown) run({"xdotool", "mouseup", "1"});
        rows.push_back(y);
    }
    expectnextstartshows(home, rows, "endsignal-nextstart.png");
}

// SIGTERM while a window waits for an answer, with its own event loop running: the language
// question of a first start, the message of repeated abnormal ends at a start, the message of
// "copy from desktop", a tool window (the 3D figure composer). The program ends by itself all
// the same. A start cut short writes nothing new: no settings file without a language, and the
// abnormal-end count as the start found it. On the board the stroke drawn before is kept.
TEST(program, anendsignalwhileawindowwaits) {
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    const int panelheight = 101, px = int(sw * 0.02), py = int(sh * 0.98 - panelheight);
    struct waiting {
        const char* what;
        std::string settings;                 // the settings file the program starts with ("": none)
        std::function<void()> open;           // brings the window up on the board (none: the start shows it)
        const char* abend;                    // the count written at the end (nullptr: no settings file)
    };
    // On the board the panel never hides ("nomini" 2), so that it is there after the stroke.
    const std::string board = "LANG=English\r\nNOSPLASHSCREEN=-1\r\nNOMINI=2\r\n";
    const waiting cases[] = {
        {"the language question", "", nullptr, nullptr},
        {"repeated abnormal ends", "LANG=English\r\nNOSPLASHSCREEN=-1\r\nABEND=2\r\n", nullptr, "2"},
        {"copy from desktop", board,
         [&] {
             click(px + 178, py + 46); // the selection tool: the wide panel rises
             run({"xdotool", "mousemove", "1200", "200"});
             std::this_thread::sleep_for(1000ms);
             click(px + 98, sh - 131 + 111); // "copy from desktop" on the wide panel
         },
         "0"},
        {"a tool window", board, [&] { click(px + 312 + 18, py + 28 + 18); }, "0"},
    };
    for (const waiting& c : cases) {
        SCOPED_TRACE(c.what);
        programhome home(c.settings);
        program p(home);
        if (c.open) {
            ASSERT_NO_FATAL_FAILURE(waitforboard(p, home, sw, sh));
            strokeacross(500, 760, 350, 40);
            std::this_thread::sleep_for(300ms);
            // A click that comes while the program is still settling is made again.
            for (int attempt = 0; attempt < 3 && !waitingwindow(sw, sh); ++attempt) {
                c.open();
                waitfor([&] { return waitingwindow(sw, sh).has_value(); }, 10s);
            }
        }
        ASSERT_TRUE(waitfor([&] { return waitingwindow(sw, sh).has_value(); }, 30s))
            << "no window waits\n" << diagnosis(p);
        std::this_thread::sleep_for(500ms);
        grab(std::string("endsignal-waiting-") + std::to_string(&c - cases) + ".png");
        sendsignal(p, SIGTERM);
        ASSERT_NO_FATAL_FAILURE(expectorderlyend(p, home, c.abend));
        if (c.open) expectnextstartshows(home, {350}, "endsignal-afterwaiting.png");
    }
}

namespace {

// The boards folder of a home turned into a link to itself (a folder gone wrong) while it lives.
struct loopedboards {
    std::filesystem::path boards, kept;
    explicit loopedboards(const programhome& home)
        : boards(home.path / "Vimrano" / "boards"), kept(home.path / "Vimrano" / "boards.kept") {
        std::filesystem::rename(boards, kept);
        std::filesystem::create_symlink(boards.filename(), boards);
    }
    ~loopedboards() {
        std::error_code ec;
        std::filesystem::remove(boards, ec);
        std::filesystem::rename(kept, boards, ec);
    }
};

} // namespace

// The boards folder cannot be written at the end. The system asks for the end (SIGTERM), or the
// teacher quits and the system asks for the end while the disk message waits for OK: nobody may
// be at the machine, so the program ends by itself all the same, as the message's OK would end
// it, with the keyboard program ended. The board was not written, so the end is not counted as
// clean: the abnormal-end count stays as the start raised it. A signal that comes long after the
// first, while that end is still held up, ends the program at once by that signal.
TEST(program, anendsignalwithaboardsfolderthatfailsendsbyitself) {
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    struct round {
        const char* what;
        bool quitfirst; // the teacher quits; the signal comes while the disk message stands
        int late;       // a signal after the join window, while the end is held up (0: none)
    };
    // The folder holds the end for the write's whole wait (5 s), well past the join window.
    static_assert(process::joinwindow + 1500ms < 5s);
    for (const round r : {round{"the signal alone", false, 0}, round{"the signal during the disk message", true, 0},
                          round{"a signal long after the first", false, SIGHUP}}) {
        SCOPED_TRACE(r.what);
        programhome home("LANG=English\r\nNOSPLASHSCREEN=-1\r\n");
        keyboardsended keyboards{home.runtime()};
        program p(home);
        ASSERT_NO_FATAL_FAILURE(waitforboard(p, home, sw, sh));
        loopedboards looped(home);
        if (r.quitfirst) {
            run({"xdotool", "key", "alt+F4"});
            ASSERT_TRUE(waitfor([&] { return waitingwindow(sw, sh).has_value(); }, 60s))
                << "no disk message\n" << diagnosis(p);
            grab("endsignal-diskmessage.png");
        } else {
            strokeacross(500, 760, 300, 40);
            std::this_thread::sleep_for(300ms);
        }
        const auto signalled = std::chrono::steady_clock::now();
        sendsignal(p, SIGTERM);
        if (r.late) {
            // Someone insisting: the held-up end is cut short by that signal, whatever it kept.
            std::this_thread::sleep_for(process::joinwindow + 500ms);
            sendsignal(p, r.late);
            ASSERT_TRUE(p.process.waitForFinished(60000)) << "the late signal did not end the program\n" << diagnosis(p);
            EXPECT_EQ(p.process.exitStatus(), QProcess::CrashExit) << "the held-up end closed before the late signal";
            EXPECT_EQ(p.process.exitCode(), r.late);
            continue;
        }
        ASSERT_TRUE(p.process.waitForFinished(60000)) << "the program waits for a press\n" << diagnosis(p);
        std::cerr << r.what << ": ended "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled)
                         .count()
                  << " ms after the signal\n";
        EXPECT_EQ(p.process.exitStatus(), QProcess::NormalExit) << "the signal itself ended the program";
        EXPECT_EQ(p.process.exitCode(), 1);
        const std::string ini = readfile((home.path / "Vimrano" / "Vimrano.ini").string());
        EXPECT_NE(ini.find("ABEND=1\r\n"), std::string::npos) << ini;
        EXPECT_TRUE(waitfor([&] { return keyboardsof(home.runtime()).empty(); }))
            << "the keyboard program outlived the end";
    }
}

// The keyboard program is stopped (by the system, or hung) when the system asks for the end,
// and the end is cut short by SIGKILL the moment the settings file says the end was clean: the
// board with the last stroke is on the disk by then, and the next start shows it with no
// message of an abnormal end.
TEST(program, astoppedkeyboardprogramholdsnothingoftheendback) {
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    programhome home("LANG=English\r\nNOSPLASHSCREEN=-1\r\n");
    const std::filesystem::path settings = home.path / "Vimrano" / "Vimrano.ini";
    {
        keyboardsended keyboards{home.runtime()};
        program p(home);
        ASSERT_NO_FATAL_FAILURE(waitforboard(p, home, sw, sh));
        strokeacross(500, 760, 300, 40);
        std::this_thread::sleep_for(300ms);
        const std::vector<pid_t> stopped = keyboardsof(home.runtime());
        ASSERT_EQ(stopped.size(), 1u);
        ::kill(stopped[0], SIGSTOP);
        const auto signalled = std::chrono::steady_clock::now();
        sendsignal(p, SIGTERM);
        // The session manager's kill, the moment the end counts as clean on the disk.
        const auto end = std::chrono::steady_clock::now() + 60s;
        bool clean = false;
        while (!clean && std::chrono::steady_clock::now() < end && p.process.state() != QProcess::NotRunning) {
            clean = readfile(settings.string()).find("ABEND=0\r\n") != std::string::npos;
            if (!clean) std::this_thread::sleep_for(2ms);
        }
        ASSERT_TRUE(clean) << "the end was never clean\n" << diagnosis(p);
        std::cerr << "clean on the disk "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled)
                         .count()
                  << " ms after the signal\n";
        p.process.kill();
        ASSERT_TRUE(p.process.waitForFinished(10000));
        ::kill(stopped[0], SIGKILL);
    }
    expectnextstartshows(home, {300}, "stoppedkeyboard-nextstart.png");
}

// The keyboard program starts slowly, as on a busy classroom machine: the system stops it before
// it has opened its link, and the end comes while it is stopped, by the system's signal or by
// the close button of the control panel. It is let go 0.7 s after the end was asked for, or once the program has
// ended when that takes longer: the program that started it ended it all the same, and no
// keyboard program is left for the display. It never gave its size step: the stored one stays.
TEST(program, akeyboardprogramstillstartingdoesnotoutlivetheend) {
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    // The panel never hides ("nomini" 2); its close button sits at the right of its title strip.
    const int panelheight = 101, px = int(sw * 0.02), py = int(sh * 0.98 - panelheight);
    struct round {
        const char* what;
        bool signal; // SIGTERM; otherwise the panel's close button
    };
    for (const round r : {round{"SIGTERM", true}, round{"the panel's quit", false}}) {
        SCOPED_TRACE(r.what);
        programhome home("LANG=English\r\nNOSPLASHSCREEN=-1\r\nNOMINI=2\r\nKEYBOARDSIZE=3\r\n");
        keyboardsended keyboards{home.runtime()};
        const std::filesystem::path settings = home.path / "Vimrano" / "Vimrano.ini";
        auto linkopen = [&] {
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(home.runtime(), ec))
                if (entry.path().filename().string().rfind("kolvex-cmd", 0) == 0) return true;
            return false;
        };
        std::optional<program> p;
        pid_t keyboard = 0;
        // The keyboard program is caught the moment it shows; a start that opened its link even
        // so is made again.
        for (int attempt = 0; attempt < 3 && !keyboard; ++attempt) {
            if (p) {
                p->process.kill();
                p->process.waitForFinished(10000);
                endkeyboardsof(home.runtime());
                waitfor([&] { return keyboardsof(home.runtime()).empty(); }, 10s);
                // A start killed here counts as an abnormal end, and a third one in a row greets
                // with its message before the keyboard program starts: the count goes back.
                std::string ini = readfile(settings.string());
                if (const std::size_t at = ini.find("ABEND="); at != std::string::npos) {
                    ini.replace(at, ini.find("\r\n", at) - at, "ABEND=0");
                    std::ofstream(settings, std::ios::binary | std::ios::trunc) << ini;
                }
            }
            p.emplace(home);
            std::vector<pid_t> found;
            const auto end = std::chrono::steady_clock::now() + 60s;
            while (found.empty() && std::chrono::steady_clock::now() < end) {
                found = keyboardsof(home.runtime());
                if (found.empty()) {
                    p->restartifdropped();
                    std::this_thread::sleep_for(1ms);
                }
            }
            ASSERT_EQ(found.size(), 1u) << "no keyboard program was started\n" << diagnosis(*p);
            ::kill(found[0], SIGSTOP);
            if (!linkopen())
                keyboard = found[0];
            else
                std::cerr << "the keyboard program opened its link before it was stopped; it starts again\n";
        }
        ASSERT_TRUE(keyboard) << "the keyboard program opened its link before it could be stopped";
        ASSERT_TRUE(waitforwindow(sw, sh, 60s, &*p)) << "no full-screen main window\n" << diagnosis(*p);
        std::this_thread::sleep_for(1000ms);
        ASSERT_FALSE(linkopen());
        const auto asked = std::chrono::steady_clock::now();
        if (r.signal)
            sendsignal(*p, SIGTERM);
        else
            click(px + 668, py + 14);
        std::optional<std::chrono::milliseconds> clean, ended;
        const auto since = [&] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
        };
        const auto end = asked + 60s;
        while (std::chrono::steady_clock::now() < end && (!ended || since() < 700ms)) {
            if (!clean && readfile(settings.string()).find("ABEND=0\r\n") != std::string::npos) clean = since();
            if (!ended && p->process.waitForFinished(2)) ended = since();
        }
        ASSERT_TRUE(ended) << "the end did not end the program\n" << diagnosis(*p);
        ::kill(keyboard, SIGCONT);
        std::cerr << r.what << ": clean on the disk " << (clean ? clean->count() : -1) << " ms, ended "
                  << ended->count() << " ms after the end was asked for\n";
        EXPECT_TRUE(clean) << "the end was not clean";
        EXPECT_NE(readfile(settings.string()).find("KEYBOARDSIZE=3\r\n"), std::string::npos)
            << readfile(settings.string());
        EXPECT_EQ(p->process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->process.exitCode(), 0);
        EXPECT_TRUE(waitfor([&] { return keyboardsof(home.runtime()).empty(); }, 30s))
            << "the keyboard program outlived the end";
        EXPECT_TRUE(waitfor([&] { return !linkopen(); }, 30s)) << "the keyboard program's link was left";
    }
}

// A restart: the running copy ends (SIGTERM) and a new one starts 0 to 0.2 s after its end,
// while the keyboard program of the copy that ended is still ending. The new copy has a keyboard
// program of its own, configured with the stored size step, and its end keeps that size step.
// Each row's new copy is the next row's running one.
TEST(program, aquickrestarthasitsownkeyboardprogramandkeepsitssize) {
    programhome home("LANG=English\r\nNOSPLASHSCREEN=-1\r\nKEYBOARDSIZE=3\r\n");
    keyboardsended keyboards{home.runtime()};
    const std::string settings = home.str() + "/Vimrano/Vimrano.ini";
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    // The keyboard program serving the link has the size step 3.
    auto configured = [&] { return kolvexrequest(kolvexsocket(home.runtime()), "Rsiz", 2s) == "D3"; };
    auto running = std::make_unique<program>(home);
    ASSERT_NO_FATAL_FAILURE(waitforboard(*running, home, sw, sh));
    ASSERT_TRUE(waitfor(configured, 30s)) << "the first keyboard program was not configured";
    for (const int delay : {0, 50, 100, 200}) {
        SCOPED_TRACE("a start " + std::to_string(delay) + " ms after the end");
        const std::vector<pid_t> old = keyboardsof(home.runtime());
        sendsignal(*running, SIGTERM);
        ASSERT_TRUE(running->process.waitForFinished(30000)) << "SIGTERM did not end the running copy";
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        const auto started = std::chrono::steady_clock::now();
        auto next = std::make_unique<program>(home);
        ASSERT_TRUE(waitforwindow(sw, sh, 60s, next.get())) << "no board\n" << diagnosis(*next);
        // The keyboard program of the copy that ended goes, and one of the new copy's own runs
        // and stays, given the size step.
        EXPECT_TRUE(waitfor(
            [&] {
                const std::vector<pid_t> now = keyboardsof(home.runtime());
                return now.size() == 1 && std::find(old.begin(), old.end(), now[0]) == old.end();
            },
            30s))
            << "no keyboard program of the new copy's own runs\n" << diagnosis(*next);
        std::cerr << "the new copy's keyboard program runs alone "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                         .count()
                  << " ms after its start" << std::endl;
        EXPECT_TRUE(waitfor(configured, 30s)) << "the new copy's keyboard program was not given the size step";
        // Well past the start: it still runs.
        std::this_thread::sleep_until(started + 4s);
        EXPECT_EQ(keyboardsof(home.runtime()).size(), 1u) << "the new copy's keyboard program did not stay";
        running = std::move(next);
    }
    sendsignal(*running, SIGTERM);
    ASSERT_TRUE(running->process.waitForFinished(30000));
    EXPECT_EQ(running->process.exitCode(), 0);
    EXPECT_NE(readfile(settings).find("KEYBOARDSIZE=3\r\n"), std::string::npos) << readfile(settings);
    EXPECT_TRUE(waitfor([&] { return keyboardsof(home.runtime()).empty(); }, 30s)) << "the keyboard program outlived the end";
}

// The keyboard program is held at its start (the system stops it before it opens its link, as a
// loaded school server does) for 3.5 s or 6 s, well past the start's wait, then let go: it is
// given the stored size step once its link opens, shows at that size, and the end keeps it.
TEST(program, akeyboardprogramheldatitsstartisgivenitssize) {
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    for (const auto held : {3500ms, 6000ms}) {
        SCOPED_TRACE("held " + std::to_string(held.count()) + " ms");
        programhome home("LANG=English\r\nNOSPLASHSCREEN=-1\r\nKEYBOARDSIZE=3\r\n");
        keyboardsended keyboards{home.runtime()};
        const std::string settings = home.str() + "/Vimrano/Vimrano.ini";
        std::optional<program> p;
        pid_t keyboard = 0;
        // The keyboard program is caught the moment it shows; a start that opened its link even
        // so is made again.
        for (int attempt = 0; attempt < 3 && !keyboard; ++attempt) {
            if (p) {
                p->process.kill();
                p->process.waitForFinished(10000);
                endkeyboardsof(home.runtime());
                waitfor([&] { return keyboardsof(home.runtime()).empty(); }, 10s);
                std::filesystem::remove(kolvexsocket(home.runtime()));
            }
            p.emplace(home);
            std::vector<pid_t> found;
            const auto end = std::chrono::steady_clock::now() + 60s;
            while (found.empty() && std::chrono::steady_clock::now() < end) {
                found = keyboardsof(home.runtime());
                if (found.empty()) {
                    p->restartifdropped();
                    std::this_thread::sleep_for(1ms);
                }
            }
            ASSERT_EQ(found.size(), 1u) << "no keyboard program was started\n" << diagnosis(*p);
            ::kill(found[0], SIGSTOP);
            if (kolvexsocket(home.runtime()).empty())
                keyboard = found[0];
            else
                std::cerr << "the keyboard program opened its link before it was stopped; it starts again\n";
        }
        ASSERT_TRUE(keyboard) << "the keyboard program opened its link before it could be stopped";
        const auto stopped = std::chrono::steady_clock::now();
        ASSERT_TRUE(waitforwindow(sw, sh, 60s, &*p)) << "no full-screen main window\n" << diagnosis(*p);
        std::this_thread::sleep_until(stopped + held);
        ASSERT_TRUE(kolvexsocket(home.runtime()).empty());
        ::kill(keyboard, SIGCONT);
        EXPECT_TRUE(waitfor([&] { return kolvexrequest(kolvexsocket(home.runtime()), "Rsiz", 2s) == "D3"; }, 30s))
            << "the keyboard program was not given its size step\n" << diagnosis(*p);
        EXPECT_EQ(keyboardsof(home.runtime()), std::vector<pid_t>{keyboard});
        sendsignal(*p, SIGTERM);
        ASSERT_TRUE(p->process.waitForFinished(30000)) << "SIGTERM did not end the program";
        EXPECT_EQ(p->process.exitCode(), 0);
        EXPECT_NE(readfile(settings).find("KEYBOARDSIZE=3\r\n"), std::string::npos) << readfile(settings);
        EXPECT_TRUE(waitfor([&] { return keyboardsof(home.runtime()).empty(); }, 30s))
            << "the keyboard program outlived the end";
    }
}

namespace {

// Watches the X server, on a connection and a thread of its own, for a window that covers the
// whole screen being mapped, from its making to its end. Only the events are read (the places
// come with them), so a window gone in between costs nothing. `onmapped` runs on the watching
// thread the moment the first such window maps.
struct fullscreenwatch {
    std::atomic<bool> seen{false};
    std::function<void()> onmapped;
    explicit fullscreenwatch(std::function<void()> mapped = nullptr) : onmapped(std::move(mapped)) {
        display = XOpenDisplay(nullptr);
        if (!display || pipe2(stop, O_CLOEXEC) != 0) return;
        XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
        XSync(display, False);
        watcher = std::thread([this] { watch(); });
    }
    ~fullscreenwatch() {
        if (watcher.joinable()) {
            [[maybe_unused]] const ssize_t n = write(stop[1], "x", 1);
            watcher.join();
        }
        for (int fd : stop)
            if (fd >= 0) close(fd);
        if (display) XCloseDisplay(display);
    }
    fullscreenwatch(const fullscreenwatch&) = delete;
    fullscreenwatch& operator=(const fullscreenwatch&) = delete;
    bool ok() const { return watcher.joinable(); }

private:
    Display* display = nullptr;
    int stop[2] = {-1, -1};
    std::thread watcher;
    void watch() {
        const int sw = DisplayWidth(display, DefaultScreen(display));
        const int sh = DisplayHeight(display, DefaultScreen(display));
        struct place {
            int x, y, w, h;
            bool mapped;
        };
        std::map<Window, place> windows;
        for (;;) {
            while (XPending(display)) {
                XEvent e;
                XNextEvent(display, &e);
                Window w = 0;
                if (e.type == CreateNotify) {
                    w = e.xcreatewindow.window;
                    windows[w] = {e.xcreatewindow.x, e.xcreatewindow.y, e.xcreatewindow.width, e.xcreatewindow.height,
                                  false};
                } else if (e.type == ConfigureNotify) {
                    w = e.xconfigure.window;
                    place& p = windows[w];
                    p = {e.xconfigure.x, e.xconfigure.y, e.xconfigure.width, e.xconfigure.height, p.mapped};
                } else if (e.type == MapNotify) {
                    w = e.xmap.window;
                    windows[w].mapped = true;
                } else if (e.type == UnmapNotify) {
                    windows[e.xunmap.window].mapped = false;
                } else if (e.type == DestroyNotify) {
                    windows.erase(e.xdestroywindow.window);
                }
                if (!w || seen) continue;
                const place& p = windows[w];
                if (p.mapped && p.x <= 0 && p.y <= 0 && p.x + p.w >= sw && p.y + p.h >= sh) {
                    seen = true;
                    if (onmapped) onmapped();
                }
            }
            pollfd watched[2] = {{ConnectionNumber(display), POLLIN, 0}, {stop[0], POLLIN, 0}};
            if (poll(watched, 2, 1000) > 0 && watched[1].revents) return;
        }
    }
};

// The files of the home's boards folder, each by its size and a digest of its bytes.
std::map<std::string, std::string> boardfiles(const programhome& home) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(home.path / "Vimrano" / "boards", ec)) {
        const std::string bytes = readfile(entry.path().string());
        files[entry.path().filename().string()] =
            std::to_string(bytes.size()) + " bytes, digest " + std::to_string(std::hash<std::string>{}(bytes));
    }
    return files;
}

// A board of the last run on the home; its files.
std::map<std::string, std::string> lastboard(const programhome& home) {
    const std::filesystem::path boards = home.path / "Vimrano" / "boards";
    std::filesystem::create_directories(boards);
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::white);
    for (int x = 50; x < 350; ++x) picture.setPixel(x, 150, qRgb(0, 0, 0));
    picture.save(QString::fromStdString((boards / "currentboard.png").string()));
    std::ofstream(boards / "currentboard.pst", std::ios::binary) << "0\r\n";
    return boardfiles(home);
}

} // namespace

// An end signal while the start-up runs with no window waiting for an answer, so that no event
// loop reads it: the start ends before the board shows, with status 0, starting no keyboard
// program and writing no board, its raise of the abnormal-end count taken back. The start is
// held where each signal comes: in the look at a session bus that never answers (before any
// window, the count not raised yet), or stopped the moment the raised count is on the disk. A
// signal the moment the board maps comes after the start: the end is the orderly one, and no
// keyboard program starts after the signal. Whatever the moment, the keyboard's stored size step
// stays: no keyboard program ran to give another.
TEST(program, anendsignalduringthestartshowsnoboard) {
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    enum hold { inbuslook, countraised, boardmaps };
    struct moment {
        const char* what;
        hold where;
        int signal;
    };
    const std::string given = "LANG=English\r\nNOSPLASHSCREEN=-1\r\nABEND=1\r\nKEYBOARDSIZE=3\r\n";
    for (const moment m : {moment{"in the look at the session bus", inbuslook, SIGTERM},
                           moment{"the abnormal-end count raised", countraised, SIGHUP},
                           moment{"as the board maps", boardmaps, SIGINT}}) {
        SCOPED_TRACE(m.what);
        programhome home(given);
        const std::map<std::string, std::string> board = lastboard(home);
        const std::filesystem::path settings = home.path / "Vimrano" / "Vimrano.ini";
        keyboardsended keyboards{home.runtime()};
        fakebus bus(fakebus::silent);
        std::vector<std::pair<QString, QString>> env;
        if (m.where == inbuslook) env.push_back({"DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(bus.address)});
        std::atomic<pid_t> stopat{0};
        fullscreenwatch maps([&] {
            if (const pid_t pid = stopat) ::kill(pid, SIGSTOP);
        });
        ASSERT_TRUE(maps.ok());
        program p(home, env);
        const pid_t pid = pid_t(p.process.processId());
        ASSERT_GT(pid, 0);
        if (m.where == boardmaps) stopat = pid;
        // Held where the signal is to come.
        const auto bound = std::chrono::steady_clock::now() + 60s;
        auto held = [&] {
            if (m.where == inbuslook) {
                pollfd waiting{bus.listener, POLLIN, 0}; // its connection waits to be taken
                return poll(&waiting, 1, 0) > 0;
            }
            if (m.where == countraised && readfile(settings.string()).find("ABEND=2\r\n") != std::string::npos) {
                ::kill(pid, SIGSTOP);
                return true;
            }
            return m.where == boardmaps && maps.seen;
        };
        while (!held() && std::chrono::steady_clock::now() < bound && p.process.state() != QProcess::NotRunning)
            std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(held()) << "the start was not held\n" << diagnosis(p);
        if (m.where != inbuslook) {
            ASSERT_TRUE(waitfor([&] { return processstate(pid) == 'T'; }, 10s));
        }
        const bool shownbefore = maps.seen;
        const std::vector<pid_t> before = keyboardsof(home.runtime());
        sendsignal(p, m.signal);
        if (m.where != inbuslook) ::kill(pid, SIGCONT);
        // Every keyboard program seen until the end.
        std::vector<pid_t> startedafter;
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (!p.process.waitForFinished(5) && std::chrono::steady_clock::now() < end)
            for (pid_t k : keyboardsof(home.runtime()))
                if (std::find(before.begin(), before.end(), k) == before.end() &&
                    std::find(startedafter.begin(), startedafter.end(), k) == startedafter.end())
                    startedafter.push_back(k);
        ASSERT_EQ(p.process.state(), QProcess::NotRunning) << "the signal did not end the program\n" << diagnosis(p);
        const std::string ini = readfile(settings.string());
        std::cout << "figure: " << m.what << ": board shown " << (maps.seen ? "yes" : "no")
                  << (shownbefore ? " (before the signal)" : "") << ", keyboard programs started after the signal "
                  << startedafter.size() << ", abnormal-end count "
                  << (ini.find("ABEND=1\r\n") != std::string::npos   ? "as found"
                      : ini.find("ABEND=2\r\n") != std::string::npos ? "left raised"
                                                                     : "cleared")
                  << "\n";
        EXPECT_EQ(p.process.exitStatus(), QProcess::NormalExit) << "the signal itself ended the program";
        EXPECT_EQ(p.process.exitCode(), 0);
        EXPECT_TRUE(startedafter.empty()) << "a keyboard program was started after the signal";
        EXPECT_TRUE(waitfor([&] { return keyboardsof(home.runtime()).empty(); })) << "a keyboard program was left";
        const std::string errors = p.errors();
        EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("ERROR: AddressSanitizer"), std::string::npos) << errors;
        EXPECT_NE(ini.find("KEYBOARDSIZE=3\r\n"), std::string::npos) << ini;
        if (m.where == boardmaps) {
            // The board showed: the end is the orderly one, the board written.
            EXPECT_NE(ini.find("ABEND=0\r\n"), std::string::npos) << ini;
            continue;
        }
        EXPECT_FALSE(maps.seen) << "the board showed";
        EXPECT_EQ(boardfiles(home), board) << "the board was written";
        if (m.where == inbuslook)
            EXPECT_EQ(ini, given) << "the settings were written";
        else
            EXPECT_NE(ini.find("ABEND=1\r\n"), std::string::npos) << ini;
    }
}

// An end signal while the start converts the boards of an older version (after its message was
// answered) ends the start after the board under way: the program is held the moment the first
// new picture is there, signalled, and let go. It ends with status 0 and the abnormal-end count
// as the start found it; at most the board under way at the signal was converted after it, and
// every board is its old picture as it was or its new one, whole, with nothing else left.
TEST(program, anendsignalduringtheconversionendsaftertheboardunderway) {
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    programhome home("LANG=English\r\nNOSPLASHSCREEN=-1\r\nABEND=1\r\n");
    const std::filesystem::path boards = home.path / "Vimrano" / "boards";
    std::filesystem::create_directories(boards);
    constexpr int count = 100;
    auto colour = [](int i) { return qRgb(20 + i, 200 - i, (i * 37) % 256); };
    auto stem = [](int i) {
        char name[16];
        std::snprintf(name, sizeof name, "board%03d", i);
        return std::string(name);
    };
    std::map<std::string, std::string> old;
    for (int i = 0; i < count; ++i) {
        QImage picture(400, 300, QImage::Format_RGB32);
        picture.fill(colour(i));
        const std::filesystem::path path = boards / (stem(i) + ".bmp");
        ASSERT_TRUE(picture.save(QString::fromStdString(path.string()), "BMP"));
        old[stem(i)] = readfile(path.string());
    }
    auto converted = [&] {
        int n = 0;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(boards, ec))
            n += entry.path().extension() == ".png";
        return n;
    };
    keyboardsended keyboards{home.runtime()};
    program p(home);
    const pid_t pid = pid_t(p.process.processId());
    ASSERT_GT(pid, 0);
    // The conversion's message (wider than tall), answered with its OK button, centred at its
    // foot; again, should a click come before the message takes it.
    auto conversionmessage = [&]() -> std::optional<geometry> {
        for (const geometry& g : programwindows())
            if (!(g.w == sw && g.h == sh) && g.w >= 200 && g.h >= 60 && g.w > g.h) return g;
        return std::nullopt;
    };
    ASSERT_TRUE(waitfor([&] { return conversionmessage().has_value(); }, 30s)) << "no conversion message\n"
                                                                               << diagnosis(p);
    bool started = false;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        // (Not waiting after the click, so that the start is held right at its first board.)
        if (const std::optional<geometry> message = conversionmessage()) {
            pointer(message->x + message->w / 2, message->y + message->h - 8 - 18);
            run({"xdotool", "click", "1"});
        }
        const auto bound = std::chrono::steady_clock::now() + 5s;
        while (!(started = converted() > 0) && std::chrono::steady_clock::now() < bound &&
               p.process.state() != QProcess::NotRunning)
            std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(started) << "the conversion did not begin\n" << diagnosis(p);
    ::kill(pid, SIGSTOP);
    ASSERT_TRUE(waitfor([&] { return processstate(pid) == 'T'; }, 10s));
    const int atsignal = converted();
    const auto signalled = std::chrono::steady_clock::now();
    sendsignal(p, SIGTERM);
    ::kill(pid, SIGCONT);
    ASSERT_NO_FATAL_FAILURE(expectorderlyend(p, home, "1"));
    const int after = converted();
    std::cout
        << "figure: the end came "
        << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled).count()
        << " ms after the signal (at most; the wait for the exit included); boards converted " << atsignal
        << " at the signal, " << after << " at the end, of " << count << "\n";
    EXPECT_LE(after, atsignal + 1) << "the conversion went on after the signal";
    std::set<std::string> expected;
    for (int i = 0; i < count; ++i) {
        const std::filesystem::path bmp = boards / (stem(i) + ".bmp"), png = boards / (stem(i) + ".png");
        if (std::filesystem::exists(bmp)) {
            expected.insert(bmp.filename().string());
            EXPECT_EQ(readfile(bmp.string()), old[stem(i)]) << bmp;
            continue;
        }
        expected.insert(png.filename().string());
        const QImage back(QString::fromStdString(png.string()), "PNG");
        EXPECT_EQ(back.size(), QSize(400, 300)) << png;
        if (!back.isNull()) {
            EXPECT_EQ(back.pixel(0, 0), colour(i)) << png;
            EXPECT_EQ(back.pixel(399, 299), colour(i)) << png;
        }
    }
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(boards))
        found.insert(entry.path().filename().string());
    EXPECT_EQ(found, expected) << "files left beside the boards";
}

// Starts that come together on a machine with several cores run one copy: it shows the board and
// every other start ends with status 0, showing nothing (no message of a data folder in use). A
// start while the running copy's end holds it up longer than a start waits for an answer is not
// lost: it runs once that copy is gone, alone.
TEST(program, startstogetherandstartsduringalongendrunonecopy) {
    programhome home("LANG=English\r\nNOSPLASHSCREEN=-1\r\n");
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    auto boards = [&] { return windowsofsize(sw, sh); };
    std::vector<std::unique_ptr<program>> starts;
    for (int i = 0; i < 3; ++i) starts.push_back(std::make_unique<program>(home));
    auto ended = [&] {
        int n = 0;
        for (auto& p : starts) {
            p->process.waitForFinished(0); // brings the state up to date
            n += p->process.state() == QProcess::NotRunning;
        }
        return n;
    };
    ASSERT_TRUE(waitfor([&] { return ended() == 2; }, 60s)) << ended() << " of the starts ended";
    program* running = nullptr;
    for (auto& p : starts) {
        if (p->process.state() != QProcess::NotRunning) {
            running = p.get();
            continue;
        }
        EXPECT_EQ(p->process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->process.exitCode(), 0) << p->errors();
    }
    ASSERT_TRUE(running);
    ASSERT_NO_FATAL_FAILURE(waitforboard(*running, home, sw, sh));
    EXPECT_EQ(boards(), 1);
    EXPECT_EQ(ended(), 2) << "a start that ended came back";

    // Its board cannot be written at the end (the end lasts the write's whole wait), and a moment
    // into its end the copy stands still, longer than a start waits for an answer (a machine
    // swapping, a disk that holds every call): it answers nothing meanwhile. The new start has a
    // data folder of its own, so only the one-copy lock is met.
    loopedboards looped(home);
    programhome other("LANG=English\r\nNOSPLASHSCREEN=-1\r\n");
    sendsignal(*running, SIGTERM);
    std::this_thread::sleep_for(200ms);
    sendsignal(*running, SIGSTOP);
    program next(other, {{"XDG_RUNTIME_DIR", QString::fromStdString(home.runtime())}});
    std::this_thread::sleep_for(3s);
    sendsignal(*running, SIGCONT);
    ASSERT_TRUE(running->process.waitForFinished(60000)) << "SIGTERM did not end the running copy";
    EXPECT_EQ(running->process.exitCode(), 1) << "the end was not held up by its disk";
    ASSERT_TRUE(waitfor(
        [&] {
            next.process.waitForFinished(0);
            return next.process.state() != QProcess::Running || boards() == 1;
        },
        60s));
    ASSERT_EQ(next.process.state(), QProcess::Running)
        << "the start was lost: it ended with " << next.process.exitCode() << "\n" << next.errors();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(boards(), 1);
    sendsignal(next, SIGTERM);
    ASSERT_TRUE(next.process.waitForFinished(30000));
    EXPECT_EQ(next.process.exitCode(), 0);
    endkeyboardsof(home.runtime());
}

// One X server and screen under the other spellings of its display (a launcher or a script may
// write ":0.0" or "unix:0" where the desktop wrote ":0"): each further start brings the running
// copy forward and ends with status 0, with no message and no second board, and the running
// copy's keyboard program stays.
TEST(program, everyspellingofthedisplaymeetsonecopy) {
    programhome home("LANG=English\r\nNOSPLASHSCREEN=-1\r\n");
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    ASSERT_EQ(display.rfind(':', 0), 0u) << "the test's server is not a local display: " << display;
    const std::string number = display.substr(1, display.find('.') - 1);
    program first(home, {{"DISPLAY", QString::fromStdString(":" + number)}});
    ASSERT_NO_FATAL_FAILURE(waitforboard(first, home, sw, sh));
    const std::vector<pid_t> keyboard = keyboardsof(home.runtime());
    // Kept to the end: a start's object, when it goes, ends the keyboard programs of its folder.
    std::vector<std::unique_ptr<program>> starts;
    for (const std::string& spelling : {":" + number + ".0", "unix:" + number, "unix:" + number + ".0"}) {
        SCOPED_TRACE(spelling);
        // A spelling this system's X library takes for no display runs no program at all.
        Display* x = XOpenDisplay(spelling.c_str());
        if (!x) {
            std::cout << "the X library here opens no display as " << spelling << "\n";
            continue;
        }
        XCloseDisplay(x);
        program& again = *starts.emplace_back(std::make_unique<program>(
            home, std::vector<std::pair<QString, QString>>{{"DISPLAY", QString::fromStdString(spelling)}}));
        // (A further start under the sanitizers on a loaded machine took over 20 s to end.)
        ASSERT_TRUE(again.process.waitForFinished(60000)) << "the start did not end\n" << diagnosis(again);
        for (again.restartifdropped(); again.process.state() != QProcess::NotRunning; again.restartifdropped())
            ASSERT_TRUE(again.process.waitForFinished(60000)) << "the start did not end\n" << diagnosis(again);
        EXPECT_EQ(again.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(again.process.exitCode(), 0) << again.errors();
        EXPECT_FALSE(waitingwindow(sw, sh)) << "a message stands\n" << diagnosis(first);
        EXPECT_EQ(windowsofsize(sw, sh), 1);
        ASSERT_EQ(first.process.state(), QProcess::Running) << diagnosis(first);
    }
    EXPECT_EQ(keyboardsof(home.runtime()), keyboard) << "the running copy's keyboard program went";
    sendsignal(first, SIGTERM);
    ASSERT_TRUE(first.process.waitForFinished(30000)) << "SIGTERM did not end the running copy";
    EXPECT_EQ(first.process.exitCode(), 0);
}


// The system asks for the end while long work holds the window's thread, many times longer than
// the bound on an end nobody takes: the gallery making the thumbnails of a page of large boards,
// the statistics window reading a large data file kept from the last run. The signal comes once
// the work is seen under way (a thumbnail on the disk, the data file read in): the program ends
// as a quit ends it, by itself with status 0, the board with its last stroke written by the end,
// the clean-end mark set and the keyboard program ended; the work was left where the end came.
// Each kind of work is a row of its own, two starts of the program under the sanitizers: the
// build splits the rows over runs of their own, each with its own server.
TEST(program, anendsignalduringlongworkendsasaquitdoes) {
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    const int panelheight = 101, px = int(sw * 0.02), py = int(sh * 0.98 - panelheight);
    constexpr int slotcount = 25;
    constexpr int datarows = 790000;
    struct longwork {
        const char* what;
        std::function<void(const programhome&)> prepare;
        QPoint button;                                           // its tool button on the panel
        std::function<bool(const programhome&, pid_t)> underway; // the work seen under way
        std::function<bool(const programhome&)> cut;             // the work left unfinished
        bool slowhome = false; // every open of a file in the boards folder waits 250 ms
    };
    auto thumbnails = [](const programhome& home) {
        int n = 0;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(home.path / "Vimrano" / "boards", ec))
            n += e.path().filename().string().find(".tmb.png") != std::string::npos;
        return n;
    };
    const std::filesystem::path datafile = "Vimrano/laststatdata.txt";
    std::uintmax_t datasize = 0;
    long long readbefore = 0;
    std::string dataversion;
    // A page of the gallery filled with one board of the size given.
    auto galleryof = [](int w, int h) {
        return [w, h](const programhome& home) {
            // One picture, copied into every slot of the first page.
            const std::filesystem::path boards = home.path / "Vimrano" / "boards";
            std::filesystem::create_directories(boards);
            QImage picture(w, h, QImage::Format_RGB32);
            picture.fill(qRgb(250, 250, 240));
            for (int x = 0; x < w; x += 7) picture.setPixel(x, (x * 13) % h, qRgb(0, 0, 90));
            ASSERT_TRUE(picture.save(QString::fromStdString((boards / "board000.png").string()), "PNG"));
            for (int i = 0; i < slotcount; ++i) {
                char stem[16];
                std::snprintf(stem, sizeof stem, "board%03d", i);
                if (i) std::filesystem::copy_file(boards / "board000.png", boards / (std::string(stem) + ".png"));
                std::ofstream(boards / (std::string(stem) + ".pst"), std::ios::binary) << "0\r\nslot\r\n";
            }
        };
    };
    // The save/load button, moved left with its group where the selection tools are away.
    const QPoint gallerybutton(px + 476 + 18, py + 28 + 18);
    const longwork cases[] = {
        {"the gallery on a page of large boards", galleryof(6000, 4000), gallerybutton,
         [&](const programhome& home, pid_t) { return thumbnails(home) >= 1; },
         [&](const programhome& home) { return thumbnails(home) < slotcount; }},
        {"the gallery on a page of boards in a slow home folder", galleryof(1024, 768), gallerybutton,
         [&](const programhome& home, pid_t) { return thumbnails(home) >= 1; },
         [&](const programhome& home) { return thumbnails(home) < slotcount; }, true},
        {"the statistics window on a large data file",
         [&](const programhome& home) {
             const std::string text = bigdatatext(datarows, [](int r) { return r % 997; });
             std::ofstream(home.path / datafile, std::ios::binary) << text;
             datasize = std::filesystem::file_size(home.path / datafile);
             dataversion = fileversion(home.path / datafile);
         },
         QPoint(px + 350 + 18, py + 28 + 18),
         [&](const programhome&, pid_t pid) { return bytesread(pid) >= readbefore + (long long)datasize; },
         // The window had not come yet: the data it was reading stay as they were on the disk.
         [&](const programhome& home) { return fileversion(home.path / datafile) == dataversion; }},
    };
    const auto [share, shares] = rowshare();
    ASSERT_GT(shares, share);
    for (std::size_t row = share; row < std::size(cases); row += shares) {
        const longwork& c = cases[row];
        SCOPED_TRACE(c.what);
        programhome home("LANG=English\r\nNOSPLASHSCREEN=-1\r\nNOMINI=2\r\n");
        ASSERT_NO_FATAL_FAILURE(c.prepare(home));
        std::vector<std::pair<QString, QString>> env;
        if (c.slowhome) {
            const char* sanitizer = std::getenv("ASAN_OPTIONS");
            env = {{"LD_PRELOAD", SLOWOPEN_MODULE},
                   {"SLOWOPEN_FOLDER", QString::fromStdString((home.path / "Vimrano" / "boards").string())},
                   // Loaded ahead of the sanitizer's runtime, which then must not insist on coming first.
                   {"ASAN_OPTIONS", QString(sanitizer ? sanitizer : "") + ":verify_asan_link_order=0"}};
        }
        program p(home, env);
        const pid_t pid = pid_t(p.process.processId());
        ASSERT_NO_FATAL_FAILURE(waitforboard(p, home, sw, sh));
        strokeacross(500, 760, 300, 40);
        std::this_thread::sleep_for(300ms);
        readbefore = bytesread(pid);
        click(c.button.x(), c.button.y());
        // Held in the work: seen under way, with most of it still to come.
        const auto bound = std::chrono::steady_clock::now() + 120s;
        while (!c.underway(home, pid) && std::chrono::steady_clock::now() < bound &&
               p.process.state() != QProcess::NotRunning)
            std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(c.underway(home, pid)) << "the work did not begin\n" << diagnosis(p);
        const auto signalled = std::chrono::steady_clock::now();
        sendsignal(p, SIGTERM);
        ASSERT_NO_FATAL_FAILURE(expectorderlyend(p, home, "0"));
        std::cout << "figure: " << c.what << ": ended at most "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled)
                         .count()
                  << " ms after the signal (the wait for its keyboard program included)\n";
        // The board on the disk is the one shown, whole, with its stroke: written by the end, or
        // already by a running write (the end then leaves it as it is).
        expectboardkept(home, sw, sh);
        EXPECT_TRUE(c.cut(home)) << "the work ran to its close before the end";
        expectnextstartshows(home, {300}, "longwork-nextstart.png");
    }
}
