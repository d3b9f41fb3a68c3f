// A start of the program in a test, as a process of its own: the second copy in a test of the
// first must be another process, since the lock that decides which copy runs is the process's.
#pragma once
#include <chrono>
#include <string>

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

// The start of a copy, as a process of its own (this test program started
// again for this test alone): says "ready", waits for "go" on its input, looks for a running
// copy and says what it found; a start that found none serves the socket until its input closes
// and then says how many starts asked it to come forward.
struct startprocess {
    QProcess process;
    QByteArray said;
    explicit startprocess(const std::string& runtime) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VIMRANO_STARTCASE", "1");
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(),
                      {"--gtest_filter=instance.astartfindsnoneandthenservesthenext"});
    }
    // Waits at most 30 s for a line that holds `what`.
    bool waitfor(const char* what) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!said.contains(what) && std::chrono::steady_clock::now() < end) {
            process.waitForReadyRead(100);
            said += process.readAllStandardOutput();
            if (process.state() == QProcess::NotRunning) {
                said += process.readAllStandardOutput();
                break;
            }
        }
        return said.contains(what);
    }
    ~startprocess() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};
