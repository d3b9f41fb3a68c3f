// Starts a program and prints how many milliseconds pass until a window covering the whole
// screen is mapped on the X server (the moment the teacher could see it), then ends the
// program. Used by startup_time.sh to time the board beside a bare full-screen window.
// Usage: mapwatch PROGRAM [ARGUMENT ...]
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <set>

namespace {

bool coversscreen(Display* d, Window w, int sw, int sh) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return false;
    return a.map_state == IsViewable && a.x <= 0 && a.y <= 0 && a.x + a.width >= sw && a.y + a.height >= sh;
}

int quietxerrors(Display*, XErrorEvent*) { return 0; } // a window gone before it was looked at

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: mapwatch PROGRAM [ARGUMENT ...]\n");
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
    bool found = false;
    const auto limit = start + std::chrono::seconds(60);
    while (!found && std::chrono::steady_clock::now() < limit) {
        if (!XPending(d)) {
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            poll(&p, 1, 100);
            if (waitpid(child, nullptr, WNOHANG) == child) break;
            continue;
        }
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MapNotify) {
            mapped.insert(e.xmap.window);
            found = coversscreen(d, e.xmap.window, sw, sh);
        } else if (e.type == ConfigureNotify && mapped.count(e.xconfigure.window)) {
            found = coversscreen(d, e.xconfigure.window, sw, sh);
        } else if (e.type == UnmapNotify) {
            mapped.erase(e.xunmap.window);
        }
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    XCloseDisplay(d);
    if (!found) {
        std::fprintf(stderr, "mapwatch: no full-screen window of %s was mapped\n", argv[1]);
        return 1;
    }
    std::printf("%.1f\n", ms);
    return 0;
}
