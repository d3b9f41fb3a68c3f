// The keyboard program's own look at the session bus before the toolkit's first use: where an
// address leads, and a bus that takes the connection and never answers found silent within the
// bound, while one that greets back or hangs up is not.
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "keyboard/kbsessionbus.h"
#include "support/silentbus.h"
#include "support/tempfolder.h"

using namespace std::chrono_literals;
using keyboard::kbbusaddress;
using keyboard::kbbusanswer;

TEST(kbsessionbus, theaddressleadstoitsfirstlocalsocket) {
    const struct {
        const char* address;
        const char* runtime;
        std::optional<kbbusaddress> expected;
    } cases[] = {
        {"unix:path=/run/user/1000/bus", nullptr, kbbusaddress{"/run/user/1000/bus", false}},
        {"unix:abstract=/tmp/dbus-AbC,guid=0123abcd", nullptr, kbbusaddress{"/tmp/dbus-AbC", true}},
        {"unix:guid=01,path=/tmp/a%20b%2c", nullptr, kbbusaddress{"/tmp/a b,", false}},
        {"unix:path=/first;unix:path=/second", nullptr, kbbusaddress{"/first", false}},
        {"unix:runtime=yes", "/run/user/7", kbbusaddress{"/run/user/7/bus", false}},
        {"unix:runtime=yes", nullptr, std::nullopt},
        {"tcp:host=localhost,port=1234;unix:path=/second", nullptr, std::nullopt},
        {"disabled:", nullptr, std::nullopt}, // put aside by the main program already
        {"unix:tmpdir=/tmp", nullptr, std::nullopt},
        {"unix:path=/broken%2", nullptr, std::nullopt},
        {"unix:path=/broken%zz", nullptr, std::nullopt},
        {"unix:path", nullptr, std::nullopt},
        {"unix:path=", nullptr, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(keyboard::kbbussocket(c.address, c.runtime), c.expected) << c.address;

    // Without an address: the runtime folder's socket, when there is one.
    silentbus bus;
    ASSERT_GE(bus.listener, 0);
    EXPECT_EQ(keyboard::kbbussocket(nullptr, bus.folder.str().c_str()), (kbbusaddress{bus.path, false}));
    EXPECT_EQ(keyboard::kbbussocket("", bus.folder.str().c_str()), (kbbusaddress{bus.path, false}));
    tempfolder empty;
    EXPECT_EQ(keyboard::kbbussocket(nullptr, empty.str().c_str()), std::nullopt);
    EXPECT_EQ(keyboard::kbbussocket(nullptr, nullptr), std::nullopt);
}

TEST(kbsessionbus, onlyabusthatsaysnothingissilent) {
    {
        silentbus bus;
        ASSERT_GE(bus.listener, 0);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(keyboard::kbaskbus({bus.path, false}, 300ms), kbbusanswer::silent);
        EXPECT_LT(clock.elapsed(), 30000) << "the bound was not kept";
        // The question came, and the bus still holds the connection it took.
        const int peer = bus.take();
        EXPECT_GE(peer, 0);
        if (peer >= 0) close(peer);
    }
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
        EXPECT_EQ(keyboard::kbaskbus({bus.path, false}, 10000ms), kbbusanswer::answers);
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
        EXPECT_EQ(keyboard::kbaskbus({bus.path, false}, 10000ms), kbbusanswer::absent);
        hangingup.join();
    }
    tempfolder nothing;
    EXPECT_EQ(keyboard::kbaskbus({nothing.str() + "/bus", false}, 300ms), kbbusanswer::absent);
}

// A real bus daemon greets back, so the keyboard keeps the desktop's bus.
TEST(kbsessionbus, arealbusdaemongreetsback) {
    tempfolder folder;
    const std::string socketpath = folder.str() + "/bus";
    QProcess daemon;
    daemon.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address",
                                 QString::fromStdString("--address=unix:path=" + socketpath)});
    if (!daemon.waitForStarted(5000)) GTEST_SKIP() << "no bus daemon here";
    ASSERT_TRUE(daemon.waitForReadyRead(30000)) << "the daemon gave no address";
    const std::string address = daemon.readLine().trimmed().toStdString();
    const std::optional<kbbusaddress> where = keyboard::kbbussocket(address.c_str(), nullptr);
    ASSERT_TRUE(where) << address;
    EXPECT_EQ(keyboard::kbaskbus(*where, 10000ms), kbbusanswer::answers);
    daemon.terminate();
    daemon.waitForFinished(5000);
}
