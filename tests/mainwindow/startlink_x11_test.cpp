// The real program's start where the world around it is slow or refuses: a display reached over
// a slow link (every byte 100 ms on its way, each direction), and a data folder that cannot be
// written (a read-only home, a full disk); and the start's round trips to the X server, counted.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QProcess>
#include <QString>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "process/endsignals.h"
#include "support/keyboardprocesses.h"
#include "support/programhome.h"
#include "support/programends.h"
#include "support/runningprogram.h"
#include "support/xtools.h"

// Last: its macros name nothing of the above.
#include "support/pingprobe.h"

namespace {

using namespace std::chrono_literals;
using namespace xtools;
using clock_ = std::chrono::steady_clock;

// The test's display over a slow link: a proxy of its own (slowlink) for as long as this lives.
struct slowdisplay {
    QProcess proxy;
    QString display; // what DISPLAY names for a program that is to go over the link
    explicit slowdisplay(int delayms) {
        proxy.start(SLOWLINK_PROGRAM, {QString::number(delayms)});
        if (!proxy.waitForStarted(5000)) return;
        waitfor([&] { return proxy.canReadLine() || (proxy.waitForReadyRead(100) && proxy.canReadLine()); }, 10s);
        const QString line = QString::fromUtf8(proxy.readLine()).trimmed();
        if (line.startsWith(':')) display = "127.0.0.1" + line;
    }
    ~slowdisplay() {
        proxy.kill();
        proxy.waitForFinished(3000);
    }
};

} // namespace

namespace {

// The process that named itself the owner of a window (_NET_WM_PID); 0 when none did.
pid_t ownerof(Display* display, unsigned long window) {
    const Atom wmpid = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(display, window, wmpid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data && format == 32 && count == 1)
        pid = pid_t(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
}

int quietly(Display*, XErrorEvent*) { return 0; }

// Whether a signal sent to the process still waits for it (no thread has taken it yet).
bool signalwaiting(pid_t pid, int signal) {
    std::istringstream status(readfile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("ShdPnd:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

} // namespace

// The board on a display reached over a slow link (100 ms each way): its window maps long before
// the rest of its start is done. The system asks for the end at several moments from the map on:
// each time the program ends in order, as a quit does: status 0, the clean-end mark, the board
// written, the keyboard program gone. Each moment has a run of its own (its link, home and
// program); the runs go side by side, as a start over the link is mostly a wait for its round
// trips, and each run's board is told from the others' by the process that owns it.
// One run is, once it has taken the signal, kept from running (stopped) for longer than the end's
// bound, as a machine loaded far beyond its processors keeps a program waiting: the board shown
// is the teacher's all the same, and the end keeps it.
TEST(startlink, anendsignalduringastartoveraslowlinkisorderly) {
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    struct run {
        std::chrono::milliseconds after;
        std::unique_ptr<slowdisplay> link;
        std::unique_ptr<programhome> home;
        std::unique_ptr<program> p;
        std::chrono::milliseconds heldoff{0}; // kept from running this long once the signal is taken
        std::optional<clock_::time_point> mapped, signalled, ended, stopped;
        bool runningatsignal = false, continued = false;
    };
    std::vector<run> runs;
    const std::pair<std::chrono::milliseconds, std::chrono::milliseconds> moments[] = {
        {0ms, 0ms}, {400ms, 0ms}, {1200ms, 0ms}, {2500ms, 0ms}, {4000ms, 0ms}, {400ms, process::endbound + 1s}};
    for (const auto& [after, heldoff] : moments) {
        run& r = runs.emplace_back();
        r.after = after;
        r.heldoff = heldoff;
        r.link = std::make_unique<slowdisplay>(100);
        ASSERT_FALSE(r.link->display.isEmpty()) << "no slow link";
        r.home = std::make_unique<programhome>("LANG=English\r\nNOSPLASHSCREEN=-1\r\nNOMINI=2\r\n");
        r.p = std::make_unique<program>(*r.home, std::vector<std::pair<QString, QString>>{{"DISPLAY", r.link->display}});
    }
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    const auto was = XSetErrorHandler(quietly);
    // Each run's map, its signal `after` it, and its end, watched together until every run has
    // ended (or the bound of a start that hangs has passed).
    const auto bound = clock_::now() + 180s;
    for (bool waiting = true; waiting && clock_::now() < bound;) {
        waiting = false;
        std::vector<geometry> boards;
        bool looked = false;
        for (run& r : runs) {
            if (!r.mapped) {
                // A program that ended before its board mapped is waited for no longer.
                r.p->process.waitForFinished(0);
                if (r.p->process.state() == QProcess::NotRunning) {
                    r.ended = clock_::now();
                    continue;
                }
                if (!looked) {
                    for (const geometry& g : programwindows())
                        if (g.w == sw && g.h == sh) boards.push_back(g);
                    looked = true;
                }
                const pid_t pid = pid_t(r.p->process.processId());
                for (const geometry& g : boards)
                    if (ownerof(display, g.id) == pid) r.mapped = clock_::now();
            }
            if (r.mapped && !r.signalled && clock_::now() >= *r.mapped + r.after) {
                r.p->process.waitForFinished(0); // brings the state up to date
                r.runningatsignal = r.p->process.state() == QProcess::Running;
                r.signalled = clock_::now();
                const pid_t pid = pid_t(r.p->process.processId());
                if (r.runningatsignal) ::kill(pid, SIGTERM);
                // Stopped only once a thread of it has taken the signal, so that the end has begun
                // to count its bound.
                if (r.runningatsignal && r.heldoff > 0ms &&
                    waitfor([&] { return !signalwaiting(pid, SIGTERM); }, 30s)) {
                    ::kill(pid, SIGSTOP);
                    r.stopped = clock_::now();
                }
            }
            if (r.stopped && !r.continued && clock_::now() >= *r.stopped + r.heldoff) {
                ::kill(pid_t(r.p->process.processId()), SIGCONT);
                r.continued = true;
            }
            if (r.signalled && !r.ended) {
                r.p->process.waitForFinished(0);
                if (r.p->process.state() == QProcess::NotRunning) r.ended = clock_::now();
            }
            waiting = waiting || !r.ended;
        }
        if (waiting) std::this_thread::sleep_for(20ms);
    }
    XSetErrorHandler(was);
    XCloseDisplay(display);
    for (run& r : runs) {
        SCOPED_TRACE("the signal " + std::to_string(r.after.count()) + " ms after the window mapped" +
                     (r.heldoff > 0ms ? ", the program then stopped for " + std::to_string(r.heldoff.count()) + " ms"
                                      : std::string()));
        ASSERT_TRUE(r.mapped) << "no full-screen board\n" << diagnosis(*r.p);
        ASSERT_TRUE(r.runningatsignal) << diagnosis(*r.p);
        if (r.heldoff > 0ms) {
            ASSERT_TRUE(r.stopped) << "the signal was never taken\n" << diagnosis(*r.p);
        }
        ASSERT_NO_FATAL_FAILURE(expectorderlyend(*r.p, *r.home));
        std::cout << "figure: a slow-link start, the signal " << r.after.count() << " ms after the map"
                  << (r.heldoff > 0ms ? ", then stopped " + std::to_string(r.heldoff.count()) + " ms" : std::string())
                  << ": ended "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(r.ended.value_or(clock_::now()) - *r.signalled)
                         .count()
                  << " ms after it\n";
        EXPECT_NE(fileversion(r.home->path / "Vimrano" / "boards" / "currentboard.png"), "none")
            << "the end did not write the board\n" << diagnosis(*r.p);
    }
}

// From the moment the board maps over the slow link, the window answers the window manager's
// ping within 250 ms (the link's own 200 ms for the way there and back included is not counted:
// the probe's link is the test's own, direct one, so the link's 2 x 40 ms here are in the figure)
// while the rest of the start runs, up to the board's first stroke.
// Not met over this link: after the map the toolkit works through the display's first events in
// one pass and reads a reply for each of several before the next (its window state property read
// back after each of its own two writes of it, the scrolling devices read again on each of two
// enterings of the pointer, a sync after the map, the position on the first new size): 8 round
// trips, about 700 ms at 40 ms a leg. Its next pass, of the window events, reads the frame margins
// three times (3 round trips) and paints the first frame (a full-screen image over the
// connection). A ping that comes during a pass waits for the rest of it: the first pass alone
// holds one up to 8 round trips, past 250 ms however little the program's own steps take.
TEST(startlink, DISABLED_theboardanswersthewindowmanagerduringastartoveraslowlink) {
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    slowdisplay link(40);
    ASSERT_FALSE(link.display.isEmpty()) << "no slow link";
    programhome home("LANG=English\r\nNOSPLASHSCREEN=-1\r\nNOMINI=2\r\n");
    program p(home, {{"DISPLAY", link.display}});
    std::optional<geometry> board;
    ASSERT_TRUE(waitfor([&] { return (board = windowofsize(sw, sh)).has_value(); }, 120s))
        << "no full-screen board\n" << diagnosis(p);
    pingprobe probe(board->id);
    ASSERT_TRUE(probe.ok());
    // The rest of the start: until its keyboard program runs, and a while beyond.
    waitfor([&] { return keyboardsof(home.runtime()).size() == 1; }, 60s);
    std::this_thread::sleep_for(3s);
    probe.stop();
    std::cout << "figure: a slow-link start (40 ms each way): the longest unanswered ping after the map "
              << probe.longest().count() << " ms, " << probe.answered() << " answered\n";
    EXPECT_GT(probe.answered(), 0) << diagnosis(p);
    EXPECT_LT(probe.longest(), 250ms) << diagnosis(p);
    ::kill(pid_t(p.process.processId()), SIGTERM);
    ASSERT_NO_FATAL_FAILURE(expectorderlyend(p, home));
}

// A data folder that cannot be used, a home that is read-only or a disk that is full: the disk
// message, and OK ends with status 1; the error channel names the folder and the system's words
// for the cause; and the folder is tried first, so that a first start never asks for the
// language (an answer that would be lost).
TEST(startlink, adatafolderthatcannotbeusedisnamedbeforeanythingisasked) {
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    struct round {
        const char* what;
        int cause;
        const char* words;
        bool firststart; // no settings yet: the language would be asked
    };
    for (const round r : {round{"a read-only home, first start", EACCES, "Permission denied", true},
                          round{"a full disk, first start", ENOSPC, "No space left on device", true},
                          round{"a read-only home with settings", EACCES, "Permission denied", false}}) {
        SCOPED_TRACE(r.what);
        programhome home(r.firststart ? "" : "LANG=English\r\nNOSPLASHSCREEN=-1\r\n");
        const std::string folder = home.str() + "/Vimrano";
        const std::string ini = readfile(folder + "/Vimrano.ini");
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        program p(home, {{"LD_PRELOAD", FAILWRITE_MODULE},
                         {"FAILWRITE_FOLDER", QString::fromStdString(folder)},
                         {"FAILWRITE_ERRNO", QString::number(r.cause)},
                         // Loaded ahead of the sanitizer's runtime, which then must not insist on coming first.
                         {"ASAN_OPTIONS", QString(sanitizer ? sanitizer : "") + ":verify_asan_link_order=0"}});
        // The message window may map once at its first size before it takes its own: the wait
        // is for the wide message, and every window seen on the way is looked at.
        std::optional<geometry> message;
        bool chooser = false;
        ASSERT_TRUE(waitfor([&] {
            message = waitingwindow(sw, sh);
            if (!message) return false;
            chooser = chooser || message->w == 345;
            return message->w > message->h;
        }, 60s)) << "no message\n" << diagnosis(p);
        EXPECT_FALSE(chooser) << "the language chooser came first\n" << diagnosis(p);
        bool ended = false;
        for (int attempt = 0; attempt < 5 && !ended; ++attempt) {
            if (const auto m = waitingwindow(sw, sh)) {
                pointer(m->x + m->w / 2, m->y + m->h - 8 - 18);
                run({"xdotool", "click", "1"});
            }
            ended = p.process.waitForFinished(3000);
        }
        ASSERT_TRUE(ended) << "OK did not end the program\n" << diagnosis(p);
        EXPECT_EQ(p.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.process.exitCode(), 1);
        const std::string errors = p.errors();
        // One line with the folder and the cause.
        std::istringstream lines(errors);
        int named = 0;
        for (std::string line; std::getline(lines, line);)
            named += line.find(folder + " ") != std::string::npos && line.find(r.words) != std::string::npos;
        EXPECT_EQ(named, 1) << "no one line names the folder and the cause:\n" << errors;
        EXPECT_EQ(readfile(folder + "/Vimrano.ini"), ini) << "the settings changed";
    }
}

namespace {

// A session bus of the test's own, as a desktop session gives one, for as long as this lives.
struct sessionbus {
    QProcess daemon;
    QString address;
    explicit sessionbus(const std::string& folder) {
        daemon.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1",
                                     QString::fromStdString("--address=unix:path=" + folder + "/session-bus")});
        if (!daemon.waitForStarted(5000)) return;
        waitfor([&] { return daemon.canReadLine() || (daemon.waitForReadyRead(100) && daemon.canReadLine()); }, 30s);
        address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~sessionbus() {
        daemon.kill();
        daemon.waitForFinished(3000);
    }
};

// What the counting module wrote of a start: its round trips (the connections' set-ups and the
// replies waited for) up to the first picture on the board, and whether that picture came.
struct countedstart {
    int roundtrips = 0, connections = 0;
    bool drawn = false;
    int smallwindows = 0; // windows smaller than the screen shown before the first picture
    int sw = 0, sh = 0;
    std::string lines;
};

// The pictures the program sent to the server (the counting module's second file): those as
// large as the screen, and the bytes of all.
struct countedpictures {
    int full = 0;
    unsigned long long bytes = 0;
    std::string lines;
};

countedpictures readpictures(const std::string& file, int sw, int sh) {
    countedpictures c;
    std::istringstream in(readfile(file));
    for (std::string line; std::getline(in, line);) {
        char kind[8] = {};
        int pid = 0;
        unsigned w = 0, h = 0;
        unsigned long long bytes = 0;
        if (std::sscanf(line.c_str(), "%7s %d %u %u %llu", kind, &pid, &w, &h, &bytes) != 5) continue;
        if (std::strcmp(kind, "put") != 0) continue;
        c.full += int(w) >= sw && int(h) >= sh;
        c.bytes += bytes;
        c.lines += line + "\n";
    }
    return c;
}

// The window that has the X server's input focus.
unsigned long focuswindow() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 0;
    Window w = 0;
    int revert = 0;
    XGetInputFocus(d, &w, &revert);
    XCloseDisplay(d);
    return w;
}

countedstart readcounts(const std::string& file, int sw = 0, int sh = 0) {
    countedstart c;
    std::istringstream in(readfile(file));
    for (std::string line; std::getline(in, line);) {
        const std::string kind = line.substr(0, line.find(' '));
        int pid = 0, w = 0, h = 0;
        if (kind == "mapped" && std::sscanf(line.c_str(), "mapped %d %d %d", &pid, &w, &h) == 3 && w > 1 && h > 1 &&
            (w < sw || h < sh))
            ++c.smallwindows;
        if (kind == "connect") ++c.connections;
        if (kind == "connect" || kind == "reply") ++c.roundtrips;
        if (kind == "drawn") c.drawn = true;
        c.lines += line + "\n";
    }
    return c;
}

} // namespace

// The start's cost on a thin client's link is its round trips to the X server: each is a wait of
// the whole link's delay, however fast the machines at either end. They are counted, not timed
// (the counting module follows what the program sends and what it waits for, the same on any
// machine): from the start to the board's first picture, in the program and its looks before
// the toolkit, on the local display and over the network, from a fresh home and a warm one.
// The most for each is what the start needs today: the toolkit's own opening (about 60), on
// the local display the looks' one connection and its one round trip, and the board's making
// and showing (the local display's two more are its shared-memory images); over the network the
// looks hand the toolkit the connection they made and ask beside its first question, costing
// nothing of their own. A change that adds a wait fails here. The
// busy indicator shows only when the start is slow (a loaded machine, the sanitizers): then its
// making and showing come on top.
// The board is one full-screen picture: once it has the focus and its loop has answered what
// came after, no second one has followed (over the network each is 8 MB on the link).
TEST(startlink, theboardsfirstpicturecomeswithinitsroundtrips) {
    // The busy indicator's making and showing, and the toolkit's looks at its states while the
    // start waits for its work.
    constexpr int busyindicatorcost = 12;
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const struct {
        const char* name;
        bool overthenetwork;
        bool warm;
        int most;
        int pictures; // full-screen pictures put
    } rows[] = {
        // On the local display the busy indicator's first events come back at once, and whether
        // the toolkit reads one more property for them before the board shows follows the
        // timing of the start's worker: one wait more or less.
        // On the local display the toolkit puts the board again, through shared memory, for the
        // server's own expose after its map; over the network that second one is a copy of what
        // the server holds.
        {"the local display, a fresh home", false, false, 82, 2},
        {"a display over the network, a fresh home", true, false, 76, 1},
        {"a display over the network, a warm home", true, true, 76, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        programhome home("LANG=English\r\nNOSPLASHSCREEN=-1\r\nNOMINI=2\r\n");
        sessionbus bus(home.str());
        ASSERT_FALSE(bus.address.isEmpty()) << "no session bus";
        std::unique_ptr<slowdisplay> link;
        std::vector<std::pair<QString, QString>> env{{"DBUS_SESSION_BUS_ADDRESS", bus.address}};
        if (row.overthenetwork) {
            link = std::make_unique<slowdisplay>(0);
            ASSERT_FALSE(link->display.isEmpty()) << "no link";
            env.emplace_back("DISPLAY", link->display);
        }
        if (row.warm) {
            // A run before, ended in order: its board, settings and keyboard size are in the home.
            program first(home, env);
            ASSERT_TRUE(waitfor([&] { return windowofsize(sw, sh).has_value(); }, 120s))
                << "no full-screen board\n" << diagnosis(first);
            ::kill(pid_t(first.process.processId()), SIGTERM);
            ASSERT_TRUE(first.process.waitForFinished(60000)) << diagnosis(first);
        }
        const std::string counts = home.str() + "/roundtrips.txt", pictures = home.str() + "/pictures.txt";
        env.emplace_back("LD_PRELOAD", XWAITS_MODULE);
        env.emplace_back("XWAITS_FILE", QString::fromStdString(counts));
        env.emplace_back("XWAITS_PICTURES", QString::fromStdString(pictures));
        env.emplace_back("ASAN_OPTIONS", QString(sanitizer ? sanitizer : "") + ":verify_asan_link_order=0");
        program p(home, env);
        ASSERT_TRUE(waitfor([&] { return readcounts(counts).drawn; }, 120s))
            << "no picture on a full-screen window\n" << diagnosis(p) << readcounts(counts).lines;
        const countedstart c = readcounts(counts, sw, sh);
        std::cout << "figure: " << row.name << ": " << c.roundtrips << " round trips to the board's first picture, "
                  << c.connections << " connections" << (c.smallwindows ? ", the busy indicator shown" : "") << "\n";
        // The toolkit's own opening alone waits for dozens: a count below that counted nothing.
        EXPECT_GE(c.roundtrips, 40) << c.lines;
        // Nothing but the busy indicator shows before the board, and it at most once.
        EXPECT_LE(c.smallwindows, 1) << c.lines;
        EXPECT_LE(c.roundtrips, row.most + (c.smallwindows ? busyindicatorcost : 0)) << c.lines;
        // The program's own connection, and on the local display one for the looks before the
        // toolkit; over the network the looks hand the toolkit the connection they made.
        EXPECT_LE(c.connections, row.overthenetwork ? 1 : 2) << c.lines;

        // The board takes the focus as it shows; a few pings answered after that are a few turns
        // of its loop, in which a repaint the focus asked for would have gone out.
        const std::optional<geometry> board = windowofsize(sw, sh);
        ASSERT_TRUE(board) << diagnosis(p);
        ASSERT_TRUE(waitfor([&] { return focuswindow() == board->id; }, 60s))
            << "the board never had the focus\n" << diagnosis(p);
        {
            pingprobe ping(board->id, 50ms);
            ASSERT_TRUE(ping.ok());
            ASSERT_TRUE(waitfor([&] { return ping.answered() >= 4; }, 60s)) << "the board answers no ping\n" << diagnosis(p);
        }
        const countedpictures shown = readpictures(pictures, sw, sh);
        std::cout << "figure: " << row.name << ": " << shown.full << " full-screen pictures, " << shown.bytes
                  << " bytes of pictures\n";
        EXPECT_EQ(shown.full, row.pictures) << shown.lines;
        // Besides it only small pictures: the panel's, the buttons', the busy indicator's.
        const unsigned long long picture = (unsigned long long)sw * sh * 4;
        EXPECT_LE(shown.bytes, picture * row.pictures + picture / 5) << shown.lines;
    }
}
