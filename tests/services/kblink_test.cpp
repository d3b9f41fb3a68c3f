// The keyboard link against a stand-in of the keyboard program's end: the configuration
// strings, the commands, the start of a keyboard program that is not running, and the wire.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include "fakekolvex.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/kbframes.h"
#include "services/kblink.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/settings.h"
#include "support/foreignserver.h"
#include "support/privateruntime.h"
#include "support/rowsapart.h"
#include "support/tempfolder.h"
#include "support/freshstate.h"
#include "support/watchdog.h"

using namespace services;

namespace {

using optstring = std::optional<std::string>;
using optint = std::optional<int>;
using optbool = std::optional<bool>;

struct kblinkfixture : ::testing::Test {
    privateruntime runtime;
    tempfolder program, data;
    std::vector<std::string> messages;
    int busy = 0;

    void SetUp() override {
        freshstate();
        folders.programfolder = program.str();
        folders.datafolder = data.str();
        config.langindex = 1;
        services::messages.showmessagehook = [this](int kind, const std::string& text, const std::string&) {
            messages.push_back(std::to_string(kind) + " " + text);
            return false;
        };
        services::messages.showbusyhook = [this](bool show) { busy += show; };
    }
    void TearDown() override {
        services::messages.showmessagehook = nullptr;
        services::messages.showbusyhook = nullptr;
        freshstate();
    }

    // A keyboard program that only leaves a mark that it was started; the stand-in server
    // begins to listen once the mark is there.
    std::string installprogram() {
        const std::string path = program.str() + "/kolvex";
        std::ofstream(path) << "#!/bin/sh\n: > \"$(dirname \"$0\")/started\"\n";
        chmod(path.c_str(), 0755);
        return program.str() + "/started";
    }
    bool started() const { return std::filesystem::exists(program.str() + "/started"); }

    static void waitlistening(const fakekolvex& keyboard) {
        for (int i = 0; i < 400 && !keyboard.listening(); ++i) QThread::msleep(5);
        ASSERT_TRUE(keyboard.listening());
    }

    // The six fixed items of an English configuration with no school name.
    static std::string fixeditems(const std::string& nomouse = "0") {
        return ";copyright:\"" + titletext() +
               " - keyboard\";layout:0;tipclose:\"Remove keyboard\";tipchange:\"Normal <-> special characters\";"
               "nomouse:" +
               nomouse + ";tipsize:\"Change keyboard size\";";
    }
};

} // namespace

TEST_F(kblinkfixture, configurationstringsreachthekeyboardprogram) {
    fakekolvex keyboard(kbsocketpath());
    keyboard.serve();
    waitlistening(keyboard);
    struct {
        const char* name;
        std::string school;
        bool hidden;
        optstring font;
        optint charset, kind;
        optbool visible;
        std::string expected;
    } cases[] = {
        {"a tool window's keyboard button", "", false, "Arial", 0, 6, true,
         fixeditems() + "visible:1;font:\"Arial\";charset:0;keyboard:6;"},
        {"the start-up", "", false, {}, {}, {}, false, fixeditems() + "visible:0;"},
        {"restyled keys", "", false, "Courier New", 0, {}, {}, fixeditems() + "font:\"Courier New\";charset:0;"},
        {"calculator without mathematics tools", "", false, "Arial", 0, 2 - 6 * -1, true,
         fixeditems() + "visible:1;font:\"Arial\";charset:0;keyboard:8;"},
        {"pointer hidden", "", true, {}, {}, 0, {}, fixeditems("-1") + "keyboard:0;"},
        {"school name with separators",
         "Hill \"Top\"; rooms:a::b",
         false,
         {},
         {},
         {},
         {},
         ";copyright:\"" + titletext() +
             " - Hill 'Top', rooms.a..b - keyboard\";layout:0;tipclose:\"Remove keyboard\";"
             "tipchange:\"Normal <-> special characters\";nomouse:0;tipsize:\"Change keyboard size\";"},
        {"a font name that would add an item",
         "",
         false,
         "x\";visible:1;",
         {},
         {},
         {},
         fixeditems() + "font:\"x',visible.1,\";"},
    };
    std::size_t count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        config.schoolname = c.school;
        config.pointerhidden = c.hidden;
        kbshow(c.font, c.charset, c.kind, c.visible);
        const std::vector<std::string> got = keyboard.received();
        ASSERT_EQ(got.size(), ++count);
        EXPECT_EQ(got.back(), "E" + c.expected);
    }
    EXPECT_FALSE(started());
    EXPECT_TRUE(messages.empty());
    // Nothing waits on the keyboard program, so nothing shows the busy indicator.
    EXPECT_EQ(busy, 0);
}

TEST_F(kblinkfixture, thelayoutfollowsthelanguage) {
    fakekolvex keyboard(kbsocketpath());
    keyboard.serve();
    waitlistening(keyboard);
    // The user's own table, so that language 9 stays chosen.
    std::ofstream(data.str() + "/language.txt") << "0:x\n";
    const struct {
        int language;
        std::string layout;
    } cases[] = {{0, "0"}, {1, "0"}, {2, "1"}, {3, "2"}, {4, "0"}, {5, "1"}, {6, "0"}, {7, "0"}, {8, "0"}, {9, "0"}};
    for (const auto& c : cases) {
        config.langindex = c.language;
        resetlangtext();
        kbshow({}, {}, {}, {});
        const std::string sent = keyboard.received().back();
        EXPECT_NE(sent.find(";layout:" + c.layout + ";"), std::string::npos) << c.language << ": " << sent;
        EXPECT_NE(sent.find(";tipclose:\"" + langtext(206) + "\";"), std::string::npos) << sent;
    }
}

TEST_F(kblinkfixture, akeyboardprogramthatisnotrunningisstartedandgetsitssize) {
    const struct {
        const char* setting; // nullptr: no setting
        std::string expected;
    } cases[] = {{nullptr, "1"}, {"0", "1"}, {"7", "5"}, {"3", "3"}, {"-2", "1"}};
    // The link connects as soon as the socket opens: waiting out the whole start wait instead
    // would outlast the watchdog.
    const kbtimingstate savedtiming = kbtiming;
    kbtiming.kbstartwait = 3600000;
    testsupport::watchdog guard("a keyboard program that is started", std::chrono::seconds(120));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "missing");
        guard.arm(c.setting ? c.setting : "missing");
        std::filesystem::remove(program.str() + "/started");
        kbpending = {};
        kbprocesses = {};
        resetsettings();
        if (c.setting) putsetting("keyboardsize", std::string(c.setting));
        const std::string mark = installprogram();
        fakekolvex keyboard(kbsocketpath());
        // It opens its socket well after 100 ms, as a program loading its window does.
        keyboard.serve(400, mark);
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(20);
        QElapsedTimer clock;
        clock.start();
        kbshow({}, {}, {}, false);
        // The call returned before the socket opened: the link waits while the window goes on.
        EXPECT_TRUE(kbunderway());
        EXPECT_TRUE(kbwaitsettled(60000));
        const qint64 took = clock.elapsed();
        EXPECT_TRUE(started());
        EXPECT_EQ(keyboard.received(),
                  std::vector<std::string>{"E" + fixeditems() + "visible:0;size:" + c.expected + ";"});
        EXPECT_GE(took, 400);
        // The windows stayed responsive while the link waited.
        EXPECT_GE(ticks, 5);
        EXPECT_TRUE(messages.empty());
    }
    kbtiming = savedtiming;
}

TEST_F(kblinkfixture, asocketleftbyakeyboardprogramthatendedcountsasnotrunning) {
    // A socket file that nobody listens on any more.
    const std::string path = kbsocketpath();
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(kbalive());
    EXPECT_EQ(kbsize(), 0);

    const std::string mark = installprogram();
    fakekolvex keyboard(path);
    keyboard.serve(0, mark);
    kbshow("Arial", 0, 0, true);
    EXPECT_TRUE(kbwaitsettled(60000));
    EXPECT_TRUE(started());
    EXPECT_EQ(keyboard.received(),
              std::vector<std::string>{"E" + fixeditems() + "visible:1;font:\"Arial\";charset:0;keyboard:0;size:1;"});
}

TEST_F(kblinkfixture, akeyboardprogramthatdoesnotacceptisneitherstartednorreported) {
    // A keyboard program that listens but takes no connection (its queue is full): the link
    // fails otherwise than "not running", so nothing is started, sent or reported.
    installprogram();
    const std::string path = kbsocketpath();
    const int server = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(server, 0), 0);
    std::vector<int> queued;
    for (int i = 0; i < 8; ++i) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            break;
        }
        queued.push_back(fd);
    }
    ASSERT_FALSE(queued.empty());
    const kbtimingstate savedtiming = kbtiming;
    kbtiming.kbanswerwait = 300;
    // A wait for a program start here would last longer than the watchdog allows.
    kbtiming.kbstartwait = 3600000;
    {
        testsupport::watchdog guard("a keyboard program that does not accept", std::chrono::seconds(120));
        EXPECT_FALSE(kbalive());
        kbshow("Arial", 0, 0, true);
        kbsend(kbhide);
    }
    kbtiming = savedtiming;
    EXPECT_FALSE(started());
    EXPECT_TRUE(messages.empty());
    for (int fd : queued) close(fd);
    close(server);
    unlink(path.c_str());
}

TEST_F(kblinkfixture, amissingkeyboardprogramisreported) {
    // Nothing to wait for: a wait for the missing program to start or to answer would outlast
    // the watchdog.
    const kbtimingstate savedtiming = kbtiming;
    kbtiming.kbstartwait = 3600000;
    kbtiming.kbanswerwait = 3600000;
    {
        testsupport::watchdog guard("a missing keyboard program", std::chrono::seconds(120));
        kbshow("Arial", 0, 0, true);
    }
    kbtiming = savedtiming;
    EXPECT_EQ(messages, std::vector<std::string>{"0 " + langtext(204)});
    EXPECT_EQ(messages[0], "0 Program \"Kolvex.exe\" not found./The on screen keyboard will not work.");
}

TEST_F(kblinkfixture, akeyboardprogramthatneveranswersisgivenupafterthreeseconds) {
    installprogram();
    fakekolvex keyboard(kbsocketpath()); // never serves
    QElapsedTimer clock;
    clock.start();
    {
        // Giving up at all is what the bound checks; the time it takes is checked from below.
        testsupport::watchdog guard("a keyboard program that never answers", std::chrono::seconds(120));
        kbshow("Arial", 0, 0, true);
        EXPECT_TRUE(kbwaitsettled(60000));
    }
    const qint64 took = clock.elapsed();
    EXPECT_TRUE(started());
    EXPECT_GE(took, 2900);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(keyboard.received().empty());
}

// A keyboard program started by the link that opens its socket only after the start's wait (a
// loaded school server): it still gets the configuration, with the size step from the settings,
// as the state last asked meanwhile; no second one is started, and the link's
// other calls go on meanwhile. The wait ends when that program ends or the program's end begins.
TEST_F(kblinkfixture, akeyboardprogramslowtoopenitslinkgetsitsconfigurationwhenitdoes) {
    enum class before { nothing, processends, endbegins };
    const struct {
        const char* what;
        before happens; // before the socket opens
        bool configured;
    } cases[] = {
        {"its socket opens late", before::nothing, true},
        {"its process ends first", before::processends, false},
        {"the program's end begins first", before::endbegins, false},
    };
    const auto waitevents = [](const std::function<bool()>& holds, int ms) {
        QElapsedTimer clock;
        clock.start();
        while (!holds() && clock.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        return holds();
    };
    // Each row waits out the start's wait and then on its stand-in: side by side, each in a
    // process of its own with a runtime folder of its own.
    rowsapart(std::size(cases), [&](std::size_t i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        freshstate();
        folders.programfolder = program.str();
        folders.datafolder = data.str();
        config.langindex = 1;
        resetsettings();
        putsetting("keyboardsize", 3);
        kbtiming.kbstartwait = 300;
        kbtiming.kbanswerwait = 20000;
        for (const char* mark : {"started", "go", "letgo"}) std::filesystem::remove(program.str() + "/" + mark);
        // A keyboard program held at its start: its process lives until "letgo", and its socket
        // (the test's stand-in) opens once "go" shows.
        const std::string path = program.str() + "/kolvex";
        std::ofstream(path) << "#!/bin/sh\nhere=$(dirname \"$0\")\necho started >> \"$here/started\"\n"
                               "while [ ! -e \"$here/letgo\" ]; do sleep 0.02; done\n";
        chmod(path.c_str(), 0755);
        fakekolvex keyboard(kbsocketpath());
        keyboard.serve(0, program.str() + "/go");
        testsupport::watchdog guard(c.what, std::chrono::seconds(120));
        kbshowsoon({}, {}, {}, false); // as the start-up leaves it
        ASSERT_TRUE(waitevents([&] { return started(); }, 30000));
        // Well past the start's wait, with the window's events running.
        waitevents([] { return false; }, 3 * kbtiming.kbstartwait);
        // The link's other calls find no keyboard program and go on; the teacher's press waits
        // only what is left of the start's wait.
        EXPECT_FALSE(kbalive());
        EXPECT_EQ(kbsize(), 0);
        kbshow("Arial", 0, 0, true);
        kbsend(kbhide); // the last asked: the keyboard is to be hidden
        if (c.happens == before::processends) std::ofstream(program.str() + "/letgo");
        if (c.happens == before::endbegins) kbendbegins();
        if (c.happens != before::nothing) {
            EXPECT_TRUE(waitevents([] { return !kbunderway(); }, 30000));
        }
        std::ofstream(program.str() + "/go");
        ASSERT_TRUE(waitevents([&] { return keyboard.listening(); }, 30000));
        if (c.configured) {
            EXPECT_TRUE(waitevents([&] { return keyboard.received().size() >= 1; }, 30000));
            EXPECT_TRUE(waitevents([] { return !kbunderway(); }, 30000));
            // What was asked meanwhile comes as one state, the last one, with the size step.
            EXPECT_EQ(keyboard.received(),
                      (std::vector<std::string>{"E" + fixeditems() +
                                                "visible:0;font:\"Arial\";charset:0;keyboard:0;size:3;"}));
        } else {
            waitevents([] { return false; }, 500); // a moment in which a configuration would come
            EXPECT_TRUE(keyboard.received().empty());
        }
        std::ifstream marks(program.str() + "/started");
        int starts = 0;
        for (std::string line; std::getline(marks, line);) ++starts;
        EXPECT_EQ(starts, 1) << "a second keyboard program was started";
        EXPECT_TRUE(messages.empty());
        std::ofstream(program.str() + "/letgo");
        kbendstarted();
    });
}

TEST_F(kblinkfixture, commandssizeandalive) {
    installprogram();
    // Nothing runs: nothing is started, nothing reported.
    EXPECT_FALSE(kbalive());
    EXPECT_EQ(kbsize(), 0);
    for (int command : {kbhide, kbexit, kbtoggle}) kbsend(command);
    EXPECT_FALSE(started());
    EXPECT_TRUE(messages.empty());

    const struct {
        std::string sizetext;
        int expected;
    } sizes[] = {{"3", 3}, {"5", 5}, {"", 0}, {"x", 0}};
    for (const auto& s : sizes) {
        fakekolvex keyboard(kbsocketpath(), s.sizetext);
        keyboard.serve();
        waitlistening(keyboard);
        EXPECT_TRUE(kbalive());
        EXPECT_EQ(kbsize(), s.expected) << s.sizetext;
        kbsend(kbhide);
        kbsend(kbtoggle);
        kbsend(kbexit);
        kbsend(7); // no such command: nothing is sent
        EXPECT_EQ(keyboard.received(), (std::vector<std::string>{"Rsiz", "Ehide", "Etoggle", "Eexit"}));
    }
    EXPECT_FALSE(started());
}

TEST(kbframes, framesarelengthprefixedutf8) {
    using namespace std::string_literals;
    EXPECT_EQ(kbframe(""), "\0\0\0\0"s);
    EXPECT_EQ(kbframe("Ehide"), "\0\0\0\x05"s + "Ehide");
    const std::string longtext(300, 'x');
    EXPECT_EQ(kbframe(longtext).substr(0, 4), "\0\0\x01\x2c"s);

    struct {
        const char* name;
        std::string received;
        kbframestate state;
        std::string payload, rest;
    } cases[] = {
        {"empty", "", kbframestate::incomplete, "", ""},
        {"part of the length", "\0\0"s, kbframestate::incomplete, "", "\0\0"s},
        {"part of the text", "\0\0\0\x05"s + "Eh", kbframestate::incomplete, "", "\0\0\0\x05"s + "Eh"},
        {"one frame", kbframe("Eexit"), kbframestate::complete, "Eexit", ""},
        {"two frames", kbframe("A") + kbframe("D3"), kbframestate::complete, "A", kbframe("D3")},
        {"empty frame", kbframe("") + "x", kbframestate::complete, "", "x"},
        {"utf-8", kbframe("E\xC3\xA9\xE2\x82\xAC"), kbframestate::complete, "E\xC3\xA9\xE2\x82\xAC", ""},
        {"at the limit", kbframe(std::string(kbframelimit, 'y')), kbframestate::complete,
         std::string(kbframelimit, 'y'), ""},
        {"too long", "\0\x01\0\x01"s + "E", kbframestate::bad, "", "\0\x01\0\x01"s + "E"},
        {"huge", "\xff\xff\xff\xff"s, kbframestate::bad, "", "\xff\xff\xff\xff"s},
    };
    for (auto& c : cases) {
        std::string payload;
        EXPECT_EQ(kbtakeframe(c.received, payload), c.state) << c.name;
        EXPECT_EQ(payload, c.payload) << c.name;
        EXPECT_EQ(c.received, c.rest) << c.name;
    }
}

TEST(kbframes, thesocketlivesinaprivatefolderoftheuser) {
    std::string saved, savedtemporary;
    if (const char* r = std::getenv("XDG_RUNTIME_DIR")) saved = r;
    if (const char* t = std::getenv("TMPDIR")) savedtemporary = t;
    tempfolder open;
    // Without a runtime folder the link's folder is made in the temporary folder: this test's own.
    setenv("TMPDIR", open.str().c_str(), 1);
    const struct {
        const char* name;
        std::optional<std::string> runtime;
        mode_t mode;
    } cases[] = {
        {"private", open.str() + "/private", 0700},
        {"too open", open.str() + "/shared", 0755},
        {"unset", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        if (c.runtime) {
            std::filesystem::create_directory(*c.runtime);
            chmod(c.runtime->c_str(), c.mode);
            setenv("XDG_RUNTIME_DIR", c.runtime->c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
        const std::string path = kbsocketpath();
        ASSERT_FALSE(path.empty()) << c.name;
        const std::filesystem::path p(path);
        // One socket per display: the display's number follows the name.
        const std::string tag = kbwire::displaytag(std::getenv("DISPLAY"));
        EXPECT_EQ(p.filename(), tag.empty() ? "kolvex-cmd" : "kolvex-cmd-" + tag) << c.name;
        // A private runtime folder is used as it is; any other gives way to a private one.
        if (c.mode == 0700) {
            EXPECT_EQ(p.parent_path(), *c.runtime) << c.name;
        }
        struct stat st;
        ASSERT_EQ(stat(p.parent_path().c_str(), &st), 0) << c.name;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << c.name;
        EXPECT_EQ(st.st_uid, geteuid()) << c.name;
    }
    if (saved.empty())
        unsetenv("XDG_RUNTIME_DIR");
    else
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    if (savedtemporary.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", savedtemporary.c_str(), 1);
}

TEST(kbframes, onlypeersofthesameuserarespokento) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_TRUE(kbsamepeeruser(pair[0]));
    close(pair[0]);
    close(pair[1]);
    EXPECT_FALSE(kbsamepeeruser(-1));
}

TEST_F(kblinkfixture, theserverdropsapeerofanotheruser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
    tempfolder open;
    chmod(open.str().c_str(), 0777);
    const std::string path = open.str() + "/kolvex-cmd";
    fakekolvex keyboard(path);
    keyboard.serve();
    waitlistening(keyboard);
    chmod(path.c_str(), 0777);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const std::string frame = kbframe("Eexit");
    // The child only makes system calls: the parent runs the server's thread.
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(3);
        // The server may have dropped the connection already: no SIGPIPE.
        (void)!send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        char byte;
        _exit(read(fd, &byte, 1) <= 0 ? 0 : 4); // dropped: no answer, the connection closes
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(keyboard.refusedpeers(), 1);
    EXPECT_TRUE(keyboard.received().empty());
}

TEST_F(kblinkfixture, asocketanotheruserservesgetsnocommand) {
    foreignserver planted(kbsocketpath());
    if (!planted.running()) GTEST_SKIP() << "serving a socket as another user needs root";
    installprogram();
    EXPECT_FALSE(kbalive());
    EXPECT_EQ(kbsize(), 0);
    kbsend(kbexit);
    kbshow(optstring("Arial"), optint(0), optint(1), optbool(true));
    EXPECT_FALSE(started()); // no second keyboard program is started against it either
}
