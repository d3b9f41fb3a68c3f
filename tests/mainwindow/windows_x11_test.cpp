// The real program's windows among the windows of a desktop: after a start nothing of the
// program but the board shows and every stroke on the board is ink, also under a window manager
// that maps windows late; a tool window opens above the full-screen board every time, also right
// after strokes, under openbox, xfwm4 with its compositor and KWin.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <csignal>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QColor>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include "kbwire/kbwire.h"
#include "support/kolvexlink.h"
#include "support/keyboardprocesses.h"
#include "support/programhome.h"
#include "support/rowsapart.h"
#include "support/runningprogram.h"
#include "support/windowfade.h"
#include "support/xtools.h"

// Last: Xlib's macros clash with names of the toolkit and of the test framework.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include "support/latewindowmanager.h"
#include "support/xscreenshot.h"
#include "support/xwindows.h"

namespace {

using namespace std::chrono_literals;
using namespace xtools;

std::string screens() {
    const char* dir = std::getenv("VIMRANO_SCREENS");
    return dir ? dir : "/tmp";
}

// A window manager of a desktop started for the test, with a session bus of its own (the desktop
// ones ask for one), ended with the test, all it started with it (a group of processes of its
// own); ready once it named itself on the root window.
struct desktopwm {
    QProcess process;
    explicit desktopwm(const QStringList& argv) {
        // The mark a window manager before left on the root window is no sign of this one.
        run({"xprop", "-root", "-remove", "_NET_SUPPORTING_WM_CHECK"});
        process.setChildProcessModifier([] { ::setsid(); });
        process.start("dbus-run-session", QStringList{"--"} + argv);
        process.waitForStarted(10000);
        waitfor([this] { return ready(); }, 60s);
    }
    ~desktopwm() {
        const qint64 group = process.processId();
        if (group > 0) ::kill(-pid_t(group), SIGTERM);
        if (!process.waitForFinished(5000) && group > 0) ::kill(-pid_t(group), SIGKILL);
        process.waitForFinished(3000);
    }
    desktopwm(const desktopwm&) = delete;
    desktopwm& operator=(const desktopwm&) = delete;
    bool ready() const {
        return process.state() == QProcess::Running &&
               run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos;
    }
};

// The window manager of a row, whichever it is, for as long as it lives.
struct rowwm {
    std::unique_ptr<windowmanager> openbox;
    std::unique_ptr<desktopwm> desktop;
    std::unique_ptr<latewm::latewindowmanager> late;
    bool ok = false;
    explicit rowwm(const std::string& which) {
        if (which == "openbox") {
            openbox = std::make_unique<windowmanager>();
            ok = openbox->ready();
        } else if (which == "late") {
            late = std::make_unique<latewm::latewindowmanager>(400ms);
            ok = late->ready;
        } else if (which == "xfwm4") {
            desktop = std::make_unique<desktopwm>(QStringList{"sh", "-c", "xfwm4 --compositor=on & xfce4-panel & wait"});
            ok = desktop->ready();
        } else if (which == "kwin") {
            desktop = std::make_unique<desktopwm>(QStringList{"kwin_x11", "--replace"});
            ok = desktop->ready();
        }
    }
};

std::string listed(const std::vector<geometry>& windows) {
    std::string out;
    for (const geometry& g : windows)
        out += "\n  " + std::to_string(g.id) + " at " + std::to_string(g.x) + "," + std::to_string(g.y) + " size " +
               std::to_string(g.w) + "x" + std::to_string(g.h);
    return out;
}

// The program's board up on a home with English chosen and no about window, with the keyboard
// program it starts, a moment after the start.
std::string startboard(program& p, const programhome& home, int sw, int sh) {
    if (!waitfor(
            [&] {
                p.restartifdropped();
                for (const geometry& g : programwindows())
                    if (g.w == sw && g.h == sh) return true;
                return false;
            },
            60s))
        return "no board\n" + p.errors();
    if (!waitfor([&] { return keyboardsof(home.runtime()).size() == 1; }, 30s))
        return "no keyboard program was started\n" + p.errors();
    return "";
}

// The control panel drawn on the board at its place (its inside, at most a quarter of it bare
// white paper): a tap on its buttons reaches it from then on.
bool panelshown(int sw, int sh) {
    const int panelwidth = 684, panelheight = 101, px = int(sw * 0.02), py = int(sh * 0.98 - panelheight);
    const QImage image = screenimage(QRect(px + 4, py + 4, panelwidth - 8, panelheight - 8));
    if (image.isNull()) return false;
    int covered = 0, all = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4, ++all) covered += image.pixel(x, y) != qRgb(255, 255, 255);
    return all && covered * 4 > all * 3;
}

// A short stroke of the pen from (x, y) to the right.
void stroke(int x, int y) {
    run({"xdotool", "mousemove", QString::number(x), QString::number(y), "sleep", "0.1", "mousedown", "1", "mousemove",
         QString::number(x + 20), QString::number(y + 2), "sleep", "0.05", "mousemove", QString::number(x + 40),
         QString::number(y), "sleep", "0.05", "mouseup", "1"});
}

// Dark ink on the screen within a pixel of (x, y).
bool inknear(const QImage& image, int x, int y) {
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i)
            if (image.valid(x + i, y + j) && qGray(image.pixel(x + i, y + j)) < 64) return true;
    return false;
}

// The windows the window manager stacks, from bottom to top, or the active window (first).
std::vector<unsigned long> rootwindows(const char* name) {
    std::vector<unsigned long> out;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return out;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, name, False), 0, 4096, False, XA_WINDOW, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 32)
        for (unsigned long i = 0; i < count; ++i) out.push_back(reinterpret_cast<unsigned long*>(data)[i]);
    if (data) XFree(data);
    XCloseDisplay(d);
    return out;
}

int placein(const std::vector<unsigned long>& order, unsigned long w) {
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] == w) return int(i);
    return -1;
}

// The share of the keyboard's title strip (its middle rows, left of its buttons) that shows the
// keyboard's own colour, up to what a compositor mixes in from below at its opacity.
double stripshare(const QImage& screen, int left, int top) {
    const QColor own(129, 133, 146); // the keyboard window's colour
    int near = 0, all = 0;
    for (int y = top + 3; y <= top + 6; ++y)
        for (int x = left + 12; x < left + 112; ++x) {
            if (!screen.valid(x, y)) continue;
            const QColor c = screen.pixelColor(x, y);
            ++all;
            near += std::abs(c.red() - own.red()) <= 32 && std::abs(c.green() - own.green()) <= 32 &&
                    std::abs(c.blue() - own.blue()) <= 32;
        }
    return all ? double(near) / all : 0;
}

const char* const wmnames[] = {"openbox", "late", "xfwm4", "kwin"};

std::string describe(const std::string& which) {
    return which == "late" ? "a window manager that maps windows late" : which;
}

} // namespace

// After a start, under each window manager, the board is the program's only window on the
// screen (the keyboard program's is its own), however late the window manager maps what the
// start showed meanwhile (the busy indicator, shown and hidden again at once); and a grid of
// strokes over the whole board, the middle where the busy indicator stood among them, is ink
// wherever it was drawn. Each window manager is a row of its own, and the build splits the rows
// over runs of their own, each with its own server.
TEST(programwindows, onlytheboardshowsafterastartandeverystrokelands) {
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    const auto [share, shares] = rowshare();
    ASSERT_GT(shares, share);
    for (std::size_t row = share; row < std::size(wmnames); row += shares) {
        const char* which = wmnames[row];
        SCOPED_TRACE(describe(which));
        rowwm wm(which);
        ASSERT_TRUE(wm.ok) << "the window manager did not start";
        programhome home("LANG=English\r\nNOSPLASHSCREEN=-1\r\nNOMINI=2\r\n");
        program p(home);
        const std::string started = startboard(p, home, sw, sh);
        ASSERT_EQ(started, "");
        // The board alone, and it stays alone: the busy indicator counts here, it must have gone.
        std::vector<geometry> shown;
        const bool alone = waitfor(
            [&] {
                shown = allprogramwindows();
                return shown.size() == 1 && shown[0].w == sw && shown[0].h == sh;
            },
            30s);
        EXPECT_TRUE(alone) << "the program's windows on the screen:" << listed(shown);
        for (int look = 0; alone && look < 10; ++look) {
            std::this_thread::sleep_for(200ms);
            shown = allprogramwindows();
            EXPECT_EQ(shown.size(), 1U) << "the program's windows on the screen:" << listed(shown);
        }
        // Strokes on a grid over the board, above the panel.
        std::vector<std::pair<int, int>> starts;
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 5; ++column)
                starts.emplace_back(sw / 10 + column * (sw * 8 / 10) / 4 - 20, sh / 8 + row * (sh * 6 / 10) / 3);
        starts.emplace_back(sw / 2 - 20, sh / 2);
        for (const auto& [x, y] : starts) stroke(x, y);
        run({"xdotool", "mousemove", QString::number(sw - 5), "5"});
        QImage image;
        auto missing = [&] {
            std::string out;
            for (const auto& [x, y] : starts)
                if (!inknear(image, x + 20, y + 1)) out += " " + std::to_string(x) + "," + std::to_string(y);
            return out;
        };
        waitfor([&] {
            image = screenimage();
            return !image.isNull() && missing().empty();
        });
        screenshot(screens() + "/windows-strokes-" + which + ".png");
        EXPECT_EQ(missing(), "") << "strokes that left no ink (their starts)";
        p.process.kill();
        p.process.waitForFinished(5000);
    }
}

// Under each window manager of a desktop a tool window (the calculator) opens above the
// full-screen board six times of six, every other time right after strokes on the board, with
// the focus; Esc closes it and the board has the focus back. Each window manager is a row of its
// own, and the build splits the rows over runs of their own, each with its own server.
TEST(programwindows, atoolwindowopensabovetheboardeverytime) {
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    const char* const managers[] = {"openbox", "xfwm4", "kwin"};
    const auto [share, shares] = rowshare();
    ASSERT_GT(shares, share);
    for (std::size_t row = share; row < std::size(managers); row += shares) {
        const char* which = managers[row];
        SCOPED_TRACE(which);
        rowwm wm(which);
        ASSERT_TRUE(wm.ok) << "the window manager did not start";
        programhome home("LANG=English\r\nNOSPLASHSCREEN=-1\r\nNOMINI=2\r\n");
        program p(home);
        ASSERT_EQ(startboard(p, home, sw, sh), "");
        ASSERT_TRUE(waitfor([&] { return panelshown(sw, sh); }, 30s)) << "no control panel on the board";
        const int panelheight = 101, px = int(sw * 0.02), py = int(sh * 0.98 - panelheight);
        const int calcx = px + 198 + 18, calcy = py + 28 + 18;
        int above = 0;
        for (int open = 0; open < 6; ++open) {
            SCOPED_TRACE("open " + std::to_string(open + 1));
            if (open % 2 == 1) {
                stroke(sw / 3 + open * 30, sh / 3);
                stroke(sw / 3 + open * 30, sh / 3 + 40);
            }
            std::optional<geometry> board, tool;
            auto find = [&] {
                board.reset();
                tool.reset();
                // The calculator is a wide strip.
                for (const geometry& g : programwindows()) {
                    if (g.w == sw && g.h == sh)
                        board = g;
                    else if (g.w >= 100 && g.h >= 60 && g.w > g.h)
                        tool = g;
                }
                return board && tool;
            };
            // A press that comes while the collapsed panel grows again is made once more.
            for (int attempt = 0; attempt < 3 && !find(); ++attempt) {
                click(calcx, calcy);
                waitfor(find, 10s);
            }
            ASSERT_TRUE(board && tool) << "the calculator did not open" << listed(allprogramwindows());
            const bool ontop = waitfor(
                [&] {
                    const std::vector<unsigned long> order = rootwindows("_NET_CLIENT_LIST_STACKING");
                    const std::vector<unsigned long> active = rootwindows("_NET_ACTIVE_WINDOW");
                    return placein(order, tool->id) > placein(order, board->id) && placein(order, board->id) >= 0 &&
                           !active.empty() && active[0] == tool->id;
                },
                10s);
            above += ontop;
            EXPECT_TRUE(ontop) << "the calculator is not the active window above the board; the program's windows:"
                               << listed(allprogramwindows());
            if (open == 0) screenshot(screens() + "/windows-calculator-" + std::string(which) + ".png");
            run({"xdotool", "key", "Escape"});
            EXPECT_TRUE(waitfor(
                [&] {
                    const std::vector<unsigned long> active = rootwindows("_NET_ACTIVE_WINDOW");
                    return programwindows().size() == 1 && !active.empty() && active[0] == board->id;
                },
                10s))
                << "the calculator did not close, or the board has not the focus back";
        }
        std::printf("%s: the calculator above the board %d times of 6\n", which, above);
        p.process.kill();
        p.process.waitForFinished(5000);
    }
}

// Shown over the full-screen board that has the focus, under each window manager, the keyboard
// fades in to its own opacity on the X server, stands above the board, leaves the board the
// focus, and the screen shows it (xfwm4 draws it through its compositor). Each window manager is
// a row of its own, split over runs of their own as above.
TEST(programwindows, thekeyboardisdrawnabovetheboardwithoutthefocus) {
    const auto [sw, sh] = screensize();
    ASSERT_GT(sw, 0);
    const char* const managers[] = {"openbox", "xfwm4", "kwin"};
    const auto [share, shares] = rowshare();
    ASSERT_GT(shares, share);
    for (std::size_t row = share; row < std::size(managers); row += shares) {
        const char* which = managers[row];
        SCOPED_TRACE(which);
        rowwm wm(which);
        ASSERT_TRUE(wm.ok) << "the window manager did not start";
        programhome home("LANG=English\r\nNOSPLASHSCREEN=-1\r\nNOMINI=2\r\n");
        program p(home);
        ASSERT_EQ(startboard(p, home, sw, sh), "");
        std::optional<geometry> board;
        for (const geometry& g : programwindows())
            if (g.w == sw && g.h == sh) board = g;
        ASSERT_TRUE(board);
        ASSERT_TRUE(waitfor([&] {
            const std::vector<unsigned long> active = rootwindows("_NET_ACTIVE_WINDOW");
            return !active.empty() && active[0] == board->id;
        })) << "the board has not the focus";
        std::string link;
        ASSERT_TRUE(waitfor([&] { return !(link = kolvexsocket(home.runtime())).empty(); }, 30s));
        for (int show = 0; show < 2; ++show) {
            SCOPED_TRACE(show == 0 ? "first show" : "shown again");
            if (show == 1) {
                ASSERT_EQ(kolvexrequest(link, "Ehide", 20s), "A");
            }
            run({"xdotool", "mousemove", "5", "5"});
            // The program's own start sends the keyboard program the keyboard it wants (hidden)
            // once the board is painted: a show that came before it is made again.
            std::vector<geometry> keyboards;
            for (int attempt = 0; attempt < 3 && keyboards.size() != 1; ++attempt) {
                ASSERT_EQ(kolvexrequest(link, "E;keyboard:0;layout:0;visible:1;size:1;copyright:\"Vimrano - Keyboard\";", 20s), "A");
                waitfor([&] { return (keyboards = windowsof("kolvex")).size() == 1; }, 10s);
                if (keyboards.size() == 1) {
                    std::this_thread::sleep_for(1000ms);
                    keyboards = windowsof("kolvex");
                }
            }
            ASSERT_EQ(keyboards.size(), 1U)
                << "no keyboard shows, or more than one:" << listed(keyboards) << "\n"
                << run({"sh", "-c", "for w in $(xdotool search --class kolvex); do xwininfo -id $w | grep -E 'Map State|Absolute'; xprop -id $w _NET_WM_STATE WM_TRANSIENT_FOR WM_STATE _NET_WM_WINDOW_OPACITY; done; xprop -root _NET_CLIENT_LIST_STACKING _NET_ACTIVE_WINDOW"})
                << p.errors();
            const geometry kb = keyboards[0];
            EXPECT_TRUE(waitfor([&] { return windowfade::alphaof(kb.id) == 230; }, 20s))
                << "its opacity on the server: " << windowfade::alphaof(kb.id) << "\n"
                << run({"xprop", "-id", QString::number(kb.id)}) << run({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"})
                << listed(windowsof("kolvex")) << p.errors();
            EXPECT_TRUE(waitfor([&] {
                const std::vector<unsigned long> order = rootwindows("_NET_CLIENT_LIST_STACKING");
                return placein(order, kb.id) > placein(order, board->id) && placein(order, board->id) >= 0;
            })) << "the keyboard is below the board";
            const std::vector<unsigned long> active = rootwindows("_NET_ACTIVE_WINDOW");
            EXPECT_TRUE(!active.empty() && active[0] == board->id) << "the board lost the focus";
            EXPECT_TRUE(waitfor([&] { return stripshare(screenimage(), kb.x, kb.y) > 0.9; }, 20s))
                << "the screen does not show the keyboard at " << kb.x << "," << kb.y;
            if (show == 0) screenshot(screens() + "/windows-keyboard-" + std::string(which) + ".png");
        }
        p.process.kill();
        p.process.waitForFinished(5000);
    }
}
