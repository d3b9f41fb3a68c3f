#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <utility>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fatalcatcher.h"
#include "services/files.h"
#include "services/unfinishedfiles.h"
#include "support/removabledisk.h"
#include "support/tempfolder.h"
#include "support/freshstate.h"

using namespace services;

namespace {
struct filesfixture : ::testing::Test {
    tempfolder folder;
    fatalcatcher catcher;
    std::string root;
    void SetUp() override {
        freshstate();
        // The reset put back the pause the catcher lowers: the tries are counted, not timed.
        fileretry.fileretrypause = 1;
        root = folder.str();
    }
    void TearDown() override { freshstate(); } // the disk calls back, even after a failed test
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
        {"data/a.png", true},    {"data", false},      {"data/.hidden.png", false}, {"data/*.png", true},
        {"data/*.gif", false},   {"data/?.png", true}, {"missing/a.png", false},    {"data/sub/*", true},
        {"data/[a].png", false}, // only "*" and "?" are wildcards for our callers; a bracket name is literal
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
    for (std::string n = listfiles(root + "/data/*.txt"); !n.empty(); n = listfiles(""))
        EXPECT_TRUE(seen.insert(n).second);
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

// A path the user chose is read and written as it is: the blanks that the normalising forms
// drop from built paths belong to the name here, and the neighbour without them is untouched.
TEST_F(filesfixture, chosenpathsarereadandwrittenastheyare) {
    make("data.txt", "plain");
    make("sub/x.txt", "inner");
    struct row {
        const char* name;
        const char* untouched;
    };
    for (const row& r : {row{" data.txt", "data.txt"}, row{"sub /x.txt", "sub/x.txt"}, row{"new /deep /y.txt", ""}}) {
        SCOPED_TRACE(r.name);
        int err = -1;
        EXPECT_EQ(readfileexact(root + "/" + r.name, true, &err), "");
        EXPECT_EQ(err, 53);
        writefileexact(root + "/" + r.name, std::string("own ") + r.name, true, &err);
        EXPECT_EQ(err, 0);
        EXPECT_TRUE(exists(r.name));
        EXPECT_EQ(readfileexact(root + "/" + r.name, true, &err), std::string("own ") + r.name);
        EXPECT_EQ(err, 0);
        if (*r.untouched) {
            EXPECT_NE(readfile(root + "/" + r.untouched, false), std::string("own ") + r.name);
        }
    }
    EXPECT_EQ(readfile(root + "/data.txt", false), "plain");
    EXPECT_EQ(readfile(root + "/sub/x.txt", false), "inner");
    // A folder is no file to read; an older file's code page reads as with readfile.
    int err = 0;
    EXPECT_EQ(readfileexact(root + "/sub", true, &err), "");
    EXPECT_NE(err, 0);
    make(" old.txt", "caf\xE9");
    EXPECT_EQ(readfileexact(root + "/ old.txt", false), "caf\xC3\xA9");
}

TEST_F(filesfixture, persistentfailuresstoporreport) {
    // A folder the user may not write: only meaningful for a user without root's rights.
    if (geteuid() != 0) {
        make("ro/file.txt", "old");
        chmod((root + "/ro").c_str(), 0555);
        int err = 0;
        writefile(root + "/ro/file.txt", "new", true, &err);
        EXPECT_NE(err, 0);
        EXPECT_THROW(writefile(root + "/ro/file.txt", "new", false), diskstopped);
        EXPECT_EQ(readfile(root + "/ro/file.txt", false), "old"); // the old file is whole
        chmod((root + "/ro").c_str(), 0755);
    }

    // The disk itself fails at each step of a write, for every user, root included: the
    // failure is reported or stops the program, the old file stays whole and no temporary
    // file is left behind.
    struct failingcall {
        const char* name;
        std::function<void()> inject;
    } cases[] = {
        {"open",
         [] {
             filecalls.open = [](const char*, int, mode_t) {
                 errno = EIO;
                 return -1;
             };
         }},
        {"full disk",
         [] {
             filecalls.write = [](int, const void*, size_t) -> ssize_t {
                 errno = ENOSPC;
                 return -1;
             };
         }},
        {"nothing taken", [] { filecalls.write = [](int, const void*, size_t) -> ssize_t { return 0; }; }},
        {"flush",
         [] {
             filecalls.fsync = [](int) {
                 errno = EIO;
                 return -1;
             };
         }},
        {"rename",
         [] {
             filecalls.rename = [](const char*, const char*) {
                 errno = EIO;
                 return -1;
             };
         }},
    };
    make("disk/file.txt", "old");
    for (const auto& c : cases) {
        int calls = 0;
        c.inject();
        const auto counted = filecalls.rename;
        filecalls.rename = [&](const char* from, const char* to) {
            ++calls;
            return counted(from, to);
        };
        int err = 0;
        writefile(root + "/disk/file.txt", "new", true, &err);
        EXPECT_NE(err, 0) << c.name;
        EXPECT_THROW(writefile(root + "/disk/file.txt", "new", false), diskstopped) << c.name;
        EXPECT_EQ(readfile(root + "/disk/file.txt", false), "old") << c.name;
        EXPECT_FALSE(exists("disk/file.txt.new~")) << c.name;
        EXPECT_LE(calls, 2 * fileretry.fileretries) << c.name; // tried again, within its bound
        filecalls = {};
    }
    writefile(root + "/disk/file.txt", "new", false); // the disk is back
    EXPECT_EQ(readfile(root + "/disk/file.txt", false), "new");
}

TEST_F(filesfixture, writekeepslinksandmodesandflushesthefolder) {
    namespace fs = std::filesystem;
    make("real/target.txt", "old");
    chmod((root + "/real/target.txt").c_str(), 0640);
    fs::create_directories(root + "/links");
    fs::create_symlink("../real/target.txt", root + "/links/relative.txt");
    fs::create_symlink(root + "/real/target.txt", root + "/links/absolute.txt");
    fs::create_symlink("relative.txt", root + "/links/chain.txt");
    for (const char* link : {"links/relative.txt", "links/absolute.txt", "links/chain.txt"}) {
        writefile(root + "/" + link, std::string("through ") + link, false);
        EXPECT_TRUE(fs::is_symlink(root + "/" + link)) << link;
        EXPECT_EQ(readfile(root + "/real/target.txt", false), std::string("through ") + link);
        struct stat st;
        ASSERT_EQ(stat((root + "/real/target.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << link;
        EXPECT_FALSE(exists("real/target.txt.new~")) << link;
    }
    // A link to a file that is not there yet makes the file at the link's target.
    fs::create_symlink("../real/later.txt", root + "/links/later.txt");
    writefile(root + "/links/later.txt", "made", false);
    EXPECT_TRUE(fs::is_symlink(root + "/links/later.txt"));
    EXPECT_EQ(readfile(root + "/real/later.txt", false), "made");

    // A plain file keeps its mode too.
    make("private.txt", "old");
    chmod((root + "/private.txt").c_str(), 0600);
    writefile(root + "/private.txt", "new", false);
    struct stat st;
    ASSERT_EQ(stat((root + "/private.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // The file is flushed before the rename and its folder after it.
    std::vector<std::string> steps;
    filecalls.fsync = [&](int fd) {
        struct stat fst;
        fstat(fd, &fst);
        steps.push_back(S_ISDIR(fst.st_mode) ? "flush folder" : "flush file");
        return ::fsync(fd);
    };
    filecalls.rename = [&](const char* from, const char* to) {
        steps.push_back("rename");
        return ::rename(from, to);
    };
    writefile(root + "/private.txt", "newer", false);
    filecalls = {};
    EXPECT_EQ(steps, (std::vector<std::string>{"flush file", "rename", "flush folder"}));
}

TEST_F(filesfixture, aplantedtemporarynameisneverfollowed) {
    namespace fs = std::filesystem;
    // Another user's link where the temporary file goes, pointing at a file of ours.
    make("mine/precious.txt", "precious");
    make("shared/board.txt", "old");
    fs::create_symlink(root + "/mine/precious.txt", root + "/shared/board.txt.new~");
    writefile(root + "/shared/board.txt", "new", false);
    EXPECT_EQ(readfile(root + "/mine/precious.txt", false), "precious");
    EXPECT_EQ(readfile(root + "/shared/board.txt", false), "new");
    EXPECT_FALSE(fs::is_symlink(root + "/shared/board.txt"));

    // A dangling link would have made a file wherever it points.
    fs::create_symlink(root + "/mine/made.txt", root + "/shared/board.txt.new~");
    writefile(root + "/shared/board.txt", "again", false);
    EXPECT_FALSE(exists("mine/made.txt"));
    EXPECT_EQ(readfile(root + "/shared/board.txt", false), "again");

    // A temporary file left by a write that broke off does not block the next write.
    make("shared/board.txt.new~", "half");
    writefile(root + "/shared/board.txt", "whole", false);
    EXPECT_EQ(readfile(root + "/shared/board.txt", false), "whole");
    EXPECT_FALSE(exists("shared/board.txt.new~"));
}

TEST_F(filesfixture, alinkofanotheruserisreplacednotfollowed) {
    namespace fs = std::filesystem;
    if (geteuid() != 0) GTEST_SKIP() << "making a link of another user needs root";
    make("mine/precious.txt", "precious");
    make("shared/board.txt", "old");
    fs::remove(root + "/shared/board.txt");
    fs::create_symlink(root + "/mine/precious.txt", root + "/shared/board.txt");
    ASSERT_EQ(lchown((root + "/shared/board.txt").c_str(), 65534, 65534), 0);
    writefile(root + "/shared/board.txt", "new", false);
    EXPECT_EQ(readfile(root + "/mine/precious.txt", false), "precious");
    EXPECT_FALSE(fs::is_symlink(root + "/shared/board.txt"));
    EXPECT_EQ(readfile(root + "/shared/board.txt", false), "new");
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

// A failure that no retry can mend ends a write at once; one that may pass is tried again.
TEST_F(filesfixture, onlyfailuresthatmaypassaretriedagain) {
    struct row {
        int cause;
        bool tried;
    };
    const row rows[] = {
        {EISDIR, false}, {ENOTDIR, false}, {ELOOP, false},  {EROFS, false},  {ENAMETOOLONG, false},
        {EINVAL, false}, {EEXIST, false},  {EPERM, false},  {EXDEV, false},  {ENOTEMPTY, false},
        {EBUSY, true},   {EAGAIN, true},   {EACCES, true},  {EIO, true},     {ESTALE, true},
        {ENOSPC, true},  {EINTR, true},    {ENOENT, true},
    };
    make("disk/file.txt", "old");
    for (const row& r : rows) {
        SCOPED_TRACE(std::strerror(r.cause));
        int tries = 0;
        filecalls.rename = [&](const char*, const char*) {
            ++tries;
            errno = r.cause;
            return -1;
        };
        int err = 0;
        writefile(root + "/disk/file.txt", "new", true, &err);
        EXPECT_NE(err, 0);
        EXPECT_EQ(tries, r.tried ? fileretry.fileretries : 1);
        EXPECT_EQ(readfile(root + "/disk/file.txt", false), "old");
        filecalls = {};
    }

    // The same on the disk itself: a folder where the file or its temporary file belongs.
    struct place {
        const char* name;
        const char* folder;
    };
    for (const place& p : {place{"folder at the file's name", "disk/isfolder"},
                           place{"folder at the temporary name", "disk/file.txt.new~"}}) {
        SCOPED_TRACE(p.name);
        std::filesystem::create_directories(root + "/" + p.folder);
        make(std::string(p.folder) + "/inside.txt", "kept");
        int opens = 0, renames = 0;
        filecalls.open = [&](const char* path, int flags, mode_t mode) {
            if (flags & O_CREAT) ++opens;
            return ::open(path, flags, mode);
        };
        filecalls.rename = [&](const char* from, const char* to) {
            ++renames;
            return ::rename(from, to);
        };
        const std::string target = std::string(p.folder) == "disk/isfolder" ? "/disk/isfolder" : "/disk/file.txt";
        int err = 0;
        writefile(root + target, "new", true, &err);
        EXPECT_NE(err, 0);
        EXPECT_LE(opens, 1);
        EXPECT_LE(renames, 1);
        EXPECT_EQ(readfile(root + "/" + p.folder + "/inside.txt", false), "kept");
        filecalls = {};
    }
}

// A folder on the way whose state cannot be read: a link to itself, or (for a user without
// root's rights) a folder that may not be searched. The calls that report their failures report
// this one as an error and never stop; the others stop.
TEST_F(filesfixture, afolderthatcannotbereadisreportedorstops) {
    struct breakage {
        const char* what;
        bool needsnonroot; // permissions do not hold back root
        std::function<void(const std::string& folder)> breakfolder;
    };
    const breakage breakages[] = {
        {"a link to itself", false, [](const std::string& f) { std::filesystem::create_symlink("loop", f); }},
        {"no right to search", true,
         [](const std::string& f) {
             std::filesystem::create_directories(f);
             std::filesystem::permissions(f, std::filesystem::perms::none);
         }},
    };
    fileretry.fileretrypause = 1; // a write tries each folder on its way in each of its own tries
    for (const breakage& b : breakages) {
        SCOPED_TRACE(b.what);
        if (b.needsnonroot && geteuid() == 0) continue;
        const std::string f = root + "/loop";
        b.breakfolder(f);
        // A loop is unreadable at the folder itself, a locked folder just inside it.
        const std::string inside = f + "/a";
        const std::string file = inside + "/file.txt";
        struct reported {
            const char* call;
            std::function<int()> run;
        } reports[] = {
            {"makepath", [&] { return makepath(file); }},
            {"makefolder tolerating", [&] { return makefolder(inside, true); }},
            {"writefile raising",
             [&] {
                 int err = 0;
                 writefile(file, "x", true, &err);
                 return err;
             }},
        };
        for (const reported& r : reports) {
            int err = 0;
            EXPECT_NO_THROW(err = r.run()) << r.call;
            EXPECT_NE(err, 0) << r.call;
        }
        const std::pair<const char*, std::function<void()>> stops[] = {
            {"folderexists", [&] { folderexists(inside); }},
            {"getattributes", [&] { getattributes(inside); }},
            {"makefolder", [&] { makefolder(inside, false); }},
            {"writefile", [&] { writefile(file, "x", false); }},
        };
        for (const auto& [call, run] : stops) EXPECT_THROW(run(), diskstopped) << call;
        std::error_code ignored; // a loop has no permissions of its own
        std::filesystem::permissions(f, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(f);
    }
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

// An operation that keeps failing is tried as often as the settings say, not that many times
// over: the operations a read or a write calls inside its own tries (the look for the file, the
// open, the folders on the way) are tried once in each of its tries. Each row makes one system
// call fail at one name with a cause that may pass (access refused, as on a network home folder)
// and counts the calls that reached that name.
TEST_F(filesfixture, afailingoperationcoststhetriesthesettingssay) {
    enum class failing { open, look, make };
    struct row {
        const char* operation;
        failing call;
        std::string at; // the name the failing call is refused at
        std::function<int()> run;
        bool stops; // ends the program rather than reporting the failure
    };
    make("data/lastpage.txt", "7");
    const std::string file = root + "/data/lastpage.txt";
    const std::string locked = root + "/locked";        // a folder that may not be searched
    std::filesystem::create_directories(locked);
    const std::string fresh = root + "/fresh";          // a folder that may not be made
    const auto raising = [](auto call) {
        return [call] {
            int err = 0;
            call(err);
            return err;
        };
    };
    const row rows[] = {
        {"readfile raising, open refused", failing::open, file,
         raising([&](int& e) { readfile(file, true, &e); }), false},
        {"readfile, open refused", failing::open, file, [&] { return int(readfile(file, false).size()); }, true},
        {"readfile raising, look refused", failing::look, file,
         raising([&](int& e) { readfile(file, true, &e); }), false},
        {"readfileexact raising, open refused", failing::open, file,
         raising([&](int& e) { readfileexact(file, true, &e); }), false},
        {"readlines, open refused", failing::open, file,
         [&] {
             std::vector<std::string> lines;
             return readlines(file, lines);
         },
         true},
        {"writefile raising, folder on the way not searchable", failing::look, locked,
         raising([&](int& e) { writefile(locked + "/a/board.png", "x", true, &e); }), false},
        {"writefile, folder on the way not searchable", failing::look, locked,
         [&] {
             writefile(locked + "/a/board.png", "x", false);
             return 0;
         },
         true},
        {"writefile raising, folder may not be made", failing::make, fresh,
         raising([&](int& e) { writefile(fresh + "/board.png", "x", true, &e); }), false},
        {"writefileexact raising, folder may not be made", failing::make, fresh,
         raising([&](int& e) { writefileexact(fresh + "/board.png", "x", true, &e); }), false},
        {"makepath, folder not searchable", failing::look, locked, [&] { return makepath(locked + "/a/b.txt"); },
         false},
        {"makepath, folder may not be made", failing::make, fresh, [&] { return makepath(fresh + "/b.txt"); }, false},
        {"makefolder tolerating, may not be made", failing::make, fresh, [&] { return makefolder(fresh, true); }, false},
        {"makefolder, may not be made", failing::make, fresh, [&] { return makefolder(fresh, false); }, true},
        {"openfile for reading, open refused", failing::open, file,
         [&] {
             const int e = openfile(file, 7, 0);
             closefiles(7);
             return e;
         },
         false},
        {"openfile for writing, folder may not be made", failing::make, fresh,
         [&] { return openfile(fresh + "/x.lck", 7, 2); }, false},
        {"fileexists, look refused", failing::look, file, [&] { return int(fileexists(file, true)); }, true},
        {"folderexists, look refused", failing::look, locked, [&] { return int(folderexists(locked)); }, true},
        {"getattributes, look refused", failing::look, file, [&] { return getattributes(file); }, true},
        {"deletefile, look refused", failing::look, file,
         [&] {
             deletefile(file);
             return 0;
         },
         true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.operation);
        int calls = 0;
        const auto refuse = [&](const char* path) {
            if (path != r.at) return false;
            ++calls;
            errno = EACCES;
            return true;
        };
        switch (r.call) {
        case failing::open:
            filecalls.openregular = [&](const char* path, int flags, mode_t mode) {
                return refuse(path) ? -1 : platform::openregular(path, flags, mode);
            };
            break;
        case failing::look:
            filecalls.stat = [&](const char* path, struct stat* st) { return refuse(path) ? -1 : ::stat(path, st); };
            break;
        case failing::make:
            filecalls.mkdir = [&](const char* path, mode_t mode) { return refuse(path) ? -1 : ::mkdir(path, mode); };
            break;
        }
        if (r.stops) {
            EXPECT_THROW(r.run(), diskstopped);
        } else {
            int err = 0;
            EXPECT_NO_THROW(err = r.run());
            EXPECT_EQ(err, errpermission);
        }
        EXPECT_EQ(calls, fileretry.fileretries);
        filecalls = {};
    }
    EXPECT_EQ(readfile(file, false), "7"); // the disk is back: nothing was changed on the way
    EXPECT_FALSE(exists("fresh"));
    EXPECT_FALSE(exists("locked/a"));
}

// The file systems that keep no Unix permissions, by their types in the mount table: FAT, exFAT
// and NTFS through the kernel or FUSE. Any other type, a FUSE one among them, keeps them.
TEST(nopermissions, bytypeinthemounttable) {
    struct {
        const char* type;
        bool none;
    } rows[] = {
        {"vfat", true},          {"msdos", true},       {"exfat", true},         {"ntfs3", true},
        {"fuseblk", true},       {"fuse.fusefat", true}, {"fuse.exfat", true},   {"fuse.ntfs-3g", true},
        {"fuse.lowntfs-3g", true}, {"ext4", false},      {"tmpfs", false},       {"nfs4", false},
        {"fuse", false},         {"fuse.sshfs", false}, {"fuse.fusefatx", false}, {"fuse.", false},
        {"cifs", false},         {"", false},
    };
    for (const auto& r : rows) EXPECT_EQ(nopermissionstype(r.type), r.none) << r.type;
    // This test's own folder keeps them.
    tempfolder t;
    const int fd = ::open(t.str().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(nopermissions(fd));
    ::close(fd);
}

// On a disk that keeps permissions, a file that cannot take the old one's bits is never put in
// its place, whatever the refusal: the old file stays, and the failure is reported or stops.
TEST_F(filesfixture, permissionsthatcannotbekeptfailthewritewherethediskkeepsthem) {
    for (const int cause : {EPERM, ENOSYS, EOPNOTSUPP}) {
        SCOPED_TRACE(cause);
        make("private.txt", "old");
        make("pair/a.txt", "old a");
        make("pair/b.txt", "old b");
        chmod((root + "/private.txt").c_str(), 0600);
        int calls = 0;
        filecalls.fchmod = [&](int, mode_t) {
            ++calls;
            errno = cause;
            return -1;
        };
        int err = 0;
        writefile(root + "/private.txt", "new", true, &err);
        EXPECT_NE(err, 0);
        EXPECT_THROW(writefile(root + "/private.txt", "new", false), diskstopped);
        EXPECT_NE(writefilesbeside({{root + "/pair/a.txt", "new a"}, {root + "/pair/b.txt", "new b"}}), 0);
        EXPECT_GT(calls, 0);
        filecalls = {};
        EXPECT_EQ(readfile(root + "/private.txt", false), "old");
        EXPECT_EQ(readfile(root + "/pair/a.txt", false), "old a");
        EXPECT_EQ(readfile(root + "/pair/b.txt", false), "old b");
        EXPECT_FALSE(exists("private.txt.new~"));
        EXPECT_FALSE(exists("pair/a.txt.new~"));
    }
}

// The data folder on a stick: on FAT32, exFAT and NTFS as Debian mounts them, every way the
// file layer writes makes and replaces files whole (the folders on the way made, nothing left
// beside), though the disk has no permissions to keep, no links and no nameless files, and
// some of them take names without their letter case.
TEST(removabledrive, fileswrittenandreplacedwhole) {
    fatalcatcher catcher;
    for (const auto kind : {removabledisk::fat32, removabledisk::exfat, removabledisk::ntfs}) {
        SCOPED_TRACE(removabledisk::name(kind));
        removabledisk stick(kind);
        if (!stick.missing.empty()) GTEST_SKIP() << "a removable drive cannot be tried here: " << stick.missing;
        const std::string data = stick.mountpoint + "/Vimrano";
        const std::string settings = data + "/Vimrano.ini";
        {
            const int fd = ::open(stick.mountpoint.c_str(), O_RDONLY | O_DIRECTORY);
            ASSERT_GE(fd, 0);
            EXPECT_TRUE(nopermissions(fd));
            ::close(fd);
        }
        try {
            writefile(settings, "LANG=English\r\n", false);
            writefile(settings, "LANG=English\r\nABEND=1\r\n", false);
            EXPECT_EQ(readfile(settings, false), "LANG=English\r\nABEND=1\r\n");
            writefileexact(data + "/export/board 1.png", "first", false);
            writefileexact(data + "/export/board 1.png", "second", false);
            EXPECT_EQ(readfileexact(data + "/export/board 1.png", false), "second");
            for (const char* round : {"one", "two"}) {
                EXPECT_EQ(writefilesbeside({{data + "/boards/board001.png", std::string("picture ") + round},
                                            {data + "/boards/board001.pst", std::string("side ") + round}}),
                          0);
                EXPECT_EQ(readfile(data + "/boards/board001.pst", false), std::string("side ") + round);
            }
        } catch (const diskstopped&) {
            ADD_FAILURE() << "a write stopped the program";
        }
        // Output written on a worker: no nameless file here, so a hidden temporary name, renamed
        // over the old file when whole.
        {
            unfinishedfile out;
            ASSERT_TRUE(out.open(data, ".print-"));
            ASSERT_EQ(::write(out.fd(), "whole", 5), 5);
            EXPECT_EQ(keeppermissions(out.fd(), 0600), 0);
            EXPECT_TRUE(replacewith(out.name(), settings));
            out.settled();
        }
        EXPECT_EQ(readfile(settings, false), "whole");
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::recursive_directory_iterator(data)) {
            const std::string n = e.path().filename().string();
            if (n.find("new~") != std::string::npos || n.rfind(".print-", 0) == 0) left.push_back(n);
        }
        EXPECT_TRUE(left.empty()) << left.front();
    }
}

// The data folder found at the start is the one every write goes into. When its name no longer
// leads to it (a stick pulled and its mount taken away), each kind of write fails with
// errfoldergone, without a stop, and nothing is made at the name, neither the folder nor a file
// in it; the folder itself keeps what it held. Once it is back at its name it is held again and
// the write goes in. (The empty mount point a pulled stick leaves is tried on real drives.)
TEST_F(filesfixture, writesneverremakeadatafolderthathasgone) {
    const std::string data = root + "/stick/Vimrano", away = root + "/away";
    using write = std::function<int()>;
    const std::vector<std::pair<const char*, write>> writes = {
        {"writefile", [&] { int e = 0; writefile(data + "/boards/currentboard.pst", "new", true, &e); return e; }},
        {"writefileexact", [&] { int e = 0; writefileexact(data + "/export/a.png", "new", true, &e); return e; }},
        {"writefilesbeside", [&] { return writefilesbeside({{data + "/boards/.b.png.new", "p"}, {data + "/boards/.b.pst.new", "s"}}); }},
        {"makefolder", [&] { return makefolder(data + "/ebook", true); }},
        {"openwrite", [&] { const int e = openwrite(data + "/Vimrano.ini", 7, true); closefiles(7); return e; }},
    };
    for (const auto& [name, w] : writes) {
        SCOPED_TRACE(name);
        std::filesystem::remove_all(root + "/stick");
        std::filesystem::remove_all(away);
        make("stick/Vimrano/boards/currentboard.pst", "old");
        ASSERT_TRUE(holddatafolder(data));
        EXPECT_FALSE(datafoldergone());
        std::filesystem::rename(data, away);
        EXPECT_TRUE(datafoldergone());
        try {
            EXPECT_EQ(w(), errfoldergone);
        } catch (const diskstopped&) {
            ADD_FAILURE() << "the write stopped the program";
        }
        EXPECT_FALSE(std::filesystem::exists(data));
        EXPECT_EQ(readfile(away + "/boards/currentboard.pst", true), "old");
        // The folder comes back: it is held again and the write goes into it.
        std::filesystem::rename(away, data);
        EXPECT_TRUE(awaitdatafolder());
        EXPECT_FALSE(datafoldergone());
        EXPECT_EQ(w(), 0);
        releasedatafolder();
    }
    // A folder still gone is not waited for off the window's thread: no question, no stop.
    make("stick/Vimrano/x", "x");
    ASSERT_TRUE(holddatafolder(data));
    int asked = 0;
    datafolderquestion = [&] { return ++asked < 3; };
    std::filesystem::remove_all(root + "/stick");
    EXPECT_FALSE(awaitdatafolder());
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(std::filesystem::exists(root + "/stick"));
}

// A data folder held read-only: every write, delete and rename in it is left undone without a
// stop, and what it holds reads as before. Paths outside it are written as ever.
TEST_F(filesfixture, areadonlydatafolderkeepswhatitholds) {
    make("data/Vimrano.ini", "LANG=English\r\n");
    make("data/boards/board001.png", "picture");
    const std::string data = root + "/data";
    ASSERT_TRUE(holddatafolder(data, true));
    EXPECT_TRUE(datafolderreadonly());
    EXPECT_TRUE(keepsnothing(data + "/boards/board001.png"));
    EXPECT_FALSE(keepsnothing(root + "/elsewhere.txt"));
    try {
        int e = -1;
        writefile(data + "/Vimrano.ini", "ABEND=1\r\n", false, &e);
        EXPECT_EQ(e, 0);
        EXPECT_EQ(writefilesbeside({{data + "/boards/board001.png", "new"}, {data + "/boards/board001.pst", "new"}}), 0);
        EXPECT_EQ(makefolder(data + "/ebook", false), 0);
        deletefile(data + "/boards/*.png");
        deleteonefile(data + "/Vimrano.ini");
        renamefile(data + "/boards/board001.png", data + "/boards/board002.png");
        writefile(root + "/elsewhere.txt", "written", false);
    } catch (const diskstopped&) {
        ADD_FAILURE() << "a write into the read-only folder stopped the program";
    }
    EXPECT_EQ(readfile(data + "/Vimrano.ini", true), "LANG=English\r\n");
    EXPECT_EQ(readfile(data + "/boards/board001.png", true), "picture");
    EXPECT_FALSE(exists("data/ebook"));
    EXPECT_FALSE(exists("data/boards/board001.pst"));
    EXPECT_FALSE(exists("data/boards/board002.png"));
    EXPECT_EQ(readfile(root + "/elsewhere.txt", true), "written");
}

// The temporary files of replaces cut short are cleared; everything else stays, a folder of
// such a name among them.
TEST_F(filesfixture, leftoversofreplacescutshortarecleared) {
    for (const char* name : {"Vimrano.ini.new~", ".currentboard.png.new.new~", ".currentboard.png.new", "notes~",
                             "board001.png", "x.new~.txt"})
        make(std::string("data/") + name);
    std::filesystem::create_directories(root + "/data/folder.new~");
    removeleftovers(root + "/data");
    std::set<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(root + "/data")) left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{".currentboard.png.new", "notes~", "board001.png", "x.new~.txt", "folder.new~"}));
}
