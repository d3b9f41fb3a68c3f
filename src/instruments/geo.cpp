// The set square's state, primitives, picture and composition with the board.
#include "instruments/geo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "board/bitmaps.h"
#include "board/papers.h"
#include "instruments/georim.h"
#include "platform/blits.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/langtext.h"

namespace instruments {

namespace {

using platform::vertex;

// Colours hold red in the lowest byte and blue in the third, so 255 is pure red and the body
// colour is a pale blue.
constexpr int bodycolour = 0xFFE0E0;
constexpr int lightcolour = 0xFFF8F8;
constexpr int bandcolour = 0xFFD0D0;
constexpr int redcolour = 255;
constexpr int labelcolour = 64;
constexpr int schoolcolour = 9856100;
constexpr int handleoutline = 0xFFA4A4;

double rnd(double x) { return services::roundto(x, 0); }

std::string numtext(double v) {
    long long n = std::llround(v);
    return std::to_string(n);
}

// Shading of the rim: t percent of the body colour's components, at most 255 each.
int shade(double t) {
    // At 100 percent this gives the body colour again. The cap matters above that: at 103 percent
    // blue would come to 262 and spill out of its byte.
    auto comp = [t](double base) { return std::min(platform::wholepixel(t * base / 100), 255); };
    return comp(224) + 256 * comp(224) + 65536 * comp(255);
}

// The outline of the current kind in frame coordinates, whole pixels.
std::vector<vertex> outline() {
    // The frame is a square of one board unit with the instrument's origin in its centre. For the
    // triangle that origin is the middle of the long side and the right angle lies at (c, 0); the
    // ruler is a strip c / 4 wide on the same line.
    const double S = geounit(), c = geocentre();
    std::vector<vertex> uv;
    if (setsquare.geomode == geotriangle)
        uv = {{0, -c}, {c, 0}, {0, c}};
    else if (setsquare.geomode == georuler)
        uv = {{0, -c}, {0, c}, {c / 4, c}, {c / 4, -c}};
    std::vector<vertex> out;
    if (setsquare.geomode >= georose) {
        // The round kinds need only the square round a circle of radius S / 3.5, and this is not
        // turned, so their picture keeps its size at every angle.
        const double h = S / 3.5;
        for (vertex p : std::vector<vertex>{{c - h, c - h}, {c + h, c - h}, {c + h, c + h}, {c - h, c + h}})
            out.push_back({double(platform::wholepixel(p.x)), double(platform::wholepixel(p.y))});
        return out;
    }
    for (vertex p : uv) {
        double fx = c + setsquare.geocos * p.x + setsquare.geosin * p.y,
               fy = c + setsquare.geocos * p.y - setsquare.geosin * p.x;
        out.push_back({double(platform::wholepixel(fx)), double(platform::wholepixel(fy))});
    }
    return out;
}

// A closed outline of the rim through picture points in one colour, nothing filled.
void outlineof(const std::vector<vertex>& pts, int colour) { rimpolygon(setsquare.geo, pts, colour); }

void handles() {
    const double S = geounit(), c = geocentre();
    const double r = rnd(S / 34);
    // The move handle sits at the triangle's centre of gravity (c / 3), halfway across the ruler
    // or in the middle of the rose. Only the triangle and the rose get a second handle for
    // turning.
    double move = setsquare.geomode == geotriangle ? c / 3 : setsquare.geomode == georuler ? c / 8 : 0;
    geohandle(rnd(c + setsquare.geocos * move - setsquare.geooffsetx),
              rnd(c - setsquare.geosin * move - setsquare.geooffsety), r, false);
    if (setsquare.geomode == geotriangle || setsquare.geomode == georose) {
        double turn = setsquare.geomode == geotriangle ? 3 * c / 4 : c / 3.7;
        geohandle(rnd(c + setsquare.geocos * turn - setsquare.geooffsetx),
                  rnd(c - setsquare.geosin * turn - setsquare.geooffsety), r, true);
    }
    setsquare.geo.drawstyle = platform::stylesolid;
}

double scaled(int k) {
    // The result divides S, so a smaller value gives a longer mark. Measured from S / 2 on a unit
    // of 170 mm, marks are about 2.2 mm long, 3.1 at the fives and 4.5 at the tens, where both
    // reductions apply.
    double d = 1.95;
    if (k % 5 == 0) d -= 0.02;
    if (k % 10 == 0) d -= 0.03;
    return d;
}

void triangleparts() {
    const double S = geounit(), c = geocentre();
    geoline(c, c, S, c, platform::black);
    geoline(c, c, c + S / 4, S / 4, platform::black);
    geoline(c, c, c + S / 4, c + S / 4, platform::black);
    for (int k = 1; k <= 5; ++k) geoline(c + k * S / 34, S / 4, c + k * S / 34, c + S / 4, redcolour);
    // The rays fan out over half a circle; 90 and 270 are left out because they would run along
    // the long side itself.
    for (int i = 91; i <= 269; ++i) {
        const double dx = -services::trig.costable[std::size_t(i)], dy = -services::trig.sintable[std::size_t(i)];
        // The short sides satisfy u + |v| = c, which gives the ray's length to the edge: c
        // straight ahead at i = 180, and 0.707 c at 135.
        const double rho = c / (std::abs(dx) + std::abs(dy));
        auto at = [&](double r, double& x, double& y) {
            x = c + r * dx;
            y = c + r * dy;
        };
        double x1, y1, x2, y2;
        if (i % 10 == 0) {
            at(S / 3.5, x1, y1);
            at(rho, x2, y2);
            geoline(x1, y1, x2, y2, platform::black);
            // Labels are skipped during a turn. The two scales run in opposite directions: at i =
            // 100 the outer one reads 170 and the inner one 10.
            if (!setsquare.georotating) {
                at(S / 3.13, x1, y1);
                geotext(x1, y1, numtext(270 - i), 12, labelcolour, 180.0 + i);
                at(S / 3.7, x1, y1);
                geotext(x1, y1, numtext(i - 90), 12, labelcolour, 180.0 + i);
            }
        } else {
            const double f = i % 5 == 0 ? 1.1 : 1.05;
            if (i > 100 && i < 260) {
                at(S / 3.5, x1, y1);
                at(f * S / 3.5, x2, y2);
                geoline(x1, y1, x2, y2, platform::black);
            }
            at(rho / f, x1, y1);
            at(rho, x2, y2);
            geoline(x1, y1, x2, y2, platform::black);
        }
    }
}

void edgescales() {
    const double S = geounit(), c = geocentre();
    // One step of k is a millimetre on the 170 mm unit, counted from the middle, so the marks stop
    // 15 mm (triangle) or 5 mm (ruler) before the ends.
    const int last = setsquare.geomode == geotriangle ? 70 : 80;
    for (int k = -last; k <= last; ++k) {
        const double y = c + k * S / 170, d = scaled(k);
        geoline(c, y, S / d, y, platform::black);
        if (setsquare.geomode == georuler) geoline(c + c / 4, y, 2.25 * c - S / d, y, platform::black);
        if (!setsquare.georotating && k % 10 == 0) {
            if (setsquare.geomode == geotriangle) {
                geotext(1.075 * c, y, numtext(std::abs(k) / 10), 12, labelcolour, 0.0);
            } else {
                // The ruler's two scales count from opposite ends: at k = -80 this one reads 16
                // and the other 0. The triangle instead counts both ways from 0 in the middle.
                geotext(1.075 * c, y, numtext(std::abs(80 - k) / 10), 12, labelcolour, -180.0);
                geotext(1.175 * c, y, numtext(std::abs(80 + k) / 10), 12, labelcolour, std::nullopt);
            }
        }
    }
}

void roseparts() {
    const double S = geounit(), c = geocentre();
    for (int i = 0; i < 360; ++i) {
        const double dx = services::trig.costable[std::size_t(i)], dy = services::trig.sintable[std::size_t(i)];
        const double r1 = S / 3.5;
        if (i % 10 == 0) {
            const double r2 = i % 90 == 0 ? 0 : 0.058 * c;
            geoline(c + r1 * dx, c + r1 * dy, c + r2 * dx, c + r2 * dy, platform::black);
            if (!setsquare.georotating) geotext(c + S / 4 * dx, c + S / 4 * dy, numtext(i), 11, labelcolour, double(i));
        } else {
            const double f = i % 5 == 0 ? 0.9 : 0.95;
            geoline(c + r1 * dx, c + r1 * dy, c + f * r1 * dx, c + f * r1 * dy, platform::black);
        }
    }
    if (setsquare.georotating) return;
    // The padding makes sure that four characters can be read even if the language text is
    // shorter.
    const std::string nesw = services::langtext(4) + "    ";
    const std::string n(1, nesw[0]), e(1, nesw[1]), s(1, nesw[2]), w(1, nesw[3]);
    // Dividing by the root of two sets the diagonal letters as far from the centre as the main
    // ones. The first letter lies towards positive u, where the degree scale has its 0.
    const double d = c / 2.5, q = d / 1.4142135623731;
    struct letter {
        std::string text;
        double u, v, size;
        std::optional<double> angle;
    };
    const letter letters[] = {{n, d, 0, 24, std::nullopt}, {n + e, q, q, 12, 45.0},  {e, 0, d, 24, 90.0},
                              {s + e, -q, q, 12, 135.0},   {s, -d, 0, 24, 180.0},    {s + w, -q, -q, 12, 225.0},
                              {w, 0, -d, 24, 270.0},       {n + w, q, -q, 12, 315.0}};
    for (const letter& l : letters) geotext(c + l.u, c + l.v, l.text, l.size, labelcolour, l.angle);
}

void magnifierparts() {
    const double S = geounit(), c = geocentre();
    const int scalecolours[2] = {0xFF0000, bodycolour}, emblemcolours[2] = {0xFFC8C8, lightcolour};
    const int widths[2] = {5, 3};
    // Drawn twice, wide and then narrower in a lighter colour, so that a thin edge of the first
    // stays visible.
    for (int pass = 0; pass < 2; ++pass) {
        setsquare.geo.drawwidth = widths[pass];
        const int col = scalecolours[pass];
        for (int i = -15; i <= 15; ++i) {
            // Marks lie three millimetres apart because the lens enlarges three times: one
            // division covers one millimetre of the board below.
            const double d = scaled(i), y = c + 3 * i * S / 170;
            geoline(S - S / d, y, S / d, y, col);
        }
        geoline(c, c - 45 * S / 170, c, c + 45 * S / 170, col);
    }
    for (int pass = 0; pass < 2; ++pass) {
        setsquare.geo.drawwidth = widths[pass];
        const int col = emblemcolours[pass];
        geoline(1.22 * c, 0.95 * c, 1.32 * c, 1.05 * c, col);
        geoline(1.22 * c, 0.95 * c, 1.22 * c, 1.05 * c, col);
        geoline(1.22 * c, 1.05 * c, 1.32 * c, 1.05 * c, col);
        const double r = c / 35;
        for (int a = 45; a < 225; a += 15) {
            const double a1 = a * geopi / 180, a2 = (a + 15) * geopi / 180;
            geoline(1.27 * c + r * std::cos(a1), c + r * std::sin(a1), 1.27 * c + r * std::cos(a2),
                    c + r * std::sin(a2), col);
        }
    }
    setsquare.geo.drawwidth = 1;
}

void schoolnamepart() {
    if (setsquare.georotating || setsquare.geomode == geomagnifier) return;
    const double S = geounit(), c = geocentre();
    const std::string text = services::config.schoolname.empty() ? services::titletext() : services::config.schoolname;
    if (setsquare.geomode == georuler) {
        setsquare.geo.fontsize = 14;
        setsquare.geo.fontbold = false;
        setsquare.geo.fontescapement = 0;
        const double w = setsquare.geo.textwidth(text);
        // Half the text's width comes off, so both names end near 0.47 S from the middle whatever
        // their length; the second is turned by 180 degrees to be read from the other side.
        const double b = 0.47 * S - w / 2;
        geotext(c + S / 15.1, c + b, text, 14, schoolcolour, std::nullopt);
        geotext(c + S / 17.1, c - b, text, 14, schoolcolour, 180.0);
    } else if (setsquare.geomode == geotriangle) {
        geotext(c + S / 9.3, c, text, 16, schoolcolour, std::nullopt);
    } else {
        geotext(c + S / 14.6, c, text, 16, schoolcolour, std::nullopt);
    }
}

} // namespace

double geounit() { return board::papers.boardunit; }
double geocentre() { return geounit() / 2; }
double geoquarter() { return geounit() / 4; }

// Must run after each change of georotation, as drawing and hit testing use the stored sine and
// cosine. Rounding to six places turns the tiny remainder of a cosine at 90 degrees into a true 0.
void geoangle() {
    setsquare.geosin = services::roundto(std::sin(setsquare.georotation), 6);
    setsquare.geocos = services::roundto(std::cos(setsquare.georotation), 6);
    setsquare.geonegcos = -setsquare.geocos;
}

// From frame to picture: turn about the centre, counter-clockwise on the screen, then take off the
// picture's corner. At a quarter turn (S, c) goes to (c, 0) in the frame. The offsets must be
// those buildgeo set for the present angle.
void geoturn(double x, double y, double& px, double& py) {
    const double c = geocentre();
    px = c + setsquare.geocos * (x - c) + setsquare.geosin * (y - c) - setsquare.geooffsetx;
    py = c + setsquare.geocos * (y - c) - setsquare.geosin * (x - c) - setsquare.geooffsety;
}

void geoline(double x1, double y1, double x2, double y2, int colour) {
    double a, b, p, q;
    geoturn(x1, y1, a, b);
    geoturn(x2, y2, p, q);
    // The hundreds of thin scale lines go straight to their pixels.
    if (setsquare.geo.drawwidth <= 1 && setsquare.geo.drawstyle == platform::stylesolid &&
        setsquare.geo.drawmode == platform::drawcopypen)
        rimline(setsquare.geo, rnd(a), rnd(b), rnd(p), rnd(q), colour);
    else
        setsquare.geo.line(rnd(a), rnd(b), rnd(p), rnd(q), colour);
}

namespace {
// The text direction of a label and its sine and minus cosine.
double textdirection(std::optional<double> angle, double& s, double& m) {
    if (!angle) {
        s = setsquare.geosin;
        m = setsquare.geonegcos;
        return setsquare.georotation;
    }
    double t = setsquare.georotation - geopi * *angle / 180;
    t -= geotwopi * std::floor(t / geotwopi);
    s = std::sin(t);
    m = -std::cos(t);
    return t;
}
} // namespace

int geotextescapement(std::optional<double> angle) {
    double s, m;
    const double t = textdirection(angle, s, m);
    // Tenths of a degree, a quarter turn less than the label's angle: 60 degrees gives -300 and so
    // 3300.
    int e = (int(rnd(1800 * (t - 1.5707963267949) / geopi)) + 3600) % 3600;
    if (e < 0) e += 3600;
    // Quarter turns and their direct neighbours end up two tenths of a degree off: 0 and 1 become
    // 2, 899 becomes 898.
    if (e == 0 || e == 900 || e == 1800 || e == 2700)
        e += 2;
    else if (e == 1 || e == 901 || e == 1801 || e == 2701)
        e += 1;
    else if (e == 3599 || e == 899 || e == 1799 || e == 2699)
        e -= 1;
    return e;
}

// Sets text centred on a frame point. As the writing runs a quarter turn behind the label's angle,
// s and m are the cosine and sine of the writing direction.
void geotext(double x, double y, const std::string& text, double size, int colour, std::optional<double> angle) {
    double s, m;
    textdirection(angle, s, m);
    const int e = geotextescapement(angle);
    double X, Y;
    geoturn(x, y, X, Y);
    setsquare.geo.forecolor = colour;
    // The font's height in pixels follows from the size in points as twips per pixel give it.
    setsquare.geo.fontsize = std::abs(rnd(-20 * size / services::measures.twipsy)) * 72.0 / platform::logicaldpi;
    setsquare.geo.fontbold = true;
    setsquare.geo.fontescapement = 0;
    // Measured while the text is level; the slant is set only afterwards, so w and h are half the
    // plain width and height.
    const double w = setsquare.geo.textwidth(text) / 2.0, h = setsquare.geo.textheight(text) / 2.0;
    setsquare.geo.fontescapement = e;
    // Steps back from the centre by half the width along the writing and half the height across
    // it. For level text, s = 1 and m = 0, that is (X - w, Y - h).
    setsquare.geo.printat(rnd(X - s * w - m * h), rnd(Y + m * w - s * h), text);
    setsquare.geo.fontescapement = 0;
    setsquare.geo.fontbold = false;
}

// Paints a disc with a figure in it, centred on a picture point. Without along the figure lies on
// the instrument's u axis; with it, it is a quarter turn round, on the v axis.
void geohandle(double x, double y, double r, bool along) {
    setsquare.geo.drawstyle = platform::stylesolid;
    setsquare.geo.fillstyle = platform::fillsolid;
    setsquare.geo.fillcolor = lightcolour;
    setsquare.geo.circle(x, y, r, handleoutline);
    const double q = r / 4.5;
    double px, py;
    if (!along) {
        px = x - 4 * q * setsquare.geocos;
        py = y + 4 * q * setsquare.geosin;
    } else {
        px = x - 4 * q * setsquare.geosin;
        py = y - 4 * q * setsquare.geocos;
    }
    static const char path[] = "26544834666234405422";
    std::vector<vertex> pts;
    for (int i = 0; i + 1 < 20; i += 2) {
        // Two characters make one step relative to the last point; 52 is the code of '4', so that
        // digit means no movement and '6' means 2 q. The bound 20 must match the length of path.
        const double p = (path[i] - 52) * q, d = (path[i + 1] - 52) * q;
        if (!along) {
            px += setsquare.geocos * d + setsquare.geosin * p;
            py += setsquare.geocos * p - setsquare.geosin * d;
        } else {
            px += setsquare.geosin * d - setsquare.geocos * p;
            py += setsquare.geocos * d + setsquare.geosin * p;
        }
        pts.push_back({px, py});
    }
    setsquare.geo.fillcolor = bandcolour;
    setsquare.geo.forecolor = handleoutline;
    setsquare.geo.polygon(pts);
}

namespace {

// The rim of the compass rose and the magnifier: circles darkening towards the edge. They do
// not turn with the instrument, so the pixels they leave are kept for the picture's measures
// and laid in again at every build.
void roundrim(double R) {
    struct rimpixels {
        int width = -1, height = -1;
        double radius = -1;
        std::vector<std::pair<std::pair<int, int>, std::uint32_t>> pixels; // (x, y), pixel
    };
    static rimpixels kept;
    const int W = setsquare.geo.width(), H = setsquare.geo.height();
    if (kept.width != W || kept.height != H || kept.radius != R) {
        // A colour no circle has marks what they leave untouched.
        constexpr int untouched = 0x030201;
        platform::Surface t(W, H, untouched);
        rimcircles rim(t);
        double k = 1;
        auto ring = [&](double c) {
            k *= 0.999;
            rim.circle(R, R, k * R, shade(c));
        };
        unsplit([&] {
            // The shade rises from 85 to about 103 percent and falls back to 100, the body colour,
            // while 163 rings shrink to about 0.85 R. The rim thus fades into the body without an
            // edge.
            for (int i = 0; i <= 138; ++i) ring(85 + i * 0.13);
            for (int i = 0; i <= 23; ++i) ring(103 - i * 0.13);
        });
        kept = {W, H, R, {}};
        const std::uint32_t mark = platform::topixel(untouched);
        for (int y = 0; y < H; ++y) {
            const std::uint32_t* row = t.scanline(y);
            for (int x = 0; x < W; ++x)
                if ((row[x] & 0xFFFFFFu) != mark) kept.pixels.push_back({{x, y}, row[x]});
        }
    }
    for (const auto& [at, pixel] : kept.pixels) setsquare.geo.scanline(at.second)[at.first] = pixel;
    setsquare.geo.currentx = setsquare.geo.currenty = R;
}

} // namespace

// Draws the instrument alone, without the board, into geo, and its shape in white on black into
// geomask. The order counts: the outline gives the offsets, which geoturn needs for the drawing
// after it, and body, rim, handles, scales and name then paint over one another. geoangle must
// have run for the present rotation.
void buildgeo() {
    ++setsquare.geobuildcount;
    const double S = geounit(), c = geocentre();
    std::vector<vertex> pts = outline();
    setsquare.geooffsetx = S;
    setsquare.geooffsety = S;
    double maxx = 0, maxy = 0;
    for (const vertex& p : pts) {
        setsquare.geooffsetx = std::min(setsquare.geooffsetx, p.x);
        setsquare.geooffsety = std::min(setsquare.geooffsety, p.y);
        maxx = std::max(maxx, p.x);
        maxy = std::max(maxy, p.y);
    }
    const int W = int(maxx - setsquare.geooffsetx + 1), H = int(maxy - setsquare.geooffsety + 1);
    setsquare.geomask = platform::Surface(W, H, platform::black);
    for (vertex& p : pts) {
        p.x -= setsquare.geooffsetx;
        p.y -= setsquare.geooffsety;
    }
    setsquare.geo = platform::Surface(W, H, platform::white);
    setsquare.geo.fillstyle = platform::fillsolid;
    setsquare.geo.drawwidth = 1;
    setsquare.geo.drawstyle = platform::stylesolid;
    setsquare.geo.fillcolor = bodycolour;
    setsquare.geo.forecolor = bodycolour;
    setsquare.geomask.fillstyle = platform::fillsolid;
    setsquare.geomask.fillcolor = platform::white;
    setsquare.geomask.forecolor = platform::white;

    if (setsquare.geomode == geotriangle || setsquare.geomode == georuler) {
        solidpolygon(setsquare.geo, pts, bodycolour);
        solidpolygon(setsquare.geomask, pts, platform::white);
    }
    if (setsquare.geomode == geotriangle) {
        // The protractor band: two half-discs on the right-angle side.
        double cx, cy;
        geoturn(c, c, cx, cy);
        double a1 = setsquare.georotation - geopi / 2, a2 = setsquare.georotation + geopi / 2;
        a1 -= geotwopi * std::floor(a1 / geotwopi);
        a2 -= geotwopi * std::floor(a2 / geotwopi);
        // The angles are passed negated and a zero cannot count as negative, so a rotation of 90
        // degrees, where a1 would be 0, uses a tiny value instead.
        a1 = std::max(a1, 1e-9);
        a2 = std::max(a2, 1e-9);
        setsquare.geo.drawstyle = platform::styleinvisible;
        setsquare.geo.fillcolor = lightcolour;
        setsquare.geo.arc(cx, cy, c / 1.64, lightcolour, -a1, -a2);
        setsquare.geo.fillcolor = bodycolour;
        setsquare.geo.arc(cx, cy, c / 1.79, bodycolour, -a1, -a2);
        // The rim darkens towards the edge.
        double gx = 0, gy = 0;
        // Scaling about the centre of gravity keeps each outline within the one before; 230 steps
        // of 0.999 end at about 0.79 of the full size.
        for (const vertex& p : pts) {
            gx += p.x / 3;
            gy += p.y / 3;
        }
        double k = 1;
        auto ring = [&](double t) {
            k *= 0.999;
            std::vector<vertex> r;
            for (const vertex& p : pts) r.push_back({rnd(gx + k * (p.x - gx)), rnd(gy + k * (p.y - gy))});
            outlineof(r, shade(t));
        };
        for (int i = 0; i <= 200; ++i) ring(88 + i * 0.07);
        for (int i = 0; i <= 28; ++i) ring(102 - i * 0.07);
        // handles also brings the solid pen back after the invisible one used for the band; the
        // scale lines that follow need it for geoline's direct path.
        handles();
        triangleparts();
        edgescales();
    } else if (setsquare.geomode == georuler) {
        double k = 1;
        auto ring = [&](double t) {
            k *= 0.999;
            // Only the long sides move inwards; the rings keep the full length. After 301 rings a
            // is about 0.087 c, just past the start of the band at c / 12, so the band painted
            // next covers the innermost rings.
            const double a = (1 - k) * c / 3, b = c / 4 - (1 - k) * c / 3;
            std::vector<vertex> r;
            for (vertex p : std::vector<vertex>{{a, -c}, {a, c}, {b, c}, {b, -c}}) {
                double X, Y;
                geoturn(c + p.x, c + p.y, X, Y);
                r.push_back({rnd(X), rnd(Y)});
            }
            outlineof(r, shade(t));
        };
        for (int i = 0; i <= 257; ++i) ring(85 + i * 0.07);
        for (int i = 0; i <= 42; ++i) ring(103 - i * 0.07);
        std::vector<vertex> band;
        for (vertex p : std::vector<vertex>{{c / 12, -c}, {c / 12, c}, {c / 6, c}, {c / 6, -c}}) {
            double X, Y;
            geoturn(c + p.x, c + p.y, X, Y);
            band.push_back({X, Y});
        }
        setsquare.geo.fillstyle = platform::fillsolid;
        setsquare.geo.fillcolor = bandcolour;
        setsquare.geo.drawstyle = platform::styleinvisible;
        setsquare.geo.polygon(band);
        setsquare.geo.drawstyle = platform::stylesolid;
        handles();
        edgescales();
    } else {
        // The picture is about one pixel more than twice the radius, so half a pixel is added to
        // put the centre in its middle.
        const double R = c / 1.75 + 0.5;
        setsquare.geo.circle(R, R, R, bodycolour);
        setsquare.geomask.circle(R, R, R, platform::white);
        setsquare.geo.fillstyle = platform::filltransparent;
        roundrim(R);
        if (setsquare.geomode == georose) {
            setsquare.geo.fillstyle = platform::fillsolid;
            setsquare.geo.fillcolor = lightcolour;
            setsquare.geo.drawstyle = platform::styleinvisible;
            setsquare.geo.circle(R, R, S / 34 + 1, lightcolour);
            const double h = W / 2.0;
            std::vector<vertex> arrow;
            for (vertex p : std::vector<vertex>{{h, 0}, {h - W / 15.0, -W / 30.0}, {h - W / 15.0, W / 30.0}})
                arrow.push_back({double(platform::wholepixel(h + setsquare.geocos * p.x + setsquare.geosin * p.y)),
                                 double(platform::wholepixel(h + setsquare.geocos * p.y - setsquare.geosin * p.x))});
            setsquare.geo.polygon(arrow);
            setsquare.geo.drawstyle = platform::stylesolid;
            handles();
            roseparts();
        } else {
            magnifierparts();
        }
    }
    schoolnamepart();
    setsquare.geo.fillstyle = platform::filltransparent;
    // Only a full build of a kind that keeps its picture is kept. Any other build replaces the
    // cached picture too, so it forgets the keys: a turn that ends where it began, or a return
    // from the magnifier to the kind before it, must show that kind's full picture again.
    if (!setsquare.georotating && setsquare.geomode < geomagnifier)
        setsquare.geocache = geocachekeys{setsquare.georotation, setsquare.geomode, services::config.langindex,
                                          services::config.schoolname};
    else
        setsquare.geocache.reset();
}

namespace {

constexpr std::uint32_t opaque = 0xFF000000u;

// One pixel blended from a and b as the surface's alpha blit does it: a weighs alpha / 255.
inline std::uint32_t blend(std::uint32_t a, std::uint32_t b, std::uint32_t alpha) {
    // Adding 127 before dividing rounds to the nearest value: 200 over 100 at alpha 64 gives 31900
    // / 255, so 125.
    const std::uint32_t na = 255 - alpha;
    std::uint32_t out = opaque;
    for (int shift = 0; shift < 24; shift += 8) {
        const std::uint32_t c = ((a >> shift) & 0xFF) * alpha + ((b >> shift) & 0xFF) * na;
        out |= ((c + 127) / 255) << shift;
    }
    return out;
}

// The board's row y from column x on, and how many of the n pixels from there lie on the
// board (the first `skip` do not); null when the row is off the board.
const std::uint32_t* boardrow(const platform::Surface& board, int x, int y, int n, int& skip, int& count) {
    skip = count = 0;
    if (y < 0 || y >= board.height()) return nullptr;
    // With x = -10, n = 50 and a board 30 wide, skip is 10 and count 30. The returned pointer
    // stands for column x, so index 10 is the board's column 0, and only indexes from skip up to,
    // but not including, skip + count may be read.
    const int from = std::max(x, 0), to = std::min(x + n, board.width());
    if (to <= from) return nullptr;
    skip = from - x;
    count = to - from;
    return board.scanline(y) + x;
}

// The set square over the board at (L, T) in one pass: the mask with the board laid in where
// it is black, the built picture over that except where it is white, and the board a quarter
// over all of it; the parts off the board show the mask and the picture alone.
void composeover(const platform::Surface& board, int L, int T) {
    const int W = setsquare.geo.width(), H = setsquare.geo.height();
    const std::uint32_t white = platform::topixel(platform::white);
    for (int y = 0; y < H; ++y) {
        std::uint32_t* d = setsquare.geo.scanline(y);
        const std::uint32_t* m = y < setsquare.geomask.height() ? setsquare.geomask.scanline(y) : nullptr;
        const int mw = m ? setsquare.geomask.width() : 0;
        const std::uint32_t* c = setsquare.geocachedc.scanline(y);
        int skip, count;
        const std::uint32_t* b = boardrow(board, L, T + y, W, skip, count);
        for (int x = 0; x < W; ++x) {
            const bool on = b && x >= skip && x < skip + count;
            // Beyond a mask of other measures the picture starts white.
            std::uint32_t p = x < mw ? m[x] : (opaque | white);
            if (on) p |= b[x];
            if ((c[x] & 0xFFFFFFu) != white) p = c[x] | opaque;
            // Outside the shape p is the board itself, so the blend changes nothing there. Inside,
            // a body value of 224 over a black board pixel becomes 168.
            d[x] = on ? blend(b[x], p, 64) : p;
        }
    }
}

// The magnifier over the board at (L, T) in one pass: inside its mask the lens, outside it the
// board; the built picture over that except where it is white; both blended three quarters
// over the board (white off the board) with the picture laid in where it is not white.
void composelens(const platform::Surface& board, int L, int T, const platform::Surface& lens) {
    const int W = setsquare.geo.width(), H = setsquare.geo.height();
    const std::uint32_t white = platform::topixel(platform::white);
    for (int y = 0; y < H; ++y) {
        std::uint32_t* d = setsquare.geo.scanline(y);
        const std::uint32_t* m = y < setsquare.geomask.height() ? setsquare.geomask.scanline(y) : nullptr;
        const int mw = m ? setsquare.geomask.width() : 0;
        const std::uint32_t* c = setsquare.geocachedc.scanline(y);
        const std::uint32_t* l = lens.scanline(y);
        int skip, count;
        const std::uint32_t* b = boardrow(board, L, T + y, W, skip, count);
        for (int x = 0; x < W; ++x) {
            const bool on = b && x >= skip && x < skip + count;
            const std::uint32_t under = on ? b[x] : (opaque | white);
            std::uint32_t back = under;
            if ((c[x] & 0xFFFFFFu) != white) back = c[x] | opaque;
            // Beyond a mask of other measures nothing is blended in.
            if (x >= mw) {
                d[x] = back;
                continue;
            }
            // The mask is white or black, so it works as a bit mask: lens and board each survive
            // on one side of its edge, and the or below joins them.
            const std::uint32_t inlens = (m[x] & l[x]) | opaque;
            const std::uint32_t outside = (((m[x] ^ 0xFFFFFFFFu) | opaque) & under) | opaque;
            const std::uint32_t shown = outside | inlens;
            d[x] = blend(shown, back, 192);
        }
    }
}

} // namespace

// Puts the instrument on the board in two stages: buildgeo makes the picture, kept in geocachedc,
// and a compose step mixes it with the board pixels at its place. A move without a turn thus needs
// only the second stage. left and top count only when both are given, and centre overrides them.
void drawgeo(std::optional<double> left, std::optional<double> top, bool centre) {
    double l = left ? *left : setsquare.geoleft, t = top ? *top : setsquare.geotop;
    if (!left || !top) {
        l = setsquare.geoleft;
        t = setsquare.geotop;
    }
    const bool cached =
        setsquare.geocache && !setsquare.georotating && setsquare.geocache->angle == setsquare.georotation &&
        setsquare.geocache->mode == setsquare.geomode && setsquare.geocache->lang == services::config.langindex &&
        setsquare.geocache->school == services::config.schoolname && !setsquare.geocachedc.isnull();
    if (!cached) {
        // A rebuild may change the picture's corner within the frame, so the place is carried over
        // by the frame: at 100 with offset 40 the frame starts at 60, and a new offset of 25 gives
        // 85. The frame's centre therefore stays put while turning.
        l -= setsquare.geooffsetx;
        t -= setsquare.geooffsety;
        buildgeo();
        setsquare.geocachedc = setsquare.geo;
        l += setsquare.geooffsetx;
        t += setsquare.geooffsety;
    }
    const int W = setsquare.geocachedc.width(), H = setsquare.geocachedc.height();
    if (centre) {
        const double w0 = std::min(services::measures.boardwidth, services::measures.screenpixelsx);
        const double h0 = std::min(services::measures.boardheight, services::measures.screenpixelsy);
        const double c = geocentre();
        if (setsquare.geomode == geotriangle) {
            // Puts the centre of gravity, where the move handle sits, in the middle of the visible
            // board; the other kinds are centred by their picture.
            l = rnd(w0 / 2 - c - setsquare.geocos * c / 3 + setsquare.geooffsetx);
            t = rnd(h0 / 2 - c + setsquare.geosin * c / 3 + setsquare.geooffsety);
        } else {
            l = rnd((w0 - W) / 2);
            t = rnd((h0 - H) / 2);
        }
    }
    const int L = platform::wholepixel(l), T = platform::wholepixel(t);
    const platform::Surface& board = board::bitmaps.papier;
    // Can start unfilled because both compose steps write each pixel; the built picture lives on
    // in geocachedc.
    setsquare.geo = platform::Surface(W, H, platform::Surface::unfilled);
    if (setsquare.geomode < geomagnifier) {
        // The board shows through the picture's white and, lighter, under the whole picture.
        composeover(board, L, T);
    } else {
        // The lens: the board under its middle third, three times as large.
        platform::Surface lens(W, H, platform::white);
        platform::stretchblt(lens, 0, 0, W, H, board, L + W / 3, T + H / 3, W / 3, H / 3, platform::stretchhalftone);
        composelens(board, L, T, lens);
    }
    setsquare.geoleft = L;
    setsquare.geotop = T;
    if (host.geoshownhook) host.geoshownhook();
}

// Undoes geoturn: picture pixels become u, the distance from the long side, and v, the distance
// along it, both from the instrument's origin.
void geoinstrumentpoint(double x, double y, double& u, double& v) {
    const double c = geocentre();
    const double X = x + setsquare.geooffsetx - c, Y = y + setsquare.geooffsety - c;
    u = setsquare.geocos * X - setsquare.geosin * Y;
    v = setsquare.geosin * X + setsquare.geocos * Y;
}

// Tests against the turned shape, drawn in by a small margin, and not against the picture's
// rectangle. With S = 850 the margin at the long side is 8.5 pixels.
bool geohit(double x, double y) {
    const double S = geounit(), c = geocentre();
    double u, v;
    geoinstrumentpoint(x, y, u, v);
    switch (setsquare.geomode) {
    case geotriangle: return u > 0.01 * S && u + std::abs(v) < c - 0.02 * S;
    case georuler: return u > 0.01 * S && u < c / 4 - 0.01 * S && v > 0.01 * S - c && v < c - 0.01 * S;
    default: return std::sqrt(u * u + v * v) < c / 1.75 - 0.01 * S;
    }
}

// The angle from a to b, positive for a clockwise turn where y points down: (1, 0) to (0, 1) gives
// +pi / 2. Vectors without length, or whose lengths give an infinite or undefined product, give 0.
double vectorangle(double ax, double ay, double bx, double by) {
    const double p = std::hypot(ax, ay) * std::hypot(bx, by);
    if (!(p > 0) || !std::isfinite(p)) return 0;
    const double k = (ax * bx + ay * by) / p;
    double a;
    // Rounding can push k past 1, where the root would fail or divide by zero, so the ends are
    // handled apart. The arctangent form in between is the arc cosine.
    if (k <= -1)
        a = -geopi;
    else if (k >= 1)
        a = 0;
    else
        a = std::atan(-k / std::sqrt(1 - k * k)) + 1.5707963267949;
    if (bx * ay - ax * by > 0) a = -a;
    return a;
}

// Back to 60 degrees with no picture kept, so the next drawgeo has to build; the kind of
// instrument stays as chosen.
void resetgeo() {
    setsquare.georotation = geopi / 3;
    setsquare.georotating = false;
    geoangle();
    setsquare.geocache.reset();
    setsquare.geocachedc = {};
    setsquare.geo = {};
    setsquare.geomask = {};
    setsquare.geooffsetx = setsquare.geooffsety = 0;
    setsquare.geoleft = setsquare.geotop = 0;
}

} // namespace instruments
