// The installation's layout, by the freedesktop and Debian conventions the package follows,
// and the verdicts of the tools that check its menu entry, its AppStream file and its manual
// pages.
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <QImage>
#include <gtest/gtest.h>

#include "installtree.h"

namespace fs = std::filesystem;

namespace {

std::string readtext(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

const char* const pngsizes[] = {"16", "22", "24", "32", "48", "64", "128", "256"};

} // namespace

// Exactly these files, with these kinds and permissions; vimrano on the PATH is a relative link
// to the program beside its keyboard program and sound module. Nothing in /etc: the school-wide
// file is the technician's.
TEST(install, layoutunderusr) {
    installtree tree;
    ASSERT_EQ(tree.install.status, 0) << tree.install.err;
    struct entry {
        std::string path;
        fs::perms mode;
    };
    const fs::perms program = fs::perms(0755), data = fs::perms(0644);
    std::vector<entry> expected = {
        {"usr/lib/vimrano/vimrano", program},
        {"usr/lib/vimrano/kolvex", program},
        {"usr/lib/vimrano/vimranosound.so", data},
        {"usr/share/applications/org.vimrano.Vimrano.desktop", data},
        {"usr/share/metainfo/org.vimrano.Vimrano.metainfo.xml", data},
        {"usr/share/icons/hicolor/scalable/apps/vimrano.svg", data},
        {"usr/share/man/man1/vimrano.1.gz", data},
        {"usr/share/man/man1/kolvex.1.gz", data},
        {"usr/share/doc/vimrano/copyright", data},
        {"usr/share/doc/vimrano/changelog.gz", data},
    };
    for (const char* size : pngsizes)
        expected.push_back({std::string("usr/share/icons/hicolor/") + size + "x" + size + "/apps/vimrano.png", data});
    std::set<std::string> found;
    for (const auto& [path, what] : looktree(tree.path)) {
        const fs::path full = tree.path / path;
        if (!fs::is_directory(fs::symlink_status(full))) found.insert(path);
    }
    std::set<std::string> wanted{"usr/bin/vimrano"};
    for (const entry& e : expected) {
        wanted.insert(e.path);
        const fs::path full = tree.path / e.path;
        const auto status = fs::symlink_status(full);
        EXPECT_TRUE(fs::is_regular_file(status)) << e.path << " is missing or not a plain file";
        EXPECT_EQ(status.permissions() & fs::perms::all, e.mode) << e.path;
    }
    EXPECT_EQ(found, wanted);
    const fs::path link = tree.path / "usr/bin/vimrano";
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link).string(), "../lib/vimrano/vimrano");
    EXPECT_EQ(fs::canonical(link).string(), fs::canonical(tree.path / "usr/lib/vimrano/vimrano").string());
    // The programs are the build's own.
    EXPECT_EQ(fs::file_size(tree.path / "usr/lib/vimrano/kolvex"),
              fs::file_size(fs::path(VIMRANO_BUILD_TREE) / "apps/vimrano/kolvex"));
}

// Another prefix gets the same layout under it, and the link still reaches the program.
TEST(install, anyprefix) {
    installtree tree("/opt/school/vimrano");
    ASSERT_EQ(tree.install.status, 0) << tree.install.err;
    EXPECT_TRUE(fs::is_regular_file(tree.at("lib/vimrano/kolvex")));
    EXPECT_TRUE(fs::is_regular_file(tree.at("lib/vimrano/vimranosound.so")));
    ASSERT_TRUE(fs::exists(tree.at("bin/vimrano"))) << "the link in bin reaches nothing";
    EXPECT_EQ(fs::canonical(tree.at("bin/vimrano")).string(), fs::canonical(tree.at("lib/vimrano/vimrano")).string());
    EXPECT_TRUE(fs::is_regular_file(tree.at("share/applications/org.vimrano.Vimrano.desktop")));
    EXPECT_FALSE(fs::exists(tree.path / "usr"));
}

// desktop-file-validate, appstreamcli and man find nothing to say; each icon is of the size its
// folder names; the menu entry speaks the program's languages; every file names one version.
TEST(install, checkedbythefreedesktopandmanualtools) {
    installtree tree;
    ASSERT_EQ(tree.install.status, 0) << tree.install.err;
    const fs::path desktop = tree.at("share/applications/org.vimrano.Vimrano.desktop");
    const fs::path metainfo = tree.at("share/metainfo/org.vimrano.Vimrano.metainfo.xml");

    commandresult r = runcommand({"desktop-file-validate", QString::fromStdString(desktop.string())});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out + r.err, "");
    r = runcommand({"appstreamcli", "validate", "--no-net", "--explain", QString::fromStdString(metainfo.string())});
    EXPECT_EQ(r.status, 0) << r.out << r.err;

    const std::string entry = readtext(desktop);
    for (const char* line : {"\nExec=vimrano\n", "\nIcon=vimrano\n", "\nTerminal=false\n", "\nCategories=Education;Math;\n"})
        EXPECT_NE(entry.find(line), std::string::npos) << line;
    for (const char* language : {"nl", "de", "fr", "es", "hr", "it", "pt", "pt_BR"})
        for (const char* key : {"GenericName", "Comment", "Keywords"})
            EXPECT_NE(entry.find(std::string("\n") + key + "[" + language + "]="), std::string::npos)
                << key << " in " << language;

    for (const char* page : {"vimrano", "kolvex"}) {
        const QString path = QString::fromStdString(tree.at(std::string("share/man/man1/") + page + ".1.gz").string());
        r = runcommand({"man", "--warnings", "-l", path}, {{"MANPAGER", "cat"}, {"MANWIDTH", "80"}, {"LC_ALL", "C.UTF-8"}});
        EXPECT_EQ(r.status, 0) << page << ": " << r.err;
        EXPECT_EQ(r.err, "") << page;
        for (const char* part : {"NAME", "DESCRIPTION", "FILES", "/etc/vimrano/net", "/usr/lib/vimrano/"})
            EXPECT_NE(r.out.find(part), std::string::npos) << page << " says nothing of " << part;
        r = runcommand({"lexgrog", path});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(std::string("\"") + page + " - "), std::string::npos) << r.out;
    }
    r = runcommand({"man", "-l", QString::fromStdString(tree.at("share/man/man1/vimrano.1.gz").string())},
                   {{"MANPAGER", "cat"}, {"MANWIDTH", "80"}, {"LC_ALL", "C.UTF-8"}});
    EXPECT_NE(r.out.find("~/Vimrano"), std::string::npos) << "the data folder is not named";

    for (const char* size : pngsizes) {
        QImage icon(QString::fromStdString(
            tree.at(std::string("share/icons/hicolor/") + size + "x" + size + "/apps/vimrano.png").string()));
        EXPECT_EQ(icon.width(), std::stoi(size)) << size;
        EXPECT_EQ(icon.height(), std::stoi(size)) << size;
    }

    const std::string version = VIMRANO_VERSION;
    EXPECT_NE(readtext(metainfo).find("<release version=\"" + version + "\""), std::string::npos);
    r = runcommand({"gzip", "-dc", QString::fromStdString(tree.at("share/doc/vimrano/changelog.gz").string())});
    EXPECT_EQ(r.out.rfind("vimrano (" + version + ") ", 0), 0u) << "the changelog's newest entry: " << r.out.substr(0, 80);
    const std::string copyright = readtext(tree.at("share/doc/vimrano/copyright"));
    EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u);
    EXPECT_NE(copyright.find("\nLicense: GPL-3.0-or-later\n"), std::string::npos);
}

#ifdef VIMRANO_BOARDS_PACKAGE
namespace {

// The server started from the installed tree as its unit starts it, but on a port of the test's
// and with the store and settings given; true once it says it listens (then it is ended).
bool serverlistens(const fs::path& program, const fs::path& config, const fs::path& store, std::string& output) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QString::fromStdString(program.string()),
            {"--listen", "127.0.0.1:0", "--store", QString::fromStdString(store.string()), "--config",
             QString::fromStdString(config.string())});
    bool listening = false;
    if (p.waitForStarted(10000)) {
        for (int i = 0; i < 300 && !listening && p.state() == QProcess::Running; ++i) {
            p.waitForReadyRead(100);
            output += p.readAll().toStdString();
            listening = output.find("vimrano-boards: listening on http://127.0.0.1:") != std::string::npos;
        }
    }
    p.kill();
    p.waitForFinished(10000);
    output += p.readAll().toStdString();
    return listening;
}

} // namespace

// The boards server's package: exactly its program, its two units, its settings file, its manual
// page and its copyright and changelog; nothing of the board program, which the plain installation
// keeps to itself.
TEST(install, boardsserverlayout) {
    installtree tree("/usr", "boards");
    ASSERT_EQ(tree.install.status, 0) << tree.install.err;
    const std::map<std::string, fs::perms> expected = {
        {"usr/bin/vimrano-boards", fs::perms(0755)},
        {"lib/systemd/system/vimrano-boards.service", fs::perms(0644)},
        {"lib/systemd/system/vimrano-boards.socket", fs::perms(0644)},
        {"etc/vimrano-boards.conf", fs::perms(0644)},
        {"usr/share/man/man1/vimrano-boards.1.gz", fs::perms(0644)},
        {"usr/share/doc/vimrano-boards/copyright", fs::perms(0644)},
        {"usr/share/doc/vimrano-boards/changelog.gz", fs::perms(0644)},
    };
    std::map<std::string, fs::perms> found;
    for (const auto& [path, what] : looktree(tree.path)) {
        const auto status = fs::symlink_status(tree.path / path);
        if (!fs::is_directory(status)) found[path] = status.permissions() & fs::perms::all;
    }
    EXPECT_EQ(found, expected);
    // The plain installation has none of it.
    installtree plain;
    ASSERT_EQ(plain.install.status, 0) << plain.install.err;
    for (const auto& [path, mode] : expected) EXPECT_FALSE(fs::exists(plain.path / path)) << path;
}

// The units as systemd reads them: accepted by systemd-analyze verify, the service hardened (its
// exposure at most 2.0 of 10: its own user, a state folder and nothing else to write, no
// capabilities), port 80 taken by the socket; the settings file as shipped, and with every example
// in it taken up, is one the server starts with; the manual page reads without a warning.
TEST(install, boardsserverunitsandsettings) {
    installtree tree("/usr", "boards");
    ASSERT_EQ(tree.install.status, 0) << tree.install.err;
    const fs::path units = tree.path / "lib/systemd/system";
    const std::string service = readtext(units / "vimrano-boards.service"), socket = readtext(units / "vimrano-boards.socket");
    for (const char* line : {"\nExecStart=/usr/bin/vimrano-boards\n", "\nDynamicUser=yes\n", "\nStateDirectory=vimrano-boards\n",
                             "\nProtectSystem=strict\n", "\nCapabilityBoundingSet=\n", "\nRequires=vimrano-boards.socket\n",
                             "\nWantedBy=multi-user.target\n", "\nMemoryMax=512M\n"})
        EXPECT_NE(service.find(line), std::string::npos) << line;
    EXPECT_EQ(service.find("\nUser="), std::string::npos) << "the service names a user of the machine";
    EXPECT_NE(socket.find("\nListenStream=80\n"), std::string::npos);
    EXPECT_NE(socket.find("\nWantedBy=sockets.target\n"), std::string::npos);

    // systemd-analyze checks that the program is there: the units are verified in a folder of
    // their own, the service starting the installed tree's program.
    tempfolder check;
    std::string checked = service;
    checked.replace(checked.find("ExecStart=/usr/bin/vimrano-boards"), 33,
                    "ExecStart=" + (tree.path / "usr/bin/vimrano-boards").string());
    std::ofstream(check.path / "vimrano-boards.service") << checked;
    std::ofstream(check.path / "vimrano-boards.socket") << socket;
    commandresult r = runcommand({"systemd-analyze", "verify", "--man=no",
                                  QString::fromStdString((check.path / "vimrano-boards.socket").string()),
                                  QString::fromStdString((check.path / "vimrano-boards.service").string())});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out + r.err, "");
    r = runcommand({"systemd-analyze", "security", "--offline=yes", "--threshold=20", "--no-pager",
                    QString::fromStdString((check.path / "vimrano-boards.service").string())});
    EXPECT_EQ(r.status, 0) << r.out << r.err;

    const fs::path program = tree.path / "usr/bin/vimrano-boards", config = tree.path / "etc/vimrano-boards.conf";
    std::string output;
    EXPECT_TRUE(serverlistens(program, config, check.path / "store", output)) << output;
    // Every example the file gives, taken up (but the database, which needs one running).
    std::string examples;
    std::istringstream lines(readtext(config));
    int taken = 0;
    for (std::string line; std::getline(lines, line);)
        if (std::regex_match(line, std::regex("#[a-z-]+ = .*")) && line.rfind("#database", 0) != 0) {
            examples += line.substr(1) + "\n";
            ++taken;
        }
    EXPECT_GE(taken, 5) << readtext(config);
    std::ofstream(check.path / "examples.conf") << examples;
    output.clear();
    EXPECT_TRUE(serverlistens(program, check.path / "examples.conf", check.path / "store2", output)) << examples << output;

    const QString page = QString::fromStdString(tree.at("share/man/man1/vimrano-boards.1.gz").string());
    r = runcommand({"man", "--warnings", "-l", page}, {{"MANPAGER", "cat"}, {"MANWIDTH", "80"}, {"LC_ALL", "C.UTF-8"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* part : {"NAME", "SYNOPSIS", "OPTIONS", "FILES", "/etc/vimrano-boards.conf", "--list", "--delete",
                             "/etc/vimrano/boards"})
        EXPECT_NE(r.out.find(part), std::string::npos) << "the manual page says nothing of " << part;
    r = runcommand({"lexgrog", page});
    EXPECT_NE(r.out.find("\"vimrano-boards - "), std::string::npos) << r.out;
}
#endif
