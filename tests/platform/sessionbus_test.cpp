// The session bus looked at before the toolkit's first use: where its address leads, whether it
// greets back within the bound, and a silent one put aside so that the toolkit's own connection
// fails at once instead of waiting for good.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/sessionbus.h"
#include "support/silentbus.h"
#include "support/tempfolder.h"

using namespace std::chrono_literals;
using platform::busaddress;
using platform::busanswer;

namespace {

struct addresscase {
    const char* address;
    const char* runtime;
    std::optional<busaddress> expected;
};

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

} // namespace

TEST(sessionbus, theaddressleadstoitsfirstlocalsocket) {
    const addresscase cases[] = {
        {"unix:path=/run/user/1000/bus", nullptr, busaddress{"/run/user/1000/bus", false}},
        {"unix:abstract=/tmp/dbus-AbC,guid=0123abcd", nullptr, busaddress{"/tmp/dbus-AbC", true}},
        {"unix:guid=01,path=/tmp/a%20b%2c", nullptr, busaddress{"/tmp/a b,", false}},
        {"unix:path=/first;unix:path=/second", nullptr, busaddress{"/first", false}},
        {"unix:runtime=yes", "/run/user/7", busaddress{"/run/user/7/bus", false}},
        {"unix:runtime=yes", nullptr, std::nullopt},
        {"tcp:host=localhost,port=1234", nullptr, std::nullopt},
        {"tcp:host=localhost,port=1234;unix:path=/second", nullptr, std::nullopt},
        {"unix:tmpdir=/tmp", nullptr, std::nullopt},
        {"unix:path=/broken%2", nullptr, std::nullopt},
        {"unix:path=/broken%zz", nullptr, std::nullopt},
        {"unix:path", nullptr, std::nullopt},
        {"", nullptr, std::nullopt},
    };
    for (const addresscase& c : cases)
        EXPECT_EQ(platform::sessionbussocket(c.address, c.runtime), c.expected) << c.address;

    // Without an address: the runtime folder's socket, when there is one.
    silentbus bus;
    ASSERT_GE(bus.listener, 0);
    EXPECT_EQ(platform::sessionbussocket(nullptr, bus.folder.str().c_str()), (busaddress{bus.path, false}));
    tempfolder empty;
    EXPECT_EQ(platform::sessionbussocket(nullptr, empty.str().c_str()), std::nullopt);
    EXPECT_EQ(platform::sessionbussocket(nullptr, nullptr), std::nullopt);
}

TEST(sessionbus, asilentbusisfoundsilentwithinthebound) {
    silentbus bus;
    ASSERT_GE(bus.listener, 0);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(platform::askbus({bus.path, false}, 300ms), busanswer::silent);
    EXPECT_LT(clock.elapsed(), 30000) << "the bound was not kept";

    // The same in the abstract namespace.
    const std::string name = "/vimrano-test-silentbus-" + std::to_string(getpid());
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    name.copy(a.sun_path + 1, name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), length), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    EXPECT_EQ(platform::askbus({name, true}, 300ms), busanswer::silent);
    close(listener);
}

TEST(sessionbus, abusthatgreetsbackorisgoneisnotsilent) {
    {
        // A bus that reads the greeting and answers as a bus daemon does.
        silentbus bus;
        ASSERT_GE(bus.listener, 0);
        std::thread answering([&] {
            const int peer = bus.awaitclient();
            if (peer < 0) return;
            char buffer[64];
            for (int i = 0; i < 3000 && recv(peer, buffer, sizeof(buffer), 0) <= 0; ++i)
                std::this_thread::sleep_for(1ms);
            static constexpr char ok[] = "OK 0123456789abcdef0123456789abcdef\r\n";
            send(peer, ok, sizeof(ok) - 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(100ms);
            close(peer);
        });
        EXPECT_EQ(platform::askbus({bus.path, false}, 10000ms), busanswer::answers);
        answering.join();
    }
    {
        // A bus that hangs up at once: the toolkit finds that out for itself without waiting.
        silentbus bus;
        ASSERT_GE(bus.listener, 0);
        std::thread hangingup([&] {
            const int peer = bus.awaitclient();
            if (peer >= 0) close(peer);
        });
        EXPECT_EQ(platform::askbus({bus.path, false}, 10000ms), busanswer::absent);
        hangingup.join();
    }
    tempfolder nothing;
    EXPECT_EQ(platform::askbus({nothing.str() + "/bus", false}, 300ms), busanswer::absent);
}

// A real bus daemon greets back.
TEST(sessionbus, arealbusdaemongreetsback) {
    tempfolder folder;
    const std::string socketpath = folder.str() + "/bus";
    QProcess daemon;
    daemon.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address",
                                 QString::fromStdString("--address=unix:path=" + socketpath)});
    if (!daemon.waitForStarted(5000)) GTEST_SKIP() << "no bus daemon here";
    ASSERT_TRUE(daemon.waitForReadyRead(30000)) << "the daemon gave no address";
    const std::string address = daemon.readLine().trimmed().toStdString();
    const std::optional<busaddress> where = platform::sessionbussocket(address.c_str(), nullptr);
    ASSERT_TRUE(where) << address;
    EXPECT_EQ(platform::askbus(*where, 10000ms), busanswer::answers);
    daemon.terminate();
    daemon.waitForFinished(5000);
}

// Put aside, the bus address makes the toolkit's connection fail at once; a bus that answers
// is kept.
TEST(sessionbus, asilentbusisputasideandthetoolkitstopsatonce) {
    keptenv address("DBUS_SESSION_BUS_ADDRESS");
    silentbus bus;
    ASSERT_GE(bus.listener, 0);
    const std::string silent = "unix:path=" + bus.path;
    setenv("DBUS_SESSION_BUS_ADDRESS", silent.c_str(), 1);
    EXPECT_TRUE(platform::putasidesilentbus(300ms));
    EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), platform::busputaside);

    QElapsedTimer clock;
    clock.start();
    const QDBusConnection c = QDBusConnection::connectToBus(QString::fromLatin1(platform::busputaside), "putaside");
    EXPECT_FALSE(c.isConnected());
    EXPECT_LT(clock.elapsed(), 10000) << "the toolkit waited on the address put aside";
    QDBusConnection::disconnectFromBus("putaside");

    // Nothing to put aside: no bus at all, or the address just put aside.
    EXPECT_FALSE(platform::putasidesilentbus(300ms));
    tempfolder nothing;
    const std::string gone = "unix:path=" + nothing.str() + "/bus";
    setenv("DBUS_SESSION_BUS_ADDRESS", gone.c_str(), 1);
    EXPECT_FALSE(platform::putasidesilentbus(300ms));
    EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), gone);
}
