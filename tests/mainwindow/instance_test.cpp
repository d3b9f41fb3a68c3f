// Who may meet a starting copy: the runtime folder must be closed to other users, and a
// socket served by another user is no running copy of ours.
#include <chrono>
#include <filesystem>
#include <thread>

#include <QCoreApplication>
#include <QLocalServer>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "mainwindow/instance.h"
#include "support/foreignserver.h"
#include "support/tempfolder.h"

using namespace mainwindow;

namespace {

// Points XDG_RUNTIME_DIR at a folder of the test for its lifetime.
struct runtimefolder {
    tempfolder folder;
    std::string saved;
    bool hadsaved = false;
    std::string path;
    explicit runtimefolder(mode_t mode) {
        path = folder.str() + "/run";
        std::filesystem::create_directories(path);
        chmod(path.c_str(), mode);
        if (const char* r = std::getenv("XDG_RUNTIME_DIR")) {
            saved = r;
            hadsaved = true;
        }
        setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
    }
    ~runtimefolder() {
        if (hadsaved)
            setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
};

bool within(const std::string& path, const std::string& folder) { return path.rfind(folder + "/", 0) == 0; }

} // namespace

TEST(instance, aruntimefolderotherscanwriteisrefused) {
    struct {
        mode_t mode;
        bool used;
    } cases[] = {
        {0700, true}, {0750, true}, {0777, false}, {01777, false}, {0770, false}, {0702, false},
    };
    for (const auto& c : cases) {
        runtimefolder runtime(c.mode);
        const std::string path = instancesocketpath();
        ASSERT_FALSE(path.empty()) << std::oct << c.mode;
        EXPECT_EQ(within(path, runtime.path), c.used) << std::oct << c.mode << " " << path;
        // Wherever it lies, the socket's folder is ours and closed to everybody else.
        struct stat st;
        const std::string parent = std::filesystem::path(path).parent_path().string();
        ASSERT_EQ(stat(parent.c_str(), &st), 0) << parent;
        EXPECT_EQ(st.st_uid, getuid()) << parent;
        EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u) << parent;
    }
}

TEST(instance, asocketanotheruserservesisnorunningcopy) {
    runtimefolder runtime(0700);
    const std::string path = instancesocketpath();
    ASSERT_TRUE(within(path, runtime.path)) << path;
    foreignserver planted(path);
    if (!planted.running()) GTEST_SKIP() << "serving a socket as another user needs root";

    // The start goes on, takes the socket over and is asked by the next start of its user.
    EXPECT_FALSE(showprevinstance());
    int asked = 0;
    QLocalServer* server = listenforinstances([&] { ++asked; });
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(showprevinstance());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (asked < 1 && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(asked, 1);
    delete server;
}
