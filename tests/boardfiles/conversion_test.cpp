#include <filesystem>
#include <fstream>
#include <set>

#include <QImage>

#include <gtest/gtest.h>

#include "board/bitmaps.h"
#include "boardfiles/conversion.h"
#include "boardfiles/imagefiles.h"
#include "services/files.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "support/tempfolder.h"

namespace {

struct conversion : ::testing::Test {
    tempfolder t;
    std::vector<std::string> messages;
    int busy = 0;
    void SetUp() override {
        services::folders.boardsfolder = t.str() + "/";
        services::fileretry.fileretrypause = 1;
        services::fileretry.fileretries = 2;
        boardfiles::conversion = {};
        services::messages.showmessagehook = [this](int, const std::string& text, const std::string&) {
            messages.push_back(text);
            return true;
        };
        services::messages.showbusyhook = [this](bool on) { busy += on; };
    }
    void TearDown() override {
        services::messages.showmessagehook = nullptr;
        services::messages.showbusyhook = nullptr;
        services::fileretry = {};
        board::bitmaps = {};
    }
    void bmp(const std::string& name, int colour) {
        QImage image(30, 20, QImage::Format_RGB32);
        image.fill(QColor::fromRgb(colour));
        ASSERT_TRUE(image.save(QString::fromStdString(t.str() + "/" + name), "BMP"));
    }
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(t.path)) names.insert(e.path().filename().string());
        return names;
    }
};

} // namespace

TEST_F(conversion, oldslotfilesbecomepng) {
    bmp("board007.bmp", 0x123456);
    bmp("board007.tmb", 0x00FF00);
    bmp("currentboard.bmp", 0xFF0000);
    boardfiles::converttopng();
    EXPECT_EQ(files(), (std::set<std::string>{"board007.png", "board007.tmb.png", "currentboard.png"}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], services::langtext(194));
    platform::Surface back;
    ASSERT_TRUE(boardfiles::loadimage(back, t.str() + "/board007.tmb.png"));
    EXPECT_EQ(back.width(), 30);
    EXPECT_EQ(QImage(QString::fromStdString(t.str() + "/board007.png")).pixel(3, 3) & 0xFFFFFF, 0x123456u);
    EXPECT_EQ(board::bitmaps.ldpic.width(), 0);
    // A second start finds nothing more to do and says nothing.
    messages.clear();
    boardfiles::converttopng();
    EXPECT_TRUE(messages.empty());
}

TEST_F(conversion, anallpngfoldershowsnothing) {
    std::ofstream(t.path / "board001.png") << "x";
    std::ofstream(t.path / "board001.tmb.png") << "x";
    std::ofstream(t.path / "boardx.bmp") << "x"; // not a slot
    boardfiles::converttopng();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(busy, 0);
    EXPECT_EQ(files().size(), 3u);
}

TEST_F(conversion, unreadablefilesstay) {
    std::ofstream(t.path / "board002.bmp") << "not a picture";
    std::ofstream(t.path / "board002.tmb") << "not a picture";
    boardfiles::converttopng();
    EXPECT_EQ(files(), (std::set<std::string>{"board002.bmp", "board002.tmb.bmp"}));
    messages.clear();
    boardfiles::converttopng(); // the picture is tried again; the thumbnail is not looked at
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(files(), (std::set<std::string>{"board002.bmp", "board002.tmb.bmp"}));
}

TEST_F(conversion, thewindowcatchesupeverytenthfile) {
    for (int i = 0; i < 13; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "board%03d.bmp", i);
        bmp(name, 0);
    }
    for (int i = 0; i < 12; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "board%03d.tmb", i);
        bmp(name, 0);
    }
    boardfiles::converttopng();
    EXPECT_EQ(busy, 3); // at the start, after the 10th and after the 20th
    EXPECT_EQ(boardfiles::conversion.convertcount, 5);
    EXPECT_EQ(files().size(), 25u);
}
