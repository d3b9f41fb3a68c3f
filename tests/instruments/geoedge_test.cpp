// Drawing along the set square: a stroke near an edge lands on that edge (beside it with the
// edge offset), grows to the pen's full travel, stops at the edge's end and is one undo step;
// circling the rim of the compass rose draws its circle. The turning buttons set the angle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "board/bitmaps.h"
#include "board/input.h"
#include "board/papers.h"
#include "board/pool.h"
#include "board/stamp.h"
#include "board/undo.h"
#include "instruments/geo.h"
#include "instruments/geoedge.h"
#include "instruments/geoinput.h"
#include "services/globals.h"
#include "support/fakesystem.h"
#include "support/freshstate.h"

using namespace instruments;

namespace {

constexpr double edgepi = 3.14159265358979;
constexpr double S = 800, c = 400;

void edgescreenshot(const platform::Surface& s, const std::string& name) {
    const char* dir = std::getenv("VIMRANO_SCREENS");
    if (!dir) return;
    std::filesystem::create_directories(dir);
    s.save(std::string(dir) + "/" + name);
}

bool inkat(double x, double y) {
    return board::bitmaps.zonderruitjes.point(int(std::lround(x)), int(std::lround(y))) != platform::white;
}
bool boardclean() {
    for (int y = 0; y < board::bitmaps.zonderruitjes.height(); y += 2)
        for (int x = 0; x < board::bitmaps.zonderruitjes.width(); x += 2)
            if (board::bitmaps.zonderruitjes.point(x, y) != platform::white) return false;
    return true;
}

class geoedgetest : public ::testing::Test {
protected:
    fakesystem sys; // the operating system, faked: a low memory load, a clipboard of its own
    int shown = 0;
    void SetUp() override {
        freshstate();
        services::measures.boardwidth = 1400;
        services::measures.boardheight = 1100;
        services::measures.screenpixelsx = 1400;
        services::measures.screenpixelsy = 1100;
        services::pen.penwidth = 6;
        services::pen.pencolor = 0x0000C0;
        services::config.langindex = 0;
        board::sizeboard();
        board::makeundobase();
        board::newboard();
        resetgeo();
        resetgeoinput();
        resetedgesegments();
        host.geoshownhook = [this] { ++shown; };
    }
    void TearDown() override {
        host.geoshownhook = nullptr;
        resetgeo();
        resetgeoinput();
        resetedgesegments();
        freshstate();
    }
    // The centre of rotation at the board point (700, 550).
    void place(int mode, double angle) {
        setsquare.geomode = mode;
        setsquare.georotation = angle;
        geoangle();
        buildgeo();
        drawgeo(700 - c + setsquare.geooffsetx, 550 - c + setsquare.geooffsety, false);
    }
    static void boardpoint(double u, double v, double& bx, double& by) {
        double px, py;
        geoturn(c + u, c + v, px, py);
        bx = px + setsquare.geoleft;
        by = py + setsquare.geotop;
    }
    // The board's events as it hands them on: picture pixels, whole.
    static void down(double u, double v) { event(0, u, v); }
    static void move(double u, double v) { event(1, u, v); }
    static void up(double u, double v) { event(2, u, v); }
    static void event(int kind, double u, double v) {
        double bx, by;
        boardpoint(u, v, bx, by);
        const double x = std::round(bx - setsquare.geoleft), y = std::round(by - setsquare.geotop);
        if (kind == 0)
            geomousedown(1, 0, x, y);
        else if (kind == 1)
            geomousemove(1, 0, x, y);
        else {
            geomouseup(1, 0, x, y);
            board::input.stroking = 0;
            board::undo.undotaken = false; // the board's release ends the change
        }
    }
};

// An edge in instrument coordinates: a point at parameter s is (u0 + s du, v0 + s dv); the
// outward normal is (nu, nv). The pen runs at `gap` outside the edge from s1 to s2, back to
// s3 and on to s4; the ink covers the edge from `from` to `to`.
struct edgecase {
    const char* name;
    int mode;
    double angle;
    double u0, v0, du, dv, nu, nv;
    double gap, s1, s2, s3, s4, from, to;
};

const double h = 1 / std::sqrt(2.0);
const std::vector<edgecase> edgecases = {
    // The hypotenuse (u = 0), run past its end at v = c: it stops there.
    {"hypotenuse", 0, 0.7, 0, 0, 0, 1, -1, 0, 4, -200, 100, -250, 460, -250, 400},
    // The legs: from the right angle (c, 0) towards the ends of the hypotenuse.
    {"leg-v", 0, 0.7, c, 0, -h, -h, h, -h, 5, 60, 300, 120, 400, 60, 400},
    {"leg+v", 0, 2.0, c, 0, -h, h, h, h, 5, 80, 250, 150, 350, 80, 350},
    // The ruler's long edges and its ends.
    {"ruler-u0", 1, 0.0, 0, 0, 0, 1, -1, 0, 4, -300, 200, -350, 100, -350, 200},
    {"ruler-far", 1, 1.1, c / 4, 0, 0, 1, 1, 0, 3, 100, -200, 250, -300, -300, 250},
    {"ruler-end-c", 1, 4.0, 10, -c, 1, 0, 0, -1, 4, 5, 70, 20, 80, 5, 80},
    {"ruler-endc", 1, 5.5, 10, c, 1, 0, 0, 1, 4, 5, 70, 20, 80, 5, 80},
};

} // namespace

TEST_F(geoedgetest, strokealongeachedgelandsonit) {
    for (const edgecase& k : edgecases)
        for (bool off : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (off ? " offset" : ""));
            board::newboard();
            board::oeps(board::oepsreset);
            board::undo.undotaken = false;
            place(k.mode, k.angle);
            rim.edgeoffset = off;
            const double e = off ? 3 : 0;
            auto at = [&](double s, double n, void (*f)(double, double)) {
                f(k.u0 + s * k.du + n * k.nu, k.v0 + s * k.dv + n * k.nv);
            };
            at(k.s1, k.gap, down);
            // To and fro along the edge.
            const double legs[][2] = {{k.s1, k.s2}, {k.s2, k.s3}, {k.s3, k.s4}};
            for (const auto& l : legs)
                for (int i = 1; i <= 20; ++i) at(l[0] + (l[1] - l[0]) * i / 20, k.gap, move);
            at(k.s4, k.gap, up);
            // The ink lies along the edge, moved outwards by e, over the pen's whole travel.
            for (int i = 0; i <= 10; ++i) {
                const double s = k.from + (k.to - k.from) * (0.03 + 0.94 * i / 10);
                double bx, by;
                boardpoint(k.u0 + s * k.du + e * k.nu, k.v0 + s * k.dv + e * k.nv, bx, by);
                EXPECT_TRUE(inkat(bx, by)) << "s " << s;
                for (double n : {e - 7, e + 7}) {
                    boardpoint(k.u0 + s * k.du + n * k.nu, k.v0 + s * k.dv + n * k.nv, bx, by);
                    EXPECT_FALSE(inkat(bx, by)) << "s " << s << " n " << n;
                }
            }
            // Nothing beyond the ends of the travel.
            for (double s : {k.from - 12, k.to + 12}) {
                double bx, by;
                boardpoint(k.u0 + s * k.du + e * k.nu, k.v0 + s * k.dv + e * k.nv, bx, by);
                EXPECT_FALSE(inkat(bx, by)) << "beyond " << s;
            }
            if (!off && k.mode == 0 && k.angle == 0.7 && k.nu < 0)
                edgescreenshot(board::bitmaps.papier, "geoedge-hypotenuse.png");
            // One undo takes the whole stroke away.
            EXPECT_TRUE(board::undo.canundo);
            board::oeps(board::oepsundo);
            EXPECT_TRUE(boardclean());
            EXPECT_FALSE(board::undo.canundo);
            EXPECT_EQ(edgesegments.size(), 1u);
        }
}

TEST_F(geoedgetest, twostrokestwoundosteps) {
    board::oeps(board::oepsreset);
    place(1, 0.3);
    // The first stroke along u = 0, the second crosses from one long edge to the end v = c.
    down(-3, -100);
    for (int i = 1; i <= 10; ++i) move(-3, -100 + 20 * i);
    up(-3, 100);
    down(c / 4 + 3, 200);
    for (int i = 1; i <= 10; ++i) move(c / 4 + 3, 200 + 20 * i);
    for (int i = 1; i <= 10; ++i) move(c / 4 - 8 * i, c + 3);
    up(c / 4 - 80, c + 3);
    double ax, ay, bx, by, ex, ey;
    boardpoint(0, 0, ax, ay);
    boardpoint(c / 4, 300, bx, by);
    boardpoint(40, c, ex, ey);
    EXPECT_TRUE(inkat(ax, ay));
    EXPECT_TRUE(inkat(bx, by));
    EXPECT_TRUE(inkat(ex, ey));
    edgescreenshot(board::bitmaps.papier, "geoedge-ruler.png");
    board::oeps(board::oepsundo); // both segments of the second stroke go at once
    EXPECT_TRUE(inkat(ax, ay));
    EXPECT_FALSE(inkat(bx, by));
    EXPECT_FALSE(inkat(ex, ey));
    board::oeps(board::oepsundo);
    EXPECT_TRUE(boardclean());
}

TEST_F(geoedgetest, hypotenusecornerbelongstotheleg) {
    // On the line of the hypotenuse, near its end and inside the legs' band: the leg's.
    place(0, 0);
    down(0, -390);
    EXPECT_EQ(board::input.stroking, 2);
    up(0, -390);
    down(0, -100);
    EXPECT_EQ(board::input.stroking, 1);
    up(-1, -100);
}

TEST_F(geoedgetest, farfromtheinstrumentnothingisdrawn) {
    place(0, 0.7);
    down(-300, 0);
    for (int i = 1; i <= 10; ++i) move(-300, 20 * i);
    up(-300, 200);
    EXPECT_TRUE(boardclean());
    EXPECT_FALSE(board::undo.canundo);
}

TEST_F(geoedgetest, rimstrokedrawsthecircle) {
    for (bool off : {false, true}) {
        SCOPED_TRACE(off ? "offset" : "on the rim");
        board::newboard();
        board::oeps(board::oepsreset);
        place(2, 0.4);
        rim.edgeoffset = off;
        const double R = c / 1.75, e = off ? 3 : 0;
        const double cx = std::round(setsquare.geoleft + R), cy = std::round(setsquare.geotop + R);
        auto pen = [&](double a, int kind) {
            // Picture point at radius R + 4 about the picture's middle.
            const double cw = (setsquare.geo.width() - 1) / 2.0;
            const double x = std::round(cw + (R + 4) * std::cos(a)), y = std::round(cw - (R + 4) * std::sin(a));
            if (kind == 0)
                geomousedown(1, 0, x, y);
            else if (kind == 1)
                geomousemove(1, 0, x, y);
            else {
                geomouseup(1, 0, x, y);
                board::undo.undotaken = false;
            }
        };
        pen(0, 0);
        EXPECT_TRUE(boardclean()); // the first point draws nothing
        for (int i = 1; i <= 64; ++i) pen(2 * edgepi * i / 64, 1);
        pen(2 * edgepi, 2);
        for (int i = 0; i < 24; ++i) {
            const double a = 2 * edgepi * (i + 0.5) / 24;
            EXPECT_TRUE(inkat(cx + (R + e) * std::cos(a), cy - (R + e) * std::sin(a))) << i;
            EXPECT_FALSE(inkat(cx + (R + e - 7) * std::cos(a), cy - (R + e - 7) * std::sin(a))) << i;
            EXPECT_FALSE(inkat(cx + (R + e + 7) * std::cos(a), cy - (R + e + 7) * std::sin(a))) << i;
        }
        if (!off) edgescreenshot(board::bitmaps.papier, "geoedge-rim.png");
        board::oeps(board::oepsundo);
        EXPECT_TRUE(boardclean());
    }
}

TEST_F(geoedgetest, thabuttonicon) {
    for (bool off : {false, true}) {
        rim.edgeoffset = off;
        platform::Surface face(40, 40, 0x808080);
        paintthabutton(face);
        EXPECT_EQ(face.point(20, 35), 0xFFA4A4);
        if (off) {
            EXPECT_EQ(face.point(20, 12), platform::black);
            EXPECT_EQ(face.point(20, 5), 0x808080);
            EXPECT_EQ(face.point(20, 22), 0xFFA4A4);
        } else {
            EXPECT_EQ(face.point(20, 15), platform::black);
            EXPECT_EQ(face.point(20, 10), 0x808080);
            EXPECT_EQ(face.point(20, 19), 0xFFA4A4);
            EXPECT_EQ(face.point(20, 22), 0x966464);
        }
        edgescreenshot(face, off ? "geoedge-tha-on.png" : "geoedge-tha-off.png");
    }
}

TEST_F(geoedgetest, turningbuttons) {
    struct turncase {
        double from; // degrees
        int index;
        double to; // degrees
        int draws; // at least
        bool animated;
    };
    const turncase cases[] = {
        {0, 12, 90, 3, true},    {60, 13, 105, 3, true}, {105, 13, 75, 3, true},     {75, 13, 105, 3, true},
        {350, 12, 90, 3, true},  {10, 17, 165, 3, true}, {90, 12, 90, 2, true},      {300, 18, 30, 3, true},
        {200, 18, 290, 3, true}, {0, 34, 359, 1, false}, {359.5, 33, 0.5, 1, false}, {359, 33, 0, 1, false},
        {120, 14, 60, 3, true},  {135, 15, 45, 3, true}, {150, 16, 30, 3, true},
    };
    place(0, 0);
    for (const turncase& k : cases) {
        SCOPED_TRACE(std::to_string(k.index) + " from " + std::to_string(k.from));
        setsquare.georotation = k.from * edgepi / 180;
        geoangle();
        shown = 0;
        const double left = setsquare.geoleft - setsquare.geooffsetx, top = setsquare.geotop - setsquare.geooffsety;
        ASSERT_TRUE(geoturnbutton(k.index));
        EXPECT_NEAR(std::remainder(setsquare.georotation - k.to * edgepi / 180, 2 * edgepi), 0, 1e-9);
        EXPECT_GE(setsquare.georotation, 0);
        EXPECT_LT(setsquare.georotation, 2 * edgepi);
        EXPECT_FALSE(setsquare.georotating);
        EXPECT_NEAR(setsquare.geosin, std::sin(setsquare.georotation), 1e-6);
        EXPECT_NEAR(setsquare.geocos, std::cos(setsquare.georotation), 1e-6);
        // Redrawn (several times while it turns), turned about its centre.
        if (k.animated)
            EXPECT_GE(shown, k.draws);
        else
            EXPECT_EQ(shown, 1);
        EXPECT_NEAR(setsquare.geoleft - setsquare.geooffsetx, left, 1);
        EXPECT_NEAR(setsquare.geotop - setsquare.geooffsety, top, 1);
    }
    EXPECT_FALSE(geoturnbutton(35));
    EXPECT_FALSE(geoturnbutton(4));
}
