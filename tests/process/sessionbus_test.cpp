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

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "caseprocess.h"
#include "process/endsignals.h"
#include "process/sessionbus.h"
#include "support/fakebus.h"
#include "support/tempfolder.h"

using namespace std::chrono_literals;
using process::busanswer;

namespace {

// Keeps an environment variable as it was before the test.
struct keptenv {
    std::string name;
    std::optional<std::string> before;
    explicit keptenv(std::string n) : name(std::move(n)) {
        if (const char* v = std::getenv(name.c_str())) before = v;
    }
    ~keptenv() {
        if (before)
            setenv(name.c_str(), before->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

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
    case busanswer::unasked: return "unasked";
    }
    return "?";
}


} // namespace

// Each address as the toolkit would take it, asked within the real bound: a bus that has not
// answered the whole greeting and the first call by then is silent, whatever the transport and
// wherever it stands in the list; one that is absent or hangs up fails; a real bus answers.
TEST(sessionbus, eachaddressisaskedasthetoolkitwill) {
    fakebus silent(fakebus::silent), greetsonly(fakebus::greetsonly), garbage(fakebus::garbage),
        garbagehangsup(fakebus::garbagehangsup), silenttcp(fakebus::silenttcp);
    abstractsilentbus abstract;
    busdaemon daemon;
    for (const fakebus* b : {&silent, &greetsonly, &garbage, &garbagehangsup, &silenttcp}) ASSERT_GE(b->listener, 0);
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
        {"an address that would start a bus", "autolaunch:", busanswer::unasked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.address);
        QElapsedTimer clock;
        clock.start();
        EXPECT_STREQ(named(process::askbus(c.address, process::busbound)), named(c.expected));
        EXPECT_LT(clock.elapsed(), 10 * process::busbound.count()) << "the bound was not kept";
    }
}

// Without an address the toolkit's bus library takes the runtime folder's socket when there
// is one; that is the bus asked, also where the folder's name needs escaping in an address.
TEST(sessionbus, withoutanaddresstheruntimebusisasked) {
    EXPECT_EQ(process::sessionbusaddress("unix:path=/run/user/7/bus", "/elsewhere"), "unix:path=/run/user/7/bus");
    tempfolder empty;
    EXPECT_EQ(process::sessionbusaddress(nullptr, empty.str().c_str()), "");
    EXPECT_EQ(process::sessionbusaddress("", empty.str().c_str()), "");
    EXPECT_EQ(process::sessionbusaddress(nullptr, nullptr), "");

    keptenv address("DBUS_SESSION_BUS_ADDRESS"), runtime("XDG_RUNTIME_DIR");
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
    EXPECT_EQ(process::askbus(found, process::busbound), busanswer::silent) << found;

    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    EXPECT_TRUE(process::putasidesilentbus("test"));
    EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), process::busputaside);
    close(listener);
}

// A bus that does not answer in time is put aside for the run; every other is left as it is:
// the one that answers is used, and the toolkit finds out at once about one that fails.
TEST(sessionbus, asilentbusisputasideandtheothersarekept) {
    keptenv address("DBUS_SESSION_BUS_ADDRESS"), runtime("XDG_RUNTIME_DIR");
    tempfolder nothing;
    setenv("XDG_RUNTIME_DIR", nothing.str().c_str(), 1);
    fakebus silent(fakebus::silent), greetsonly(fakebus::greetsonly);
    busdaemon daemon;
    ASSERT_FALSE(daemon.address.empty()) << "dbus-daemon did not start";
    const struct {
        std::string address;
        bool putaside;
    } cases[] = {
        {silent.address, true},
        {"unix:path=" + nothing.str() + "/bus;" + greetsonly.address, true},
        {daemon.address, false},
        {"unix:path=" + nothing.str() + "/bus", false},
        {process::busputaside, false},
        {"autolaunch:", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        setenv("DBUS_SESSION_BUS_ADDRESS", c.address.c_str(), 1);
        EXPECT_EQ(process::putasidesilentbus("test"), c.putaside);
        EXPECT_EQ(std::string(std::getenv("DBUS_SESSION_BUS_ADDRESS")), c.putaside ? process::busputaside : c.address);
    }
    // No address and no bus in the runtime folder: nothing to ask, nothing set.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_FALSE(process::putasidesilentbus("test"));
    EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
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
    fakebus silent(fakebus::silent);
    std::atomic<bool> sent = false;
    std::thread sender([&] {
        const pid_t child = awaitchild();
        if (child > 0) sent = ::kill(tochild ? child : getpid(), SIGTERM) == 0;
    });
    const busanswer answer = process::askbus(silent.address, 5000ms);
    sender.join();
    QTimer::singleShot(300, &app.app, &QCoreApplication::quit);
    app.app.exec();
    const busanswer expected = tochild ? busanswer::fails : busanswer::silent;
    endwith(sent && answer == expected && calls == (tochild ? 0 : 1),
            std::string("sent ") + (sent ? "yes" : "no") + ", answer " + named(answer) + ", listener calls " +
                std::to_string(calls));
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
// default action, not the program's handler that writes into the program's pipe).
TEST(sessionbusdeathtest, anendsignalduringthecheckreachestheprogramalone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool tochild : {false, true}) {
        SCOPED_TRACE(tochild ? "sent to the check's child" : "sent to the program");
        EXPECT_EXIT(signalduringthecheck(tochild), ::testing::ExitedWithCode(0), "");
    }
}
