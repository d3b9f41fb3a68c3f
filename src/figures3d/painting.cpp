/*
 * Paints the projected faces of a figure onto a surface. The drawfigure3d that takes a state lets
 * projectfigure do the geometry and hands the result to paintfigure, which sets pen and fill from
 * the state and picks the helpers for the draw mode. Modes 0 and 1 draw bare outlines, 2 and 3
 * fill with white, and higher ones shade each face. The filled modes count on faces arriving back
 * to front, since a nearer polygon hides a farther one only by being painted later.
 */
#include "figures3d/painting.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "board/drawhelpers.h"
#include "controls/buttons.h"
#include "platform/blits.h"
#include "services/helpers.h"

namespace figures3d {

namespace {

constexpr int whitecolour = 0xFFFFFF;

// With centre 200 and factor 2 a coordinate of 250 lands on 300, while 200 stays put. clickback
// undoes this mapping, so both must keep the same centre and factor.
double mapped(double v, double factor, double centre) { return centre + factor * (v - centre); }

// A mapped coordinate as a whole pixel (halves away from zero), kept within a range that no
// pixel conversion overflows.
double pixel(double v, double factor, double centre) {
    const double m = services::roundto(mapped(v, factor, centre), 0);
    return std::clamp(m, -1.0e7, 1.0e7);
}

std::vector<platform::vertex> pointlist(const face& f, double factor, double centre) {
    std::vector<platform::vertex> list;
    list.reserve(f.size() / 3);
    for (std::size_t i = 0; i + 2 < f.size(); i += 3)
        list.push_back({pixel(f[i], factor, centre), pixel(f[i + 1], factor, centre)});
    return list;
}

void taperededges(platform::Surface& t, const figurestate& s, const projected& p, double factor, double centre) {
    for (int l = 0; l <= p.lastface; ++l) {
        const face& f = p.faces[std::size_t(l)];
        const std::size_t n = f.size() / 3;
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t k = (j + 1) % n;
            double x1 = pixel(f[3 * j], factor, centre), y1 = pixel(f[3 * j + 1], factor, centre);
            // Depth is rounded but not enlarged, so the enlargement leaves the pen widths alone.
            double z1 = services::roundto(f[3 * j + 2], 0);
            double x2 = pixel(f[3 * k], factor, centre), y2 = pixel(f[3 * k + 1], factor, centre);
            double z2 = services::roundto(f[3 * k + 2], 0);
            if (z2 > z1) {
                std::swap(x1, x2);
                std::swap(y1, y2);
                std::swap(z1, z2);
            }
            if (z1 == z2) {
                t.drawwidth = taperwidth(s.linethickness, z1, p.side);
                t.line(x1, y1, x2, y2, t.forecolor);
                continue;
            }
            const double step = (z1 - z2) / 5;
            // Six strokes leave the near end, each longer and no thicker than the one before,
            // which makes the edge taper. For depths 100 to 200 zz runs 100, 120 and on to 200.
            // The extra 0.01 saves the last stroke from rounding errors in the sum; whole depths
            // make a step at least 0.2, so it adds no seventh.
            for (double zz = z2; zz <= z1 + 0.01; zz += step) {
                t.drawwidth = taperwidth(s.linethickness, zz, p.side);
                const double xz = x2 - services::roundto((z2 - zz) * (x2 - x1) / (z2 - z1), 0);
                const double yz = y2 - services::roundto((z2 - zz) * (y2 - y1) / (z2 - z1), 0);
                t.line(x2, y2, xz, yz, t.forecolor);
            }
        }
    }
}

void orientationmark(platform::Surface& t, const projected& p) {
    t.fillstyle = platform::filltransparent;
    t.drawwidth = 1;
    t.drawstyle = platform::stylesolid;
    const double m = 25, r = m - 2;
    auto turned = [&p](double x, double y, double z) {
        rotatepoint(x, y, z, p.s1, p.s2, p.s3, p.c1, p.c2, p.c3);
        return std::array<double, 3>{x, y, z};
    };
    auto axis = [&](std::array<double, 3> a, std::array<double, 3> b, int colour) {
        t.line(m + a[0], m + a[1], m + b[0], m + b[1], colour);
    };
    // The whole axis goes down first, the disc then covers its middle, and the last line brings
    // back the half in front.
    axis(turned(0, r, 0), turned(0, -r, 0), 0xFF0000);
    t.fillstyle = platform::fillsolid;
    t.fillcolor = t.forecolor = 0x00E0E0;
    std::vector<platform::vertex> disc;
    for (int i = 0; i < 20; ++i) {
        const double a = 6.28318530717959 * i / 20;
        const auto q = turned(r * std::cos(a), 0, r * std::sin(a));
        disc.push_back({services::roundto(m + q[0], 0), services::roundto(m + q[1], 0)});
    }
    t.polygon(disc);
    // With s2 near 0 the disc is seen edge-on, and the two axes lying in its plane are left out.
    if (std::abs(p.s2) > 0.1) {
        axis(turned(r, 0, 0), turned(-r, 0, 0), 0x0000FF);
        axis(turned(0, 0, r), turned(0, 0, -r), 0x00E000);
    }
    auto near = turned(0, r, 0);
    const auto far = turned(0, -r, 0), o = turned(0, 0, 0);
    // Smaller z is nearer and the centre has depth 0, so an end with positive z lies behind and
    // the opposite end is taken.
    if (o[2] < near[2]) near = far;
    t.line(m + near[0], m + near[1], m, m, 0xFF0000);
}

} // namespace

// With linethickness 5 and side 400 the base is 3: depth 0 gives 7, depth 200 gives 5 and depth
// 400 gives 3. Greater depths stop at 1.
int taperwidth(int linethickness, double z, int side) {
    const int b = std::max(linethickness - 2, 1);
    // A picture of one pixel has no depth range: every edge is drawn at its front width.
    const double share = side > 0 ? services::roundto(4 * z / side, 0) : 0;
    return int(std::max(double(b + 4) - share, 1.0));
}

// Scales each channel by the angle to its own light (s) and by the face's place in the drawing
// order (d). Contrast 0 removes both influences and leaves 0.9 of the light colour, so 200 becomes
// 180.
int shadecolor(const face& f, int l, int lastface, int lightcolor, double colortemp, double contrast) {
    int red = 0, green = 0, blue = 0;
    controls::splitcolor(lightcolor, red, green, blue);
    double n[3] = {0, 0, 0};
    // In faces with three points a vertex, offsets 3, 9 and 15 are vertex 0, the point before
    // vertex 1 and the point after it. Their cross product is the normal; fewer than six points
    // leave it zero.
    if (f.size() >= 18) {
        const double a[3] = {double(f[9]) - f[3], double(f[10]) - f[4], double(f[11]) - f[5]};
        const double b[3] = {double(f[15]) - f[3], double(f[16]) - f[4], double(f[17]) - f[5]};
        n[0] = a[1] * b[2] - a[2] * b[1];
        n[1] = a[2] * b[0] - a[0] * b[2];
        n[2] = a[0] * b[1] - a[1] * b[0];
    }
    const double T = colortemp, k = contrast;
    // One light each for red, green and blue. At colortemp 0 all three are (-5, -5, -10), so the
    // channels dim alike; otherwise a face's tint depends on its direction.
    const double lights[3][3] = {
        {2.5 * T - 5, 4.33 * T - 5, -10}, {-2.5 * T - 5, -4.33 * T - 5, -10}, {5 * T - 5, -5, -10}};
    // Later faces are brighter: with contrast 0.5 and four faces the first gets 0.625 and the last
    // 1.
    const double d = (1 - k) + k * (l + 1) / double(lastface + 1);
    const int base[3] = {red, green, blue};
    int channel[3];
    for (int c = 0; c < 3; ++c) {
        const double* L = lights[c];
        const double nl = n[0] * L[0] + n[1] * L[1] + n[2] * L[2];
        const double norms = (n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) * (L[0] * L[0] + L[1] * L[1] + L[2] * L[2]);
        // A face without a direction (its points on one line) is lit as if it faced the light.
        double cosine = norms > 0 ? std::abs(nl) / std::sqrt(norms) : 1;
        if (!std::isfinite(cosine)) cosine = 1;
        const double s = 0.9 * (1 - k) + k * cosine;
        const double v = base[c] * s * d;
        // A channel outside 0 to 255 would spill into its neighbour in the sum below.
        channel[c] = int(std::clamp<long long>(services::roundhalfeven(std::isfinite(v) ? v : 0), 0, 255));
    }
    return channel[0] + 256 * channel[1] + 65536 * channel[2];
}

void polyfaces(platform::Surface& target, const std::vector<face>& faces, int lastface, float enlarge, double centre) {
    const double factor = std::pow(10.0, double(enlarge));
    for (int l = 0; l <= lastface; ++l) target.polygon(pointlist(faces[std::size_t(l)], factor, centre));
}

void dashdraw(platform::Surface& target, const std::vector<face>& faces, int lastface, float enlarge, double centre) {
    const double factor = std::pow(10.0, double(enlarge));
    for (int l = 0; l <= lastface; ++l) {
        const face& f = faces[std::size_t(l)];
        const std::size_t n = f.size() / 3;
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t k = (j + 1) % n;
            board::dashedline(target, mapped(f[3 * j], factor, centre), mapped(f[3 * j + 1], factor, centre),
                              mapped(f[3 * k], factor, centre), mapped(f[3 * k + 1], factor, centre), false);
        }
    }
}

void paintfigure(platform::Surface& t, const figurestate& s, const projected& p) {
    platform::clearpicture(t);
    const double centre = (p.side - 10) / 2.0;
    const double factor = std::pow(10.0, double(s.enlarge));
    const int mode = s.drawmode;
    t.drawmode = platform::drawcopypen;
    if (mode <= 1) {
        t.drawstyle = platform::stylesolid;
        t.fillstyle = platform::filltransparent;
        t.forecolor = s.lightcolor;
        if (mode == 0) {
            t.drawwidth = s.linethickness > 0 ? s.linethickness : 1;
            polyfaces(t, p.faces, p.lastface, s.enlarge, centre);
        } else {
            taperededges(t, s, p, factor, centre);
        }
    } else if (mode <= 3) {
        t.drawstyle = platform::stylesolid;
        // Mode 2 needs a width of at least 2 because its dashes use a pen one thinner.
        t.drawwidth = std::max(s.linethickness, mode == 2 ? 2 : 1);
        t.fillstyle = platform::fillsolid;
        t.fillcolor = whitecolour;
        t.forecolor = s.lightcolor;
        polyfaces(t, p.faces, p.lastface, s.enlarge, centre);
    } else {
        t.fillstyle = platform::fillsolid;
        t.forecolor = s.lightcolor;
        const int w = mode == 4 ? std::max(s.linethickness, 2) : s.linethickness;
        if (w > 0) {
            t.drawstyle = platform::stylesolid;
            t.drawwidth = w;
        } else {
            t.drawstyle = platform::styleinvisible;
        }
        for (int l = 0; l <= p.lastface; ++l) {
            const face& f = p.faces[std::size_t(l)];
            t.fillcolor = shadecolor(f, l, p.lastface, s.lightcolor, s.colortemp, s.contrast);
            t.polygon(pointlist(f, factor, centre));
        }
    }
    // Dashes go on after all the fills, so edges of covered faces show through. The thinner pen
    // keeps them within the solid outlines, for instance 2 over 3.
    if (mode == 2 || mode == 4) {
        t.drawwidth = std::max(t.drawwidth - 1, 1);
        dashdraw(t, p.faces, p.lastface, s.enlarge, centre);
    }
    if (s.decorations) orientationmark(t, p);
}

void drawfigure3d(platform::Surface& target, figurestate& state, int clickx, int clicky) {
    projected p;
    // With no figure chosen the surface is not even cleared and keeps its old picture.
    if (!projectfigure(state, target.width(), target.height(), clickx, clicky, p)) return;
    paintfigure(target, state, p);
}

void drawfigure3d(platform::Surface& target, int clickx, int clicky) { drawfigure3d(target, figure3d, clickx, clicky); }

} // namespace figures3d
