// The set square's picture while it is turned and the magnifier while it is moved, pixel for
// pixel: checksums of the picture, its mask and the composition with a patterned board for
// several sizes, kinds, angles and places, held from a build known to be right. Every way of
// drawing these pictures faster must keep them exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QPoint>

#include "board/bitmaps.h"
#include "board/papers.h"
#include "instruments/geo.h"
#include "services/globals.h"
#include "support/freshstate.h"

using namespace instruments;

namespace {

// FNV-1a over the colour of every pixel, row by row, with the measures in front.
std::uint64_t checksum(const platform::Surface& s) {
    std::uint64_t h = 1469598103934665603ull;
    auto add = [&h](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    };
    add(std::uint32_t(s.width()));
    add(std::uint32_t(s.height()));
    for (int y = 0; y < s.height(); ++y) {
        const std::uint32_t* row = s.scanline(y);
        for (int x = 0; x < s.width(); ++x) add(row[x] & 0xFFFFFF);
    }
    return h;
}

struct picturecase {
    double unit;   // the size unit (board pixels)
    int mode;      // kind of instrument
    double angle;  // radians
    int left, top; // the picture's place on the board
    // Checksums of the turned build (geocachedc), its mask and the composed picture (geo).
    std::uint64_t built, mask, shown;
};

// Held from the drawing that was checked by eye; a change of any pixel changes these.
const std::vector<picturecase> cases = {
#include "geopicture_sums.inc"
};

class geopicturetest : public ::testing::Test {
protected:
    void SetUp() override {
        freshstate();
        services::config.langindex = 0;
        services::measures.boardwidth = 1500;
        services::measures.boardheight = 1000;
        services::measures.screenpixelsx = 1920;
        services::measures.screenpixelsy = 1080;
        board::bitmaps.papier = platform::Surface(1500, 1000, platform::white);
        for (int y = 0; y < 1000; ++y)
            for (int x = 0; x < 1500; ++x)
                board::bitmaps.papier.setpixel(
                    x, y, ((x * 7) & 0xFF) + 256 * ((y * 5) & 0xFF) + 65536 * (((x + y) * 3) & 0xFF));
        host.geoshownhook = nullptr;
    }
    void TearDown() override {
        freshstate();
        resetgeo();
    }
    // Draws one case as a turn (or, for the magnifier, a move) draws it.
    static void draw(const picturecase& c) {
        board::papers.boardunit = c.unit;
        setsquare.geomode = c.mode;
        resetgeo();
        setsquare.georotation = c.angle;
        geoangle();
        setsquare.georotating = true;
        drawgeo(double(c.left), double(c.top), false);
        setsquare.georotating = false;
    }
};

// The measures, kinds, angles (among them the right angles and both sides of a full turn)
// and places (among them places partly off the board) of the cases.
std::vector<picturecase> casegrid() {
    std::vector<picturecase> out;
    for (double unit : {800.0, 643.0}) {
        for (int mode : {0, 1, 2}) {
            for (double angle : {0.0, geopi / 3, geopi / 2, 2.0, 3.7, 5.1, geotwopi - 0.001}) {
                out.push_back({unit, mode, angle, 100, 60, 0, 0, 0});
            }
        }
        for (QPoint p : {QPoint(0, 0), QPoint(400, 300), QPoint(1300, 850), QPoint(-120, -80)})
            out.push_back({unit, 3, geopi / 3, p.x(), p.y(), 0, 0, 0});
    }
    return out;
}

} // namespace

// Prints the table of checksums of the present drawing (VIMRANO_GEOSUMS=1); it is how the
// held table was made.
TEST_F(geopicturetest, printsthetablewhenasked) {
    if (!std::getenv("VIMRANO_GEOSUMS")) GTEST_SKIP() << "set VIMRANO_GEOSUMS=1 to print the table";
    for (picturecase c : casegrid()) {
        draw(c);
        std::printf("{%.0f, %d, %.17g, %d, %d, 0x%016llxull, 0x%016llxull, 0x%016llxull},\n", c.unit, c.mode, c.angle,
                    c.left, c.top, (unsigned long long)checksum(setsquare.geocachedc),
                    (unsigned long long)checksum(setsquare.geomask), (unsigned long long)checksum(setsquare.geo));
    }
}

TEST_F(geopicturetest, turnedandmovedpicturesstayexactlyastheywere) {
    ASSERT_EQ(cases.size(), casegrid().size());
    for (const picturecase& c : cases) {
        draw(c);
        SCOPED_TRACE(::testing::Message() << "unit " << c.unit << " kind " << c.mode << " angle " << c.angle << " at "
                                          << c.left << "," << c.top);
        EXPECT_EQ(checksum(setsquare.geocachedc), c.built);
        EXPECT_EQ(checksum(setsquare.geomask), c.mask);
        EXPECT_EQ(checksum(setsquare.geo), c.shown);
    }
}
