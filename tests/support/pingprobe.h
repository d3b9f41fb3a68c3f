// Watches whether a window's thread answers the window manager: sends the window manager's ping
// (_NET_WM_PING) to a window every few milliseconds over a connection of its own, from a thread of
// its own, and keeps the longest time a ping waited for its answer (one still unanswered counts
// with its age). A desktop greys a window that leaves it unanswered and offers to kill it. The
// toolkit answers on the window's thread, so the figure is how long that thread was away from its
// loop. Uses the X server DISPLAY names; the test program links the X library.
#pragma once
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

struct pingprobe {
    using clock = std::chrono::steady_clock;

    explicit pingprobe(unsigned long window, std::chrono::milliseconds every = std::chrono::milliseconds(20))
        : target(window), period(every) {
        display = XOpenDisplay(nullptr);
        if (!display) return;
        root = DefaultRootWindow(display);
        protocols = XInternAtom(display, "WM_PROTOCOLS", False);
        ping = XInternAtom(display, "_NET_WM_PING", False);
        // The toolkit sends its answer to the root window, for whoever watches the root's own
        // changes (or redirects its children's: the window manager).
        XSelectInput(display, root, StructureNotifyMask);
        XSync(display, False);
        watcher = std::thread([this] { watch(); });
    }
    ~pingprobe() {
        stop();
        if (display) XCloseDisplay(display);
    }
    pingprobe(const pingprobe&) = delete;
    pingprobe& operator=(const pingprobe&) = delete;

    bool ok() const { return display != nullptr; }

    // Stops sending; what is still unanswered counts with its age at this moment.
    void stop() {
        if (!watcher.joinable()) return;
        running = false;
        watcher.join();
        std::lock_guard<std::mutex> hold(guard);
        const auto now = clock::now();
        for (const auto& [serial, sent] : waiting) worst = std::max(worst, now - sent);
    }

    // The longest wait so far, with the pings still waiting counted at their present age.
    std::chrono::milliseconds longest() const {
        std::lock_guard<std::mutex> hold(guard);
        auto w = worst;
        const auto now = clock::now();
        for (const auto& [serial, sent] : waiting) w = std::max(w, now - sent);
        return std::chrono::duration_cast<std::chrono::milliseconds>(w);
    }
    // Pings answered so far: a window that never answers at all is no proof of anything.
    int answered() const { return answers.load(); }
    // Forgets what was seen so far (a start that was slow before the watched task began).
    void reset() {
        std::lock_guard<std::mutex> hold(guard);
        worst = clock::duration::zero();
        waiting.clear();
    }

private:
    void send(long serial) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = target;
        e.xclient.message_type = protocols;
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(ping);
        e.xclient.data.l[1] = serial; // stands in for the time stamp; the answer carries it back
        e.xclient.data.l[2] = long(target);
        XSendEvent(display, target, False, NoEventMask, &e);
        XFlush(display);
    }
    void watch() {
        long serial = 1;
        auto next = clock::now();
        while (running) {
            const auto now = clock::now();
            if (now >= next) {
                {
                    std::lock_guard<std::mutex> hold(guard);
                    waiting[serial] = now;
                }
                send(serial++);
                next = now + period;
            }
            while (XPending(display) > 0) {
                XEvent e;
                XNextEvent(display, &e);
                if (e.type != ClientMessage || e.xclient.message_type != protocols || Atom(e.xclient.data.l[0]) != ping)
                    continue;
                std::lock_guard<std::mutex> hold(guard);
                const auto found = waiting.find(e.xclient.data.l[1]);
                if (found == waiting.end()) continue;
                worst = std::max(worst, clock::now() - found->second);
                waiting.erase(found);
                ++answers;
            }
            pollfd p{ConnectionNumber(display), POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - clock::now()).count();
            poll(&p, 1, int(std::clamp<long long>(left, 0, 20)));
        }
    }

    Display* display = nullptr;
    Window root = 0;
    unsigned long target;
    std::chrono::milliseconds period;
    Atom protocols = 0, ping = 0;
    std::atomic<bool> running{true};
    std::atomic<int> answers{0};
    mutable std::mutex guard;
    std::map<long, clock::time_point> waiting;
    clock::duration worst = clock::duration::zero();
    std::thread watcher;
};
