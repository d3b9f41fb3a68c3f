// The keyboard program as a process on the offscreen platform: configurations of a keyboard
// kind that has no keys, and the signals that ask it to end.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "kbwire/kbwire.h"
#include "kolvexprocess.h"
#include "support/keyboardprocesses.h"

namespace {

// A private runtime folder of the test's, and where the keyboard's socket and lock lie in it.
struct runtime {
    QTemporaryDir dir;
    QProcessEnvironment env = offscreenenvironment();
    runtime() {
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert("XDG_RUNTIME_DIR", dir.path());
    }
    std::string socket() const { return dir.path().toStdString() + "/kolvex-cmd"; }
    std::string lock() const { return dir.path().toStdString() + "/kolvex.lock"; }
};

bool exists(const std::string& path) { return QFile::exists(QString::fromStdString(path)); }

// True when some process holds the lock on the file (asked without taking it).
bool locked(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool held = fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

} // namespace

// A kind outside 0 to 9, or not whole, builds no key: the window is no wider than its title
// strip's buttons and leaves the title less than no room. The configuration is answered, the
// keyboard answers what comes after it, and builds keys again for a kind that has them.
TEST(kolvex, answersakindwithoutkeys) {
    struct {
        const char* kind;
        const char* title;
    } cases[] = {{"10", ""}, {"-1", ""}, {"1.5", ""}, {"10", "Vimrano - Keyboard"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("kind ") + c.kind + ", title \"" + c.title + "\"");
        runtime run;
        ASSERT_TRUE(run.dir.isValid());
        kolvexprocess kolvex(run.env);
        ASSERT_TRUE(answers(run.socket())) << "no keyboard";
        const std::string configuration =
            std::string("E;keyboard:") + c.kind + ";copyright:\"" + c.title + "\";visible:1;";
        EXPECT_EQ(request(run.socket(), configuration, 20000), "A");
        EXPECT_EQ(request(run.socket(), "Rsiz", 20000), "D1");
        EXPECT_EQ(request(run.socket(), "E;keyboard:0;size:2;", 20000), "A");
        EXPECT_EQ(request(run.socket(), "Rsiz", 20000), "D2");
        EXPECT_TRUE(kolvex.running());
    }
}

// The link's "exit", SIGTERM, SIGHUP and SIGINT end the keyboard in order: exit status 0, the
// socket and the lock file removed and the lock given up, so that the next start serves at
// once. A signal the keyboard was started with ignored (a background job's SIGINT, nohup's
// SIGHUP) stays ignored; one it was started with blocked (by a parent that waits for its
// signals on a descriptor) is taken all the same.
TEST(kolvex, signalsendthekeyboardasexitdoes) {
    struct {
        const char* name;
        int signal; // 0: the link's "exit"
        startedwith how;
    } cases[] = {
        {"the link's exit", 0, startedwith::plain},
        {"SIGTERM", SIGTERM, startedwith::plain},
        {"SIGHUP", SIGHUP, startedwith::plain},
        {"SIGINT", SIGINT, startedwith::plain},
        {"SIGHUP ignored at start, then SIGTERM", SIGHUP, startedwith::ignored},
        {"SIGINT ignored at start, then SIGTERM", SIGINT, startedwith::ignored},
        {"SIGTERM blocked at start", SIGTERM, startedwith::blocked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runtime run;
        ASSERT_TRUE(run.dir.isValid());
        {
            kolvexprocess kolvex(run.env, 0, c.signal, c.how);
            ASSERT_TRUE(answers(run.socket())) << "no keyboard";
            EXPECT_EQ(request(run.socket(), "E;keyboard:0;visible:1;", 20000), "A");
            EXPECT_TRUE(locked(run.lock()));
            if (c.signal == 0)
                EXPECT_EQ(request(run.socket(), "Eexit", 20000), "A");
            else
                ASSERT_EQ(::kill(pid_t(kolvex.process.processId()), c.signal), 0);
            if (c.how == startedwith::ignored) {
                // Ignored: the keyboard would end a quarter second after the signal; a second
                // later it still answers, and SIGTERM ends it.
                QTest::qWait(1000);
                EXPECT_TRUE(answers(run.socket(), 5000));
                EXPECT_TRUE(kolvex.running());
                ASSERT_EQ(::kill(pid_t(kolvex.process.processId()), SIGTERM), 0);
            }
            ASSERT_TRUE(kolvex.process.waitForFinished(30000)) << "still running";
            EXPECT_EQ(kolvex.process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(kolvex.process.exitCode(), 0);
        }
        EXPECT_FALSE(exists(run.socket())) << "socket left behind";
        EXPECT_FALSE(exists(run.lock())) << "lock file left behind";
        kolvexprocess next(run.env);
        EXPECT_TRUE(answers(run.socket())) << "the next keyboard does not serve";
        EXPECT_TRUE(locked(run.lock()));
    }
}

// A second signal while the keyboard ends ends it at once, by a signal. The keyboard is
// stopped while both are sent, so both come before it could end in order.
TEST(kolvex, asecondsignalendsatonce) {
    runtime run;
    ASSERT_TRUE(run.dir.isValid());
    {
        kolvexprocess kolvex(run.env);
        ASSERT_TRUE(answers(run.socket())) << "no keyboard";
        const auto pid = pid_t(kolvex.process.processId());
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return processstate(pid) == 'T'; }, 20000));
        ASSERT_EQ(::kill(pid, SIGHUP), 0);
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        ASSERT_EQ(::kill(pid, SIGCONT), 0);
        ASSERT_TRUE(kolvex.process.waitForFinished(30000)) << "still running";
        EXPECT_EQ(kolvex.process.exitStatus(), QProcess::CrashExit);
        // By one of the two: each may be taken on another thread, either may come second.
        EXPECT_TRUE(kolvex.process.exitCode() == SIGTERM || kolvex.process.exitCode() == SIGHUP)
            << kolvex.process.exitCode();
    }
    // A socket left by an end at once is replaced by the next start.
    kolvexprocess next(run.env);
    EXPECT_TRUE(answers(run.socket())) << "the next keyboard does not serve";
}
