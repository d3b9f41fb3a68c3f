// Starts a program and prints how many milliseconds pass until a window covering the whole
// screen is mapped on the X server (the moment the teacher could see it), then ends the
// program. Used by startup_time.sh to time the board beside a bare full-screen window.
// With --drawn it waits on until drawing has covered the whole window after that map (the
// server's damage reports on it) and prints both times, the map's and the drawing's; with
// --then COMMAND that command runs (through the shell) once the drawing is seen, before the end.
// With --work it also prints what the program had done when its window was seen mapped, counted
// rather than timed so that it holds on a loaded machine: its page faults (minor and major) and
// the processor time of all its threads in milliseconds.
// Usage: mapwatch [--drawn] [--work] [--then COMMAND] PROGRAM [ARGUMENT ...]
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <set>
#include <string>
#include <vector>

// The damage extension's library, as its headers declare it (the library alone is installed).
extern "C" {
using Damage = XID;
struct XDamageNotifyEvent {
    int type;
    unsigned long serial;
    Bool send_event;
    Display* display;
    Drawable drawable;
    Damage damage;
    int level;
    Bool more;
    Time timestamp;
    XRectangle area;
    XRectangle geometry;
};
Bool XDamageQueryExtension(Display*, int* eventbase, int* errorbase);
Damage XDamageCreate(Display*, Drawable, int level);
}
constexpr int XDamageNotify = 0, XDamageReportRawRectangles = 0;

namespace {

bool coversscreen(Display* d, Window w, int sw, int sh) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return false;
    return a.map_state == IsViewable && a.x <= 0 && a.y <= 0 && a.x + a.width >= sw && a.y + a.height >= sh;
}

int quietxerrors(Display*, XErrorEvent*) { return 0; } // a window gone before it was looked at

// The window the program draws on: the full-screen window mapped, or under a window manager the
// program's own window inside the frame it was given (the frame's own background is no drawing).
Window drawnon(Display* d, Window w, int sw, int sh) {
    for (;;) {
        Window rootw = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, w, &rootw, &parent, &children, &count)) return w;
        Window inner = 0;
        // The topmost that covers it (the frame's own windows lie under the program's).
        for (unsigned int i = count; i-- > 0 && !inner;) {
            XWindowAttributes a;
            if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.width >= sw &&
                a.height >= sh)
                inner = children[i];
        }
        if (children) XFree(children);
        if (!inner) return w;
        w = inner;
    }
}

// The page faults of a process and the processor time of its threads (ms), from /proc.
struct work {
    long faults = -1;
    double cpums = -1;
};
work workof(pid_t pid) {
    work w;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command's name in parentheses (which may hold blanks): state is the 3rd,
    // minflt the 10th and majflt the 12th.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return w;
    std::vector<std::string> fields{"", ""};
    for (std::size_t at = close + 2; at < text.size();) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        fields.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (fields.size() < 13) return w;
    w.faults = std::stol(fields[9]) + std::stol(fields[11]);
    // Each thread's time on a processor in nanoseconds, the first figure of its schedstat.
    double ns = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = opendir(tasks.c_str())) {
        while (const dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream sched(tasks + "/" + e->d_name + "/schedstat");
            double run = 0;
            if (sched >> run) ns += run;
        }
        closedir(dir);
    }
    w.cpums = ns / 1e6;
    return w;
}

} // namespace

// The screen's pixels, each marked once drawing reached it (a picture may come in strips of any
// height).
struct coverage {
    int columns, rows;
    std::vector<char> pixels;
    long left;
    coverage(int w, int h) : columns(w), rows(h), pixels(std::size_t(w) * h), left(long(w) * h) {}
    void add(int x, int y, int w, int h) {
        for (int r = std::max(y, 0); r < std::min(y + h, rows); ++r)
            for (int c = std::max(x, 0); c < std::min(x + w, columns); ++c)
                if (!pixels[std::size_t(r) * columns + c]) {
                    pixels[std::size_t(r) * columns + c] = 1;
                    --left;
                }
    }
    bool whole() const { return left <= 0; }
};

int main(int argc, char** argv) {
    bool drawnwanted = false, workwanted = false;
    const char* then = nullptr;
    while (argc > 1 && argv[1][0] == '-' && argv[1][1] == '-') {
        if (std::strcmp(argv[1], "--drawn") == 0) {
            drawnwanted = true;
        } else if (std::strcmp(argv[1], "--work") == 0) {
            workwanted = true;
        } else if (std::strcmp(argv[1], "--then") == 0 && argc > 2) {
            then = argv[2];
            ++argv;
            --argc;
        } else {
            break;
        }
        ++argv;
        --argc;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: mapwatch [--drawn] [--work] [--then COMMAND] PROGRAM [ARGUMENT ...]\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "mapwatch: no X display\n");
        return 2;
    }
    XSetErrorHandler(quietxerrors);
    const int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
    const Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureNotifyMask);
    int damageevent = 0, damageerror = 0;
    if (drawnwanted && !XDamageQueryExtension(d, &damageevent, &damageerror)) {
        std::fprintf(stderr, "mapwatch: the X server has no damage extension\n");
        return 2;
    }
    coverage drawing(sw, sh);
    XSync(d, False);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // The program's own output goes nowhere: a program it starts and leaves running (the
        // keyboard program) must not hold the caller's pipe open, or the caller waits for ever.
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            close(quiet);
        }
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    std::set<Window> mapped;
    bool found = false, drawn = false;
    Window board = 0;
    double mapms = 0;
    work atmap;
    const auto limit = start + std::chrono::seconds(120);
    const auto since = [start] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    while (!(found && (drawn || !drawnwanted)) && std::chrono::steady_clock::now() < limit) {
        if (!XPending(d)) {
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            poll(&p, 1, 100);
            if (waitpid(child, nullptr, WNOHANG) == child) break;
            continue;
        }
        XEvent e;
        XNextEvent(d, &e);
        const bool wasfound = found;
        if (drawnwanted && e.type == damageevent + XDamageNotify) {
            const auto* damage = reinterpret_cast<const XDamageNotifyEvent*>(&e);
            if (found) drawing.add(damage->area.x, damage->area.y, damage->area.width, damage->area.height);
            drawn = found && drawing.whole();
        } else if (found) {
            continue;
        } else if (e.type == MapNotify) {
            mapped.insert(e.xmap.window);
            found = coversscreen(d, e.xmap.window, sw, sh);
            if (found) board = e.xmap.window;
        } else if (e.type == ConfigureNotify && mapped.count(e.xconfigure.window)) {
            found = coversscreen(d, e.xconfigure.window, sw, sh);
            if (found) board = e.xconfigure.window;
        } else if (e.type == UnmapNotify) {
            mapped.erase(e.xunmap.window);
        }
        if (found && !wasfound) {
            mapms = since();
            if (workwanted) atmap = workof(child);
            // The drawing on the window from here: the program paints once the map's exposure
            // has reached it, after this watch has seen the map.
            if (drawnwanted) XDamageCreate(d, drawnon(d, board, sw, sh), XDamageReportRawRectangles);
            XFlush(d);
        }
    }
    const double ms = since();
    if (then && found && (drawn || !drawnwanted)) [[maybe_unused]] const int run = std::system(then);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    XCloseDisplay(d);
    if (!found) {
        std::fprintf(stderr, "mapwatch: no full-screen window of %s was mapped\n", argv[1]);
        return 1;
    }
    if (drawnwanted && !drawn) {
        std::fprintf(stderr, "mapwatch: the full-screen window of %s was never drawn whole\n", argv[1]);
        return 1;
    }
    if (drawnwanted)
        std::printf("%.1f %.1f", mapms, ms);
    else
        std::printf("%.1f", ms);
    if (workwanted) std::printf(" %ld %.1f", atmap.faults, atmap.cpums);
    std::printf("\n");
    return 0;
}
