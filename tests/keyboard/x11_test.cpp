// Kolvex on a real X server: the test run's own (the starter gives every x11 test one; a run
// without it starts an Xvfb of its own, the display number read through -displayfd) with
// openbox as window manager, a small window whose text field has the focus, and kolvex as a
// process configured through its socket. Keys are clicked with xdotool at the centres that
// the arrangement gives; the field, the active window and the keyboard's WM_HINTS are read
// back. Every process is ended by its pid.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

#include <QCoreApplication>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "kbwire/kbwire.h"
#include "keyboard/kbkinds.h"
#include "keyboard/keyboard.h"
#include "keyboard/xsender.h"
#include "support/fakebus.h"
#include "support/sidebyside.h"

// Last: the X headers define short macro names.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include "support/xscreenshot.h"

using namespace std::chrono_literals;

namespace {

long long monotonicns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

template <class F> bool waitfor(F condition, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

std::string programfolder() { return QCoreApplication::applicationDirPath().toStdString(); }

struct session {
    QTemporaryDir runtime;
    std::string display;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QProcess xvfb, openbox, target, kolvex;
    std::string targetwindow;
    std::vector<std::string> fieldtexts; // every text the field showed, in order
    std::vector<long long> fieldtimes;
    std::vector<long long> returns;
    std::vector<std::pair<unsigned long, std::string>> keypresses; // the field's, with their server times
    QByteArray targetpending;
    std::string kolvexpath;

    bool start() {
        if (!runtime.isValid()) return false;
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The server the test run was given serves as well as one more of its own would.
        display = qEnvironmentVariable("DISPLAY").toStdString();
        if (display.empty()) {
            xvfb.setProgram("Xvfb");
            xvfb.setArguments({"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"});
            xvfb.start();
            if (!xvfb.waitForStarted(10000)) return false;
            if (!waitfor([&] { return xvfb.canReadLine() || xvfb.waitForReadyRead(50); }, 20000)) return false;
            display = ":" + xvfb.readLine().trimmed().toStdString();
        }
        env.insert("DISPLAY", QString::fromStdString(display));
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("WAYLAND_DISPLAY");
        // In a sanitizer build the processes started here end with a leak check; the session
        // bus library that Qt loads keeps memory of its own to the end.
        env.insert("LSAN_OPTIONS", QString("suppressions=") + KOLVEX_LSAN_SUPPRESSIONS);
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        // The socket is named after the display: the test's requests go to this one's.
        qputenv("DISPLAY", QByteArray::fromStdString(display));

        openbox.setProcessEnvironment(env);
        openbox.setProgram("openbox");
        openbox.setArguments({"--sm-disable"});
        openbox.start();
        if (!openbox.waitForStarted(10000)) return false;
        if (!waitfor([&] { return managed(); }, 20000)) return false;

        target.setProcessEnvironment(env);
        target.setProgram(QString::fromStdString(programfolder() + "/kbtarget"));
        target.start();
        if (!target.waitForStarted(10000)) return false;
        if (!waitfor(
                [&] {
                    readtarget();
                    return !targetwindow.empty();
                },
                20000))
            return false;
        if (!waitfor([&] { return activewindow() == targetwindow; }, 10000)) return false;

        kolvexpath = programfolder() + "/../../apps/vimrano/kolvex";
        return startkolvex(kolvex);
    }

    bool startkolvex(QProcess& p) {
        p.setProcessEnvironment(env);
        p.setProgram(QString::fromStdString(kolvexpath));
        p.start();
        return p.waitForStarted(10000);
    }

    ~session() {
        for (QProcess* p : {&kolvex, &target, &openbox, &xvfb})
            if (p->state() != QProcess::NotRunning) {
                p->kill(); // by its pid
                p->waitForFinished(5000);
            }
    }

    std::string run(const QStringList& argv) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(argv.first(), argv.mid(1));
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished();
            return "";
        }
        return p.readAllStandardOutput().trimmed().toStdString();
    }

    bool capslock() {
        Display* d = XOpenDisplay(display.c_str());
        if (!d) return false;
        Bool on = False;
        XkbGetNamedIndicator(d, XInternAtom(d, "Caps Lock", False), nullptr, &on, nullptr, nullptr);
        XCloseDisplay(d);
        return on;
    }

    // The server's whole core keyboard map of the moment (through a fresh connection, whose
    // copy of the map is the server's now): the symbols of each keycode from the lowest.
    struct keymap {
        int min = 0, per = 0;
        std::vector<KeySym> syms;
        bool operator==(const keymap&) const = default;
        // The keycodes that carry a keysym as their first symbol.
        std::vector<int> keycodesof(KeySym ks) const {
            std::vector<int> out;
            for (std::size_t i = 0; per > 0 && i < syms.size(); i += std::size_t(per))
                if (syms[i] == ks) out.push_back(min + int(i / std::size_t(per)));
            return out;
        }
        int emptykeycodes() const {
            int n = 0;
            for (std::size_t i = 0; per > 0 && i < syms.size(); i += std::size_t(per))
                n += std::all_of(syms.begin() + std::ptrdiff_t(i), syms.begin() + std::ptrdiff_t(i) + per,
                                 [](KeySym ks) { return ks == NoSymbol; });
            return n;
        }
    };
    keymap keymapnow() {
        keymap map;
        Display* d = XOpenDisplay(display.c_str());
        if (!d) return map;
        int max = 0;
        XDisplayKeycodes(d, &map.min, &max);
        KeySym* syms = XGetKeyboardMapping(d, KeyCode(map.min), max - map.min + 1, &map.per);
        if (syms) {
            map.syms.assign(syms, syms + std::size_t(max - map.min + 1) * std::size_t(map.per));
            XFree(syms);
        }
        XCloseDisplay(d);
        return map;
    }

    // A window of the root's, as its property names it: the active window, the window
    // manager's check window. 0 when the property is not there. Asked in the test's own process:
    // the waits ask it many times over, and an xdotool or xprop run for each look costs a
    // process start.
    unsigned long rootwindowproperty(const char* name) {
        Display* d = XOpenDisplay(display.c_str());
        if (!d) return 0;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0, window = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, name, False), 0, 1, False, XA_WINDOW, &type,
                               &format, &count, &after, &data) == Success &&
            data && type == XA_WINDOW && format == 32 && count == 1)
            window = reinterpret_cast<unsigned long*>(data)[0];
        if (data) XFree(data);
        XCloseDisplay(d);
        return window;
    }

    // The window manager named itself on the root window.
    bool managed() { return rootwindowproperty("_NET_SUPPORTING_WM_CHECK") != 0; }

    // The active window's id as xdotool gives it, "" when there is none.
    std::string activewindow() {
        const unsigned long window = rootwindowproperty("_NET_ACTIVE_WINDOW");
        return window ? std::to_string(window) : "";
    }

    void readtarget() {
        target.waitForReadyRead(0);
        targetpending += target.readAllStandardOutput();
        int end;
        while ((end = targetpending.indexOf('\n')) >= 0) {
            const QList<QByteArray> parts = targetpending.left(end).split(' ');
            targetpending.remove(0, end + 1);
            if (parts.size() >= 2 && parts[0] == "W") targetwindow = parts[1].toStdString();
            if (parts.size() >= 3 && parts[0] == "T") {
                fieldtexts.push_back(parts[1] == "-" ? "" : QByteArray::fromHex(parts[1]).toStdString());
                fieldtimes.push_back(parts[2].toLongLong());
            }
            if (parts.size() >= 2 && parts[0] == "R") returns.push_back(parts[1].toLongLong());
            if (parts.size() >= 3 && parts[0] == "K")
                keypresses.emplace_back(parts[1].toULong(), parts[2] == "-" ? "" : QByteArray::fromHex(parts[2]).toStdString());
        }
    }

    std::string field() {
        readtarget();
        return fieldtexts.empty() ? "" : fieldtexts.back();
    }

    void cleartarget() {
        target.write("C\n");
        target.waitForBytesWritten(1000);
        waitfor([&] { return field().empty(); }, 5000);
    }

    // One request over the keyboard link; the answer frame's text, "" when none came.
    std::string request(const std::string& text, int ms = 10000, const std::string& path = kbwire::kbsocketpath()) {
        QLocalSocket socket;
        socket.connectToServer(QString::fromStdString(path));
        if (!socket.waitForConnected(ms)) return "";
        const std::string frame = kbwire::kbframe(text);
        socket.write(frame.data(), qint64(frame.size()));
        socket.waitForBytesWritten(ms);
        std::string received, payload;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (kbwire::kbtakeframe(received, payload) == kbwire::kbframestate::complete) return payload;
            if (socket.bytesAvailable() == 0) socket.waitForReadyRead(100);
            const QByteArray bytes = socket.readAll();
            received.append(bytes.constData(), std::size_t(bytes.size()));
        }
        return "";
    }

    // The keyboard started with the session serves its link. The bound only ends a start that
    // hangs: the first test waits for the whole start, which a crowded machine stretches far
    // beyond its few seconds of work (the sanitizer build's start beside some seventy running
    // processes took over 10 s); each later test finds it serving at once.
    bool linkup() {
        bool serves = false;
        waitfor(
            [&] {
                kolvex.waitForFinished(0);
                serves = request("Rsiz", 500).rfind("D", 0) == 0;
                return serves || kolvex.state() == QProcess::NotRunning;
            },
            60000);
        return serves;
    }

    std::string kolvexwindow() { return run({"xdotool", "search", "--onlyvisible", "--name", "^Kolvex$"}); }

    // The keyboard window's place on the screen: its search and its geometry in one xdotool run.
    bool kolvexplace(int& x, int& y) {
        std::string shell;
        if (!waitfor(
                [&] {
                    shell = run({"xdotool", "search", "--onlyvisible", "--name", "^Kolvex$", "getwindowgeometry",
                                 "--shell", "%1"});
                    return shell.find("WINDOW=") != std::string::npos;
                },
                10000))
            return false;
        const auto value = [&](const std::string& name) {
            const std::size_t at = shell.find(name + "=");
            return at == std::string::npos ? -1 : std::atoi(shell.c_str() + at + name.size() + 1);
        };
        x = value("X");
        y = value("Y");
        return x >= 0 && y >= 0;
    }
};

// Another window for the keyboard to type into, shaped as one of the main program's windows
// (see kbtarget): its X id and the texts its field showed.
struct shapedwindow {
    QProcess process;
    std::string id;
    std::vector<std::string> texts;
    QByteArray pending;
    shapedwindow(session& s, const QString& shape) {
        process.setProcessEnvironment(s.env);
        process.start(QString::fromStdString(programfolder() + "/kbtarget"), {shape});
        process.waitForStarted(10000);
        waitfor(
            [&] {
                read();
                return !id.empty();
            },
            20000);
    }
    void read() {
        process.waitForReadyRead(0);
        pending += process.readAllStandardOutput();
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QList<QByteArray> parts = pending.left(end).split(' ');
            pending.remove(0, end + 1);
            if (parts.size() >= 2 && parts[0] == "W") id = parts[1].toStdString();
            if (parts.size() >= 3 && parts[0] == "T")
                texts.push_back(parts[1] == "-" ? "" : QByteArray::fromHex(parts[1]).toStdString());
        }
    }
    std::string field() {
        read();
        return texts.empty() ? "" : texts.back();
    }
    ~shapedwindow() {
        process.kill(); // by its pid
        process.waitForFinished(5000);
    }
};

// The managed windows from bottom to top, as the window manager stacks them.
std::vector<unsigned long> stacking(session& s) {
    std::vector<unsigned long> out;
    Display* d = XOpenDisplay(s.display.c_str());
    if (!d) return out;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False), 0, 4096, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data && format == 32)
        for (unsigned long i = 0; i < count; ++i) out.push_back(reinterpret_cast<unsigned long*>(data)[i]);
    if (data) XFree(data);
    XCloseDisplay(d);
    return out;
}

// True when window a is stacked above window b.
bool above(session& s, const std::string& a, const std::string& b) {
    const std::vector<unsigned long> order = stacking(s);
    const auto at = [&](const std::string& w) {
        const auto it = std::find(order.begin(), order.end(), std::stoul(w));
        return it == order.end() ? -1 : int(it - order.begin());
    };
    return !a.empty() && !b.empty() && at(b) >= 0 && at(a) > at(b);
}

session* S = nullptr;

struct kolvexx11 : ::testing::Test {
    static void SetUpTestSuite() {
        S = new session;
        if (!S->start()) {
            delete S;
            S = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete S;
        S = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(S, nullptr) << "the X session could not be started";
        ASSERT_TRUE(S->linkup()) << "kolvex does not answer";
    }

    int kind = 0, layout = 0;
    int originx = 0, originy = 0;

    void configure(int k, int l = 0) {
        kind = k;
        layout = l;
        ASSERT_EQ(S->request("E;keyboard:" + std::to_string(k) + ";layout:" + std::to_string(l) +
                             ";visible:1;size:1;copyright:\"Vimrano - Keyboard\";"),
                  "A");
        ASSERT_TRUE(S->kolvexplace(originx, originy));
        S->cleartarget();
    }

    // Clicks the key whose face or send part is given.
    void click(const std::string& face) {
        const auto places = keyboard::keyplaces(kind, layout, 1);
        for (const keyboard::keyplace& p : places)
            if (p.face == face || keyboard::sendpartof(p.face) == face) {
                const int x = originx + int(p.left + p.width / 2), y = originy + int(p.top + p.height / 2);
                // No --sync: it would wait for ever when the pointer is there already.
                S->run({"xdotool", "mousemove", QString::number(x), QString::number(y), "click", "1"});
                std::this_thread::sleep_for(150ms); // past the bounce guard of the same key
                return;
            }
        ADD_FAILURE() << "no key " << face;
    }

    // Taps the key of a character that no key of the map gives, as a finger does (a move, a
    // press and a release at the key's centre through XTest, which the server takes in order),
    // until the keyboard has lent a keycode to the character: then its keystroke has gone out.
    // A tap the keyboard never took (seen beside heavy load) is tapped again; what the window
    // made of each keystroke is the test's to judge. False when no tap was taken.
    bool taplent(const std::string& face, KeySym keysym) {
        const auto places = keyboard::keyplaces(kind, layout, 1);
        const auto p = std::find_if(places.begin(), places.end(), [&](const keyboard::keyplace& k) {
            return k.face == face || keyboard::sendpartof(k.face) == face;
        });
        if (p == places.end()) {
            ADD_FAILURE() << "no key " << face;
            return false;
        }
        Display* d = XOpenDisplay(S->display.c_str());
        if (!d) return false;
        bool lent = false;
        for (int tap = 0; tap < 3 && !lent; ++tap) {
            if (tap) std::printf("the tap on %s was not taken; tapped again\n", face.c_str());
            XTestFakeMotionEvent(d, -1, originx + int(p->left + p->width / 2), originy + int(p->top + p->height / 2),
                                 CurrentTime);
            XTestFakeButtonEvent(d, 1, True, CurrentTime);
            XTestFakeButtonEvent(d, 1, False, CurrentTime);
            XSync(d, False);
            lent = waitfor([&] { return !S->keymapnow().keycodesof(keysym).empty(); }, 20000);
        }
        XCloseDisplay(d);
        std::this_thread::sleep_for(150ms); // as click()
        return lent;
    }

    void expectfield(const std::string& expected) {
        EXPECT_TRUE(waitfor([&] { return S->field() == expected; }, 60000)) << "field shows \"" << S->field() << "\"";
        EXPECT_EQ(S->activewindow(), S->targetwindow) << "the active window changed";
    }
};

} // namespace

TEST_F(kolvexx11, typesintothefocusedfield) {
    struct {
        const char* name;
        int kind;
        std::vector<std::string> clicks;
        std::string expected;
    } cases[] = {
        {"plain", 0, {"h", "i"}, "hi"},
        {"shift", 0, {"SHIFT", "h", "i"}, "Hi"},
        {"caps", 0, {"CAPS", "h", "i"}, "HI"},
        {"ctrl a selects all", 0, {"a", "b", "c", "CTRL", "a", "x"}, "x"},
        {"left arrow", 0, {"a", "c", "{left}", "b"}, "abc"},
        {"euro", 0, {"\xE2\x82\xAC"}, "\xE2\x82\xAC"},
        {"calculator pad", 2, {"sin{(}", "3", "0", ")"}, "sin(30)"},
        {"symbols", 2, {"/", "*", "pi", "{^} "}, "/*pi^ "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        configure(c.kind);
        for (const std::string& k : c.clicks) click(k);
        expectfield(c.expected);
    }
}

TEST_F(kolvexx11, theequalsbarsendsreturn) {
    configure(2);
    const std::size_t before = (S->readtarget(), S->returns.size());
    click("1");
    click("\r");
    EXPECT_TRUE(waitfor(
        [&] {
            S->readtarget();
            return S->returns.size() > before;
        },
        60000));
    expectfield("1");
}

TEST_F(kolvexx11, neverfocusedandwmhintsinputfalse) {
    configure(0);
    std::string id = S->kolvexwindow();
    id = id.substr(0, id.find('\n'));
    const std::string hints = S->run({"xprop", "-id", QString::fromStdString(id), "WM_HINTS"});
    EXPECT_NE(hints.find("Client accepts input or input focus: False"), std::string::npos) << hints;
    // A utility window that stays above, out of taskbars and pagers, after every show.
    for (int show = 0; show < 2; ++show) {
        SCOPED_TRACE(show == 0 ? "first show" : "shown again");
        if (show == 1) {
            ASSERT_EQ(S->request("Ehide"), "A");
            ASSERT_EQ(S->request("Etoggle"), "A");
        }
        const std::string type = S->run({"xprop", "-id", QString::fromStdString(id), "_NET_WM_WINDOW_TYPE"});
        EXPECT_NE(type.find("_NET_WM_WINDOW_TYPE_UTILITY"), std::string::npos) << type;
        std::string state;
        EXPECT_TRUE(waitfor(
            [&] {
                state = S->run({"xprop", "-id", QString::fromStdString(id), "_NET_WM_STATE"});
                return state.find("_NET_WM_STATE_SKIP_TASKBAR") != std::string::npos &&
                       state.find("_NET_WM_STATE_SKIP_PAGER") != std::string::npos &&
                       state.find("_NET_WM_STATE_ABOVE") != std::string::npos;
            },
            60000))
            << state;
    }
    for (int i = 0; i < 3; ++i) click("a");
    expectfield("aaa");
    // The title strip and a button take no focus either.
    S->run({"xdotool", "mousemove", QString::number(originx + 60), QString::number(originy + 10), "click", "1"});
    EXPECT_EQ(S->activewindow(), S->targetwindow);
}

namespace {

// The keyboard window's opacity as the X server holds it (what a compositing window manager draws
// it with), as an alpha 0..255; -1 while the window has none.
int serveralpha(Display* d, unsigned long window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int alpha = -1;
    if (XGetWindowProperty(d, window, XInternAtom(d, "_NET_WM_WINDOW_OPACITY", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        data && type == XA_CARDINAL && format == 32 && count == 1)
        alpha = int(double(reinterpret_cast<unsigned long*>(data)[0] & 0xffffffffUL) * 255.0 / 4294967295.0 + 0.5);
    if (data) XFree(data);
    return alpha;
}

// The keyboard's window id, 0 while none shows.
unsigned long shownkeyboard() {
    const std::string id = S->kolvexwindow();
    return id.empty() ? 0 : std::stoul(id.substr(0, id.find('\n')));
}

// Watches the keyboard's opacity on the server every few milliseconds, from before a show until
// it has come back to the keyboard's own 230 after going below it: the values seen on the way, in
// order, without repeats.
struct fadewatch {
    unsigned long window;
    std::vector<int> seen;
    std::thread watcher;
    explicit fadewatch(unsigned long window) : window(window), watcher([this] { watch(); }) {}
    ~fadewatch() { finish(); }
    const std::vector<int>& finish() {
        if (watcher.joinable()) watcher.join();
        return seen;
    }
    void watch() {
        Display* d = XOpenDisplay(S->display.c_str());
        if (!d) return;
        const auto end = std::chrono::steady_clock::now() + 20s;
        bool fell = false;
        while (std::chrono::steady_clock::now() < end) {
            const int alpha = serveralpha(d, window);
            if (seen.empty() || seen.back() != alpha) seen.push_back(alpha);
            fell = fell || alpha < 230;
            if (fell && alpha == 230) break;
            std::this_thread::sleep_for(5ms);
        }
        XCloseDisplay(d);
    }
};

std::string listed(const std::vector<int>& values) {
    std::string out;
    for (int v : values) out += (out.empty() ? "" : " ") + std::to_string(v);
    return out;
}

} // namespace

// Every way the keyboard comes on the screen fades it in on the X server, step by step as the
// fade goes, up to the keyboard's own 230 of 255, while nothing else reaches the keyboard's
// connection (the pointer stays away from it): a compositing window manager draws the window
// with that opacity, and one that stayed at 0 would leave the keyboard invisible.
TEST_F(kolvexx11, everyshowfadesinontheserver) {
    const std::string shown = ";keyboard:0;layout:0;visible:1;size:1;copyright:\"Vimrano - Keyboard\";";
    const struct {
        const char* how;
        std::vector<std::string> requests;
    } rows[] = {
        {"a configuration that shows it", {"Ehide", "E" + shown}},
        {"a toggle after a hide", {"Ehide", "Etoggle"}},
        {"a change of kind while shown", {"E" + shown, "E;keyboard:1;"}},
        {"the size step while shown", {"E" + shown, "E;size:2;"}},
        {"a toggle after a toggle", {"E" + shown, "Etoggle", "Etoggle"}},
    };
    // The key window is one window for the program's life, shown and hidden.
    configure(0);
    const unsigned long window = shownkeyboard();
    ASSERT_NE(window, 0UL);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.how);
        S->run({"xdotool", "mousemove", "2", "2"});
        fadewatch watch(window);
        for (const std::string& request : row.requests) ASSERT_EQ(S->request(request), "A") << request;
        const std::vector<int>& seen = watch.finish();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), 230) << "the opacity on the server went " << listed(seen);
        // Steps of the fade on the way, not the end alone once something else came.
        EXPECT_GE(std::count_if(seen.begin(), seen.end(), [](int a) { return a > 0 && a < 230; }), 3)
            << "the opacity on the server went " << listed(seen);
    }
    ASSERT_EQ(S->request("E;keyboard:0;size:1;"), "A");
}

namespace {

// A compositing manager beside the window manager while it lives (xcompmgr): the screen then
// shows each window as its opacity says, as on a desktop that composites.
struct compositor {
    QProcess process;
    compositor() {
        process.setProcessEnvironment(S->env);
        process.start("xcompmgr", {});
        process.waitForStarted(10000);
    }
    ~compositor() {
        process.kill(); // by its pid
        process.waitForFinished(5000);
    }
    // It has taken the screen's compositing over.
    bool ready() {
        Display* d = XOpenDisplay(S->display.c_str());
        if (!d) return false;
        const bool owned = XGetSelectionOwner(d, XInternAtom(d, "_NET_WM_CM_S0", False)) != None;
        XCloseDisplay(d);
        return owned;
    }
};

// The share of the title strip's pixels (its middle rows, left of the buttons) that show the
// keyboard's own colour, up to what a compositor mixes in from below at the keyboard's opacity.
double stripshare(const QImage& screen, int left, int top) {
    const QColor own = keyboard::colourof(keyboard::windowcolour);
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

} // namespace

// The keyboard shows on the screen once shown over a full-screen window that has the focus (as
// the board), with a compositing manager as without one: the screen at its title strip shows the
// keyboard's colour where before it showed the window below.
TEST_F(kolvexx11, drawnwithorwithoutacompositor) {
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with a compositor" : "openbox alone");
        std::unique_ptr<compositor> cm;
        if (composited) {
            cm = std::make_unique<compositor>();
            ASSERT_TRUE(waitfor([&] { return cm->ready(); }, 20000)) << "xcompmgr did not start";
        }
        shapedwindow board(*S, "fullscreen");
        ASSERT_FALSE(board.id.empty());
        ASSERT_TRUE(waitfor([&] { return S->activewindow() == board.id; }, 60000)) << "the window has no focus";
        configure(0);
        const unsigned long window = shownkeyboard();
        ASSERT_NE(window, 0UL);
        ASSERT_EQ(S->request("Ehide"), "A");
        S->run({"xdotool", "mousemove", "2", "2"});
        ASSERT_TRUE(waitfor([&] { return stripshare(screenimage(), originx, originy) < 0.5; }, 60000))
            << "the keyboard's colour lies there already";
        fadewatch watch(window);
        ASSERT_EQ(S->request("Etoggle"), "A");
        const std::vector<int>& seen = watch.finish();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), 230) << "the opacity on the server went " << listed(seen);
        EXPECT_TRUE(waitfor([&] { return stripshare(screenimage(), originx, originy) > 0.9; }, 60000))
            << "the screen does not show the keyboard";
        if (const char* dir = std::getenv("VIMRANO_SCREENS")) {
            std::filesystem::create_directories(dir);
            screenshot(std::string(dir) + (composited ? "/kolvex-composited.png" : "/kolvex-openbox.png"));
        }
    }
}

TEST_F(kolvexx11, draggedbythetitlestrip) {
    configure(0);
    const int x0 = originx, y0 = originy;
    // Several moves in one go: each comes before the window system reports the last one.
    S->run({"xdotool", "mousemove", QString::number(x0 + 60), QString::number(y0 + 10), "mousedown", "1", "mousemove",
            QString::number(x0 + 40), QString::number(y0), "mousemove", QString::number(x0 - 100),
            QString::number(y0 - 200), "mousemove", QString::number(x0 - 140), QString::number(y0 - 290), "mouseup",
            "1"});
    int x = 0, y = 0;
    EXPECT_TRUE(waitfor([&] { return S->kolvexplace(x, y) && x == x0 - 200 && y == y0 - 300; }, 60000))
        << x << "," << y << " from " << x0 << "," << y0;
    EXPECT_EQ(S->activewindow(), S->targetwindow);
    // Kept through a configuration without item "keyboard".
    ASSERT_EQ(S->request("E;nomouse:0;"), "A");
    EXPECT_TRUE(S->kolvexplace(x, y));
    EXPECT_EQ(x, x0 - 200);
    EXPECT_EQ(y, y0 - 300);
}

TEST_F(kolvexx11, servercapslockdoesnotchangethekeys) {
    configure(0);
    S->run({"xdotool", "key", "Caps_Lock"});
    const bool on = S->capslock();
    click("h");
    click("SHIFT");
    click("i");
    expectfield("hI");
    S->run({"xdotool", "key", "Caps_Lock"});
    if (!on) GTEST_SKIP() << "the server's Caps Lock could not be switched on";
}

TEST_F(kolvexx11, germanlayout) {
    ASSERT_EQ(S->run({"setxkbmap", "de"}), "");
    configure(0);
    click("SHIFT");
    click("2");
    click("\xE2\x82\xAC");
    click("z");
    click("y");
    expectfield("@\xE2\x82\xAC"
                "zy");
    S->run({"setxkbmap", "us"});
}

// A window that reads the keyboard map only long after the keystroke (stopped, as a busy
// machine may hold it) still gets the characters typed through lent keycodes, however long
// it was held.
TEST_F(kolvexx11, awindowstoppedpastthekeystrokegetsthelentcharacters) {
    configure(1);
    const std::string typed[] = {"\xE2\x80\xA0", "\xE2\x80\xA1"}; // dagger, double dagger
    const KeySym keysyms[] = {XStringToKeysym("dagger"), XStringToKeysym("doubledagger")};
    const auto lent = [&] {
        const auto map = S->keymapnow();
        return !map.keycodesof(keysyms[0]).empty() && !map.keycodesof(keysyms[1]).empty();
    };
    // So that each keystroke comes with a change of the map.
    ASSERT_FALSE(lent()) << "lent before the test";
    {
        struct stopped {
            qint64 pid;
            explicit stopped(qint64 pid) : pid(pid) { ::kill(pid_t(pid), SIGSTOP); }
            ~stopped() { ::kill(pid_t(pid), SIGCONT); }
        } held(S->target.processId());
        // Each loan on the server, and its keystroke sent right after it.
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(taplent(typed[i], keysyms[i]));
        ASSERT_TRUE(lent());
        // Far longer than a loan used to last after its last use.
        std::this_thread::sleep_for(4s);
    }
    EXPECT_TRUE(waitfor([&] { return S->field() == typed[0] + typed[1]; }, 30000))
        << "field shows \"" << S->field() << "\"";
    EXPECT_EQ(S->activewindow(), S->targetwindow);
}

// More distinct characters than there are spare keycodes to lend, typed in a row: each comes
// out right, the keycode lent longest ago goes to the next character, and once the keyboard
// has ended, by the link's "exit" or by an end signal, the keyboard map is the one before it.
TEST_F(kolvexx11, moredistinctcharactersthansparekeycodesandthemapafterward) {
    const struct {
        const char* name;
        bool signal;
    } cases[] = {{"exit over the link", false}, {"end signal", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The keyboard of this case starts on a map that no keyboard has lent from.
        ASSERT_EQ(S->request("Eexit"), "A");
        ASSERT_TRUE(S->kolvex.waitForFinished(20000));
        const auto before = S->keymapnow();
        ASSERT_FALSE(before.syms.empty());
        // Characters of the accent keyboard that no key of the map gives at any level; not the
        // soft hyphen, which the field does not show.
        std::vector<std::string> faces;
        std::vector<KeySym> keysyms;
        for (int code = 0xA1; code <= 0xBF; ++code)
            if (code != 0xAD && std::find(before.syms.begin(), before.syms.end(), KeySym(code)) == before.syms.end()) {
                faces.push_back(keyboard::utf8(char32_t(code)));
                keysyms.push_back(KeySym(code));
            }
        const int spares = std::min(int(keyboard::xsender::maxborrowed), before.emptykeycodes());
        const int count = spares + 3;
        ASSERT_LE(count, int(faces.size()));
        ASSERT_TRUE(S->startkolvex(S->kolvex));
        ASSERT_TRUE(S->linkup());
        configure(1);
        std::string expected;
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(taplent(faces[std::size_t(i)], keysyms[std::size_t(i)])) << faces[std::size_t(i)];
            expected += faces[std::size_t(i)];
        }
        EXPECT_TRUE(waitfor([&] { return S->field() == expected; }, 30000)) << "field shows \"" << S->field() << "\"";
        // Lent at once: the last ones typed, each on a keycode of its own.
        const auto during = S->keymapnow();
        std::vector<int> keycodes;
        for (int i = 0; i < count; ++i) {
            const std::vector<int> on = during.keycodesof(keysyms[std::size_t(i)]);
            EXPECT_EQ(on.size(), i < count - spares ? 0u : 1u) << faces[std::size_t(i)];
            keycodes.insert(keycodes.end(), on.begin(), on.end());
        }
        std::sort(keycodes.begin(), keycodes.end());
        EXPECT_EQ(std::unique(keycodes.begin(), keycodes.end()), keycodes.end());
        EXPECT_EQ(int(keycodes.size()), spares);
        if (c.signal)
            S->kolvex.terminate(); // SIGTERM, by its pid
        else
            ASSERT_EQ(S->request("Eexit"), "A");
        ASSERT_TRUE(S->kolvex.waitForFinished(20000));
        EXPECT_EQ(S->kolvex.exitCode(), 0);
        // The end's last requests reach the server with the connection's end.
        EXPECT_TRUE(waitfor([&] { return S->keymapnow() == before; }, 60000)) << "a loan was not given back";
        ASSERT_TRUE(S->startkolvex(S->kolvex));
        ASSERT_TRUE(S->linkup());
    }
}

// The keyboard map changes while a keycode is lent for "€": a switch of layout replaces the
// whole map (the loan is gone), or another program gives that keycode a key of its own. The
// next "€" still comes out, and what the other program put there is left alone.
TEST_F(kolvexx11, alentkeycodechangedmeanwhile) {
    // Every look goes through a fresh connection, whose keymap is the server's of the moment.
    auto withdisplay = [&](auto f) {
        Display* d = XOpenDisplay(S->display.c_str());
        if (!d) return decltype(f(d))();
        const auto result = f(d);
        XCloseDisplay(d);
        return result;
    };
    auto eurokeycode = [&] { return withdisplay([](Display* d) { return int(XKeysymToKeycode(d, XK_EuroSign)); }); };
    auto keysymon = [&](int keycode) {
        return withdisplay([&](Display* d) {
            int per = 0;
            KeySym* syms = XGetKeyboardMapping(d, KeyCode(keycode), 1, &per);
            const KeySym ks = syms && per > 0 ? syms[0] : NoSymbol;
            if (syms) XFree(syms);
            return ks;
        });
    };
    auto setkeysym = [&](int keycode, KeySym ks) {
        return withdisplay([&](Display* d) {
            KeySym syms[2] = {ks, ks};
            XChangeKeyboardMapping(d, keycode, 2, syms, 1);
            XSync(d, False);
            return true;
        });
    };
    const struct {
        const char* name;
        bool switchlayout; // else another program puts "ß" on the keycode
    } cases[] = {{"layout switched", true}, {"taken by another program", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        configure(0);
        click("\xE2\x82\xAC");
        ASSERT_TRUE(waitfor([&] { return S->field() == "\xE2\x82\xAC"; }, 60000));
        const int lent = eurokeycode();
        ASSERT_NE(lent, 0);
        // Both while the keycode is lent.
        if (c.switchlayout) {
            ASSERT_EQ(S->run({"setxkbmap", "us"}), "");
            ASSERT_EQ(keysymon(lent), KeySym(NoSymbol)) << "the new map has no symbol there";
        } else {
            ASSERT_TRUE(setkeysym(lent, XK_ssharp));
        }
        click("\xE2\x82\xAC");
        expectfield("\xE2\x82\xAC\xE2\x82\xAC");
        // A new loan, kept after the keystroke.
        EXPECT_NE(eurokeycode(), 0);
        EXPECT_NE(eurokeycode(), c.switchlayout ? 0 : lent);
        if (!c.switchlayout) {
            EXPECT_EQ(keysymon(lent), KeySym(XK_ssharp)) << "the other program's key was undone";
            setkeysym(lent, NoSymbol);
        }
    }
}

// A window that covers the screen and has the focus (the e-book viewer, the maximised text
// window, the full-screen board) is put by the window manager above every stay-on-top window;
// a smaller one (the statistics window) is not. The keyboard stays above each of them, shown
// before or after that window became active, the focus stays where it was, and a finger on a
// key reaches the key.
TEST_F(kolvexx11, staysabovethewindowittypesinto) {
    const struct {
        const char* shape;
        bool keyboardfirst;
    } cases[] = {
        {"screen", false},     {"screen", true},     {"maximised", false}, {"maximised", true},
        {"fullscreen", false}, {"fullscreen", true}, {"window", false},    {"window", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.shape) + (c.keyboardfirst ? ", keyboard first" : ", window first"));
        ASSERT_EQ(S->request("Ehide"), "A");
        std::unique_ptr<shapedwindow> w;
        auto open = [&] {
            w = std::make_unique<shapedwindow>(*S, c.shape);
            ASSERT_FALSE(w->id.empty());
            ASSERT_TRUE(waitfor([&] { return S->activewindow() == w->id; }, 60000)) << "the window has no focus";
        };
        if (!c.keyboardfirst) open();
        configure(0);
        if (c.keyboardfirst) open();
        if (::testing::Test::HasFatalFailure()) return;
        std::string kb = S->kolvexwindow();
        kb = kb.substr(0, kb.find('\n'));
        EXPECT_TRUE(waitfor([&] { return above(*S, kb, w->id); }, 60000)) << "the keyboard is below the window";
        click("h");
        click("i");
        EXPECT_TRUE(waitfor([&] { return w->field() == "hi"; }, 60000))
            << "the window's field shows \"" << w->field() << "\"";
        EXPECT_EQ(S->activewindow(), w->id) << "the focus moved";
        w.reset();
        S->run({"xdotool", "windowactivate", QString::fromStdString(S->targetwindow)});
        ASSERT_TRUE(waitfor([&] { return S->activewindow() == S->targetwindow; }, 60000));
    }
}

// Whether a keyboard window shows on the display of the environment given.
bool shownon(const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start("xdotool", {"search", "--onlyvisible", "--name", "^Kolvex$"});
    p.waitForFinished(10000);
    return !p.readAllStandardOutput().trimmed().isEmpty();
}

// A second X server of the test's own, without a window manager, for a keyboard program
// started on a display apart from the fixture's; ended with the test. `display` is empty when it
// did not come up (`why` says what the server said); `link` is the keyboard link's path for that
// display. The server names its display once it is ready: on a crowded machine, with other
// servers starting at the same moment, as late as the test's own server (tests/support/xserverrun).
struct seconddisplay {
    QProcess xvfb;
    std::string display, link, why;
    seconddisplay() {
        xvfb.setProgram("Xvfb");
        xvfb.setArguments({"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"});
        xvfb.start();
        if (!xvfb.waitForStarted(10000) ||
            !waitfor([&] { return xvfb.canReadLine() || xvfb.waitForReadyRead(50); }, 60000)) {
            why = "Xvfb named no display: " + xvfb.readAllStandardError().toStdString();
            return;
        }
        display = ":" + xvfb.readLine().trimmed().toStdString();
        // The path a program on that display computes.
        qputenv("DISPLAY", QByteArray::fromStdString(display));
        link = kbwire::kbsocketpath();
        qputenv("DISPLAY", QByteArray::fromStdString(S->display));
    }
    ~seconddisplay() {
        xvfb.kill(); // by its pid
        xvfb.waitForFinished(5000);
    }
};

// Two sessions of one user on two displays: each display gets a keyboard of its own, with its
// own socket and lock in the user's runtime folder; showing or ending one leaves the other.
TEST_F(kolvexx11, eachdisplayhasitsownkeyboard) {
    const seconddisplay x;
    ASSERT_FALSE(x.display.empty()) << x.why;
    const std::string &second = x.display, &path = x.link; // the path the second session's main program computes
    QProcessEnvironment env = S->env;
    env.insert("DISPLAY", QString::fromStdString(second));

    ASSERT_EQ(S->request("Ehide"), "A");
    QProcess kolvex;
    kolvex.setProcessEnvironment(env);
    kolvex.start(QString::fromStdString(S->kolvexpath), {});
    ASSERT_TRUE(kolvex.waitForStarted(10000));
    EXPECT_TRUE(waitfor([&] { return S->request("Rsiz", 500, path).rfind("D", 0) == 0; }, 60000))
        << "the second display has no keyboard";
    EXPECT_FALSE(kolvex.waitForFinished(0)) << "the second keyboard ended";
    EXPECT_EQ(S->request("E;keyboard:0;visible:1;size:1;", 60000, path), "A");
    EXPECT_TRUE(waitfor([&] { return shownon(env); }, 60000)) << "not shown on its own display";
    EXPECT_FALSE(shownon(S->env)) << "shown on the first display";

    EXPECT_EQ(S->request("Eexit", 60000, path), "A");
    EXPECT_TRUE(kolvex.waitForFinished(60000));
    EXPECT_EQ(S->request("Rsiz"), "D1") << "the first display's keyboard ended too";
    if (kolvex.state() != QProcess::NotRunning) kolvex.kill();
    kolvex.waitForFinished(5000);
}

// Started by anything but the main program, on a display of its own, with a bus that keeps
// silent (tests/support/fakebus.h): a session bus that takes the connection and never finishes
// its greeting wherever the address leads (a silent socket, one behind a missing one in a list
// or before an entry that starts a bus, a bus that only says OK or that answers Hello and then
// nothing, another service's answer, a silent listener over TCP, a program that never speaks),
// or a session bus that answers while the accessibility stack it leads to does not. The
// keyboard comes up all the same within a few seconds, serves its link and shows, and it is
// this keyboard that holds the lock, so a second start ends at once and leaves it serving.
// It says what it goes without: where the session bus does not answer, the bus, and it ends on
// the link's exit; where its accessibility stack does not, accessibility, and one SIGTERM ends
// it. Nothing the look at the bus started is left running.
// The rows run side by side, a few at a time, each lane on a display of its own: a row sets the
// root window's bus or registers a bus for its display, and it is that display's keyboard that
// holds the lock and serves the link.
TEST_F(kolvexx11, servesunderasilentsessionbus) {
    const hangingbuses buses;
    ASSERT_TRUE(buses.ok());
    const std::vector<hangingbuses::entry> rows = buses.addresses();
    std::vector<std::unique_ptr<seconddisplay>> displays;
    for (int lane = 0; lane < 4; ++lane) {
        displays.push_back(std::make_unique<seconddisplay>());
        ASSERT_FALSE(displays.back()->display.empty()) << displays.back()->why;
    }

    sidebyside(rows.size(), displays.size(), [&](std::size_t lane, std::size_t row) {
        const auto& c = rows[row];
        const std::string &display = displays[lane]->display, &path = displays[lane]->link;
        SCOPED_TRACE(std::string(c.name) + ": " + c.address);
        const rootbusproperty root(display, c.rootproperty);
        ASSERT_EQ(root.set, !c.rootproperty.empty());
        const registeredbus registered(display, c.registered);
        ASSERT_EQ(registered.set, !c.registered.empty());
        QProcessEnvironment env = S->env;
        env.insert("DISPLAY", QString::fromStdString(display));
        if (c.address.empty())
            env.remove("DBUS_SESSION_BUS_ADDRESS"); // the bus library autolaunches
        else
            env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(c.address));
        if (!c.a11yaddress.empty()) env.insert("AT_SPI_BUS_ADDRESS", QString::fromStdString(c.a11yaddress));
        if (!c.platform.empty()) env.insert("QT_QPA_PLATFORM", QString::fromStdString(c.platform));
        // A bus the bus library started for the keyboard is found by this and ended with the row.
        const std::string mark = "VIMRANO_BUSROW=" + std::to_string(getpid()) + "-" + c.name;
        env.insert("VIMRANO_BUSROW", QString::fromStdString(mark.substr(mark.find('=') + 1)));
        struct autolaunchedended {
            const std::string& setting;
            ~autolaunchedended() { endautolaunchedbuses(setting); }
        } const ended{mark};
        QProcess kolvex, second;
        for (QProcess* p : {&kolvex, &second}) {
            p->setProcessEnvironment(env);
            p->setProgram(QString::fromStdString(S->kolvexpath));
        }
        const long long started = monotonicns();
        kolvex.setReadChannel(QProcess::StandardError);
        kolvex.start();
        ASSERT_TRUE(kolvex.waitForStarted(10000));
        // First the keyboard's word that it goes without what keeps silent, once its look at the
        // buses has ended (after 16 s of silence at the most); then the link, once the rest of
        // its start is done. Each bound only ends a start that hangs: a keyboard that waited on
        // the silent bus would never say it, and a crowded machine only makes both come later.
        QByteArray errors;
        const bool said = waitfor(
            [&] {
                kolvex.waitForReadyRead(50);
                errors += kolvex.readAllStandardError();
                return errors.contains("; this run goes without ") || kolvex.state() == QProcess::NotRunning;
            },
            120000);
        const long long decided = monotonicns();
        const bool serves =
            said && waitfor([&] { return S->request("Rsiz", 500, path).rfind("D", 0) == 0; }, 120000);
        // One line at once: the other lanes write theirs meanwhile.
        std::cout << "figure: " + std::string(c.name) + ": " +
                         (serves ? "the link after " + std::to_string((monotonicns() - started) / 1000000) +
                                       " ms, the look's word after " +
                                       std::to_string((decided - started) / 1000000) + " ms"
                                 : std::string("no link")) +
                         "\n"
                  << std::flush;
        EXPECT_TRUE(said) << "the keyboard never said what it goes without: " << errors.toStdString();
        EXPECT_TRUE(serves) << "no keyboard under a session bus that never answers";
        if (serves) {
            EXPECT_EQ(S->request("E;keyboard:0;visible:1;size:1;copyright:\"Vimrano - Keyboard\";", 10000, path), "A");
            EXPECT_TRUE(waitfor([&] { return shownon(env); }, 10000)) << "not shown";
            // Shown, its window thread is still free.
            EXPECT_EQ(S->request("Rsiz", 10000, path).substr(0, 1), "D");
            second.start();
            ASSERT_TRUE(second.waitForStarted(10000));
            // It looks at the same silent buses first.
            EXPECT_TRUE(second.waitForFinished(120000)) << "the second start did not end";
            EXPECT_EQ(second.exitCode(), 0);
            EXPECT_EQ(S->request("Rsiz", 10000, path), "D1") << "the first one is not disturbed";
            if (c.sessionbusanswers) {
                kolvex.terminate(); // one SIGTERM
                EXPECT_TRUE(kolvex.waitForFinished(10000)) << "one SIGTERM did not end it";
                errors += kolvex.readAllStandardError();
                EXPECT_NE(errors.toStdString().find("the accessibility service or its bus does not answer"),
                          std::string::npos);
            } else {
                EXPECT_EQ(S->request("Eexit", 10000, path), "A");
                EXPECT_TRUE(kolvex.waitForFinished(10000));
                EXPECT_EQ(kolvex.exitCode(), 0);
                errors += kolvex.readAllStandardError();
                EXPECT_NE(errors.toStdString().find("the session bus does not answer"), std::string::npos);
            }
        }
        for (QProcess* p : {&kolvex, &second})
            if (p->state() != QProcess::NotRunning) {
                p->kill(); // by its pid
                p->waitForFinished(5000);
            }
        if (!c.leftover.empty()) {
            EXPECT_EQ(processeswith(c.leftover), std::vector<pid_t>{}) << "what the address ran outlived the keyboard";
        }
        // Where autolaunch would have started a bus that stays with the display, the keyboard's
        // own bus went with it.
        EXPECT_TRUE(waitfor([&] { return busprocesseswith(mark).empty(); }, 30000)) << "a bus outlived the keyboard";
    });
}

// Under a desktop's accessibility stack in health, on a display of its own, the keyboard
// program serves its link, shows, joins the accessibility bus its service names (the bus itself
// shows a connection of the keyboard's process) and ends on one SIGTERM.
TEST_F(kolvexx11, joinsahealthyaccessibilitybus) {
    const healthya11y a11y;
    ASSERT_TRUE(a11y.ok());
    const seconddisplay x;
    ASSERT_FALSE(x.display.empty()) << x.why;
    const std::string &display = x.display, &path = x.link;

    // The session bus named, or, with no address, registered for the display, where the bus
    // library's autolaunch finds it.
    for (const bool named : {true, false}) {
        const char* how = named ? "a healthy accessibility stack" : "a healthy accessibility stack found by autolaunch";
        SCOPED_TRACE(how);
        const registeredbus registered(display, named ? "" : a11y.session.address);
        ASSERT_EQ(registered.set, !named);
        QProcessEnvironment env = S->env;
        env.insert("DISPLAY", QString::fromStdString(display));
        if (named)
            env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(a11y.session.address));
        else
            env.remove("DBUS_SESSION_BUS_ADDRESS");
        const std::string mark = "VIMRANO_BUSROW=" + std::to_string(getpid()) + "-healthy";
        env.insert("VIMRANO_BUSROW", QString::fromStdString(mark.substr(mark.find('=') + 1)));
        QProcess kolvex;
        kolvex.setProcessEnvironment(env);
        const long long started = monotonicns();
        kolvex.start(QString::fromStdString(S->kolvexpath), {});
        ASSERT_TRUE(kolvex.waitForStarted(10000));
        const bool serves = waitfor([&] { return S->request("Rsiz", 500, path).rfind("D", 0) == 0; }, 20000);
        std::cout << "figure: " << how << ": the link after " << (monotonicns() - started) / 1000000 << " ms\n";
        EXPECT_TRUE(serves);
        EXPECT_EQ(S->request("E;keyboard:0;visible:1;size:1;", 10000, path), "A");
        std::vector<pid_t> clients;
        EXPECT_TRUE(waitfor(
            [&] {
                clients = busclients(a11y.a11ybus.address);
                return std::find(clients.begin(), clients.end(), pid_t(kolvex.processId())) != clients.end();
            },
            10000))
            << "the keyboard program is not on the accessibility bus";
        kolvex.terminate(); // one SIGTERM
        EXPECT_TRUE(kolvex.waitForFinished(10000)) << "one SIGTERM did not end it";
        if (kolvex.state() != QProcess::NotRunning) {
            kolvex.kill(); // by its pid
            kolvex.waitForFinished(5000);
        }
        EXPECT_EQ(endautolaunchedbuses(mark), 0) << "a bus was started besides";
    }
}

TEST_F(kolvexx11, secondinstanceendsatonce) {
    QProcess second;
    ASSERT_TRUE(S->startkolvex(second));
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(S->request("Rsiz"), "D1") << "the first one is not disturbed";
}

// A finger on the keyboard's keys through XTest, on a connection of its own: each press, release
// or move has been taken in by the server (and has its time there) when the call returns.
// A button it leaves down (a test that stopped half-way) is let go with it: the server keeps the
// button down past the connection's end, and the next test's press would be no press.
struct finger {
    Display* d = nullptr;
    bool isdown = false;
    void open() { d = XOpenDisplay(S->display.c_str()); }
    ~finger() {
        if (d && isdown) up();
        if (d) XCloseDisplay(d);
    }
    void moveto(int x, int y) {
        XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
        XSync(d, False);
    }
    void down() {
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XSync(d, False);
        isdown = true;
    }
    void up() {
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XSync(d, False);
        isdown = false;
    }
    // The server's time now: the stamp of a property change on a window of the finger's own.
    Time servertime() {
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(d, w, PropertyChangeMask);
        const unsigned char byte = 0;
        XChangeProperty(d, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace, &byte, 0);
        XEvent e{};
        XWindowEvent(d, w, PropertyChangeMask, &e);
        XDestroyWindow(d, w);
        XSync(d, False);
        return e.xproperty.time;
    }
    // A press or release that the window system hands the keyboard's window with the time the
    // caller gives it, at a place in the window.
    void sent(Window w, int x, int y, int rootx, int rooty, bool press, Time t) {
        XEvent e{};
        e.xbutton.type = press ? ButtonPress : ButtonRelease;
        e.xbutton.display = d;
        e.xbutton.window = w;
        e.xbutton.root = DefaultRootWindow(d);
        e.xbutton.time = t;
        e.xbutton.x = x;
        e.xbutton.y = y;
        e.xbutton.x_root = rootx;
        e.xbutton.y_root = rooty;
        e.xbutton.state = press ? 0 : Button1Mask;
        e.xbutton.button = Button1;
        e.xbutton.same_screen = True;
        XSendEvent(d, w, False, 0, &e); // to the client that made the window
        XSync(d, False);
    }
};

// The keyboard process held still (SIGSTOP), as a busy machine may hold it, for the object's life.
struct kolvexstopped {
    qint64 pid;
    kolvexstopped() : pid(S->kolvex.processId()) { ::kill(pid_t(pid), SIGSTOP); }
    ~kolvexstopped() { ::kill(pid_t(pid), SIGCONT); }
};

struct kolvexstarved : kolvexx11 {
    finger f;
    void SetUp() override {
        kolvexx11::SetUp();
        if (HasFatalFailure()) return;
        f.open();
        ASSERT_NE(f.d, nullptr);
    }
    std::pair<int, int> place(const std::string& face) {
        for (const keyboard::keyplace& p : keyboard::keyplaces(kind, layout, 1))
            if (p.face == face)
                return {originx + int(p.left + p.width / 2), originy + int(p.top + p.height / 2)};
        ADD_FAILURE() << "no key " << face;
        return {0, 0};
    }
    void tapat(const std::string& face) {
        const auto [x, y] = place(face);
        f.moveto(x, y);
        f.down();
        f.up();
    }
    // Everything the keyboard took in before has been handled once a tap on another key has
    // typed: what the field shows then, that key's letter taken off.
    std::string fieldafterwards() {
        const std::string before = S->field();
        tapat("z");
        waitfor([&] { return S->field().size() > before.size() && S->field().back() == 'z'; }, 30000);
        std::string shown = S->field();
        if (!shown.empty() && shown.back() == 'z') shown.pop_back();
        return shown;
    }
};

// A key released while the keyboard is held still past the repeat's first 500 ms types nothing
// more once the keyboard goes on: the release was made before the repeat's tick is handled, also
// when the same key was pressed again since (that press types once). What the keyboard typed
// before it was held, a busy machine may have let it see as a real hold; and when the test could
// hold the keyboard only once 450 ms had passed since the press (the repeat's own timer may come
// a little early), the keyboard may have taken the tick for the key still down and be held on
// its way to the server with that one letter, which it sends as it goes on: one letter more is
// then no fault.
TEST_F(kolvexstarved, akeyreleasedwhilethekeyboardwasheldtypesnothingafterwards) {
    configure(0);
    int strictrounds = 0;
    for (int round = 0; round < 6; ++round) {
        const bool pressedagain = round % 2;
        SCOPED_TRACE(pressedagain ? "pressed again" : "released");
        S->cleartarget();
        const auto [x, y] = place("a");
        f.moveto(x, y);
        const Time beforepress = f.servertime();
        f.down();
        // The key typed (a loaded machine may let the test see it only after a repeat or more).
        ASSERT_TRUE(waitfor([&] { return !S->field().empty(); }, 30000)) << S->field();
        Time held = 0;
        bool heldintime = false;
        {
            kolvexstopped stopped;
            heldintime = std::uint32_t(f.servertime() - beforepress) < 450; // the server's milliseconds, across the wrap
            f.up();
            std::this_thread::sleep_for(900ms); // past the repeat's first 500 ms
            held = f.servertime(); // the keyboard has sent nothing since the release
            if (pressedagain) f.down();
        }
        if (pressedagain) f.up();
        const std::string shown = fieldafterwards();
        EXPECT_EQ(shown.find_first_not_of('a'), std::string::npos) << shown;
        int after = 0;
        std::string times;
        for (const auto& [time, text] : S->keypresses) {
            after += time > held && text == "a";
            times += " " + text + "@" + std::to_string(long(time) - long(held));
        }
        const int most = (pressedagain ? 1 : 0) + (heldintime ? 0 : 1);
        EXPECT_GE(after, pressedagain ? 1 : 0) << times;
        EXPECT_LE(after, most) << "typed once the keyboard went on: " << shown
                               << (heldintime ? "" : " (held only after the repeat's time)")
                               << "; the field's key presses by server time from then:" << times;
        strictrounds += heldintime;
    }
    std::cout << strictrounds << " of 6 rounds held the keyboard before the repeat's time\n";
}

// A key held down still types once, again after 500 ms and then every 80 ms, and nothing more
// after its release.
TEST_F(kolvexstarved, aheldkeystillrepeats) {
    configure(0);
    const auto [x, y] = place("a");
    f.moveto(x, y);
    f.down();
    const bool repeated = waitfor([&] { return S->field().size() >= 4; }, 30000);
    f.up();
    EXPECT_TRUE(repeated) << S->field();
    const std::string shown = fieldafterwards();
    EXPECT_GE(shown.size(), 4u);
    EXPECT_EQ(shown.find_first_not_of('a'), std::string::npos) << shown;
}

// Two taps of one key 150 ms apart by the server's clock both type, also when the keyboard
// takes them in together after being held still.
TEST_F(kolvexstarved, twotapsapartbytheirowntimebothtypewhenhandledtogether) {
    configure(0);
    const auto [x, y] = place("a");
    f.moveto(x, y);
    {
        kolvexstopped held;
        f.down();
        f.up();
        std::this_thread::sleep_for(150ms);
        f.down();
        f.up();
    }
    EXPECT_EQ(fieldafterwards(), "aa");
}

// A bounce: a second press of one key 50 ms after the first by the window system's time types
// nothing, also when the keyboard takes it in long after the first.
TEST_F(kolvexstarved, abouncebyitsowntimetypesoncewhenhandledlater) {
    configure(0);
    std::string id = S->kolvexwindow();
    id = id.substr(0, id.find('\n'));
    ASSERT_FALSE(id.empty());
    const Window w = std::stoul(id);
    const auto [x, y] = place("a");
    f.moveto(x, y);
    const Time t = f.servertime();
    f.sent(w, x - originx, y - originy, x, y, true, t);
    f.sent(w, x - originx, y - originy, x, y, false, t + 20);
    ASSERT_TRUE(waitfor([&] { return S->field() == "a"; }, 30000)) << S->field();
    std::this_thread::sleep_for(300ms); // the second press reaches the keyboard well after the first
    f.sent(w, x - originx, y - originy, x, y, true, t + 50);
    f.sent(w, x - originx, y - originy, x, y, false, t + 70);
    EXPECT_EQ(fieldafterwards(), "a");
}

TEST_F(kolvexx11, clicktocharacterspeed) {
    configure(0);
    Display* d = XOpenDisplay(S->display.c_str());
    ASSERT_NE(d, nullptr);
    const auto places = keyboard::keyplaces(0, 0, 1);
    auto centre = [&](const std::string& face, int& x, int& y) {
        for (const auto& p : places)
            if (p.face == face) {
                x = originx + int(p.left + p.width / 2);
                y = originy + int(p.top + p.height / 2);
            }
    };
    std::vector<double> ms;
    std::string expected;
    for (int i = 0; i < 50; ++i) {
        const std::string face = i % 2 ? "s" : "a";
        int x = 0, y = 0;
        centre(face, x, y);
        XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
        XSync(d, False);
        std::this_thread::sleep_for(30ms);
        S->readtarget();
        const std::size_t before = S->fieldtexts.size();
        const long long t0 = monotonicns();
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XFlush(d);
        expected += face;
        ASSERT_TRUE(waitfor(
            [&] {
                S->readtarget();
                return S->fieldtexts.size() > before && S->fieldtexts.back() == expected;
            },
            5000))
            << i;
        ms.push_back((S->fieldtimes.back() - t0) / 1e6);
        std::this_thread::sleep_for(120ms);
    }
    XCloseDisplay(d);
    std::sort(ms.begin(), ms.end());
    const double median = (ms[24] + ms[25]) / 2, worst = ms.back();
    std::printf("click to character over 50 clicks: median %.2f ms, worst %.2f ms\n", median, worst);
    RecordProperty("median_ms", std::to_string(median));
    RecordProperty("worst_ms", std::to_string(worst));
    EXPECT_EQ(S->activewindow(), S->targetwindow);
}

TEST_F(kolvexx11, screenshotofthescreen) {
    configure(0);
    click("SHIFT");
    const char* dir = std::getenv("VIMRANO_SCREENS");
    if (!dir) GTEST_SKIP();
    std::filesystem::create_directories(dir);
    S->target.write(("S " + std::string(dir) + "/kolvex-x11-screen.png\n").c_str());
    S->target.waitForBytesWritten(1000);
    EXPECT_TRUE(waitfor([&] { return std::filesystem::exists(std::string(dir) + "/kolvex-x11-screen.png"); }, 10000));
    click("SHIFT");
}

// Last: "exit" hides at once and the process ends about 250 ms later.
TEST_F(kolvexx11, zexitendstheprocess) {
    configure(0);
    ASSERT_EQ(S->request("Eexit"), "A");
    EXPECT_TRUE(waitfor([&] { return S->kolvexwindow().empty(); }, 2000));
    EXPECT_TRUE(S->kolvex.waitForFinished(5000));
    EXPECT_EQ(S->kolvex.exitCode(), 0);
    // A new start serves again, with the socket the old one left.
    ASSERT_TRUE(S->startkolvex(S->kolvex));
    EXPECT_TRUE(S->linkup());
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
