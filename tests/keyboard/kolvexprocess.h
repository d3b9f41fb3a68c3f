// The keyboard program as a process of a test: started on the offscreen platform with an
// environment of the test's, and asked over its socket.
#pragma once
#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <string>

#include <QCoreApplication>
#include <QLocalSocket>
#include <QProcess>
#include <QTest>

#include "kbwire/kbwire.h"
#include "support/progress.h"

inline std::string kolvexprogram() {
    return QCoreApplication::applicationDirPath().toStdString() + "/../../apps/vimrano/kolvex";
}

// One request over the socket at path; the answer frame's text, "" when none came in time.
inline std::string request(const std::string& path, const std::string& text, int ms) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(path));
    if (!socket.waitForConnected(ms)) return "";
    const std::string frame = kbwire::kbframe(text);
    socket.write(frame.data(), qint64(frame.size()));
    std::string received, payload;
    (void)QTest::qWaitFor(
        [&] {
            socket.waitForReadyRead(20);
            const QByteArray bytes = socket.readAll();
            received.append(bytes.constData(), std::size_t(bytes.size()));
            return kbwire::kbtakeframe(received, payload) == kbwire::kbframestate::complete;
        },
        ms);
    return payload;
}

inline bool answers(const std::string& path, int ms = 20000) {
    return QTest::qWaitFor([&] { return request(path, "Rsiz", 500).rfind("D", 0) == 0; }, ms);
}

// The first answer of a keyboard program just started (pid): waited for while the program lives
// and works, however long a crowded machine keeps its start from coming.
inline bool answersonceup(const std::string& path, long long pid) {
    return progress::waitwhileworking(pid, [&] { return request(path, "Rsiz", 500).rfind("D", 0) == 0; });
}

// How the keyboard program starts with a signal that ends it: as is, ignored or blocked.
enum class startedwith { plain, ignored, blocked };

// The keyboard program on the offscreen platform with an environment of the test's. It starts
// with the default handling of the signals that end it, however the test was started (a
// background job ignores SIGINT), except for the one signal that startedwith names.
struct kolvexprocess {
    QProcess process;
    explicit kolvexprocess(const QProcessEnvironment& env, int descriptorlimit = 0, int signal = 0,
                           startedwith how = startedwith::plain) {
        process.setProcessEnvironment(env);
        process.setChildProcessModifier([descriptorlimit, signal, how] {
            if (descriptorlimit > 0) {
                const rlimit limit{rlim_t(descriptorlimit), rlim_t(descriptorlimit)};
                setrlimit(RLIMIT_NOFILE, &limit);
            }
            sigset_t mask;
            sigemptyset(&mask);
            if (how == startedwith::blocked) sigaddset(&mask, signal);
            sigprocmask(SIG_SETMASK, &mask, nullptr);
            for (int s : {SIGTERM, SIGHUP, SIGINT})
                ::signal(s, s == signal && how == startedwith::ignored ? SIG_IGN : SIG_DFL);
        });
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QString::fromStdString(kolvexprogram()), {});
        process.waitForStarted(10000);
    }
    bool running() {
        process.waitForFinished(0);
        return process.state() == QProcess::Running;
    }
    ~kolvexprocess() {
        if (process.state() != QProcess::NotRunning) {
            process.kill(); // by its pid
            process.waitForFinished(5000);
        }
    }
};

inline QProcessEnvironment offscreenenvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("LSAN_OPTIONS", QString("suppressions=") + KOLVEX_LSAN_SUPPRESSIONS);
    return env;
}
