#include <cerrno>
#include <fstream>
#include <set>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fatalcatcher.h"
#include "services/files.h"
#include "support/tempfolder.h"

using namespace services;

namespace {
struct filesfixture : ::testing::Test {
    tempfolder folder;
    fatalcatcher catcher;
    std::string root;
    void SetUp() override { root = folder.str(); }
    void make(const std::string& relative, const std::string& bytes = "x") {
        std::filesystem::create_directories(std::filesystem::path(root + "/" + relative).parent_path());
        std::ofstream(root + "/" + relative, std::ios::binary) << bytes;
    }
    bool exists(const std::string& relative) const { return std::filesystem::exists(root + "/" + relative); }
};
} // namespace

TEST(normpath, cases) {
    struct {
        std::string path, expected;
    } cases[] = {
        {" /home/t/Data / boards//x.png ", "/home/t/Data/boards/x.png"},
        {"C:\\a \\ b", "C:/a/b"},
        {"a\\\\\\\\b", "a/b"},
        {"///srv//x", "/srv/x"},
        {"Case/Kept.PNG", "Case/Kept.PNG"},
    };
    for (const auto& c : cases) EXPECT_EQ(normpath(c.path), c.expected) << c.path;
}

TEST_F(filesfixture, attributesandexistence) {
    make("data/a.png");
    make("data/.hidden.png");
    make("data/sub/b.txt");
    EXPECT_EQ(getattributes(root + "/nothing"), attrmissing);
    EXPECT_TRUE(getattributes(root + "/data") & attrfolder);
    EXPECT_TRUE(getattributes(root + "/data/.hidden.png") & attrhidden);

    struct {
        std::string path;
        bool expected;
    } cases[] = {
        {"data/a.png", true},        {"data", false},         {"data/.hidden.png", false}, {"data/*.png", true},
        {"data/*.gif", false},       {"data/?.png", true},    {"missing/a.png", false},    {"data/sub/*", true},
        {"data/[a].png", false},     // only "*" and "?" are wildcards for our callers; a bracket name is literal
    };
    make("data/[a].png"); // the literal name exists: a single-file test takes it literally
    for (const auto& c : cases) {
        if (c.path == "data/[a].png") {
            EXPECT_TRUE(fileexists(root + "/" + c.path, true)) << c.path;
            continue;
        }
        EXPECT_EQ(fileexists(root + "/" + c.path, true), c.expected) << c.path;
    }
    EXPECT_TRUE(folderexists(root + "/data"));
    EXPECT_TRUE(folderexists(root + "/data/"));
    EXPECT_FALSE(folderexists(root + "/data/a.png"));
    EXPECT_FALSE(folderexists(root + "/nope"));
}

TEST_F(filesfixture, listings) {
    make("data/b.txt");
    make("data/a.txt");
    make("data/.h.txt");
    make("data/c.png");
    std::filesystem::create_directories(root + "/data/folder.txt");
    std::filesystem::create_directories(root + "/data/.hiddenfolder");

    std::set<std::string> seen;
    for (std::string n = listfiles(root + "/data/*.txt"); !n.empty(); n = listfiles("")) EXPECT_TRUE(seen.insert(n).second);
    EXPECT_EQ(seen, (std::set<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(listfiles(""), ""); // ended

    // a file deleted between the calls is skipped
    std::string first = listfiles(root + "/data/*.txt");
    std::filesystem::remove(root + "/data/" + std::string(first == "a.txt" ? "b.txt" : "a.txt"));
    EXPECT_EQ(listfiles(""), "");

    seen.clear();
    for (std::string n = listfolders(root + "/data/*", false); !n.empty(); n = listfolders("", false)) seen.insert(n);
    EXPECT_EQ(seen, (std::set<std::string>{"folder.txt"}));
    seen.clear();
    for (std::string n = listfolders(root + "/data/*", true); !n.empty(); n = listfolders("", true)) seen.insert(n);
    EXPECT_EQ(seen.count("c.png"), 1u);
    EXPECT_EQ(seen.count("folder.txt"), 1u);
    EXPECT_EQ(seen.count("."), 0u);
    EXPECT_EQ(listfiles(root + "/nofolder/*.txt"), "");
}

TEST_F(filesfixture, afolderthatmaynotbereadlistsasempty) {
    // Another user's folder (or /root) refuses to be read: its listing is empty and the
    // program goes on; an entry whose attributes may not be read is left out. A folder that
    // keeps failing otherwise (an input/output error) still stops the program. The failures
    // are made at the file layer, since a test run as root may read every folder.
    make("data/a.txt");
    make("data/b.txt");
    make("data/sub/c.txt");
    std::filesystem::create_directories(root + "/data/inner");
    const struct {
        std::string failing; // the path that fails
        int error;
        std::string pattern;
        bool folders;
        std::set<std::string> listed; // empty: an empty listing
        bool stops;
    } cases[] = {
        {root + "/data/", EACCES, root + "/data/*.txt", false, {}, false},
        {root + "/data/", EPERM, root + "/data/*", true, {}, false},
        {root + "/data/b.txt", EACCES, root + "/data/*.txt", false, {"a.txt"}, false},
        {root + "/data/inner", EACCES, root + "/data/*", true, {"sub"}, false},
        {root + "/data/", EIO, root + "/data/*.txt", false, {}, true},
        {root + "/data/a.txt", EIO, root + "/data/*.txt", false, {}, true},
    };
    for (const auto& c : cases) {
        int asked = 0;
        listingfaulthook = [&](const std::string& path) {
            ++asked;
            return path == c.failing ? c.error : 0;
        };
        std::set<std::string> seen;
        auto list = [&] {
            for (std::string n = c.folders ? listfolders(c.pattern, false) : listfiles(c.pattern); !n.empty();
                 n = c.folders ? listfolders("", false) : listfiles(""))
                seen.insert(n);
        };
        if (c.stops) {
            EXPECT_THROW(list(), diskstopped) << c.failing << " " << c.error;
        } else {
            EXPECT_NO_THROW(list()) << c.failing << " " << c.error;
            EXPECT_EQ(seen, c.listed) << c.failing << " " << c.error;
        }
        EXPECT_GT(asked, 0);
        // A pattern looked for in a folder that may not be read is simply not found.
        if (c.error == EACCES && c.failing == root + "/data/") {
            EXPECT_FALSE(fileexists(root + "/data/*.txt", true));
        }
    }
    listingfaulthook = nullptr;
    // The folder as the system refuses it, where the test runs as an ordinary user.
    if (geteuid() != 0) {
        chmod((root + "/data").c_str(), 0);
        EXPECT_NO_THROW(EXPECT_EQ(listfiles(root + "/data/*.txt"), ""));
        chmod((root + "/data").c_str(), 0755);
    }
    // The program's own files still stop on a persistent failure.
    EXPECT_THROW(writefile(root + "/data/inner", "x", false), diskstopped);
}

TEST_F(filesfixture, readandwrite) {
    int err = -1;
    EXPECT_EQ(readfile(root + "/missing.txt", false), "");
    EXPECT_EQ(readfile(root + "/missing.txt", true, &err), "");
    EXPECT_EQ(err, 53);
    make("empty.txt", "");
    EXPECT_EQ(readfile(root + "/empty.txt", false), "");

    writefile(root + "/New/Sub/file.txt", "line\r\ncaf\xC3\xA9", false);
    EXPECT_TRUE(exists("New/Sub/file.txt"));
    EXPECT_EQ(readfile(root + "/New/Sub/file.txt", false), "line\r\ncaf\xC3\xA9");
    make("old.txt", "caf\xE9");
    EXPECT_EQ(readfile(root + "/old.txt", false), "caf\xC3\xA9"); // an older file's code page

    std::vector<std::string> lines;
    make("lines.txt", "a\r\nb\r\n");
    EXPECT_EQ(readlines(root + "/lines.txt", lines), 2);
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", ""}));
    EXPECT_EQ(readlines(root + "/missing.txt", lines), -1);
}

TEST_F(filesfixture, persistentfailuresstoporreport) {
    make("ro/file.txt", "old");
    chmod((root + "/ro").c_str(), 0555);
    if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
    int err = 0;
    writefile(root + "/ro/file.txt", "new", true, &err);
    EXPECT_NE(err, 0);
    EXPECT_THROW(writefile(root + "/ro/file.txt", "new", false), diskstopped);
    EXPECT_EQ(readfile(root + "/ro/file.txt", false), "old"); // the old file is whole
    chmod((root + "/ro").c_str(), 0755);
}

TEST_F(filesfixture, writingintoafilethatisafolderstops) {
    std::filesystem::create_directories(root + "/isfolder");
    int err = 0;
    writefile(root + "/isfolder", "x", true, &err);
    EXPECT_NE(err, 0);
    EXPECT_THROW(writefile(root + "/isfolder", "x", false), diskstopped);
    make("plainfile");
    EXPECT_NE(makefolder(root + "/plainfile/x", true), 0);
    EXPECT_THROW(makefolder(root + "/plainfile/x", false), diskstopped);

    // A write that cannot get its new text onto the disk leaves the old file whole (this
    // runs for every user, root included: a folder stands where the new text is written first).
    make("whole.txt", "old");
    std::filesystem::create_directories(root + "/whole.txt.new~");
    err = 0;
    writefile(root + "/whole.txt", "new", true, &err);
    EXPECT_NE(err, 0);
    EXPECT_THROW(writefile(root + "/whole.txt", "new", false), diskstopped);
    EXPECT_EQ(readfile(root + "/whole.txt", false), "old");
}

TEST_F(filesfixture, openfilenumbersandlock) {
    const int n = freefile();
    EXPECT_EQ(n, 1);
    EXPECT_EQ(openfile(root + "/lockdir/Vimrano.lck", 99, 3), 0); // folder made, file made
    EXPECT_TRUE(exists("lockdir/Vimrano.lck"));
    EXPECT_EQ(openbinary(root + "/b.bin", freefile(), true), 0);
    EXPECT_EQ(freefile(), 2);
    putblock(1, std::string("\x00\x01\x02", 3));
    EXPECT_EQ(filelength(1), 3);
    closefiles(0);
    EXPECT_EQ(freefile(), 1);
    EXPECT_NE(openfile(root + "/missing.txt", 1, 0), 0);
    EXPECT_EQ(makepath(root + "/p/q/r/file.txt"), 0);
    EXPECT_TRUE(exists("p/q/r"));
    EXPECT_FALSE(exists("p/q/r/file.txt"));
}

TEST_F(filesfixture, deleteandrename) {
    make("x/y/f.txt");
    make("x/keep.txt");
    EXPECT_TRUE(deletepath(root + "/x/y/f.txt", root));
    EXPECT_FALSE(exists("x/y"));
    EXPECT_TRUE(exists("x/keep.txt")); // stops at the first folder that still holds something

    make("only/deep/f.txt");
    EXPECT_TRUE(deletepath(root + "/only/deep/f.txt", root + "/only"));
    EXPECT_FALSE(exists("only/deep"));
    EXPECT_TRUE(exists("only")); // never the folder the caller works in, nor above it

    make("outside/f.txt");
    EXPECT_TRUE(deletepath(root + "/outside/f.txt", root + "/elsewhere"));
    EXPECT_TRUE(exists("outside")); // outside the working folder no folder goes
    EXPECT_FALSE(deletepath(root + "/outside/missing.txt", root));

    make("p/a.tmp");
    make("p/b.tmp");
    make("p/c.txt");
    deletefile(root + "/p/*.tmp");
    deletefile(root + "/p/missing.txt");
    EXPECT_FALSE(exists("p/a.tmp"));
    EXPECT_TRUE(exists("p/c.txt"));
    renamefile(root + "/p/c.txt", root + "/p/d.txt");
    EXPECT_TRUE(exists("p/d.txt"));
    EXPECT_THROW(renamefile(root + "/p/none.txt", root + "/p/e.txt"), diskstopped);
}
