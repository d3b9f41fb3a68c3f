// The program's windows on a real X server, read back from the server: what each tells the
// window manager it is (the window it belongs to, its type, its states), where openbox stacks
// it, and that a window the program has hidden stays hidden whatever a window manager does with
// it meanwhile.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include "controls/dressing.h"
#include "controls/iconstore.h"
#include "controls/message.h"
#include "platform/windowroles.h"
#include "services/globals.h"
#include "services/windowhelpers.h"
#include "support/xtools.h"

// Last: the X headers define short macro names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "support/latewindowmanager.h"

namespace {

using namespace std::chrono_literals;

// Handles the test's own events until the condition holds or a generous bound has passed.
bool eventsuntil(const std::function<bool()>& holds, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (holds()) return true;
        QTest::qWait(10);
    }
    return holds();
}

// What the X server holds about one window, read through a connection of the test's own.
struct serverlook {
    Display* d = XOpenDisplay(nullptr);
    serverlook() = default;
    ~serverlook() {
        if (d) XCloseDisplay(d);
    }
    serverlook(const serverlook&) = delete;
    serverlook& operator=(const serverlook&) = delete;

    std::vector<std::string> atoms(unsigned long window, const char* property) {
        std::vector<std::string> names;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, window, XInternAtom(d, property, False), 0, 64, False, XA_ATOM, &type, &format,
                               &count, &after, &data) == Success &&
            data && format == 32)
            for (unsigned long i = 0; i < count; ++i) {
                char* name = XGetAtomName(d, Atom(reinterpret_cast<unsigned long*>(data)[i]));
                if (name) names.emplace_back(name);
                if (name) XFree(name);
            }
        if (data) XFree(data);
        return names;
    }
    unsigned long transientfor(unsigned long window) {
        Window owner = 0;
        return XGetTransientForHint(d, window, &owner) ? owner : 0;
    }
    bool mapped(unsigned long window) {
        XWindowAttributes a{};
        return XGetWindowAttributes(d, window, &a) && a.map_state != IsUnmapped;
    }
    // The managed windows from bottom to top, as the window manager stacks them.
    std::vector<unsigned long> stacking() {
        std::vector<unsigned long> out;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False), 0, 4096,
                               False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
            data && format == 32)
            for (unsigned long i = 0; i < count; ++i) out.push_back(reinterpret_cast<unsigned long*>(data)[i]);
        if (data) XFree(data);
        return out;
    }
    bool above(unsigned long a, unsigned long b) {
        const std::vector<unsigned long> order = stacking();
        const auto ia = std::find(order.begin(), order.end(), a), ib = std::find(order.begin(), order.end(), b);
        return ia != order.end() && ib != order.end() && ia > ib;
    }
};

bool holds(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
    return out;
}

void setmeasures() {
    services::measures.twipsx = services::measures.twipsy = 15;
    services::measures.screenwidth = services::measures.screenheight = 0;
}

} // namespace

// A window shown and hidden again before the window manager mapped it (the busy indicator,
// which goes at the first idle moment; a tool window closed at once), mapped by the window
// manager after that: it is taken off the screen again, and stays off, so nothing invisible of
// the program lies over the board taking the pen's strokes.
TEST(windowrolesx11, ahiddenwindowstayshiddenwhateverthewindowmanagerdoes) {
    setmeasures();
    latewm::latewindowmanager wm(400ms);
    ASSERT_TRUE(wm.ready) << "the test's window manager could not take the screen";
    controls::toolwindow tool;
    controls::loadtoolwindow(&tool, 3000, 2000);
    const struct {
        const char* what;
        std::function<QWidget*()> showandhide;
    } rows[] = {
        {"the busy indicator",
         [] {
             controls::showbusy(true);
             return static_cast<QWidget*>(controls::busyindicator);
         }},
        {"a tool window closed at once",
         [&] {
             tool.show();
             tool.hide();
             return static_cast<QWidget*>(&tool);
         }},
    };
    serverlook x;
    ASSERT_NE(x.d, nullptr);
    for (const auto& row : rows) {
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(std::string(row.what) + ", round " + std::to_string(round + 1));
            const int before = wm.latemaps;
            QWidget* w = row.showandhide();
            ASSERT_NE(w, nullptr);
            const unsigned long id = w->winId();
            // Hidden by the program before the window manager came to it.
            EXPECT_TRUE(eventsuntil([&] { return !w->isVisible(); })) << "the program did not hide it";
            ASSERT_TRUE(eventsuntil([&] { return wm.latemaps > before; })) << "the window manager never mapped it";
            EXPECT_TRUE(eventsuntil([&] { return !x.mapped(id); })) << "it stays on the screen, hidden for the program";
            QTest::qWait(300);
            EXPECT_FALSE(x.mapped(id)) << "it came back on the screen";
            EXPECT_FALSE(w->isVisible());
        }
    }
    // Shown again it shows, and goes when hidden.
    tool.show();
    EXPECT_TRUE(eventsuntil([&] { return x.mapped(tool.winId()); })) << "a tool window shown again does not show";
    QTest::qWait(200);
    EXPECT_TRUE(x.mapped(tool.winId())) << "a tool window shown was taken off the screen";
    tool.hide();
    EXPECT_TRUE(eventsuntil([&] { return !x.mapped(tool.winId()); }));
}

// Over a full-screen board that has the focus, under openbox: a tool window and the message
// window are modal utility windows transient for the board, stacked above it with the focus; the busy
// indicator is a utility window transient for the board, above it, kept off the taskbar, and the
// board keeps the focus.
TEST(windowrolesx11, windowsbelongtotheboard) {
    setmeasures();
    xtools::windowmanager wm;
    ASSERT_TRUE(wm.ready()) << "no window manager (openbox) on the X server";
    QWidget board;
    board.setWindowFlag(Qt::FramelessWindowHint);
    board.setStyleSheet("background: white");
    board.showFullScreen();
    platform::setmainwindow(&board);
    bool active = false;
    for (int attempt = 0; attempt < 20 && !active; ++attempt) {
        board.activateWindow();
        active = QTest::qWaitForWindowActive(&board, 1000);
    }
    ASSERT_TRUE(active);
    serverlook x;
    ASSERT_NE(x.d, nullptr);
    const unsigned long boardid = board.winId();

    controls::toolwindow tool;
    controls::loadtoolwindow(&tool, 4000, 3000);
    struct look {
        unsigned long id = 0, owner = 0;
        std::vector<std::string> type, state;
        bool above = false, active = false;
    };
    // Looks at the window that shows modal, once the window manager has it, then closes it.
    auto lookatmodal = [&](const std::function<QWidget*()> shown, const std::function<void()>& close) {
        auto seen = std::make_shared<look>();
        auto* poll = new QTimer;
        const auto end = std::chrono::steady_clock::now() + 20s;
        QObject::connect(poll, &QTimer::timeout, [=, &x] {
            QWidget* w = shown();
            if (w && w->isVisible()) {
                seen->id = w->winId();
                seen->above = x.above(seen->id, boardid);
                seen->active = QApplication::activeWindow() == w;
            }
            if ((seen->above && seen->active) || std::chrono::steady_clock::now() > end) {
                if (seen->id) {
                    seen->owner = x.transientfor(seen->id);
                    seen->type = x.atoms(seen->id, "_NET_WM_WINDOW_TYPE");
                    seen->state = x.atoms(seen->id, "_NET_WM_STATE");
                }
                poll->stop();
                poll->deleteLater();
                close();
            }
        });
        poll->start(20);
        return seen;
    };
    {
        SCOPED_TRACE("a tool window");
        auto seen = lookatmodal([&] { return &tool; }, [&] { tool.hide(); });
        services::showmodal(&tool);
        EXPECT_EQ(seen->owner, boardid);
        EXPECT_TRUE(holds(seen->type, "_NET_WM_WINDOW_TYPE_UTILITY")) << joined(seen->type);
        EXPECT_FALSE(holds(seen->type, "_NET_WM_WINDOW_TYPE_DIALOG")) << joined(seen->type);
        EXPECT_TRUE(holds(seen->state, "_NET_WM_STATE_MODAL")) << joined(seen->state);
        EXPECT_TRUE(seen->above) << "below the board";
        EXPECT_TRUE(seen->active) << "without the focus";
    }
    {
        SCOPED_TRACE("the message window");
        auto message = [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (dynamic_cast<controls::msgform*>(w) && w->isVisible()) return w;
            return static_cast<QWidget*>(nullptr);
        };
        auto seen = lookatmodal(message, [] { controls::closemessages(); });
        controls::showmessage("Hello", 0);
        EXPECT_EQ(seen->owner, boardid);
        EXPECT_TRUE(holds(seen->type, "_NET_WM_WINDOW_TYPE_UTILITY")) << joined(seen->type);
        EXPECT_TRUE(seen->above) << "below the board";
    }
    {
        SCOPED_TRACE("the busy indicator");
        ASSERT_TRUE(eventsuntil([&] { return QApplication::activeWindow() == &board; })) << "the board lost the focus";
        controls::showbusy(true);
        QWidget* busy = controls::busyindicator;
        ASSERT_NE(busy, nullptr);
        const unsigned long id = busy->winId();
        EXPECT_EQ(x.transientfor(id), boardid);
        const std::vector<std::string> type = x.atoms(id, "_NET_WM_WINDOW_TYPE");
        EXPECT_TRUE(holds(type, "_NET_WM_WINDOW_TYPE_UTILITY")) << joined(type);
        const std::vector<std::string> state = x.atoms(id, "_NET_WM_STATE");
        EXPECT_TRUE(holds(state, "_NET_WM_STATE_SKIP_TASKBAR")) << joined(state);
        EXPECT_TRUE(holds(state, "_NET_WM_STATE_SKIP_PAGER")) << joined(state);
        // Kept shown for the look: its own timer takes it away at the first idle moment.
        controls::busyindicator->timer->setenabled(false);
        EXPECT_TRUE(eventsuntil([&] { return x.above(id, boardid); })) << "below the board";
        EXPECT_EQ(QApplication::activeWindow(), &board) << "the busy indicator took the focus";
        busy->hide();
    }
    platform::setmainwindow(nullptr);
}
