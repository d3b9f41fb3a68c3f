// What the tests of the real program on a real X server share: running the X tools (xdotool,
// xclip, xdpyinfo...), waiting for a condition, clicking, reading a file, finding the program's
// windows and the screen's size, and a window manager on the server.
#pragma once
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

#include <sys/types.h>

#include "support/toolenvironment.h"

namespace xtools {

using namespace std::chrono_literals;

// Xvfb now and then drops a client's connection at its very start, when another client has
// just gone (seen on two cores): the client ends at once saying it cannot open the display.
// Such a client is started again; the programs under test (whose look at the display before
// the toolkit says it in a line of their own) and the X tools alike.
inline bool droppedbyserver(const std::string& errors) {
    return errors.find("could not connect to display") != std::string::npos ||
           errors.find("Can't open display") != std::string::npos ||
           errors.find("no X server can be reached at") != std::string::npos ||
           errors.find("turned the connection down") != std::string::npos;
}

// Runs an X tool and gives its output as bytes; its error output goes on to the test's.
inline QByteArray runbytes(const QStringList& argv, int timeoutms = 10000) {
    for (int attempt = 0;; ++attempt) {
        QProcess p;
        p.setProcessEnvironment(toolenvironment());
        p.start(argv.front(), argv.mid(1));
        if (!p.waitForFinished(timeoutms) && p.state() != QProcess::NotRunning) {
            // Said, so that a caller's look at a tool's output that never came is not a mystery.
            std::cerr << argv.front().toStdString() << " did not end within " << timeoutms << " ms; it is stopped\n";
            p.kill();
            p.waitForFinished(5000);
        }
        const std::string errors = p.readAllStandardError().toStdString();
        if (attempt < 5 && droppedbyserver(errors)) {
            std::cerr << argv.front().toStdString() << ": the X server dropped the connection; once more\n";
            continue;
        }
        std::cerr << errors;
        return p.readAllStandardOutput();
    }
}

inline std::string run(const QStringList& argv, int timeoutms = 10000) {
    return runbytes(argv, timeoutms).toStdString();
}

inline std::string readfile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Polls a condition until it holds or a generous bound runs out; a loaded machine (or a build
// with the sanitizers) only makes the wait longer.
inline bool waitfor(const std::function<bool()>& holds, std::chrono::milliseconds limit = 15s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (holds()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(50ms);
    }
}

inline void pointer(int x, int y) {
    run({"xdotool", "mousemove", QString::number(x), QString::number(y)});
    std::this_thread::sleep_for(150ms);
}

// The pointer moved to (x, y), a moment's rest, a click: one xdotool run (a run of its own for
// each costs a process start, on a loaded machine a good part of a second).
inline void click(int x, int y) {
    run({"xdotool", "mousemove", QString::number(x), QString::number(y), "sleep", "0.15", "click", "1"});
    std::this_thread::sleep_for(300ms);
}

struct geometry {
    unsigned long id = 0;
    int x = 0, y = 0, w = 0, h = 0;
};

// One look at the screen: its size, and the visible windows of a window class with their places
// and sizes.
struct screenlook {
    int sw = 0, sh = 0;
    std::vector<geometry> windows;
};

// Set by support/xwindows.h in a test that includes it: the same look in the test's own
// process, with no process start at each look.
inline screenlook (*inprocesslook)(const char* windowclass) = nullptr;

// One xdotool run: the screen's size, then its search handing every window found on to the
// geometry (a run of its own for each window cost a process start per window at every look of
// a wait). The size comes first, so that it is there also when the search finds nothing.
inline screenlook lookat(const char* windowclass) {
    if (inprocesslook) return inprocesslook(windowclass);
    screenlook look;
    std::vector<geometry>& out = look.windows;
    std::istringstream shell(run({"xdotool", "getdisplaygeometry", "--shell", "search", "--onlyvisible", "--class",
                                  windowclass, "getwindowgeometry", "--shell", "%@"}));
    for (std::string line; std::getline(shell, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const char* value = line.c_str() + eq + 1;
        if (key == "WINDOW") {
            out.emplace_back();
            out.back().id = std::strtoul(value, nullptr, 10);
            continue;
        }
        const int v = std::atoi(value);
        if (out.empty()) {
            if (key == "WIDTH") look.sw = v;
            if (key == "HEIGHT") look.sh = v;
            continue;
        }
        geometry& g = out.back();
        if (key == "X") g.x = v;
        if (key == "Y") g.y = v;
        if (key == "WIDTH") g.w = v;
        if (key == "HEIGHT") g.h = v;
    }
    return look;
}

// The visible windows of a window class, with their places and sizes, whatever they are. (The
// program's own are looked at through programwindows.)
inline std::vector<geometry> windowsof(const char* windowclass) { return lookat(windowclass).windows; }

// The busy indicator, which a start slower than its delay or a window's first opening on a
// loaded machine shows: an hourglass of 300 x 550 pixels on the tests' 96 dpi screen, centred.
inline bool busyindicator(const geometry& g, int sw, int sh) {
    return g.w == 300 && g.h == 550 && g.x == (sw - 300) / 2 && g.y == (sh - 550) / 2;
}

// The windows of a look but the busy indicator. It comes and goes with the machine's load and
// asks nothing of anyone: it is never the message, tool window or second window a test waits
// for, nor one to count.
inline std::vector<geometry> withoutbusyindicator(screenlook look) {
    std::vector<geometry> out;
    for (const geometry& g : look.windows)
        if (!busyindicator(g, look.sw, look.sh)) out.push_back(g);
    return out;
}

// The program's visible windows but the busy indicator: what every look for a window of the
// program, and every count of them, sees.
inline std::vector<geometry> programwindows() { return withoutbusyindicator(lookat("vimrano")); }

// Every visible window of the program, the busy indicator among them while it shows: for a look
// at the indicator itself (that it went again) and for listings of what the screen shows.
inline std::vector<geometry> allprogramwindows() { return windowsof("vimrano"); }

// A window of the program that waits for an answer (a message, a question, a tool window): not a
// full-screen one.
inline std::optional<geometry> waitingwindow(int sw, int sh) {
    for (const geometry& g : programwindows())
        if (!(g.w == sw && g.h == sh) && g.w >= 200 && g.h >= 60) return g;
    return std::nullopt;
}

// The X screen's size in pixels, as the server reports it; asked again while a loaded server
// leaves it unanswered. (xdotool asks for the size alone; xdpyinfo would ask for and print
// everything the server offers.)
inline std::pair<int, int> screensize() {
    int w = 0, h = 0;
    waitfor([&] {
        const std::string info = run({"xdotool", "getdisplaygeometry"});
        if (std::sscanf(info.c_str(), "%d %d", &w, &h) != 2) w = h = 0;
        return w > 0 && h > 0;
    });
    return {w, h};
}

// A small window manager on the test's X server for as long as it lives, so that windows are
// stacked, focused, minimised and brought back as on a teacher's desktop. openbox names itself
// on the root window before it takes over the windows that map: a window mapped in between stays
// unmanaged and never gets the focus. The command it runs once its start-up is done leaves a mark
// in a folder of its own, and only then is it ready.
struct windowmanager {
    QTemporaryDir folder;
    QProcess process;
    windowmanager() {
        process.start("openbox", {"--sm-disable", "--startup", "touch " + mark()});
        process.waitForStarted(5000);
        // Up to a minute on a loaded machine.
        waitfor([this] { return ready(); }, 60s);
    }
    ~windowmanager() {
        process.terminate();
        if (!process.waitForFinished(5000)) process.kill();
        process.waitForFinished(3000);
    }
    windowmanager(const windowmanager&) = delete;
    windowmanager& operator=(const windowmanager&) = delete;
    QString mark() const { return folder.filePath("started"); }
    bool ready() const {
        return QFile::exists(mark()) &&
               run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos;
    }
};

// An X server of the test's own (Xvfb, its display number read through -displayfd), for a test
// that ends the server itself. While it lives the X tools of this file and the programs the
// test starts use it: DISPLAY is set to it and put back when it goes. Servers of runs side by
// side (`shared` false) leave DISPLAY alone: each run names its server to what it starts.
struct ownxserver {
    QProcess process;
    std::string display; // ":N"; empty when the server did not come up
    const bool setsdisplay;
    const bool wasset = qEnvironmentVariableIsSet("DISPLAY");
    const QByteArray before = qgetenv("DISPLAY");
    explicit ownxserver(const QString& screen = "1920x1080x24", bool shared = true) : setsdisplay(shared) {
        process.start("Xvfb", {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"});
        if (!process.waitForStarted(10000)) return;
        if (!waitfor([&] { return process.canReadLine() || process.waitForReadyRead(50); }, 20s)) return;
        display = ":" + process.readLine().trimmed().toStdString();
        if (setsdisplay) qputenv("DISPLAY", QByteArray::fromStdString(display));
    }
    ~ownxserver() {
        end(SIGKILL);
        process.waitForFinished(5000);
        if (!setsdisplay) return;
        if (wasset)
            qputenv("DISPLAY", before);
        else
            qunsetenv("DISPLAY");
    }
    ownxserver(const ownxserver&) = delete;
    ownxserver& operator=(const ownxserver&) = delete;
    bool ok() const { return !display.empty(); }
    // Ends the server by a signal, by its pid.
    void end(int signal) {
        if (process.state() != QProcess::NotRunning) ::kill(pid_t(process.processId()), signal);
    }
};

} // namespace xtools
