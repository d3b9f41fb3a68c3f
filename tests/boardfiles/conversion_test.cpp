#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <QImage>

#include <gtest/gtest.h>

#include "board/bitmaps.h"
#include "boardfiles/conversion.h"
#include "boardfiles/imagefiles.h"
#include "process/endsignals.h"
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

namespace {

// The old slot files of a boards folder, each a picture of a colour of its own, and what each
// becomes.
struct oldboard {
    std::string old, converted;
    int colour;
};

std::string filebytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

// The end the system asks for during the conversion stops it after the file under way: every old
// file is then either as it was or gone beside its new picture, written whole, and the next start
// converts the rest. The end comes in a process of its own (the signal handlers belong to the
// whole process) at a chosen moment: as the conversion message shows, or while the n-th new file
// is written (the signal, or the system's kill that no handler sees, just before it takes its
// name).
TEST_F(conversion, anendstopsitbetweenfilesandthenextstartconvertstherest) {
    // The child works on this test's own folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    struct moment {
        const char* what;
        int signal;
        int atwrite;   // 0: as the message shows
        int converted; // the files converted before the end
    };
    // The current board is converted first, then the six boards, then the four thumbnails.
    const moment moments[] = {
        {"an end signal as the message shows", SIGTERM, 0, 0},
        {"an end signal as the current board is written", SIGTERM, 1, 1},
        {"an end signal as the fourth file is written", SIGTERM, 4, 4},
        {"an end signal as a thumbnail is written", SIGTERM, 9, 9},
        {"a kill as the first thumbnail is written", SIGKILL, 8, 7},
    };
    for (const moment& m : moments) {
        SCOPED_TRACE(m.what);
        for (const auto& e : std::filesystem::directory_iterator(t.path)) std::filesystem::remove(e.path());
        std::vector<oldboard> olds{{"currentboard.bmp", "currentboard.png", 0x102030}};
        for (int i = 1; i <= 6; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "board%03d", i * 7);
            olds.push_back({std::string(name) + ".bmp", std::string(name) + ".png", 0x203040 + i * 0x010101});
        }
        for (int i = 1; i <= 4; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "board%03d", i * 7);
            olds.push_back({std::string(name) + ".tmb", std::string(name) + ".tmb.png", 0x405060 + i * 0x010101});
        }
        std::map<std::string, std::string> before;
        for (const oldboard& o : olds) {
            bmp(o.old, o.colour);
            before[o.old] = filebytes(t.path / o.old);
        }
        const auto endnow = [&] { ::kill(::getpid(), m.signal); };
        const auto endat = [&] {
            if (m.signal != SIGKILL) process::catchendsignals();
            int writes = 0;
            services::filecalls.rename = [&](const char* from, const char* to) {
                if (++writes == m.atwrite) endnow();
                return ::rename(from, to);
            };
            services::messages.showmessagehook = [&](int, const std::string&, const std::string&) {
                if (m.atwrite == 0) endnow();
                return true;
            };
            boardfiles::converttopng();
            std::_Exit(0);
        };
        if (m.signal == SIGKILL)
            EXPECT_EXIT(endat(), ::testing::KilledBySignal(SIGKILL), "");
        else
            EXPECT_EXIT(endat(), ::testing::ExitedWithCode(0), "");
        // Each old file as it was, or its new picture whole and the old one gone.
        int converted = 0;
        for (const oldboard& o : olds) {
            const bool old = std::filesystem::exists(t.path / o.old);
            const bool now = std::filesystem::exists(t.path / o.converted);
            if (old) {
                EXPECT_EQ(filebytes(t.path / o.old), before[o.old]) << o.old;
                EXPECT_FALSE(now) << o.converted << " beside its old file";
                continue;
            }
            ++converted;
            EXPECT_TRUE(now) << o.old << " gone without its new picture";
            const QImage back(QString::fromStdString((t.path / o.converted).string()), "PNG");
            EXPECT_EQ(back.size(), QSize(30, 20)) << o.converted;
            if (!back.isNull()) {
                EXPECT_EQ(back.pixel(29, 19) & 0xFFFFFF, unsigned(o.colour)) << o.converted;
            }
        }
        EXPECT_EQ(converted, m.converted);
        // The next start converts the rest: nothing of the old files is left.
        boardfiles::converttopng();
        std::set<std::string> all;
        for (const oldboard& o : olds) all.insert(o.converted);
        EXPECT_EQ(files(), all);
        for (const oldboard& o : olds) {
            const QImage back(QString::fromStdString((t.path / o.converted).string()), "PNG");
            EXPECT_FALSE(back.isNull()) << o.converted;
            if (!back.isNull()) {
                EXPECT_EQ(back.pixel(0, 0) & 0xFFFFFF, unsigned(o.colour)) << o.converted;
            }
        }
    }
}
