// The statistics window's long work in the real program on a real X server, on a data file of
// 790,000 rows kept from the last run: its first read, and each long analysis (linear regression
// and correlation, five numbers, a sort, a histogram, the Wilcoxon test). The window's thread never
// works longer than a quarter of a second without taking its events (by its own processor clock)
// at any moment, and a probe sends the window manager's ping all along and sees it answered. The
// system's end signal comes at several moments of each task: the program ends as a quit ends it,
// by itself with status 0, the clean-end mark set, the board with its last stroke written, and
// the data file either as it was or whole (the same rows, sorted ones in their new order), with
// nothing half-written left beside it.
#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <utility>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/bigdatatext.h"
#include "support/keyboardprocesses.h"
#include "support/loopworkprobe.h"
#include "support/programhome.h"
#include "support/programends.h"
#include "support/progress.h"
#include "support/rowsapart.h"
#include "support/runningprogram.h"
#include "support/xtools.h"

// Last: the X library's macros name nothing of the above.
#include "support/pingprobe.h"
#include "support/xscreenshot.h"
// The program's windows are looked for in the test's own process: an xdotool run for each look
// forks this process and walks the server's windows, and the wait for the window looks often.
#include "support/xwindows.h"

namespace {

using namespace std::chrono_literals;
using namespace xtools;

constexpr int datarows = 790000;
using datarow = std::array<double, 5>;

// The rows: an even step in the first column (class midpoints for a histogram), frequencies in
// the second, numbers to sort, pair and plot in the others.
const std::string& datatext() {
    static const std::string text = bigdatatext(datarows, [](int r) { return r; });
    return text;
}

// Row r's numbers as a reader of the data text takes them: the second column's decimal text
// read as a reader reads it.
datarow rowof(int r) {
    static const std::vector<double> decimals = [] {
        std::vector<double> d;
        for (int whole = 0; whole < 113; ++whole)
            for (int tenth = 0; tenth < 10; ++tenth)
                d.push_back(std::strtod((std::to_string(whole) + "." + std::to_string(tenth)).c_str(), nullptr));
        return d;
    }();
    return {double(r), decimals[std::size_t((r % 113) * 10 + r % 10)], double((r * 7) % 1009), double(r % 31),
            double(r % 5)};
}

// Whether a data text holds the rows of datatext() in any order: its numbers line by line
// (blanks, commas, quotes between them; a first "sep=" line left out), each row the row its
// first number names, every row once. (The first column tells the rows apart.)
bool holdsthedatarows(const std::string& text) {
    auto between = [](char c) { return c == ' ' || c == ',' || c == '"' || c == '\r' || c == '\t' || c == '\v' || c == '\f'; };
    std::vector<char> seen(std::size_t(datarows), 0);
    int rows = 0;
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at < end) {
        const char* lineend = static_cast<const char*>(std::memchr(at, '\n', std::size_t(end - at)));
        if (!lineend) lineend = end;
        const char* const line = at;
        at = lineend + 1;
        if (lineend - line >= 4 && std::memcmp(line, "sep=", 4) == 0) continue;
        datarow row{};
        std::size_t n = 0;
        for (const char* c = line; c < lineend;) {
            if (between(*c)) {
                ++c;
                continue;
            }
            const char* const cell = c;
            while (c < lineend && !between(*c)) ++c;
            if (n == row.size()) return false; // a row too long: not these data
            row[n++] = std::strtod(std::string(cell, c).c_str(), nullptr);
        }
        if (n == 0) continue;
        if (n != row.size()) return false;
        const double first = row[0];
        if (!(first >= 0 && first < datarows) || first != double(int(first))) return false;
        const int r = int(first);
        if (seen[std::size_t(r)] || row != rowof(r)) return false;
        seen[std::size_t(r)] = 1;
        ++rows;
    }
    return rows == datarows;
}

// The statistics window: the one shown window of the program besides the board, wider than
// any message.
std::optional<geometry> statwindowshown(int sw, int sh) {
    for (const geometry& g : programwindows())
        if (!(g.w == sw && g.h == sh) && g.w >= 900 && g.h >= 600) return g;
    return std::nullopt;
}

// A press and release at a place, back to back, with no wait after it.
void tap(int x, int y) {
    run({"xdotool", "mousemove", QString::number(x), QString::number(y)});
    std::this_thread::sleep_for(100ms);
    run({"xdotool", "click", "1"});
}
enum class moment { readbegun, readdone, task };

// A task of the statistics window, and the window's fields as the last run left them for it.
struct stattask {
    const char* what;
    const char* fields;
    int panel;    // the panel the task's button is on: 0 analyse, 1 tests; -1 the first read
    QPoint button; // the task's button on its panel, from the panel's corner
};

// The button that shows a panel, from the corner of the panel shown at the window's start.
QPoint panelbutton(int panel) { return panel == 0 ? QPoint(56 + 24, 642 + 16) : QPoint(108 + 26, 642 + 16); }

// The panels' corner in the window: after the left bar and the data text box, below the
// caption bar.
const QPoint panelcorner(34 + 377, 28);
constexpr int panelwidth = 165, panelheight = 681;

// The screen as shown now, kept for a reviewer under the name given; taken in this process (a
// program of its own for each shot is a toolkit start under the sanitizers).
QImage grab(const std::string& name) {
    const char* dir = std::getenv("VIMRANO_SCREENS");
    const std::string folder = dir ? dir : "/tmp";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return screenshot(folder + "/" + name);
}

// For each moment: the program started on a home with the large data file kept from the last
// run, a stroke on the board, the statistics window opened from the panel; the task's button
// pressed once the window shows; the signal `after` the moment.
void endatmoments(const stattask& t, std::initializer_list<std::pair<moment, std::chrono::milliseconds>> moments) {
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    const int panelheight = 101, px = int(sw * 0.02), py = int(sh * 0.98 - panelheight);
    const QPoint statbutton(px + 350 + 18, py + 28 + 18);
    const std::filesystem::path datafile = std::filesystem::path("Vimrano") / "laststatdata.txt";
    ASSERT_TRUE(holdsthedatarows(datatext()));
    // Each moment a row of its own: the build splits the rows over runs of their own, so that the
    // program's starts and long reads of all of them on a loaded machine do not meet one run's
    // timeout.
    const std::vector<std::pair<moment, std::chrono::milliseconds>> rows(moments);
    const auto [share, shares] = rowshare();
    ASSERT_GT(shares, share);
    for (std::size_t row = share; row < rows.size(); row += shares) {
        const auto& [when, after] = rows[row];
        SCOPED_TRACE(std::string(t.what) + ", the signal " + std::to_string(after.count()) + " ms after " +
                     (when == moment::readbegun ? "the read began"
                      : when == moment::readdone ? "the file was read"
                                                 : "the click"));
        programhome home(std::string("LANG=English\r\nNOSPLASHSCREEN=-1\r\nNOMINI=2\r\n") + t.fields);
        std::ofstream(home.path / datafile, std::ios::binary) << datatext();
        const std::string dataversion = fileversion(home.path / datafile);
        program p(home);
        const pid_t pid = pid_t(p.process.processId());
        // The start is waited for while the program works, however long a crowded machine makes it.
        ASSERT_TRUE(progress::waitwhileworking(pid, [&] { return windowofsize(sw, sh).has_value(); })) << diagnosis(p);
        ASSERT_TRUE(waitfor([&] { return keyboardsof(home.runtime()).size() == 1; }, 30s)) << diagnosis(p);
        std::this_thread::sleep_for(1000ms);
        strokeacross(500, 760, 300, 40);
        std::this_thread::sleep_for(300ms);
        pingprobe probe(windowofsize(sw, sh)->id);
        ASSERT_TRUE(probe.ok());
        ASSERT_TRUE(waitfor([&] { return probe.answered() > 3; }));
        loopworkprobe work(p.loopworkfile(), p.process.processId());
        ASSERT_TRUE(work.ok()) << "no figures of the window thread's work\n" << diagnosis(p);
        probe.reset();
        const long long readbefore = bytesread(pid);
        tap(statbutton.x(), statbutton.y());
        // The read and the window are waited for while the program works on them (a crowded
        // machine gives it its processor time late, not less of it).
        progress::watch working(pid);
        // Bytes read are looked at every 5 ms (a file of the process's own); the shown window
        // every 25 ms, each look a walk over the server's windows that the server answers
        // beside the ping.
        auto until = [&](const std::function<bool()>& holds, std::chrono::milliseconds every = 5ms) {
            while (!holds() && working.working()) std::this_thread::sleep_for(every);
            return holds();
        };
        if (when == moment::readbegun) {
            ASSERT_TRUE(until([&] { return bytesread(pid) > readbefore + (1 << 20); })) << diagnosis(p);
        } else if (when == moment::readdone) {
            ASSERT_TRUE(until([&] { return bytesread(pid) >= readbefore + (long long)datatext().size(); }))
                << diagnosis(p);
        } else {
            std::optional<geometry> stat;
            ASSERT_TRUE(until([&] { return (stat = statwindowshown(sw, sh)).has_value(); }, 25ms))
                << "no statistics window\n" << diagnosis(p);
            std::cout << "figure: " << t.what << ", the first show: the window's thread worked at most "
                      << work.longest().count() << " ms without taking its events, longest unanswered ping "
                      << probe.longest().count() << " ms\n";
            EXPECT_LT(work.longest(), workbound) << "during the first read";
            std::this_thread::sleep_for(500ms);
            const QPoint corner = QPoint(stat->x, stat->y) + panelcorner;
            const QRect panelplace(corner, QSize(panelwidth, panelheight));
            const QImage editpanel = grab("statlongwork-editpanel.png").copy(panelplace);
            const QPoint panel = corner + panelbutton(t.panel);
            tap(panel.x(), panel.y());
            std::this_thread::sleep_for(700ms);
            // The press showed the task's panel: a press that met no button would leave the edit
            // panel, whose buttons (classifying among them) the task's press would meet.
            ASSERT_NE(grab("statlongwork-taskpanel.png").copy(panelplace), editpanel)
                << "the press on the panel's button showed no other panel";
            probe.reset();
            work.reset();
            tap(corner.x() + t.button.x(), corner.y() + t.button.y());
        }
        std::this_thread::sleep_for(after);
        // The probe stops before the window goes with the program.
        probe.stop();
        const auto unanswered = probe.longest();
        const auto longestwork = work.longest();
        EXPECT_GT(probe.answered(), 0);
        EXPECT_LT(longestwork, workbound) << "the window's thread held its events back";
        const auto signalled = std::chrono::steady_clock::now();
        ::kill(pid, SIGTERM);
        ASSERT_TRUE(p.process.waitForFinished(60000)) << "the signal did not end the program\n" << diagnosis(p);
        const auto ended = std::chrono::steady_clock::now();
        std::cout << "figure: " << t.what << ", signal " << after.count() << " ms in: the window's thread worked at most "
                  << longestwork.count() << " ms without taking its events, longest unanswered ping "
                  << unanswered.count() << " ms, ended "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(ended - signalled).count()
                  << " ms after the signal\n";
        EXPECT_EQ(p.process.exitStatus(), QProcess::NormalExit) << "the signal itself ended the program";
        EXPECT_EQ(p.process.exitCode(), 0);
        const std::string ini = readfile((home.path / "Vimrano" / "Vimrano.ini").string());
        EXPECT_NE(ini.find("ABEND=0\r\n"), std::string::npos) << ini;
        EXPECT_TRUE(waitfor([&] { return keyboardsof(home.runtime()).empty(); }))
            << "the keyboard program outlived the end";
        expectboardkept(home, sw, sh);
        if (fileversion(home.path / datafile) != dataversion) {
            const std::string written = readfile((home.path / datafile).string());
            EXPECT_TRUE(holdsthedatarows(written))
                << "the data file was written with other rows than it held: " << written.size()
                << " bytes, starting\n" << written.substr(0, 300);
        }
        // Nothing half-written beside the data file.
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(home.path / "Vimrano", ec)) {
            const std::string name = e.path().filename().string();
            EXPECT_TRUE(name.rfind("laststatdata", 0) != 0 || name == "laststatdata.txt") << name;
        }
        const std::string errors = p.errors();
        EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("ERROR: AddressSanitizer"), std::string::npos) << errors;
    }
}

} // namespace

TEST(statlongwork, thefirstread) {
    endatmoments({"the first read", "", -1, {}},
                 {{moment::readbegun, 0ms}, {moment::readdone, 300ms}, {moment::readdone, 2000ms}});
}

TEST(statlongwork, linearregressionandcorrelation) {
    endatmoments({"linear regression and correlation", "s.13=1\r\ns.14=3\r\n", 0, {4 + 78, 183 + 16}},
                 {{moment::task, 300ms}, {moment::task, 2000ms}});
}

TEST(statlongwork, fivenumbers) {
    endatmoments({"the five-number analysis", "s.13=3\r\n", 0, {4 + 38, 111 + 16}},
                 {{moment::task, 300ms}, {moment::task, 1500ms}});
}

TEST(statlongwork, sort) {
    endatmoments({"the sort", "s.13=3\r\n", 0, {4 + 38, 84 + 12}}, {{moment::task, 300ms}, {moment::task, 2500ms}});
}

TEST(statlongwork, histogram) {
    endatmoments({"the histogram", "s.13=1\r\ns.14=2\r\n", 0, {4 + 78, 456 + 16}},
                 {{moment::task, 300ms}, {moment::task, 1500ms}});
}

TEST(statlongwork, wilcoxon) {
    endatmoments({"the Wilcoxon test", "s.04=5\r\ns.15=3\r\ns.17=4\r\n", 1, {4 + 78, 239 + 12}},
                 {{moment::task, 300ms}, {moment::task, 1500ms}});
}
