// What the tests of the real program's long work and its ends share: what a failed wait shows,
// a pen stroke on the board, a file's version on the disk, what the process has read, and the
// checks of an orderly end. The test program that includes this defines VIMRANO_PROGRAM.
#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <QImage>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "support/keyboardprocesses.h"
#include "support/programhome.h"
#include "support/runningprogram.h"
#include "support/xtools.h"

// The windows on the screen and how the program stands, with its error channel: what a failed
// wait for a window shows.
inline std::string diagnosis(program& p) {
    std::string s = xtools::run({"xwininfo", "-root", "-tree"});
    p.process.waitForFinished(100);
    s += p.process.state() == QProcess::NotRunning
             ? "the program ended with " + std::to_string(p.process.exitCode()) +
                   (p.process.exitStatus() == QProcess::CrashExit ? " (crashed)" : "")
             : std::string("the program still runs");
    return s + "\nits error channel:\n" + p.errors();
}

// The program's shown window of this size; 0 for either side takes any.
inline std::optional<xtools::geometry> windowofsize(int w, int h) {
    for (const xtools::geometry& g : xtools::programwindows())
        if ((w == 0 || g.w == w) && (h == 0 || g.h == h)) return g;
    return std::nullopt;
}

// A pen stroke with the mouse from x1 to x2 along row y, in steps; the pointer then goes away
// from it. One xdotool run chains the steps with their pauses (a run of its own for each step
// costs a process start, on a loaded machine a good part of a second); the server takes them in
// order, and the row is straight, so steps a busy program takes together draw the same line.
inline void strokeacross(int x1, int x2, int y, int step = 40) {
    QStringList chain{"xdotool", "mousemove", QString::number(x1), QString::number(y), "sleep", "0.15", "mousedown", "1"};
    for (int x = x1 + step; x <= x2; x += step) chain << "mousemove" << QString::number(x) << QString::number(y) << "sleep" << "0.06";
    chain << "mouseup" << "1" << "mousemove" << "1200" << "200";
    xtools::run(chain);
}

// The file at a path as one version of it: another write replaces it with another.
inline std::string fileversion(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "none";
    return std::to_string(st.st_ino) + "/" + std::to_string(st.st_size) + "/" + std::to_string(st.st_mtim.tv_sec) +
           "." + std::to_string(st.st_mtim.tv_nsec);
}

// What the process has read so far, in bytes; -1 when it cannot be told.
inline long long bytesread(pid_t pid) {
    std::istringstream in(xtools::readfile("/proc/" + std::to_string(pid) + "/io"));
    for (std::string key; in >> key;) {
        long long value = 0;
        in >> value;
        if (key == "rchar:") return value;
    }
    return -1;
}

inline long long msince(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from).count();
}

// The program's end after a signal: by itself, status 0, the clean-end mark on the disk, no
// keyboard program left, no sanitizer report.
inline void expectorderlyend(program& p, const programhome& home) {
    ASSERT_TRUE(p.process.state() == QProcess::NotRunning || p.process.waitForFinished(30000))
        << "the signal did not end the program\n" << diagnosis(p);
    EXPECT_EQ(p.process.exitStatus(), QProcess::NormalExit) << "the signal itself ended the program\n" << diagnosis(p);
    EXPECT_EQ(p.process.exitCode(), 0) << diagnosis(p);
    const std::string ini = xtools::readfile((home.path / "Vimrano" / "Vimrano.ini").string());
    EXPECT_NE(ini.find("ABEND=0\r\n"), std::string::npos) << ini;
    EXPECT_TRUE(xtools::waitfor([&] { return keyboardsof(home.runtime()).empty(); }))
        << "the keyboard program outlived the end";
    const std::string errors = p.errors();
    EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("ERROR: AddressSanitizer"), std::string::npos) << errors;
}

// The board the program keeps on the disk is the one shown: a whole picture of the screen's size
// with the stroke strokeacross(x1, x2, y) drew on it, whether the end wrote it or a running write
// had put it there already (the end then leaves it as it is).
inline void expectboardkept(const programhome& home, int sw, int sh, int x1 = 500, int x2 = 760, int y = 300) {
    const QImage kept(QString::fromStdString((home.path / "Vimrano" / "boards" / "currentboard.png").string()));
    EXPECT_EQ(kept.size(), QSize(sw, sh)) << "the board on the disk is not whole";
    int inked = 0;
    for (int x = x1 + 20; x <= x2 - 20; ++x)
        for (int dy = -4; dy <= 4; ++dy) inked += kept.valid(x, y + dy) && qGray(kept.pixel(x, y + dy)) < 160;
    EXPECT_GT(inked, (x2 - x1 - 40) / 2) << "the stroke drawn is not on the disk";
}
