// The real program on the desktops schools run (openbox, Xfce with its compositor and panels,
// a whole Xfce session, KWin, GNOME Shell on Wayland through its Xwayland, MATE's compositing
// marco with its panels, LXQt's panel on openbox, Cinnamon), each started once for the run by its
// starter: the board comes full screen over the desktop's panels with the control panel on it;
// a tool window opens above the board, also right after strokes, and the board stays above the
// panels meanwhile, though not above another program's window that becomes active; a finger's
// tap on a panel button that opens a tool window, and on the window's close button, leaves no ink
// on the board, and a stroke drawn at once after lands whole; the keyboard program's window is
// drawn (its opacity on the server, its pixels on the screen) and types into the tool window
// without taking the focus; the about window at the start is drawn; every tool window, the
// full-screen clock among them, opens above the board after every other one; a second start
// brings back the board whatever put it away (a minimise, the desktop shown, another window or
// workspace); the tap that follows the full-screen clock's close, once the clock has left the screen,
// opens what it taps; an end signal ends the program in order.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QColor>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <gtest/gtest.h>

#include "support/keyboardprocesses.h"
#include "support/programends.h"
#include "support/programhome.h"
#include "support/runningprogram.h"
#include "support/xtools.h"

// Last: their macros name nothing of the above.
#include "support/desktops.h"
#include "support/xwindows.h"

namespace {

using namespace std::chrono_literals;
using namespace xtools;

const QRgb paper = qRgb(255, 255, 255);

std::string shotpath(const std::string& what) {
    const char* dir = std::getenv("VIMRANO_SCREENS");
    const std::string folder = dir ? dir : "/tmp";
    std::filesystem::create_directories(folder);
    return folder + "/desktop-" + desktops::name() + "-" + what + ".png";
}

// The share of a rectangle of the picture (every fourth pixel) that is not bare white paper.
double covered(const QImage& image, const QRect& r) {
    int n = 0, all = 0;
    for (int y = r.top(); y <= r.bottom(); y += 4)
        for (int x = r.left(); x <= r.right(); x += 4, ++all)
            n += image.valid(x, y) && image.pixel(x, y) != paper;
    return all ? double(n) / all : 0;
}

// The board is above every panel of the desktop: the paper reaches the screen's top and bottom
// edges (the rows where the desktops lay their panels), outside the rectangles left out.
std::string panelsover(const QImage& image, const std::vector<QRect>& leftout = {}) {
    if (image.isNull()) return "no picture of the screen";
    for (const int y : {3, image.height() - 4})
        for (int x = 8; x < image.width() - 8; x += 24) {
            bool out = false;
            for (const QRect& r : leftout) out = out || r.contains(x, y);
            if (!out && image.pixel(x, y) != paper)
                return "not the board's paper at " + std::to_string(x) + "," + std::to_string(y);
        }
    return "";
}

// Every window of the program of at least 150 by 100 pixels, shown or not, wherever it lies in
// the window tree: its size, whether it is mapped, whether the window manager manages it (its
// client list names it or the frame that holds it), the window it is transient for, and what the
// window manager says of it (its ICCCM state, iconic also for a window the window manager hides
// on its own, as KWin hides the utility windows of an application that is not active; hidden in
// its state list), with the active window. A tool window the window manager left unmanaged stays
// at the top of the tree, mapped and unseen; one it hides is unmapped and iconic; one the program
// never showed again is unmapped and withdrawn.
std::string windowstates(const desktops::look& x) {
    if (!x.display) return "no connection to the display";
    const auto clients = x.items(0, "_NET_CLIENT_LIST", XA_WINDOW);
    const Atom wmstate = XInternAtom(x.display, "WM_STATE", False);
    const Atom hidden = XInternAtom(x.display, "_NET_WM_STATE_HIDDEN", False);
    const auto managerstate = [&](Window w) {
        const auto state = x.items(w, "WM_STATE", wmstate);
        std::string out = state.empty() ? " withdrawn"
                          : state[0] == IconicState ? " iconic"
                          : state[0] == NormalState ? " normal"
                                                    : " state " + std::to_string(state[0]);
        for (const unsigned long atom : x.items(w, "_NET_WM_STATE", XA_ATOM))
            if (atom == hidden) out += " hidden";
        return out;
    };
    const auto listed = [&](Window w) { return std::find(clients.begin(), clients.end(), w) != clients.end(); };
    const auto before = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    std::string out = "its windows in all:";
    int count = 0;
    const std::function<void(Window)> walk = [&](Window at) {
        const bool framed = at != DefaultRootWindow(x.display);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(x.display, at, &root, &parent, &children, &n)) return;
        const std::vector<Window> below(children, children + n);
        if (children) XFree(children);
        for (const Window w : below) {
            XClassHint hint{nullptr, nullptr};
            bool ours = false;
            if (XGetClassHint(x.display, w, &hint)) {
                ours = hint.res_class && std::string(hint.res_class) == "vimrano";
                if (hint.res_name) XFree(hint.res_name);
                if (hint.res_class) XFree(hint.res_class);
            }
            XWindowAttributes a{};
            if (ours && XGetWindowAttributes(x.display, w, &a)) {
                ++count;
                if (a.width < 150 || a.height < 100) continue;
                Window owner = 0;
                const bool transient = XGetTransientForHint(x.display, w, &owner);
                out += " " + std::to_string(w) + " " + std::to_string(a.width) + "x" + std::to_string(a.height) +
                       (a.map_state == IsViewable ? " mapped" : a.map_state == IsUnviewable ? " mapped under an unmapped parent" : " unmapped") +
                       (a.override_redirect ? " override-redirect" : "") +
                       (listed(w) || framed ? " managed" : " unmanaged") + managerstate(w) +
                       (transient ? " transient for " + std::to_string(owner) : std::string()) + ";";
                continue;
            }
            walk(w);
        }
    };
    walk(DefaultRootWindow(x.display));
    XSync(x.display, False);
    XSetErrorHandler(before);
    return out + " " + std::to_string(count) + " in all; the active window " + std::to_string(x.active());
}

// The program started on a home with English chosen, its board shown full screen with the
// control panel, which never hides ("nomini" 2), so that its buttons are there to press.
struct boardrun {
    static constexpr int panelwidth = 684, panelheight = 101;
    programhome home{"LANG=English\r\nNOSPLASHSCREEN=-1\r\nNOMINI=2\r\n"};
    keyboardsended keyboards{home.runtime()};
    std::optional<program> p;
    int sw = 0, sh = 0, px = 0, py = 0;
    unsigned long board = 0;

    QRect panel() const { return QRect(px + 4, py + 4, panelwidth - 8, panelheight - 8); }
    bool panelshows() const {
        const QImage image = desktops::seenpart(panel());
        return !image.isNull() && covered(image, image.rect()) > 0.75;
    }
    void start() {
        std::tie(sw, sh) = screensize();
        ASSERT_GT(sw, 0);
        px = int(sw * 0.02);
        py = int(sh * 0.98 - panelheight);
        p.emplace(home);
        std::optional<geometry> shown;
        ASSERT_TRUE(waitfor(
            [&] {
                p->restartifdropped();
                shown = windowofsize(sw, sh);
                return shown.has_value();
            },
            60s))
            << "no full-screen board\n" << diagnosis(*p);
        board = shown->id;
        EXPECT_EQ(shown->x, 0);
        EXPECT_EQ(shown->y, 0);
        ASSERT_TRUE(waitfor([&] { return keyboardsof(home.runtime()).size() == 1; }, 30s))
            << "no keyboard program was started\n" << diagnosis(*p);
        ASSERT_TRUE(waitfor([&] { return panelshows(); }, 30s)) << "no control panel on the board\n" << diagnosis(*p);
    }
    // A finger's tap at (x, y): the press and the release back to back, as a touch board sends
    // them; `moving`, the finger rolls a pixel or two between them, as a real one does.
    static void tap(int x, int y, bool moving = false) {
        QStringList chain{"xdotool", "mousemove", QString::number(x), QString::number(y), "sleep", "0.15", "mousedown", "1"};
        if (moving) chain << "mousemove" << QString::number(x + 2) << QString::number(y + 1);
        chain << "mouseup" << "1";
        run(chain);
    }
    // The tool window of the program once it shows, its fade-in run to its end (the tool windows'
    // alpha 230).
    std::optional<geometry> toolwindow() const {
        const desktops::look x;
        for (const geometry& g : programwindows())
            if (!(g.w == sw && g.h == sh) && g.w >= 150 && g.h >= 100 && x.alpha(g.id) >= 230) return g;
        return std::nullopt;
    }
    // Taps the panel's button at (x, y) of the screen, once the panel is on the screen (after a
    // tool window the panel comes back only a moment after the last touch of the board; a tap
    // before that is a tap on the board), and gives the tool window the tap opens.
    std::optional<geometry> opentoolwindow(int x, int y, bool moving = false) {
        missed.clear();
        if (!waitfor([&] { return panelshows(); }, 30s)) {
            missed = "the control panel was not on the screen to be tapped\n";
            return std::nullopt;
        }
        tap(x, y, moving);
        waitfor([&] { return toolwindow().has_value(); }, 60s);
        const std::optional<geometry> shown = toolwindow();
        if (!shown) missed = seenwindows();
        return shown;
    }
    // Why the last tool window was not seen: the program's windows on the screen with their
    // opacity on the server, and how many it has in all (a window the window manager keeps
    // hidden counts there only).
    std::string seenwindows() const {
        const desktops::look x;
        std::string out = "the program's windows shown:";
        for (const geometry& g : allprogramwindows())
            out += " " + std::to_string(g.w) + "x" + std::to_string(g.h) + "+" + std::to_string(g.x) + "+" +
                   std::to_string(g.y) + " (opacity " + std::to_string(x.alpha(g.id)) + ")";
        return out + "; " + windowstates(x) + "\n";
    }
    std::string missed; // why the last tool window was not seen
    // The full-screen clock `clock`, closed by a tap at `tapped`, gone as the window manager and
    // the person at the board see it: the window manager has let go of its window, and the
    // screen shows the board's paper where the tap was (a compositor's close animation run). A
    // window manager keeps the frame it put round the clock over the board until it has handled
    // the clock's going, and takes a tap on it as its own: KWin on a busy machine still held the
    // empty frame some hundreds of milliseconds after the clock had gone, the board already on
    // the screen, and the next tap on the panel never reached the program.
    bool clockleft(unsigned long clock, QPoint tapped) const {
        const desktops::look x;
        const QRect spot(tapped - QPoint(20, 20), QSize(41, 41));
        return waitfor(
            [&] {
                if (x.stackplace(clock) >= 0) return false;
                const QImage seen = desktops::seenpart(spot);
                return !seen.isNull() && covered(seen, seen.rect()) == 0 && panelshows();
            },
            30s);
    }
    // The calculator's button on the panel; the calculator's window once it shows.
    std::optional<geometry> opencalculator() { return opentoolwindow(px + 198 + 18, py + 28 + 18); }
    void endsignal() {
        ::kill(pid_t(p->process.processId()), SIGTERM);
        ASSERT_TRUE(p->process.waitForFinished(30000)) << "SIGTERM did not end the program\n" << diagnosis(*p);
        EXPECT_EQ(p->process.exitStatus(), QProcess::NormalExit) << "the signal itself ended the program";
        EXPECT_EQ(p->process.exitCode(), 0) << p->errors();
        EXPECT_NE(readfile(home.str() + "/Vimrano/Vimrano.ini").find("ABEND=0\r\n"), std::string::npos);
        EXPECT_TRUE(waitfor([&] { return keyboardsof(home.runtime()).empty(); }, 20s))
            << "the keyboard program outlived the end";
        const std::string errors = p->errors();
        for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
            EXPECT_EQ(errors.find(report), std::string::npos) << errors;
    }
};

// The client window of a managed window: the window itself, or the one the window manager's
// frame holds (the id the stacking list names).
unsigned long managedof(const desktops::look& x, unsigned long window) {
    if (!window) return 0;
    const auto list = x.stacking();
    for (const unsigned long w : list)
        if (w == window) return w;
    // A window found under a frame of its own is the client: look upwards for a listed parent.
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    for (Window at = Window(window); XQueryTree(x.display, at, &root, &parent, &children, &count); at = parent) {
        if (children) XFree(children);
        children = nullptr;
        for (const unsigned long w : list)
            if (w == parent) return w;
        if (parent == root || !parent) break;
    }
    return window;
}

// A window of the desktop's docks (_NET_WM_WINDOW_TYPE_DOCK) that the window manager stacks
// above the managed window `board`, by its id; "" when there is none.
std::string dockabove(const desktops::look& x, unsigned long board) {
    if (!x.display) return "no connection to the display";
    const Atom dock = XInternAtom(x.display, "_NET_WM_WINDOW_TYPE_DOCK", False);
    const auto list = x.stacking();
    bool above = false;
    for (const unsigned long w : list) {
        if (above)
            for (const unsigned long type : x.items(w, "_NET_WM_WINDOW_TYPE", XA_ATOM))
                if (type == dock) return std::to_string(w);
        above = above || w == board;
    }
    return above ? "" : "the board is not in the stacking list";
}

} // namespace

// The board comes full screen above the desktop's panels, the control panel on it, and no other
// window of the program stays on the screen (an unseen one would take the pen's strokes): the
// busy indicator of the start among them, which must have gone.
void boardcomesfullscreenabovethepanels(boardrun& r) {
    EXPECT_TRUE(waitfor([&] { return allprogramwindows().size() == 1; }, 15s))
        << "a window of the program besides the board stays on the screen\n" << diagnosis(*r.p);
    // Settled once the window manager stacks every dock below the board and the screen shows
    // the board's paper at its edges with the panel on it.
    const desktops::look x;
    ASSERT_NE(x.display, nullptr);
    std::string dock;
    EXPECT_TRUE(waitfor(
        [&] {
            dock = dockabove(x, managedof(x, r.board));
            return dock.empty();
        },
        15s))
        << "a dock of the desktop stacked above the board: " << dock;
    desktops::shot shot(shotpath("board"));
    QImage seen;
    waitfor(
        [&] {
            seen = shot.take();
            return !seen.isNull() && panelsover(seen, {r.panel()}).empty() && covered(seen, r.panel()) > 0.75;
        },
        15s);
    ASSERT_FALSE(seen.isNull());
    EXPECT_EQ(panelsover(seen, {r.panel()}), "") << shot.path;
    EXPECT_GT(covered(seen, r.panel()), 0.75) << "the control panel is not on the screen";
}

// The about window shown at the start is drawn: its fade reaches the server (the opacity ends
// at 255, also where the window manager never gives it the focus) and its picture is on the
// screen, not the desktop behind it; the board follows once it has closed by itself.
TEST(desktop, theaboutwindowatthestartisdrawn) {
    programhome home{"LANG=English\r\nNOMINI=2\r\n"};
    keyboardsended keyboards{home.runtime()};
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    program p(home);
    const int aw = 687, ah = 281;
    std::optional<geometry> about;
    ASSERT_TRUE(waitfor(
        [&] {
            p.restartifdropped();
            about = windowofsize(aw, ah);
            return about.has_value();
        },
        60s))
        << "no about window\n" << diagnosis(p);
    const desktops::look x;
    int alpha = -1;
    EXPECT_TRUE(waitfor(
        [&] {
            alpha = x.alpha(about->id);
            return alpha == 255 || alpha == -1;
        },
        15s))
        << "the about window's opacity on the server stays at " << alpha;
    // Its picture on the screen while it is shown: across its middle, the band of even dark violet
    // (57, 48, 114) between the texts, not what lies behind the window. A compositor drawing in
    // software on a loaded machine may bring its first frames late; the window closes by itself,
    // and one that closes before it was ever on the screen was never seen.
    // The band is taken where the window stands at each look: the window manager may still place
    // it after it was first found.
    desktops::shot shot(shotpath("about"));
    int violet = 0;
    QRect band;
    bool drawn = false;
    waitfor(
        [&] {
            const auto now = windowofsize(aw, ah);
            if (!now) return true;
            band = QRect(now->x + 40, now->y + ah / 2, aw - 80, 1);
            const QImage& seen = shot.take();
            violet = 0;
            for (int px = band.left(); px <= band.right() && !seen.isNull(); ++px) {
                const QColor c = seen.pixelColor(px, band.y());
                violet += std::abs(c.red() - 57) <= 6 && std::abs(c.green() - 48) <= 6 && std::abs(c.blue() - 114) <= 6;
            }
            drawn = violet >= band.width() * 9 / 10;
            return drawn;
        },
        60s);
    EXPECT_TRUE(drawn) << "the about window was not on the screen while it was shown (" << violet << " of "
                       << band.width() << " pixels of its middle at " << band.x() << "," << band.y()
                       << "): " << shot.path;
    ASSERT_TRUE(waitfor([&] { return !windowofsize(aw, ah).has_value(); }, 30s)) << "the about window did not close";
    ASSERT_TRUE(waitfor([&] { return windowofsize(sw, sh).has_value(); }, 60s)) << "no board after the about window";
    ::kill(pid_t(p.process.processId()), SIGTERM);
    EXPECT_TRUE(p.process.waitForFinished(30000));
}

// The board comes full screen above the panels (one start of the program serves both); then the
// calculator opens above the board, three times, each right after strokes on the board, and
// while it is open the board stays above the desktop's panels (every dock below it in the window
// manager's stacking), shown as it is: never resized meanwhile, which would draw it anew.
TEST(desktop, theboardcomesfullscreenandatoolwindowopensaboveitandthepanels) {
    boardrun r;
    ASSERT_NO_FATAL_FAILURE(r.start());
    {
        SCOPED_TRACE("the board after the start");
        ASSERT_NO_FATAL_FAILURE(boardcomesfullscreenabovethepanels(r));
    }
    const desktops::look sizes;
    ASSERT_NE(sizes.display, nullptr);
    XSelectInput(sizes.display, Window(r.board), StructureNotifyMask);
    XSync(sizes.display, False);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("open " + std::to_string(round + 1));
        strokeacross(500, 900, 300 + 60 * round);
        strokeacross(500, 900, 320 + 60 * round);
        const std::optional<geometry> calculator = r.opencalculator();
        ASSERT_TRUE(calculator) << "the calculator did not open: " << r.missed << diagnosis(*r.p);
        const QRect shown(calculator->x, calculator->y, calculator->w, calculator->h);
        // Above the board in the window manager's stacking, and on the screen.
        {
            const desktops::look x;
            EXPECT_TRUE(waitfor([&] { return x.stackplace(managedof(x, calculator->id)) > x.stackplace(managedof(x, r.board)); }, 10s))
                << "the calculator is stacked below the board";
            std::string dock;
            EXPECT_TRUE(waitfor(
                [&] {
                    dock = dockabove(x, managedof(x, r.board));
                    return dock.empty();
                },
                10s))
                << "a dock of the desktop stacked above the board: " << dock;
        }
        desktops::shot shot(shotpath("calculator-" + std::to_string(round + 1)));
        QImage seen;
        const bool above = waitfor(
            [&] {
                seen = shot.take();
                return !seen.isNull() && covered(seen, shown.adjusted(8, 8, -8, -8)) > 0.5;
            },
            15s);
        EXPECT_TRUE(above) << "the calculator is not on the screen: " << shot.path;
        // Once the windows have settled, the board's edges show its paper (the keyboard program's
        // window stands beside the calculator).
        std::string over;
        waitfor(
            [&] {
                std::vector<QRect> leftout{shown, r.panel()};
                for (const geometry& k : windowsof("kolvex")) leftout.emplace_back(k.x, k.y, k.w, k.h);
                over = panelsover(shot.take(), leftout);
                return over.empty();
            },
            10s);
        EXPECT_EQ(over, "") << "a panel of the desktop over the board, or the board not shown as it is: " << shot.path;
        // Alt+F4 in the calculator closes it.
        run({"xdotool", "key", "alt+F4"});
        ASSERT_TRUE(waitfor([&] { return windowofsize(calculator->w, calculator->h) == std::nullopt; }, 15s))
            << "the calculator did not close\n" << diagnosis(*r.p);
    }
    XSync(sizes.display, False);
    int notices = 0;
    while (XPending(sizes.display) > 0) {
        XEvent event;
        XNextEvent(sizes.display, &event);
        if (event.type != ConfigureNotify || event.xconfigure.window != Window(r.board)) continue;
        ++notices;
        EXPECT_EQ(event.xconfigure.width, r.sw) << "the board was resized while a tool window was open";
        EXPECT_EQ(event.xconfigure.height, r.sh) << "the board was resized while a tool window was open";
    }
    std::cout << "the board's configure notices while the calculator opened and closed: " << notices << "\n";
    ASSERT_NO_FATAL_FAILURE(r.endsignal());
}

// The order in which `n` windows open so that each opens right after every other one: a walk
// through every ordered pair (an Euler circuit of the complete directed graph), from window 0
// and back to it.
std::vector<int> everyaftereveryother(int n) {
    std::vector<std::vector<int>> next(static_cast<std::size_t>(n));
    for (int a = 0; a < n; ++a)
        for (int b = n - 1; b >= 0; --b)
            if (a != b) next[std::size_t(a)].push_back(b);
    std::vector<int> walk, stack{0};
    while (!stack.empty()) {
        auto& out = next[std::size_t(stack.back())];
        if (out.empty()) {
            walk.push_back(stack.back());
            stack.pop_back();
        } else {
            stack.push_back(out.back());
            out.pop_back();
        }
    }
    return {walk.rbegin(), walk.rend()};
}

// Each kind of tool window opens above the board right after every other one has opened and
// closed, the full-screen clock among them: stacked above the board by the window manager and
// taking the finger's tap that closes it (a clock beneath the board would leave the tap to the
// board).
TEST(desktop, everytoolwindowopensabovetheboardaftereveryother) {
    boardrun r;
    ASSERT_NO_FATAL_FAILURE(r.start());
    const desktops::look x;
    ASSERT_NE(x.display, nullptr);
    const int graphx = 274 + 18, graphy = 28 + 18;
    struct window {
        const char* name;
        int x, y;
        bool ingraphs;
    };
    // One window of each kind: with the keyboard, plain, through the graph tools' popup, and the
    // full-screen clock (a tap on the caption's clock, at the right of the panel's title). Each
    // opening costs a fade and a close: n windows take n(n-1)+1 of them.
    const window windows[] = {
        {"calculator", 198 + 18, 28 + 18, false},
        {"text window", 236 + 18, 28 + 18, false},
        {"statistics", 350 + 18, 28 + 18, false},
        {"function grapher", graphx + 4 + 18, graphy + 4 + 18, true},
        {"clock", boardrun::panelwidth - 124, 14, false},
    };
    const int n = int(std::size(windows));
    const std::vector<int> order = everyaftereveryother(n);
    ASSERT_EQ(order.size(), std::size_t(n * (n - 1) + 1));
    int above = 0, opened = 0;
    for (std::size_t step = 0; step < order.size(); ++step) {
        const window& w = windows[order[step]];
        SCOPED_TRACE(std::string(w.name) + (step ? std::string(" after the ") + windows[order[step - 1]].name : ""));
        ASSERT_TRUE(waitfor([&] { return r.panelshows(); }, 30s)) << "the panel did not come back";
        if (w.ingraphs) {
            const QRect popup(r.px + graphx, r.py + graphy, 168, 44);
            const QImage before = desktops::seenpart(popup);
            boardrun::tap(r.px + graphx, r.py + graphy);
            ASSERT_TRUE(waitfor([&] { return desktops::seenpart(popup) != before; }, 15s)) << "the graph tools did not open";
        }
        const bool clock = std::string(w.name) == "clock";
        std::optional<geometry> shown;
        if (clock) {
            boardrun::tap(r.px + w.x, r.py + w.y);
            r.missed.clear();
            waitfor(
                [&] {
                    for (const geometry& g : programwindows())
                        if (g.w == r.sw && g.h == r.sh && g.id != r.board) shown = g;
                    return shown.has_value();
                },
                30s);
            if (!shown) r.missed = r.seenwindows();
        } else {
            shown = r.opentoolwindow(r.px + w.x, r.py + w.y);
        }
        ASSERT_TRUE(shown) << "the " << w.name << " did not open: " << r.missed << diagnosis(*r.p);
        ++opened;
        const bool stackedabove =
            waitfor([&] { return x.stackplace(managedof(x, shown->id)) > x.stackplace(managedof(x, r.board)); }, 10s);
        EXPECT_TRUE(stackedabove) << "the " << w.name << " is stacked below the board: "
                                  << (desktops::seen(shotpath("below")), shotpath("below"));
        above += stackedabove;
        if (clock) {
            // A tap away from its date and bell closes it.
            const auto gone = [&] {
                for (const geometry& g : programwindows())
                    if (g.id == shown->id) return false;
                return true;
            };
            const QPoint away(60, r.sh / 2);
            boardrun::tap(away.x(), away.y());
            const bool closed = waitfor(gone, 15s);
            EXPECT_TRUE(closed) << "the tap on the clock did not reach it: " << shotpath("below");
            if (!closed) {
                // Closed by its key, which it takes as its window has the focus, for the next steps.
                run({"xdotool", "key", "Escape"});
                ASSERT_TRUE(waitfor(gone, 15s)) << "the clock did not close\n" << diagnosis(*r.p);
            }
            // The next step's tap comes as a finger's would: once the clock has left the screen.
            ASSERT_TRUE(r.clockleft(shown->id, away))
                << "the window manager still holds the clock, or the screen still shows it: " << r.seenwindows();
        } else {
            boardrun::tap(shown->x + shown->w - 25, shown->y + 17);
            ASSERT_TRUE(waitfor([&] { return !r.toolwindow().has_value(); }, 30s))
                << "the " << w.name << " did not close\n" << diagnosis(*r.p);
        }
    }
    std::cout << "windows stacked above the board: " << above << " of " << opened << "\n";
    ASSERT_NO_FATAL_FAILURE(r.endsignal());
}

// The finger's tap on the panel that follows the full-screen clock's close, as soon as the clock
// has left the screen, opens what it taps: the graph tools (and the function grapher on them),
// the statistics window; each after a clock of its own, as the first close of a window costs a
// compositor most.
TEST(desktop, thetapafterthefullscreenclockclosesreachesthepanel) {
    boardrun r;
    ASSERT_NO_FATAL_FAILURE(r.start());
    const int graphx = 274 + 18, graphy = 28 + 18;
    for (const bool graphs : {true, false, true}) {
        SCOPED_TRACE(graphs ? "the graph tools after the clock" : "the statistics after the clock");
        ASSERT_TRUE(waitfor([&] { return r.panelshows(); }, 30s)) << "the panel did not come back";
        boardrun::tap(r.px + boardrun::panelwidth - 124, r.py + 14);
        std::optional<geometry> clock;
        ASSERT_TRUE(waitfor(
            [&] {
                for (const geometry& g : programwindows())
                    if (g.w == r.sw && g.h == r.sh && g.id != r.board) clock = g;
                return clock.has_value();
            },
            30s))
            << "the clock did not open: " << r.seenwindows() << diagnosis(*r.p);
        const QPoint away(60, r.sh / 2);
        boardrun::tap(away.x(), away.y());
        ASSERT_TRUE(waitfor(
            [&] {
                for (const geometry& g : programwindows())
                    if (g.id == clock->id) return false;
                return true;
            },
            15s))
            << "the tap on the clock did not close it\n" << diagnosis(*r.p);
        ASSERT_TRUE(r.clockleft(clock->id, away))
            << "the window manager still holds the clock, or the screen still shows it: " << r.seenwindows();
        std::optional<geometry> window;
        if (graphs) {
            const QRect popup(r.px + graphx, r.py + graphy, 168, 44);
            const QImage before = desktops::seenpart(popup);
            boardrun::tap(r.px + graphx, r.py + graphy);
            ASSERT_TRUE(waitfor([&] { return desktops::seenpart(popup) != before; }, 15s))
                << "the graph tools did not open: " << (desktops::seen(shotpath("afterclock")), shotpath("afterclock"));
            window = r.opentoolwindow(r.px + graphx + 4 + 18, r.py + graphy + 4 + 18);
        } else {
            window = r.opentoolwindow(r.px + 350 + 18, r.py + 28 + 18);
        }
        ASSERT_TRUE(window) << "the tool window did not open: " << r.missed << diagnosis(*r.p);
        boardrun::tap(window->x + window->w - 25, window->y + 17);
        ASSERT_TRUE(waitfor([&] { return !r.toolwindow().has_value(); }, 30s)) << "the tool window did not close\n"
                                                                               << diagnosis(*r.p);
    }
    ASSERT_NO_FATAL_FAILURE(r.endsignal());
}

// While the calculator is open, a window of another program that becomes active comes above the
// board and the calculator, as it would above any other window: the board is not held above the
// desktop's other windows by what keeps it above the panels.
TEST(desktop, anotherprogramswindowcomesabovetheboard) {
    boardrun r;
    ASSERT_NO_FATAL_FAILURE(r.start());
    const std::optional<geometry> calculator = r.opencalculator();
    ASSERT_TRUE(calculator) << "the calculator did not open: " << r.missed << diagnosis(*r.p);
    const desktops::look x;
    ASSERT_NE(x.display, nullptr);
    EXPECT_TRUE(waitfor([&] { return dockabove(x, managedof(x, r.board)).empty(); }, 10s))
        << "a dock of the desktop stacked above the board";
    // The other program's window: plain green, as large as the calculator's middle.
    const QRect place(r.sw / 4, r.sh / 4, r.sw / 2, r.sh / 2);
    const Window other = XCreateSimpleWindow(x.display, DefaultRootWindow(x.display), place.x(), place.y(),
                                             unsigned(place.width()), unsigned(place.height()), 0, 0, 0x00ff00);
    XClassHint names{const_cast<char*>("other"), const_cast<char*>("Other")};
    XSetClassHint(x.display, other, &names);
    XStoreName(x.display, other, "another program");
    XSizeHints* asked = XAllocSizeHints();
    asked->flags = USPosition | USSize;
    asked->x = place.x();
    asked->y = place.y();
    asked->width = place.width();
    asked->height = place.height();
    XSetWMNormalHints(x.display, other, asked);
    XFree(asked);
    XMapWindow(x.display, other);
    XSync(x.display, False);
    struct destroyed {
        Display* display;
        Window window;
        ~destroyed() {
            if (!window) return;
            XDestroyWindow(display, window);
            XSync(display, False);
        }
    } cleanup{x.display, other};
    // Brought to the front as a taskbar would (a pager's request), once the window manager has it.
    ASSERT_TRUE(waitfor([&] { return x.stackplace(managedof(x, other)) >= 0; }, 15s)) << "the window was not managed";
    XEvent ask{};
    ask.xclient.type = ClientMessage;
    ask.xclient.window = other;
    ask.xclient.message_type = XInternAtom(x.display, "_NET_ACTIVE_WINDOW", False);
    ask.xclient.format = 32;
    ask.xclient.data.l[0] = 2;
    XSendEvent(x.display, DefaultRootWindow(x.display), False, SubstructureRedirectMask | SubstructureNotifyMask, &ask);
    XSync(x.display, False);
    EXPECT_TRUE(waitfor(
        [&] {
            const unsigned long active = x.active();
            return active != 0 && managedof(x, active) == managedof(x, other);
        },
        15s))
        << "the window did not become active";
    EXPECT_TRUE(waitfor(
        [&] {
            const int at = x.stackplace(managedof(x, other));
            return at > x.stackplace(managedof(x, r.board)) && at > x.stackplace(managedof(x, calculator->id));
        },
        10s))
        << "the board or the calculator stays stacked above another program's active window";
    // On the screen where the window manager placed it, all of it but what the keyboard (above
    // every window) covers.
    int ox = 0, oy = 0;
    Window child = 0;
    XTranslateCoordinates(x.display, other, DefaultRootWindow(x.display), 0, 0, &ox, &oy, &child);
    const QRect shown = QRect(ox, oy, place.width(), place.height()).intersected(QRect(0, 0, r.sw, r.sh));
    std::vector<QRect> keys;
    desktops::shot shot(shotpath("another"));
    GC pen = XCreateGC(x.display, other, 0, nullptr);
    XSetForeground(x.display, pen, 0x00ff00);
    const bool onscreen = waitfor(
        [&] {
            // Drawn anew each time: a compositor may wait for a window's first drawing to show it.
            XFillRectangle(x.display, other, pen, 0, 0, unsigned(place.width()), unsigned(place.height()));
            XSync(x.display, False);
            // The keyboard program's window, which stands above every window, where it is now:
            // on a loaded machine it may come or move after the calculator has shown.
            keys.clear();
            for (const geometry& k : windowsof("kolvex")) keys.emplace_back(k.x, k.y, k.w, k.h);
            const QImage& seen = shot.take();
            if (seen.isNull()) return false;
            int green = 0, all = 0;
            for (int y = shown.top() + 8; y < shown.bottom() - 8; y += 8)
                for (int px = shown.left() + 8; px < shown.right() - 8; px += 8) {
                    bool covered = false;
                    for (const QRect& k : keys) covered = covered || k.contains(px, y);
                    if (covered) continue;
                    ++all;
                    green += seen.pixel(px, y) == qRgb(0, 255, 0);
                }
            return all > 100 && green == all;
        },
        15s);
    XFreeGC(x.display, pen);
    EXPECT_TRUE(onscreen) << "another program's window is not wholly on the screen: " << shot.path;
    // The other program ends: the calculator, still open, is shown above the board again.
    XDestroyWindow(x.display, other);
    XSync(x.display, False);
    cleanup.window = 0;
    EXPECT_TRUE(waitfor(
        [&] {
            XWindowAttributes seen{};
            return XGetWindowAttributes(x.display, Window(calculator->id), &seen) && seen.map_state == IsViewable &&
                   x.stackplace(managedof(x, calculator->id)) > x.stackplace(managedof(x, r.board));
        },
        15s))
        << "the calculator did not come back above the board once the other program's window went";
    ASSERT_NO_FATAL_FAILURE(r.endsignal());
}

// A tap on a panel button that opens a tool window is the panel's alone, however the finger
// lifts, and so is the tap on the window's close button: once the panel is moved aside, the
// board where the taps were shows its paper. And a stroke drawn as soon as a tool window has
// closed lands whole on the board.
TEST(desktop, atapthatopensatoolwindowleavesnoinkandastrokeafteritlandswhole) {
    boardrun r;
    ASSERT_NO_FATAL_FAILURE(r.start());
    // The buttons' middles on the panel as it lays itself out with the mathematics tools (its
    // right-hand group moved 76 pixels to the left); a grapher's button lies on the graph tools'
    // popup, which the graph button opens with its corner at that button's middle.
    struct button {
        const char* window;
        int x, y;
        bool ingraphs;
    };
    const int graphx = 274 + 18, graphy = 28 + 18;
    const button buttons[] = {
        {"text window", 236 + 18, 28 + 18, false},      {"calculator", 198 + 18, 28 + 18, false},
        {"3D figures", 312 + 18, 28 + 18, false},       {"statistics", 350 + 18, 28 + 18, false},
        {"gallery", 552 - 76 + 18, 28 + 18, false},     {"links", 666 - 76 + 18, 28 + 18, false},
        {"font chooser", 60 + 12, 70 + 12, false},      {"function grapher", graphx + 4 + 18, graphy + 4 + 18, true},
        {"parameter grapher", graphx + 44 + 18, graphy + 4 + 18, true},
    };
    std::vector<QPoint> tapped;
    std::vector<int> strokes;
    for (const button& b : buttons)
        for (const bool moving : {false, true}) {
            SCOPED_TRACE(std::string(b.window) + (moving ? ", the finger rolling" : ""));
            if (b.ingraphs) {
                ASSERT_TRUE(waitfor([&] { return r.panelshows(); }, 30s)) << "the panel did not come back";
                const QRect popup(r.px + graphx, r.py + graphy, 168, 44);
                const QImage before = desktops::seenpart(popup);
                boardrun::tap(r.px + graphx, r.py + graphy, moving);
                tapped.emplace_back(r.px + graphx, r.py + graphy);
                ASSERT_TRUE(waitfor([&] { return desktops::seenpart(popup) != before; }, 15s))
                    << "the graph tools did not open";
            }
            const std::optional<geometry> window = r.opentoolwindow(r.px + b.x, r.py + b.y, moving);
            tapped.emplace_back(r.px + b.x, r.py + b.y);
            ASSERT_TRUE(window) << "the " << b.window << " did not open\n" << diagnosis(*r.p);
            // Closed by a tap on its caption's close button, which lies over the board too.
            const QPoint close(window->x + window->w - 25, window->y + 17);
            boardrun::tap(close.x(), close.y(), moving);
            tapped.push_back(close);
            ASSERT_TRUE(waitfor([&] { return !r.toolwindow().has_value(); }, 30s))
                << "the " << b.window << " did not close\n" << diagnosis(*r.p);
            // At once a stroke, away from the panel and from where the windows stood.
            strokes.push_back(100 + 16 * int(strokes.size()));
            strokeacross(100, 500, strokes.back());
        }
    // The panel dragged aside by its title, as a finger moves it, to show the board under it.
    ASSERT_TRUE(waitfor([&] { return r.panelshows(); }, 30s)) << "the panel did not come back";
    {
        const QString x = QString::number(r.px + 60);
        QStringList drag{"xdotool", "mousemove", x, QString::number(r.py + 12), "sleep", "0.15", "mousedown", "1"};
        for (int y = r.py - 40; y >= r.py - 480; y -= 40) drag << "mousemove" << x << QString::number(y) << "sleep" << "0.05";
        drag << "mouseup" << "1" << "mousemove" << "1200" << "700";
        run(drag);
    }
    // Where each tap was, and along each stroke: the paper, and the ink.
    std::string where;
    desktops::shot shot(shotpath("taps"));
    const bool clean = waitfor(
        [&] {
            const QImage& seen = shot.take();
            where.clear();
            if (seen.isNull()) where = "no picture of the screen";
            for (const QPoint& at : tapped) {
                const QRect around(at - QPoint(12, 12), QSize(25, 25));
                for (int y = around.top(); y <= around.bottom() && !seen.isNull(); ++y)
                    for (int x = around.left(); x <= around.right(); ++x)
                        if (seen.pixel(x, y) != paper && where.empty())
                            where = "ink at " + std::to_string(x) + "," + std::to_string(y);
            }
            for (const int y : strokes)
                for (int x = 100; x < 500 && !seen.isNull(); ++x)
                    if (seen.pixel(x, y - 1) == paper && seen.pixel(x, y) == paper && seen.pixel(x, y + 1) == paper &&
                        where.empty())
                        where = "the stroke at " + std::to_string(y) + " has a gap at " + std::to_string(x);
            return where.empty();
        },
        15s);
    EXPECT_TRUE(clean) << where << ": " << shot.path;
    ASSERT_NO_FATAL_FAILURE(r.endsignal());
}

// The calculator's showing shows the keyboard: its window is drawn (the opacity of its fade's end
// on the server, and its keys on the screen) above the board; a tap on its keys types into the
// calculator, which keeps the focus; an end signal then ends the program in order with what was
// typed kept.
TEST(desktop, thekeyboardisdrawnandtypeswithoutthefocus) {
    boardrun r;
    ASSERT_NO_FATAL_FAILURE(r.start());
    const std::optional<geometry> calculator = r.opencalculator();
    ASSERT_TRUE(calculator) << "the calculator did not open: " << r.missed << diagnosis(*r.p);
    std::optional<geometry> keyboard;
    ASSERT_TRUE(waitfor(
        [&] {
            const auto shown = windowsof("kolvex");
            if (!shown.empty()) keyboard = shown.front();
            return keyboard.has_value();
        },
        30s))
        << "no keyboard came with the calculator\n" << diagnosis(*r.p);
    const desktops::look x;
    // Every step of the fade reaches the server: the opacity ends at the keyboard's own 230.
    int alpha = -1;
    EXPECT_TRUE(waitfor(
        [&] {
            alpha = x.alpha(keyboard->id);
            return alpha == 230;
        },
        15s))
        << "the keyboard's opacity on the server stays at " << alpha;
    // What the person at the board sees where the keyboard stands: its keys, not the paper.
    const QRect keys(keyboard->x, keyboard->y, keyboard->w, keyboard->h);
    desktops::shot keyboardshot(shotpath("keyboard"));
    EXPECT_TRUE(waitfor(
        [&] {
            const QImage& seen = keyboardshot.take();
            return !seen.isNull() && covered(seen, keys.adjusted(4, 4, -4, -4)) > 0.6;
        },
        15s))
        << "the keyboard is not drawn: " << keyboardshot.path;
    // The calculator has the focus; taps on the keyboard's 7 and 8 type into it and leave it so.
    const unsigned long calculatorwindow = managedof(x, calculator->id);
    ASSERT_TRUE(waitfor([&] { return x.active() == calculatorwindow; }, 15s))
        << "the calculator does not have the focus: "
        << run({"xprop", "-id", QString::number(x.active()), "WM_CLASS", "WM_NAME", "_NET_WM_WINDOW_TYPE"}) << " is active";
    // Each key has reached the calculator once its window's picture has changed by more than its
    // display's blinking cursor could change it (a cursor of the display's 26-point font is at
    // most some 90 pixels, a digit's change some 300); the keyboard's window is left out where
    // it stands over the calculator.
    const QRect calculatorshown = QRect(calculator->x, calculator->y, calculator->w, calculator->h) & QRect(0, 0, r.sw, r.sh);
    const auto changedpixels = [&](const QImage& a, const QImage& b) {
        if (a.isNull() || b.isNull() || a.size() != b.size()) return 0;
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int px = 0; px < a.width(); ++px)
                n += a.pixel(px, y) != b.pixel(px, y) && !keys.contains(calculatorshown.topLeft() + QPoint(px, y));
        return n;
    };
    QImage before = desktops::seenpart(calculatorshown);
    for (const double at : {0.038, 0.100}) {
        click(keyboard->x + int(keyboard->w * at), keyboard->y + int(keyboard->h * 0.20));
        EXPECT_EQ(x.active(), calculatorwindow) << "the keyboard took the focus";
        QImage now;
        EXPECT_TRUE(waitfor(
            [&] {
                now = desktops::seenpart(calculatorshown);
                return changedpixels(before, now) > 150;
            },
            15s))
            << "the calculator did not show the key typed at " << at;
        before = now;
    }
    ASSERT_NO_FATAL_FAILURE(r.endsignal());
    const std::string ini = readfile(r.home.str() + "/Vimrano/Vimrano.ini");
    EXPECT_NE(ini.find("C.DISPLAY=78\r\n"), std::string::npos) << ini;
}

// A client message to the root window about `window` (0: about the desktop, named by the root
// window), as a pager or a taskbar sends it to the window manager.
void askwindowmanager(Display* display, unsigned long window, const char* what, std::vector<long> data) {
    XEvent ask{};
    ask.xclient.type = ClientMessage;
    ask.xclient.window = window ? Window(window) : DefaultRootWindow(display);
    ask.xclient.message_type = XInternAtom(display, what, False);
    ask.xclient.format = 32;
    for (std::size_t i = 0; i < data.size() && i < 5; ++i) ask.xclient.data.l[i] = data[i];
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &ask);
    XSync(display, False);
}

// A second start brings the board back full screen with the panel, whatever put it away: the
// panel's minimise button, the window manager's minimise, the desktop shown ("show desktop"),
// another program's window over it, another workspace; the panel's button twice, as the first
// bringing back must leave the board as it was.
TEST(desktop, asecondstartbringsbackaminimisedboard) {
    boardrun r;
    ASSERT_NO_FATAL_FAILURE(r.start());
    const desktops::look x;
    ASSERT_NE(x.display, nullptr);
    auto fullscreen = [&] { return !x.minimised(r.board) && windowofsize(r.sw, r.sh).has_value(); };
    // The board's paper at the screen's edges: it is on the screen.
    auto boardseen = [&](desktops::shot& shot) { return panelsover(shot.take(), {r.panel()}).empty(); };
    // The other program's window of its row, over the whole screen.
    Window other = 0;
    struct row {
        const char* how;
        const char* shot;
        std::function<void()> hide;
    };
    const std::vector<row> rows = {
        {"the panel's minimise button", "panelminimise", [&] { click(r.px + boardrun::panelwidth - 51, r.py + 14); }},
        {"the window manager's minimise", "wmminimise", [&] { run({"xdotool", "windowminimize", QString::number(r.board)}); }},
        {"the desktop shown", "showdesktop", [&] { askwindowmanager(x.display, 0, "_NET_SHOWING_DESKTOP", {1}); }},
        {"another program's window over it", "otherwindow",
         [&] {
             other = XCreateSimpleWindow(x.display, DefaultRootWindow(x.display), 0, 0, unsigned(r.sw), unsigned(r.sh),
                                         0, 0, 0x00ff00);
             XStoreName(x.display, other, "another program");
             XMapWindow(x.display, other);
             XSync(x.display, False);
             waitfor([&] { return x.stackplace(managedof(x, other)) >= 0; }, 15s);
             askwindowmanager(x.display, other, "_NET_ACTIVE_WINDOW", {2});
             waitfor([&] { return x.stackplace(managedof(x, other)) > x.stackplace(managedof(x, r.board)); }, 15s);
         }},
        {"another workspace", "workspace",
         [&] {
             const auto count = x.items(0, "_NET_NUMBER_OF_DESKTOPS", XA_CARDINAL);
             if (count.empty() || count[0] < 2) askwindowmanager(x.display, 0, "_NET_NUMBER_OF_DESKTOPS", {2});
             waitfor([&] {
                 const auto now = x.items(0, "_NET_NUMBER_OF_DESKTOPS", XA_CARDINAL);
                 return !now.empty() && now[0] >= 2;
             });
             const auto at = x.items(0, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
             askwindowmanager(x.display, 0, "_NET_CURRENT_DESKTOP", {!at.empty() && at[0] == 1 ? 0 : 1, CurrentTime});
         }},
        {"the panel's minimise button again", "panelminimise-again", [&] { click(r.px + boardrun::panelwidth - 51, r.py + 14); }},
    };
    int broughtback = 0, putaway = 0;
    for (const row& w : rows) {
        SCOPED_TRACE(w.how);
        ASSERT_TRUE(waitfor([&] { return r.panelshows(); }, 30s)) << "the panel is not on the board";
        w.hide();
        desktops::shot away(shotpath(std::string("away-") + w.shot)), backshot(shotpath(std::string("back-") + w.shot));
        const bool gone = waitfor([&] { return !boardseen(away); }, 30s);
        if (!gone && std::string(w.shot) == "showdesktop") {
            // A window manager that shows the desktop by raising its desktop window leaves the
            // board where it is when there is none (KWin without the desktop's shell): nothing
            // to bring back.
            std::cout << "showing the desktop left the board on the screen here\n";
            askwindowmanager(x.display, 0, "_NET_SHOWING_DESKTOP", {0});
            continue;
        }
        EXPECT_TRUE(gone) << "the board did not go from the screen: " << away.path;
        ++putaway;
        // The second start runs the whole start-up (the display and the desktop's services looked
        // at first) before it hands over: on a busy machine that takes its time, and only a start
        // that never ends fails here.
        program second(r.home);
        ASSERT_TRUE(second.process.waitForFinished(120000));
        for (second.restartifdropped(); second.process.state() != QProcess::NotRunning; second.restartifdropped())
            ASSERT_TRUE(second.process.waitForFinished(120000));
        EXPECT_EQ(second.process.exitCode(), 0);
        const bool back = waitfor(fullscreen, 30s);
        EXPECT_TRUE(back) << "the board did not come back";
        EXPECT_TRUE(waitfor([&] { return r.panelshows(); }, 30s)) << "the panel did not come back with the board";
        // A compositor draws the board back through its restore animation, growing it from its
        // minimised place; what counts is the screen once the animation has run.
        const bool seen = waitfor([&] { return boardseen(backshot); }, 15s);
        EXPECT_TRUE(seen) << "the board is not on the screen: " << backshot.path;
        broughtback += back && seen;
        if (other) {
            EXPECT_GT(x.stackplace(managedof(x, r.board)), x.stackplace(managedof(x, other)))
                << "the board stays below the other program's window";
            XDestroyWindow(x.display, other);
            XSync(x.display, False);
            other = 0;
        }
        ASSERT_EQ(r.p->process.state(), QProcess::Running) << diagnosis(*r.p);
    }
    std::cout << "second starts that brought the board back: " << broughtback << " of " << putaway << "\n";
    ASSERT_NO_FATAL_FAILURE(r.endsignal());
}
