#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <gtest/gtest.h>

#include "boardfiles/imagefiles.h"
#include "platform/pictures.h"
#include "services/files.h"
#include "support/bigpictures.h"
#include "support/tempfolder.h"

namespace {

struct imagefiles : ::testing::Test {
    tempfolder t;
    void SetUp() override {
        services::fileretry = {};
        services::fileretry.fileretries = 3;
        services::fileretry.fileretrypause = 1;
    }
    void TearDown() override {
        services::fileretry = {};
        services::filecalls = {};
    }
    std::string at(const std::string& name) const { return (t.path / name).string(); }
    static platform::Surface drawing() {
        platform::Surface s(40, 30);
        s.box(5, 5, 20, 10, 0xFF0000, true);
        s.setpixel(39, 29, 0x00FF00);
        return s;
    }
    static std::string format(const std::string& path) {
        return QImageReader(QString::fromStdString(path)).format().toStdString();
    }
};

std::string bytesof(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

TEST_F(imagefiles, formatfollowsthelastextension) {
    const platform::Surface s = drawing();
    struct row {
        const char* name;
        const char* format;
    };
    for (const row r : {row{"board001.tmb.png", "png"}, row{"X.JPG", "jpeg"}, row{"x.jpeg", "jpeg"},
                        row{"x.jpe", "jpeg"}, row{"x.jfif", "jpeg"}, row{"x.BMP", "bmp"}}) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(boardfiles::saveimage(s, at(r.name), 85));
        EXPECT_EQ(format(at(r.name)), r.format);
    }
    // PNG keeps every pixel; the box reads back at its own size.
    platform::Surface back;
    ASSERT_TRUE(boardfiles::loadimage(back, at("board001.tmb.png")));
    ASSERT_EQ(back.width(), 40);
    ASSERT_EQ(back.height(), 30);
    EXPECT_EQ(back.point(10, 10), 0xFF0000);
    EXPECT_EQ(back.point(39, 29), 0x00FF00);
    EXPECT_EQ(back.point(0, 0), 0xFFFFFF);
}

TEST_F(imagefiles, jpegqualityisused) {
    platform::Surface s(200, 200);
    for (int i = 0; i < 200; i += 3) s.line(0, i, 199, 199 - i, (i * 4567) & 0xFFFFFF);
    ASSERT_TRUE(boardfiles::saveimage(s, at("low.jpg"), 5));
    ASSERT_TRUE(boardfiles::saveimage(s, at("high.jpg"), 95));
    EXPECT_LT(std::filesystem::file_size(at("low.jpg")), std::filesystem::file_size(at("high.jpg")));
    // PNG ignores the quality: the same bytes whatever is passed.
    ASSERT_TRUE(boardfiles::saveimage(s, at("a.png"), 5));
    ASSERT_TRUE(boardfiles::saveimage(s, at("b.png"), 95));
    EXPECT_EQ(bytesof(at("a.png")), bytesof(at("b.png")));
}

TEST_F(imagefiles, unknownextensionsandnamesfail) {
    const platform::Surface s = drawing();
    services::fileretry.fileretries = 16;
    services::fileretry.fileretrypause = 10;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(boardfiles::saveimage(s, at("x.abc"), 85));
    const auto tried = std::chrono::steady_clock::now() - start;
    EXPECT_GE(tried, std::chrono::milliseconds(150)); // every try waited
    // No writer for GIF pictures: refused like any unknown extension.
    services::fileretry.fileretries = 2;
    EXPECT_FALSE(boardfiles::saveimage(s, at("x.gif"), 85));
    services::fileretry.fileretries = 16;
    services::fileretry.fileretrypause = 1000; // a try would take seconds: refused before any
    EXPECT_FALSE(boardfiles::saveimage(s, at("x"), 85));
    EXPECT_FALSE(boardfiles::saveimage(s, at("dir.d/x"), 85));
    for (const char* n : {"x.abc", "x.gif", "x", "dir.d/x"}) EXPECT_FALSE(std::filesystem::exists(at(n))) << n;
}

TEST_F(imagefiles, missingfoldersaremade) {
    ASSERT_TRUE(boardfiles::saveimage(drawing(), at("new/deeper/p.png"), 85));
    EXPECT_TRUE(std::filesystem::exists(at("new/deeper/p.png")));
    // A folder that cannot be made (a file stands in its place): refused at once.
    std::ofstream(at("plain")) << "x";
    EXPECT_FALSE(boardfiles::saveimage(drawing(), at("plain/p.png"), 85));
}

TEST_F(imagefiles, afailedsavekeepstheoldfile) {
    ASSERT_TRUE(boardfiles::saveimage(drawing(), at("keep.png"), 85));
    const std::string before = bytesof(at("keep.png"));
    int calls = 0;
    services::filecalls.rename = [&](const char*, const char*) {
        ++calls;
        errno = ENOSPC;
        return -1;
    };
    platform::Surface other(10, 10, 0x123456);
    EXPECT_FALSE(boardfiles::saveimage(other, at("keep.png"), 85));
    EXPECT_GT(calls, 0);
    services::filecalls = {};
    EXPECT_EQ(bytesof(at("keep.png")), before);
    for (const auto& e : std::filesystem::directory_iterator(t.path))
        EXPECT_EQ(e.path().filename(), "keep.png"); // no temporary file left behind
}

TEST_F(imagefiles, loadfailureemptiesthebox) {
    platform::Surface box(50, 50);
    EXPECT_FALSE(boardfiles::loadimage(box, at("missing.png")));
    EXPECT_EQ(box.width(), 0);
    EXPECT_EQ(box.height(), 0);
    std::ofstream(at("bad.png")) << "not a picture";
    box = platform::Surface(5, 5);
    EXPECT_FALSE(boardfiles::loadimage(box, at("bad.png")));
    EXPECT_EQ(box.width(), 0);
}

// Only what could not be read is tried again: a slot picture read whole that does not decode
// (a broken file, a text under a picture's name) fails at once instead of costing every try.
TEST_F(imagefiles, onlyunreadfilesaretriedagain) {
    std::ofstream(at("bad.png")) << "not a picture";
    ASSERT_TRUE(boardfiles::saveimage(drawing(), at("good.png"), 85));
    struct row {
        const char* name;
        bool loaded;
        int tries;
    };
    for (const row& r : {row{"bad.png", false, 1}, row{"good.png", true, 1}, row{"missing.png", false, 3}}) {
        SCOPED_TRACE(r.name);
        platform::Surface box;
        EXPECT_EQ(boardfiles::loadimage(box, at(r.name)), r.loaded);
        EXPECT_EQ(boardfiles::pictureread.tries, r.tries);
    }
}

TEST_F(imagefiles, transparencyislaidonwhite) {
    QImage a(4, 2, QImage::Format_ARGB32);
    a.fill(Qt::transparent);
    a.setPixel(1, 1, qRgba(255, 0, 0, 255));
    ASSERT_TRUE(a.save(QString::fromStdString(at("alpha.png"))));
    platform::Surface box;
    ASSERT_TRUE(boardfiles::loadimage(box, at("alpha.png")));
    EXPECT_EQ(box.point(0, 0), 0xFFFFFF);
    EXPECT_EQ(box.point(1, 1), 0x0000FF); // red in the program's colour numbers
}

// Every covering from none to full, in 8 and 16 bits a channel, gives what painting the picture
// over white gives.
TEST_F(imagefiles, partlycoveringpixelsblendwithwhiteaspaintingdoes) {
    QImage source(256, 3, QImage::Format_ARGB32);
    for (int x = 0; x < 256; ++x) {
        source.setPixel(x, 0, qRgba(200, 100, 50, x));
        source.setPixel(x, 1, qRgba(0, 0, 0, x));
        source.setPixel(x, 2, qRgba(x, 255 - x, (x * 7) & 255, 255 - x));
    }
    struct row {
        const char* name;
        QImage::Format format;
    };
    for (const row r : {row{"a8.png", QImage::Format_ARGB32}, row{"a16.png", QImage::Format_RGBA64}}) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(source.convertToFormat(r.format).save(QString::fromStdString(at(r.name))));
        QImage painted(source.size(), QImage::Format_RGB32);
        painted.fill(Qt::white);
        QPainter(&painted).drawImage(0, 0, QImage(QString::fromStdString(at(r.name))));
        platform::Surface box;
        ASSERT_TRUE(boardfiles::loadimage(box, at(r.name)));
        int differing = 0;
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x) {
                const QRgb p = painted.pixel(x, y);
                differing += box.point(x, y) != qRed(p) + 256 * qGreen(p) + 65536 * qBlue(p);
            }
        EXPECT_EQ(differing, 0);
    }
}

// A picture with transparency is laid on white where it lies: loading it holds its pixels once,
// not a second board-format copy beside them, so the largest picture the budget lets in stays
// within the budget.
TEST_F(imagefiles, atransparentpictureislaidonwhitewhereitlies) {
    constexpr int side = 8192;
    const std::int64_t pixels = std::int64_t(side) * side * 4;
    {
        // Made in mapped memory, which is given back whole when the picture goes.
        QImage big = platform::largeimage(side, side, QImage::Format_ARGB32);
        ASSERT_FALSE(big.isNull());
        big.fill(qRgba(200, 100, 50, 128));
        ASSERT_TRUE(big.save(QString::fromStdString(at("big.png"))));
    }
    const std::int64_t before = startpeakmeasure();
    if (before < 0) GTEST_SKIP() << "the system does not reset the peak memory";
    platform::Surface box;
    ASSERT_TRUE(boardfiles::loadimage(box, at("big.png")));
    const std::int64_t extra = peaksincestart() - before;
    EXPECT_LE(extra, pixels + pixels / 8) << extra / (1 << 20) << " MiB for " << pixels / (1 << 20) << " MiB of pixels";
    ASSERT_EQ(box.width(), side);
    ASSERT_EQ(box.height(), side);
    // Half covering: as painting the colour over white gives it (red in the program's low byte).
    QImage white(1, 1, QImage::Format_RGB32);
    white.fill(Qt::white);
    QPainter(&white).fillRect(0, 0, 1, 1, QColor(200, 100, 50, 128));
    const QRgb painted = white.pixel(0, 0);
    const int blended = qRed(painted) + 256 * qGreen(painted) + 65536 * qBlue(painted);
    for (const QPoint p : {QPoint(0, 0), QPoint(side - 1, side - 1), QPoint(1234, 5678)})
        EXPECT_EQ(box.point(p.x(), p.y()), blended) << p.x() << ", " << p.y();
}

// The small files whose fields claim far more than they hold cost the board little: each load
// holds far less than a picture of the claimed size at any moment, and a picture of fewer bits
// than the board's is never held beside its 32-bit copy past the budget.
TEST_F(imagefiles, asmallfilethatclaimsahugepicturecostslittle) {
    struct row {
        const char* what;
        std::string bytes;
        bool loads;
    } rows[] = {
        {"a PNG whose text chunk claims 2^31 - 1 bytes", claimingpng(true), false},
        {"a PNG whose last chunk claims 2^31 - 1 bytes", claimingpng(false), true},
        {"a BMP of 124 bytes claiming 8388608 x 19 at 1 bit", claimingbmp(40, 124), false},
        {"a BMP of 810 bytes claiming 8388608 x 19 at 1 bit", claimingbmp(124, 810), false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::ofstream(at("claiming.png"), std::ios::binary) << r.bytes;
        const std::int64_t before = startpeakmeasure();
        if (before < 0) GTEST_SKIP() << "the system does not reset the peak memory";
        platform::Surface box;
        EXPECT_EQ(boardfiles::loadimage(box, at("claiming.png")), r.loads);
        const std::int64_t extra = peaksincestart() - before;
        EXPECT_LT(extra, 400LL << 20) << extra / (1 << 20) << " MiB";
        if (r.loads) {
            EXPECT_EQ(box.width(), 8);
        }
    }
    // A run-length picture of 8 bits whose 32-bit copy alone takes nine tenths of the budget.
    const std::int64_t budget = platform::picturebudget();
    const int width = 16384, height = int(budget * 9 / 10 / 4 / width);
    std::ofstream(at("runs.bmp"), std::ios::binary) << runlengthbmp(width, height);
    const std::int64_t before = startpeakmeasure();
    platform::Surface box;
    boardfiles::loadimage(box, at("runs.bmp"));
    const std::int64_t extra = peaksincestart() - before;
    EXPECT_LE(extra, budget) << extra / (1 << 20) << " MiB";
}

// A reading begun early gives what loadimage gives, for a whole picture, one cut short, bytes that
// hold no picture and a name that holds no file, whether it is taken at once or once it is done.
TEST_F(imagefiles, anearlyreadinggiveswhatloadimagegives) {
    const platform::Surface s = drawing();
    ASSERT_TRUE(boardfiles::saveimage(s, at("whole.png"), 85));
    const std::string bytes = bytesof(at("whole.png"));
    std::ofstream(at("short.png"), std::ios::binary) << bytes.substr(0, bytes.size() * 2 / 3);
    std::ofstream(at("text.png"), std::ios::binary) << "no picture here";
    for (const char* name : {"whole.png", "short.png", "text.png", "missing.png"}) {
        for (const bool later : {false, true}) {
            SCOPED_TRACE(std::string(name) + (later ? ", taken once done" : ", taken at once"));
            platform::Surface loaded, early;
            bool loadedwhole = true, earlywhole = true;
            const bool loadedread = boardfiles::loadimage(loaded, at(name), nullptr, &loadedwhole);
            const auto loadedfailure = boardfiles::pictureread.failed;
            boardfiles::earlyimage reading(at(name));
            EXPECT_EQ(reading.filename(), at(name));
            if (later) std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_EQ(reading.take(early, &earlywhole), loadedread);
            EXPECT_EQ(boardfiles::pictureread.failed, loadedfailure);
            EXPECT_EQ(earlywhole, loadedwhole);
            EXPECT_EQ(early.image(), loaded.image());
        }
    }
}
