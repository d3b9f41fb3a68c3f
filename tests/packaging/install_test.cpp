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
