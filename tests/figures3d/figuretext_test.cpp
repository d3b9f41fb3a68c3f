/*
 * Checks the text form of three-dimensional figures and the built-in catalogue written in it. A
 * text starts with three angles, followed by faces separated by bars, each a list of coordinates
 * separated by semicolons. splitfigure takes off the angles and parsefigure turns the rest into
 * 32-bit numbers; the catalogue tests run both and then check the geometry. The catalogue is
 * shared and is built before each test that uses it.
 */
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "figures3d/catalogue.h"
#include "figures3d/figuretext.h"
#include "services/helpers.h"
#include "services/numtext.h"

using namespace figures3d;

namespace {

// Characters a parsed face would take when held packed, four a number.
std::vector<int> packedlengths(const std::string& text, int& lastface) {
    std::vector<face> faces;
    parsefigure(text, faces, lastface);
    std::vector<int> lengths;
    // Nine numbers, the three corners of a triangle, make 36.
    for (const auto& f : faces) lengths.push_back(int(4 * f.size()));
    return lengths;
}

} // namespace

TEST(parsefigure, segmentsandlengths) {
    struct row {
        std::string text;
        // The index of the last face, not a count, so an empty text gives -1. Empty segments count
        // as faces, and a trailing semicolon adds one more number.
        int lastface;
        std::vector<int> lengths;
    } rows[] = {
        {" 0;0;0; 0;-1;0; 1;0;0", 0, {36}},
        {"1;2;3|4;5;6;", 1, {12, 16}},
        {"1;2;3||4;5;6", 2, {12, 0, 12}},
        {"|1;2;3|", 2, {0, 12, 0}},
        {"", -1, {}},
    };
    for (const auto& r : rows) {
        // Starts at a value no row expects, so the check shows that the call sets it.
        int lastface = 99;
        EXPECT_EQ(packedlengths(r.text, lastface), r.lengths) << r.text;
        EXPECT_EQ(lastface, r.lastface) << r.text;
    }
}

TEST(parsefigure, numbersreadas32bitvalues) {
    std::vector<face> faces;
    int lastface = 0;
    parsefigure("1.61803398874989;-2,5;abc|1e3; ;7!|1e999;-3!;0", faces, lastface);
    ASSERT_EQ(lastface, 2);
    // A comma works as a decimal point and text without a number reads as 0. The first value is
    // rounded to the nearest 32-bit number.
    EXPECT_EQ(faces[0], (face{1.6180340051651f, -2.5f, 0}));
    EXPECT_EQ(faces[1], (face{1000, 0, 5040}));
    // A number beyond the 32-bit range or a factorial without a value never gives infinity.
    EXPECT_TRUE(std::isfinite(faces[2][0]));
    EXPECT_EQ(faces[2][1], 0);
    // The packed form of the parsed numbers is the services' one.
    const std::string one = services::packsingle(1);
    // These are the little-endian bytes of 1.0f. The length is given because the literal starts
    // with zero bytes, which would otherwise end it at once.
    EXPECT_EQ(one, std::string("\x00\x00\x80\x3f", 4));
    EXPECT_EQ(services::unpacksingle(services::packsingle(faces[0][0])), double(faces[0][0]));
}

TEST(splitfigure, startanglesandfacelist) {
    const auto parts = splitfigure("0.5;-1;2; 0;0;0; 0;-1;0|1;1;1");
    EXPECT_EQ(parts.angles[0], 0.5);
    EXPECT_EQ(parts.angles[1], -1);
    EXPECT_EQ(parts.angles[2], 2);
    // Everything after the third semicolon is kept as it stands, including the leading blank.
    EXPECT_EQ(parts.facelist, " 0;0;0; 0;-1;0|1;1;1");
    // Without a third semicolon there is no face list.
    EXPECT_EQ(splitfigure("1;2").facelist, "");
}

// Faces are counted from 0 behind the three angles, which stay in place. One bar goes with the
// removed face, and an index outside the list changes nothing.
TEST(cutface, removesoneface) {
    struct row {
        int k;
        std::string after;
    } rows[] = {{0, "0;0;0;b|c"}, {1, "0;0;0;a|c"}, {2, "0;0;0;a|b"}, {3, "0;0;0;a|b|c"}, {-1, "0;0;0;a|b|c"}};
    for (const auto& r : rows) {
        std::string text = "0;0;0;a|b|c";
        cutface(text, r.k);
        EXPECT_EQ(text, r.after) << r.k;
    }
    std::string single = "0;0;0; 1;2;3";
    cutface(single, 0);
    // Removing the only face leaves the angles with their closing semicolon.
    EXPECT_EQ(single, "0;0;0;");
}

TEST(cachenumber, readsbacktothesame32bitvalue) {
    const float values[] = {0, -0.0f, 1.6180340051651f, 123456.7f, 1e-7f, 3.4e38f, -185.00002f, 0.1f, 361.99997f};
    for (float v : values) {
        std::vector<face> faces;
        int lastface = 0;
        parsefigure(cachenumber(v), faces, lastface);
        // Exact equality is wanted, but -0.0 equals 0, so the sign of zero is not checked.
        EXPECT_EQ(faces[0][0], v) << cachenumber(v);
    }
    // Many values across the picture's range.
    for (float v = -500; v < 500; v += 0.0137f) {
        // The added step is rounded each time, so the roughly 73000 values have varied last bits.
        // The assertion is fatal, so only the first mismatch is reported.
        std::vector<face> faces;
        int lastface = 0;
        parsefigure(cachenumber(v), faces, lastface);
        ASSERT_EQ(faces[0][0], v) << cachenumber(v);
    }
}

class catalogueTest : public ::testing::Test {
protected:
    void SetUp() override { buildcatalogue(); }
    static std::vector<face> facesof(int index, int& lastface) {
        std::vector<face> faces;
        // The angles must be split off first, or they would be read as the first point of the
        // first face.
        parsefigure(splitfigure(catalogue.figurelist[std::size_t(index)]).facelist, faces, lastface);
        return faces;
    }
};

TEST_F(catalogueTest, literalandgeneratedtexts) {
    EXPECT_EQ(catalogue.figurecount, 36);
    EXPECT_EQ(catalogue.figurelist[0], "0;0;0; 0;0;0; 0;-1;0; 1;0;0");
    EXPECT_EQ(catalogue.figurelist[4], "0;0;0; 2;0;0; 0;2;0; 2;6;0; 4;2;0");
    // The triangle comes from the ring of radius 600: 600 * cos 30° = 519.6 is rounded to 520 and
    // 600 * sin 30° is 300.
    EXPECT_EQ(catalogue.figurelist[5], "0;0;0;-520;300;0;520;300;0;0;-600;0");
    EXPECT_EQ(catalogue.figurelist[33].substr(0, 36), "0.392699081698724;0.314159265358979;");
    // The list has a place behind its last figure, and it stays empty.
    EXPECT_TRUE(catalogue.figurelist[36].empty());
}

// Each coordinate is rounded from its own radius, not halved from the larger ring: 600 * sin 36° =
// 352.7 gives 353, while 300 * sin 36° = 176.3 gives 176.
TEST_F(catalogueTest, ringpoints) {
    struct row {
        int n;
        double radius;
        std::vector<std::pair<double, double>> points;
    } rows[] = {
        {3, 600, {{-520, 300}, {520, 300}, {0, -600}}},
        {3, 300, {{-260, 150}, {260, 150}, {0, -300}}},
        {4, 600, {{-424, 424}, {424, 424}, {424, -424}, {-424, -424}}},
        {4, 300, {{-212, 212}, {212, 212}, {212, -212}, {-212, -212}}},
        {5, 600, {{-353, 485}, {353, 485}, {571, -185}, {0, -600}, {-571, -185}}},
        {5, 300, {{-176, 243}, {176, 243}, {285, -93}, {0, -300}, {-285, -93}}},
    };
    for (const auto& r : rows)
        for (int k = 0; k < int(r.points.size()); ++k) {
            const auto p = ringpointat(r.n, r.radius, k);
            EXPECT_EQ(p.a, r.points[std::size_t(k)].first) << r.n << " " << r.radius << " " << k;
            EXPECT_EQ(p.b, r.points[std::size_t(k)].second) << r.n << " " << r.radius << " " << k;
        }
}

TEST_F(catalogueTest, faceandvertexcounts) {
    // faces, distinct vertices, for every figure.
    std::vector<std::pair<int, int>> expected = {{1, 3}, {1, 4}, {1, 4}, {1, 4}, {1, 4}};
    // Figures 5 to 11 are single polygons, with one face of n corners.
    for (int n : {3, 4, 5, 6, 7, 8, 40}) expected.push_back({1, n});
    // Figures 12 to 18 are pyramids: n sides and a base, n base corners and the tip.
    for (int n : {3, 4, 5, 6, 7, 8, 20}) expected.push_back({n + 1, n + 1});
    // Two bases and n sides between them, so 2n corners; the next group has the same counts.
    for (int n : {3, 4, 5, 6, 7, 8, 20}) expected.push_back({n + 2, 2 * n});
    for (int n : {3, 4, 5, 6, 7, 8, 20}) expected.push_back({n + 2, 2 * n});
    // The last three are the octahedron, the dodecahedron and the icosahedron, at 33, 34 and 35.
    expected.push_back({8, 6});
    expected.push_back({12, 20});
    expected.push_back({20, 12});
    ASSERT_EQ(expected.size(), 36u);
    for (int i = 0; i < 36; ++i) {
        int lastface = 0;
        const auto faces = facesof(i, lastface);
        // Corners are matched by exact value, so faces that share a corner must give it identical
        // coordinates or the count comes out too high.
        std::set<std::tuple<float, float, float>> vertices;
        for (const auto& f : faces) {
            ASSERT_EQ(f.size() % 3, 0u) << i;
            // Nine numbers are three points, the fewest that make a face.
            ASSERT_GE(f.size(), 9u) << i;
            for (std::size_t j = 0; j < f.size(); j += 3) vertices.insert({f[j], f[j + 1], f[j + 2]});
        }
        EXPECT_EQ(lastface + 1, expected[std::size_t(i)].first) << "figure " << i;
        EXPECT_EQ(int(vertices.size()), expected[std::size_t(i)].second) << "figure " << i;
    }
    // The largest figure: the 20-sided prism holds 120 vertex entries.
    int lastface = 0;
    std::size_t entries = 0;
    for (const auto& f : facesof(32, lastface)) entries += f.size() / 3;
    // Twenty sides of four corners and two bases of twenty: 80 + 40.
    EXPECT_EQ(entries, 120u);
}

TEST_F(catalogueTest, pyramidclosesonitsfirstpoint) {
    int lastface = 0;
    const auto faces = facesof(12, lastface);
    ASSERT_EQ(lastface, 3);
    const face& last = faces[3];
    // The last side must wrap around to the first base corner, or the pyramid would stay open.
    // Face 0 is the base, and each point takes three numbers.
    EXPECT_EQ(face(last.begin() + 3, last.begin() + 6), face(faces[0].begin(), faces[0].begin() + 3));
    EXPECT_EQ(face(last.begin() + 6, last.end()), (face{0, -850, 0}));
}

TEST_F(catalogueTest, regularsolidshaveequaledges) {
    struct row {
        int index;
        double edge;
        // How many faces meet at a corner. For the dodecahedron, 12 faces of 5 corners make 60
        // entries over 20 corners, which is 3.
        int perVertex;
    } rows[] = {{34, 2, 3}, {35, 2 * 2.61803398874989, 5}, {33, std::sqrt(2.0), 4}};
    for (const auto& r : rows) {
        int lastface = 0;
        const auto faces = facesof(r.index, lastface);
        std::map<std::tuple<float, float, float>, int> uses;
        for (const auto& f : faces) {
            const std::size_t n = f.size() / 3;
            for (std::size_t j = 0; j < n; ++j) {
                // The remainder joins the last corner back to the first, so the closing edge is
                // measured as well.
                const std::size_t k = (j + 1) % n;
                const double d =
                    std::hypot(f[3 * j] - f[3 * k], f[3 * j + 1] - f[3 * k + 1], f[3 * j + 2] - f[3 * k + 2]);
                EXPECT_NEAR(d, r.edge, 1e-5) << r.index;
                // A face lists each of its corners once, so this counts the faces that meet there.
                ++uses[{f[3 * j], f[3 * j + 1], f[3 * j + 2]}];
            }
        }
        for (const auto& [v, count] : uses) EXPECT_EQ(count, r.perVertex) << r.index;
    }
}
