// The accessibility bus the X server's root window names, looked at on a real X server: the
// toolkit connects to it on the window's thread whenever the session bus is there and no bus
// is named in the environment, so the look asks it then, and only then; one whose address has
// an entry the bus library takes for autolaunch is not asked, and left out. Left out, accessibility
// costs the toolkit nothing: its window shows and its session bus stays.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include "buslookcase.h"
#include "caseprocess.h"
#include "process/sessionbus.h"
#include "support/fakebus.h"
#include "support/rowsapart.h"
#include "support/tempfolder.h"

// Last: its macros would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// A connection to the X server held for the test: without a client the server starts afresh and
// forgets the root window's properties.
struct heldx {
    Display* x = XOpenDisplay(nullptr);
    ~heldx() {
        if (x) XCloseDisplay(x);
    }
    heldx() = default;
    heldx(const heldx&) = delete;
    heldx& operator=(const heldx&) = delete;
};

} // namespace

TEST(sessionbusx11, therootwindowsbusisaskedwhenthetoolkitreadsit) {
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr) << "no X display";
    const heldx held;
    ASSERT_NE(held.x, nullptr);
    lookenv kept;
    tempfolder nothing;
    setenv("XDG_RUNTIME_DIR", nothing.str().c_str(), 1);
    fakebus silent(fakebus::silent);
    busdaemon session, a11ybus, enabledon, registrybus;
    ASSERT_FALSE(session.address.empty() || a11ybus.address.empty()) << "dbus-daemon did not start";
    // A service that says accessibility is on, naming a healthy bus; the root window's bus, when
    // it names one, is used instead, and its registry then asked.
    a11yservice enabled(enabledon.address, false, true, a11ybus.address);
    muteregistry registry(registrybus.address);
    ASSERT_TRUE(enabled.ready() && registry.ready()) << "a stand-in did not start";
    const std::string missing = "unix:path=" + nothing.str() + "/bus";
    const std::string aside = process::busputaside;
    const struct {
        const char* name;
        std::string session, a11y, root; // a11y empty: unset
        std::string aftera11y;           // empty: unset
    } cases[] = {
        {"a silent bus on the root window", session.address, "", silent.address, aside},
        {"a healthy bus on the root window", session.address, "", a11ybus.address, ""},
        {"a silent bus on the root window and a healthy one in the environment", session.address, a11ybus.address,
         silent.address, a11ybus.address},
        {"a silent bus on the root window without a session bus", missing, "", silent.address, ""},
        {"a bus on the root window whose registry answers nothing, accessibility on", enabledon.address, "",
         registrybus.address, aside},
        {"a bus on the root window whose registry answers nothing, no service", session.address, "",
         registrybus.address, ""},
        {"a bus on the root window that would be started", session.address, "", "autolaunch:", aside},
        {"a healthy bus on the root window before an entry that would start one", session.address, "",
         a11ybus.address + ";autolaunch:", aside},
        {"bytes beyond ASCII for a method, then an entry that would start a bus, on the root window", session.address,
         "", "\xe9\x01:x=y;autolaunch:", aside},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const rootbusproperty property(display, c.root);
        ASSERT_TRUE(property.set) << "xprop could not set the root window's property";
        const afterlook after = lookwith(c.session, c.a11y);
        EXPECT_EQ(after.session, c.session);
        EXPECT_EQ(after.a11y.value_or(""), c.aftera11y);
        EXPECT_EQ(after.leftout, c.aftera11y != c.a11y);
        EXPECT_EQ(linesin(after.said), c.aftera11y != c.a11y ? 1 : 0) << after.said;
    }
}

// Without an address the bus library autolaunches: dbus-launch gives the bus registered for the
// display, or starts one. The look asks the registered bus, found as dbus-launch finds it and
// without starting one, and that bus becomes the run's address when it answers; where none is
// registered, the run has a bus of its own instead of the one dbus-launch would leave behind, on
// which the toolkit finds no service, and of what it asks there only the root window's bus is
// known. The root window is read whenever the platform list lets
// the toolkit end up on X. A registered address with an autolaunch entry would have the bus
// library run dbus-launch again for it, without end: its entries are asked in turn up to that
// one, the one that answers handed on alone, and with none before it the session bus is left out.
TEST(sessionbusx11, theautolaunchedbusisaskedwherethetoolkitfindsit) {
    // Rows that wait a bound out, each setting the display's properties: in shares side by side,
    // each share on a server of its own and with buses of its own.
    if (!rowsinthisrun(3, VIMRANO_XSERVERRUN)) return;
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr) << "no X display";
    const heldx held;
    ASSERT_NE(held.x, nullptr);
    lookenv kept;
    tempfolder nothing;
    setenv("XDG_RUNTIME_DIR", nothing.str().c_str(), 1);
    fakebus silent(fakebus::silent);
    hellobus hello;
    busdaemon plain, withmute;
    healthya11y healthy;
    a11yservice mute(withmute.address);
    ASSERT_TRUE(!plain.address.empty() && !hello.address.empty() && mute.ready() && healthy.ok())
        << "a stand-in did not start";
    const std::string missing = "unix:path=" + nothing.str() + "/bus";
    const std::string aside = process::busputaside;
    // Where autolaunch would start a bus: a bus of the run's own, started by the look's caller.
    const std::string own = "(the run's own bus)";
    const struct {
        const char* name;
        std::string session, registered, root, platform; // session empty: unset; platform empty: xcb
        std::string aftersession, aftera11y;             // empty: unset
    } cases[] = {
        {"the display's bus answers", "", plain.address, "", "", plain.address, ""},
        {"the display's bus with a healthy accessibility stack", "", healthy.session.address, "", "",
         healthy.session.address, ""},
        {"the display's bus never answers", "", silent.address, "", "", aside, ""},
        {"the display's bus answers Hello, then nothing more", "", hello.address, "", "", aside, ""},
        {"the display's bus, its accessibility service mute", "", withmute.address, "", "", withmute.address, aside},
        {"the display's bus, a silent bus on the root window", "", plain.address, silent.address, "", plain.address,
         aside},
        {"a missing socket, then autolaunch: the display's bus", missing + ";autolaunch:", plain.address, "", "",
         plain.address, ""},
        {"none registered, a silent bus on the root window", "", "", silent.address, "", own, aside},
        {"none registered, a healthy bus on the root window", "", "", healthy.a11ybus.address, "", own, ""},
        {"none registered, nothing on the root window", "", "", "", "", own, ""},
        {"a silent bus on the root window, X after Wayland", plain.address, "", silent.address, "wayland;xcb",
         plain.address, aside},
        {"a silent bus on the root window, Wayland alone", plain.address, "", silent.address, "wayland", plain.address,
         ""},
        {"the display's bus registered as autolaunch", "", "autolaunch:", "", "", aside, ""},
        {"the display's bus: a missing socket, then autolaunch with a scope", "", missing + ";autolaunch:scope=*user",
         "", "", aside, ""},
        {"the display's bus: bytes the library knows no method by, then autolaunch", "", "\x01\xfe:x=y;autolaunch:", "",
         "", aside, ""},
        {"the display's bus: a bus that answers, then autolaunch", "", plain.address + ";autolaunch:", "", "",
         plain.address, ""},
        {"the display's bus: autolaunch in capitals, a method the library does not know", "", "AUTOLAUNCH:", "", "", "",
         ""},
    };
    eachrowhere(std::size(cases), [&](std::size_t i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const rootbusproperty property(display, c.root);
        ASSERT_EQ(property.set, !c.root.empty());
        const registeredbus registered(display, c.registered);
        ASSERT_EQ(registered.set, !c.registered.empty());
        setorunset("QT_QPA_PLATFORM", c.platform.empty() ? "xcb" : c.platform);
        const std::vector<pid_t> before = childrennow();
        const afterlook after = lookwith(c.session, "");
        std::vector<pid_t> started;
        for (const pid_t pid : childrennow())
            if (std::find(before.begin(), before.end(), pid) == before.end()) started.push_back(pid);
        if (c.aftersession == own) {
            // One bus daemon, the caller's child, that answers at the address the run uses.
            EXPECT_EQ(started.size(), 1u);
            EXPECT_EQ(after.session.rfind("unix:", 0), 0u) << after.session;
            EXPECT_EQ(process::askbus(after.session, process::longestlook), process::busanswer::answers);
        } else {
            EXPECT_EQ(after.session, c.aftersession);
            EXPECT_EQ(started, std::vector<pid_t>{});
        }
        for (const pid_t pid : started) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        EXPECT_EQ(after.a11y.value_or(""), c.aftera11y);
        const bool leftout = c.aftersession == aside || !c.aftera11y.empty();
        EXPECT_EQ(after.leftout, leftout);
        EXPECT_EQ(linesin(after.said), leftout ? 1 : 0) << after.said;
    });
}

// The bus that dbus-launch itself started and registered for the display is the one the look
// asks and leaves to the toolkit: the address it gives.
TEST(sessionbusx11, thebusdbuslaunchregisteredisthebusasked) {
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr) << "no X display";
    const heldx held;
    ASSERT_NE(held.x, nullptr);
    lookenv kept;
    tempfolder nothing;
    setenv("XDG_RUNTIME_DIR", nothing.str().c_str(), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Its programs are found by a setting of their environment and ended with the test.
    const keptenv markkept("VIMRANO_AUTOLAUNCH");
    setenv("VIMRANO_AUTOLAUNCH", std::to_string(getpid()).c_str(), 1);
    const std::string mark = "VIMRANO_AUTOLAUNCH=" + std::to_string(getpid());
    // The machine's id, where the bus library reads it.
    std::string id;
    for (const char* file : {"/var/lib/dbus/machine-id", "/etc/machine-id"})
        if (std::ifstream(file) >> id) break;
    ASSERT_EQ(id.size(), 32u);
    std::string address;
    {
        linedprocess launch({"dbus-launch", "--autolaunch", id, "--sh-syntax"});
        const std::string prefix = "DBUS_SESSION_BUS_ADDRESS='";
        if (launch.line.rfind(prefix, 0) == 0)
            address = launch.line.substr(prefix.size(), launch.line.find('\'', prefix.size()) - prefix.size());
    }
    unsetenv("VIMRANO_AUTOLAUNCH");
    EXPECT_FALSE(address.empty()) << "dbus-launch gave no address";
    const afterlook after = lookwith("", "");
    EXPECT_EQ(after.session, address);
    EXPECT_FALSE(after.a11y.has_value());
    EXPECT_FALSE(after.leftout);
    EXPECT_EQ(after.said, "");
    EXPECT_GE(endautolaunchedbuses(mark), 2) << "dbus-launch's bus and its keeper were not running";
}

namespace {

// A property of the test's own on the display, of any bytes and stored in units of 8, 16 or 32
// bits (padded with zero bytes to whole units), set over the test's connection and taken away
// with the test: the root window's AT_SPI_BUS, or the address of a bus registered for the
// display as dbus-launch registers one (a window owning the selection named after the user and
// the machine, the address in its property). Nothing when the value is empty.
struct displayproperty {
    Display* x;
    Window window = 0;
    bool root;
    bool set = false;
    displayproperty(Display* on, bool rootwindow, std::string value, int format) : x(on), root(rootwindow) {
        if (value.empty()) return;
        std::string machine;
        for (const char* file : {"/var/lib/dbus/machine-id", "/etc/machine-id"})
            if (std::ifstream(file) >> machine) break;
        const passwd* user = getpwuid(getuid());
        if (!root && (machine.size() != 32 || !user)) return;
        const std::size_t unit = std::size_t(format / 8);
        value.resize((value.size() + unit - 1) / unit * unit, '\0');
        const int units = int(value.size() / unit);
        // Xlib takes 16-bit units as shorts and 32-bit ones as longs.
        std::vector<short> shorts(value.size() / 2);
        std::vector<long> longs(value.size() / 4);
        for (std::size_t i = 0; i < longs.size(); ++i) {
            uint32_t u = 0;
            std::memcpy(&u, value.data() + 4 * i, 4);
            longs[i] = long(u);
        }
        if (format == 16) std::memcpy(shorts.data(), value.data(), value.size());
        const auto* data = format == 8    ? reinterpret_cast<const unsigned char*>(value.data())
                           : format == 16 ? reinterpret_cast<const unsigned char*>(shorts.data())
                                          : reinterpret_cast<const unsigned char*>(longs.data());
        window = root ? DefaultRootWindow(x) : XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
        XChangeProperty(x, window, XInternAtom(x, root ? "AT_SPI_BUS" : "_DBUS_SESSION_BUS_ADDRESS", False), XA_STRING,
                        format, PropModeReplace, data, units);
        if (!root) {
            const std::string selection = "_DBUS_SESSION_BUS_SELECTION_" + std::string(user->pw_name) + "_" + machine;
            XSetSelectionOwner(x, XInternAtom(x, selection.c_str(), False), window, CurrentTime);
        }
        XSync(x, False);
        set = true;
    }
    ~displayproperty() {
        if (!set) return;
        if (root)
            XDeleteProperty(x, window, XInternAtom(x, "AT_SPI_BUS", False));
        else
            XDestroyWindow(x, window); // the selection goes with it
        XSync(x, False);
    }
    displayproperty(const displayproperty&) = delete;
    displayproperty& operator=(const displayproperty&) = delete;
};

} // namespace

// An address read from the display is taken as far as its first zero byte, as dbus-launch hands
// the registered bus's to the bus library, and the root window's whatever the size of the units
// it is stored in, as the toolkit reads it: the registered bus that answers becomes the run's
// address, and a silent bus behind either is left out.
TEST(sessionbusx11, anaddressfromthedisplayisreadasthetoolkitreadsit) {
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr) << "no X display";
    const heldx held;
    ASSERT_NE(held.x, nullptr);
    lookenv kept;
    tempfolder nothing;
    setenv("XDG_RUNTIME_DIR", nothing.str().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    fakebus silent(fakebus::silent);
    busdaemon plain, withmute;
    healthya11y healthy;
    a11yservice mute(withmute.address);
    ASSERT_TRUE(!plain.address.empty() && mute.ready() && healthy.ok()) << "a stand-in did not start";
    const std::string aside = process::busputaside;
    const std::string zero(1, '\0');
    const struct {
        const char* name;
        std::string session, registered; // session empty: unset
        int registeredformat;
        std::string root;
        int rootformat;
        std::string aftersession, aftera11y; // empty: unset
    } cases[] = {
        {"the display's bus, its address ending in a zero byte, its service mute", "", withmute.address + zero, 8, "",
         8, withmute.address, aside},
        {"the display's bus, another address after a zero byte", "", plain.address + zero + ";" + silent.address, 8, "",
         8, plain.address, ""},
        {"the display's bus after a zero byte", "", zero + plain.address, 8, "", 8, "", ""},
        {"the display's bus in units of 32 bits", "", plain.address, 32, "", 8, "", ""},
        {"a silent bus on the root window in units of 32 bits", plain.address, "", 8, silent.address, 32, plain.address,
         aside},
        {"a silent bus on the root window in units of 16 bits", plain.address, "", 8, silent.address, 16, plain.address,
         aside},
        {"a healthy bus on the root window in units of 32 bits", plain.address, "", 8, healthy.a11ybus.address, 32,
         plain.address, ""},
        {"a silent bus on the root window after a zero byte", plain.address, "", 8, zero + silent.address, 8,
         plain.address, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const displayproperty registered(held.x, false, c.registered, c.registeredformat);
        ASSERT_EQ(registered.set, !c.registered.empty());
        const displayproperty root(held.x, true, c.root, c.rootformat);
        ASSERT_EQ(root.set, !c.root.empty());
        const afterlook after = lookwith(c.session, "");
        EXPECT_EQ(after.session, c.aftersession);
        EXPECT_EQ(after.a11y.value_or(""), c.aftera11y);
        const bool leftout = !c.aftera11y.empty();
        EXPECT_EQ(after.leftout, leftout);
        EXPECT_EQ(linesin(after.said), leftout ? 1 : 0) << after.said;
    }
}

// The look's child killed while it waits on the silent bus the root window names, its session
// bus's verdict given: accessibility is left out as for a silent bus, the session bus kept.
TEST(sessionbusx11, alookkilledontherootwindowsbusleavesaccessibilityout) {
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr) << "no X display";
    const heldx held;
    ASSERT_NE(held.x, nullptr);
    lookenv kept;
    tempfolder nothing;
    setenv("XDG_RUNTIME_DIR", nothing.str().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    fakebus silent(fakebus::silent);
    busdaemon session;
    ASSERT_FALSE(silent.listener < 0 || session.address.empty()) << "a stand-in did not start";
    const rootbusproperty property(display, silent.address);
    ASSERT_TRUE(property.set);
    lookkiller killer(silent.listener);
    const afterlook after = lookwith(session.address, "", std::chrono::seconds(60));
    ASSERT_TRUE(killer.done()) << "the look's child was not killed";
    EXPECT_EQ(after.session, session.address);
    EXPECT_EQ(after.a11y.value_or(""), process::busputaside);
    EXPECT_TRUE(after.leftout);
    EXPECT_EQ(linesin(after.said), 1) << after.said;
}

namespace {

// The toolkit under a service that owns its name and answers nothing and a silent bus on the
// root window, with accessibility left out as the look leaves it out: the window shows within a
// hang guard far above the toolkit's own start, and the session bus is still there for others.
[[noreturn]] void showwithaccessibilityleftout(const std::string& sessionbus) {
    setenv("DBUS_SESSION_BUS_ADDRESS", sessionbus.c_str(), 1);
    setenv("AT_SPI_BUS_ADDRESS", process::busputaside, 1);
    int argc = 1;
    char name[] = "process_x11_test";
    char* argv[] = {name, nullptr};
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    QWidget window;
    window.resize(200, 100);
    window.show();
    QApplication::processEvents();
    const bool shown = window.isVisible();
    const bool session = QDBusConnection::sessionBus().isConnected();
    endwith(shown && session && clock.elapsed() < 10000, "shown " + std::to_string(shown) + ", session bus " +
                                                             std::to_string(session) + ", after " +
                                                             std::to_string(clock.elapsed()) + " ms");
}

} // namespace

namespace {

// The stand-ins of the case below: a silent bus named on the root window, and a session bus
// whose accessibility service answers nothing.
struct mutea11ystandins {
    heldx held;
    fakebus silent{fakebus::silent};
    busdaemon session;
    a11yservice mute{session.address};
    rootbusproperty property;
    explicit mutea11ystandins(const char* display) : property(display, silent.address) {}
};

} // namespace

TEST(sessionbusx11deathtest, thetoolkitgoeswithoutaccessibilityleftout) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr) << "no X display";
    // The case's own process runs this test again from its start: it takes the stand-ins of the
    // run that asked, by the session bus's address in its environment, and starts none of its
    // own, which its end would leave behind.
    const keptenv keptaddress("VIMRANO_CASE_SESSIONBUS");
    const char* given = std::getenv("VIMRANO_CASE_SESSIONBUS");
    std::optional<mutea11ystandins> own;
    std::string session = given ? given : "";
    if (!given) {
        own.emplace(display);
        ASSERT_NE(own->held.x, nullptr);
        ASSERT_TRUE(own->mute.ready()) << "the stand-in did not start";
        ASSERT_TRUE(own->property.set);
        session = own->session.address;
        setenv("VIMRANO_CASE_SESSIONBUS", session.c_str(), 1);
    }
    EXPECT_EXIT(showwithaccessibilityleftout(session), ::testing::ExitedWithCode(0), "");
}
