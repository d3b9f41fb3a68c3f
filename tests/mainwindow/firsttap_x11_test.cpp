// The teacher's first tap, right after the board shows: the real program started again and again
// on a desktop, and a finger's tap (the press and the release back to back, as a touch board
// sends them) on the control panel's calculator button a set moment after the board is mapped,
// the first at once. Every tap opens the calculator: none is lost to the start's last work, to a
// panel that is not there yet, or to a press whose release the start split from it. The board's
// first frame on the screen has the panel on it.
//
// VIMRANO_FIRSTTAP_STARTS (starts at each moment), VIMRANO_FIRSTTAP_DELAYS (milliseconds after the
// map, comma-separated) and VIMRANO_FIRSTTAP_WAIT (seconds a tap is given to open the calculator)
// set the run for bench/firsttap.sh; each moment's count of landed taps is printed.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QProcess>
#include <gtest/gtest.h>

#include "support/keyboardprocesses.h"
#include "support/programends.h"
#include "support/programhome.h"
#include "support/runningprogram.h"
#include "support/xtools.h"

// Last: their macros name nothing of the above.
#include "support/desktops.h"
#include "support/xwindows.h"

#include <X11/extensions/XTest.h>

namespace {

using namespace std::chrono_literals;
using namespace xtools;

// The control panel's place and its calculator button, as the program lays them out at its
// first start (the panel near the screen's bottom left corner).
constexpr int panelwidth = 684, panelheight = 101;
constexpr int calculatorx = 198 + 18, calculatory = 28 + 18;

int fromenvironment(const char* name, int otherwise) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : otherwise;
}

std::vector<int> delays(std::vector<int> otherwise) {
    const char* v = std::getenv("VIMRANO_FIRSTTAP_DELAYS");
    if (!v || !*v) return otherwise;
    std::vector<int> out;
    std::istringstream in(v);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) out.push_back(std::atoi(item.c_str()));
    return out;
}

// A window of the class shown in full on the screen: its client window is viewable.
bool fullscreenshown(Display* d, Window w, int sw, int sh) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return false;
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) {
            found = a.width == sw && a.height == sh && xwindows::ofclass(d, children[i], "vimrano");
            found = found || fullscreenshown(d, children[i], sw, sh);
        }
    }
    if (children) XFree(children);
    return found;
}

// The program's calculator once it shows: a tool window of the program at its full alpha (its
// fade-in run to its end), not the board.
bool calculatorshows(int sw, int sh) {
    const desktops::look x;
    for (const geometry& g : programwindows())
        if (!(g.w == sw && g.h == sh) && g.w >= 150 && g.h >= 100 && x.alpha(g.id) >= 230) return true;
    return false;
}

// The share of a rectangle of the picture (every second pixel) that is not bare white paper.
double covered(const QImage& image, const QRect& r) {
    int n = 0, all = 0;
    for (int y = r.top(); y <= r.bottom(); y += 2)
        for (int x = r.left(); x <= r.right(); x += 2, ++all)
            n += image.valid(x, y) && image.pixel(x, y) != qRgb(255, 255, 255);
    return all ? double(n) / all : 0;
}

struct outcome {
    bool started = false; // the board showed
    bool landed = false;  // the tap opened the calculator
};

// One start of the program on a fresh home (English chosen, no about window): once its board is
// mapped, `delay` passes and the finger taps the calculator button. The program is then ended by
// a signal and has to end in order.
outcome tapafter(std::chrono::milliseconds delay) {
    outcome result;
    const auto [sw, sh] = screensize();
    EXPECT_GT(sw, 0);
    if (sw <= 0) return result;
    const int x = int(sw * 0.02) + calculatorx, y = int(sh * 0.98 - panelheight) + calculatory;
    Display* d = nullptr;
    for (int attempt = 0; attempt < 6 && !d; ++attempt) d = XOpenDisplay(nullptr);
    EXPECT_NE(d, nullptr);
    if (!d) return result;
    const auto before = XSetErrorHandler(xwindows::quietly);
    // The pointer waits away from the panel, where nothing of the program lies.
    XTestFakeMotionEvent(d, -1, sw / 2, 60, CurrentTime);
    XSync(d, False);

    programhome home{"LANG=English\r\nNOSPLASHSCREEN=-1\r\n"};
    keyboardsended keyboards{home.runtime()};
    program p(home);
    // The map is looked for as often as the server answers, so that the tap comes as close after
    // it as asked.
    const auto limit = std::chrono::steady_clock::now() + 90s;
    while (!result.started && std::chrono::steady_clock::now() < limit) {
        p.restartifdropped();
        result.started = fullscreenshown(d, DefaultRootWindow(d), sw, sh);
        if (!result.started) std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(result.started) << "no full-screen board\n" << diagnosis(p);
    if (result.started) {
        std::this_thread::sleep_for(delay);
        XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XSync(d, False);
        // A tap that landed opens the calculator, on a loaded machine after a while; a lost one
        // never does.
        result.landed = waitfor([&] { return calculatorshows(sw, sh); },
                                std::chrono::seconds(fromenvironment("VIMRANO_FIRSTTAP_WAIT", 40)));
    }
    XSetErrorHandler(before);
    XCloseDisplay(d);
    ::kill(pid_t(p.process.processId()), SIGTERM);
    expectorderlyend(p, home);
    return result;
}

} // namespace

// Taps at once and a moment after the map, each over several starts: every one opens the
// calculator.
TEST(firsttap, atapontheboardsfirstmomentsopensthecalculator) {
    const int starts = fromenvironment("VIMRANO_FIRSTTAP_STARTS", 3);
    for (const int ms : delays({0, 200})) {
        int landed = 0, shown = 0;
        for (int i = 0; i < starts; ++i) {
            const outcome o = tapafter(std::chrono::milliseconds(ms));
            shown += o.started;
            landed += o.landed;
            EXPECT_TRUE(!o.started || o.landed) << "the tap " << ms << " ms after the map, start " << i + 1
                                                << ", opened no calculator";
            std::cout << "firsttap " << desktops::name() << ": " << ms << " ms after the map, start " << i + 1 << ": "
                      << (!o.started ? "no board" : o.landed ? "landed" : "lost") << std::endl;
        }
        std::cout << "firsttap " << desktops::name() << ": " << ms << " ms after the map: " << landed << "/" << shown
                  << " taps landed" << std::endl;
    }
}

// The board's first frame on the screen has the control panel on it: the first picture of the
// screen in which the board's paper shows beside the panel's place shows the panel too.
TEST(firsttap, theboardsfirstframehasthepanel) {
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    const int px = int(sw * 0.02), py = int(sh * 0.98 - panelheight);
    // The rows of the panel, from the screen's left edge to well beyond the panel's right end.
    const QRect strip(0, py, px + panelwidth + 200, panelheight);
    const QRect panel(px + 4, 4, panelwidth - 8, panelheight - 8), beside(px + panelwidth + 60, 10, 120, 80);
    programhome home{"LANG=English\r\nNOSPLASHSCREEN=-1\r\n"};
    keyboardsended keyboards{home.runtime()};
    program p(home);
    QImage first;
    ASSERT_TRUE(waitfor(
        [&] {
            p.restartifdropped();
            for (int i = 0; i < 50; ++i) {
                const QImage image = screenimage(strip);
                if (!image.isNull() && covered(image, beside) == 0) {
                    first = image;
                    return true;
                }
            }
            return false;
        },
        90s))
        << "the board's paper never showed\n" << diagnosis(p);
    EXPECT_GT(covered(first, panel), 0.75) << "the board showed without its panel";
    ::kill(pid_t(p.process.processId()), SIGTERM);
    expectorderlyend(p, home);
}
