#include <cmath>

#include <gtest/gtest.h>

#include "figures3d/catalogue.h"
#include "figures3d/projection.h"

using namespace figures3d;

namespace {

constexpr double pi = 3.14159265358979;

class projectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        buildcatalogue();
        s = {};
    }
    void choose(int index, int mode) {
        s.figindex = index;
        s.newfigure = true;
        s.drawmode = mode;
    }
    projected draw(int clickx = -1, int clicky = -1) {
        projected p;
        EXPECT_TRUE(projectfigure(s, 379, 371, clickx, clicky, p));
        return p;
    }
    static bool allfinite(const projected& p) {
        for (const auto& f : p.faces)
            for (float v : f)
                if (!std::isfinite(v)) return false;
        return true;
    }
    figurestate s;
};

} // namespace

TEST(rotatepoint, turnsinthreeplanes) {
    const double s = 1, c = 0; // a quarter turn
    struct row {
        double s1, s2, s3, c1, c2, c3, x, y, z, ex, ey, ez;
    } rows[] = {
        {s, 0, 0, c, 1, 1, 1, 0, 0, 0, 0, 1}, // x-z plane: x goes into the screen
        {0, s, 0, 1, c, 1, 0, 1, 0, 0, 0, 1}, // y-z plane
        {0, 0, s, 1, 1, c, 1, 0, 0, 0, 1, 0}, // x-y plane
        {0, 0, 0, 1, 1, 1, 3, -4, 5, 3, -4, 5},
    };
    for (const auto& r : rows) {
        double x = r.x, y = r.y, z = r.z;
        rotatepoint(x, y, z, r.s1, r.s2, r.s3, r.c1, r.c2, r.c3);
        EXPECT_NEAR(x, r.ex, 1e-12);
        EXPECT_NEAR(y, r.ey, 1e-12);
        EXPECT_NEAR(z, r.ez, 1e-12);
    }
}

TEST_F(projectionTest, nofigureleaveseverythingalone) {
    s.figindex = -1;
    s.cachetext = "1;2;3";
    projected p;
    EXPECT_FALSE(projectfigure(s, 379, 371, -1, -1, p));
    EXPECT_EQ(s.cachetext, "1;2;3");
}

TEST_F(projectionTest, newfiguretakesitsstartangles) {
    s.stretchx = 0.5f;
    s.enlarge = 1;
    s.perspective = 2;
    choose(27, 2);
    const auto p = draw();
    EXPECT_EQ(s.turnaround, float(pi / 8));
    EXPECT_EQ(s.turnover, float(pi / 10));
    EXPECT_EQ(s.turnhorizon, 0);
    EXPECT_EQ(s.stretchx, 0);
    EXPECT_EQ(s.enlarge, 0);
    EXPECT_EQ(s.perspective, 0);
    EXPECT_FALSE(s.newfigure);
    EXPECT_EQ(p.lastface, 5);
    EXPECT_EQ(p.side, 370);
    // Filled modes: three points a vertex.
    for (const auto& f : p.faces) EXPECT_EQ(f.size(), 36u);
}

TEST_F(projectionTest, centredinthesquareofthesmallermeasure) {
    choose(6, 0); // the square, one face
    const auto p = draw();
    float lx = 1e9f, gx = -1e9f, ly = 1e9f, gy = -1e9f;
    for (std::size_t i = 0; i < p.faces[0].size(); i += 3) {
        lx = std::min(lx, p.faces[0][i]);
        gx = std::max(gx, p.faces[0][i]);
        ly = std::min(ly, p.faces[0][i + 1]);
        gy = std::max(gy, p.faces[0][i + 1]);
    }
    EXPECT_NEAR((lx + gx) / 2, 185, 1e-3);
    EXPECT_NEAR((ly + gy) / 2, 185, 1e-3);
    // Half the diagonal is the radius: the square spans (side - 5) / sqrt(2).
    EXPECT_NEAR(gx - lx, 365 / std::sqrt(2.0), 0.01);
}

TEST_F(projectionTest, cachetakenorrebuilt) {
    struct change {
        const char* what;
        void (*apply)(figurestate&);
        bool cached;
    } changes[] = {
        {"nothing", [](figurestate&) {}, true},
        {"enlarge", [](figurestate& f) { f.enlarge = 0.5f; }, true},
        {"light colour", [](figurestate& f) { f.lightcolor = 255; }, true},
        {"contrast", [](figurestate& f) { f.contrast = 1; }, true},
        {"line thickness", [](figurestate& f) { f.linethickness = 7; }, true},
        {"filled to filled mode", [](figurestate& f) { f.drawmode = 4; }, true},
        {"filled to wire mode", [](figurestate& f) { f.drawmode = 0; }, true},
        {"angle", [](figurestate& f) { f.turnaround += 0.1f; }, false},
        {"stretch", [](figurestate& f) { f.stretchz = 0.2f; }, false},
        {"perspective", [](figurestate& f) { f.perspective = 1; }, false},
        {"figure chosen again", [](figurestate& f) { f.newfigure = true; }, false},
        {"other figure",
         [](figurestate& f) {
             f.figindex = 26;
             f.newfigure = true;
         },
         false},
    };
    for (const auto& c : changes) {
        s = {};
        choose(34, 3);
        const auto first = draw();
        c.apply(s);
        const auto again = draw();
        EXPECT_EQ(again.fromcache, c.cached) << c.what;
        if (c.cached) {
            // The cached faces read back to exactly the values they were written from.
            EXPECT_EQ(again.faces, first.faces) << c.what;
        }
    }
    // A cache made in a wire mode has no depth order: a filled mode rebuilds.
    s = {};
    choose(34, 0);
    const auto wire = draw();
    EXPECT_EQ(wire.faces[0].size(), 15u);
    s.drawmode = 2;
    const auto filled = draw();
    EXPECT_FALSE(filled.fromcache);
    EXPECT_EQ(filled.faces[0].size(), 45u);
    // ... and a wire mode after a filled one takes the corner points and order of the cache.
    s.drawmode = 0;
    const auto wireagain = draw();
    EXPECT_TRUE(wireagain.fromcache);
    EXPECT_EQ(wireagain.faces, filled.faces);
}

TEST_F(projectionTest, clicktakenbackthroughtheenlargement) {
    EXPECT_EQ(clickback(370, 1, 280), 190);
    EXPECT_EQ(clickback(370, 0, 280), 280);
    EXPECT_EQ(clickback(370, -1, 190), 280);
}

TEST_F(projectionTest, clickcutsthefrontfaceandkeepsitaway) {
    choose(27, 3); // square prism, six faces
    draw();
    const std::string full = s.figuretext;
    auto cut = draw(185, 185);
    EXPECT_EQ(cut.lastface, 4);
    EXPECT_EQ(s.figuretext.size() < full.size(), true);
    EXPECT_EQ(s.cacheorder.size(), 5u);
    // The order still names each face's place in the shortened text.
    for (int v : s.cacheorder) EXPECT_LT(v, 5);
    // A slider move rebuilds from the shortened text.
    s.turnover += 0.3f;
    auto turned = draw();
    EXPECT_FALSE(turned.fromcache);
    EXPECT_EQ(turned.lastface, 4);
    // Choosing the figure again brings the face back.
    s.newfigure = true;
    EXPECT_EQ(draw().lastface, 5);
    EXPECT_EQ(s.figuretext, full);
}

TEST_F(projectionTest, clicksthatcutnothing) {
    choose(27, 3);
    draw();
    EXPECT_EQ(draw(2, 2).lastface, 5); // beside the figure
    s.drawmode = 0;
    EXPECT_EQ(draw(185, 185).lastface, 5); // wire modes do not cut
    choose(6, 3);                          // one face left: never cut
    draw();
    EXPECT_EQ(draw(185, 185).lastface, 0);
}

TEST_F(projectionTest, everyfacegoesatlastbutone) {
    choose(35, 5);
    draw();
    for (int i = 0; i < 40; ++i) draw(185, 185);
    // Clicks in the middle cut faces until none covers the middle any more or one is left.
    EXPECT_GE(draw().lastface, 0);
    EXPECT_EQ(s.cacheorder.size(), std::size_t(draw().lastface + 1));
}

// The triangular pyramid stretched to ten along y, turned over a quarter and seen with the
// strongest perspective: the apex comes to lie at the eye's depth and beyond.
TEST_F(projectionTest, perspectivepasttheeyestaysfinite) {
    auto apexandbase = [this](float perspective, float& apexy, float& basey, float& apexz, float& basez) {
        s = {};
        choose(12, 3);
        draw();
        s.stretchy = float(255 / 127.5 - 1);
        s.turnover = float(192 * 6.28318530717959 / 255 - pi);
        s.perspective = perspective;
        s.drawmode = 0; // points as the figure lists them, no corners
        s.cachetext.clear();
        const auto p = draw();
        EXPECT_TRUE(allfinite(p));
        // Face 0 is the base, every side face ends on the apex.
        const face& side = p.faces[1];
        apexy = side[7];
        apexz = side[8];
        basey = 0;
        basez = 0;
        const face& base = p.faces[0];
        for (std::size_t i = 0; i < base.size(); i += 3) {
            basey += base[i + 1] / 3;
            basez += base[i + 2] / 3;
        }
        return p;
    };
    float ay0, by0, az0, bz0, ay, by, az, bz;
    const auto parallel = apexandbase(0, ay0, by0, az0, bz0);
    const auto strong = apexandbase(255.0f / 64, ay, by, az, bz);
    EXPECT_GT(ay0, by0); // the apex is drawn below the base ...
    EXPECT_LT(az0, bz0); // ... and in front of it
    EXPECT_GT(ay, by);
    EXPECT_LT(az, bz);
    for (const auto& f : strong.faces)
        for (float v : f) EXPECT_LT(std::abs(v), 1e6f);
}

// Faces the catalogue never has: every point the same, zero edges, a picture of one pixel.
TEST_F(projectionTest, degeneratefiguresdrawfinite) {
    const char* texts[] = {"0;0;0;1;1;1;1;1;1;1;1;1|1;1;1;1;1;1;1;1;1",
                           "0;0;0;0;0;0;0;0;0;5;0;0;5;5;0|0;0;0;5;5;0;5;5;0", "0;0;0;1;2;3;4;5"};
    for (const char* text : texts)
        for (int mode : {0, 1, 2, 4})
            for (int size : {1, 2, 379}) {
                s = {};
                s.figindex = s.cacheindex = 0;
                s.figuretext = text;
                s.drawmode = mode;
                s.perspective = 3;
                projected p;
                ASSERT_TRUE(projectfigure(s, size, size, 0, 0, p));
                EXPECT_TRUE(allfinite(p)) << text << " " << mode << " " << size;
            }
}
