// The session bus asked at the start as the toolkit will ask it: every address a desktop or a
// stale environment may hold, against buses made here and a real bus daemon, found silent and
// put aside within the bound, or kept. The check's child takes no end signal of the program's.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "buslookcase.h"
#include "caseprocess.h"
#include "process/endsignals.h"
#include "process/sessionbus.h"
#include "support/fakebus.h"
#include "support/rowsapart.h"
#include "support/tempfolder.h"

using namespace std::chrono_literals;
using process::busanswer;

namespace {

// A silent bus in the abstract namespace, gone with the test.
struct abstractsilentbus {
    std::string name = "/vimrano-test-silentbus-" + std::to_string(getpid());
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    abstractsilentbus() {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        name.copy(a.sun_path + 1, name.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), length) != 0 || listen(listener, 4) != 0) {
            close(listener);
            listener = -1;
        }
    }
    ~abstractsilentbus() {
        if (listener >= 0) close(listener);
    }
    std::string address() const { return "unix:abstract=" + name; }
};

const char* named(busanswer a) {
    switch (a) {
    case busanswer::answers: return "answers";
    case busanswer::fails: return "fails";
    case busanswer::silent: return "silent";
    case busanswer::endless: return "endless";
    case busanswer::starts: return "starts";
    case busanswer::unasked: return "unasked";
    }
    return "?";
}

} // namespace

// Each address as the toolkit would take it, asked within the real bound: a bus that has not
// answered the whole greeting and the first call by then is silent, whatever the transport and
// wherever it stands in the list; one that is absent or hangs up fails; a real bus answers.
TEST(sessionbus, eachaddressisaskedasthetoolkitwill) {
    if (!rowsinthisrun(6)) return; // each share sets up its own
    // Without a display the bus library's autolaunch fails at once and it goes on to the next
    // entry (on X: process_x11_test).
    keptenv display("DISPLAY");
    unsetenv("DISPLAY");
    fakebus silent(fakebus::silent), greetsonly(fakebus::greetsonly), garbage(fakebus::garbage),
        garbagehangsup(fakebus::garbagehangsup), silenttcp(fakebus::silenttcp);
    abstractsilentbus abstract;
    busdaemon daemon;
    hellobus hello;
    for (const fakebus* b : {&silent, &greetsonly, &garbage, &garbagehangsup, &silenttcp}) ASSERT_GE(b->listener, 0);
    ASSERT_FALSE(hello.address.empty()) << "the Hello bus did not start";
    ASSERT_GE(abstract.listener, 0);
    ASSERT_FALSE(daemon.address.empty()) << "dbus-daemon did not start";
    tempfolder nothing;
    const std::string missing = "unix:path=" + nothing.str() + "/bus";
    const struct {
        const char* name;
        std::string address;
        busanswer expected;
    } cases[] = {
        {"a silent socket", silent.address, busanswer::silent},
        {"a missing socket, then a silent one", missing + ";" + silent.address, busanswer::silent},
        {"a bus that only says OK to the greeting", greetsonly.address, busanswer::silent},
        {"a socket that answers garbage", garbage.address, busanswer::silent},
        {"a silent bus over TCP", silenttcp.address, busanswer::silent},
        {"a silent socket in the abstract namespace", abstract.address(), busanswer::silent},
        {"a socket that answers garbage and hangs up", garbagehangsup.address, busanswer::fails},
        {"a missing socket", missing, busanswer::fails},
        {"the address put aside", process::busputaside, busanswer::fails},
        {"an address the bus library cannot read", "unix:path=/broken%zz", busanswer::fails},
        {"a real bus", daemon.address, busanswer::answers},
        {"a missing socket, then a real bus", missing + ";" + daemon.address, busanswer::answers},
        {"an entry that would start a bus, without a display", "autolaunch:", busanswer::fails},
        {"a silent socket, then an entry that would start a bus", silent.address + ";autolaunch:", busanswer::silent},
        {"a missing socket, then an entry that would start a bus", missing + ";autolaunch:", busanswer::fails},
        {"an entry that would start a bus, then a silent socket", "autolaunch:;" + silent.address, busanswer::silent},
        {"an entry that would start a bus, then a real bus", "autolaunch:;" + daemon.address, busanswer::answers},
        {"a real bus, then an entry that would start a bus", daemon.address + ";autolaunch:", busanswer::answers},
        {"a bus that answers Hello, then nothing more", hello.address, busanswer::silent},
    };
    // Most rows wait the bound out: in shares side by side, each with buses of its own.
    eachrowhere(std::size(cases), [&](std::size_t i) {
        const auto& c = cases[i];
        SCOPED_TRACE(std::string(c.name) + ": " + c.address);
        QElapsedTimer clock;
        clock.start();
        EXPECT_STREQ(named(process::askbus(c.address, process::busbound)), named(c.expected));
        EXPECT_LT(clock.elapsed(), (process::longestlook + 10 * process::busbound).count()) << "the bound was not kept";
    });
}

// Without an address the toolkit's bus library takes the runtime folder's socket when there
// is one; that is the bus asked, also where the folder's name needs escaping in an address.
TEST(sessionbus, withoutanaddresstheruntimebusisasked) {
    EXPECT_EQ(process::sessionbusaddress("unix:path=/run/user/7/bus", "/elsewhere"), "unix:path=/run/user/7/bus");
    tempfolder empty;
    EXPECT_EQ(process::sessionbusaddress(nullptr, empty.str().c_str()), "");
    EXPECT_EQ(process::sessionbusaddress("", empty.str().c_str()), "");
    EXPECT_EQ(process::sessionbusaddress(nullptr, nullptr), "");

    keptenv address("DBUS_SESSION_BUS_ADDRESS"), runtime("XDG_RUNTIME_DIR"), a11y("AT_SPI_BUS_ADDRESS");
    unsetenv("AT_SPI_BUS_ADDRESS");
    tempfolder top;
    const std::string folder = top.str() + "/a run, time;folder";
    std::filesystem::create_directories(folder);
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    (folder + "/bus").copy(a.sun_path, sizeof(a.sun_path) - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    const std::string found = process::sessionbusaddress(nullptr, folder.c_str());
    EXPECT_EQ(found.rfind("unix:path=", 0), 0u) << found;
    // A link where the socket should be is not taken, wherever it leads.
    const std::string linked = top.str() + "/linked";
    std::filesystem::create_directories(linked);
    std::filesystem::create_symlink(folder + "/bus", linked + "/bus");
    EXPECT_EQ(process::sessionbusaddress(nullptr, linked.c_str()), "");
    EXPECT_EQ(process::askbus(found, process::busbound), busanswer::silent) << found;

    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    EXPECT_TRUE(process::leaveoutsilentbuses("test"));
    EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), process::busputaside);
    close(listener);
}

// A bus that does not answer in time is put aside for the run; every other is left as it is:
// the one that answers is used, and the toolkit finds out at once about one that fails.
TEST(sessionbus, asilentbusisputasideandtheothersarekept) {
    keptenv address("DBUS_SESSION_BUS_ADDRESS"), runtime("XDG_RUNTIME_DIR"), a11y("AT_SPI_BUS_ADDRESS"),
        display("DISPLAY");
    unsetenv("AT_SPI_BUS_ADDRESS");
    unsetenv("DISPLAY");
    tempfolder nothing;
    setenv("XDG_RUNTIME_DIR", nothing.str().c_str(), 1);
    fakebus silent(fakebus::silent), greetsonly(fakebus::greetsonly);
    busdaemon daemon;
    ASSERT_FALSE(daemon.address.empty()) << "dbus-daemon did not start";
    const struct {
        std::string address;
        bool putaside;
    } cases[] = {
        {silent.address, true},        {"unix:path=" + nothing.str() + "/bus;" + greetsonly.address, true},
        {daemon.address, false},       {"unix:path=" + nothing.str() + "/bus", false},
        {process::busputaside, false}, {"autolaunch:", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        setenv("DBUS_SESSION_BUS_ADDRESS", c.address.c_str(), 1);
        EXPECT_EQ(process::leaveoutsilentbuses("test"), c.putaside);
        EXPECT_EQ(std::string(std::getenv("DBUS_SESSION_BUS_ADDRESS")), c.putaside ? process::busputaside : c.address);
    }
    // No address, no bus in the runtime folder and no display to autolaunch on: nothing to ask,
    // nothing set.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_FALSE(process::leaveoutsilentbuses("test"));
    EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
}

// Every way the start can be kept waiting on a bus is left out of the run within the bound: a
// session bus that does not answer all the toolkit asks it first is put aside, and where the
// session bus answers but the accessibility service or its bus does not, accessibility alone is
// left out (the toolkit then asks neither the service nor the root window). Said once; nothing
// the look started runs on.
TEST(sessionbus, everywaythestartcanbekeptwaitingisleftout) {
    if (!rowsinthisrun(4)) return; // each share sets up its own
    lookenv kept;
    unsetenv("DISPLAY");
    tempfolder nothing;
    setenv("XDG_RUNTIME_DIR", nothing.str().c_str(), 1);
    const hangingbuses buses;
    ASSERT_TRUE(buses.ok()) << "a stand-in did not start";
    std::vector<hangingbuses::entry> entries;
    for (const hangingbuses::entry& e : buses.addresses())
        if (!e.onx()) entries.push_back(e); // on X only (process_x11_test)
    // Each row waits a bound out or two: in shares side by side.
    eachrowhere(entries.size(), [&](std::size_t i) {
        const hangingbuses::entry& e = entries[i];
        SCOPED_TRACE(std::string(e.name) + ": " + e.address);
        QElapsedTimer clock;
        clock.start();
        const afterlook after = lookwith(e.address, e.a11yaddress);
        EXPECT_LT(clock.elapsed(), (process::longestlook + 10 * process::busbound).count()) << "the bound was not kept";
        EXPECT_TRUE(after.leftout);
        EXPECT_EQ(after.session, e.sessionbusanswers ? e.address : process::busputaside);
        const bool a11yleftout = e.sessionbusanswers || !e.a11yaddress.empty();
        EXPECT_EQ(after.a11y.value_or("(unset)"), a11yleftout ? process::busputaside : "(unset)");
        EXPECT_EQ(linesin(after.said), 1) << after.said;
        EXPECT_NE(after.said.find(e.sessionbusanswers ? "accessibility" : "the session bus does not answer"),
                  std::string::npos)
            << after.said;
        if (!e.leftover.empty()) {
            // Ended with the look; the kill may take a moment to show in the process list.
            bool gone = false;
            for (int i = 0; i < 2000 && !gone; ++i) {
                gone = processeswith(e.leftover).empty();
                if (!gone) std::this_thread::sleep_for(5ms);
            }
            EXPECT_TRUE(gone) << "what the address ran still runs";
        }
    });
}

// What answers is used and what fails at once is left to the toolkit: the environment stays as
// it was and nothing is said. Only what the toolkit will ask is asked: a service that is not
// enabled is not asked for its bus, nor is a bus before an entry that would start one; a named
// accessibility bus is asked also where the session bus is put aside, but its registry is not
// (the toolkit asks that only on a bus the service names). On the bus the service names, the
// registry must answer too, and the bus beyond Hello. An accessibility bus's address that has an
// entry the bus library takes for autolaunch anywhere, named in the environment or by the
// service, is left out as a silent bus is: handed on, it could have the library run dbus-launch
// over and over; a method the library does not know, or an address it cannot read, fails at once.
// A service that keeps its first caller waiting past the bound (still starting up, or on a busy
// machine) is asked again, and kept when it answers then.
TEST(sessionbus, theaccessibilitystackisaskedasthetoolkitwill) {
    lookenv kept;
    unsetenv("DISPLAY");
    tempfolder nothing;
    setenv("XDG_RUNTIME_DIR", nothing.str().c_str(), 1);
    fakebus silent(fakebus::silent);
    healthya11y healthy;
    busdaemon notenabled, readeron;
    a11yservice off(notenabled.address, false, false, silent.address),
        reader(readeron.address, true, false, silent.address);
    busdaemon registryon, registrybus, helloon;
    hellobus hello;
    muteregistry registry(registrybus.address);
    a11yservice namesregistry(registryon.address, false, true, registrybus.address),
        nameshello(helloon.address, false, true, hello.address);
    ASSERT_TRUE(healthy.ok() && off.ready() && reader.ready()) << "a stand-in did not start";
    ASSERT_TRUE(registry.ready() && namesregistry.ready() && nameshello.ready()) << "a stand-in did not start";
    busdaemon autolaunchon;
    a11yservice namesautolaunch(autolaunchon.address, true, false, "autolaunch:");
    ASSERT_TRUE(namesautolaunch.ready()) << "a stand-in did not start";
    busdaemon lateon;
    a11yservice late(lateon.address, true, false, healthy.a11ybus.address, true);
    ASSERT_TRUE(late.ready()) << "a stand-in did not start";
    const std::string missing = "unix:path=" + nothing.str() + "/bus";
    const std::string aside = process::busputaside;
    const struct {
        const char* name;
        std::string session, a11y;           // as the environment names them; empty a11y: unset
        std::string aftersession, aftera11y; // what it holds after; empty aftera11y: unset
    } cases[] = {
        {"a healthy accessibility stack", healthy.session.address, "", healthy.session.address, ""},
        {"a screen reader is on and the service, still starting, keeps its first caller waiting", lateon.address, "",
         lateon.address, ""},
        {"a service that is not enabled names a silent bus", notenabled.address, "", notenabled.address, ""},
        {"a screen reader is on and the service names a silent bus", readeron.address, "", readeron.address, aside},
        {"a healthy accessibility bus in the environment", notenabled.address, healthy.a11ybus.address,
         notenabled.address, healthy.a11ybus.address},
        {"a missing accessibility bus in the environment", notenabled.address, missing, notenabled.address, missing},
        {"an accessibility bus that would be started", notenabled.address, "autolaunch:", notenabled.address, aside},
        {"an accessibility bus that would be started, its scope escaped", notenabled.address,
         "autolaunch:scope=%2auser", notenabled.address, aside},
        {"a healthy accessibility bus before an entry that would start one", notenabled.address,
         healthy.a11ybus.address + ";autolaunch:", notenabled.address, aside},
        {"a method the bus library does not know, autolaunch in capitals", notenabled.address, "AUTOLAUNCH:;" + missing,
         notenabled.address, "AUTOLAUNCH:;" + missing},
        {"an entry that would start a bus in a list the bus library cannot read", notenabled.address,
         missing + ";autolaunch:scope", notenabled.address, missing + ";autolaunch:scope"},
        {"a screen reader is on and the service names a bus that would be started", autolaunchon.address, "",
         autolaunchon.address, aside},
        {"a silent accessibility bus before an entry that would start one", notenabled.address,
         silent.address + ";autolaunch:", notenabled.address, aside},
        {"accessibility put aside already", readeron.address, aside, readeron.address, aside},
        {"a session bus that cannot be started without a display, then a silent one", "autolaunch:;" + silent.address,
         "", aside, ""},
        {"a silent session bus and a healthy accessibility bus", silent.address, healthy.a11ybus.address, aside, aside},
        {"a missing session bus and a silent accessibility bus", missing, silent.address, missing, aside},
        {"the service names a bus whose registry answers nothing", registryon.address, "", registryon.address, aside},
        {"the service names a bus that answers Hello, then nothing more", helloon.address, "", helloon.address, aside},
        {"an accessibility bus in the environment whose registry answers nothing", notenabled.address,
         registrybus.address, notenabled.address, registrybus.address},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const afterlook after = lookwith(c.session, c.a11y);
        EXPECT_EQ(after.session, c.aftersession);
        EXPECT_EQ(after.a11y.value_or(""), c.aftera11y);
        const bool changed = after.session != c.session || after.a11y.value_or("") != c.a11y;
        EXPECT_EQ(after.leftout, changed);
        EXPECT_EQ(linesin(after.said), changed ? 1 : 0) << after.said;
    }
}

// A look whose child dies before its verdict (killed, as an out-of-memory killer or a watchdog
// may kill it) has not heard the bus answer: the bus it was asking is left out as a silent one,
// and that is said. The look ends as the child does, whatever its bound. Only the child's own
// verdict that a bus fails leaves that bus to the toolkit.
TEST(sessionbus, abuswhoselookdiesbeforeitsverdictisleftout) {
    lookenv kept;
    unsetenv("DISPLAY");
    tempfolder nothing;
    setenv("XDG_RUNTIME_DIR", nothing.str().c_str(), 1);
    fakebus silentsession(fakebus::silent), silenta11y(fakebus::silent);
    busdaemon session;
    ASSERT_TRUE(silentsession.listener >= 0 && silenta11y.listener >= 0 && !session.address.empty())
        << "a stand-in did not start";
    const std::string aside = process::busputaside;
    const struct {
        const char* name;
        std::string session, a11y; // a11y empty: unset
        int killedat;              // the listener of the bus the child is killed waiting on; -1: at once
        std::string aftersession, aftera11y;
    } cases[] = {
        {"a silent session bus", silentsession.address, "", -1, aside, ""},
        {"a healthy session bus and a silent accessibility bus in the environment", session.address, silenta11y.address,
         silenta11y.listener, session.address, aside},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lookkiller killer(c.killedat);
        QElapsedTimer clock;
        clock.start();
        // A bound far beyond the kill: the child's end ends the look.
        const afterlook after = lookwith(c.session, c.a11y, 60s);
        const qint64 took = clock.elapsed();
        ASSERT_TRUE(killer.done()) << "the look's child was not killed";
        EXPECT_EQ(after.session, c.aftersession);
        EXPECT_EQ(after.a11y.value_or(""), c.aftera11y);
        EXPECT_TRUE(after.leftout);
        EXPECT_EQ(linesin(after.said), 1) << after.said;
        std::printf("figure: the look's verdict with its child killed, %s: %lld ms\n", c.name,
                    static_cast<long long>(took));
    }
}

// The child's report reaches the parent whole whatever bytes the reached address holds (zero
// bytes, newlines, every byte value up to the longest address a report carries); read in
// pieces as the pipe hands it over, it gives no verdict before that verdict is there whole, and
// one that is not the look's report gives none at all.
TEST(sessionbus, thereportcarriesanybytes) {
    std::string everybyte;
    while (everybyte.size() < process::longestreported) everybyte += static_cast<char>(everybyte.size() % 256);
    const std::string zeros("unix:path=/run/bus\0\0;tcp:host=x\0", 33);
    const struct {
        const char* name;
        std::string reached;
        busanswer session, a11y;
        bool everypiece; // read in every piece, byte by byte
    } cases[] = {
        {"no address", "", busanswer::answers, busanswer::fails, true},
        {"zero bytes", zeros, busanswer::answers, busanswer::answers, true},
        {"a zero byte alone", std::string(1, '\0'), busanswer::answers, busanswer::answers, true},
        {"newlines", "unix:path=/run/a\nb\n\n", busanswer::answers, busanswer::unasked, true},
        {"bytes that look like verdicts", "afsu\x01", busanswer::fails, busanswer::answers, true},
        {"a bus autolaunch would start", "", busanswer::starts, busanswer::silent, true},
        {"the longest address, every byte value", everybyte, busanswer::answers, busanswer::answers, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string report = process::sessionreport(c.session, c.reached) + process::a11yreport(c.a11y);
        const process::heardreport whole = process::readreport(report);
        ASSERT_FALSE(whole.unreadable);
        EXPECT_EQ(whole.verdicts, 2);
        EXPECT_STREQ(named(whole.look.session), named(c.session));
        EXPECT_STREQ(named(whole.look.accessibility), named(c.a11y));
        EXPECT_EQ(whole.look.reached, c.reached);
        const std::size_t sessionends = report.size() - 1;
        std::vector<std::size_t> pieces;
        for (std::size_t n = 0; n < report.size(); ++n)
            if (c.everypiece || n < 8 || n + 8 > report.size() || n % 4099 == 0) pieces.push_back(n);
        for (const std::size_t n : pieces) {
            const process::heardreport part = process::readreport(std::string_view(report).substr(0, n));
            ASSERT_FALSE(part.unreadable) << n << " bytes";
            ASSERT_EQ(part.verdicts, n < sessionends ? 0 : 1) << n << " bytes";
            if (part.verdicts == 1) {
                EXPECT_STREQ(named(part.look.session), named(c.session));
                EXPECT_EQ(part.look.reached, c.reached);
            }
        }
    }
}

// The child tells each answer it gets as it gets it, before each verdict: the marks are no
// verdict and cut nothing short, and an address made of the mark's bytes is an address.
TEST(sessionbus, theanswerstoldonthewayarenoverdicts) {
    const std::string marks(3, process::answermark);
    const struct {
        const char* name;
        std::string before, between; // the marks before each verdict
        std::string reached;
    } cases[] = {
        {"marks before both verdicts", marks, marks, "unix:path=/run/bus"},
        {"marks before the first alone", marks, "", ""},
        {"marks before the second alone", "", marks, ""},
        {"an address of the mark's bytes", marks, marks, marks},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string session = process::sessionreport(busanswer::answers, c.reached);
        const std::string report = c.before + session + c.between + process::a11yreport(busanswer::silent);
        for (std::size_t n = 0; n <= report.size(); ++n) {
            const process::heardreport part = process::readreport(std::string_view(report).substr(0, n));
            ASSERT_FALSE(part.unreadable) << n << " bytes";
            const int verdicts = n < c.before.size() + session.size() ? 0 : n < report.size() ? 1 : 2;
            ASSERT_EQ(part.verdicts, verdicts) << n << " bytes";
            if (verdicts > 0) {
                EXPECT_EQ(part.look.reached, c.reached);
            }
            if (verdicts == 2) {
                EXPECT_STREQ(named(part.look.accessibility), named(busanswer::silent));
            }
        }
    }
    // After the second verdict the child has nothing more to tell.
    EXPECT_TRUE(process::readreport(process::sessionreport(busanswer::answers, "") + "a" + marks).unreadable);
}

// Bytes that are not the look's report (a zero byte where a verdict stands, a length beyond any
// address, more after the second verdict) are taken as nothing heard.
TEST(sessionbus, whatisnotareportgivesnoverdict) {
    const std::string answered = process::sessionreport(busanswer::answers, "unix:path=/run/bus");
    const std::string toolong =
        process::sessionreport(busanswer::answers, std::string(process::longestreported + 1, 'x'));
    const struct {
        const char* name;
        std::string report;
    } cases[] = {
        {"a zero byte for a verdict", std::string(1, '\0') + "a"},
        {"an address longer than any", toolong},
        {"a length beyond the longest, its bytes to come", std::string("a\x7f\xff\xff\xff", 5)},
        {"an unknown second verdict", answered + "x"},
        {"bytes after the second verdict", answered + "aa"},
        {"a zero byte after the second verdict", answered + "a" + std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const process::heardreport heard = process::readreport(c.report);
        EXPECT_TRUE(heard.unreadable);
    }
}

// An address read from the display is taken as far as its first zero byte, as dbus-launch hands
// the registered bus's to the bus library and as the toolkit's bus library takes the root
// window's; the root window's bytes are Latin-1 characters to the toolkit, handed on as UTF-8.
TEST(sessionbus, anaddressfromthedisplayiscutatazerobyte) {
    using namespace std::string_literals;
    const struct {
        const char* name;
        std::string value, registered, root;
    } cases[] = {
        {"a plain address", "unix:path=/run/bus", "unix:path=/run/bus", "unix:path=/run/bus"},
        {"a zero byte at the end", "unix:path=/run/bus\0"s, "unix:path=/run/bus", "unix:path=/run/bus"},
        {"padded to whole units", "unix:path=/run/b\0\0\0"s, "unix:path=/run/b", "unix:path=/run/b"},
        {"another entry after a zero byte", "unix:path=/a\0;unix:path=/b"s, "unix:path=/a", "unix:path=/a"},
        {"a zero byte first", "\0unix:path=/run/bus"s, "", ""},
        {"nothing", "", "", ""},
        {"a byte beyond ASCII", "unix:path=/tmp/\xe9\0\xff"s, "unix:path=/tmp/\xe9", "unix:path=/tmp/\xc3\xa9"},
        {"a newline", "unix:path=/a\nb", "unix:path=/a\nb", "unix:path=/a\nb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(process::registeredaddress(c.value), c.registered);
        EXPECT_EQ(process::rootbusaddress(c.value), c.root);
    }
}

// The toolkit may end up on X, where the root window is read, unless the platform it is given
// names no X among the entries it tries in turn.
TEST(sessionbus, theplatformsthatmayendonx) {
    const struct {
        const char* platform;
        bool x;
    } cases[] = {
        {nullptr, true},
        {"", true},
        {"xcb", true},
        {"wayland;xcb", true},
        {"wayland-egl:x=1;XCB:y", true},
        {"wayland", false},
        {"offscreen", false},
        {"wayland;offscreen", false},
        {"xcbx;wayland", false},
    };
    for (const auto& c : cases) EXPECT_EQ(process::mayendonx(c.platform), c.x) << (c.platform ? c.platform : "(unset)");
}

// The program killed while the look waits on a program the bus library ran for a `unixexec`
// address, at moments from before the look's child exists to long after that program started:
// nothing the look started runs on.
TEST(sessionbus, nothingthelookstartedoutlivesakilledprogram) {
    const std::string unique = std::to_string(8000000 + getpid());
    const std::string address = "unixexec:path=/bin/sleep,argv0=sleep,argv1=" + unique;
    int left = 0, tries = 0;
    for (const auto delay : {0ms, 1ms, 2ms, 5ms, 20ms, 200ms}) {
        SCOPED_TRACE(std::to_string(delay.count()) + " ms");
        const pid_t program = fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            process::askbus(address, 5000ms);
            _exit(0);
        }
        // From 20 ms on, the program the address runs is there before the kill.
        if (delay >= 20ms)
            for (int i = 0; i < 2000 && processeswith(unique).empty(); ++i) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(delay);
        kill(program, SIGKILL);
        waitpid(program, nullptr, 0);
        ++tries;
        bool gone = false;
        for (int i = 0; i < 2000 && !gone; ++i) {
            gone = processeswith(unique).empty();
            if (!gone) std::this_thread::sleep_for(5ms);
        }
        EXPECT_TRUE(gone) << "what the address ran outlived the program";
        left += !gone;
        for (pid_t pid : processeswith(unique)) kill(pid, SIGKILL);
    }
    std::printf("figure: left running after a killed look: %d of %d\n", left, tries);
}

// A run's own session bus answers at the address it told, runs in a session of its own (a Ctrl-C
// at the program's terminal does not reach it) and ends when the program that started it is
// killed; where no bus daemon can be started there is no address and nothing left running.
TEST(sessionbus, therunsownbusendswiththeprogram) {
    int told[2];
    ASSERT_EQ(pipe(told), 0);
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        close(told[0]);
        const std::string address = process::ownsessionbus(60s) + "\n";
        if (write(told[1], address.data(), address.size()) != ssize_t(address.size())) _exit(1);
        for (;;) pause();
    }
    close(told[1]);
    std::string address;
    char c = 0;
    while (read(told[0], &c, 1) == 1 && c != '\n') address += c;
    close(told[0]);
    // The bus: the program's only child.
    std::vector<pid_t> bus;
    {
        std::ifstream list("/proc/" + std::to_string(program) + "/task/" + std::to_string(program) + "/children");
        for (pid_t pid = 0; list >> pid;) bus.push_back(pid);
    }
    EXPECT_EQ(address.rfind("unix:", 0), 0u) << address;
    ASSERT_EQ(bus.size(), 1u);
    EXPECT_EQ(getsid(bus.front()), bus.front()) << "the bus shares the program's session";
    EXPECT_EQ(process::askbus(address, 30s), busanswer::answers) << address;
    kill(program, SIGKILL);
    waitpid(program, nullptr, 0);
    // Gone, or ended and waiting to be reaped by whoever took it.
    const auto running = [](pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t close = line.rfind(')');
        return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
    };
    bool gone = false;
    for (int i = 0; i < 6000 && !(gone = !running(bus.front())); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(gone) << "the bus outlived the program that started it";
    if (!gone) kill(bus.front(), SIGKILL);

    // No bus daemon on the path: no address, at once, and no child left behind.
    keptenv path("PATH");
    tempfolder empty;
    setenv("PATH", empty.str().c_str(), 1);
    const std::vector<pid_t> before = childrennow();
    EXPECT_EQ(process::ownsessionbus(60s), "");
    EXPECT_EQ(childrennow(), before);
}

namespace {

[[noreturn]] void connecttobusputaside() {
    setenv("DBUS_SESSION_BUS_ADDRESS", process::busputaside, 1);
    caseapp app;
    QElapsedTimer clock;
    clock.start();
    const bool named =
        QDBusConnection::connectToBus(QString::fromLatin1(process::busputaside), "putaside").isConnected();
    const bool session = QDBusConnection::sessionBus().isConnected();
    endwith(!named && !session && clock.elapsed() < 10000, "connected " + std::to_string(named) + ", session bus " +
                                                               std::to_string(session) + ", after " +
                                                               std::to_string(clock.elapsed()) + " ms");
}

// The check's child, once there is one: the process's only child, read from the kernel's list.
pid_t awaitchild() {
    const std::string list = "/proc/" + std::to_string(getpid()) + "/task/" + std::to_string(getpid()) + "/children";
    for (int i = 0; i < 2000; ++i) {
        std::ifstream children(list);
        pid_t pid = 0;
        if (children >> pid && pid > 0) return pid;
        std::this_thread::sleep_for(5ms);
    }
    return -1;
}

// SIGTERM comes while the check waits on a silent bus: to the program, or to the check's child.
[[noreturn]] void signalduringthecheck(bool tochild) {
    process::catchendsignals();
    caseapp app;
    int calls = 0;
    process::onendsignal(&app.app, [&](int) { ++calls; });
    std::atomic<bool> sent = false;
    busanswer answer = busanswer::answers;
    {
        // Gone before the case ends its process, which runs no destructor: its folder with it.
        fakebus silent(fakebus::silent);
        std::thread sender([&] {
            const pid_t child = awaitchild();
            if (child > 0) sent = ::kill(tochild ? child : getpid(), SIGTERM) == 0;
        });
        // Well inside the bound after which an end nobody takes ends the program, as the
        // program's own look (busbound) is.
        answer = process::askbus(silent.address, 2000ms);
        sender.join();
    }
    QTimer::singleShot(300, &app.app, &QCoreApplication::quit);
    app.app.exec();
    // The child ended before its verdict: the bus is silent for all the look heard.
    const busanswer expected = busanswer::silent;
    endwith(sent && answer == expected && calls == (tochild ? 0 : 1), std::string("sent ") + (sent ? "yes" : "no") +
                                                                          ", answer " + named(answer) +
                                                                          ", listener calls " + std::to_string(calls));
}

} // namespace

// Put aside, the address makes the toolkit's connection fail at once. In a process of its own:
// the toolkit's bus thread stays for the rest of the process.
TEST(sessionbusdeathtest, thetoolkitstopsatonceatthebusputaside) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(connecttobusputaside(), ::testing::ExitedWithCode(0), "");
}

// An end signal sent to the program while the check runs waits for its listener, and the check
// still ends as it would; one sent to the check's child ends the child alone (it has the
// default action, not the program's handler that writes into the program's pipe), and the bus
// it was asking counts as silent.
TEST(sessionbusdeathtest, anendsignalduringthecheckreachestheprogramalone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool tochild : {false, true}) {
        SCOPED_TRACE(tochild ? "sent to the check's child" : "sent to the program");
        EXPECT_EXIT(signalduringthecheck(tochild), ::testing::ExitedWithCode(0), "");
    }
}
