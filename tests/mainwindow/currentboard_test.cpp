#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "board/bitmaps.h"
#include "board/input.h"
#include "board/selection.h"
#include "boardfiles/boardpair.h"
#include "boardfiles/imagefiles.h"
#include "mainwindow/currentboard.h"
#include "services/files.h"
#include "services/globals.h"
#include "services/settings.h"
#include "support/freshboard.h"
#include "support/tempfolder.h"

namespace {

// The board's hooks left by other fixtures point at windows that are gone: none here.
void clearboardhooks() {
    board::vulleegpapierhook = nullptr;
    board::host.dropselectionhook = nullptr;
    board::host.redrawinstrumenthook = nullptr;
    board::host.refreshpapierhook = nullptr;
    board::host.paperkindshownhook = nullptr;
    board::host.placescrollbuttonshook = nullptr;
    board::host.movepapierhook = nullptr;
}

struct currentboard : ::testing::Test {
    tempfolder t;
    void SetUp() override {
        clearboardhooks();
        services::folders.datafolder = t.str();
        services::folders.boardsfolder = t.str() + "/boards/";
        std::filesystem::create_directories(t.path / "boards");
        services::measures.boardwidth = 60;
        services::measures.boardheight = 40;
        board::bitmaps = {};
        board::sizeboard();
        board::newboard();
    }
    void TearDown() override {
        clearboardhooks();
        freeboardbitmaps();
        board::bitmaps = {};
        services::folders.paperlist.clear();
    }
    std::string side() const {
        std::ifstream in(t.path / "boards" / "currentboard.pst", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

} // namespace

TEST_F(currentboard, inkandkindcomeback) {
    board::bitmaps.zonderruitjes.box(10, 10, 20, 20, 0x0000FF, true);
    board::bitmaps.paperkind = 5;
    mainwindow::savecurrentboard();
    EXPECT_EQ(side(), "5\r\n");
    board::bitmaps.paperkind = 0;
    board::newboard();
    mainwindow::loadcurrentboard();
    EXPECT_EQ(board::bitmaps.paperkind, 5);
    EXPECT_EQ(board::bitmaps.zonderruitjes.point(15, 15), 0x0000FF);
    EXPECT_EQ(board::bitmaps.papier.point(15, 15), 0x0000FF); // the ink lies over the paper
    EXPECT_EQ(board::bitmaps.zonderruitjes.point(30, 30), 0xFFFFFF);
    EXPECT_EQ(board::bitmaps.ldpic.width(), 0);
}

TEST_F(currentboard, custompapersbyname) {
    services::folders.paperlist = std::string("A.png") + '\0' + "B.png" + '\0';
    board::bitmaps.paperkind = 14;
    mainwindow::savecurrentboard();
    EXPECT_EQ(side(), "14\r\nB.png\r\n");
    services::folders.paperlist = std::string("B.png") + '\0';
    mainwindow::loadcurrentboard();
    EXPECT_EQ(board::bitmaps.paperkind, 13);
    // One paper only: no name line, and the kind reads back as the blank paper.
    services::folders.paperlist = std::string("A.png") + '\0';
    board::bitmaps.paperkind = 14;
    mainwindow::savecurrentboard();
    EXPECT_EQ(side(), "14\r\n");
    mainwindow::loadcurrentboard();
    EXPECT_EQ(board::bitmaps.paperkind, 0);
}

TEST_F(currentboard, smallerpicturefillsthetopleft) {
    platform::Surface small(10, 8, 0x00FF00);
    ASSERT_TRUE(boardfiles::saveimage(small, services::folders.boardsfolder + "currentboard.png", 85));
    board::bitmaps.zonderruitjes.fill(0x000000);
    mainwindow::loadcurrentboard();
    EXPECT_EQ(board::bitmaps.zonderruitjes.point(9, 7), 0x00FF00);
    EXPECT_EQ(board::bitmaps.zonderruitjes.point(10, 7), 0xFFFFFF);
    EXPECT_EQ(board::bitmaps.paperkind, 0); // no side file: kind 0
}

TEST_F(currentboard, nopicturereadsnothing) {
    std::ofstream(t.path / "boards" / "currentboard.pst") << "7\r\n";
    board::bitmaps.paperkind = 3;
    board::bitmaps.zonderruitjes.setpixel(1, 1, 0);
    mainwindow::loadcurrentboard();
    EXPECT_EQ(board::bitmaps.paperkind, 3);
    EXPECT_EQ(board::bitmaps.zonderruitjes.point(1, 1), 0);
}

TEST_F(currentboard, unreadablepictureleavestheboarderased) {
    std::ofstream(t.path / "boards" / "currentboard.png") << "garbage";
    std::ofstream(t.path / "boards" / "currentboard.pst") << "4\r\n";
    services::fileretry.fileretrypause = 1;
    board::bitmaps.zonderruitjes.setpixel(1, 1, 0);
    mainwindow::loadcurrentboard();
    services::fileretry = {};
    EXPECT_EQ(board::bitmaps.paperkind, 4);
    EXPECT_EQ(board::bitmaps.zonderruitjes.point(1, 1), 0xFFFFFF);
}

namespace {

// The files' contents as they stand on the disk ("" for a missing file).
std::string filetext(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

// While the program runs, the housekeeping tick writes the board and the settings when they
// changed, and only then: never during a gesture, never the same board twice.
TEST_F(currentboard, runningboardandsettingsarekeptonthedisk) {
    services::resetsettings();
    mainwindow::boardkeeper keeper;
    keeper.baseline();
    const auto png = t.path / "boards" / "currentboard.png";
    const auto ini = t.path / services::settingsname;
    struct step {
        const char* what;
        std::function<void()> change;
        bool written;     // a write starts on this tick
        bool boardonfile; // the board on file is the board in memory afterwards
    };
    const std::vector<step> steps = {
        {"nothing changed since the start", [] {}, false, false},
        {"a stroke under way", [] {
             board::input.boarddown = true;
             board::bitmaps.zonderruitjes.box(1, 1, 5, 5, 0x0000FF, true);
         }, false, false},
        {"the stroke ended", [] { board::input.boarddown = false; }, true, true},
        {"the same board again", [] {}, false, true},
        {"a floating selection", [] {
             board::sel.floating = true;
             board::bitmaps.zonderruitjes.box(30, 10, 35, 15, 0x00FF00, true);
         }, false, false},
        {"the selection dropped", [] { board::sel.floating = false; }, true, true},
        {"another paper only", [] { board::bitmaps.paperkind = 4; }, true, true},
        {"a setting only", [] { services::putsetting("geomode", 2); }, true, true},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        EXPECT_EQ(keeper.tick(), s.written);
        keeper.finish();
        if (!s.boardonfile) continue;
        platform::Surface back;
        ASSERT_TRUE(boardfiles::loadimage(back, png.string()));
        EXPECT_EQ(back.image(), board::bitmaps.zonderruitjes.image().convertToFormat(back.image().format()));
        EXPECT_EQ(side(), std::to_string(board::bitmaps.paperkind) + "\r\n");
    }
    EXPECT_EQ(filetext(ini), services::settingsfiletext());
    EXPECT_NE(filetext(ini).find("GEOMODE=2"), std::string::npos);
    services::resetsettings();
}

// The tick takes its picture and returns: the board may be drawn on while the picture is being
// written, and what is written is the board as it stood at the tick.
TEST_F(currentboard, drawingwhileawriteisunderway) {
    services::resetsettings();
    mainwindow::boardkeeper keeper;
    keeper.baseline();
    board::bitmaps.zonderruitjes.box(1, 1, 5, 5, 0x0000FF, true);
    ASSERT_TRUE(keeper.tick());
    for (int x = 10; x < 50; ++x) board::bitmaps.zonderruitjes.setpixel(x, 20, 0x00FF00);
    keeper.finish();
    platform::Surface back;
    ASSERT_TRUE(boardfiles::loadimage(back, (t.path / "boards" / "currentboard.png").string()));
    EXPECT_EQ(back.point(3, 3), 0x0000FF);
    EXPECT_EQ(back.point(20, 20), 0xFFFFFF);
    // The next tick writes the line drawn meanwhile.
    EXPECT_TRUE(keeper.tick());
    keeper.finish();
    ASSERT_TRUE(boardfiles::loadimage(back, (t.path / "boards" / "currentboard.png").string()));
    EXPECT_EQ(back.point(20, 20), 0x00FF00);
    services::resetsettings();
}

// A write of the board cut short is settled at the next start: before the new picture took
// its place the old board comes back whole, after it the new board with its own paper.
TEST_F(currentboard, acutshortwriteissettledatthestart) {
    board::bitmaps.zonderruitjes.box(1, 1, 5, 5, 0x0000FF, true);
    board::bitmaps.paperkind = 2;
    mainwindow::savecurrentboard();
    const auto boards = t.path / "boards";
    const std::string stem = services::folders.boardsfolder + "currentboard";
    // Before: both new files wait, the old pair stands.
    std::ofstream(boardfiles::pendingpath(stem + ".png")) << "half a picture";
    std::ofstream(boardfiles::pendingpath(stem + ".pst")) << "7\r\n";
    board::newboard();
    mainwindow::loadcurrentboard();
    EXPECT_EQ(board::bitmaps.paperkind, 2);
    EXPECT_EQ(board::bitmaps.zonderruitjes.point(3, 3), 0x0000FF);
    EXPECT_FALSE(std::filesystem::exists(boardfiles::pendingpath(stem + ".png")));
    EXPECT_FALSE(std::filesystem::exists(boardfiles::pendingpath(stem + ".pst")));
    // After: the new picture stands, its side file waits.
    std::ofstream(boardfiles::pendingpath(stem + ".pst")) << "6\r\n";
    mainwindow::loadcurrentboard();
    EXPECT_EQ(board::bitmaps.paperkind, 6);
    EXPECT_EQ(side(), "6\r\n");
    EXPECT_FALSE(std::filesystem::exists(boardfiles::pendingpath(stem + ".pst")));
}
