// The paper backgrounds on a 1920 x 1080 board with the size unit 800: margins, frame, school
// name, the ruling of every kind, and the user's pictures from the paper folder.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <QBuffer>
#include <QColor>
#include <QCryptographicHash>
#include <QFont>
#include <QImage>
#include <gtest/gtest.h>
#include <unistd.h>

#include "board/bitmaps.h"
#include "board/papers.h"
#include "board/pool.h"
#include "platform/boardcanvas.h"
#include "platform/surface.h"
#include "services/files.h"
#include "services/globals.h"
#include "services/numtext.h"
#include "support/tempfolder.h"

#include "support/screens.h"
#include "support/freshstate.h"

using namespace board;
using platform::Surface;
using platform::white;

namespace {

constexpr int W = 1920, H = 1080;

class Papers : public ::testing::Test {
protected:
    void SetUp() override {
        freshstate();
        services::measures.boardwidth = W;
        services::measures.boardheight = H;
        platform::logicaldpi = 96;
        installpapers();
        build(0); // as at start-up: the first paper of a run is blank
    }
    void TearDown() override {
        freshstate();
        vulleegpapierhook = nullptr;
    }
    static const Surface& build(int kind) {
        bitmaps.paperkind = kind;
        vulleegpapierhook();
        return pooled(bitmaps.paperdc);
    }
};

// A part of a paper, enlarged pixel for pixel, for a reviewer to read the small lettering.
void screenshotpart(const Surface& s, int x, int y, int w, int h, int scale, const std::string& name) {
    const char* dir = std::getenv("VIMRANO_SCREENS");
    if (!dir) return;
    std::filesystem::create_directories(dir);
    s.snapshot()
        .copy(x, y, w, h)
        .scaled(w * scale, h * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .save(QString::fromStdString(std::string(dir) + "/" + name));
}

QByteArray digest(const Surface& s) {
    QCryptographicHash h(QCryptographicHash::Sha1);
    std::vector<std::uint32_t> row(std::size_t(s.width()));
    for (int y = 0; y < s.height(); ++y) {
        const std::uint32_t* p = s.scanline(y);
        for (int x = 0; x < s.width(); ++x) row[std::size_t(x)] = p[x] & 0xFFFFFFu;
        h.addData(
            QByteArrayView(reinterpret_cast<const char*>(row.data()), qsizetype(row.size() * sizeof(std::uint32_t))));
    }
    return h.result();
}

// Pixels of one colour inside a rectangle, both corners included.
int countcolour(const Surface& s, int x1, int y1, int x2, int y2, int colour) {
    int n = 0;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) n += s.point(x, y) == colour;
    return n;
}

// Pixels other than white outside the frame (the margins).
int inkinmargins(const Surface& s, int ox, int oy) {
    return (ox * H - countcolour(s, 0, 0, ox - 1, H - 1, white)) +
           (ox * H - countcolour(s, W - ox, 0, W - 1, H - 1, white)) +
           (oy * W - countcolour(s, 0, 0, W - 1, oy - 1, white)) +
           (oy * W - countcolour(s, 0, H - oy, W - 1, H - 1, white));
}

struct probe {
    int x, y, colour;
};

void expectpixels(const Surface& s, const std::vector<probe>& probes, const char* what) {
    for (const probe& p : probes)
        EXPECT_EQ(s.point(p.x, p.y), p.colour) << what << " at (" << p.x << ", " << p.y << ")";
}

} // namespace

TEST_F(Papers, BlankPaperHasItsMarginAndFrame) {
    const Surface& s = build(0);
    ASSERT_EQ(s.width(), W);
    ASSERT_EQ(s.height(), H);
    EXPECT_EQ(bitmaps.ldpic.width(), 0); // the scratch picture is given back
    EXPECT_EQ(bitmaps.gridoriginx, 16);
    EXPECT_EQ(bitmaps.gridoriginy, 16);
    EXPECT_EQ(bitmaps.gridunitx, 170);
    EXPECT_EQ(bitmaps.gridunity, 170);
    // The frame: 2 pixels of RGB(200, 200, 255) from (16, 16) to (W - 17, H - 17).
    EXPECT_EQ(paperblue, QColor(200, 200, 255).red() + 256 * 200 + 65536 * 255);
    expectpixels(s,
                 {{16, 16, paperblue},  {W - 17, H - 17, paperblue}, {W - 17, 16, paperblue},  {16, H - 17, paperblue},
                  {15, 540, white},     {16, 540, paperblue},        {17, 540, paperblue},     {18, 540, white},
                  {W - 19, 540, white}, {W - 18, 540, paperblue},    {W - 17, 540, paperblue}, {W - 16, 540, white},
                  {960, 15, white},     {960, 16, paperblue},        {960, 17, paperblue},     {960, 18, white},
                  {960, H - 19, white}, {960, H - 18, paperblue},    {960, H - 17, paperblue}, {960, H - 16, white},
                  {15, 15, white},      {W - 16, H - 16, white}},
                 "frame");
    // Inside the frame the paper is white; outside it, with no school name, too.
    EXPECT_EQ(countcolour(s, 18, 18, W - 19, H - 19, white), (W - 36) * (H - 36));
    EXPECT_EQ(inkinmargins(s, 16, 16), 0);
    EXPECT_EQ(countcolour(s, 16, 16, W - 17, H - 17, paperblue),
              2 * (W - 32) + 2 * (H - 32) + 2 * (W - 36) + 2 * (H - 36));
    screenshot(s, "papers-blank-frame.png");
}

TEST_F(Papers, SchoolNameRunsUpTheLeftMarginToTheFrameCorner) {
    services::config.schoolname = "Vimrano College";
    const Surface& s = build(0);
    // Light blue lettering, only in the left margin, ending near the frame's top.
    int top = H, bottom = -1, left = W, right = -1;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < 16; ++x)
            if (s.point(x, y) != white) {
                EXPECT_EQ(s.point(x, y), paperblue);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_GE(bottom, 0) << "no school name";
    // Measured in the margin's plain 8-point face, printed bold: the name's end reaches a few
    // pixels past the corner.
    EXPECT_GE(top, 0);
    EXPECT_LE(top, 22);
    EXPECT_GT(bottom, 16 + 60);
    EXPECT_LE(right, 15);
    EXPECT_GE(left, 0);
    // Upright text would be wider than tall; turned, the name runs down a long strip.
    EXPECT_GT(bottom - top, 5 * (right - left));
    EXPECT_EQ(countcolour(s, 16, 0, W - 1, 15, white), (W - 16) * 16); // top margin
    EXPECT_EQ(countcolour(s, W - 16, 0, W - 1, H - 1, white), 16 * H); // right margin
    // Rotated text keeps its rotated font description for the instruments.
    EXPECT_EQ(papers.rotfont.escapement, 900);
    EXPECT_EQ(papers.rotfont.orientation, 900);
    EXPECT_EQ(papers.rotfont.weight, 800);
    EXPECT_EQ(papers.rotfont.height, -11);
    screenshot(s, "papers-school-name.png");
    screenshotpart(s, 0, 0, 120, 200, 4, "papers-school-name-zoom.png");

    // A name longer than the margin: its beginning runs past the board's bottom edge.
    services::config.schoolname = std::string(400, 'W');
    const Surface& l = build(0);
    EXPECT_LT(countcolour(l, 0, H - 40, 15, H - 1, white), 16 * 40);
}

TEST_F(Papers, FontDescriptionsGiveTheirPixelHeightWeightAndTurn) {
    struct row {
        int height, weight, escapement;
        int pixels; // the character height the surface gets
        bool bold;
    };
    for (const row& r : {row{-11, 800, 900, 11, true}, row{-20, 400, 0, 20, false}, row{-30, 700, 450, 30, true},
                         row{0, 100, 0, 16, false}}) {
        SCOPED_TRACE(r.height);
        Surface s(10, 10);
        s.fontsize = 12; // 16 pixels at 96 dots per inch
        selectfont(s, fontdescription{"Arial", r.height, r.escapement, r.escapement, r.weight});
        EXPECT_EQ(s.font().pixelSize(), r.pixels);
        EXPECT_EQ(s.fontbold, r.bold);
        EXPECT_EQ(s.fontescapement, r.escapement);
        EXPECT_EQ(s.fontname, "Arial");
    }
    // A positive height is the whole text cell, leading included.
    Surface s(10, 10);
    selectfont(s, fontdescription{"Arial", 40, 0, 0, 400});
    EXPECT_NEAR(s.textheight(""), 40, 2);
    EXPECT_LT(s.font().pixelSize(), 40);
}

TEST_F(Papers, WritingPaperLinesAndMargin) {
    const Surface& s = build(1);
    // Lines S/24 = 33.33 apart; 31 spacings fit in 1048 pixels, centred: the first at 23.
    EXPECT_EQ(bitmaps.gridoriginy, 23);
    EXPECT_EQ(bitmaps.gridoriginx, 16);
    EXPECT_EQ(bitmaps.gridunitx, 0);
    EXPECT_EQ(bitmaps.gridunity, 170);
    for (int k = 1; k <= 30; ++k) {
        const int y = 23 + int(std::lround(k * 800.0 / 24 + 1e-9));
        expectpixels(s, {{960, y, paperblue}, {960, y - 2, white}, {960, y + 2, white}}, "writing line");
    }
    // The margin line: 2 pixels of light red at board x = 16 + rd(6 * 800 / 34) = 157.
    for (int y : {30, 100, 500, 1000})
        expectpixels(s, {{156, y, white}, {157, y, paperred}, {158, y, paperred}, {159, y, white}}, "writing margin");
    expectpixels(s, {{157, 23 + 33, paperred}}, "margin over the lines");
    EXPECT_EQ(inkinmargins(s, 16, 23), 0);
}

TEST_F(Papers, SquaredAndGraphPaperLinePositions) {
    // Periods S/17 and S/34 with whole numbers of periods centred: 40 (or 80) columns and 22
    // (or 44) rows, margins 18 across and 22 down.
    struct squared {
        int kind;
        double d;
        int ox, oy, columns, rows;
    };
    for (const squared& c : {squared{2, 800.0 / 17, 18, 22, 40, 22}, squared{3, 800.0 / 34, 18, 22, 80, 44}}) {
        const Surface& s = build(c.kind);
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(bitmaps.gridoriginx, c.ox);
        EXPECT_EQ(bitmaps.gridoriginy, c.oy);
        EXPECT_EQ(bitmaps.gridunitx, 170);
        const int margin = c.ox + 141;
        const int ymid = c.oy + int(std::lround(c.d / 2)); // between two rows
        const int xmid = c.ox + int(std::lround(c.d / 2));
        for (int k = 1; k < c.columns; ++k) {
            const int x = c.ox + int(std::lround(k * c.d));
            const int colour = x == margin ? paperred : paperblue;
            expectpixels(s, {{x, ymid, colour}, {x + 3, ymid, white}}, "column");
        }
        for (int k = 1; k < c.rows; ++k) {
            const int y = c.oy + int(std::lround(k * c.d));
            expectpixels(s, {{xmid, y, paperblue}, {xmid, y + 3, white}}, "row");
        }
        expectpixels(s, {{margin, ymid, paperred}, {margin + 1, ymid, paperred}}, "margin");
        EXPECT_EQ(inkinmargins(s, c.ox, c.oy), 0);
    }

    // Graph paper: lines S/170 apart, every tenth (from the first) light blue, others red.
    const Surface& g = build(4);
    EXPECT_EQ(bitmaps.gridoriginx, 18);
    EXPECT_EQ(bitmaps.gridoriginy, 22);
    const double fine = 800.0 / 170;
    for (int n = 1; n < 400; ++n) {
        const int x = 18 + int(std::lround(n * fine));
        expectpixels(g, {{x, 22 + 2, n % 10 == 0 ? paperblue : paperred}}, "graph column");
    }
    for (int n = 1; n < 220; ++n) {
        const int y = 22 + int(std::lround(n * fine));
        expectpixels(g, {{18 + 2, y, n % 10 == 0 ? paperblue : paperred}}, "graph row");
    }
    // Horizontal lines lie over vertical ones.
    expectpixels(g, {{18 + 9, 22 + 5, paperred}, {18 + 47, 22 + 5, paperred}, {18 + 5, 22 + 47, paperblue}},
                 "crossings");
    EXPECT_EQ(inkinmargins(g, 18, 22), 0);
    screenshot(g, "papers-graph.png");
}

TEST_F(Papers, ProbabilityPaperPercentLines) {
    // Standard normal quantiles from the printed tables: z(0.9), z(0.84), z(0.99).
    const double z90 = 1.2815515655446004, z84 = 0.9944578832097535, z99 = 2.3263478740408408;
    auto v = [](double z) { return int(std::lround(1048 * (0.5 + 0.15 * z))); };
    ASSERT_EQ(v(z99), 890);
    // The program's own spread agrees with the tables where the paper needs it.
    EXPECT_NEAR(services::normalspread(0.99), 0.5 + 0.15 * z99, 1e-6);
    EXPECT_NEAR(services::normalspread(0.9), 0.5 + 0.15 * z90, 1e-6);
    EXPECT_NEAR(services::normalspread(0.84), 0.5 + 0.15 * z84, 1e-6);
    EXPECT_EQ(services::normalspread(0.5), 0.5);

    const Surface& s = build(7);
    EXPECT_EQ(bitmaps.gridoriginy, 16); // the scale fills the framed height
    EXPECT_EQ(bitmaps.gridoriginx, 18);
    EXPECT_EQ(bitmaps.gridunitx, 0);
    const int oy = 16;
    struct line {
        const char* label;
        int y, colour;
    };
    const std::vector<line> lines = {{"50%", oy + 524, paperstrong},           {"1%", oy + v(z99), paperstrong},
                                     {"99%", oy + 1048 - v(z99), paperstrong}, {"10%", oy + v(z90), paperstrong},
                                     {"90%", oy + 1048 - v(z90), paperstrong}, {"16", oy + v(z84), paperred},
                                     {"84%", oy + 1048 - v(z84), paperred}};
    EXPECT_EQ(lines[0].y, 540); // the board's middle
    EXPECT_EQ(lines[1].y, 906);
    EXPECT_EQ(lines[2].y, 174);
    for (const line& l : lines) {
        SCOPED_TRACE(l.label);
        for (int x : {100, 960, W - 30}) EXPECT_EQ(s.point(x, l.y), l.colour);
        EXPECT_NE(s.point(960, l.y - 2), l.colour);
        // The label sits at the left, 3 pixels inside the frame, over a white halo that
        // breaks the line under it.
        EXPECT_GT(countcolour(s, 18 + 3, l.y - 8, 18 + 40, l.y + 8, paperblue), 8);
        EXPECT_LT(countcolour(s, 18 + 3, l.y, 18 + 25, l.y, l.colour), 22);
    }
    // The fine lines of 0.991 .. 0.999 crowd towards the ends.
    const int y999 = oy + int(std::lround(1048 * services::normalspread(0.999)));
    EXPECT_EQ(s.point(960, y999), paperblue);
    EXPECT_EQ(s.point(960, oy + 1048 - (y999 - oy)), paperblue);
    screenshot(s, "papers-probability.png");
    screenshotpart(s, 0, 150, 160, 420, 3, "papers-probability-labels-zoom.png");
}

TEST_F(Papers, SpecialPaperGeometry) {
    // Semi-log: decades S/6.8 = 117.65 high, 8 whole decades centred: oy = 69; the line for 2
    // lies 82.23 below the decade's top and the half step 1.5 at 96.93.
    build(5);
    EXPECT_EQ(bitmaps.gridoriginy, 69);
    expectpixels(pooled(bitmaps.paperdc),
                 {{960, 69 + 82, paperblue}, {960, 69 + 97, paperred}, {960, 69 + 118 + 82, paperblue}}, "semi-log");
    // Log-log: the same horizontal decades and vertical ones 117.65 wide.
    build(6);
    EXPECT_EQ(bitmaps.gridoriginy, 69);
    const int ox6 = int(bitmaps.gridoriginx);
    EXPECT_EQ(ox6, int((1920 - 800 / 6.8 * 16) / 2));
    expectpixels(pooled(bitmaps.paperdc), {{ox6 + 35, 500, paperblue}, {ox6 + 21, 500, paperred}},
                 "log-log columns for 2 and 1.5");
    // Isometric: vertical lines 40.75 apart right across the ruled area.
    const Surface& iso = build(8);
    const int ox8 = int(bitmaps.gridoriginx);
    EXPECT_EQ(ox8, 22);
    for (int k : {1, 10, 40})
        for (int y : {100, 541, 1000})
            EXPECT_EQ(iso.point(ox8 + int(std::lround(k * 0.866025403784439 * 800 / 17)), y), paperblue);
    // Music: staves 5e = 47 pixels in from the frame's sides, five lines 9.41 apart.
    const Surface& m = build(12);
    EXPECT_EQ(bitmaps.gridoriginy, 69);
    const double e = 800.0 / 85;
    for (int j = 0; j < 5; ++j) {
        const int y = 69 + int(std::lround(4 * e + j * e));
        expectpixels(m, {{63, y, paperblue}, {62, y, white}, {1856, y, paperblue}, {1857, y, white}}, "staff line");
        const int y2 = 69 + int(std::lround(12 * e + j * e));
        EXPECT_EQ(m.point(960, y2), paperblue);
    }
    // Polar: rays at multiples of 15 degrees light blue, the others light red, round the
    // board's middle.
    const Surface& p = build(11);
    EXPECT_EQ(bitmaps.gridoriginx, 16);
    EXPECT_EQ(p.point(960 + 300, 540), paperblue); // 0 degrees
    EXPECT_EQ(p.point(960, 540 + 300), paperblue); // 90 degrees
    EXPECT_GT(countcolour(p, 0, 0, W - 1, H - 1, paperred), 1000);
    EXPECT_EQ(p.point(960 + 10, 540), white); // rays start at the second circle
}

TEST_F(Papers, EveryDrawnKindRendersItsOwnPaper) {
    struct row {
        int kind;
        double gridunitx, gridunity;
    };
    const std::vector<row> table = {{0, 170, 170},
                                    {1, 0, 170},
                                    {2, 170, 170},
                                    {3, 170, 170},
                                    {4, 170, 170},
                                    {5, 0, 170},
                                    {6, 0, 170},
                                    {7, 0, 170},
                                    {8, 170 / 0.866025403784439, 170},
                                    {9, 170, 170 / 0.866025403784439},
                                    {10, 240.416305603427, 240.416305603427},
                                    {11, 0, 170},
                                    {12, 0, 170}};
    std::set<QByteArray> seen;
    for (const row& r : table) {
        SCOPED_TRACE(r.kind);
        const Surface& s = build(r.kind);
        EXPECT_EQ(bitmaps.gridunitx, static_cast<decltype(bitmaps.gridunitx)>(r.gridunitx));
        EXPECT_EQ(bitmaps.gridunity, static_cast<decltype(bitmaps.gridunity)>(r.gridunity));
        const int ox = int(bitmaps.gridoriginx), oy = int(bitmaps.gridoriginy);
        EXPECT_GE(ox, 16);
        EXPECT_GE(oy, 16);
        EXPECT_EQ(inkinmargins(s, ox, oy), 0);
        EXPECT_EQ(s.point(ox, oy), paperblue);
        const int inside = countcolour(s, ox + 2, oy + 2, W - ox - 3, H - oy - 3, white);
        if (r.kind == 0)
            EXPECT_EQ(inside, (W - 2 * ox - 4) * (H - 2 * oy - 4));
        else
            EXPECT_LT(inside, (W - 2 * ox - 4) * (H - 2 * oy - 4) * 98 / 100);
        EXPECT_TRUE(seen.insert(digest(s)).second) << "kind " << r.kind << " repeats a paper";
        char name[32];
        std::snprintf(name, sizeof name, "papers-kind-%02d.png", r.kind);
        screenshot(s, name);
    }
}

// The start makes the memory of its first paper ahead (platform/boardcanvas.h): the paper drawn
// on it is the same picture as one drawn on fresh memory, with the school name, and it is that
// memory (mapped whole pages, where a fresh picture sits a header into its block).
TEST_F(Papers, TheFirstPaperIsDrawnOnTheMemoryMadeAheadAsOnAnyOther) {
    services::config.schoolname = "Vimrano College";
    platform::prepareboardcanvas(W, H);
    const Surface& ahead = build(2);
    const auto address = reinterpret_cast<std::uintptr_t>(ahead.image().constBits());
    EXPECT_EQ(address % std::uintptr_t(sysconf(_SC_PAGESIZE)), 0u) << "not drawn on the memory made ahead";
    const QByteArray first = digest(ahead);
    const Surface& again = build(2);
    EXPECT_NE(reinterpret_cast<std::uintptr_t>(again.image().constBits()), address) << "the memory was given twice";
    EXPECT_EQ(digest(again), first);
}

TEST_F(Papers, PicturePapersFromThePaperFolder) {
    tempfolder data;
    services::folders.datafolder = data.str();
    std::filesystem::create_directories(data.path / "paper");
    // A small picture with a marked pixel and a transparent corner, and one larger than the
    // board.
    QImage small(200, 100, QImage::Format_ARGB32);
    small.fill(QColor(30, 160, 90));
    small.setPixelColor(100, 50, QColor(0x12, 0x34, 0x56));
    for (int y = 80; y < 100; ++y)
        for (int x = 180; x < 200; ++x) small.setPixelColor(x, y, QColor(0, 0, 0, 0));
    ASSERT_TRUE(small.save(QString::fromStdString((data.path / "paper" / "small.png").string())));
    QImage large(2100, 1200, QImage::Format_RGB32);
    large.fill(QColor(250, 220, 120));
    ASSERT_TRUE(large.save(QString::fromStdString((data.path / "paper" / "Large.PNG").string())));
    {
        std::FILE* f = std::fopen((data.path / "paper" / "broken.png").c_str(), "wb");
        std::fputs("not a picture", f);
        std::fclose(f);
    }
    services::fileretry.fileretries = 2;
    services::fileretry.fileretrypause = 1;
    services::folders.paperlist =
        std::string("small.png") + '\0' + "Large.PNG" + '\0' + "broken.png" + '\0' + "missing.png" + '\0';
    services::config.schoolname = "";

    const Surface blank = build(0);
    const QByteArray blankdigest = digest(blank);

    const Surface& s = build(13);
    EXPECT_EQ(bitmaps.gridoriginx, 16);
    EXPECT_EQ(bitmaps.gridoriginy, 16);
    EXPECT_EQ(bitmaps.gridunitx, 170);
    const int green = 30 + 256 * 160 + 65536 * 90;
    expectpixels(s,
                 {{100, 50, 0x12 + 256 * 0x34 + 65536 * 0x56}, // not shifted, not scaled
                  {18, 18, green},
                  {199, 60, green},
                  {200, 60, white},
                  {190, 90, white},
                  {100, 100, white},
                  {10, 10, white},
                  {16, 50, paperblue},
                  {17, 50, paperblue}},
                 "small picture");
    screenshot(s, "papers-picture.png");

    const Surface& l = build(14);
    const int yellow = 250 + 256 * 220 + 65536 * 120;
    expectpixels(l, {{18, 18, yellow}, {W - 19, H - 19, yellow}, {W - 10, H - 10, white}, {W - 17, 500, paperblue}},
                 "large picture");
    EXPECT_EQ(inkinmargins(l, 16, 16), 0);

    // A picture that cannot be read, a missing one, one past the list: blank paper.
    for (int kind : {15, 16, 17, 40}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(digest(build(kind)), blankdigest);
    }
    services::folders.paperlist = "";
    EXPECT_EQ(digest(build(13)), blankdigest);
    services::fileretry.fileretries = 16;
    services::fileretry.fileretrypause = 100;
}

// A paper picture read whole that holds no picture (noise under a picture's name, a picture cut
// off halfway) is decoded once: no retries, and no new decoding at the next drawings until the
// file changes; a good picture is read at every drawing.
TEST_F(Papers, ABrokenPicturePaperIsDecodedOnceUntilItChanges) {
    tempfolder data;
    services::folders.datafolder = data.str();
    const std::filesystem::path folder = data.path / "paper";
    std::filesystem::create_directories(folder);
    const auto write = [&](const char* name, const QByteArray& bytes) {
        std::FILE* f = std::fopen((folder / name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), f);
        std::fclose(f);
    };
    QByteArray noise;
    std::uint32_t seed = 12345;
    for (int i = 0; i < 5000; ++i) noise.append(char((seed = seed * 1103515245u + 12345u) >> 24));
    write("noise.png", noise);
    QImage picture(3000, 2000, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x & 255, y & 255, (x * y) & 255));
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
    // Cut inside its header: nothing of the picture can be shown.
    write("cut.png", png.left(20));
    QImage good(300, 200, QImage::Format_RGB32);
    good.fill(QColor(250, 220, 120));
    QByteArray goodpng;
    QBuffer goodbuffer(&goodpng);
    ASSERT_TRUE(goodbuffer.open(QIODevice::WriteOnly) && good.save(&goodbuffer, "PNG"));
    // All sixteen tries, so that a try made again shows in the count.
    services::fileretry.fileretries = 16;
    services::fileretry.fileretrypause = 1;
    services::folders.paperlist = std::string("noise.png") + '\0' + "cut.png" + '\0';
    const QByteArray blankdigest = digest(build(0));
    const int yellow = 250 + 256 * 220 + 65536 * 120;

    struct step {
        const char* what;
        int kind;
        int reads;
        bool picture;
    };
    const auto draw = [&](const step& st) {
        SCOPED_TRACE(st.what);
        papers.picturereads = 0;
        const Surface& s = build(st.kind);
        EXPECT_EQ(papers.picturereads, st.reads);
        if (st.picture)
            EXPECT_EQ(s.point(100, 100), yellow);
        else
            EXPECT_EQ(digest(s), blankdigest);
    };
    for (const step& st : {step{"noise", 13, 1, false}, step{"noise again", 13, 0, false}, step{"cut", 14, 1, false},
                           step{"cut again", 14, 0, false}, step{"noise once more", 13, 0, false}})
        draw(st);
    // The noise becomes a picture: it is read again, and then at every drawing.
    write("noise.png", goodpng);
    for (const step& st : {step{"noise replaced", 13, 1, true}, step{"replaced again", 13, 1, true},
                           step{"cut still broken", 14, 0, false}})
        draw(st);
    // A picture that breaks later is remembered in its turn.
    write("noise.png", noise);
    for (const step& st : {step{"broken again", 13, 1, false}, step{"and remembered", 13, 0, false}}) draw(st);
    services::fileretry = {};
}

TEST_F(Papers, PaperChangeShowsTheNewPaperUnderTheInk) {
    sizeboard();
    newboard();
    bitmaps.zonderruitjes.box(400, 400, 410, 410, 0xFF, true);
    changepapier(2);
    EXPECT_EQ(bitmaps.papier.point(405, 405), 0xFF);
    EXPECT_EQ(bitmaps.papier.point(18 + 47, 300), paperblue);
    EXPECT_EQ(bitmaps.papier.point(16, 16), white);
    changepapier(0);
    EXPECT_EQ(bitmaps.papier.point(18 + 47, 300), white);
    EXPECT_EQ(bitmaps.papier.point(405, 405), 0xFF);
}
