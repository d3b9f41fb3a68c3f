// The set square: its geometry, turned primitives, picture of each kind and composition
// with the board.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "board/bitmaps.h"
#include "board/papers.h"
#include "instruments/geo.h"
#include "platform/blits.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "services/settings.h"
#include "support/freshstate.h"
#include "support/tempfolder.h"

using namespace instruments;

namespace {

constexpr int labelcolour = 64;

// A board of 1200 x 900 with a pattern that changes from pixel to pixel.
void makeboard() {
    board::bitmaps.papier = platform::Surface(1200, 900, platform::white);
    for (int y = 0; y < 900; ++y)
        for (int x = 0; x < 1200; ++x)
            board::bitmaps.papier.setpixel(x, y,
                                           ((x * 7) & 0xFF) + 256 * ((y * 5) & 0xFF) + 65536 * (((x + y) * 3) & 0xFF));
}

class geotest : public ::testing::Test {
protected:
    void SetUp() override {
        freshstate();
        services::config.langindex = 0;
        services::measures.boardwidth = 1200;
        services::measures.boardheight = 900;
        services::measures.screenpixelsx = 1920;
        services::measures.screenpixelsy = 1080;
        makeboard();
        resetgeo();
        host.geoshownhook = nullptr;
    }
    void TearDown() override { resetgeo(); }
};

int countcolour(const platform::Surface& s, int colour, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) {
    if (x1 < 0) x1 = s.width();
    if (y1 < 0) y1 = s.height();
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (s.point(x, y) == colour) ++n;
    return n;
}

void savescreen(const platform::Surface& s, const std::string& name) {
    if (const char* dir = std::getenv("VIMRANO_SCREENS")) s.save(std::string(dir) + "/" + name);
}

} // namespace

TEST_F(geotest, anglefactorsareroundedtosixdecimals) {
    struct row {
        double angle, sin, cos;
    } rows[] = {
        {geopi / 2, 1, 0}, {0, 0, 1}, {geopi, 0, -1}, {geopi / 3, 0.866025, 0.5}, {geopi / 4, 0.707107, 0.707107}};
    for (const row& r : rows) {
        setsquare.georotation = r.angle;
        geoangle();
        EXPECT_EQ(setsquare.geosin, r.sin) << r.angle;
        EXPECT_EQ(setsquare.geocos, r.cos) << r.angle;
        EXPECT_EQ(setsquare.geonegcos, -r.cos) << r.angle;
    }
}

// The outline of each kind at the two telling angles, seen in the mask.
TEST_F(geotest, outlineofthekindsinthemask) {
    const int S = 800, c = 400;
    // Triangle at 0: hypotenuse vertical on the left, right angle to the right.
    setsquare.georotation = 0;
    geoangle();
    buildgeo();
    EXPECT_EQ(setsquare.geomask.width(), c + 1);
    EXPECT_EQ(setsquare.geomask.height(), S + 1);
    EXPECT_EQ(setsquare.geooffsetx, c);
    EXPECT_EQ(setsquare.geooffsety, 0);
    EXPECT_EQ(setsquare.geomask.point(1, c), platform::white);
    EXPECT_EQ(setsquare.geomask.point(c - 2, c), platform::white);
    EXPECT_EQ(setsquare.geomask.point(c - 2, 20), platform::black);
    EXPECT_EQ(setsquare.geomask.point(1, 20), platform::white);
    // Triangle at a quarter turn: hypotenuse at the bottom, right angle up.
    setsquare.georotation = geopi / 2;
    geoangle();
    buildgeo();
    EXPECT_EQ(setsquare.geomask.width(), S + 1);
    EXPECT_EQ(setsquare.geomask.height(), c + 1);
    EXPECT_EQ(setsquare.geomask.point(c, 2), platform::white);
    EXPECT_EQ(setsquare.geomask.point(20, 2), platform::black);
    EXPECT_EQ(setsquare.geomask.point(20, c - 1), platform::white);
    // Ruler at 0: S/8 wide, S long.
    setsquare.geomode = 1;
    setsquare.georotation = 0;
    geoangle();
    buildgeo();
    EXPECT_EQ(setsquare.geomask.width(), S / 8 + 1);
    EXPECT_EQ(setsquare.geomask.height(), S + 1);
    EXPECT_EQ(setsquare.geomask.point(50, 400), platform::white);
    // Compass rose and magnifier: a disc in an unturned square of side S/1.75.
    for (int mode : {2, 3}) {
        setsquare.geomode = mode;
        setsquare.georotation = 1.0;
        geoangle();
        buildgeo();
        const int W = setsquare.geomask.width();
        EXPECT_EQ(W, 2 * 229 + 1) << mode;
        EXPECT_EQ(setsquare.geomask.height(), W) << mode;
        EXPECT_EQ(setsquare.geomask.point(W / 2, W / 2), platform::white) << mode;
        EXPECT_EQ(setsquare.geomask.point(2, 2), platform::black) << mode;
        EXPECT_EQ(setsquare.geomask.point(W - 3, W - 3), platform::black) << mode;
        EXPECT_EQ(setsquare.geomask.point(1, W / 2), platform::white) << mode;
    }
}

// Handles are drawn on the triangle, ruler and compass rose, never on the magnifier; texts
// only when the instrument is not being turned.
TEST_F(geotest, handlesandtextsbykind) {
    const int handleoutline = 0xFFA4A4;
    struct row {
        int mode;
        bool handles, texts;
    } rows[] = {{0, true, true}, {1, true, true}, {2, true, true}, {3, false, false}};
    for (const row& r : rows) {
        setsquare.geomode = r.mode;
        setsquare.georotation = 0.4;
        geoangle();
        setsquare.georotating = false;
        buildgeo();
        EXPECT_EQ(countcolour(setsquare.geo, handleoutline) > 0, r.handles) << r.mode;
        EXPECT_EQ(countcolour(setsquare.geo, labelcolour) > 0, r.texts) << r.mode;
        EXPECT_EQ(countcolour(setsquare.geo, 9856100) > 0, r.mode < 3) << r.mode; // the school name
        setsquare.georotating = true;
        buildgeo();
        EXPECT_EQ(countcolour(setsquare.geo, labelcolour), 0) << r.mode;
        EXPECT_EQ(countcolour(setsquare.geo, 9856100), 0) << r.mode;
        EXPECT_GT(countcolour(setsquare.geo, platform::black) + countcolour(setsquare.geo, 0xFF0000), 0)
            << r.mode; // marks stay
    }
}

// The compass rose's big letters stand where the compass points are: N at +u, E at +v,
// S at -u, W at -v (at angle 0, +u is right and +v down).
TEST_F(geotest, compassroseletters) {
    setsquare.geomode = 2;
    setsquare.georotation = 0;
    geoangle();
    buildgeo();
    const int W = setsquare.geo.width(), h = W / 2, d = 160; // c / 2.5
    struct row {
        int x, y;
    } rows[] = {{h + d, h}, {h, h + d}, {h - d, h}, {h, h - d}};
    for (const row& r : rows)
        EXPECT_GT(countcolour(setsquare.geo, labelcolour, r.x - 14, r.y - 14, r.x + 14, r.y + 14), 20)
            << r.x << "," << r.y;
    // Half-way between the big letters, where there is no text, no label colour.
    EXPECT_EQ(countcolour(setsquare.geo, labelcolour, h + 95, h - 10, h + 110, h + 10), 0);
}

TEST_F(geotest, textescapement) {
    struct row {
        double rotation;
        std::optional<double> angle;
        int escapement;
    } rows[] = {
        {geopi / 2, std::nullopt, 2}, // 0 moves off the axis
        {geopi / 2, 0.0, 2},          // angle 0 is the same as none
        {geopi / 2, 0.1, 3598},       // 3599
        {geopi / 2, -0.1, 2},         // 1
        {0, std::nullopt, 2702},      // 2700 at angle 0: the text reads downwards
        {geopi, 90.0, 1802},          // pi - pi/2 less a quarter turn: 0 -> 1800 + 2 ...
        {1.0, std::nullopt, int(std::lround(1800 * (1.0 - 1.5707963267949) / geopi)) + 3600},
    };
    for (const row& r : rows) {
        setsquare.georotation = r.rotation;
        geoangle();
        if (r.rotation == geopi && r.angle && *r.angle == 90.0) {
            // t = pi/2, so e = 0 before the correction.
            EXPECT_EQ(geotextescapement(r.angle), 2);
            continue;
        }
        EXPECT_EQ(geotextescapement(r.angle), r.escapement) << r.rotation;
    }
}

TEST_F(geotest, handleglyph) {
    setsquare.georotation = 0;
    geoangle();
    setsquare.geooffsetx = setsquare.geooffsety = 0;
    for (bool along : {false, true}) {
        setsquare.geo = platform::Surface(60, 60, platform::white);
        geohandle(30, 30, 9, along);
        // The arrow (filled with its own colour) spans 16 pixels along its axis.
        int lo = 60, hi = -1;
        for (int i = 0; i < 60; ++i) {
            const int p = along ? setsquare.geo.point(30, i) : setsquare.geo.point(i, 30);
            if (p == 0xFFD0D0 || (p == 0xFFA4A4 && std::abs(i - 30) < 9)) {
                lo = std::min(lo, i);
                hi = std::max(hi, i);
            }
        }
        EXPECT_NEAR(hi - lo, 16, 1) << along;
        EXPECT_EQ(setsquare.geo.point(30, 21), 0xFFA4A4) << along; // the circle's outline, radius 9
    }
}

TEST_F(geotest, hittest) {
    const double S = 800, c = 400;
    struct row {
        int mode;
        double rotation, u, v;
        bool hit;
    } rows[] = {
        {0, 0, 0.02 * S, 0, true},      {0, 0, 0.005 * S, 0, false}, {0, 0, c - 0.03 * S, 0, true},
        {0, 0, c - 0.01 * S, 0, false}, {0, 0, -10, 0, false},       {0, 1.2, 100, 100, true},
        {0, 1.2, 100, 300, false},      {1, 0, 50, 395, false},      {1, 0, 50, 380, true},
        {1, 2.0, 90, 0, true},          {1, 2.0, 95, 0, false},      {2, 0.3, 0, 0, true},
        {2, 0.3, 215, 0, true},         {2, 0.3, 0, 224, false},     {3, 5.0, 160, 150, true},
        {3, 5.0, 170, 170, false},
    };
    for (const row& r : rows) {
        setsquare.geomode = r.mode;
        setsquare.georotation = r.rotation;
        geoangle();
        buildgeo();
        // The picture point of the instrument point (u, v).
        double x, y;
        geoturn(c + r.u, c + r.v, x, y);
        EXPECT_EQ(geohit(x, y), r.hit) << r.mode << " " << r.rotation << " " << r.u << "," << r.v;
    }
}

TEST_F(geotest, vectorangle) {
    struct row {
        double ax, ay, bx, by, angle;
    } rows[] = {
        {1, 0, 1, 0, 0}, {1, 0, 0, 1, geopi / 2}, {0, 1, 1, 0, -geopi / 2}, {1, 0, -1, 0, -geopi},
        {2, 2, 3, 3, 0}, {0, 0, 1, 0, 0},         {1, 0, 0, 0, 0},          {0, 0, 0, 0, 0},
    };
    for (const row& r : rows) {
        const double a = instruments::vectorangle(r.ax, r.ay, r.bx, r.by);
        EXPECT_TRUE(std::isfinite(a));
        EXPECT_NEAR(a, r.angle, 1e-6) << r.ax << "," << r.ay << " " << r.bx << "," << r.by;
    }
}

// Turning keeps the centre of rotation on the same board pixel; moving without turning builds
// nothing; the magnifier builds every time; a new language builds again.
TEST_F(geotest, cacheandturning) {
    setsquare.geomode = 0;
    drawgeo(300, 100, false);
    const double cx = setsquare.geoleft - setsquare.geooffsetx + 400,
                 cy = setsquare.geotop - setsquare.geooffsety + 400;
    for (double a : {0.0, 0.7, geopi / 2, 2.5, 4.0, 6.0}) {
        setsquare.georotation = a;
        geoangle();
        drawgeo(std::nullopt, std::nullopt, false);
        EXPECT_NEAR(setsquare.geoleft - setsquare.geooffsetx + 400, cx, 1) << a;
        EXPECT_NEAR(setsquare.geotop - setsquare.geooffsety + 400, cy, 1) << a;
    }
    int builds = setsquare.geobuildcount;
    drawgeo(350, 120, false);
    drawgeo(360, 130, false);
    EXPECT_EQ(setsquare.geobuildcount, builds);
    EXPECT_EQ(setsquare.geoleft, 360);
    EXPECT_EQ(setsquare.geotop, 130);
    services::config.schoolname = "Het Lyceum";
    drawgeo(std::nullopt, std::nullopt, false);
    EXPECT_EQ(setsquare.geobuildcount, builds + 1);
    services::config.langindex = 1;
    drawgeo(std::nullopt, std::nullopt, false);
    EXPECT_EQ(setsquare.geobuildcount, builds + 2);
    services::config.langindex = 0;
    setsquare.geomode = 3;
    drawgeo(std::nullopt, std::nullopt, false);
    drawgeo(std::nullopt, std::nullopt, false);
    EXPECT_EQ(setsquare.geobuildcount, builds + 4);
    // Back from the magnifier at the same angle: the triangle's own picture, built anew.
    setsquare.geomode = 0;
    builds = setsquare.geobuildcount;
    drawgeo(std::nullopt, std::nullopt, false);
    EXPECT_EQ(setsquare.geobuildcount, builds + 1);
    EXPECT_GT(countcolour(setsquare.geocachedc, labelcolour), 0);
    EXPECT_EQ(countcolour(setsquare.geocachedc, 0xFF0000), 0); // no magnifier scale
    // While turning every call builds; the first call after it shows the texts again.
    setsquare.geomode = 0;
    setsquare.georotating = true;
    drawgeo(std::nullopt, std::nullopt, false);
    drawgeo(std::nullopt, std::nullopt, false);
    EXPECT_EQ(countcolour(setsquare.geocachedc, labelcolour), 0);
    setsquare.georotating = false;
    setsquare.georotation += 0.1;
    geoangle();
    drawgeo(std::nullopt, std::nullopt, false);
    EXPECT_GT(countcolour(setsquare.geocachedc, labelcolour), 0);
}

// Outside the outline the board shows unchanged; inside, a quarter of the board shows through
// the instrument's picture.
TEST_F(geotest, compositionwiththeboard) {
    for (int mode : {0, 1, 2}) {
        setsquare.geomode = mode;
        setsquare.georotation = 0.5;
        geoangle();
        drawgeo(200, 150, false);
        const int W = setsquare.geo.width(), H = setsquare.geo.height();
        int outside = 0, inside = 0;
        for (int y = 0; y < H; y += 7)
            for (int x = 0; x < W; x += 7) {
                const std::uint32_t b =
                    platform::topixel(board::bitmaps.papier.point(setsquare.geoleft + x, setsquare.geotop + y));
                const std::uint32_t g = platform::topixel(setsquare.geo.point(x, y));
                if (setsquare.geomask.point(x, y) == platform::black) {
                    // Marks reaching the outline may lie on its pixels; elsewhere the board.
                    if (setsquare.geocachedc.point(x, y) != platform::white) continue;
                    ++outside;
                    ASSERT_EQ(g, b) << mode << " " << x << "," << y;
                } else {
                    ++inside;
                    const std::uint32_t p = platform::topixel(setsquare.geocachedc.point(x, y));
                    for (int sh : {0, 8, 16}) {
                        const double want = (64 * double((b >> sh) & 0xFF) + 191 * double((p >> sh) & 0xFF)) / 255;
                        ASSERT_NEAR(double((g >> sh) & 0xFF), want, 1.0) << mode << " " << x << "," << y;
                    }
                }
            }
        EXPECT_GT(outside, 0);
        EXPECT_GT(inside, 0);
    }
}

TEST_F(geotest, magnifiershowstheboardmagnified) {
    // A board with a black square of 30 x 30 in the middle of the lens.
    board::bitmaps.papier = platform::Surface(1200, 900, platform::white);
    board::bitmaps.papier.box(585, 435, 614, 464, platform::black, true);
    setsquare.geomode = 3;
    setsquare.georotation = 0;
    geoangle();
    buildgeo(); // the offsets of the lens, so that the place given is the picture's
    drawgeo(600 - 229, 450 - 229, false);
    EXPECT_EQ(setsquare.geoleft, 371);
    savescreen(setsquare.geo, "instruments_magnifier.png");
    const int W = setsquare.geo.width();
    // 3 times: the square spans about 90 pixels around the centre; at 40 pixels off the
    // centre (beyond the square on the plain board, inside it magnified) it is still dark.
    const std::uint32_t p = platform::topixel(setsquare.geo.point(W / 2 + 25, W / 2 + 25));
    EXPECT_LT(int(p & 0xFF), 100);
    const std::uint32_t q = platform::topixel(setsquare.geo.point(W / 2 + 60, W / 2 + 60));
    EXPECT_GT(int(q & 0xFF), 150);
    // Outside the lens the plain board.
    EXPECT_EQ(setsquare.geo.point(1, 1), platform::white);
}

TEST_F(geotest, centring) {
    services::measures.boardwidth = 1200;
    services::measures.boardheight = 900;
    setsquare.geomode = 0;
    setsquare.georotation = 0;
    geoangle();
    drawgeo(std::nullopt, std::nullopt, true);
    // The move handle at (c/3, 0) lies in the middle of the board.
    EXPECT_NEAR(setsquare.geoleft - setsquare.geooffsetx + 400 + 400.0 / 3, 600, 1);
    EXPECT_NEAR(setsquare.geotop - setsquare.geooffsety + 400, 450, 1);
    setsquare.geomode = 2;
    drawgeo(std::nullopt, std::nullopt, true);
    EXPECT_EQ(setsquare.geoleft, std::lround((1200 - setsquare.geo.width()) / 2.0)); // halves away from zero
    EXPECT_EQ(setsquare.geotop, std::lround((900 - setsquare.geo.height()) / 2.0));
}

TEST_F(geotest, screenshotofthefourkinds) {
    board::bitmaps.papier = platform::Surface(1700, 900, platform::white);
    for (int x = 0; x < 1700; x += 47) board::bitmaps.papier.line(x, 0, x, 900, 0xE0C0A0);
    for (int y = 0; y < 900; y += 47) board::bitmaps.papier.line(0, y, 1700, y, 0xE0C0A0);
    board::bitmaps.papier.line(100, 800, 1600, 100, 0x0000FF);
    platform::Surface shot = board::bitmaps.papier;
    struct row {
        int mode;
        double rotation, left, top;
    } rows[] = {{0, geopi / 3, 20, 20}, {1, 0.3, 560, 20}, {2, 0.2, 800, 380}, {3, 0, 1200, 100}};
    for (const row& r : rows) {
        setsquare.geomode = r.mode;
        setsquare.georotation = r.rotation;
        geoangle();
        setsquare.geocache.reset();
        drawgeo(r.left, r.top, false);
        platform::bitblt(shot, setsquare.geoleft, setsquare.geotop, setsquare.geo.width(), setsquare.geo.height(),
                         setsquare.geo, 0, 0);
    }
    savescreen(shot, "instruments_setsquare.png");
    SUCCEED();
}

// The magnifier's build replaces the cached picture: coming back to the kind before it at the
// same angle builds that kind's picture again instead of showing the lens.
TEST_F(geotest, backfromthemagnifierbuildsagain) {
    for (int kind : {0, 1, 2}) {
        setsquare.geomode = kind;
        drawgeo(100, 100, false);
        setsquare.geomode = 3;
        drawgeo(std::nullopt, std::nullopt, false);
        setsquare.geomode = kind;
        const int builds = setsquare.geobuildcount;
        drawgeo(std::nullopt, std::nullopt, false);
        EXPECT_EQ(setsquare.geobuildcount, builds + 1) << kind;
        EXPECT_GT(countcolour(setsquare.geocachedc, labelcolour), 0) << kind;
        EXPECT_EQ(countcolour(setsquare.geocachedc, 0xFF0000), 0) << kind; // no lens scale
    }
}

// The kind of instrument goes to the settings file as the number the program has always
// written, and comes back from it as the same kind in the next run.
TEST(geokinds, roundtripthroughthesettingsfile) {
    const struct {
        geokind kind;
        const char* stored;
    } kinds[] = {
        {geotriangle, "GEOMODE=0"}, {georuler, "GEOMODE=1"}, {georose, "GEOMODE=2"}, {geomagnifier, "GEOMODE=3"}};
    for (const auto& k : kinds) {
        freshstate();
        tempfolder folder;
        services::folders.datafolder = folder.str();
        services::putsetting("geomode", int(k.kind));
        services::savesettings();
        std::ifstream in(folder.str() + "/" + services::settingsname, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_NE(text.str().find(k.stored), std::string::npos) << text.str();
        services::resetsettings(); // the next run reads the file
        setsquare.geomode = int(services::getnumber("geomode", 0.0, 3.0, 0));
        EXPECT_EQ(setsquare.geomode, k.kind) << k.stored;
    }
    freshstate();
}
