// What the calculators' tests on a real X server add to the shared X tools: the program
// installed and started in a home of its own, waiting for a window of it, typing, keys and
// screen grabs.
#pragma once
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <gtest/gtest.h>

#include "support/programhome.h"
#include "support/progress.h"
#include "support/tempfolder.h"
#include "support/windowfade.h"
#include "support/xtools.h"

namespace {

using namespace std::chrono_literals;
using namespace xtools;

// A visible window of the program that passes the test, within a generous bound.
std::optional<geometry> waitforwindow(const std::function<bool(const geometry&)>& wanted,
                                      std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        for (const geometry& g : programwindows())
            if (wanted(g)) return g;
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

// The board of the program just started: waited for while the program starts and works, however
// long a crowded machine makes its start.
std::optional<geometry> startedboard(const QProcess& program) {
    std::optional<geometry> board;
    progress::waitwhileworking(program.processId(), [&] {
        for (const geometry& g : programwindows())
            if (g.x == 0 && g.y == 0 && g.w > 1000) board = g;
        return board.has_value();
    });
    return board;
}

void type(const char* text) {
    run({"xdotool", "type", "--delay", "80", "--", text});
    std::this_thread::sleep_for(150ms);
}

void key(const char* name) {
    run({"xdotool", "key", name});
    std::this_thread::sleep_for(400ms);
}

std::string screens() {
    const char* s = std::getenv("VIMRANO_SCREENS");
    return s ? s : "/tmp";
}

// The screen as it is now. A grab a loaded machine keeps from ending within its bound is taken
// again: the file an earlier grab left under the same name is never read for this one.
QImage grab(const std::string& name) {
    const std::string file = screens() + "/" + name;
    QImage shot;
    waitfor(
        [&] {
            std::error_code ec;
            std::filesystem::remove(file, ec);
            run({SCREENGRAB_PROGRAM, QString::fromStdString(file)}, 60000);
            shot = QImage(QString::fromStdString(file));
            return !shot.isNull();
        },
        180s);
    if (shot.isNull()) ADD_FAILURE() << "no grab of the screen came for " << name;
    return shot;
}

// The program and the keyboard program side by side, as they are installed, started on the X
// server with a home of their own holding the settings given. The program never outlives the
// test, whatever fails.
struct installedprogram {
    tempfolder folder;
    programhome home;
    QProcess process;

    explicit installedprogram(const std::string& settings) : home(settings) {
        const auto programs = folder.path / "program";
        std::filesystem::create_directories(programs);
        std::filesystem::copy_file(VIMRANO_PROGRAM, programs / "vimrano");
        std::filesystem::copy_file(KOLVEX_PROGRAM, programs / "kolvex");
        std::filesystem::create_directories(screens());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", QString::fromStdString(home.str()));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(home.runtime()));
        env.insert("QT_QPA_PLATFORM", "xcb");
        // The window thread's work between its returns to the loop, for loopworkprobe.
        env.insert("VIMRANO_LOOPWORK", QString::fromStdString(loopworkfile()));
        process.setProcessEnvironment(env);
        process.setStandardErrorFile(QString::fromStdString(errorfile()));
        process.start(QString::fromStdString((programs / "vimrano").string()), {});
    }
    ~installedprogram() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
    std::string errorfile() const { return (folder.path / "errors.txt").string(); }
    std::string loopworkfile() const { return (folder.path / "loopwork").string(); }
    std::string errors() const { return readfile(errorfile()); }
    std::string settings() const { return readfile((home.path / "Vimrano" / "Vimrano.ini").string()); }
};

} // namespace

// Last: Xlib's macros clash with names of the toolkit. The waits' looks for the program's windows
// go in the test's own process, not an xdotool run each.
#include "support/xwindows.h"
