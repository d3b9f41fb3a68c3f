// Where the keyboard link meets: the private folder both programs find, the socket's and the
// lock's names per display, and the keyboard program as a process on the offscreen platform
// beside a folder another user took, and after it ran out of file descriptors.
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "kbwire/kbwire.h"
#include "kolvexprocess.h"
#include "support/keptenv.h"

namespace {

constexpr uid_t nobody = 65534;

std::string makefolder(const std::string& path, mode_t mode, uid_t owner = geteuid()) {
    std::filesystem::create_directories(path);
    chmod(path.c_str(), mode);
    if (owner != geteuid() && chown(path.c_str(), owner, owner) != 0) return "";
    return path;
}

} // namespace

TEST(kbwire, thedisplaysetsthenames) {
    struct {
        const char* display;
        const char* tag;
    } cases[] = {
        {nullptr, ""},
        {"", ""},
        {":0", "0"},
        {":0.0", "0"},
        {"unix:0", "0"},
        {":0.1", "0.1"},
        {":12", "12"},
        {"localhost:10.0", "localhost_10"},
        {"unix:0.0", "0"},
        {":00", "0"},
        {":0.00", "0"},
        {"unix/:0", "0"},
        {"unix/unix:0.0", "0"},
        {"unix/host:3", "3"},
        {":10.2", "10.2"},
        {"tcp/host:10.0", "host_10"},
        {"inet6/host:10", "host_10"},
        {"my_host-1:0", "my_host-1_0"},
        // A socket's path: its slashes folded, told apart by the hash.
        {"/tmp/launch-a/org.x:0", "_tmp_launch-a_org.x_0-6d471870e92280c9"},
        // Longer than the limit: cut, and the hash of the host and display.
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa:0", "aaaaaaaaaaaaaaaaaaaaaaa-13ce6739703d8b35"},
        // Spellings the X library refuses: named by the whole spelling.
        {"0", "0-d6ccf9e4c48ab7fe"},
        {":0.", "_0.-33811cffbad4a4da"},
    };
    for (const auto& c : cases) EXPECT_EQ(kbwire::displaytag(c.display), c.tag) << (c.display ? c.display : "none");

    const char* saved = std::getenv("DISPLAY");
    const std::string keep = saved ? saved : "";
    unsetenv("DISPLAY");
    EXPECT_EQ(kbwire::kbsocketfile(), "kolvex-cmd");
    EXPECT_EQ(kbwire::kblockfile(), "kolvex.lock");
    setenv("DISPLAY", ":7", 1);
    EXPECT_EQ(kbwire::kbsocketfile(), "kolvex-cmd-7");
    EXPECT_EQ(kbwire::kblockfile(), "kolvex-7.lock");
    const std::string seven = kbwire::kbsocketpath();
    setenv("DISPLAY", ":8.0", 1);
    EXPECT_NE(kbwire::kbsocketpath(), seven) << "two displays, two sockets";
    if (saved)
        setenv("DISPLAY", keep.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

// The spellings the X library takes for one server and screen meet under one name (numbers
// read as decimal, a missing screen as screen 0, no host, the host "unix" and the protocol "unix"
// as the local socket); everything else keeps a name of its own, also where only characters that
// a file name cannot hold tell two apart, or a long host's end. Every name is short enough for a
// socket's path and holds nothing that leads out of its folder.
TEST(kbwire, onedisplayonenameandeveryotheranother) {
    const std::string longhost(300, 'h');
    const std::vector<std::vector<std::string>> displays = {
        {":0", ":0.0", "unix:0", "unix:0.0", ":00", ":000.0", "unix/:0", "unix/unix:0", "unix/host:0.00"},
        {":0.1", ":0.01", "unix:0.1"},
        {":1", ":1.0", "unix:1", "unix/:01"},
        {":10"},
        {"localhost:0", "localhost:0.0", "tcp/localhost:0", "inet/localhost:00"},
        {"LOCALHOST:0"},
        {"localhost:1"},
        {"host:0"},
        {"host_1:0"},
        {"host:1_0"},
        {"/tmp/.X11-unix/X0", "unix:/tmp/.X11-unix/X0"},
        {"/tmp/.X11-unix_X0"},
        {"[::1]:0", "tcp/[::1]:0.0"},
        {"[__1]:0"},
        {longhost + ":0", longhost + ":0.0", "tcp/" + longhost + ":0"},
        {longhost + ":1"},
        {longhost + "x:0"},
        {"0"},
        {"abc"},
        {":"},
        {":0x"},
        {":0."},
        {":0.1.0"},
        {":+0"},
        {"tcp/:0"},
        {"tcp/unix:0"},
        {"foo/host:0"},
        {"../../x:0"},
        {" "},
    };
    std::map<std::string, std::string> named; // tag -> the first spelling that had it
    for (const auto& spellings : displays) {
        const std::string tag = kbwire::displaytag(spellings.front().c_str());
        for (const std::string& spelling : spellings) {
            SCOPED_TRACE(spelling);
            EXPECT_EQ(kbwire::displaytag(spelling.c_str()), tag) << "unlike " << spellings.front();
        }
        EXPECT_FALSE(tag.empty());
        EXPECT_LE(tag.size(), kbwire::displaytaglimit) << tag;
        EXPECT_EQ(tag.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_"),
                  std::string::npos)
            << tag;
        const auto [at, added] = named.emplace(tag, spellings.front());
        EXPECT_TRUE(added) << spellings.front() << " and " << at->second << " share " << tag;
    }

    // The socket and the lock of a display with a long host lie in the private folder, and the
    // socket can be served there.
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    const std::string runtime = makefolder(top.path().toStdString() + "/run", 0700);
    keptenv keepruntime("XDG_RUNTIME_DIR"), keepdisplay("DISPLAY");
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    for (const std::string& display : {longhost + ":0", std::string("../../x:0"), std::string(200, '/') + ":0"}) {
        SCOPED_TRACE(display);
        setenv("DISPLAY", display.c_str(), 1);
        const std::filesystem::path socket = kbwire::kbsocketpath();
        EXPECT_EQ(socket.parent_path(), runtime);
        EXPECT_EQ((socket.parent_path() / kbwire::kblockfile()).parent_path(), runtime);
        EXPECT_LT(socket.string().size(), sizeof(sockaddr_un::sun_path));
        QLocalServer server;
        EXPECT_TRUE(server.listen(QString::fromStdString(socket.string()))) << server.errorString().toStdString();
    }
}

// The runtime folder serves when it is ours and closed to others' writing; else a folder of
// our own in the temporary folder, the next name when another user (or a link) has the first.
TEST(kbwire, theprivatefolder) {
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    const std::string uid = std::to_string(geteuid());
    const bool root = geteuid() == 0;
    struct {
        const char* name;
        bool needsroot;
        std::function<const char*(const std::string& t)> prepare; // the runtime folder to give
        std::string expected;                                     // relative to the temporary folder; "-" none
    } cases[] = {
        {"own runtime folder", false,
         [](const std::string& t) {
             static std::string r;
             r = makefolder(t + "/run", 0700);
             return r.c_str();
         },
         "run"},
        {"own runtime folder, others read", false,
         [](const std::string& t) {
             static std::string r;
             r = makefolder(t + "/run", 0755);
             return r.c_str();
         },
         "run"},
        {"runtime folder others write", false,
         [](const std::string& t) {
             static std::string r;
             r = makefolder(t + "/run", 0777);
             return r.c_str();
         },
         "vimrano-" + uid},
        {"no runtime folder", false, [](const std::string&) { return (const char*)nullptr; }, "vimrano-" + uid},
        {"a relative runtime folder", false, [](const std::string&) { return "run"; }, "vimrano-" + uid},
        {"a runtime folder that is a file", false,
         [](const std::string& t) {
             static std::string r;
             r = t + "/file";
             std::fclose(std::fopen(r.c_str(), "w"));
             return r.c_str();
         },
         "vimrano-" + uid},
        {"ours, opened to others meanwhile", false,
         [&](const std::string& t) {
             makefolder(t + "/vimrano-" + uid, 0777);
             return (const char*)nullptr;
         },
         "vimrano-" + uid},
        {"the name is a link to a folder", false,
         [&](const std::string& t) {
             makefolder(t + "/elsewhere", 0700);
             std::filesystem::create_directory_symlink(t + "/elsewhere", t + "/vimrano-" + uid);
             return (const char*)nullptr;
         },
         "vimrano-" + uid + "-1"},
        {"runtime folder of another user", true,
         [](const std::string& t) {
             static std::string r;
             r = makefolder(t + "/run", 0700, nobody);
             return r.c_str();
         },
         "vimrano-" + uid},
        {"the name taken by another user", true,
         [&](const std::string& t) {
             makefolder(t + "/vimrano-" + uid, 0700, nobody);
             return (const char*)nullptr;
         },
         "vimrano-" + uid + "-1"},
        {"every name taken", true,
         [&](const std::string& t) {
             makefolder(t + "/vimrano-" + uid, 0700, nobody);
             for (int i = 1; i < 10; ++i) makefolder(t + "/vimrano-" + uid + "-" + std::to_string(i), 0700, nobody);
             return (const char*)nullptr;
         },
         "-"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsroot && !root) continue; // giving a folder to another user needs root
        const std::string t = top.path().toStdString() + "/" + std::to_string(++n);
        std::filesystem::create_directories(t);
        const char* runtime = c.prepare(t);
        const std::string folder = kbwire::privatefolder(runtime, t);
        if (c.expected == "-") {
            EXPECT_EQ(folder, "");
            continue;
        }
        EXPECT_EQ(folder, t + "/" + c.expected);
        EXPECT_EQ(kbwire::privatefolder(runtime, t), folder) << "found again";
        struct stat st;
        ASSERT_EQ(lstat(folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

// Without a runtime folder, the toolkit's fallback folder and the first private name taken by
// another user: the keyboard program still starts and serves its socket in a folder of its own.
TEST(kbwire, kolvexstartsbesidefoldersanotherusertook) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    const std::string t = top.path().toStdString(), uid = std::to_string(geteuid());
    const passwd* me = getpwuid(geteuid());
    ASSERT_NE(me, nullptr);
    ASSERT_FALSE(makefolder(t + "/runtime-" + me->pw_name, 0700, nobody).empty());
    ASSERT_FALSE(makefolder(t + "/vimrano-" + uid, 0700, nobody).empty());
    QProcessEnvironment env = offscreenenvironment();
    env.remove("XDG_RUNTIME_DIR");
    env.insert("TMPDIR", QString::fromStdString(t));
    kolvexprocess kolvex(env);
    EXPECT_TRUE(answers(t + "/vimrano-" + uid + "-1/kolvex-cmd")) << "no keyboard";
    EXPECT_TRUE(kolvex.running());
}

// The toolkit closes a listening socket for good when a connection cannot be taken (no file
// descriptor left); the keyboard opens it again once descriptors are free, and a second start
// is not needed (it would end at once: the lock is held).
TEST(kbwire, kolvexlistensagainafterrunningoutofdescriptors) {
    QTemporaryDir run;
    ASSERT_TRUE(run.isValid());
    QFile::setPermissions(run.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = offscreenenvironment();
    env.insert("XDG_RUNTIME_DIR", run.path());
    const std::string path = run.path().toStdString() + "/kolvex-cmd";
    kolvexprocess kolvex(env, 64);
    ASSERT_TRUE(answers(path)) << "no keyboard";

    // The crowd grows until the keyboard has taken all it can and its listening socket went. A
    // keyboard slow to take connections leaves its queue full, and a connection refused then is
    // tried again later: the crowd follows what the keyboard took, not a count of attempts.
    const QString name = QString::fromStdString(path);
    std::vector<std::unique_ptr<QLocalSocket>> crowd;
    QDeadlineTimer end(60000);
    while (QFile::exists(name) && crowd.size() < 600 && !end.hasExpired()) {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(name);
        if (socket->waitForConnected(200))
            crowd.push_back(std::move(socket));
        else
            QTest::qWait(20);
    }
    EXPECT_FALSE(QFile::exists(name)) << "the socket is still there: no descriptor ran out ("
                                      << crowd.size() << " connections)";
    crowd.clear();
    EXPECT_TRUE(answers(path)) << "never listens again";
    EXPECT_TRUE(kolvex.running());
}
