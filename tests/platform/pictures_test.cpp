#include <fstream>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "platform/pictures.h"
#include "support/bigpictures.h"
#include "support/tempfolder.h"

namespace {

struct pictures : ::testing::Test {
    tempfolder t;
    std::string at(const std::string& name) const { return (t.path / name).string(); }
};

bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8 && std::abs(a.blue() - b.blue()) < 8;
}

} // namespace

TEST_F(pictures, thebudgetisaboundedshareofthemachine) {
    // A 40-megapixel photograph always fits; a picture of 30000 x 30000 never does.
    EXPECT_GE(platform::picturebudget(), platform::picturebytes(QSize(7300, 5480)));
    EXPECT_LT(platform::picturebudget(), platform::picturebytes(QSize(30000, 30000)));
}

TEST_F(pictures, eachoutcomeofareading) {
    const QColor blue(30, 60, 200);
    ASSERT_TRUE(writeuniformjpeg(at("big.jpg"), 7300, 5480, blue));
    ASSERT_TRUE(writejpegdeclaring(at("huge.jpg"), 30000, 30000));
    std::ofstream(at("junk.jpg"), std::ios::binary) << "not a picture at all";
    std::ofstream(at("empty.png"), std::ios::binary) << "";
    struct row {
        const char* name;
        platform::picturestatus status;
        QSize ownsize;
    } rows[] = {
        {"big.jpg", platform::picturestatus::read, {7300, 5480}},
        {"huge.jpg", platform::picturestatus::toolarge, {30000, 30000}},
        {"junk.jpg", platform::picturestatus::undecodable, {}},
        {"empty.png", platform::picturestatus::undecodable, {}},
        {"missing.jpg", platform::picturestatus::unreadable, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::int64_t before = peakmemory();
        const platform::picturefile p = platform::readpicture(at(r.name));
        EXPECT_EQ(p.status, r.status);
        EXPECT_EQ(p.ok(), !p.image.isNull());
        if (r.ownsize.isValid()) {
            EXPECT_EQ(p.ownsize, r.ownsize);
        }
        if (p.ok()) {
            EXPECT_EQ(p.image.size(), r.ownsize);
            EXPECT_TRUE(near(p.image.pixelColor(7000, 5000), blue));
        }
        // Nothing near the declared size was ever allocated for a refused picture.
        if (r.status == platform::picturestatus::toolarge) {
            EXPECT_LT(peakmemory() - before, 256LL << 20);
        }
    }
}

TEST_F(pictures, ashownsizegivesexactlythatsize) {
    // Four quarters in four colours, so a scaled picture shows whether it is whole and upright.
    QImage image(1600, 1200, QImage::Format_RGB32);
    const QColor colours[4] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    {
        QPainter p(&image);
        for (int i = 0; i < 4; ++i) p.fillRect(800 * (i % 2), 600 * (i / 2), 800, 600, colours[i]);
    }
    ASSERT_TRUE(image.save(QString::fromStdString(at("quarters.jpg")), "JPG", 95));
    ASSERT_TRUE(image.save(QString::fromStdString(at("quarters.png")), "PNG"));
    struct row {
        const char* name;
        QSize wanted;
    } rows[] = {
        {"quarters.jpg", {400, 300}},                             // a quarter: decoded straight at that size
        {"quarters.jpg", {333, 777}},                             // out of proportion
        {"quarters.jpg", {3200, 2400}},                           // larger than the picture
        {"quarters.png", {400, 300}},   {"quarters.jpg", {0, 0}}, // a side of at least one pixel
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + " " + std::to_string(r.wanted.width()));
        QSize asked;
        const platform::picturefile p = platform::readpicture(at(r.name), [&](QSize own) {
            asked = own;
            return r.wanted;
        });
        ASSERT_TRUE(p.ok());
        EXPECT_EQ(asked, QSize(1600, 1200));
        EXPECT_EQ(p.ownsize, QSize(1600, 1200));
        const QSize size = r.wanted.expandedTo(QSize(1, 1));
        ASSERT_EQ(p.image.size(), size);
        if (size.width() < 4) continue;
        for (int i = 0; i < 4; ++i) {
            const int x = size.width() / 4 + size.width() / 2 * (i % 2),
                      y = size.height() / 4 + size.height() / 2 * (i / 2);
            EXPECT_TRUE(near(p.image.pixelColor(x, y), colours[i])) << i;
        }
    }
    // A wanted size beyond the budget is refused like a picture beyond it.
    const platform::picturefile p =
        platform::readpicture(at("quarters.jpg"), [](QSize) { return QSize(40000, 40000); });
    EXPECT_EQ(p.status, platform::picturestatus::toolarge);
}

TEST_F(pictures, apictureatitsownsizeisthedecoderspicturepixelforpixel) {
    // Read at their own size, large pictures are decoded into large images: what comes back
    // is the image library's own reading of the file, pixel for pixel, in every format kind
    // (colour and grey JPEG, PNG with transparency, a small picture), and it outlives copies.
    struct row {
        const char* name;
        int w, h;
        QImage::Format format;
    } rows[] = {
        {"colour.jpg", 1700, 1300, QImage::Format_RGB32},
        {"grey.jpg", 3000, 3000, QImage::Format_Grayscale8},
        {"clear.png", 1600, 1400, QImage::Format_ARGB32},
        {"small.jpg", 120, 90, QImage::Format_RGB32},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        QImage made(r.w, r.h, r.format);
        for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x)
                made.setPixel(x, y,
                              r.format == QImage::Format_Grayscale8
                                  ? uint((x * 7 + y * 3) & 0xFF)
                                  : qRgba(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF, (x + y) & 0xFF));
        ASSERT_TRUE(made.save(QString::fromStdString(at(r.name))));
        const QImage theirs(QString::fromStdString(at(r.name)));
        ASSERT_FALSE(theirs.isNull());
        QImage copy;
        {
            const platform::picturefile p = platform::readpicture(at(r.name));
            ASSERT_TRUE(p.ok());
            ASSERT_EQ(p.image.format(), theirs.format());
            ASSERT_EQ(p.image, theirs);
            copy = p.image;
        }
        copy.setPixel(0, 0, 0);
        EXPECT_EQ(copy.pixel(r.w - 1, r.h - 1), theirs.pixel(r.w - 1, r.h - 1));
    }
}

TEST_F(pictures, alargeimagehasthesizeandformataskedandcanbewrittenwhole) {
    for (const QSize size : {QSize(3000, 2000), QSize(10, 10), QSize(1, 3000000)}) {
        SCOPED_TRACE(size.width());
        QImage image = platform::largeimage(size.width(), size.height(), QImage::Format_RGB32);
        ASSERT_EQ(image.size(), size);
        EXPECT_EQ(image.format(), QImage::Format_RGB32);
        EXPECT_EQ(image.bytesPerLine(), size.width() * 4);
        image.fill(0xFF102030u);
        const QImage kept = image;
        image = QImage();
        EXPECT_EQ(kept.pixel(size.width() - 1, size.height() - 1), 0xFF102030u);
    }
    EXPECT_TRUE(platform::largeimage(0, 10, QImage::Format_RGB32).isNull());
}
