// xserverrun PROGRAM [ARGUMENTS...]
//
// Runs a test program on an X server of its own: starts Xvfb, which picks a free display
// number itself and names it through -displayfd (so that many runs may start at once), runs the
// program with DISPLAY set to it and ends the server and whatever the program left behind
// (a window manager, the program under test, its keyboard) once the program has ended. The exit
// status is the program's; a program ended by a signal ends this one by the same signal.
//
// VIMRANO_TEST_DESKTOP names a desktop to run the program on, each started once for the whole run
// and ready before the program starts (tests/support/desktops.h tells the test which one):
//   openbox  the small window manager on the Xvfb server
//   xfce     xfwm4 with its compositor, xfce4-panel and xfdesktop, on the Xvfb server
//   xfcesession  the whole Xfce session (xfce4-session, which starts xfwm4 compositing, the
//            panels, the desktop, the file manager), its programs told the session manager
//   kwin     kwin_x11 with its compositor, on the Xvfb server
//   mate     marco with its compositor and mate-panel, on the Xvfb server
//   lxqt     openbox and lxqt-panel, on the Xvfb server
//   cinnamon cinnamon in its X11 mode (its compositor drawing with Mesa's software renderer, its
//            panel), on the Xvfb server
//   gnome    GNOME Shell on Wayland, headless with one virtual monitor, in place of Xvfb: the
//            program runs on the shell's Xwayland
// Each desktop has a session bus of its own (GNOME a system bus as well), a home and a runtime
// folder in this run's temporary folder; the program is given the session bus and the desktop's
// name as a session would give them. Without it, or with "none", the server has no window manager.
//
// The program sees only the fonts the project installs (a fontconfig file of this run's own), so
// that what the toolkit lays out in its dialogs does not depend on what else the machine has.
//
// Listing the tests (--gtest_list_tests) needs no server: the program is run as it is.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

// The screen every X test was written for.
const char* const screen = "1920x1080x24";
const char* const monitor = "1920x1080";

volatile sig_atomic_t testpid = 0;

// An end asked of this process (by CTest, by a person) goes on to the test program; the servers
// and what it left are ended as after any other end of it.
void passon(int signal) {
    if (testpid > 0) ::kill(pid_t(testpid), signal);
}

void say(const std::string& text) {
    const std::string line = "xserverrun: " + text + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

// The processes whose parent is this one: the server, the test program while it runs, and
// whatever the test program left, which comes to this process as it is a subreaper.
std::vector<pid_t> children() {
    std::vector<pid_t> out;
    const std::string self = std::to_string(::getpid());
    DIR* proc = ::opendir("/proc");
    if (!proc) return out;
    while (const dirent* entry = ::readdir(proc)) {
        const pid_t pid = pid_t(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (name) state ppid ...; the name may hold spaces and parentheses.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state, ppid;
        rest >> state >> ppid;
        if (ppid == self) out.push_back(pid);
    }
    ::closedir(proc);
    return out;
}

// Reaps every child that has ended, without waiting.
void reap() {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {}
}

// Ends every remaining child: first asked, then, after a bound, killed; again for the ones that
// come to this process as their parents go. The whole end is bounded too.
void endall() {
    const auto giveup = clock_type::now() + 30s;
    for (int signal = SIGTERM; clock_type::now() < giveup;) {
        reap();
        const std::vector<pid_t> left = children();
        if (left.empty()) return;
        for (pid_t pid : left) ::kill(pid, signal);
        const auto askbound = clock_type::now() + (signal == SIGTERM ? 3s : 1s);
        while (clock_type::now() < askbound) {
            reap();
            if (children().empty()) return;
            std::this_thread::sleep_for(20ms);
        }
        signal = SIGKILL;
    }
    say("some processes the test left did not end");
}

std::string readfile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whether the process still runs (it is reaped here once it ended: it is a child of this one).
bool running(pid_t pid) { return pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0; }

// Polls a condition until it holds or the bound runs out; a loaded machine only makes it longer.
bool waitfor(const std::function<bool()>& holds, std::chrono::milliseconds limit) {
    const auto end = clock_type::now() + limit;
    for (;;) {
        if (holds()) return true;
        if (clock_type::now() >= end) return false;
        std::this_thread::sleep_for(50ms);
    }
}

// The environment of this process with some variables set (NAME=value) and some taken away (NAME).
std::vector<std::string> environmentwith(const std::vector<std::string>& set, const std::vector<std::string>& removed = {}) {
    std::vector<std::string> out;
    auto named = [](const std::string& entry, const std::string& name) {
        return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
    };
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool drop = false;
        for (const std::string& r : removed) drop = drop || named(entry, r);
        for (const std::string& s : set) drop = drop || named(entry, s.substr(0, s.find('=')));
        if (!drop) out.push_back(entry);
    }
    out.insert(out.end(), set.begin(), set.end());
    return out;
}

// Starts a program (argv, never through a shell) with the environment given, its output into the
// log file; it goes with this process, also when this one is killed. The descriptor `keep` stays
// open in it under its own number. Its pid, or -1.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log,
            int keep = -1) {
    std::vector<char*> args, vars;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& v : env) vars.push_back(const_cast<char*>(v.c_str()));
    vars.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (output < 0 || nothing < 0) ::_exit(127);
    if (keep >= 0) ::fcntl(keep, F_SETFD, 0);
    ::dup2(nothing, STDIN_FILENO);
    ::dup2(output, STDOUT_FILENO);
    ::dup2(output, STDERR_FILENO);
    ::execvpe(args[0], args.data(), vars.data());
    ::_exit(127);
}

// A line a process writes into the pipe's read end within the bound; "" when none came.
std::string lineof(int readend, std::chrono::milliseconds limit) {
    std::string text;
    const auto end = clock_type::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock_type::now());
        if (left.count() <= 0) return "";
        pollfd p{readend, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return "";
        char buffer[256];
        const ssize_t n = ::read(readend, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return ""; // the writer ended without a line
        text.append(buffer, std::size_t(n));
        const auto newline = text.find('\n');
        if (newline != std::string::npos) return text.substr(0, newline);
    }
}

// What a short program (argv) prints, run with the environment given; "" when it did not end
// within the bound (it is then killed).
std::string output(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   std::chrono::milliseconds limit) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return "";
    std::vector<char*> args, vars;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& v : env) vars.push_back(const_cast<char*>(v.c_str()));
    vars.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ::dup2(nothing, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(nothing, STDERR_FILENO);
        ::execvpe(args[0], args.data(), vars.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    const auto end = clock_type::now() + limit;
    for (bool open = pid > 0; open;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock_type::now());
        pollfd p{out[0], POLLIN, 0};
        const int ready = left.count() > 0 ? ::poll(&p, 1, int(left.count())) : 0;
        if (ready < 0 && errno == EINTR) continue;
        char buffer[512];
        const ssize_t n = ready > 0 ? ::read(out[0], buffer, sizeof(buffer)) : -1;
        if (n < 0 && ready > 0 && errno == EINTR) continue;
        if (n > 0) text.append(buffer, std::size_t(n));
        if (n <= 0) open = false;
        if (ready == 0) {
            text.clear();
            ::kill(pid, SIGKILL);
        }
    }
    ::close(out[0]);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    return text;
}

// Starts Xvfb; gives its pid and writes its display number (":N") into display, or gives -1.
pid_t startserver(std::string& display, const std::string& errorsfile) {
    int named[2];
    if (::pipe2(named, O_CLOEXEC) != 0) return -1;
    const std::string fd = std::to_string(named[1]);
    const pid_t pid = spawn({"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
                            environmentwith({}), errorsfile, named[1]);
    ::close(named[1]);
    if (pid < 0) {
        ::close(named[0]);
        return -1;
    }
    // The number comes once the server takes connections; on a loaded machine that may take a while.
    const std::string number = lineof(named[0], 60s);
    ::close(named[0]);
    if (number.empty()) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    display = ":" + number;
    return pid;
}

// A bus daemon of the run's own, listening in the folder; its address, "" when it did not come up.
// The services it starts on demand run with the environment given (the desktop's display, home...).
std::string startbus(const std::string& folder, const std::string& kind, const std::vector<std::string>& env,
                     const std::string& log) {
    std::vector<std::string> argv{"dbus-daemon", "--nofork"};
    if (kind == "system") {
        // The system bus of a machine with no system services: anyone may own and call any name.
        const std::string config = folder + "/system-bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig>\n  <type>system</type>\n"
                                 "  <listen>unix:path=" << folder << "/system-bus</listen>\n"
                                 "  <auth>EXTERNAL</auth>\n"
                                 "  <policy context=\"default\">\n"
                                 "    <allow user=\"*\"/>\n    <allow own=\"*\"/>\n"
                                 "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                 "    <allow receive_sender=\"*\"/>\n"
                                 "  </policy>\n</busconfig>\n";
        argv.push_back("--config-file=" + config);
    } else {
        argv.push_back("--session");
        argv.push_back("--address=unix:path=" + folder + "/session-bus");
    }
    int named[2];
    if (::pipe2(named, O_CLOEXEC) != 0) return "";
    argv.push_back("--print-address=" + std::to_string(named[1]));
    const pid_t pid = spawn(argv, env, log, named[1]);
    ::close(named[1]);
    const std::string address = pid > 0 ? lineof(named[0], 30s) : "";
    ::close(named[0]);
    return address;
}

// What the run's desktop needs of the X server, looked at through a connection of its own.
struct xlook {
    Display* display = nullptr;
    explicit xlook(const std::string& name) {
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        display = XOpenDisplay(name.c_str());
    }
    ~xlook() {
        if (display) XCloseDisplay(display);
    }
    xlook(const xlook&) = delete;
    xlook& operator=(const xlook&) = delete;
    Atom atom(const char* name) const { return XInternAtom(display, name, False); }
    // The root window's (or a window's) property of window ids or atoms, as a list.
    std::vector<unsigned long> ids(Window window, const char* property, Atom type) const {
        std::vector<unsigned long> out;
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, atom(property), 0, 4096, False, type, &actual, &format, &count, &after,
                               &data) == Success &&
            data && format == 32)
            for (unsigned long i = 0; i < count; ++i) out.push_back(reinterpret_cast<unsigned long*>(data)[i]);
        if (data) XFree(data);
        return out;
    }
    // A window manager runs: the root window names its check window, which names itself.
    bool windowmanager() const {
        const auto root = ids(DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
        if (root.size() != 1) return false;
        const auto self = ids(Window(root[0]), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
        return self.size() == 1 && self[0] == root[0];
    }
    // A compositing manager holds the screen's selection.
    bool compositing() const { return XGetSelectionOwner(display, atom("_NET_WM_CM_S0")) != None; }
    // A window the window manager manages is of the type (_NET_WM_WINDOW_TYPE_DOCK...).
    bool managedoftype(const char* type) const {
        const Atom wanted = atom(type);
        for (const unsigned long window : ids(DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW))
            for (const unsigned long t : ids(Window(window), "_NET_WM_WINDOW_TYPE", XA_ATOM))
                if (t == wanted) return true;
        return false;
    }
    // The window manager has taken a panel's strut: the work area it names leaves out an edge of
    // the screen (a dock's window, or a panel the compositor draws itself, as Cinnamon's).
    bool workarealeavesout() const {
        const auto area = ids(DefaultRootWindow(display), "_NET_WORKAREA", XA_CARDINAL);
        const Screen* s = DefaultScreenOfDisplay(display);
        return area.size() >= 4 && (area[0] > 0 || area[1] > 0 || long(area[2]) < WidthOfScreen(s) ||
                                    long(area[3]) < HeightOfScreen(s));
    }
};

// Whether the X server of the display takes a connection and shows what `holds` looks for.
bool xholds(const std::string& display, const std::function<bool(const xlook&)>& holds) {
    const xlook x(display);
    return x.display && holds(x);
}

// The desktop of the run, started on (or, for GNOME, with) its display.
struct desktop {
    std::string name, folder, home, runtime, log;
    std::string sessionbus, systembus;
    std::vector<std::string> env; // what the desktop's own programs run with
    std::string failure;

    desktop(std::string wanted, const std::string& runfolder)
        : name(std::move(wanted)), folder(runfolder), home(runfolder + "/home"), runtime(runfolder + "/runtime"),
          log(runfolder + "/desktop.log") {
        std::filesystem::create_directories(home);
        ::mkdir(runtime.c_str(), 0700);
    }

    bool fail(const std::string& why) {
        failure = why;
        return false;
    }

    // The environment of the desktop's programs: its home and runtime folder, its buses, and
    // `more`; the buses are started with it, and the services they start run with it.
    bool settle(const std::vector<std::string>& more, bool system = false) {
        const std::vector<std::string> removed{"WAYLAND_DISPLAY", "SESSION_MANAGER", "DESKTOP_STARTUP_ID",
                                               "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS"};
        std::vector<std::string> set{"HOME=" + home, "XDG_RUNTIME_DIR=" + runtime,
                                     "XDG_CONFIG_HOME=" + home + "/.config", "XDG_DATA_HOME=" + home + "/.local/share",
                                     "XDG_CACHE_HOME=" + home + "/.cache"};
        set.insert(set.end(), more.begin(), more.end());
        env = environmentwith(set, removed);
        if (name == "openbox") return true;
        sessionbus = startbus(folder, "session", env, log);
        if (sessionbus.empty()) return fail("the session bus did not come up");
        set.push_back("DBUS_SESSION_BUS_ADDRESS=" + sessionbus);
        if (system) {
            systembus = startbus(folder, "system", env, log);
            if (systembus.empty()) return fail("the system bus did not come up");
            set.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + systembus);
        }
        env = environmentwith(set, removed);
        return true;
    }

    // Starts the desktop on the X server of the display; false (and why) when it did not come up.
    bool startonx(const std::string& display) {
        if (name == "openbox") {
            settle({"DISPLAY=" + display});
            return openboxon(display);
        }
        if (name == "xfce") {
            if (!settle({"DISPLAY=" + display, "XDG_CURRENT_DESKTOP=XFCE", "XDG_SESSION_DESKTOP=xfce"})) return false;
            if (!panellayout()) return false;
            spawn({"xfwm4", "--compositor=on", "--sm-client-disable"}, env, log);
            if (!waitfor([&] { return xholds(display, [](const xlook& x) { return x.windowmanager() && x.compositing(); }); }, 60s))
                return fail("xfwm4 did not come up compositing");
            spawn({"xfce4-panel", "--sm-client-disable"}, env, log);
            spawn({"xfdesktop", "--sm-client-disable"}, env, log);
            if (!waitfor([&] {
                    return xholds(display, [](const xlook& x) {
                        return x.managedoftype("_NET_WM_WINDOW_TYPE_DOCK") && x.managedoftype("_NET_WM_WINDOW_TYPE_DESKTOP");
                    });
                }, 60s))
                return fail("the panel and the desktop did not come up");
            return true;
        }
        if (name == "kwin") {
            if (!settle({"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "XDG_CURRENT_DESKTOP=KDE",
                         "XDG_SESSION_DESKTOP=KDE", "KDE_FULL_SESSION=true", "KDE_SESSION_VERSION=5"}))
                return false;
            spawn({"kwin_x11", "--replace"}, env, log);
            if (!waitfor([&] { return xholds(display, [](const xlook& x) { return x.windowmanager() && x.compositing(); }); }, 90s))
                return fail("kwin_x11 did not come up compositing");
            return true;
        }
        if (name == "mate") {
            if (!settle({"DISPLAY=" + display, "XDG_CURRENT_DESKTOP=MATE", "XDG_SESSION_DESKTOP=mate"})) return false;
            spawn({"marco", "--composite", "--sm-disable"}, env, log);
            if (!waitfor([&] { return xholds(display, [](const xlook& x) { return x.windowmanager() && x.compositing(); }); }, 60s))
                return fail("marco did not come up compositing");
            spawn({"mate-panel"}, env, log);
            return panelson(display, "mate-panel", true);
        }
        if (name == "lxqt") {
            if (!settle({"DISPLAY=" + display, "XDG_CURRENT_DESKTOP=LXQt", "XDG_SESSION_DESKTOP=lxqt"})) return false;
            if (!openboxon(display)) return false;
            spawn({"lxqt-panel"}, env, log);
            return panelson(display, "lxqt-panel", true);
        }
        if (name == "cinnamon") {
            // Cinnamon's compositor draws with OpenGL: on the X server without a graphics card,
            // Mesa's software renderer. Its panel is drawn by the compositor itself, no dock
            // window: it is there once the window manager leaves its strut out of the work area.
            if (!settle({"DISPLAY=" + display, "XDG_CURRENT_DESKTOP=X-Cinnamon", "XDG_SESSION_DESKTOP=cinnamon",
                         "LIBGL_ALWAYS_SOFTWARE=1"}))
                return false;
            spawn({"cinnamon", "--replace"}, env, log);
            if (!waitfor([&] { return xholds(display, [](const xlook& x) { return x.windowmanager() && x.compositing(); }); }, 120s))
                return fail("cinnamon did not come up compositing");
            return panelson(display, "cinnamon", false);
        }
        if (name == "xfcesession") {
            // The whole session as a login starts it: its manager starts the window manager, the
            // settings daemon, the panels, the desktop and the file manager, and gives the
            // programs of the session its address (SESSION_MANAGER).
            if (!settle({"DISPLAY=" + display, "XDG_CURRENT_DESKTOP=XFCE", "XDG_SESSION_DESKTOP=xfce"})) return false;
            if (!panellayout()) return false;
            const pid_t manager = spawn({"xfce4-session"}, env, log);
            if (!waitfor([&] { return !running(manager) || xholds(display, [](const xlook& x) { return x.windowmanager() && x.compositing(); }); }, 90s) ||
                !running(manager))
                return fail(running(manager) ? "the session's xfwm4 did not come up compositing" : "xfce4-session ended at its start");
            if (!panelson(display, "the session's panel", true)) return false;
            if (!waitfor([&] { return xholds(display, [](const xlook& x) { return x.managedoftype("_NET_WM_WINDOW_TYPE_DESKTOP"); }); }, 60s))
                return fail("the session's desktop did not come up");
            sessionmanager = sessionmanagerof(manager);
            if (!running(manager)) return fail("xfce4-session ended at its start");
            if (sessionmanager.empty()) return fail("xfce4-session gave its programs no SESSION_MANAGER");
            return true;
        }
        return fail("no desktop \"" + name + "\"; the desktops are openbox, xfce, xfcesession, kwin, gnome, mate, lxqt and cinnamon");
    }

    // openbox on the display, ready once its start-up command has left its mark and it names itself
    // on the root window (it names itself before it takes over the windows that map).
    bool openboxon(const std::string& display) {
        const std::string mark = folder + "/openbox-started";
        spawn({"openbox", "--sm-disable", "--startup", "touch " + mark}, env, log);
        if (!waitfor([&] { return ::access(mark.c_str(), F_OK) == 0 && xholds(display, [](const xlook& x) { return x.windowmanager(); }); }, 60s))
            return fail("openbox did not come up");
        return true;
    }

    // The desktop's panel is up: its strut taken by the window manager, and (`dock`) its window
    // managed as a dock.
    bool panelson(const std::string& display, const std::string& what, bool dock) {
        if (!waitfor([&] {
                return xholds(display, [&](const xlook& x) {
                    return x.workarealeavesout() && (!dock || x.managedoftype("_NET_WM_WINDOW_TYPE_DOCK"));
                });
            }, 90s))
            return fail(what + " did not come up");
        return true;
    }

    // Xfce's panel's default layout laid in, as a first login does, in place of its question.
    bool panellayout() {
        const std::string xml = home + "/.config/xfce4/xfconf/xfce-perchannel-xml";
        std::filesystem::create_directories(xml);
        std::error_code ec;
        std::filesystem::copy_file("/etc/xdg/xfce4/panel/default.xml", xml + "/xfce4-panel.xml", ec);
        if (ec) return fail("no default layout of the panel: " + ec.message());
        return true;
    }

    // The session manager's address as the manager gives it to the programs it starts (the
    // environment of one of its children); "" while it has none.
    static std::string sessionmanagerof(pid_t manager) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
            const std::string pid = entry.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string stat = readfile("/proc/" + pid + "/stat");
            const auto close = stat.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(stat.substr(close + 1));
            std::string state, ppid;
            rest >> state >> ppid;
            if (ppid != std::to_string(manager)) continue;
            std::istringstream environment(readfile("/proc/" + pid + "/environ"));
            for (std::string entry; std::getline(environment, entry, '\0');)
                if (entry.rfind("SESSION_MANAGER=", 0) == 0) return entry.substr(16);
        }
        return "";
    }
    std::string sessionmanager;

    // Starts GNOME Shell on Wayland and gives its Xwayland display (":N"); "" (and why) when it
    // did not come up. The Xwayland it starts takes clients that show its key (xauthority).
    std::string startgnome() {
        ::unsetenv("DISPLAY");
        ::unsetenv("XAUTHORITY");
        // The shell's settings in a file of the session's own: no banners over a full-screen
        // window (a session as root, as the tests run, is told so in one that stays until the
        // person at the board moves), no animations to wait for.
        const std::string settings = home + "/.config/glib-2.0/settings";
        std::filesystem::create_directories(settings);
        std::ofstream(settings + "/keyfile") << "[org/gnome/desktop/notifications]\nshow-banners=false\n\n"
                                                "[org/gnome/desktop/interface]\nenable-animations=false\n";
        if (!settle({"XDG_SESSION_TYPE=wayland", "XDG_CURRENT_DESKTOP=GNOME", "XDG_SESSION_DESKTOP=gnome",
                     "GSETTINGS_BACKEND=keyfile", "NO_AT_BRIDGE=1"},
                    true))
            return "";
        const pid_t shell = spawn({"gnome-shell", "--headless", "--wayland", "--virtual-monitor", monitor}, env, log);
        // The shell's Xwayland is told its display and its key on its command line.
        std::string display;
        const bool found = waitfor(
            [&] {
                if (!running(shell)) return true;
                const std::vector<std::string> args = xwaylandof(shell);
                display.clear();
                xauthority.clear();
                for (std::size_t i = 0; i < args.size(); ++i) {
                    if (args[i].size() > 1 && args[i][0] == ':') display = args[i];
                    if (args[i] == "-auth" && i + 1 < args.size()) xauthority = args[i + 1];
                }
                if (display.empty()) return false;
                ::setenv("XAUTHORITY", xauthority.c_str(), 1);
                return xholds(display, [](const xlook& x) { return x.windowmanager(); });
            },
            120s);
        if (!found || !running(shell)) {
            fail(running(shell) ? "GNOME Shell started no Xwayland with a window manager" : "GNOME Shell ended at its start");
            return "";
        }
        // The shell shows its overview at the session's start, as at a login: the person at the
        // board leaves it for the desktop before starting a program. Asked until it stays left.
        auto overview = [&](const char* call, const std::string& value) {
            std::vector<std::string> argv{"dbus-send", "--bus=" + sessionbus, "--print-reply", "--reply-timeout=10000",
                                          "--dest=org.gnome.Shell", "/org/gnome/Shell",
                                          std::string("org.freedesktop.DBus.Properties.") + call, "string:org.gnome.Shell",
                                          "string:OverviewActive"};
            if (!value.empty()) argv.push_back(value);
            return output(argv, env, 15s);
        };
        int left = 0;
        if (!waitfor(
                [&] {
                    if (overview("Get", "").find("boolean false") == std::string::npos) {
                        left = 0;
                        overview("Set", "variant:boolean:false");
                    } else {
                        ++left;
                    }
                    std::this_thread::sleep_for(250ms);
                    return left >= 4;
                },
                60s)) {
            fail("GNOME Shell's overview did not go");
            return "";
        }
        return display;
    }
    std::string xauthority;

    // The command line of the process's Xwayland child, empty while it has none.
    static std::vector<std::string> xwaylandof(pid_t parent) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
            const std::string pid = entry.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string stat = readfile("/proc/" + pid + "/stat");
            const auto close = stat.rfind(')');
            if (close == std::string::npos || stat.find("(Xwayland)") == std::string::npos) continue;
            std::istringstream rest(stat.substr(close + 1));
            std::string state, ppid;
            rest >> state >> ppid;
            if (ppid != std::to_string(parent)) continue;
            std::vector<std::string> args;
            std::istringstream cmdline(readfile("/proc/" + pid + "/cmdline"));
            for (std::string arg; std::getline(cmdline, arg, '\0');) args.push_back(arg);
            return args;
        }
        return {};
    }

    // What the test program is given besides its display: the session's bus and the desktop's name.
    std::vector<std::string> forprogram() const {
        std::vector<std::string> out;
        if (!sessionbus.empty()) out.push_back("DBUS_SESSION_BUS_ADDRESS=" + sessionbus);
        // The desktop's name as its own programs have it.
        for (const std::string& entry : env)
            if (entry.rfind("XDG_CURRENT_DESKTOP=", 0) == 0) out.push_back(entry);
        if (!sessionmanager.empty()) {
            // With the key that lets a program in: the session keeps it in its runtime folder, and
            // the tests give their programs runtime folders of their own.
            out.push_back("SESSION_MANAGER=" + sessionmanager);
            out.push_back("ICEAUTHORITY=" + runtime + "/ICEauthority");
        }
        if (name == "gnome") out.push_back("XAUTHORITY=" + xauthority);
        return out;
    }
};

// The fonts the tests were written for, the ones the project installs, with the system's rules
// (the names Arial, Courier New... stand for) and its cache.
const char* const fontsconfig = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <dir>/usr/share/fonts/truetype/liberation2</dir>
  <dir>/usr/share/fonts/opentype/comic-neue</dir>
  <include ignore_missing="yes">/etc/fonts/conf.d</include>
  <cachedir>/var/cache/fontconfig</cachedir>
  <cachedir prefix="xdg">fontconfig</cachedir>
</fontconfig>
)";

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        say("usage: xserverrun PROGRAM [ARGUMENTS...]");
        return 2;
    }
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) {
            ::execv(argv[1], argv + 1);
            say(std::string("cannot run ") + argv[1] + ": " + std::strerror(errno));
            return 127;
        }

    // Processes the test program leaves behind come to this one, which ends them.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);

    // The server's error channel, shown only when it does not come up; the desktop's folders.
    char folder[] = "/tmp/xserverrun-XXXXXX";
    if (!::mkdtemp(folder)) {
        say(std::string("no temporary folder: ") + std::strerror(errno));
        return 1;
    }
    auto removefolder = [&] {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    };
    const char* wanted = std::getenv("VIMRANO_TEST_DESKTOP");
    const std::string desktopname = wanted && std::strcmp(wanted, "none") != 0 ? wanted : "";
    const std::string errorsfile = std::string(folder) + "/xvfb.log";
    std::string display;
    std::unique_ptr<desktop> session;
    if (!desktopname.empty()) session = std::make_unique<desktop>(desktopname, folder);
    bool up = false;
    if (desktopname == "gnome") {
        display = session->startgnome();
        up = !display.empty();
    } else {
        const pid_t server = startserver(display, errorsfile);
        if (server < 0) {
            say("the X server (Xvfb) did not come up:\n" + readfile(errorsfile));
            endall();
            removefolder();
            return 1;
        }
        up = !session || session->startonx(display);
    }
    if (!up) {
        say("the desktop " + desktopname + " did not come up: " + session->failure + "\n" + readfile(session->log));
        endall();
        removefolder();
        return 1;
    }
    ::setenv("DISPLAY", display.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    if (session)
        for (const std::string& entry : session->forprogram()) {
            const auto eq = entry.find('=');
            ::setenv(entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, 1);
        }
    const std::string fonts = std::string(folder) + "/fonts.conf";
    std::ofstream(fonts) << fontsconfig;
    ::setenv("FONTCONFIG_FILE", fonts.c_str(), 1);

    struct sigaction pass {};
    pass.sa_handler = passon;
    ::sigemptyset(&pass.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) ::sigaction(signal, &pass, nullptr);

    const pid_t test = ::fork();
    if (test == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::execv(argv[1], argv + 1);
        say(std::string("cannot run ") + argv[1] + ": " + std::strerror(errno));
        ::_exit(127);
    }
    int status = 0;
    if (test < 0) {
        say(std::string("cannot start the test: ") + std::strerror(errno));
        status = 1 << 8;
    } else {
        testpid = test;
        // Everything else that ends meanwhile (the server, what the test left) is reaped too.
        for (;;) {
            int st = 0;
            const pid_t ended = ::waitpid(-1, &st, 0);
            if (ended < 0 && errno == EINTR) continue;
            if (ended < 0) {
                status = 1 << 8;
                break;
            }
            if (ended == test) {
                status = st;
                break;
            }
        }
        testpid = 0;
    }

    endall();
    // A test that failed on a desktop shows what the desktop's programs said meanwhile (a window
    // manager's warnings about the windows it would not show, say), its last part.
    if (session && status != 0) {
        const std::string said = readfile(session->log);
        const std::size_t keep = 16384;
        say("the desktop's log" + std::string(said.size() > keep ? " (its last part)" : "") + ":\n" +
            (said.size() > keep ? said.substr(said.size() - keep) : said));
    }
    removefolder();

    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        ::sigemptyset(&plain.sa_mask);
        ::sigaction(signal, &plain, nullptr);
        ::prctl(PR_SET_DUMPABLE, 0); // the test's own core is the one that counts
        ::raise(signal);
        return 128 + signal;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
