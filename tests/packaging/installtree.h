// An installation of this build tree into a temporary folder, as the package gets it:
// `cmake --install` with the prefix given and DESTDIR set to the folder.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <tuple>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "support/tempfolder.h"

struct commandresult {
    int status = -1;
    std::string out, err;
};

// Runs a program (argv, no shell) with the environment changes given; waits up to two minutes.
inline commandresult runcommand(const QStringList& argv, const std::map<QString, QString>& env = {}) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : env) e.insert(name, value);
    p.setProcessEnvironment(e);
    p.start(argv.front(), argv.mid(1));
    commandresult r;
    if (!p.waitForStarted(10000)) {
        r.err = argv.front().toStdString() + " did not start";
        return r;
    }
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(5000);
        r.err = argv.front().toStdString() + " did not end";
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

struct installtree : tempfolder {
    std::string prefix;
    commandresult install;
    // component: one install component alone (the boards server's "boards"), "" for the plain
    // installation.
    explicit installtree(const std::string& installprefix = "/usr", const std::string& component = "")
        : prefix(installprefix) {
        QStringList argv = {VIMRANO_CMAKE, "--install", VIMRANO_BUILD_TREE, "--prefix", QString::fromStdString(prefix)};
        if (!component.empty()) argv << "--component" << QString::fromStdString(component);
        install = runcommand(argv, {{"DESTDIR", QString::fromStdString(str())}});
    }
    // A path under the prefix, inside the temporary folder.
    std::filesystem::path at(const std::string& relative) const {
        return std::filesystem::path(str() + prefix) / relative;
    }
};

// Every entry under a folder, by its path relative to it: its kind, size, permissions and time
// of change; two looks compare equal when nothing was made, removed or written.
using treelook = std::map<std::string, std::tuple<int, std::uintmax_t, unsigned, long long>>;
inline treelook looktree(const std::filesystem::path& root) {
    treelook look;
    std::error_code walk;
    for (auto it = std::filesystem::recursive_directory_iterator(root, walk);
         !walk && it != std::filesystem::recursive_directory_iterator(); it.increment(walk)) {
        std::error_code ec;
        const auto status = std::filesystem::symlink_status(it->path(), ec);
        const bool regular = std::filesystem::is_regular_file(status);
        std::error_code timeerror;
        const auto time = std::filesystem::last_write_time(it->path(), timeerror);
        look[it->path().lexically_relative(root).string()] = {
            int(status.type()), regular ? std::filesystem::file_size(it->path(), ec) : 0,
            unsigned(status.permissions()), timeerror ? 0LL : (long long)(time.time_since_epoch().count())};
    }
    return look;
}
