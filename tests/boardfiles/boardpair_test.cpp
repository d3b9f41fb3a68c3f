#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "boardfiles/boardpair.h"
#include "services/files.h"
#include "support/freshstate.h"
#include "support/removabledisk.h"
#include "support/tempfolder.h"

namespace fs = std::filesystem;

namespace {

// A slot of the gallery holding an old board, a file of the user's elsewhere that a planted
// link points at, and a count of the renames that reach each name.
struct boardpairfixture : ::testing::Test {
    tempfolder t;
    std::string stem, png, pst, newpng, newpst, precious;
    std::map<std::string, int> renamesto;
    void SetUp() override {
        freshstate();
        services::fileretry.fileretrypause = 1;
        // Each row of a table starts on a clean folder.
        for (const char* folder : {"boards", "mine"}) fs::remove_all(t.path / folder);
        fs::create_directories(t.path / "boards");
        fs::create_directories(t.path / "mine");
        stem = t.str() + "/boards/board001";
        png = stem + ".png";
        pst = stem + ".pst";
        newpng = boardfiles::pendingpath(png);
        newpst = boardfiles::pendingpath(pst);
        precious = t.str() + "/mine/precious.txt";
        put(png, "old picture");
        put(pst, "3\r\nold\r\n");
        put(stem + ".tmb.png", "old thumbnail");
        put(precious, "precious");
        renamesto.clear();
        services::filecalls.rename = [this](const char* from, const char* to) {
            ++renamesto[to];
            return ::rename(from, to);
        };
    }
    void TearDown() override { freshstate(); }
    static void put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // What stands at a name: "none", "folder", "link", or a regular file's text.
    static std::string at(const std::string& path) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) return "none";
        if (S_ISDIR(st.st_mode)) return "folder";
        if (S_ISLNK(st.st_mode)) return "link";
        if (!S_ISREG(st.st_mode)) return "other";
        return read(path);
    }
    // Where a write keeps the old picture until the side file has followed.
    std::string oldpng() const { return t.str() + "/boards/.board001.png.old"; }
    int write() { return boardfiles::writeboardpair(stem, QByteArray("new picture"), "5\r\nnew\r\n"); }
};

// Damage a hand (or another program) did beside a pair, and what a write of the pair then
// does: the new pair or the old one stands whole, and no file elsewhere is touched.
TEST_F(boardpairfixture, damagedpairsarewrittenwholeorkeptwhole) {
    struct row {
        const char* name;
        std::function<void(boardpairfixture&)> damage;
        bool written;           // the write reports success
        const char* leftover;   // a name of the user's that must stay ("" for none)
        const char* keptinside; // a file inside that name that must stay
    };
    const row rows[] = {
        {"link at the side file's hidden name",
         [](boardpairfixture& f) { fs::create_symlink(f.precious, f.newpst); }, true, "", ""},
        {"link at the picture's hidden name",
         [](boardpairfixture& f) { fs::create_symlink(f.precious, f.newpng); }, true, "", ""},
        {"dangling link at the side file's hidden name",
         [](boardpairfixture& f) { fs::create_symlink(f.t.str() + "/mine/made.txt", f.newpst); }, true, "", ""},
        {"fifo at the side file's hidden name",
         [](boardpairfixture& f) { ASSERT_EQ(mkfifo(f.newpst.c_str(), 0600), 0); }, true, "", ""},
        {"empty folder at the picture's hidden name",
         [](boardpairfixture& f) { fs::create_directory(f.newpng); }, true, "", ""},
        {"empty folder at the side file's hidden name",
         [](boardpairfixture& f) { fs::create_directory(f.newpst); }, true, "", ""},
        {"folder with a file at the picture's hidden name",
         [](boardpairfixture& f) {
             fs::create_directory(f.newpng);
             put(f.newpng + "/inside.txt", "kept");
         },
         false, "hidden picture", "inside.txt"},
        {"folder with a file at the side file's hidden name",
         [](boardpairfixture& f) {
             fs::create_directory(f.newpst);
             put(f.newpst + "/inside.txt", "kept");
         },
         false, "hidden side", "inside.txt"},
        {"folder where the side file belongs",
         [](boardpairfixture& f) {
             fs::remove(f.pst);
             fs::create_directory(f.pst);
             put(f.pst + "/inside.txt", "kept");
         },
         false, "side", "inside.txt"},
        {"empty folder where the side file belongs",
         [](boardpairfixture& f) {
             fs::remove(f.pst);
             fs::create_directory(f.pst);
         },
         false, "side", ""},
        {"folder where the picture belongs",
         [](boardpairfixture& f) {
             fs::remove(f.png);
             fs::create_directory(f.png);
             put(f.png + "/inside.txt", "kept");
         },
         false, "picture", "inside.txt"},
        {"link where the side file belongs",
         [](boardpairfixture& f) {
             fs::remove(f.pst);
             fs::create_symlink(f.precious, f.pst);
         },
         true, "", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        TearDown();
        SetUp();
        r.damage(*this);
        const std::string pngbefore = at(png), pstbefore = at(pst);
        renamesto.clear();
        EXPECT_EQ(write() == 0, r.written);
        EXPECT_EQ(read(precious), "precious");
        EXPECT_FALSE(fs::exists(t.path / "mine" / "made.txt"));
        if (r.written) {
            EXPECT_EQ(at(png), "new picture");
            EXPECT_EQ(at(pst), "5\r\nnew\r\n");
        } else {
            // The old pair stands as it was, its thumbnail too.
            EXPECT_EQ(at(png), pngbefore);
            EXPECT_EQ(at(pst), pstbefore);
            EXPECT_EQ(at(stem + ".tmb.png"), "old thumbnail");
        }
        // Nothing of the write waits under a hidden name, and a folder of the user's keeps
        // what it holds.
        const std::string leftover = r.leftover;
        const std::map<std::string, std::string> places = {
            {"hidden picture", newpng}, {"hidden side", newpst}, {"side", pst}, {"picture", png}};
        for (const auto& [what, path] : places) {
            if (what == leftover) {
                EXPECT_EQ(at(path), "folder") << what;
            } else if (what.rfind("hidden", 0) == 0) {
                EXPECT_EQ(at(path), "none") << what;
            }
        }
        if (*r.keptinside) {
            EXPECT_EQ(read(places.at(leftover) + "/" + r.keptinside), "kept");
        }
        // A failure that no retry can mend is not tried again.
        for (const auto& [to, count] : renamesto) EXPECT_LE(count, 1) << to;
    }
}

// Settling alone (the gallery reads a page) moves only a regular file into the pair; a link
// or a folder at a hidden name never takes the side file's place, so a later caption save
// cannot write through it.
TEST_F(boardpairfixture, settlingmovesonlyaregularfile) {
    struct row {
        const char* name;
        std::function<void(boardpairfixture&)> damage;
        const char* side;       // the side file after settling
        const char* hiddenside; // what stays at the side file's hidden name
    };
    const row rows[] = {
        {"link at the side file's hidden name",
         [](boardpairfixture& f) { fs::create_symlink(f.precious, f.newpst); }, "3\r\nold\r\n", "none"},
        {"link at the picture's hidden name, a side file waiting",
         [](boardpairfixture& f) {
             fs::create_symlink(f.precious, f.newpng);
             put(f.newpst, "6\r\nwaiting\r\n");
         },
         "6\r\nwaiting\r\n", "none"},
        {"empty folder at the side file's hidden name",
         [](boardpairfixture& f) { fs::create_directory(f.newpst); }, "3\r\nold\r\n", "none"},
        {"folder with a file at the side file's hidden name",
         [](boardpairfixture& f) {
             fs::create_directory(f.newpst);
             put(f.newpst + "/inside.txt", "kept");
         },
         "3\r\nold\r\n", "folder"},
        {"a side file waiting", [](boardpairfixture& f) { put(f.newpst, "6\r\nwaiting\r\n"); }, "6\r\nwaiting\r\n",
         "none"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        TearDown();
        SetUp();
        r.damage(*this);
        boardfiles::settleboardpair(stem);
        EXPECT_EQ(at(pst), r.side);
        EXPECT_EQ(at(newpst), r.hiddenside);
        EXPECT_EQ(at(newpng), "none");
        EXPECT_EQ(at(png), "old picture");
        // The caption is saved as the gallery saves it.
        services::writefile(pst, "3\r\ncaption\r\n", true);
        EXPECT_EQ(read(precious), "precious");
        EXPECT_EQ(at(pst), "3\r\ncaption\r\n");
        if (std::string(r.hiddenside) == "folder") {
            EXPECT_EQ(read(newpst + "/inside.txt"), "kept");
        }
    }
}

// A write keeps the old picture under a second hidden name until the side file has followed.
// Whatever moment a write was cut at, settling leaves one whole pair and never a picture
// older than the one in place.
TEST_F(boardpairfixture, settlingusesthekeptoldpictureonlytoundoawrite) {
    struct row {
        const char* name;
        std::function<void(boardpairfixture&)> cut;
        const char* picture;
        const char* side;
    };
    const row rows[] = {
        {"before the moment, the old picture kept",
         [](boardpairfixture& f) {
             put(f.newpng, "new picture");
             put(f.newpst, "5\r\nnew\r\n");
             fs::create_hard_link(f.png, f.oldpng());
         },
         "old picture", "3\r\nold\r\n"},
        {"after the moment, the side file waiting",
         [](boardpairfixture& f) {
             fs::create_hard_link(f.png, f.oldpng());
             put(f.png, "new picture");
             put(f.newpst, "5\r\nnew\r\n");
         },
         "new picture", "5\r\nnew\r\n"},
        {"while the old picture comes back",
         [](boardpairfixture& f) {
             put(f.oldpng(), "old picture");
             put(f.png, "new picture");
             fs::create_hard_link(f.png, f.newpng);
             put(f.newpst, "5\r\nnew\r\n");
         },
         "old picture", "3\r\nold\r\n"},
        {"after the side file followed",
         [](boardpairfixture& f) {
             put(f.oldpng(), "old picture");
             put(f.png, "new picture");
             put(f.pst, "5\r\nnew\r\n");
         },
         "new picture", "5\r\nnew\r\n"},
        {"after the moment, the side file kept out by a folder",
         [](boardpairfixture& f) {
             put(f.oldpng(), "old picture");
             put(f.png, "new picture");
             put(f.newpst, "5\r\nnew\r\n");
             fs::remove(f.pst);
             fs::create_directory(f.pst);
             put(f.pst + "/inside.txt", "kept");
         },
         "new picture", "folder"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        TearDown();
        SetUp();
        r.cut(*this);
        boardfiles::settleboardpair(stem);
        EXPECT_EQ(at(png), r.picture);
        EXPECT_EQ(at(pst), r.side);
        EXPECT_EQ(at(newpng), "none");
        EXPECT_EQ(at(oldpng()), "none");
        // A write that follows is cut at its moment (or refused): the picture in place stays.
        const std::string picture = at(png);
        services::filecalls.rename = [this](const char* from, const char* to) -> int {
            if (to == png) throw std::runtime_error("cut");
            return ::rename(from, to);
        };
        try {
            write();
        } catch (const std::runtime_error&) {
        }
        services::filecalls = {};
        boardfiles::settleboardpair(stem);
        EXPECT_EQ(at(png), picture);
    }
}

// When the side file cannot take its place after the picture took its own, the write fails
// and the old picture comes back: the pair is never left half new.
TEST_F(boardpairfixture, asidefilethatcannottakeitsplacebringstheoldpictureback) {
    for (const int cause : {EIO, EPERM}) {
        SCOPED_TRACE(std::strerror(cause));
        TearDown();
        SetUp();
        services::filecalls.rename = [this, cause](const char* from, const char* to) {
            ++renamesto[to];
            if (to == pst) {
                errno = cause;
                return -1;
            }
            return ::rename(from, to);
        };
        EXPECT_NE(write(), 0);
        EXPECT_EQ(at(png), "old picture");
        EXPECT_EQ(at(pst), "3\r\nold\r\n");
        EXPECT_EQ(at(newpng), "none");
        EXPECT_EQ(at(newpst), "none");
        // A later settling finds nothing to complete.
        boardfiles::settleboardpair(stem);
        EXPECT_EQ(at(png), "old picture");
        EXPECT_EQ(at(pst), "3\r\nold\r\n");
        EXPECT_EQ(renamesto[pst], cause == EIO ? services::fileretry.fileretries : 1);
        for (const auto& entry : fs::directory_iterator(t.path / "boards")) {
            EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
        }
    }
}

} // namespace

// A board pair on a stick (FAT32, exFAT, NTFS as Debian mounts them), where no second name of a
// file can be made and no permission kept: the first write makes the pair, the next replaces
// it whole, and nothing waits beside it.
TEST(boardpaironastick, writtenandreplacedwhole) {
    freshstate();
    services::fileretry.fileretrypause = 1;
    for (const auto kind : {removabledisk::fat32, removabledisk::exfat, removabledisk::ntfs}) {
        SCOPED_TRACE(removabledisk::name(kind));
        removabledisk stick(kind);
        if (!stick.missing.empty()) GTEST_SKIP() << "a removable drive cannot be tried here: " << stick.missing;
        const std::string boards = stick.mountpoint + "/Vimrano/boards";
        std::filesystem::create_directories(boards);
        const std::string stem = boards + "/board001";
        for (const char* round : {"first", "second"}) {
            SCOPED_TRACE(round);
            EXPECT_EQ(boardfiles::writeboardpair(stem, QByteArray(round) + " picture", std::string(round) + " side"), 0);
            boardfiles::settleboardpair(stem);
            std::ifstream png(stem + ".png", std::ios::binary), pst(stem + ".pst", std::ios::binary);
            std::stringstream p, q;
            p << png.rdbuf();
            q << pst.rdbuf();
            EXPECT_EQ(p.str(), std::string(round) + " picture");
            EXPECT_EQ(q.str(), std::string(round) + " side");
            std::vector<std::string> names;
            for (const auto& e : std::filesystem::directory_iterator(boards)) names.push_back(e.path().filename().string());
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, (std::vector<std::string>{"board001.png", "board001.pst"}));
        }
    }
    freshstate();
}
