// The board started the way scripts/run starts it (the script itself, its installing and building
// left to stand-ins, the build's own program), and by hand: with no session bus around it gets one
// of its own, and when the script or the program is asked to end, the program ends in order and
// nothing it or the script started outlives them, the bus included. Every process that loses its parent meanwhile comes to
// the test (a reaper for its descendants), so none can slip away.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QProcess>
#include <QString>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// The program the started copy runs: the script, set before the start.
static QString runscript;
#define VIMRANO_PROGRAM runscript
#include "support/programends.h"
#include "support/fakebus.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace xtools;

namespace {

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct child {
    pid_t pid;
    std::string command; // its arguments, blanks between
};

// This process's children that are still running (not the ones in `mine`); the ones that ended
// as orphans are reaped.
std::vector<child> children(const std::vector<pid_t>& mine = {}) {
    std::vector<child> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        if (std::find(mine.begin(), mine.end(), pid) != mine.end()) continue;
        const std::string stat = slurp(entry.path() / "stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2 || parent != getpid()) continue;
        if (state == 'Z') {
            waitpid(pid, nullptr, WNOHANG);
            continue;
        }
        std::string command = slurp(entry.path() / "cmdline");
        for (char& c : command)
            if (c == '\0') c = ' ';
        out.push_back({pid, command});
    }
    return out;
}

std::string listed(const std::vector<child>& list) {
    std::string s;
    for (const child& c : list) s += std::to_string(c.pid) + " " + c.command + "\n";
    return s;
}

std::string environmentof(pid_t pid, const std::string& name) {
    const std::string environ = slurp("/proc/" + std::to_string(pid) + "/environ");
    for (std::size_t at = 0; at < environ.size();) {
        const std::size_t end = std::min(environ.find('\0', at), environ.size());
        if (environ.compare(at, name.size() + 1, name + "=") == 0) return environ.substr(at + name.size() + 1, end - at - name.size() - 1);
        at = end + 1;
    }
    return "";
}

std::string exeof(pid_t pid) {
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
}

// A copy of scripts/run in a folder of its own, with stand-ins for scripts/setup beside it and
// for cmake on the PATH: it starts the program of this build tree as it starts its own.
struct runcopy : tempfolder {
    runcopy() {
        fs::create_directories(path / "scripts");
        fs::create_directories(path / "bin");
        fs::copy_file(RUN_SCRIPT, path / "scripts/run");
        for (const fs::path& stand : {path / "scripts/setup", path / "bin/cmake"}) {
            std::ofstream(stand) << "#!/bin/sh\nexit 0\n";
            fs::permissions(stand, fs::perms(0755));
        }
    }
};

} // namespace

// Without a session bus (none named, none in the runtime folder) and beside the test's own bus
// named in the environment: the board shows with a bus that answers, then the script's end
// signal ends it in order with status 0, and within a generous bound no process that the run
// started is left.
TEST(runscript, nothingoutlivestheboardasessionbusincluded) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    for (const bool desktopbus : {false, true}) {
        SCOPED_TRACE(desktopbus ? "a session bus named" : "no session bus");
        ASSERT_EQ(listed(children()), "") << "processes of the test's before the run";
        QProcess bus;
        std::string address;
        if (desktopbus) {
            bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
            ASSERT_TRUE(bus.waitForStarted(10000));
            for (int i = 0; i < 300 && !bus.canReadLine(); ++i) bus.waitForReadyRead(100);
            ASSERT_TRUE(bus.canReadLine()) << "the test's bus gave no address";
            address = bus.readLine().trimmed().toStdString();
        }
        std::vector<pid_t> mine;
        if (desktopbus) mine.push_back(pid_t(bus.processId()));
        // Whatever the row ends with, nothing of its run stays for the next.
        struct leftoversended {
            const std::vector<pid_t>& mine;
            ~leftoversended() {
                for (const child& c : children(mine)) {
                    ::kill(c.pid, SIGKILL);
                    waitpid(c.pid, nullptr, 0);
                }
            }
        } ended{mine};
        runcopy copy;
        programhome home("LANG=English\r\nNOSPLASHSCREEN=-1\r\nNOMINI=2\r\n");
        runscript = QString::fromStdString((copy.path / "scripts/run").string());
        const char* path = std::getenv("PATH");
        {
            program p(home, {{"VIMRANO_BUILD", VIMRANO_BUILD_TREE},
                             {"PATH", QString::fromStdString((copy.path / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"))},
                             {"DBUS_SESSION_BUS_ADDRESS", desktopbus ? QString::fromStdString(address) : QString()}});
            ASSERT_TRUE(waitfor([&] { return windowofsize(sw, sh).has_value(); }, 60s)) << diagnosis(p);
            ASSERT_TRUE(waitfor([&] { return keyboardsof(home.runtime()).size() == 1; }, 60s)) << diagnosis(p);
            // The board itself: the script's own process, or its child.
            const pid_t script = pid_t(p.process.processId());
            const std::string board = fs::canonical(std::string(VIMRANO_BUILD_TREE) + "/apps/vimrano/vimrano").string();
            pid_t vimrano = exeof(script) == board ? script : 0;
            for (const auto& entry : fs::directory_iterator("/proc")) {
                const std::string name = entry.path().filename().string();
                if (vimrano || name.find_first_not_of("0123456789") != std::string::npos) continue;
                const std::string stat = slurp(entry.path() / "stat");
                int parent = 0;
                char state = 0;
                if (std::sscanf(stat.c_str() + stat.rfind(')') + 1, " %c %d", &state, &parent) == 2 && parent == script &&
                    exeof(std::stoi(name)) == board)
                    vimrano = std::stoi(name);
            }
            ASSERT_GT(vimrano, 0) << "the script did not start the build's program";
            // The script is the test's own child.
            mine.push_back(script);
            const std::string used = environmentof(vimrano, "DBUS_SESSION_BUS_ADDRESS");
            if (desktopbus) {
                // The desktop's bus is the program's, and the script started none besides it.
                EXPECT_EQ(used, address);
                EXPECT_EQ(vimrano, script) << "the script stays beside the program";
                EXPECT_EQ(listed(children(mine)), "") << "the script started a process beside the program";
            } else {
                // The bus started for the run is the program's, and it answers there.
                const std::vector<child> started = children(mine);
                EXPECT_EQ(started.size(), 1u) << listed(started);
                EXPECT_TRUE(!started.empty() && started.front().command.rfind("dbus-daemon ", 0) == 0) << listed(started);
                EXPECT_FALSE(used.empty());
                const std::string answer =
                    run({"dbus-send", "--bus=" + QString::fromStdString(used), "--print-reply", "--dest=org.freedesktop.DBus",
                         "/org/freedesktop/DBus", "org.freedesktop.DBus.GetId"});
                EXPECT_NE(answer.find("string \""), std::string::npos) << "the program's bus " << used << " does not answer";
            }
            EXPECT_EQ(p.errors().find("does not answer"), std::string::npos) << p.errors();
            std::this_thread::sleep_for(500ms);
            ::kill(script, SIGTERM);
            expectorderlyend(p, home);
        }
        // What the run started ends with it (a service the bus started may take a moment to see
        // its bus gone).
        const bool none = waitfor([&] { return children(mine).empty(); }, 30s);
        const std::vector<child> left = children(mine);
        EXPECT_TRUE(none) << "outlived the run:\n" << listed(left);
        if (desktopbus) {
            bus.terminate();
            bus.waitForFinished(10000);
        }
    }
}

// The board started by hand on an X display with no session bus (none named, none in the runtime
// folder, none registered for the display), where the bus library's autolaunch would start one
// through dbus-launch that stays with the display after the program: the program has a bus of
// its own, which answers, which the board is on and which the keyboard program it started uses
// too. Whether one SIGTERM ends it in order or it is killed, within a generous bound no process
// it started is left, and no bus was left registered for the display.
TEST(barestart, nothingtheprogramstartedoutlivesitasessionbusincluded) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    ASSERT_EQ(::access("/usr/bin/dbus-launch", X_OK), 0) << "no dbus-launch: scripts/setup tests installs it";
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    runscript = QString::fromStdString(fs::canonical(std::string(VIMRANO_BUILD_TREE) + "/apps/vimrano/vimrano").string());
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "one SIGTERM");
        ASSERT_EQ(listed(children()), "") << "processes of the test's before the run";
        std::vector<pid_t> mine;
        struct leftoversended {
            const std::vector<pid_t>& mine;
            ~leftoversended() {
                for (const child& c : children(mine)) {
                    ::kill(c.pid, SIGKILL);
                    waitpid(c.pid, nullptr, 0);
                }
            }
        } ended{mine};
        programhome home("LANG=English\r\nNOSPLASHSCREEN=-1\r\nNOMINI=2\r\n");
        std::string address;
        {
            program p(home, {{"DBUS_SESSION_BUS_ADDRESS", QString()}});
            ASSERT_TRUE(waitfor([&] { return windowofsize(sw, sh).has_value(); }, 60s)) << diagnosis(p);
            std::vector<pid_t> keyboards;
            ASSERT_TRUE(waitfor([&] { return (keyboards = keyboardsof(home.runtime())).size() == 1; }, 60s))
                << diagnosis(p);
            const pid_t vimrano = pid_t(p.process.processId());
            mine.push_back(vimrano);
            // The program's own bus: the keyboard program was started with its address, the board
            // is on it, and it answers there.
            address = environmentof(keyboards.front(), "DBUS_SESSION_BUS_ADDRESS");
            EXPECT_EQ(address.rfind("unix:", 0), 0u) << "the keyboard program's bus: " << address << "\n" << p.errors();
            EXPECT_EQ(p.errors().find("session bus"), std::string::npos) << p.errors();
            if (address.rfind("unix:", 0) == 0) {
                const std::string answer =
                    run({"dbus-send", "--bus=" + QString::fromStdString(address), "--print-reply",
                         "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"});
                EXPECT_NE(answer.find("string \":"), std::string::npos) << "the program's bus does not answer";
                EXPECT_TRUE(waitfor(
                    [&] {
                        const std::vector<pid_t> on = busclients(address);
                        return std::find(on.begin(), on.end(), vimrano) != on.end();
                    },
                    20s))
                    << "the board is not on its bus";
            }
            // Nothing was registered for the display, nor left the program.
            EXPECT_EQ(listed(children(mine)), "") << "started beside the program";
            if (killed) {
                p.process.kill();
                EXPECT_TRUE(p.process.waitForFinished(10000));
            } else {
                std::this_thread::sleep_for(500ms);
                p.process.terminate();
                expectorderlyend(p, home);
            }
        }
        // What the program started ends with it (a service its bus started may take a moment to
        // see its bus gone).
        const bool none = waitfor([&] { return children(mine).empty(); }, 30s);
        EXPECT_TRUE(none) << "outlived the program:\n" << listed(children(mine));
        if (!address.empty()) {
            const std::string answer = run({"dbus-send", "--bus=" + QString::fromStdString(address), "--print-reply",
                                            "--reply-timeout=5000", "--dest=org.freedesktop.DBus",
                                            "/org/freedesktop/DBus", "org.freedesktop.DBus.GetId"});
            EXPECT_EQ(answer.find("string \""), std::string::npos) << "the program's bus still answers";
        }
    }
}
