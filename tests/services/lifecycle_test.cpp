// The lock on the data folder between processes, the order of the exit clean-up, and the
// fatal stops with their messages.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QWidget>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QTimer>

#include "fakekolvex.h"
#include "services/fatal.h"
#include "services/files.h"
#include "services/globals.h"
#include "services/hooks.h"
#include "services/kbframes.h"
#include "services/kblink.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/windowhelpers.h"
#include "support/privateruntime.h"
#include "support/tempfolder.h"
#include "support/freshstate.h"
#include "support/watchdog.h"

using namespace services;

namespace {

const std::string diskmessage =
    "A problem has occurred while accessing the hard disk or USB stick./Vimrano will be terminated.";
const std::string memorymessage = "A memory problem has occurred./Vimrano will be terminated.";
const std::string multiusermessage = "Vimrano is not a multi-user application./Vimrano will be terminated.";

// The replaced end of the program: the test sees the exit code instead of the process ending.
struct ended {
    int code;
};

// Records every step of the clean-up and every message; the keyboard program's part is
// recorded by the stand-in server, in the same list.
struct recorder {
    std::mutex lock;
    std::vector<std::string> steps;
    void add(const std::string& step) {
        std::lock_guard guard(lock);
        steps.push_back(step);
    }
    std::vector<std::string> list() {
        std::lock_guard guard(lock);
        return steps;
    }
};

void installrecorder(recorder& r) {
    lifecycle.cleanuphooks.releasekeepawake = [&r] { r.add("keepawake"); };
    lifecycle.cleanuphooks.freedcpool = [&r] { r.add("dcpool"); };
    lifecycle.cleanuphooks.clearundo = [&r] { r.add("clearundo"); };
    lifecycle.cleanuphooks.showtaskbar = [&r](bool show) { r.add(show ? "taskbar shown" : "taskbar hidden"); };
    lifecycle.cleanuphooks.setcursorshown = [&r](bool show) { r.add(show ? "cursor shown" : "cursor hidden"); };
    lifecycle.cleanuphooks.keepbeforestop = [&r] { r.add("keep"); };
    messages.showmessagehook = [&r](int kind, const std::string& text, const std::string& qr) {
        r.add("message " + std::to_string(kind) + " " + text + (qr.empty() ? "" : " qr"));
        return true;
    };
    endprogramhook = [&r](int code) {
        r.add("end " + std::to_string(code));
        throw ended{code};
    };
}

void resethooks() {
    freshstate();
    messages.showmessagehook = nullptr;
    endprogramhook = nullptr;
    diskfailurehandler = nullptr;
    memoryfailurehandler = nullptr;
    fatalstopunderway = false;
    closefiles(0);
}

// True while this process has the file open.
bool processhasopen(const std::string& path) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkerror;
        if (std::filesystem::read_symlink(entry.path(), linkerror) == path) return true;
    }
    return false;
}

struct lifecyclefixture : ::testing::Test {
    privateruntime runtime;
    tempfolder data;
    recorder record;
    void SetUp() override {
        freshstate();
        folders.datafolder = data.str();
        config.langindex = 1;
        installrecorder(record);
    }
    void TearDown() override { resethooks(); }
};

} // namespace

// Also the body of the copies that the two-process test starts: with VIMRANO_LOCKFOLDER set
// it works on that folder, tells its parent on stdout and holds the lock until its standard
// input closes or it is killed; a refused copy prints its message and clean-up and ends.
TEST(lifecycle, singleinstancemakesthefolderandtakesthelock) {
    const char* shared = std::getenv("VIMRANO_LOCKFOLDER");
    // A run for another test keeps to its folder: a refused copy ends inside and a held one is
    // killed, so no destructor of its own would take a folder away.
    std::optional<tempfolder> own;
    if (!shared) own.emplace();
    folders.datafolder = shared ? std::string(shared) : own->str() + "/not/yet/there";
    config.langindex = 1;
    resetlangtext();
    messages.showmessagehook = [](int kind, const std::string& text, const std::string&) {
        std::printf("message %d %s\n", kind, text.c_str());
        std::fflush(stdout);
        return false;
    };
    lifecycle.cleanuphooks.showtaskbar = [](bool show) { std::printf("taskbar %d\n", int(show)); };
    lifecycle.cleanuphooks.setcursorshown = [](bool show) { std::printf("cursor %d\n", int(show)); };

    singleinstance(); // a refused copy ends inside

    EXPECT_TRUE(std::filesystem::is_regular_file(folders.datafolder + "/Vimrano.lck"));
    EXPECT_EQ(std::filesystem::file_size(folders.datafolder + "/Vimrano.lck"), 0u);
    if (shared) {
        std::printf("locked\n");
        std::fflush(stdout);
        std::string line;
        while (std::getline(std::cin, line)) {}
    }
    resethooks();
    EXPECT_FALSE(processhasopen(folders.datafolder + "/Vimrano.lck"));
}

TEST(lifecycle, asecondcopyisrefusedandacrashreleasesthelock) {
    tempfolder data, runtime;
    const QString self = QCoreApplication::applicationFilePath();
    const QStringList arguments{"--gtest_filter=lifecycle.singleinstancemakesthefolderandtakesthelock"};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VIMRANO_LOCKFOLDER", QString::fromStdString(data.str()));

    // A keyboard program runs beside the copies: the refused copy's clean-up tells it to end.
    std::string savedruntime;
    if (const char* r = std::getenv("XDG_RUNTIME_DIR")) savedruntime = r;
    chmod(runtime.str().c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.str().c_str(), 1);
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.str()));
    fakekolvex keyboard(kbsocketpath());
    if (savedruntime.empty())
        unsetenv("XDG_RUNTIME_DIR");
    else
        setenv("XDG_RUNTIME_DIR", savedruntime.c_str(), 1);
    keyboard.serve();
    for (int i = 0; i < 200 && !keyboard.listening(); ++i) QThread::msleep(5);
    ASSERT_TRUE(keyboard.listening());

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(self, arguments);
    ASSERT_TRUE(first.waitForStarted(5000));
    QByteArray firstout;
    QElapsedTimer clock;
    clock.start();
    while (!firstout.contains("locked\n") && clock.elapsed() < 10000 && first.state() == QProcess::Running) {
        first.waitForReadyRead(200);
        firstout += first.readAllStandardOutput();
    }
    ASSERT_TRUE(firstout.contains("locked\n")) << firstout.toStdString();

    QProcess second;
    second.setProcessEnvironment(environment);
    clock.restart();
    second.start(self, arguments);
    ASSERT_TRUE(second.waitForFinished(20000));
    const qint64 refusedafter = clock.elapsed();
    const std::string secondout = second.readAllStandardOutput().toStdString();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_NE(secondout.find("message 0 " + multiusermessage + "\n"), std::string::npos) << secondout;
    EXPECT_EQ(secondout.find(diskmessage), std::string::npos) << secondout;
    // The refused copy gave back what it had changed: its clean-up ran after the message.
    EXPECT_LT(secondout.find(multiusermessage), secondout.find("taskbar 1")) << secondout;
    EXPECT_NE(secondout.find("cursor 1"), std::string::npos) << secondout;
    EXPECT_EQ(secondout.find("locked"), std::string::npos) << secondout;
    EXPECT_EQ(keyboard.received(), std::vector<std::string>{"Eexit"});
    // It waited through its 16 tries, 100 ms apart, before giving up.
    EXPECT_GE(refusedafter, 1500);

    // The first copy runs on and keeps the lock.
    EXPECT_EQ(first.state(), QProcess::Running);
    fileretry.fileretrypause = 1;
    EXPECT_EQ(openfile(data.str() + "/Vimrano.lck", 50, 3), errlocked);

    // A crash of the first copy releases the lock: the next start takes it at once.
    first.kill();
    ASSERT_TRUE(first.waitForFinished(5000));
    EXPECT_EQ(first.exitStatus(), QProcess::CrashExit);
    recorder record;
    installrecorder(record);
    folders.datafolder = data.str();
    EXPECT_NO_THROW(singleinstance());
    EXPECT_TRUE(record.list().empty());
    EXPECT_TRUE(processhasopen(data.str() + "/Vimrano.lck"));
    resethooks();
}

TEST_F(lifecyclefixture, alockfilethatcannotbeopenedisadiskfailure) {
    // Only a lock held by another process is the other copy's; any other failure to open
    // the lock file is the disk's: text 7, not text 366, then the clean-up and the end.
    const struct {
        const char* name;
        std::function<std::string(const std::string&)> prepare; // returns the data folder
    } cases[] = {
        {"a plain file where the data folder should be",
         [](const std::string& root) {
             std::ofstream(root + "/data") << "x";
             return root + "/data";
         }},
        {"a folder where the lock file should be",
         [](const std::string& root) {
             std::filesystem::create_directories(root + "/data/Vimrano.lck");
             return root + "/data";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tempfolder root;
        folders.datafolder = c.prepare(root.str());
        record.steps.clear();
        lifecycle.cleanupunderway = false;
        lifecycle.stopkeeping = false;
        fatalstopunderway = false;
        fileretry.fileretrypause = 1;
        try {
            singleinstance();
            ADD_FAILURE() << "singleinstance returned";
        } catch (const ended& e) {
            EXPECT_EQ(e.code, 1);
        }
        const std::vector<std::string> expected{"message 0 " + diskmessage, "keep", "keepawake", "dcpool",
                                                "clearundo", "taskbar shown", "cursor shown", "end 1"};
        EXPECT_EQ(record.list(), expected);
        EXPECT_FALSE(processhasopen(folders.datafolder + "/Vimrano.lck"));
    }
}

TEST_F(lifecyclefixture, restoresystemrunsitsstepsinorder) {
    singleinstance();
    const std::string lockpath = data.str() + "/Vimrano.lck";
    ASSERT_TRUE(processhasopen(lockpath));

    fakekolvex keyboard(kbsocketpath());
    keyboard.onexecute([&](const std::string& text) {
        record.add("keyboard " + text + (processhasopen(lockpath) ? " (lock open)" : " (lock closed)"));
    });
    keyboard.serve();
    for (int i = 0; i < 200 && !keyboard.listening(); ++i) QThread::msleep(5);
    ASSERT_TRUE(keyboard.listening());

    // A subclassed window: restored between the first and the third step.
    QWidget window;
    hookwindow(&window, hookinstall, kindform);
    lifecycle.cleanuphooks.releasekeepawake = [&] { record.add("keepawake, hooked " + std::to_string(hookedcount())); };
    lifecycle.cleanuphooks.freedcpool = [&] { record.add("dcpool, hooked " + std::to_string(hookedcount())); };

    // Handled by the last step, which lets pending events run once.
    QTimer::singleShot(0,
                       [&] { record.add(processhasopen(lockpath) ? "events (lock open)" : "events (lock closed)"); });
    restoresystem();

    const std::vector<std::string> expected{
        "keepawake, hooked 1",       "dcpool, hooked 0",     "clearundo", "taskbar shown", "cursor shown",
        "keyboard exit (lock open)", "events (lock closed)",
    };
    EXPECT_EQ(record.list(), expected);
    EXPECT_EQ(keyboard.received(), std::vector<std::string>{"Eexit"});
}

TEST_F(lifecyclefixture, restoresystemwithnothingtogivebackdoesnothing) {
    resethooks(); // no window subclassed, no board, no keyboard program, no open file
    // Nothing to wait for: a wait for the keyboard program to start or to answer would
    // outlast the watchdog.
    const kbtimingstate savedtiming = kbtiming;
    kbtiming.kbstartwait = 3600000;
    kbtiming.kbanswerwait = 3600000;
    {
        testsupport::watchdog guard("restoresystem with nothing to give back", std::chrono::seconds(120));
        restoresystem();
    }
    kbtiming = savedtiming;
    EXPECT_TRUE(lifecycle.cleanupunderway);
}

TEST_F(lifecyclefixture, restoresystembringsthepointerback) {
    resethooks(); // the module's own task bar and pointer steps
    setcursorshown(false);
    ASSERT_FALSE(cursorshown());
    restoresystem();
    EXPECT_TRUE(cursorshown());
}

TEST_F(lifecyclefixture, fatalstopsshowtheirtextrunthecleanupandend) {
    tempfolder missing;
    const std::string gone = missing.str() + "/gone";
    struct {
        const char* name;
        int language;
        std::function<void()> stop;
        std::string expected; // "" : the built-in table's text
        int pause;            // ms between file tries; the stop comes after 16 of them
        int table, text;
        bool lasting = false; // a failure no retry can mend: the stop comes at once
    } cases[] = {
        {"changefolder keeps failing", 1, [&] { changefolder(gone); }, diskmessage, 20, 1, 7},
        {"unwritable file (a folder)", 1, [&] { openwrite(missing.str(), 5, false); }, diskmessage, 10, 1, 7, true},
        {"memory", 1, [] { memoryfailure(); }, memorymessage, 0, 1, 120},
        {"language not settled", 99, [&] { changefolder(gone); }, diskmessage, 1, 1, 7},
        {"user's table", 9, [] { memoryfailure(); }, memorymessage, 0, 1, 120},
        {"Dutch", 0, [&] { changefolder(gone); }, "", 1, 0, 7},
        {"German memory", 2, [] { memoryfailure(); }, "", 0, 2, 120},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        record.steps.clear();
        lifecycle.cleanupunderway = false;
        lifecycle.stopkeeping = false;
        fatalstopunderway = false;
        config.langindex = c.language;
        resetlangtext();
        fileretry.fileretrypause = c.pause;
        const std::string text = c.expected.empty() ? builtintext(c.table, c.text) : c.expected;
        ASSERT_FALSE(text.empty());
        QElapsedTimer clock;
        clock.start();
        try {
            c.stop();
            ADD_FAILURE() << "the stop returned";
        } catch (const ended& e) {
            EXPECT_EQ(e.code, 1);
        }
        if (!c.lasting) {
            EXPECT_GE(clock.elapsed(), 16 * c.pause);
        }
        const std::vector<std::string> expected{"message 0 " + text, "keep",          "keepawake",    "dcpool",
                                                "clearundo",         "taskbar shown", "cursor shown", "end 1"};
        EXPECT_EQ(record.list(), expected);
    }
}

TEST_F(lifecyclefixture, thecleanupnevergoesroundagain) {
    // A step of the clean-up that stops fatally: its message shows, the clean-up is not run
    // again from the start, the program ends.
    lifecycle.cleanuphooks.clearundo = [&] {
        record.add("clearundo");
        diskfailure();
    };
    EXPECT_THROW(restoresystem(), ended);
    const std::vector<std::string> expected{"keepawake", "dcpool", "clearundo", "message 0 " + diskmessage, "end 1"};
    EXPECT_EQ(record.list(), expected);

    // After a finished clean-up (the exit path), a later stop shows its message and ends.
    record.steps.clear();
    lifecycle.cleanupunderway = false;
    fatalstopunderway = false;
    installrecorder(record);
    restoresystem();
    record.steps.clear();
    EXPECT_THROW(memoryfailure(), ended);
    EXPECT_EQ(record.list(), (std::vector<std::string>{"message 0 " + memorymessage, "end 1"}));

    // A stop raised while the message of another shows skips its own message.
    record.steps.clear();
    lifecycle.cleanupunderway = false;
    fatalstopunderway = false;
    messages.showmessagehook = [&](int, const std::string& text, const std::string&) {
        record.add("message " + text);
        if (text == diskmessage) memoryfailure();
        return false;
    };
    EXPECT_THROW(diskfailure(), ended);
    EXPECT_EQ(record.list(), (std::vector<std::string>{"message " + diskmessage, "keep", "keepawake", "dcpool",
                                                       "clearundo", "taskbar shown", "cursor shown", "end 1"}));

    // A stop raised while the run is being kept (the board's memory cannot be had, its disk
    // keeps failing) does not keep again: the clean-up and the end follow.
    record.steps.clear();
    lifecycle.cleanupunderway = false;
    lifecycle.stopkeeping = false;
    fatalstopunderway = false;
    installrecorder(record);
    lifecycle.cleanuphooks.keepbeforestop = [&] {
        record.add("keep");
        memoryfailure();
    };
    EXPECT_THROW(diskfailure(), ended);
    EXPECT_EQ(record.list(), (std::vector<std::string>{"message 0 " + diskmessage, "keep", "keepawake", "dcpool",
                                                       "clearundo", "taskbar shown", "cursor shown", "end 1"}));
}

TEST_F(lifecyclefixture, testhandlersreplacethewholestop) {
    bool called = false;
    diskfailurehandler = [&] {
        called = true;
        throw std::runtime_error("stopped");
    };
    EXPECT_THROW(diskfailure(), std::runtime_error);
    EXPECT_TRUE(called);
    EXPECT_TRUE(record.list().empty());
}

// A stop asked for on a worker thread shows no window, runs no clean-up and ends nothing from
// there, not even through a test's handler: it comes back to the worker's owner as an error
// that names the text the stop would have shown.
TEST_F(lifecyclefixture, astoponaworkerthreadcomesbacktoitsowner) {
    diskfailurehandler = [&] { record.add("disk handler"); };
    memoryfailurehandler = [&] { record.add("memory handler"); };
    const struct {
        const char* name;
        std::function<void()> stop;
        int text;
    } cases[] = {
        {"disk", [] { diskfailure(); }, textdiskfailure},
        {"memory", [] { memoryfailure(); }, textmemoryfailure},
        {"a stop with its own text", [] { fatalstop(textmultiuser); }, textmultiuser},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::future<void> worker = std::async(std::launch::async, c.stop);
        try {
            worker.get();
            ADD_FAILURE() << "the stop returned";
        } catch (const stopawayfromwindow& e) {
            EXPECT_EQ(e.textnumber, c.text);
        } catch (...) {
            ADD_FAILURE() << "another exception came back";
        }
        EXPECT_TRUE(record.list().empty());
        EXPECT_FALSE(fatalstopunderway);
        EXPECT_FALSE(lifecycle.cleanupunderway);
    }
}
