// The newcomer's first commands without their long work: scripts/setup run against stand-ins for
// the package tools and sudo, which note what they were asked; and both programs asked for their
// help and version without a display, checked against their installed manual pages.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include "installtree.h"
#include "services/helpers.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writescript(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << "#!/bin/sh\n" << text;
    fs::permissions(path, fs::perms(0755));
}

// A run with the environment given over a plain one (PATH, HOME, LANG unset): its status, what it
// wrote on each channel. Waits up to two minutes.
commandresult runwith(const QStringList& argv, const std::map<QString, QString>& env, const QString& folder = {}) {
    QProcess p;
    QProcessEnvironment e;
    for (const auto& [name, value] : env) e.insert(name, value);
    p.setProcessEnvironment(e);
    if (!folder.isEmpty()) p.setWorkingDirectory(folder);
    p.start(argv.front(), argv.mid(1));
    commandresult r;
    if (!p.waitForStarted(10000) || !p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(5000);
        r.err = argv.front().toStdString() + " did not run to its end";
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

// One call of the package tool as its stand-in saw it.
struct aptcall {
    std::vector<std::string> args;
    std::string frontend; // DEBIAN_FRONTEND as apt-get got it
    bool throughsudo = false;
    bool has(const std::string& a) const { return std::find(args.begin(), args.end(), a) != args.end(); }
    // The value of the apt option `name` given with -o.
    std::string option(const std::string& name) const {
        for (std::size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "-o" && args[i + 1].rfind(name + "=", 0) == 0) return args[i + 1].substr(name.size() + 1);
        return "";
    }
    std::string command() const {
        for (const std::string& a : args)
            if (a == "update" || a == "install") return a;
        return "";
    }
    // The packages an install names: what follows the command and is no option.
    std::set<std::string> packages() const {
        std::set<std::string> out;
        bool after = false;
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (args[i] == "-o") {
                ++i;
                continue;
            }
            if (after && args[i][0] != '-') out.insert(args[i]);
            after = after || args[i] == "install";
        }
        return out;
    }
};

// scripts/setup run as the user `uid` says, with stand-ins for apt-get, sudo, id and dpkg-query
// first on the PATH: sudo starts its command with an environment of its own as the real one does
// (only PATH kept, here so that it finds the stand-ins, and SUDO_USER set); dpkg-query answers
// that every package asked for is installed, or that none is.
struct setuprun {
    tempfolder folder;
    commandresult result;
    std::vector<aptcall> calls;
    // How the stand-in's update goes: it succeeds, finds the package lists locked by another
    // program the first time, or cannot reach the mirror.
    enum class update { succeeds, lockedonce, offline };
    setuprun(const std::string& set, int uid, bool allinstalled, update how = update::succeeds) {
        const fs::path bin = folder.path / "bin", log = folder.path / "apt.log", once = folder.path / "locked";
        fs::create_directories(bin);
        std::string failure;
        if (how == update::lockedonce)
            failure = "[ -e '" + once.string() + "' ] || { touch '" + once.string() +
                      "'; echo 'E: Could not get lock /var/lib/apt/lists/lock. It is held by process 1 (apt-get)' >&2; "
                      "echo 'E: Unable to lock directory /var/lib/apt/lists/' >&2; exit 100; }\n";
        if (how == update::offline)
            failure = "echo 'E: Failed to fetch http://deb.debian.org/debian/dists/bookworm/InRelease' >&2; exit 100\n";
        writescript(bin / "apt-get", "{ echo call; for a in \"$@\"; do echo \"arg:$a\"; done\n"
                                     "  echo \"frontend:${DEBIAN_FRONTEND:-}\"; echo \"sudo:${SUDO_USER:-}\"; } >> '" +
                                         log.string() + "'\n"
                                         "case \" $* \" in *' update '*) " + failure + ";; esac\n");
        writescript(bin / "sudo", "exec env -i PATH=\"$PATH\" SUDO_USER=teacher \"$@\"\n");
        writescript(bin / "id", "[ \"$1\" = -u ] && echo " + std::to_string(uid) + "\n");
        writescript(bin / "dpkg-query", allinstalled ? "for a in \"$@\"; do case $a in -*) ;; *) echo \"$a install ok installed\" ;; esac; done\n"
                                                     : "exit 1\n");
        QStringList argv{"/bin/bash", SETUP_SCRIPT};
        if (!set.empty()) argv << QString::fromStdString(set);
        result = runwith(argv, {{"PATH", QString::fromStdString(bin.string()) + ":/usr/bin:/bin"}});
        std::istringstream lines(slurp(log));
        for (std::string line; std::getline(lines, line);) {
            if (line == "call") calls.emplace_back();
            else if (calls.empty()) continue;
            else if (line.rfind("arg:", 0) == 0) calls.back().args.push_back(line.substr(4));
            else if (line.rfind("frontend:", 0) == 0) calls.back().frontend = line.substr(9);
            else if (line.rfind("sudo:", 0) == 0) calls.back().throughsudo = line.size() > 5;
        }
    }
};

// What only the tests use (the framework, the X server and the tools that drive the programs and
// read what they show), what only the packages need, the boards server's libraries (which the
// programs' build leaves out) and what every build of the programs needs.
const std::set<std::string> testtools = {"googletest", "libgtest-dev", "libgmock-dev", "libbenchmark-dev",
                                         "xvfb",       "xdotool",      "zbar-tools",   "poppler-utils",
                                         "imagemagick", "openbox",     "chromium",     "postgresql"};
const std::set<std::string> packagetools = {"lintian", "file", "dpkg-dev"};
const std::set<std::string> serverlibraries = {"libmicrohttpd-dev", "libpq-dev", "libsqlite3-dev"};
const std::set<std::string> buildtools = {"cmake", "ninja-build", "qt6-base-dev", "libdbus-1-dev", "dbus-daemon"};

} // namespace

// Each set as root and as a user with sudo: apt-get is asked to update and then to install the
// packages missing, without recommends; it waits for another holder of the package manager's
// lock (the setup says so), and gets DEBIAN_FRONTEND=noninteractive also through sudo. What the
// board needs is in every set; the tests' tools only in the tests' set, the package tools only in
// the package's, the boards server's libraries in both of these.
TEST(setup, asksthepackagemanagerforeachsetasrootandthroughsudo) {
    struct row {
        std::string set;
        int uid;
        bool tests, package, server;
    };
    const row rows[] = {
        {"", 0, false, false, false},         {"", 1000, false, false, false},
        {"tests", 0, true, false, true},      {"tests", 1000, true, false, true},
        {"package", 1000, false, true, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE("set \"" + r.set + "\", uid " + std::to_string(r.uid));
        setuprun run(r.set, r.uid, false);
        ASSERT_EQ(run.result.status, 0) << run.result.err;
        ASSERT_EQ(run.calls.size(), 2u) << run.result.out << run.result.err;
        EXPECT_EQ(run.calls[0].command(), "update");
        EXPECT_EQ(run.calls[1].command(), "install");
        for (const aptcall& call : run.calls) {
            SCOPED_TRACE(call.command());
            EXPECT_EQ(call.throughsudo, r.uid != 0);
            EXPECT_EQ(call.frontend, "noninteractive");
            const std::string wait = call.option("DPkg::Lock::Timeout");
            ASSERT_FALSE(wait.empty()) << "apt-get would fail at once on a held lock";
            EXPECT_GE(std::stol(wait), 600) << "a morning's unattended upgrade takes minutes";
        }
        EXPECT_TRUE(run.calls[1].has("-y"));
        EXPECT_TRUE(run.calls[1].has("--no-install-recommends"));
        EXPECT_NE(run.result.err.find("waited for"), std::string::npos) << "the wait is not said: " << run.result.err;
        const std::set<std::string> asked = run.calls[1].packages();
        for (const std::string& p : buildtools) EXPECT_TRUE(asked.count(p)) << p;
        for (const std::string& p : testtools) EXPECT_EQ(asked.count(p), r.tests ? 1u : 0u) << p;
        for (const std::string& p : packagetools) EXPECT_EQ(asked.count(p), r.package ? 1u : 0u) << p;
        for (const std::string& p : serverlibraries) EXPECT_EQ(asked.count(p), r.server ? 1u : 0u) << p;
        // Every package the setup asks for exists in the system's package lists.
        if (r.tests && r.uid == 0) {
            QStringList argv{"apt-cache", "show", "--no-all-versions"};
            for (const std::string& p : asked) argv << QString::fromStdString(p);
            const commandresult shown = runcommand(argv);
            EXPECT_EQ(shown.status, 0) << shown.err;
            std::size_t found = 0;
            for (std::size_t at = 0; (at = shown.out.find("\nPackage: ", at)) != std::string::npos; ++at) ++found;
            found += shown.out.rfind("Package: ", 0) == 0;
            EXPECT_EQ(found, asked.size()) << shown.err;
        }
    }
}

// The package lists locked by another program (a daily update) when the setup updates them: it
// says so and tries again, then installs. An update that fails otherwise (no mirror reached)
// stops the setup at once with apt-get's words, nothing installed.
TEST(setup, updatewaitsforthelistsbutnoretrymendsanotherfailure) {
    setuprun locked("", 1000, false, setuprun::update::lockedonce);
    EXPECT_EQ(locked.result.status, 0) << locked.result.err;
    ASSERT_EQ(locked.calls.size(), 3u) << locked.result.err;
    EXPECT_EQ(locked.calls[0].command(), "update");
    EXPECT_EQ(locked.calls[1].command(), "update");
    EXPECT_EQ(locked.calls[2].command(), "install");
    EXPECT_NE(locked.result.err.find("/var/lib/apt/lists/lock"), std::string::npos) << locked.result.err;
    EXPECT_NE(locked.result.err.find("trying again"), std::string::npos) << locked.result.err;

    setuprun offline("", 1000, false, setuprun::update::offline);
    EXPECT_NE(offline.result.status, 0);
    ASSERT_EQ(offline.calls.size(), 1u) << offline.result.err;
    EXPECT_EQ(offline.calls[0].command(), "update");
    EXPECT_NE(offline.result.err.find("Failed to fetch"), std::string::npos) << offline.result.err;
}

// With every package present the setup asks nothing and says nothing; a set it does not know
// stops it with status 2 before anything is asked.
TEST(setup, nothingtodoornosuchset) {
    for (const char* set : {"", "tests", "package"}) {
        SCOPED_TRACE(set);
        setuprun run(set, 1000, true);
        EXPECT_EQ(run.result.status, 0) << run.result.err;
        EXPECT_TRUE(run.calls.empty());
        EXPECT_EQ(run.result.out + run.result.err, "");
    }
    setuprun wrong("test", 1000, false);
    EXPECT_EQ(wrong.result.status, 2);
    EXPECT_TRUE(wrong.calls.empty());
    EXPECT_NE(wrong.result.err.find("test"), std::string::npos) << wrong.result.err;
}

namespace {

// The names a help text lists under "Environment:" (the lines that begin with two blanks and a
// capital), and the names a manual page's ENVIRONMENT section gives as its entries.
std::set<std::string> helpvariables(const std::string& help) {
    std::set<std::string> out;
    const std::size_t from = help.find("\nEnvironment:\n");
    if (from == std::string::npos) return out;
    std::istringstream lines(help.substr(from + 14));
    for (std::string line; std::getline(lines, line) && !line.empty();)
        if (line.size() > 2 && line.rfind("  ", 0) == 0 && std::isupper(static_cast<unsigned char>(line[2])))
            out.insert(line.substr(2, line.find(' ', 2) - 2));
    return out;
}

std::set<std::string> pagevariables(const std::string& page) {
    std::set<std::string> out;
    const std::size_t from = page.find("\nENVIRONMENT\n");
    if (from == std::string::npos) return out;
    std::istringstream lines(page.substr(from + 13));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] != ' ') break; // the next section
        // An entry's name stands alone at the section's first indent.
        if (line.size() > 7 && line.rfind("       ", 0) == 0 && line[7] != ' ') {
            const std::string word = line.substr(7, line.find(' ', 7) - 7);
            if (word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789") == std::string::npos) out.insert(word);
        }
    }
    return out;
}

} // namespace

// Both installed programs, without a display (none named, or one nobody serves) and with a home
// folder of the test's: --help and -h print the usage, the options and the environment the
// program reads, --version its version as the About window shows it; status 0, nothing on the
// error channel, nothing written. The environment is the one the manual page lists.
TEST(programs, helpandversionwithoutadisplay) {
    installtree tree;
    ASSERT_EQ(tree.install.status, 0) << tree.install.err;
    struct row {
        const char* name;
        const char* program;
        const char* option;
    };
    const row rows[] = {
        {"vimrano", "bin/vimrano", "--help"},        {"vimrano", "bin/vimrano", "-h"},
        {"vimrano", "bin/vimrano", "--version"},     {"kolvex", "lib/vimrano/kolvex", "--help"},
        {"kolvex", "lib/vimrano/kolvex", "--version"}, {"kolvex", "lib/vimrano/kolvex", "--lifeline=3 --help"},
    };
    for (const row& r : rows) {
        for (const char* display : {"", ":199"}) {
            SCOPED_TRACE(std::string(r.name) + " " + r.option + " with DISPLAY=\"" + display + "\"");
            tempfolder home;
            std::map<QString, QString> env{{"HOME", QString::fromStdString(home.str())},
                                           {"PATH", "/usr/bin:/bin"},
                                           {"XDG_RUNTIME_DIR", QString::fromStdString(home.str())}};
            if (*display) env["DISPLAY"] = display;
            QStringList argv{QString::fromStdString(tree.at(r.program).string())};
            argv += QString(r.option).split(' ');
            const commandresult got = runwith(argv, env);
            EXPECT_EQ(got.status, 0) << got.err;
            EXPECT_EQ(got.err, "");
            EXPECT_TRUE(fs::is_empty(home.path)) << "the answer wrote into the home folder";
            if (std::string(r.option).find("--version") != std::string::npos) {
                EXPECT_EQ(got.out, std::string(r.name) + " (Vimrano) " + services::versiontext() + "\n");
                continue;
            }
            EXPECT_EQ(got.out.rfind(std::string("Usage: ") + r.name + " ", 0), 0u) << got.out;
            for (const char* option : {"--help", "--version"}) EXPECT_NE(got.out.find(option), std::string::npos) << option;
            std::size_t widest = 0;
            std::istringstream lines(got.out);
            for (std::string line; std::getline(lines, line);) widest = std::max(widest, line.size());
            EXPECT_LE(widest, 80u) << "a line wider than a terminal";
            const std::set<std::string> variables = helpvariables(got.out);
            for (const char* v : {"DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"})
                EXPECT_TRUE(variables.count(v)) << v << " is not among\n" << got.out;
            EXPECT_EQ(variables.count("HOME"), std::string(r.name) == "vimrano" ? 1u : 0u);
            const commandresult page =
                runcommand({"man", "-l", QString::fromStdString(tree.at(std::string("share/man/man1/") + r.name + ".1.gz").string())},
                           {{"MANPAGER", "cat"}, {"MANWIDTH", "100"}, {"LC_ALL", "C.UTF-8"}});
            ASSERT_EQ(page.status, 0) << page.err;
            std::set<std::string> listed = pagevariables(page.out);
            // The manual page names the school-wide file's %NAME% in its own words.
            std::set<std::string> helped = variables;
            helped.erase("NAME");
            EXPECT_EQ(listed, helped) << "the manual page and the help list other variables";
            EXPECT_NE(page.out.find("--version"), std::string::npos) << "the manual page has no options";
        }
    }
}
