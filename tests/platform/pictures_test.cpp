#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include <QImage>
#include <QPainter>
#include <QProcess>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/pictures.h"
#include "support/bigpictures.h"
#include "support/largepages.h"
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

// Where a picture's pixels lie: a board's picture (and any larger) starts on a large-page boundary
// in memory advised for large pages to its last byte, so that its first writing costs a fault per
// 2 MiB; a picture that fills only part of its last large page has that part in ordinary pages
// (advised up to the last whole one), and a small picture is an ordinary one. Seen as the kernel
// lists the process's memory.
TEST_F(pictures, aboardspictureliesinmemoryadvisedforlargepages) {
    using largepages::largepage;
    const struct {
        QSize size;
        std::uintptr_t advised; // bytes from the first pixel advised for large pages
        bool lastadvised;       // the last pixel's page too
    } rows[] = {
        {QSize(1920, 1080), 4 * largepage, true},  // 8,294,400 bytes: 99 % of four large pages
        {QSize(3840, 2160), 16 * largepage, true}, // 33,177,600 bytes
        {QSize(1366, 768), 2 * largepage, false},  // 4,196,352 bytes: 2 large pages and a bit
        {QSize(1024, 512), largepage, true},       // exactly one
        {QSize(100, 100), 0, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.size.width()) + " x " + std::to_string(r.size.height()));
        QImage image = platform::largeimage(r.size.width(), r.size.height(), QImage::Format_RGB32);
        ASSERT_EQ(image.size(), r.size);
        const uchar* first = image.constBits();
        const uchar* last = first + image.sizeInBytes() - 1;
        const largepages::mappingseen head = largepages::mappingat(first);
        ASSERT_TRUE(head.found);
        EXPECT_EQ(head.advised, r.advised > 0);
        if (r.advised > 0) {
            const auto from = reinterpret_cast<std::uintptr_t>(first);
            EXPECT_EQ(from % largepage, 0u);
            EXPECT_GE(head.end, from + r.advised);
            // What lies past the advised part, when the picture goes on there.
            if (!r.lastadvised) {
                EXPECT_FALSE(largepages::mappingat(first + r.advised).advised);
            }
        }
        EXPECT_EQ(largepages::mappingat(last).advised, r.lastadvised);
        // Written whole, it holds what was written.
        image.fill(0xFF102030u);
        EXPECT_EQ(image.pixel(r.size.width() - 1, r.size.height() - 1), 0xFF102030u);
    }
}

namespace {

// A GIF of 40 x 24 pixels in eight colours, as Tk's GIF writer made it (the image library has
// no GIF writer).
const unsigned char tkgif[] = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x28, 0x00, 0x18, 0x00, 0xb3, 0x00, 0x00, 0xd9, 0xd9, 0xd9,
    0x1e, 0xc8, 0x1e, 0xdc, 0xdc, 0x28, 0x1e, 0xa0, 0xa0, 0x0a, 0x0a, 0x0a, 0xf0, 0xf0, 0xf0, 0x8c,
    0x46, 0xc8, 0x1e, 0x1e, 0xc8, 0xc8, 0x1e, 0x1e, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x21, 0xf9, 0x04,
    0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x28, 0x00, 0x18, 0x00, 0x00, 0x04,
    0xfe, 0x30, 0x88, 0x21, 0xc8, 0x20, 0x25, 0x14, 0x53, 0xc7, 0x31, 0x12, 0x68, 0x20, 0xc7, 0x80,
    0x08, 0xa7, 0x71, 0x0d, 0x61, 0xa0, 0x0a, 0x46, 0x71, 0xa0, 0x5f, 0x70, 0xc8, 0x05, 0xa2, 0xad,
    0xc8, 0x56, 0x21, 0x96, 0x80, 0x45, 0x90, 0x23, 0xf6, 0x44, 0x40, 0xd8, 0x61, 0x68, 0x21, 0x8c,
    0x9c, 0xb7, 0x0b, 0xce, 0xf3, 0x34, 0x2c, 0x41, 0x39, 0xcb, 0xe9, 0x94, 0x11, 0x62, 0x29, 0x05,
    0xca, 0x68, 0xb3, 0x04, 0xcf, 0x3c, 0xe1, 0x5a, 0x58, 0x23, 0x61, 0x11, 0x48, 0x04, 0xcb, 0xed,
    0xc8, 0xae, 0x29, 0x9f, 0x2c, 0x14, 0x4c, 0x68, 0x7a, 0x1b, 0x61, 0x40, 0x24, 0x7c, 0x1f, 0x27,
    0x14, 0x72, 0x26, 0x64, 0x2a, 0x37, 0x57, 0x46, 0x4e, 0x21, 0x73, 0x80, 0x80, 0x84, 0x13, 0x74,
    0x23, 0x25, 0x33, 0x24, 0x2a, 0x50, 0x9b, 0x7c, 0x1a, 0x1c, 0x43, 0x26, 0x44, 0x54, 0x54, 0x5e,
    0x91, 0x6e, 0x20, 0x43, 0x19, 0x13, 0x30, 0x14, 0x2c, 0x3e, 0x6f, 0x18, 0x01, 0x81, 0x4b, 0x2d,
    0xaf, 0x68, 0x3d, 0x86, 0x5e, 0x8c, 0x8a, 0x38, 0x1c, 0x2f, 0x05, 0x59, 0x56, 0x9a, 0x5f, 0x42,
    0x8f, 0x39, 0x1f, 0x52, 0x37, 0x56, 0x04, 0x36, 0x45, 0x62, 0x17, 0x1f, 0x90, 0x61, 0x18, 0x85,
    0xc5, 0x94, 0x13, 0x35, 0x5a, 0x69, 0x20, 0x94, 0xc7, 0x2a, 0x99, 0x40, 0x1e, 0xcc, 0x93, 0x70,
    0x2b, 0x57, 0x4b, 0x24, 0x7d, 0x2c, 0x8a, 0xae, 0x68, 0x7e, 0x32, 0x50, 0x23, 0x94, 0x43, 0x4f,
    0x45, 0x58, 0x24, 0xaa, 0x60, 0xe9, 0x51, 0x02, 0xe8, 0x25, 0x40, 0xcb, 0x6c, 0x8c, 0xf9, 0x42,
    0x64, 0x07, 0xb2, 0x4b, 0x7b, 0xd2, 0x64, 0x08, 0xa3, 0x23, 0x8b, 0x3a, 0x83, 0x38, 0x74, 0x58,
    0x1a, 0x03, 0x6e, 0x93, 0x8e, 0x37, 0x97, 0x0a, 0x60, 0x93, 0x33, 0xa5, 0x4c, 0x09, 0x0d, 0x80,
    0x99, 0x2e, 0x54, 0x01, 0x99, 0xad, 0x5c, 0xc1, 0x42, 0xe8, 0xb0, 0xc1, 0xe8, 0xd0, 0xa8, 0xa1,
    0x98, 0x19, 0xbe, 0xcc, 0xa5, 0x6a, 0xe5, 0x61, 0x25, 0x37, 0x34, 0xbe, 0x6c, 0xdc, 0x62, 0x05,
    0x09, 0x4e, 0xa1, 0x23, 0x7b, 0x60, 0x02, 0x0c, 0x5a, 0x93, 0x0b, 0xb8, 0x0d, 0x2e, 0x5a, 0xac,
    0x9a, 0x56, 0xf3, 0x13, 0x82, 0x70, 0x29, 0x53, 0x09, 0x91, 0x28, 0x92, 0x64, 0x11, 0x19, 0x13,
    0x76, 0x00, 0x52, 0x78, 0x68, 0x8b, 0x91, 0x8c, 0xeb, 0x32, 0x79, 0x99, 0xea, 0xe8, 0x0d, 0x48,
    0x40, 0x50, 0xa2, 0xfc, 0x53, 0xf8, 0x12, 0x5b, 0x18, 0x23, 0x6f, 0xe9, 0x9d, 0x9b, 0x66, 0x65,
    0xc3, 0xc5, 0x47, 0x34, 0xa6, 0x39, 0x84, 0x84, 0x66, 0x94, 0x92, 0x35, 0xe3, 0x72, 0x14, 0x30,
    0x6b, 0x8f, 0x0e, 0x28, 0x80, 0x37, 0x9a, 0x79, 0x04, 0x91, 0xad, 0xae, 0x04, 0x19, 0x11, 0x00,
    0x00, 0x3b,};

std::string bytesof(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writebytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The bytes with a little-endian number put in at `at`.
std::string with32(std::string bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = char(value >> (8 * i) & 0xFF);
    return bytes;
}
std::string with16(std::string bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = char(value & 0xFF);
    bytes[at + 1] = char(value >> 8);
    return bytes;
}

// A colour no test picture holds, left in freed memory before each reading.
constexpr QRgb leftover = 0xFFABCDEF;

// Fills and frees pictures of the sizes and formats a reading allocates, so that memory the
// decoder leaves unwritten holds `leftover` (or its index in a picture with a colour table).
void primememory(QSize size) {
    for (const QSize s : {size, QSize(size.width(), size.height() * 2)})
        for (const QImage::Format f : {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_Indexed8}) {
            QImage prime(s, f);
            prime.fill(f == QImage::Format_Indexed8 ? 0xABu : leftover);
        }
}

} // namespace

// A file cut at a byte count, or whose header claims more than it holds, is read as far as it
// goes: the picture shows the file's own pixels and, where the file lacks them, one fixed fill
// (white; a GIF's transparent; the JPEG decoder's own grey), never memory left by an earlier
// picture; or it is refused. Whether the file was whole is told. The whole files come from the
// real encoders, the outcomes are those of the image library's decoders.
TEST_F(pictures, acutordamagedfileshowsonlyitsownpixels) {
    // Eight colours in diagonal bands, none of them white, black or the leftover colour.
    const QRgb colours[8] = {0xFFC81E1E, 0xFF1EC81E, 0xFF1E1EC8, 0xFFDCDC28,
                             0xFF8C46C8, 0xFF1EA0A0, 0xFF964B00, 0xFF5A5A5A};
    QImage made(120, 80, QImage::Format_RGB32);
    for (int y = 0; y < made.height(); ++y)
        for (int x = 0; x < made.width(); ++x) made.setPixel(x, y, colours[(x / 3 + y / 2) % 8]);
    QList<QRgb> table(std::begin(colours), std::end(colours));
    const QImage indexed = made.convertToFormat(QImage::Format_Indexed8, table);
    ASSERT_TRUE(made.save(QString::fromStdString(at("whole.bmp")), "BMP"));
    ASSERT_TRUE(indexed.save(QString::fromStdString(at("whole8.bmp")), "BMP"));
    ASSERT_TRUE(made.save(QString::fromStdString(at("whole.png")), "PNG"));
    ASSERT_TRUE(made.save(QString::fromStdString(at("whole.jpg")), "JPG", 90));
    writebytes(at("whole.gif"), std::string(reinterpret_cast<const char*>(tkgif), sizeof tkgif));

    enum class fill { white, transparent, decoders };
    struct row {
        const char* what;
        const char* source; // the whole file it is made from
        std::function<std::string(const std::string&)> damage;
        platform::picturestatus status;
        bool whole;      // told whole
        fill missing;    // what shows where the file lacks pixels
        bool owncolours; // every other pixel has a colour of the whole picture (false where the
                         // header makes the decoder read the file's bytes as other colours)
    };
    using st = platform::picturestatus;
    const auto cut = [](std::size_t n) { return [n](const std::string& b) { return b.substr(0, n); }; };
    const auto cutshort = [](std::size_t n) { return [n](const std::string& b) { return b.substr(0, b.size() - n); }; };
    const auto half = [](const std::string& b) { return b.substr(0, b.size() / 2); };
    const auto same = [](const std::string& b) { return b; };
    const row rows[] = {
        {"a whole BMP", "whole.bmp", same, st::read, true, fill::white, true},
        {"a BMP of 0 bytes", "whole.bmp", cut(0), st::undecodable, false, fill::white, true},
        {"a BMP cut in its header", "whole.bmp", cut(20), st::undecodable, false, fill::white, true},
        {"a BMP cut after its header", "whole.bmp", cut(54), st::undecodable, false, fill::white, true},
        {"a BMP cut to half", "whole.bmp", half, st::read, false, fill::white, true},
        {"a BMP short of its last byte", "whole.bmp", cutshort(1), st::read, false, fill::white, true},
        {"a BMP whose header doubles its height", "whole.bmp",
         [](const std::string& b) { return with32(b, 22, 160); }, st::read, false, fill::white, true},
        {"a BMP whose header says 32 bits for 24", "whole.bmp",
         [](const std::string& b) { return with16(b, 28, 32); }, st::read, false, fill::white, false},
        {"a BMP whose pixels start past its end", "whole.bmp",
         [](const std::string& b) { return with32(b, 10, 1 << 20); }, st::read, false, fill::white, true},
        {"a BMP of 8 bits cut to half", "whole8.bmp", half, st::read, false, fill::white, true},
        {"a whole PNG", "whole.png", same, st::read, true, fill::white, true},
        {"a PNG cut in its header", "whole.png", cut(20), st::undecodable, false, fill::white, true},
        {"a PNG cut to half", "whole.png", half, st::read, false, fill::white, true},
        {"a PNG short of its end chunk's last byte", "whole.png", cutshort(1), st::read, false, fill::white, true},
        {"a whole JPEG", "whole.jpg", same, st::read, true, fill::decoders, true},
        {"a JPEG cut in its tables", "whole.jpg", cut(100), st::undecodable, false, fill::decoders, true},
        {"a JPEG cut to half", "whole.jpg", half, st::read, false, fill::decoders, true},
        {"a JPEG short of its end marker's last byte", "whole.jpg", cutshort(1), st::read, false, fill::decoders, true},
        {"a whole GIF", "whole.gif", same, st::read, true, fill::transparent, true},
        {"a GIF cut in its header", "whole.gif", cut(10), st::undecodable, false, fill::transparent, true},
        {"a GIF cut to half", "whole.gif", half, st::read, false, fill::transparent, true},
        {"a GIF short of its trailer", "whole.gif", cutshort(1), st::read, false, fill::transparent, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const QImage wholeimage = QImage(QString::fromStdString(at(r.source))).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(wholeimage.isNull());
        writebytes(at("damaged"), r.damage(bytesof(at(r.source))));
        primememory(wholeimage.size());
        const platform::picturefile p = platform::readpicture(at("damaged"));
        EXPECT_EQ(p.status, r.status);
        EXPECT_EQ(p.whole, r.whole);
        if (!p.ok()) continue;
        // The colours the whole picture holds, from the image library's reading of the whole file.
        std::set<QRgb> own;
        for (int y = 0; y < wholeimage.height(); ++y)
            for (int x = 0; x < wholeimage.width(); ++x) own.insert(wholeimage.pixel(x, y));
        const QImage back = p.image.convertToFormat(QImage::Format_ARGB32);
        int foreign = 0, leftovers = 0;
        for (int y = 0; y < back.height(); ++y)
            for (int x = 0; x < back.width(); ++x) {
                const QRgb c = back.pixel(x, y);
                const bool filled = r.missing == fill::white ? c == 0xFFFFFFFFu : r.missing == fill::transparent && qAlpha(c) == 0;
                if (r.missing != fill::decoders && r.owncolours && !filled && !own.count(c)) ++foreign;
                if (near(QColor::fromRgb(c), QColor::fromRgb(leftover))) ++leftovers;
            }
        EXPECT_EQ(foreign, 0);
        EXPECT_EQ(leftovers, 0);
    }
}

namespace {

// Eight colours in diagonal bands, none of them white or black.
QImage bands(int w, int h) {
    const QRgb colours[8] = {0xFFC81E1E, 0xFF1EC81E, 0xFF1E1EC8, 0xFFDCDC28,
                             0xFF8C46C8, 0xFF1EA0A0, 0xFF964B00, 0xFF5A5A5A};
    QImage made(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) made.setPixel(x, y, colours[(x / 3 + y / 2) % 8]);
    return made;
}

// ImageMagick's encoder, for the formats the image library does not write: a run-length coded
// BMP ("bmp3:" with "-compress RLE") and a GIF.
bool magick(const std::string& from, const QStringList& options, const std::string& to) {
    QStringList args{QString::fromStdString(from)};
    args += options;
    args += QString::fromStdString(to);
    return QProcess::execute(QStringLiteral("/usr/bin/convert"), args) == 0;
}

// The files of one picture in each format the board files come in, made by real encoders.
struct madefiles {
    std::string bmp, png, jpg, gif, rle;
};

madefiles makeall(const std::string& folder, QSize size) {
    madefiles m{folder + "/made.bmp", folder + "/made.png", folder + "/made.jpg", folder + "/made.gif",
                folder + "/made.rle.bmp"};
    const QImage made = bands(size.width(), size.height());
    EXPECT_TRUE(made.save(QString::fromStdString(m.bmp), "BMP"));
    EXPECT_TRUE(made.save(QString::fromStdString(m.png), "PNG"));
    EXPECT_TRUE(made.save(QString::fromStdString(m.jpg), "JPG", 90));
    EXPECT_TRUE(magick(m.png, {}, m.gif));
    EXPECT_TRUE(magick(m.png, {"-type", "palette", "-compress", "RLE"}, "bmp3:" + m.rle));
    return m;
}

// Whether the picture shows, at every pixel, the whole picture's pixel or white; and how many
// are white where the whole picture is not.
struct comparison {
    int others = 0; // neither the whole picture's pixel nor white
    int white = 0;  // white where the whole picture has a colour
};
comparison compare(const QImage& image, const QImage& whole) {
    comparison c;
    const QImage a = image.convertToFormat(QImage::Format_RGB32), b = whole.convertToFormat(QImage::Format_RGB32);
    if (a.size() != b.size()) {
        c.others = -1;
        return c;
    }
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (p == q) continue;
            if (p == 0xFFFFFFFFu)
                ++c.white;
            else
                ++c.others;
        }
    return c;
}

} // namespace

// A file that changes while the reader reads it, cut short or copied over in place, at each of
// the reader's reads in turn: a picture told whole is the whole picture, pixel for pixel; one
// that lacks a part is never told whole. The change is made on the disk, between two reads.
TEST_F(pictures, afilechangedwhileitisreadisnevertoldwholewithapartmissing) {
    const madefiles m = makeall(t.path.string(), QSize(300, 200));
    const std::string other = at("other.bmp");
    ASSERT_TRUE(bands(300, 200).mirrored(true, true).save(QString::fromStdString(other), "BMP"));
    struct change {
        const char* what;
        std::function<void(const std::string&)> make;
    };
    const change changes[] = {
        {"cut to half", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), std::filesystem::file_size(p) / 2), 0); }},
        {"cut to its header", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 60), 0); }},
        {"copied over in place, a third written",
         [&](const std::string& p) {
             const std::string bytes = bytesof(other);
             std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 3);
         }},
    };
    for (const std::string& source : {m.bmp, m.png, m.jpg, m.gif, m.rle}) {
        const std::string bytes = bytesof(source);
        const QImage whole = platform::readpicture(source).image;
        ASSERT_FALSE(whole.isNull()) << source;
        for (const change& c : changes)
            for (int at = 1;; ++at) {
                SCOPED_TRACE(source + ", " + c.what + " after read " + std::to_string(at));
                writebytes(this->at("board.bmp"), bytes);
                bool changed = false;
                platform::picturereadhook = [&](int reads) {
                    if (reads != at) return;
                    c.make(this->at("board.bmp"));
                    changed = true;
                };
                const platform::picturefile p = platform::readpicture(this->at("board.bmp"));
                platform::picturereadhook = nullptr;
                if (!changed) break; // the reader made fewer reads
                if (!p.whole) continue;
                ASSERT_TRUE(p.ok());
                EXPECT_TRUE(p.image.convertToFormat(QImage::Format_RGB32) == whole.convertToFormat(QImage::Format_RGB32))
                    << "told whole, the picture lacks a part";
            }
    }
}

// Bytes after a picture's end mark are no part of it: the picture is whole. So is a run-length
// coded BMP that ends with its end mark, also when its header gives no size for its data.
TEST_F(pictures, bytesafterapicturesendmarkleaveitwhole) {
    const madefiles m = makeall(t.path.string(), QSize(120, 80));
    // A chunk after the end chunk, as a tool that appends its data may leave it.
    std::string chunk("\0\0\0\x04tEXtabcd\0\0\0\0", 16);
    const auto plus = [](std::string tail) { return [tail](const std::string& b) { return b + tail; }; };
    const auto noimagesize = [](const std::string& b) { return with32(b, 34, 0); };
    struct row {
        const char* what;
        std::string source;
        std::function<std::string(const std::string&)> change;
    } rows[] = {
        {"a PNG with a chunk after its end chunk", m.png, plus(chunk)},
        {"a PNG with zeros after it", m.png, plus(std::string(100, '\0'))},
        {"a JPEG with data after its end marker", m.jpg, plus("data after the picture")},
        {"a JPEG with zeros after it", m.jpg, plus(std::string(3, '\0'))},
        {"a GIF with data after its trailer", m.gif, plus("data after the picture")},
        {"a BMP with zeros after its rows", m.bmp, plus(std::string(7, '\0'))},
        {"a run-length BMP", m.rle, [](const std::string& b) { return b; }},
        {"a run-length BMP whose header gives no data size", m.rle, noimagesize},
        {"a run-length BMP with zeros after its end mark", m.rle, plus(std::string(64, '\0'))},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const QImage whole = platform::readpicture(r.source).image;
        ASSERT_FALSE(whole.isNull());
        writebytes(at("board"), r.change(bytesof(r.source)));
        const platform::picturefile p = platform::readpicture(at("board"));
        ASSERT_TRUE(p.ok());
        EXPECT_TRUE(p.whole);
        EXPECT_TRUE(p.image.convertToFormat(QImage::Format_RGB32) == whole.convertToFormat(QImage::Format_RGB32))
            << "the picture is not the whole one";
    }
}

namespace {

// The band picture as a run-length coded BMP of 4 bits a pixel, which no encoder at hand writes:
// each band's three pixels are one run of its colour, each row ends with its end-of-line mark
// and the picture with its end-of-picture mark.
std::string rle4bands(int w, int h) {
    const QImage made = bands(w, h);
    QList<QRgb> table;
    std::string data;
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; x += 3) {
            const QRgb c = made.pixel(x, y);
            int index = int(table.indexOf(c));
            if (index < 0) {
                index = int(table.size());
                table.push_back(c);
            }
            data += char(std::min(3, w - x));
            data += char(index << 4 | index);
        }
        data += std::string("\0\0", 2);
    }
    data += std::string("\0\1", 2);
    std::string head(14 + 40 + 16 * 4, '\0');
    head[0] = 'B';
    head[1] = 'M';
    head = with32(head, 2, std::uint32_t(head.size() + data.size()));
    head = with32(head, 10, std::uint32_t(head.size()));
    head = with32(head, 14, 40);
    head = with32(head, 18, std::uint32_t(w));
    head = with32(head, 22, std::uint32_t(h));
    head = with16(head, 26, 1);
    head = with16(head, 28, 4);
    head = with32(head, 30, 2); // run-length coded, 4 bits
    head = with32(head, 34, std::uint32_t(data.size()));
    head = with32(head, 46, 16);
    for (int i = 0; i < int(table.size()); ++i) head = with32(head, std::size_t(54 + 4 * i), table[i] & 0xFFFFFF);
    return head + data;
}

} // namespace

// What a cut run-length BMP or a cut GIF (without transparency) lacks is white, as in every
// other format: the picture shows the whole picture's pixels as far as the file goes, then white.
TEST_F(pictures, whatacutrunlengthbmporgiflacksiswhite) {
    const madefiles m = makeall(t.path.string(), QSize(120, 80));
    const std::string rle4 = at("made.rle4.bmp");
    writebytes(rle4, rle4bands(120, 80));
    // The image library reads it as the band picture.
    ASSERT_TRUE(QImage(QString::fromStdString(rle4)).convertToFormat(QImage::Format_RGB32) == bands(120, 80));
    struct row {
        const char* what;
        std::string source;
        double keep; // the share of the file kept
        QPoint missing; // a pixel the cut file lacks
    } rows[] = {
        {"a run-length BMP cut to half", m.rle, 0.5, {0, 0}},
        {"a run-length BMP cut in its last row", m.rle, 0.99, {119, 0}},
        {"a run-length BMP of 4 bits cut to half", rle4, 0.5, {0, 0}},
        {"a GIF cut to half", m.gif, 0.5, {119, 79}},
        {"a GIF cut near its end", m.gif, 0.9, {119, 79}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const QImage whole = platform::readpicture(r.source).image;
        ASSERT_FALSE(whole.isNull());
        const std::string bytes = bytesof(r.source);
        writebytes(at("cut"), bytes.substr(0, std::size_t(double(bytes.size()) * r.keep)));
        const platform::picturefile p = platform::readpicture(at("cut"));
        ASSERT_TRUE(p.ok());
        EXPECT_FALSE(p.whole);
        const comparison c = compare(p.image, whole);
        EXPECT_EQ(c.others, 0);
        EXPECT_GT(c.white, 0);
        EXPECT_EQ(p.image.pixel(r.missing), 0xFFFFFFFFu);
    }
}

// A small file whose fields claim far more than it holds is judged on what it holds: a PNG chunk
// that claims more bytes than the file has is never given to the decoder (what came before it
// still decodes), and a BMP whose header promises millions of pixels it lacks is refused as
// damaged. Nothing near the claim is ever allocated for either.
TEST_F(pictures, afilewhosefieldsclaimmorethanitholdsisjudgedonwhatitholds) {
    using st = platform::picturestatus;
    struct row {
        const char* what;
        std::string bytes;
        st status;
        bool decoded; // the picture's own pixels came out
    } rows[] = {
        {"a text chunk claiming 2^31 - 1 bytes after the pixels", claimingpng(false), st::read, true},
        {"a text chunk claiming 2^31 - 1 bytes before the pixels", claimingpng(true), st::undecodable, false},
        {"a BMP of 124 bytes claiming 8388608 x 19 at 1 bit", claimingbmp(40, 124), st::undecodable, false},
        {"a BMP of 810 bytes claiming 8388608 x 19 at 1 bit", claimingbmp(124, 810), st::undecodable, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_GE(r.bytes.size(), 124u);
        ASSERT_LE(r.bytes.size(), 810u);
        writebytes(at("claiming"), r.bytes);
        const std::int64_t before = startpeakmeasure();
        const platform::picturefile p = platform::readpicture(at("claiming"));
        if (before >= 0) {
            EXPECT_LT(peaksincestart() - before, 64LL << 20);
        }
        EXPECT_EQ(p.status, r.status);
        EXPECT_FALSE(p.whole);
        if (!r.decoded) continue;
        EXPECT_EQ(p.image.size(), QSize(8, 8));
        if (p.image.size() != QSize(8, 8)) continue;
        for (const QPoint at : {QPoint(0, 0), QPoint(7, 7)})
            EXPECT_EQ(p.image.pixelColor(at).rgb(), claimingpngcolour().rgb());
    }
}

// Every picture ends as 32 bits a pixel: a picture of fewer bits whose decoded image and its
// 32-bit copy would not fit the budget together is refused before it is decoded, even when its
// 32-bit copy alone would.
TEST_F(pictures, apictureanditsthirtytwobitcopyfitthebudgettogether) {
    const std::int64_t budget = platform::picturebudget();
    const int width = 16384;
    // 32 bits a pixel: nine tenths of the budget; with the 8-bit image beside it, more than all.
    const int height = int(budget * 9 / 10 / 4 / width);
    writebytes(at("runs.bmp"), runlengthbmp(width, height));
    const std::int64_t before = startpeakmeasure();
    const platform::picturefile p = platform::readpicture(at("runs.bmp"));
    EXPECT_EQ(p.status, platform::picturestatus::toolarge);
    EXPECT_EQ(p.ownsize, QSize(width, height));
    if (before >= 0) {
        EXPECT_LT(peaksincestart() - before, 64LL << 20);
    }
    // One of a third of that size is read whole, in its colours.
    writebytes(at("runs.bmp"), runlengthbmp(width, height / 3));
    const platform::picturefile q = platform::readpicture(at("runs.bmp"));
    ASSERT_TRUE(q.ok());
    EXPECT_TRUE(q.whole);
    EXPECT_EQ(q.image.pixel(width - 1, height / 3 - 1) & 0xFFFFFF, 0x1E50C8u);
}

namespace {

// The threads of this process that the toolkit's thread pools started.
int pooledthreads() {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        count += name == "Thread (pooled)";
    }
    return count;
}

// A picture of that size and format whose pixels all differ from their neighbours' (and, where
// the format has one, a colour table and partly transparent pixels).
QImage patterned(int width, int height, QImage::Format format) {
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba((x * 7 + y) % 256, (x + y * 13) % 256, (x * y) % 256, 40 + (x + y) % 216));
    return image.convertToFormat(format);
}

} // namespace

// Each format the decoders give comes to 32-bit RGB exactly as the toolkit's own conversion
// makes it, whether the picture is converted in one part, in several with a short last one,
// or a row at a time (a row wider than a part).
TEST(picturesconversion, eachformatcomesasthetoolkitsconversionmakesit) {
    const QImage::Format formats[] = {QImage::Format_Grayscale8,  QImage::Format_Indexed8, QImage::Format_Mono,
                                      QImage::Format_RGB888,      QImage::Format_ARGB32,   QImage::Format_RGB16,
                                      QImage::Format_Grayscale16, QImage::Format_RGBA64,   QImage::Format_RGB32};
    for (const QSize size : {QSize(40, 30), QSize(301, 517), QSize(70001, 3)}) {
        for (const QImage::Format format : formats) {
            SCOPED_TRACE(std::to_string(size.width()) + " wide, format " + std::to_string(int(format)));
            const QImage source = patterned(size.width(), size.height(), format);
            ASSERT_EQ(source.format(), format);
            const QImage converted = platform::rgb32(source);
            EXPECT_EQ(converted.format(), QImage::Format_RGB32);
            EXPECT_TRUE(converted == source.convertToFormat(QImage::Format_RGB32));
        }
    }
    EXPECT_TRUE(platform::rgb32(QImage()).isNull());
}

// A large grey page, the common scanned book page, is converted on the calling thread: no thread
// of the toolkit's pools starts, where the toolkit's own conversion starts them (the check sees
// them). A fresh process, so that no pooled thread of another test is counted.
TEST(picturesconversion, alargepictureisconvertedonthecallingthreadalone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QImage page(4000, 3000, QImage::Format_Grayscale8);
            page.fill(200);
            const QImage converted = platform::rgb32(page);
            if (converted.pixel(3999, 2999) != qRgb(200, 200, 200)) std::_Exit(3);
            if (pooledthreads() != 0) std::_Exit(1);
            const QImage theirs = page.convertToFormat(QImage::Format_RGB32);
            std::_Exit(theirs == converted && pooledthreads() > 0 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "")
        << "exit 1: the conversion started pooled threads; 2: the toolkit's own started none, or differs; 3: wrong pixels";
}
