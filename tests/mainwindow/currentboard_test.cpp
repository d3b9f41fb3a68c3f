#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "board/bitmaps.h"
#include "boardfiles/imagefiles.h"
#include "mainwindow/currentboard.h"
#include "services/files.h"
#include "services/globals.h"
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
