// The real program started under the test's X server, with a home folder of the test's: its
// sockets in the folder's "run", its error channel in a file of its own. The test program that
// includes this defines VIMRANO_PROGRAM, the path of the program.
#pragma once
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include "support/keyboardprocesses.h"
#include "support/tempfolder.h"
#include "support/xtools.h"

struct program {
    QProcess process;
    std::string home;
    int starts = 0;
    std::vector<std::pair<QString, QString>> moreenv; // set for the program besides the usual; a null value unsets
    explicit program(const tempfolder& folder, std::vector<std::pair<QString, QString>> more = {})
        : home(folder.str()), moreenv(std::move(more)) {
        start();
    }
    ~program() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(3000);
        }
        // A keyboard program the killed program could not end goes with it.
        endkeyboardsof(home + "/run");
    }
    std::string errorfile() const { return home + "/errors-" + std::to_string(starts) + ".txt"; }
    void start() {
        ++starts;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", QString::fromStdString(home));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(home + "/run"));
        env.insert("QT_QPA_PLATFORM", "xcb");
        // The window thread's work between its returns to the loop, for loopworkprobe.
        env.insert("VIMRANO_LOOPWORK", QString::fromStdString(loopworkfile()));
        for (const auto& [name, value] : moreenv) {
            if (value.isNull())
                env.remove(name);
            else
                env.insert(name, value);
        }
        process.setProcessEnvironment(env);
        // The error channel goes to a file of its own: a full pipe can never stop the program.
        process.setStandardErrorFile(QString::fromStdString(errorfile()));
        process.start(VIMRANO_PROGRAM, {});
        process.waitForStarted(5000);
    }
    std::string loopworkfile() const { return home + "/loopwork"; }
    std::string errors() const { return xtools::readfile(errorfile()); }
    // Starts the program again when it ended because the X server dropped its connection.
    void restartifdropped() {
        process.waitForFinished(0); // brings the state up to date
        if (process.state() != QProcess::NotRunning || starts > 5 || !xtools::droppedbyserver(errors())) return;
        std::cerr << "the X server dropped the program's connection; it starts again\n";
        start();
    }
};
