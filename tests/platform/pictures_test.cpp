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
