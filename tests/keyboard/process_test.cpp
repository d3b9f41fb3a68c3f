// The keyboard program as a process on the offscreen platform: configurations of a keyboard
// kind that has no keys, the signals that ask it to end, and the start that meets one ending.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "kbwire/kbwire.h"
#include "kolvexprocess.h"
#include "support/keyboardprocesses.h"
#include "support/sidebyside.h"

namespace {

// Each row has a runtime folder of its own, so a socket and a lock of its own, and mostly waits
// for the keyboard's start and end: the rows of a test run side by side, this many at a time.
constexpr std::size_t lanes = 4;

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

// The sanitizer's options with freed memory overwritten: a container's node used after it was
// freed, also by the uninstrumented standard library, then faults as it does in a release build.
QString freedfilled() {
    const char* options = std::getenv("ASAN_OPTIONS");
    return QString(options ? options : "") + ":max_free_fill_size=4096";
}

// A connection to the keyboard's socket of its own, made without the toolkit: -1 when none.
int rawconnect(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof(where.sun_path)) return -1;
    std::memcpy(where.sun_path, path.data(), path.size());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof(where)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool rawsend(int fd, const std::string& text) {
    const std::string frame = kbwire::kbframe(text);
    return ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == ssize_t(frame.size());
}

// The first frame that comes on the connection within ms; "" when none did.
std::string rawanswer(int fd, int ms) {
    std::string received, payload;
    for (int waited = 0; waited < ms; waited += 20) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) == 1) {
            char bytes[256];
            const ssize_t n = ::read(fd, bytes, sizeof bytes);
            if (n <= 0) return "";
            received.append(bytes, std::size_t(n));
            if (kbwire::kbtakeframe(received, payload) == kbwire::kbframestate::complete) return payload;
        }
    }
    return "";
}

// The keyboard program started by the test itself, with the arguments given and descriptor 3 as
// the test makes it (closed when `three` is -1), nothing else open above the error channel.
struct startedkolvex {
    pid_t pid = -1;
    std::optional<int> status;
    startedkolvex(const QProcessEnvironment& env, const std::vector<std::string>& arguments, int three) {
        const std::string program = kolvexprogram();
        std::vector<std::string> environment;
        for (const QString& e : env.toStringList()) environment.push_back(e.toStdString());
        std::vector<char*> argv{const_cast<char*>(program.c_str())}, envp;
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid = ::fork();
        if (pid == 0) {
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int s : {SIGTERM, SIGHUP, SIGINT, SIGPIPE}) ::signal(s, SIG_DFL);
            if (three >= 0) {
                if (three != 3 && ::dup2(three, 3) != 3) _exit(126);
                if (three == 3) ::fcntl(3, F_SETFD, 0);
                ::close_range(4, ~0U, 0);
            } else {
                ::close_range(3, ~0U, 0);
            }
            ::execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
    }
    // Waits for its end at most ms; true once it ended.
    bool ended(int ms) {
        for (int waited = 0; !status && waited <= ms; waited += 10) {
            int s = 0;
            if (::waitpid(pid, &s, WNOHANG) == pid)
                status = s;
            else
                QTest::qWait(10);
        }
        return status.has_value();
    }
    ~startedkolvex() {
        if (pid > 0 && !status) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    startedkolvex(const startedkolvex&) = delete;
    startedkolvex& operator=(const startedkolvex&) = delete;
};

} // namespace

// Peers that ask to be told the keyboard's state ("W") and go at once, many together, and
// watchers that went before the state changes: the keyboard tells each one that is still there
// and forgets the others. It keeps serving, and SIGTERM still ends it in order.
TEST(kolvex, watchersthatgoleavethekeyboardserving) {
    enum class gone { atonce, afteritsreport };
    struct {
        const char* name;
        gone how;
        int peers;
    } cases[] = {
        {"20 peers that ask and close at once", gone::atonce, 20},
        {"180 peers that ask and close at once", gone::atonce, 180},
        {"60 watchers gone before the keyboard shows", gone::afteritsreport, 60},
    };
    sidebyside(std::size(cases), lanes, [&](std::size_t, std::size_t row) {
        const auto& c = cases[row];
        SCOPED_TRACE(c.name);
        runtime run;
        ASSERT_TRUE(run.dir.isValid());
        run.env.insert("ASAN_OPTIONS", freedfilled());
        {
            kolvexprocess kolvex(run.env);
            ASSERT_TRUE(answersonceup(run.socket(), kolvex.process.processId())) << "no keyboard";
            for (int round = 0; round < 5; ++round) {
                std::vector<int> peers;
                for (int i = 0; i < c.peers; ++i) {
                    const int fd = rawconnect(run.socket());
                    ASSERT_GE(fd, 0) << "peer " << i;
                    peers.push_back(fd);
                    ASSERT_TRUE(rawsend(fd, "W"));
                    if (c.how == gone::atonce) ::close(fd);
                }
                if (c.how == gone::afteritsreport) {
                    for (int fd : peers) EXPECT_EQ(rawanswer(fd, 20000).substr(0, 1), "S");
                    // All gone together, and a change of the state right after them.
                    const int change = rawconnect(run.socket());
                    ASSERT_GE(change, 0);
                    for (int fd : peers) ::close(fd);
                    ASSERT_TRUE(rawsend(change, std::string("E;keyboard:0;visible:") + (round % 2 ? "0;" : "1;")));
                    EXPECT_EQ(rawanswer(change, 20000), "A");
                    ::close(change);
                }
                ASSERT_TRUE(kolvex.running()) << "the keyboard died in round " << round;
            }
            EXPECT_TRUE(answersonceup(run.socket(), kolvex.process.processId())) << "the keyboard no longer serves";
            ASSERT_TRUE(kolvex.running()) << "the keyboard died";
            ASSERT_EQ(::kill(pid_t(kolvex.process.processId()), SIGTERM), 0);
            ASSERT_TRUE(kolvex.process.waitForFinished(30000)) << "still running";
            EXPECT_EQ(kolvex.process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(kolvex.process.exitCode(), 0);
        }
        EXPECT_FALSE(exists(run.socket())) << "socket left behind";
        EXPECT_FALSE(exists(run.lock())) << "lock file left behind";
    });
}

// Whatever "--lifeline" names (nothing, no number, the standard descriptors, a descriptor that
// is closed, a file, a socket, a pipe's writing end) the keyboard serves and ends in order on
// one SIGTERM: nothing it opens itself is taken for the lifeline. A real lifeline, a pipe's
// reading end whose writer the test holds, serves the same.
TEST(kolvex, anylifelineargumentstillendsononesigterm) {
    enum class three { closed, file, socket, pipewriter, pipereader };
    struct {
        const char* name;
        std::vector<std::string> arguments;
        three what;
    } cases[] = {
        {"no argument, descriptor 3 closed", {}, three::closed},
        // The end signals' pipe would land on descriptor 3: the race of old is tried a few times.
        {"--lifeline=3, descriptor 3 closed", {"--lifeline=3"}, three::closed},
        {"--lifeline=3, descriptor 3 closed, again", {"--lifeline=3"}, three::closed},
        {"--lifeline=3 given twice, descriptor 3 closed", {"--lifeline=3", "--lifeline=3"}, three::closed},
        {"--lifeline=3, descriptor 3 closed, a last time", {"--lifeline=3"}, three::closed},
        {"--lifeline=3, descriptor 3 a file", {"--lifeline=3"}, three::file},
        {"--lifeline=3, descriptor 3 a socket", {"--lifeline=3"}, three::socket},
        {"--lifeline=3, descriptor 3 a pipe's writing end", {"--lifeline=3"}, three::pipewriter},
        {"--lifeline=3, descriptor 3 a pipe's reading end", {"--lifeline=3"}, three::pipereader},
        {"--lifeline=garbage", {"--lifeline=garbage"}, three::closed},
        {"--lifeline=0", {"--lifeline=0"}, three::closed},
        {"--lifeline=2", {"--lifeline=2"}, three::closed},
        {"--lifeline=03, descriptor 3 a pipe's writing end", {"--lifeline=03"}, three::pipewriter},
    };
    sidebyside(std::size(cases), lanes, [&](std::size_t, std::size_t row) {
        const auto& c = cases[row];
        SCOPED_TRACE(c.name);
        runtime run;
        ASSERT_TRUE(run.dir.isValid());
        int given = -1, held = -1;
        int ends[2] = {-1, -1};
        switch (c.what) {
        case three::closed: break;
        case three::file:
            given = ::open((run.dir.path().toStdString() + "/given").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
            break;
        case three::socket: ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0); break;
        case three::pipewriter:
        case three::pipereader: ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0); break;
        }
        if (c.what == three::socket) given = ends[0], held = ends[1];
        if (c.what == three::pipewriter) given = ends[1], held = ends[0];
        if (c.what == three::pipereader) given = ends[0], held = ends[1];
        if (c.what == three::file) {
            ASSERT_GE(given, 0);
        }
        {
            startedkolvex kolvex(run.env, c.arguments, given);
            if (given >= 0) ::close(given);
            ASSERT_TRUE(answersonceup(run.socket(), kolvex.pid)) << "no keyboard";
            EXPECT_FALSE(kolvex.ended(0)) << "it ended by itself";
            ASSERT_EQ(::kill(kolvex.pid, SIGTERM), 0);
            ASSERT_TRUE(kolvex.ended(30000)) << "one SIGTERM did not end it";
            EXPECT_TRUE(WIFEXITED(*kolvex.status) && WEXITSTATUS(*kolvex.status) == 0)
                << (WIFSIGNALED(*kolvex.status) ? "ended by signal " + std::to_string(WTERMSIG(*kolvex.status))
                                                : "status " + std::to_string(WEXITSTATUS(*kolvex.status)));
        }
        if (held >= 0) ::close(held);
        EXPECT_FALSE(exists(run.socket())) << "socket left behind";
        EXPECT_FALSE(exists(run.lock())) << "lock file left behind";
    });
}

// A kind outside 0 to 9, or not whole, builds no key: the window is no wider than its title
// strip's buttons and leaves the title less than no room. The configuration is answered, the
// keyboard answers what comes after it, and builds keys again for a kind that has them.
TEST(kolvex, answersakindwithoutkeys) {
    struct {
        const char* kind;
        const char* title;
    } cases[] = {{"10", ""}, {"-1", ""}, {"1.5", ""}, {"10", "Vimrano - Keyboard"}};
    sidebyside(std::size(cases), lanes, [&](std::size_t, std::size_t row) {
        const auto& c = cases[row];
        SCOPED_TRACE(std::string("kind ") + c.kind + ", title \"" + c.title + "\"");
        runtime run;
        ASSERT_TRUE(run.dir.isValid());
        kolvexprocess kolvex(run.env);
        ASSERT_TRUE(answersonceup(run.socket(), kolvex.process.processId())) << "no keyboard";
        const std::string configuration =
            std::string("E;keyboard:") + c.kind + ";copyright:\"" + c.title + "\";visible:1;";
        EXPECT_EQ(request(run.socket(), configuration, 20000), "A");
        EXPECT_EQ(request(run.socket(), "Rsiz", 20000), "D1");
        EXPECT_EQ(request(run.socket(), "E;keyboard:0;size:2;", 20000), "A");
        EXPECT_EQ(request(run.socket(), "Rsiz", 20000), "D2");
        EXPECT_TRUE(kolvex.running());
    });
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
    sidebyside(std::size(cases), lanes, [&](std::size_t, std::size_t row) {
        const auto& c = cases[row];
        SCOPED_TRACE(c.name);
        runtime run;
        ASSERT_TRUE(run.dir.isValid());
        {
            kolvexprocess kolvex(run.env, 0, c.signal, c.how);
            ASSERT_TRUE(answersonceup(run.socket(), kolvex.process.processId())) << "no keyboard";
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
        EXPECT_TRUE(answersonceup(run.socket(), next.process.processId())) << "the next keyboard does not serve";
        EXPECT_TRUE(locked(run.lock()));
    });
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
    sidebyside(std::size(cases), lanes, [&](std::size_t, std::size_t row) {
        const auto& c = cases[row];
        SCOPED_TRACE(c.name);
        runtime run;
        ASSERT_TRUE(run.dir.isValid());
        {
            kolvexprocess kolvex(run.env);
            ASSERT_TRUE(answersonceup(run.socket(), kolvex.process.processId())) << "no keyboard";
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
    });
    // SIGKILL, the system's last word, stays what it is: the socket it leaves is replaced by the
    // next start.
    runtime run;
    ASSERT_TRUE(run.dir.isValid());
    {
        kolvexprocess kolvex(run.env);
        ASSERT_TRUE(answersonceup(run.socket(), kolvex.process.processId())) << "no keyboard";
        ASSERT_EQ(::kill(pid_t(kolvex.process.processId()), SIGKILL), 0);
        ASSERT_TRUE(kolvex.process.waitForFinished(30000)) << "still running";
        EXPECT_EQ(kolvex.process.exitStatus(), QProcess::CrashExit);
    }
    kolvexprocess next(run.env);
    EXPECT_TRUE(answersonceup(run.socket(), next.process.processId())) << "the next keyboard does not serve";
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
    sidebyside(std::size(cases), lanes, [&](std::size_t, std::size_t row) {
        const auto& c = cases[row];
        SCOPED_TRACE(c.name);
        runtime run;
        ASSERT_TRUE(run.dir.isValid());
        kolvexprocess first(run.env);
        ASSERT_TRUE(answersonceup(run.socket(), first.process.processId())) << "no keyboard";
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
            EXPECT_TRUE(answersonceup(run.socket(), second.process.processId())) << "the next keyboard does not serve";
            EXPECT_EQ(request(run.socket(), "Rsiz", 20000), "D1");
            EXPECT_TRUE(second.running());
            EXPECT_TRUE(locked(run.lock()));
        } else {
            ASSERT_TRUE(second.process.waitForFinished(30000)) << "a second keyboard runs beside the first";
            EXPECT_EQ(second.process.exitCode(), 0);
            EXPECT_EQ(request(run.socket(), "Rsiz", 20000), "D3");
            EXPECT_TRUE(first.running());
        }
    });
}
