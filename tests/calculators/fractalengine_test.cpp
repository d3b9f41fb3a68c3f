// The fractal engine: point colours, powers, palettes, the level stretch, the rectangle test,
// the queue, the slices with their light and end, the history, and the drawing with workers
// pixel for pixel the same as the drawing on one thread.
#include "calculators/fractalengine.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <deque>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "services/globals.h"
#include "services/helpers.h"

using namespace calculators;

namespace {

int rgb(int r, int g, int b) { return r + 256 * g + 65536 * b; }

// A W x W picture the engine paints into (boxes inclusive of both corners, clipped).
struct picture {
    int W;
    std::vector<int> px;
    explicit picture(int w) : W(w), px(static_cast<std::size_t>(w) * w, -1) {}
    void box(int x1, int y1, int x2, int y2, int colour) {
        for (int y = std::max(0, std::min(y1, y2)); y <= std::min(W - 1, std::max(y1, y2)); ++y)
            for (int x = std::max(0, std::min(x1, x2)); x <= std::min(W - 1, std::max(x1, x2)); ++x)
                px[static_cast<std::size_t>(y) * W + x] = colour;
    }
};

// Draws to the end; the clock stands still, so a slice ends only when the picture is complete
// or (with workers) when the next result is not ready. `snapat` records the picture after that
// many painted rectangles.
struct drawn {
    picture pic;
    std::vector<std::vector<int>> snaps;
    long long painted = 0;
    int slices = 0;
};

drawn drawtoend(fractalengine& e, const std::vector<long long>& snapat = {}) {
    drawn d{picture(e.W), {}, 0, 0};
    e.clock = [] { return 0LL; };
    e.startdrawing();
    bool done = false;
    auto paint = [&](int x1, int y1, int x2, int y2, int c) {
        d.pic.box(x1, y1, x2, y2, c);
        ++d.painted;
        for (long long s : snapat)
            if (s == d.painted) d.snaps.push_back(d.pic.px);
    };
    for (long long guard = 0; !done && guard < 100000000; ++guard) {
        done = e.workslice(paint).finished;
        ++d.slices;
        if (!done && e.workercount() > 0) std::this_thread::yield();
    }
    EXPECT_TRUE(done);
    return d;
}

// Pictures the drawings with workers are checked on.
fractalsettings juliapicture() {
    fractalsettings julia;
    julia.scheme = "0100010000";
    julia.iter = 100;
    return julia;
}

fractalsettings powerpicture() {
    fractalsettings power;
    power.power = 2.5;
    power.iter = 80;
    return power;
}

// The first rectangle's top, middle and bottom rows lie inside the set, one colour; only its
// left side reaches out of the set: its border test runs past the first steps, the rest shared
// among the workers.
fractalsettings insidepicture() {
    fractalsettings inside;
    inside.fromx = -0.74;
    inside.tox = -0.54;
    inside.fromy = -0.05;
    inside.toy = 0.15;
    return inside;
}

} // namespace

TEST(fractalengine, pointcoloursmatchreferencenumbers) {
    // Reference numbers from an independent script of the same escape-time rule (hue palette of
    // 64 entries, neutral levels).
    struct row {
        double x, y;
        bool filled;
        int expected;
    } rows[] = {
        {1, 0, false, rgb(219, 2, 68)},           // escapes at step 5, |z|^2 = 458329
        {-0.75, 0.105, false, rgb(75, 252, 142)}, // escapes at step 33
        {0.3, 0.5, false, 0},                     // stays: black
        {0.3, 0.5, true, rgb(143, 16, 152)},      // stays: filled from the palette
        {-1, 0, true, rgb(154, 11, 141)},         // z ends at 0: t = iter - 1
    };
    for (const row& r : rows) {
        fractalengine e;
        e.settings.scheme = r.filled ? "1010010000" : "1000010000";
        EXPECT_EQ(e.fractalcolor(r.x, r.y, fractallevels{}, false), r.expected) << r.x << "," << r.y;
    }
}

// Channels that land exactly on a half round to the even neighbour: -1 stays on the cycle
// 0, -1, 0, ... and takes palette entry 63 of the filled hue palette, (154, 11, 141); halved by
// the stretch that is (77, 5.5, 70.5), so (77, 6, 70).
TEST(fractalengine, halvesroundtotheevenneighbour) {
    fractalengine e;
    e.settings.scheme = "1010010000";
    fractallevels half;
    half.factor = {0.5f, 0.5f, 0.5f};
    EXPECT_EQ(e.fractalcolor(-1, 0, fractallevels{}, false), rgb(154, 11, 141));
    EXPECT_EQ(e.fractalcolor(-1, 0, half, true), rgb(77, 6, 70));
    // The rectangle test takes the same colour for its centre.
    EXPECT_EQ(uniformrect(e.settings, e.palette(), {-1.5, -0.5, -0.5, 0.5}, 2, 2, half).colour, rgb(77, 6, 70));
}

TEST(fractalengine, escapeatthelaststepcountsasnotescaped) {
    // c = 1 escapes at step 5; with iter 5 that is the last allowed step: black.
    fractalengine e;
    e.settings.iter = 5;
    EXPECT_EQ(e.fractalcolor(1, 0, fractallevels{}, false), 0);
    e.settings.iter = 6;
    EXPECT_NE(e.fractalcolor(1, 0, fractallevels{}, false), 0);
}

TEST(fractalengine, powersfromthetableandthepolarform) {
    // The expanded rows are exact where the polar form is not.
    struct row {
        double x, y, p, re, im;
    } exact[] = {
        {1, 1, 2, 0, 2},  {1, 1, 3, -2, 2},   {1, 1, 4, -4, 0}, {1, 1, 5, -4, -4},
        {1, 1, 6, 0, -8}, {2, -1, 3, 2, -11}, {0, 0, 2, 0, 0},
    };
    for (const row& r : exact) {
        double zr = r.x, zi = r.y;
        complexpower(zr, zi, r.p);
        EXPECT_EQ(zr, r.re) << r.p;
        EXPECT_EQ(zi, r.im) << r.p;
    }
    // Other powers agree with the principal power to rounding.
    for (double p : {1.0, 2.5, 7.0, 0.5, 100.0}) {
        for (auto [x, y] : {std::pair{0.3, -0.4}, std::pair{-0.9, 0.2}, std::pair{-0.5, -0.5}, std::pair{0.0, 0.7}}) {
            double zr = x, zi = y;
            complexpower(zr, zi, p);
            const std::complex<double> want = std::pow(std::complex<double>(x, y), p);
            EXPECT_NEAR(zr, want.real(), 1e-12 + 1e-12 * std::abs(want)) << p << " " << x << "," << y;
            EXPECT_NEAR(zi, want.imag(), 1e-12 + 1e-12 * std::abs(want)) << p << " " << x << "," << y;
        }
    }
    // z = 0 stays 0 in the polar form.
    for (double p : {1.0, 2.5, 7.0, 100.0}) {
        double zr = 0, zi = 0;
        complexpower(zr, zi, p);
        EXPECT_EQ(zr, 0);
        EXPECT_EQ(zi, 0);
    }
}

TEST(fractalengine, huematchestheprogramscolourwheel) {
    services::filltrigtables();
    for (int a = 0; a <= 360; ++a) {
        int want = 0;
        services::huecolor(a, want);
        EXPECT_EQ(fractalhue(a), want) << a;
    }
}

TEST(fractalengine, palettesofthescheme) {
    auto fixed = [] { return 0.5; };
    // Red and blue ramp of 4 entries: a = 255 i / 4.
    fractalpalette p = buildpalette("1000000101", 4, fixed);
    EXPECT_EQ(p.colours, (std::vector<int>{0, rgb(64, 0, 64), rgb(128, 0, 128), rgb(191, 0, 191), rgb(255, 0, 255)}));
    // Inverted.
    p = buildpalette("1000100101", 4, fixed);
    EXPECT_EQ(p.colours.front(), rgb(255, 0, 255));
    EXPECT_EQ(p.colours.back(), 0);
    EXPECT_EQ(p.colours[2], rgb(128, 0, 128));
    // Banded: entries 0, 2, 4 black (odd count: the last entry stays).
    p = buildpalette("1001000010", 5, fixed);
    EXPECT_EQ(p.colours, (std::vector<int>{0, rgb(0, 51, 0), 0, rgb(0, 153, 0), 0, rgb(0, 255, 0)}));
    // Random colours in the order red, green, blue.
    const double draws[] = {0.5, 0.25, 0.75, 0.125, 0.375, 0.875};
    int drawn = 0;
    p = buildpalette("0100001000", 1, [&] { return draws[drawn++]; });
    EXPECT_EQ(drawn, 6);
    EXPECT_EQ(p.colours[0], rgb(128, 64, 191)); // 127.5 -> 128 (even), 63.75, 191.25
    EXPECT_EQ(p.colours[1], rgb(32, 96, 223));  // 31.875, 95.625, 223.125
    // Positions 6 to 10 all off, and "11": every entry black.
    for (const char* s : {"1000000000", "1000011000", "1000011111"})
        for (int c : buildpalette(s, 8, fixed).colours) EXPECT_EQ(c, 0) << s;
    // Hues: a full turn from entry 0 to the last.
    p = buildpalette("1000010000", 64, fixed);
    ASSERT_EQ(p.colours.size(), 65u);
    EXPECT_EQ(p.colours[0], p.colours[64]);
}

TEST(fractalengine, paletteisbuiltagainonlyforanewschemeoriteration) {
    fractalengine e;
    e.settings.scheme = "1000001000";
    e.ensurepalette();
    const std::vector<int> first = e.palette().colours;
    e.settings.fromx = -1; // not part of the palette
    e.ensurepalette();
    EXPECT_EQ(e.palette().colours, first);
    e.settings.iter = 65;
    e.ensurepalette();
    EXPECT_EQ(e.palette().colours.size(), 66u);
    EXPECT_NE(std::vector<int>(e.palette().colours.begin(), e.palette().colours.begin() + 65), first);
}

TEST(fractalengine, stretchlevels) {
    // An unvaried channel keeps factor 1 and base 0; a varied one spans 0..255.
    const fractallevels lv = levelsfrom({10, 0, 7}, {200, 0, 7});
    EXPECT_EQ(lv.base[0], 10);
    EXPECT_FLOAT_EQ(lv.factor[0], 255.0f / 190);
    for (std::size_t c : {1u, 2u}) {
        EXPECT_EQ(lv.base[c], 0);
        EXPECT_EQ(lv.factor[c], 1.0f);
    }
    // The stretch clamps: a colour below the sampled minimum becomes 0, above the maximum 255.
    fractalengine e;
    fractallevels hard;
    hard.base = {100, 100, 100};
    hard.factor = {4, 4, 4};
    const int c = e.fractalcolor(1, 0, hard, true); // (219, 2, 68) unstretched
    EXPECT_EQ(c, rgb(255, 0, 0));
    // Sample steps end once a step no longer changes the coordinate.
    EXPECT_EQ(stretchsteps(-2, 2, 1).size(), 5u);
    EXPECT_EQ(stretchsteps(1, 1 + 1e-17, 1e-17).size(), 1u);
}

TEST(fractalengine, uniformrectsplitsonlywheretheborderdiffers) {
    fractalengine e;
    e.ensurepalette();
    const fractallevels lv;
    // Inside the main cardioid everything is black: no split.
    EXPECT_FALSE(uniformrect(e.settings, e.palette(), {-0.3, -0.1, -0.1, 0.1}, 0.01, 0.01, lv).split);
    // Across the set's edge: split.
    EXPECT_TRUE(uniformrect(e.settings, e.palette(), {-2, 2, -2, 2}, 4.0 / 489, 4.0 / 489, lv).split);
    // Smaller than a pixel both ways: never split.
    EXPECT_FALSE(uniformrect(e.settings, e.palette(), {-2, -1.999, -2, -1.999}, 0.01, 0.01, lv).split);
    // At extreme zoom a pixel step no longer changes the 15-digit text: painted flat.
    EXPECT_FALSE(uniformrect(e.settings, e.palette(), {-0.75, -0.7499999, 0.1, 0.1000001}, 1e-17, 1e-17, lv).split);
    EXPECT_TRUE(sametext(0.1, 0.1 + 1e-17));
    EXPECT_FALSE(sametext(0.1, 0.1 + 1e-14));
}

// The text comparison decides most steps without formatting: over a large table of pairs, from
// far apart to neighbours in the last binary digit, across the whole range of magnitudes, near
// the edges of decimal rounding, with zeros of both signs, the smallest numbers, infinities and
// no-numbers, it must answer exactly as comparing the two 15-digit texts does.
TEST(fractalengine, textcomparisonshortcutagreeswithformatting) {
    auto formatted = [](double a, double b) {
        char ta[40], tb[40];
        std::snprintf(ta, sizeof ta, "%.15g", a);
        std::snprintf(tb, sizeof tb, "%.15g", b);
        return std::strcmp(ta, tb) == 0;
    };
    std::vector<std::pair<double, double>> pairs;
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double tiny = std::numeric_limits<double>::denorm_min(), least = std::numeric_limits<double>::min();
    const double big = std::numeric_limits<double>::max();
    for (double a : {0.0, -0.0, tiny, -tiny, least, 1e-300, 1e-290, 1e300, big, -big, inf, -inf, nan, 0.1, -2.0, 1.0})
        for (double b : {0.0, -0.0, tiny, least, 1e-290, big, inf, nan, 0.1, 0.1 + 1e-17, -2.0, 1.0 + 1e-15})
            pairs.emplace_back(a, b);
    std::mt19937_64 rng(20261213);
    std::uniform_real_distribution<double> unit(1.0, 10.0);
    std::uniform_int_distribution<int> decade(-310, 307), near(-17, -11), ulps(1, 60), sign(0, 1);
    for (int i = 0; i < 120000; ++i) {
        double a = unit(rng) * std::pow(10.0, decade(rng));
        if (i % 4 == 0) {
            // On or beside a rounding edge of the 15th digit: d.dddddddddddddd5 times a power of ten.
            char text[40];
            std::snprintf(text, sizeof text, "%.14e", a);
            if (const char* e = std::strchr(text, 'e')) {
                const std::string edge = std::string(text, static_cast<std::size_t>(e - text)) + "5" + e;
                a = std::strtod(edge.c_str(), nullptr);
            }
        }
        if (sign(rng)) a = -a;
        double b;
        switch (i % 3) {
        case 0: b = a + a * std::pow(10.0, near(rng)) * unit(rng) / 10; break; // a pixel step at deep zoom
        case 1: {                                                              // a few ulps on either side
            b = a;
            const int steps = ulps(rng);
            const double to = sign(rng) ? inf : -inf;
            for (int k = 0; k < steps; ++k) b = std::nextafter(b, to);
            break;
        }
        default: b = -a + a * std::pow(10.0, near(rng)); break; // around zero from both sides
        }
        pairs.emplace_back(a, b);
        pairs.emplace_back(b, a);
    }
    long long same = 0, differ = 0;
    for (const auto& [a, b] : pairs) {
        const bool want = formatted(a, b);
        ASSERT_EQ(sametext(a, b), want) << std::hexfloat << a << " " << b;
        ASSERT_EQ(formattedsametext(a, b), want);
        (want ? same : differ) += 1;
    }
    // Both answers well represented, so the table tests the edge between them.
    EXPECT_GT(same, 20000);
    EXPECT_GT(differ, 20000);
}

namespace {
// The drawing written out plainly from its rules, as an independent account of every pixel: the
// escape loop point by point, rounding by nearbyint, the text comparison by formatting, the
// queue of rectangles first in, first out.
struct plaindrawing {
    fractalsettings st;
    fractalpalette pal;
    int W;
    std::array<double, 3> base{0, 0, 0}, factor{1, 1, 1};

    int colour(double x, double y, bool stretch) const {
        const bool mandel = st.scheme[0] == '1', filled = st.scheme[2] == '1';
        const int iter = std::max(st.iter, 1);
        double zr = mandel ? 0 : x, zi = mandel ? 0 : y;
        const double cr = mandel ? x : st.juliare, ci = mandel ? y : st.juliaim;
        int n = 0;
        double s = 0;
        do {
            complexpower(zr, zi, st.power);
            zr += cr;
            zi += ci;
            ++n;
            s = zr * zr + zi * zi;
        } while (s < 1000 && n < iter);
        double ch[3] = {0, 0, 0};
        if (n < iter || filled) {
            int k;
            double f;
            if (n == iter) {
                const double t = (iter - 1) / (s + 1);
                k = static_cast<int>(std::floor(t));
                f = t - k;
            } else {
                k = n;
                f = std::log((s + 1000) / s) / 0.693147180559945;
            }
            const int a = pal.colours[static_cast<std::size_t>(k)], b = pal.colours[static_cast<std::size_t>(k) + 1];
            for (int c = 0; c < 3; ++c) ch[c] = (1 - f) * ((a >> (8 * c)) & 255) + f * ((b >> (8 * c)) & 255);
        }
        int out = 0;
        for (int c = 0; c < 3; ++c) {
            double v = ch[c];
            if (stretch) v = std::max(0.0, std::min((v - base[c]) * factor[c], 255.0));
            out += static_cast<int>(std::nearbyint(v)) << (8 * c);
        }
        return out;
    }
    static bool textsame(double a, double b) {
        char ta[40], tb[40];
        std::snprintf(ta, sizeof ta, "%.15g", a);
        std::snprintf(tb, sizeof tb, "%.15g", b);
        return std::strcmp(ta, tb) == 0;
    }
    // Draws to the end; returns the number of painted rectangles.
    long long draw(picture& pic) {
        const double dx = (st.tox - st.fromx) / W, dy = (st.toy - st.fromy) / W;
        int low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
        for (double x = st.fromx; x <= st.tox; x += 10 * dx) {
            for (double y = st.fromy; y <= st.toy; y += 10 * dy) {
                const int c = colour(x, y, false);
                for (int k = 0; k < 3; ++k) {
                    low[k] = std::min(low[k], (c >> (8 * k)) & 255);
                    high[k] = std::max(high[k], (c >> (8 * k)) & 255);
                }
                if (y + 10 * dy == y) break;
            }
            if (x + 10 * dx == x) break;
        }
        for (int k = 0; k < 3; ++k)
            if (high[k] > low[k]) {
                factor[static_cast<std::size_t>(k)] = static_cast<float>(255.0 / (high[k] - low[k]));
                base[static_cast<std::size_t>(k)] = low[k];
            }
        std::deque<fractalrect> queue{{st.fromx, st.tox, st.fromy, st.toy}};
        long long painted = 0;
        auto px = [&](double v, double from, double to) {
            return static_cast<int>(std::floor(W * (v - from) / (to - from) + 0.5));
        };
        while (!queue.empty()) {
            const fractalrect r = queue.front();
            queue.pop_front();
            const double cx = (r.x1 + r.x2) / 2, cy = (r.y1 + r.y2) / 2;
            const int c = colour(cx, cy, true);
            bool split = false;
            if (!(r.x2 - r.x1 < dx && r.y2 - r.y1 < dy) && !textsame(r.x1, r.x1 + dx) && !textsame(r.x2, r.x2 + dx) &&
                !textsame(r.y1, r.y1 + dy) && !textsame(r.y2, r.y2 + dy)) {
                for (double x = r.x1; !split && x <= r.x2 + dx / 2; x += dx)
                    split = colour(x, cy, true) != c || colour(x, r.y2, true) != c || colour(x, r.y1, true) != c;
                for (double y = r.y1; !split && y <= r.y2 + dy / 2; y += dy)
                    split = colour(cx, y, true) != c || colour(r.x2, y, true) != c || colour(r.x1, y, true) != c;
            }
            pic.box(px(r.x1, st.fromx, st.tox), px(r.y1, st.fromy, st.toy), px(r.x2, st.fromx, st.tox),
                    px(r.y2, st.fromy, st.toy), c);
            ++painted;
            if (split) {
                const double w = (r.x2 - r.x1) / 3, h = (r.y2 - r.y1) / 3;
                for (int k = 2; k >= 0; --k)
                    for (int j = 2; j >= 0; --j)
                        queue.push_back({r.x1 + j * w, r.x1 + j * w + w, r.y1 + k * h, r.y1 + k * h + h});
            }
        }
        return painted;
    }
};
} // namespace

// The engine's picture against the plain account, on one thread and with workers: the default
// picture, a Julia set, a filled, banded and inverted one, random colours, a polar power, and
// two deep zooms where many steps no longer change a coordinate's text.
TEST(fractalengine, drawingmatchestheplainaccountpixelforpixel) {
    struct row {
        const char* name;
        int W;
        fractalsettings s;
    };
    std::vector<row> rows;
    rows.push_back({"default", 243, fractalsettings{}});
    fractalsettings julia;
    julia.scheme = "0100010000";
    julia.iter = 120;
    rows.push_back({"julia", 200, julia});
    fractalsettings mixed;
    mixed.scheme = "1011110000";
    mixed.fromx = -1.9;
    mixed.tox = 0.6;
    rows.push_back({"filled banded inverted", 180, mixed});
    fractalsettings random;
    random.scheme = "1000001000";
    rows.push_back({"random", 150, random});
    fractalsettings power;
    power.power = 2.5;
    power.iter = 60;
    rows.push_back({"power 2.5", 120, power});
    fractalsettings cubic;
    cubic.power = 3;
    cubic.scheme = "0110000110";
    rows.push_back({"power 3 julia filled", 120, cubic});
    fractalsettings deep;
    deep.fromx = -0.7436438870371587;
    deep.tox = deep.fromx + 3e-13;
    deep.fromy = 0.1318259042053119;
    deep.toy = deep.fromy + 3e-13;
    deep.iter = 400;
    rows.push_back({"deep", 160, deep});
    fractalsettings deeper = deep;
    deeper.tox = deep.fromx + 2e-14;
    deeper.toy = deep.fromy + 2e-14;
    rows.push_back({"deeper", 100, deeper});
    for (const row& r : rows) {
        picture want(r.W);
        long long wantpainted = -1;
        for (int workers : {0, 3}) {
            fractalengine e(workers);
            e.W = r.W;
            e.settings = r.s;
            e.randomsource().seed(7);
            e.ensurepalette();
            if (wantpainted < 0) {
                plaindrawing plain{r.s, e.palette(), r.W};
                wantpainted = plain.draw(want);
            }
            const drawn got = drawtoend(e);
            EXPECT_EQ(got.painted, wantpainted) << r.name << " " << workers;
            long long wrong = 0;
            for (std::size_t i = 0; i < want.px.size(); ++i) wrong += got.pic.px[i] != want.px[i];
            EXPECT_EQ(wrong, 0) << r.name << " " << workers;
        }
    }
}

// One flat rectangle, the first, covers the whole picture, on one thread and with workers (whose
// first rectangle has no parent to hand it its pixel corners).
TEST(fractalengine, iterationoneisoneflatrectangle) {
    for (const char* scheme : {"1000010000", "1010010000"})
        for (int workers : {0, 2}) {
            fractalengine e(workers);
            e.W = 60;
            e.settings.iter = 1;
            e.settings.scheme = scheme;
            const drawn d = drawtoend(e);
            EXPECT_EQ(d.painted, 1) << scheme << " " << workers;
            const int want = scheme[2] == '1' ? e.palette().colours[0] : 0;
            long long wrong = 0;
            for (int c : d.pic.px) wrong += c != want;
            EXPECT_EQ(wrong, 0) << scheme << " " << workers;
        }
}

TEST(fractalengine, slicesraisethemarkandblinkonceasecond) {
    fractalengine e;
    e.W = 120;
    long long now = 0;
    e.startdrawing();
    e.clock = [&] { return now; };
    int flips = 0;
    int painted = 0;
    auto paint = [&](int, int, int, int, int) { ++painted; };
    // A slice that begins past its mark paints nothing and only raises the mark.
    now = 250;
    sliceoutcome o = e.workslice(paint);
    EXPECT_EQ(painted, 0);
    EXPECT_EQ(e.timemark, 200);
    o = e.workslice(paint);
    EXPECT_EQ(e.timemark, 300);
    EXPECT_FALSE(o.finished);
    // Ten marks a second: the light flips on the marks 1000, 2000, ...
    for (int i = 0; i < 17; ++i) {
        now = e.timemark;
        if (e.workslice(paint).lightflip) ++flips;
    }
    EXPECT_EQ(e.timemark, 2000);
    EXPECT_EQ(flips, 2);
    EXPECT_EQ(painted, 0);
    // With time left the slice paints, up to the end.
    now = 0;
    e.timemark = 1000000;
    while (!(o = e.workslice(paint)).finished) {}
    EXPECT_GT(painted, 9);
    EXPECT_FALSE(e.drawing());
}

TEST(fractalengine, queuecompactsandgrowsbyitsstep) {
    fractalengine e;
    e.W = 489;
    e.settings.iter = 200;
    e.settings.fromx = -0.76;
    e.settings.tox = -0.72;
    e.settings.fromy = 0.08;
    e.settings.toy = 0.12;
    const drawn d = drawtoend(e);
    EXPECT_GT(d.painted, rectqueuestep);
    const auto size = static_cast<long long>(e.queue().entries.size());
    EXPECT_EQ((size - 1) % rectqueuestep, 0);
    EXPECT_GT(size, 1);
    EXPECT_GT(e.queue().head, e.queue().tail);
    for (int c : d.pic.px) ASSERT_NE(c, -1); // no gap left
}

TEST(fractalengine, historyrecordsnewsettingsonly) {
    fractalengine e;
    EXPECT_TRUE(e.recordhistory());
    EXPECT_FALSE(e.recordhistory());
    // In Mandelbrot mode the Julia parameter is not compared.
    e.settings.juliare = 0.3;
    EXPECT_FALSE(e.recordhistory());
    e.settings.scheme = "0100010000";
    EXPECT_TRUE(e.recordhistory());
    e.settings.juliaim = -0.3;
    EXPECT_TRUE(e.recordhistory());
    EXPECT_EQ(e.historyindex, 2);
    // Many entries: the array grows and keeps them.
    for (int i = 0; i < 300; ++i) {
        e.settings.iter = 2 + i;
        ASSERT_TRUE(e.recordhistory());
    }
    e.historyindex = 1;
    e.restorehistory();
    EXPECT_EQ(e.settings.scheme, "0100010000");
    EXPECT_EQ(e.settings.juliaim, 0.1434);
    EXPECT_EQ(e.settings.iter, 64);
}

TEST(fractalengine, workersdrawthesamepictureasonethread) {
    struct row {
        const char* name;
        fractalsettings s;
    };
    fractalsettings mixed;
    mixed.scheme = "1011110000";
    fractalsettings random;
    random.scheme = "1000001000";
    const row rows[] = {
        {"default", fractalsettings{}},    {"julia", juliapicture()}, {"power 2.5", powerpicture()},
        {"filled banded inverted", mixed}, {"random", random},        {"rows inside the set", insidepicture()}};
    const unsigned all = std::max(2u, std::thread::hardware_concurrency());
    for (const row& r : rows) {
        fractalengine one(0);
        one.W = 160;
        one.settings = r.s;
        one.randomsource().seed(7);
        const drawn want = drawtoend(one, {1, 10, 100, 1000});
        for (int workers : {1, 2, static_cast<int>(all)}) {
            fractalengine many(workers);
            many.W = 160;
            many.settings = r.s;
            many.randomsource().seed(7);
            const drawn got = drawtoend(many, {1, 10, 100, 1000});
            EXPECT_EQ(got.painted, want.painted) << r.name << " " << workers;
            EXPECT_TRUE(got.pic.px == want.pic.px) << r.name << " " << workers;
            EXPECT_TRUE(got.snaps == want.snaps) << r.name << " " << workers;
        }
    }
}

// A slice painting into a bitmap itself (with workers, nine children finished together from
// their tile, or box by box where the tile would reach past the picture): after every slice the
// bitmap shows exactly the boxes painted so far, in the order one thread paints them, in the
// picture's pixels, and nothing past the end of its rows; afterwards the drawing position is
// the last box's far corner. Small pictures put many tiles at the right and bottom edges.
TEST(fractalengine, slicespaintedintoabitmapshowtheboxesinorder) {
    struct row {
        const char* name;
        fractalsettings s;
        int W;
    };
    const row rows[] = {{"default", fractalsettings{}, 489},
                        {"default small", fractalsettings{}, 61},
                        {"julia", juliapicture(), 200},
                        {"power 2.5", powerpicture(), 97},
                        {"rows inside the set", insidepicture(), 200}};
    const unsigned all = std::max(2u, std::thread::hardware_concurrency());
    constexpr std::uint32_t beyond = 0x5A5A5A5Au; // past the end of each row
    for (const row& r : rows) {
        struct box {
            int x1, y1, x2, y2, colour;
        };
        std::vector<box> boxes;
        fractalengine one(0);
        one.W = r.W;
        one.settings = r.s;
        one.clock = [] { return 0LL; };
        one.startdrawing();
        while (!one.workslice([&](int x1, int y1, int x2, int y2, int c) {
                       boxes.push_back({x1, y1, x2, y2, c});
                   })
                    .finished) {}
        ASSERT_FALSE(boxes.empty());
        for (int workers : {0, 3, static_cast<int>(all)}) {
            const std::string what = std::string(r.name) + " " + std::to_string(workers);
            fractalengine e(workers);
            e.W = r.W;
            e.settings = r.s;
            e.clock = [] { return 0LL; };
            e.slicewait = std::chrono::microseconds(200); // slices end often
            const int stride = r.W + 3;
            std::vector<std::uint32_t> bits(static_cast<std::size_t>(stride) * r.W, beyond);
            for (int y = 0; y < r.W; ++y)
                std::fill_n(bits.begin() + static_cast<std::ptrdiff_t>(y) * stride, r.W, pixelof(-1));
            fractalbitmap bm{bits.data(), stride, r.W, r.W};
            picture want(r.W);
            std::size_t replayed = 0;
            e.startdrawing();
            bool done = false;
            long long wrong = 0;
            for (int slices = 0; !done && wrong == 0 && slices < 1000000; ++slices) {
                done = e.workslice(bm).finished;
                ASSERT_LE(static_cast<std::size_t>(e.painted()), boxes.size()) << what;
                if (replayed == static_cast<std::size_t>(e.painted()) && !done) continue;
                for (; replayed < static_cast<std::size_t>(e.painted()); ++replayed) {
                    const box& b = boxes[replayed];
                    want.box(b.x1, b.y1, b.x2, b.y2, b.colour);
                }
                for (int y = 0; y < r.W; ++y)
                    for (int x = 0; x < stride; ++x) {
                        const std::uint32_t got = bits[static_cast<std::size_t>(y) * stride + x];
                        wrong += got != (x < r.W ? pixelof(want.px[static_cast<std::size_t>(y) * r.W + x]) : beyond);
                    }
                EXPECT_EQ(wrong, 0) << what << " after " << e.painted() << " boxes";
            }
            EXPECT_TRUE(done) << what;
            EXPECT_EQ(static_cast<std::size_t>(e.painted()), boxes.size()) << what;
            EXPECT_TRUE(bm.painted) << what;
            EXPECT_EQ(bm.lastx, boxes.back().x2) << what;
            EXPECT_EQ(bm.lasty, boxes.back().y2) << what;
        }
    }
}

// A picture whose queue grows several times while workers run ahead: every entry must still be
// painted with its own result after the queue moves to larger storage. With workers the queue
// holds nine children finished together as one entry, so the picture is a busy one (random
// colours) for that queue to grow more than once too.
TEST(fractalengine, workersdrawthesamepicturewhilethequeuegrows) {
    fractalsettings deep;
    deep.scheme = "1000001000";
    deep.iter = 200;
    deep.fromx = -0.76;
    deep.tox = -0.72;
    deep.fromy = 0.08;
    deep.toy = 0.12;
    const std::vector<long long> snapat = {rectqueuestep - 1, rectqueuestep + 9, 3 * rectqueuestep};
    fractalengine one(0);
    one.W = 489;
    one.settings = deep;
    one.randomsource().seed(7);
    const drawn want = drawtoend(one, snapat);
    ASSERT_GT(want.painted, 3 * rectqueuestep);
    ASSERT_GT(static_cast<long long>(one.queue().entries.size()), 2 * rectqueuestep);
    const unsigned all = std::max(2u, std::thread::hardware_concurrency());
    for (int workers : {2, static_cast<int>(all)}) {
        fractalengine many(workers);
        many.W = 489;
        many.settings = deep;
        many.randomsource().seed(7);
        const drawn got = drawtoend(many, snapat);
        EXPECT_EQ(got.painted, want.painted) << workers;
        EXPECT_TRUE(got.pic.px == want.pic.px) << workers;
        EXPECT_TRUE(got.snaps == want.snaps) << workers;
        EXPECT_GT(static_cast<long long>(many.queue().entries.size()), 2 * rectqueuestep) << workers;
    }
}

// The painting asks the workers to hurry every result it has to wait for, so entries are often
// worked out twice at once: each is still painted once, with one set of children.
TEST(fractalengine, hurriedworkersdrawthesamepicture) {
    fractalsettings julia;
    julia.scheme = "0100010000";
    julia.iter = 100;
    const fractalsettings pictures[] = {fractalsettings{}, julia};
    const unsigned all = std::max(2u, std::thread::hardware_concurrency());
    for (const fractalsettings& s : pictures) {
        fractalengine one(0);
        one.W = 200;
        one.settings = s;
        const drawn want = drawtoend(one, {1, 10, 100, 1000, 10000});
        for (int workers : {2, static_cast<int>(all)}) {
            fractalengine many(workers);
            many.W = 200;
            many.settings = s;
            many.helpafter = {};
            const drawn got = drawtoend(many, {1, 10, 100, 1000, 10000});
            EXPECT_EQ(got.painted, want.painted) << s.scheme << " " << workers;
            EXPECT_TRUE(got.pic.px == want.pic.px) << s.scheme << " " << workers;
            EXPECT_TRUE(got.snaps == want.snaps) << s.scheme << " " << workers;
        }
    }
}

// While the painting waits, the window's thread works on the workers' tasks: cut short after a
// rectangle or so (its rest given back to the workers, over and over), or left to work for long
// stretches. The picture, its painting order and the number of rectangles stay those of one
// thread, also for a large rectangle whose border test is shared out (its share given back).
TEST(fractalengine, windowthreadworkingwhileitwaitsdrawsthesamepicture) {
    fractalsettings julia;
    julia.scheme = "0100010000";
    julia.iter = 100;
    fractalsettings inside; // rows inside the set: the first rectangle's test is shared out
    inside.fromx = -0.74;
    inside.tox = -0.54;
    inside.fromy = -0.05;
    inside.toy = 0.15;
    const fractalsettings pictures[] = {fractalsettings{}, julia, inside};
    const unsigned all = std::max(2u, std::thread::hardware_concurrency());
    const std::chrono::steady_clock::duration spans[] = {std::chrono::steady_clock::duration{},
                                                         std::chrono::milliseconds(50)};
    for (const fractalsettings& s : pictures) {
        fractalengine one(0);
        one.W = 200;
        one.settings = s;
        const drawn want = drawtoend(one, {1, 10, 100, 1000, 10000});
        for (const auto span : spans)
            for (int workers : {1, 2, static_cast<int>(all)}) {
                fractalengine many(workers);
                many.W = 200;
                many.settings = s;
                many.helpfor = span;
                const drawn got = drawtoend(many, {1, 10, 100, 1000, 10000});
                const std::string what = s.scheme + " " + std::to_string(workers) + " " + std::to_string(span.count());
                EXPECT_EQ(got.painted, want.painted) << what;
                EXPECT_TRUE(got.pic.px == want.pic.px) << what;
                EXPECT_TRUE(got.snaps == want.snaps) << what;
            }
    }
}

// The window keeps its engine: drawings one after the other on the same workers, one of them
// given up half way, each give the picture of a fresh engine on one thread (the results of one
// drawing are kept in memory that the next drawing uses again).
TEST(fractalengine, drawingsinarowonthesameworkers) {
    fractalsettings julia;
    julia.scheme = "0100010000";
    julia.iter = 100;
    fractalsettings zoom;
    zoom.fromx = -0.8;
    zoom.tox = -0.7;
    zoom.fromy = 0.05;
    zoom.toy = 0.15;
    zoom.iter = 150;
    const fractalsettings order[] = {fractalsettings{}, julia, zoom, fractalsettings{}, zoom, julia};
    const unsigned all = std::max(2u, std::thread::hardware_concurrency());
    fractalengine many(static_cast<int>(all));
    many.W = 160;
    auto none = [](int, int, int, int, int) {};
    int n = 0;
    for (const fractalsettings& s : order) {
        fractalengine one(0);
        one.W = 160;
        one.settings = s;
        const drawn want = drawtoend(one, {1, 100, 1000});
        if (n++ == 3) {
            // A drawing given up after a few slices, its workers still busy.
            many.settings = julia;
            many.startdrawing();
            for (int i = 0; i < 3; ++i) many.workslice(none);
        }
        many.settings = s;
        const drawn got = drawtoend(many, {1, 100, 1000});
        EXPECT_EQ(got.painted, want.painted) << n;
        EXPECT_TRUE(got.pic.px == want.pic.px) << n;
        EXPECT_TRUE(got.snaps == want.snaps) << n;
    }
}

TEST(fractalengine, anewdrawingdiscardstheoldone) {
    fractalengine e(3);
    e.W = 200;
    e.settings.iter = 300;
    e.startdrawing();
    auto none = [](int, int, int, int, int) {};
    for (int i = 0; i < 5; ++i) e.workslice(none);
    // A different picture at once; its result is the same as a fresh engine's.
    e.settings.fromx = -1;
    e.settings.iter = 50;
    const drawn got = drawtoend(e);
    fractalengine fresh(0);
    fresh.W = 200;
    fresh.settings = e.settings;
    const drawn want = drawtoend(fresh);
    EXPECT_TRUE(got.pic.px == want.pic.px);
    // An engine can go while its workers are busy.
    auto busy = std::make_unique<fractalengine>(4);
    busy->settings.iter = 999;
    busy->startdrawing();
    busy->workslice(none);
    busy.reset();
}

// However far the mark is, a slice ends once it has worked `slicefor` by the stopwatch (past it
// only by the rectangle under way): here a stopwatch that moves on a millisecond at each
// reading. The picture is the one drawn in a single slice.
TEST(fractalengine, asliceendsafteritsshareofthestopwatch) {
    for (int workers : {0, 1}) {
        fractalengine whole(0);
        whole.W = 150;
        whole.settings = powerpicture();
        const drawn want = drawtoend(whole);

        fractalengine e(workers);
        e.W = 150;
        e.settings = powerpicture();
        long long now = 0;
        e.clock = [&] { return now++; };
        e.slicefor = 3;
        e.startdrawing();
        picture got(e.W);
        long long painted = 0, mostinaslice = 0;
        int slices = 0;
        for (bool done = false; !done && slices < 10000000; ++slices) {
            long long here = 0;
            e.timemark = now + 1000000; // the mark never ends a slice here
            done = e.workslice([&](int x1, int y1, int x2, int y2, int c) {
                got.box(x1, y1, x2, y2, c);
                ++here;
            }).finished;
            painted += here;
            mostinaslice = std::max(mostinaslice, here);
            if (!done && workers > 0) std::this_thread::yield();
        }
        EXPECT_FALSE(e.drawing()) << workers;
        EXPECT_EQ(painted, want.painted) << workers;
        EXPECT_TRUE(got.px == want.pic.px) << workers;
        // One thread reads the stopwatch before each rectangle; the painting from the workers'
        // results once every 64 entries of its queue (an entry may be nine finished together).
        EXPECT_LE(mostinaslice, workers == 0 ? 3 : 3 * 64 * 9) << workers;
        EXPECT_GT(slices, 10) << workers;
    }
}

// The window's single worker is in the middle of one long border test (999 iterations of a
// polar power, every point inside the set) when a new picture is asked for, or when the engine
// goes: the old work stops at once and the new picture is the one a fresh engine draws.
TEST(fractalengine, anewrequeststopsalongbordertest) {
    fractalsettings heavy;
    heavy.iter = 999;
    heavy.power = 2.5;
    heavy.fromx = -0.75;
    heavy.tox = -0.74;
    heavy.fromy = 0.10;
    heavy.toy = 0.11;
    auto none = [](int, int, int, int, int) {};
    fractalengine e(1);
    e.W = 600;
    e.settings = heavy;
    e.startdrawing();
    e.workslice(none);
    EXPECT_TRUE(e.drawing());
    e.settings = powerpicture();
    e.W = 120;
    const drawn got = drawtoend(e);
    fractalengine fresh(0);
    fresh.W = 120;
    fresh.settings = powerpicture();
    const drawn want = drawtoend(fresh);
    EXPECT_TRUE(got.pic.px == want.pic.px);
    EXPECT_EQ(got.painted, want.painted);
    // The engine goes while its worker is in the long test.
    auto busy = std::make_unique<fractalengine>(1);
    busy->W = 600;
    busy->settings = heavy;
    busy->startdrawing();
    busy->workslice(none);
    busy.reset();
}
