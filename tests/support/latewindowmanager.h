// A window manager of the test's own that maps a window it is asked to map only a while later,
// as a loaded desktop does, for a test that shows what a late map does to the program's windows.
// Include it last: Xlib's macros clash with names of the toolkit and of the test framework.
#pragma once
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <X11/Xlib.h>

namespace latewm {

using namespace std::chrono_literals;

// A window manager of the test's own that maps a window it is asked to map only a while later,
// as a loaded desktop does (its own work first), and takes every other request at once. Like a
// busy window manager it does not look whether the program withdrew the window meanwhile.
struct latewindowmanager {
    std::atomic<bool> stop{false}, ready{false}, failed{false};
    std::atomic<int> latemaps{0}; // windows it has mapped
    std::chrono::milliseconds delay;
    std::string display; // empty: DISPLAY's
    std::thread thread;

    explicit latewindowmanager(std::chrono::milliseconds delay, std::string display = "")
        : delay(delay), display(std::move(display)), thread([this] { run(); }) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (!ready && !failed && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    }
    ~latewindowmanager() {
        stop = true;
        thread.join();
    }
    latewindowmanager(const latewindowmanager&) = delete;
    latewindowmanager& operator=(const latewindowmanager&) = delete;

    static int refused(Display*, XErrorEvent* e) {
        if (e->error_code == BadAccess) refusedaccess = true;
        return 0;
    }
    static inline std::atomic<bool> refusedaccess{false};

    void run() {
        Display* d = XOpenDisplay(display.empty() ? nullptr : display.c_str());
        if (!d) {
            failed = true;
            return;
        }
        const auto before = XSetErrorHandler(refused);
        // Another window manager that is still going (one a test before ended) holds the root a
        // moment longer.
        const auto end = std::chrono::steady_clock::now() + 15s;
        for (;;) {
            refusedaccess = false;
            XSelectInput(d, DefaultRootWindow(d), SubstructureRedirectMask | SubstructureNotifyMask);
            XSync(d, False);
            if (!refusedaccess) break;
            if (std::chrono::steady_clock::now() > end) {
                failed = true;
                XSetErrorHandler(before);
                XCloseDisplay(d);
                return;
            }
            std::this_thread::sleep_for(100ms);
        }
        ready = true;
        std::vector<std::pair<Window, std::chrono::steady_clock::time_point>> asked;
        while (!stop) {
            while (XPending(d) > 0) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type == MapRequest) asked.emplace_back(e.xmaprequest.window, std::chrono::steady_clock::now() + delay);
                if (e.type == ConfigureRequest) {
                    XWindowChanges c{};
                    c.x = e.xconfigurerequest.x;
                    c.y = e.xconfigurerequest.y;
                    c.width = e.xconfigurerequest.width;
                    c.height = e.xconfigurerequest.height;
                    c.border_width = e.xconfigurerequest.border_width;
                    c.sibling = e.xconfigurerequest.above;
                    c.stack_mode = e.xconfigurerequest.detail;
                    XConfigureWindow(d, e.xconfigurerequest.window, unsigned(e.xconfigurerequest.value_mask), &c);
                }
            }
            const auto now = std::chrono::steady_clock::now();
            for (auto it = asked.begin(); it != asked.end();)
                if (it->second <= now) {
                    XMapWindow(d, it->first);
                    ++latemaps;
                    it = asked.erase(it);
                } else {
                    ++it;
                }
            XSync(d, False);
            std::this_thread::sleep_for(5ms);
        }
        XSetErrorHandler(before);
        XCloseDisplay(d);
    }
};

} // namespace latewm
