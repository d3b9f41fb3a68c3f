// The keyboard link once the program's end has begun: every connection and every answer gets
// a short wait whatever the usual waits are, and no keyboard program is started any more.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "services/globals.h"
#include "services/kbframes.h"
#include "services/kblink.h"
#include "services/lifecycle.h"
#include "support/freshstate.h"
#include "support/privateruntime.h"
#include "support/tempfolder.h"
#include "support/watchdog.h"

using namespace services;

namespace {

struct kbend : ::testing::Test {
    privateruntime runtime;
    tempfolder program, data;
    std::vector<std::string> messages;

    void SetUp() override {
        freshstate();
        folders.programfolder = program.str();
        folders.datafolder = data.str();
        config.langindex = 1;
        services::messages.showmessagehook = [this](int, const std::string& text, const std::string&) {
            messages.push_back(text);
            return false;
        };
        // Waits that would outlast the watchdog many times over.
        kbtiming.kbanswerwait = 3600000;
        kbtiming.kbstartwait = 3600000;
    }
    void TearDown() override {
        services::messages.showmessagehook = nullptr;
        freshstate();
    }
    // A keyboard program that only leaves a mark that it was started.
    void installprogram() {
        const std::string path = program.str() + "/kolvex";
        std::ofstream(path) << "#!/bin/sh\n: > \"$(dirname \"$0\")/started\"\n";
        chmod(path.c_str(), 0755);
    }
    bool started() const { return std::filesystem::exists(program.str() + "/started"); }
};

// A socket whose connections the system takes but nobody ever reads or answers: a keyboard
// program stopped by the system or hung.
struct stalledsocket {
    int fd = -1;
    std::string path;
    explicit stalledsocket(std::string where) : path(std::move(where)) {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        unlink(path.c_str());
        ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 16) == 0;
    }
    ~stalledsocket() {
        close(fd);
        unlink(path.c_str());
    }
    bool ok = false;
};

} // namespace

TEST_F(kbend, everyexchangewaitsonlybrieflyoncetheendhasbegun) {
    stalledsocket keyboard(kbsocketpath());
    ASSERT_TRUE(keyboard.ok);
    // A configuration sent before the end, still waiting for its answer.
    kbshowsoon("Arial", 0, 0, true);
    ASSERT_TRUE(kbunderway());
    kbendbegins();
    bool running = false;
    {
        testsupport::watchdog guard("the first exchange at the end", std::chrono::seconds(60));
        kbsend(kbhide); // a tool window hidden by the end tells the keyboard to hide
        EXPECT_FALSE(kbunderway());
        guard.arm("the size step at the end");
        EXPECT_EQ(kbsize(&running), 0);
        guard.arm("a configuration at the end");
        kbshow("Arial", 0, 0, false);
        guard.arm("the exit at the end");
        kbsend(kbexit);
        guard.arm("the clean-up");
        lifecycle.cleanuphooks.showtaskbar = [](bool) {};
        lifecycle.cleanuphooks.setcursorshown = [](bool) {};
        restoresystem();
    }
    EXPECT_TRUE(running);
    EXPECT_TRUE(messages.empty());
}

TEST_F(kbend, nokeyboardprogramisstartedoncetheendhasbegun) {
    installprogram();
    kbendbegins();
    {
        testsupport::watchdog guard("a configuration at the end", std::chrono::seconds(60));
        kbshow("Arial", 0, 0, true);
        kbshowsoon("Arial", 0, 0, true);
        EXPECT_FALSE(kbunderway());
        kbsend(kbtoggle);
    }
    // Given a moment in which a started stand-in would have left its mark.
    for (int i = 0; i < 50 && !started(); ++i) usleep(20000);
    EXPECT_FALSE(started());
    EXPECT_TRUE(messages.empty());
}

// The clean-up itself begins the end for the link: the exit of a stop waits only briefly.
TEST_F(kbend, thecleanupbeginstheend) {
    stalledsocket keyboard(kbsocketpath());
    ASSERT_TRUE(keyboard.ok);
    lifecycle.cleanuphooks.showtaskbar = [](bool) {};
    lifecycle.cleanuphooks.setcursorshown = [](bool) {};
    {
        testsupport::watchdog guard("the clean-up beside a keyboard program that never answers",
                                    std::chrono::seconds(60));
        restoresystem();
    }
    EXPECT_TRUE(kbtiming.endbegun);
}
