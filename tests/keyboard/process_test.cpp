// The keyboard program as a process on the offscreen platform: configurations of a keyboard
// kind that has no keys, the signals that ask it to end, and the start that meets one ending.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <vector>

#include <QFile>
#include <QLocalSocket>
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

// Signals that come together end the keyboard as one does: a session's stop sends SIGTERM and
// SIGCONT and at once SIGHUP; the keyboard stopped while a pair is sent takes both the moment it
// goes on. Exit status 0, the socket and the lock removed, as on the link's "exit".
TEST(kolvex, signalsthatcometogetherendasonedoes) {
    struct {
        const char* name;
        bool stopped; // stopped while the signals are sent, let go by the SIGCONT
        std::vector<int> sends;
    } cases[] = {
        {"a session's stop", false, {SIGTERM, SIGCONT, SIGHUP}},
        {"SIGHUP and SIGTERM while stopped", true, {SIGHUP, SIGTERM, SIGCONT}},
        {"SIGTERM, SIGINT and SIGHUP", false, {SIGTERM, SIGINT, SIGHUP}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runtime run;
        ASSERT_TRUE(run.dir.isValid());
        {
            kolvexprocess kolvex(run.env);
            ASSERT_TRUE(answers(run.socket())) << "no keyboard";
            const auto pid = pid_t(kolvex.process.processId());
            if (c.stopped) {
                ASSERT_EQ(::kill(pid, SIGSTOP), 0);
                ASSERT_TRUE(QTest::qWaitFor([&] { return processstate(pid) == 'T'; }, 20000));
            }
            for (int signal : c.sends) ASSERT_EQ(::kill(pid, signal), 0);
            ASSERT_TRUE(kolvex.process.waitForFinished(30000)) << "still running";
            EXPECT_EQ(kolvex.process.exitStatus(), QProcess::NormalExit) << "ended by signal " << kolvex.process.exitCode();
            EXPECT_EQ(kolvex.process.exitCode(), 0);
        }
        EXPECT_FALSE(exists(run.socket())) << "socket left behind";
        EXPECT_FALSE(exists(run.lock())) << "lock file left behind";
    }
    // SIGKILL, the system's last word, stays what it is: the socket it leaves is replaced by the
    // next start.
    runtime run;
    ASSERT_TRUE(run.dir.isValid());
    {
        kolvexprocess kolvex(run.env);
        ASSERT_TRUE(answers(run.socket())) << "no keyboard";
        ASSERT_EQ(::kill(pid_t(kolvex.process.processId()), SIGKILL), 0);
        ASSERT_TRUE(kolvex.process.waitForFinished(30000)) << "still running";
        EXPECT_EQ(kolvex.process.exitStatus(), QProcess::CrashExit);
    }
    kolvexprocess next(run.env);
    EXPECT_TRUE(answers(run.socket())) << "the next keyboard does not serve";
}

// A keyboard whose end has begun (the link's exit, or an end signal) stops taking connections at
// once, before it answers the exit, and answers no configuration as if it would stay: one sent on
// a connection opened before is dropped unanswered. A keyboard started meanwhile waits for its
// end through the lock and then serves; beside a keyboard that keeps running it ends at once.
TEST(kolvex, anendingkeyboardgiveswaytothenextstart) {
    enum class end { none, exit, signal };
    struct {
        const char* name;
        end how;
    } cases[] = {{"a keyboard that keeps running", end::none},
                 {"the link's exit", end::exit},
                 {"SIGTERM", end::signal}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runtime run;
        ASSERT_TRUE(run.dir.isValid());
        kolvexprocess first(run.env);
        ASSERT_TRUE(answers(run.socket())) << "no keyboard";
        ASSERT_EQ(request(run.socket(), "E;keyboard:0;size:3;", 20000), "A");
        // A peer that connected before the end began.
        QLocalSocket early;
        early.connectToServer(QString::fromStdString(run.socket()));
        ASSERT_TRUE(early.waitForConnected(5000));
        if (c.how == end::exit) {
            ASSERT_EQ(request(run.socket(), "Eexit", 20000), "A");
            EXPECT_EQ(request(run.socket(), "Rsiz", 2000), "") << "the ending keyboard took a new connection";
        } else if (c.how == end::signal) {
            ASSERT_EQ(::kill(pid_t(first.process.processId()), SIGTERM), 0);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !exists(run.socket()); }, 20000)) << "still listening";
        }
        kolvexprocess second(run.env);
        ASSERT_TRUE(second.process.waitForStarted(10000));
        if (c.how != end::none) {
            // The configuration comes after the end began: not answered as if the keyboard stayed.
            const std::string frame = kbwire::kbframe("E;keyboard:0;visible:1;");
            early.write(frame.data(), qint64(frame.size()));
            early.flush();
            std::string received, payload;
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    early.waitForReadyRead(20);
                    const QByteArray bytes = early.readAll();
                    received.append(bytes.constData(), std::size_t(bytes.size()));
                    return early.state() == QLocalSocket::UnconnectedState;
                },
                20000))
                << "the connection stays open";
            EXPECT_NE(kbwire::kbtakeframe(received, payload), kbwire::kbframestate::complete)
                << "the ending keyboard answered " << payload;
            ASSERT_TRUE(first.process.waitForFinished(30000)) << "the ending keyboard still runs";
            EXPECT_EQ(first.process.exitCode(), 0);
            // The second keyboard serves, fresh, and stays.
            EXPECT_TRUE(answers(run.socket())) << "the next keyboard does not serve";
            EXPECT_EQ(request(run.socket(), "Rsiz", 20000), "D1");
            EXPECT_TRUE(second.running());
            EXPECT_TRUE(locked(run.lock()));
        } else {
            ASSERT_TRUE(second.process.waitForFinished(30000)) << "a second keyboard runs beside the first";
            EXPECT_EQ(second.process.exitCode(), 0);
            EXPECT_EQ(request(run.socket(), "Rsiz", 20000), "D3");
            EXPECT_TRUE(first.running());
        }
    }
}
