// The button pictures of the icon store: every index the store holds has its SVG picture of
// the design size, renders to a picture that is not blank at scale 1 and 2, and its pressed,
// disabled and alternative looks differ from the normal one the way a user can see. A contact
// sheet of the whole set is written for a reviewer.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct iconentry {
    int index;
    int size; // design size in pixels, square
};

// The indexes the icon store holds, with their design sizes.
std::vector<iconentry> storeindexes() {
    std::vector<iconentry> out;
    const std::vector<int> big = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 11, 13, 14, 15, 16, 17, 19, 20,
                                  21, 22, 23, 37, 38, 39, 40, 41, 42, 48, 49, 50, 51, 53, 54, 55, 56, 57};
    const std::vector<int> small = {9,  12, 18, 24, 25, 26, 27, 28, 29, 30, 31, 32,
                                    33, 34, 35, 36, 43, 44, 45, 46, 47, 52, 60};
    for (int n : big) {
        out.push_back({n, 36});
        out.push_back({n + 100, 36});
    }
    for (int n : small) {
        out.push_back({n, 24});
        out.push_back({n + 100, 24});
    }
    for (int n : {161, 162, 202, 217, 302, 402, 502, 602, 702}) out.push_back({n, 36});
    for (int n : {244, 245, 246, 247}) out.push_back({n, 24});
    std::sort(out.begin(), out.end(), [](const iconentry& a, const iconentry& b) { return a.index < b.index; });
    return out;
}

QString iconpath(int index) { return QStringLiteral(":/icons/icon-%1.svg").arg(index, 3, 10, QChar('0')); }

QImage render(const QString& path, QSize size, qreal scale) {
    QSvgRenderer renderer(path);
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size) * scale));
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

int colourdistance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

struct inkstats {
    double opaque = 0;      // share of pixels with alpha above 200
    double transparent = 0; // share of pixels with alpha below 30
    double ink = 0;         // share of pixels far from the plate colour
    QRgb plate = 0;         // the most common colour of a ring just inside the button's edge
    int maxsaturation = 0;  // largest max - min channel over opaque pixels
};

// The plate is read from a ring 3.5 to 6 forty-eighths of the size inside the edge, where
// the pictures keep mostly clear of the plate's border.
inkstats measure(const QImage& image) {
    inkstats s;
    std::map<QRgb, int> ring;
    const int w = image.width(), h = image.height();
    const int lo = (w * 35 + 479) / 480, hi = w * 6 / 48;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb p = image.pixel(x, y);
            const int edge = std::min({x, y, w - 1 - x, h - 1 - y});
            if (qAlpha(p) > 200) {
                s.opaque += 1;
                const int most = std::max({qRed(p), qGreen(p), qBlue(p)});
                const int least = std::min({qRed(p), qGreen(p), qBlue(p)});
                s.maxsaturation = std::max(s.maxsaturation, most - least);
                if (edge >= lo && edge <= hi) ring[p]++;
            } else if (qAlpha(p) < 30) {
                s.transparent += 1;
            }
        }
    int best = 0;
    for (const auto& [colour, n] : ring)
        if (n > best) best = n, s.plate = colour;
    double far = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) > 200 && colourdistance(p, s.plate) > 90) far += 1;
        }
    const double total = double(w) * h;
    s.ink = far / total;
    s.opaque /= total;
    s.transparent /= total;
    return s;
}

int luminance(QRgb p) { return (qRed(p) * 299 + qGreen(p) * 587 + qBlue(p) * 114) / 1000; }

// Mean colour distance per pixel of two pictures of the same size.
double meandifference(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) sum += colourdistance(a.pixel(x, y), b.pixel(x, y));
    return sum / (double(a.width()) * a.height());
}

TEST(iconstore, everyindexisthereatitssizeandnotblank) {
    for (const iconentry& e : storeindexes()) {
        SCOPED_TRACE("icon " + std::to_string(e.index));
        const QString path = iconpath(e.index);
        ASSERT_TRUE(QFile::exists(path));
        QSvgRenderer renderer(path);
        ASSERT_TRUE(renderer.isValid());
        EXPECT_EQ(renderer.defaultSize(), QSize(e.size, e.size));
        for (qreal scale : {1.0, 2.0}) {
            SCOPED_TRACE("scale " + std::to_string(scale));
            const QImage image = render(path, QSize(e.size, e.size), scale);
            const inkstats s = measure(image);
            EXPECT_GT(s.opaque, 0.80) << "the plate covers the button";
            EXPECT_GT(s.transparent, 0.0) << "rounded corners let the panel show";
            EXPECT_GT(s.ink, 0.05) << "a picture stands out from the plate";
        }
    }
}

TEST(iconstore, holdsnoforeignfiles) {
    std::set<QString> expected;
    for (const iconentry& e : storeindexes()) expected.insert(QFileInfo(iconpath(e.index)).fileName());
    for (const char* name : {"stempel.svg", "stempel-1.svg", "hourglass.svg"}) expected.insert(name);
    const QStringList present = QDir(":/icons").entryList(QDir::Files);
    EXPECT_EQ(std::set<QString>(present.begin(), present.end()), expected);
}

enum class look { pressed, disabled, otherkind };

struct pairing {
    int normal;
    int other;
    look kind;
};

std::vector<pairing> pairings() {
    std::vector<pairing> out;
    for (const iconentry& e : storeindexes())
        if (e.index < 100 && e.index != 44 && e.index != 45 && e.index != 46 && e.index != 47)
            out.push_back({e.index, e.index + 100, look::pressed});
    // The rotate and flip buttons show Tag + 100 x state: 0 disabled, 1 enabled, 2 pressed.
    for (int n = 44; n <= 47; ++n) {
        out.push_back({n + 100, n + 200, look::pressed});
        out.push_back({n + 100, n, look::disabled});
    }
    for (int n : {202, 402, 602}) out.push_back({n, n + 100, look::pressed});
    out.push_back({162, 161, look::pressed});
    out.push_back({17, 217, look::disabled});
    // The four kinds of the instrument look different from each other.
    out.push_back({2, 202, look::otherkind});
    out.push_back({2, 402, look::otherkind});
    out.push_back({2, 602, look::otherkind});
    out.push_back({202, 402, look::otherkind});
    out.push_back({202, 602, look::otherkind});
    out.push_back({402, 602, look::otherkind});
    return out;
}

TEST(iconstore, pressedanddisabledlooksdifferclearly) {
    std::map<int, int> sizes;
    for (const iconentry& e : storeindexes()) sizes[e.index] = e.size;
    for (const pairing& p : pairings()) {
        SCOPED_TRACE("icons " + std::to_string(p.normal) + " and " + std::to_string(p.other));
        ASSERT_EQ(sizes[p.normal], sizes[p.other]);
        const QSize size(sizes[p.normal], sizes[p.normal]);
        const QImage a = render(iconpath(p.normal), size, 1);
        const QImage b = render(iconpath(p.other), size, 1);
        const inkstats sa = measure(a), sb = measure(b);
        switch (p.kind) {
        case look::pressed:
            // The pressed look turns light and dark round (a dark plate with light ink), so
            // on average a pixel changes by more than a quarter of the colour range.
            EXPECT_GT(meandifference(a, b), 200);
            break;
        case look::disabled:
            EXPECT_GT(meandifference(a, b), 20);
            EXPECT_LE(sb.maxsaturation, 48) << "a disabled look is grey";
            EXPECT_GT(sa.maxsaturation, 48) << "the enabled look has colour";
            break;
        case look::otherkind: EXPECT_GT(meandifference(a, b), 40); break;
        }
    }
}

TEST(iconstore, placebarstamps) {
    QImage faces[2];
    const char* names[2] = {":/icons/stempel.svg", ":/icons/stempel-1.svg"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        QSvgRenderer renderer(QString::fromLatin1(names[i]));
        ASSERT_TRUE(renderer.isValid());
        EXPECT_EQ(renderer.defaultSize(), QSize(26, 88));
        faces[i] = render(names[i], QSize(26, 88), 1);
        // The bar takes its colour from the pixel at (1, 1): it must be a solid colour.
        EXPECT_EQ(qAlpha(faces[i].pixel(1, 1)), 255);
        const inkstats s = measure(faces[i]);
        EXPECT_GT(s.opaque, 0.99);
        EXPECT_GT(s.ink, 0.10);
    }
    EXPECT_GT(meandifference(faces[0], faces[1]), 100);
    EXPECT_GT(luminance(faces[0].pixel(1, 1)) - luminance(faces[1].pixel(1, 1)), 100);
}

TEST(iconstore, hourglassisblackonwhite) {
    QSvgRenderer renderer(QStringLiteral(":/icons/hourglass.svg"));
    ASSERT_TRUE(renderer.isValid());
    EXPECT_EQ(renderer.defaultSize(), QSize(298, 550));
    const QImage image = render(":/icons/hourglass.svg", QSize(298, 550), 1);
    double white = 0, black = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            ASSERT_EQ(qAlpha(p), 255);
            if ((p & 0xFFFFFF) == 0xFFFFFF) white += 1;
            if ((p & 0xFFFFFF) == 0) black += 1;
        }
    const double total = 298.0 * 550.0;
    // The white is keyed out on the screen, so the corners and the glass must be pure white.
    EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(image.pixel(149, 120) & 0xFFFFFF, 0xFFFFFFu) << "the upper glass is see-through above the sand";
    EXPECT_EQ(image.pixel(149, 275) & 0xFFFFFF, 0u) << "the neck of the glass is black";
    EXPECT_GT(white / total, 0.30);
    EXPECT_GT(black / total, 0.20);
}

// All pictures on one sheet, families side by side (n, n + 100, n + 200, ...), each at twice
// and at its own size, on the control panel's colour.
TEST(iconstore, contactsheet) {
    const char* folder = std::getenv("VIMRANO_SCREENS");
    const QString dir = folder ? QString::fromLocal8Bit(folder) : QDir::tempPath();
    QDir().mkpath(dir);

    std::map<int, int> sizes;
    for (const iconentry& e : storeindexes()) sizes[e.index] = e.size;
    std::vector<int> order;
    for (int base = 0; base < 100; ++base)
        for (int n = base; n < 800; n += 100)
            if (sizes.count(n)) order.push_back(n);
    ASSERT_EQ(order.size(), sizes.size());

    const int cellw = 118, cellh = 100, columns = 12;
    const int rows = int(order.size() + columns - 1) / columns;
    const int extraw = 300;
    QImage sheet(columns * cellw + extraw, std::max(rows * cellh + 20, 640), QImage::Format_RGB32);
    sheet.fill(QColor(180, 186, 204));
    QPainter painter(&sheet);
    QFont font("DejaVu Sans");
    font.setPixelSize(13);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(57, 48, 114));
    for (size_t i = 0; i < order.size(); ++i) {
        const int n = order[i], size = sizes[n];
        const int x = int(i % columns) * cellw + 10, y = int(i / columns) * cellh + 10;
        QSvgRenderer renderer(iconpath(n));
        renderer.render(&painter, QRectF(x, y, size * 2, size * 2));
        renderer.render(&painter, QRectF(x + 78, y, size, size));
        painter.drawText(QRect(x, y + 74, 100, 18), Qt::AlignLeft, QString::number(n));
    }
    const int ex = columns * cellw + 10;
    QSvgRenderer(QStringLiteral(":/icons/stempel.svg")).render(&painter, QRectF(ex, 10, 26, 88));
    QSvgRenderer(QStringLiteral(":/icons/stempel-1.svg")).render(&painter, QRectF(ex + 40, 10, 26, 88));
    QSvgRenderer(QStringLiteral(":/icons/stempel.svg")).render(&painter, QRectF(ex + 80, 10, 52, 176));
    painter.drawText(QRect(ex, 192, 200, 18), Qt::AlignLeft, "stempel, stempel-1");
    QSvgRenderer(QStringLiteral(":/icons/hourglass.svg")).render(&painter, QRectF(ex, 220, 149, 275));
    painter.drawText(QRect(ex, 500, 200, 18), Qt::AlignLeft, "hourglass");
    painter.end();
    const QString file = dir + "/icons-contact-sheet.png";
    ASSERT_TRUE(sheet.save(file));
    EXPECT_TRUE(QFile::exists(file));
}

} // namespace
