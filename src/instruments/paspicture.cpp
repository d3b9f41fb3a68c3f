// The compasses' picture: the parts model, the facet painter with its hit map, and the
// drawing of the whole compasses over a copy of the board.
#include <algorithm>
#include <cmath>

#include "board/bitmaps.h"
#include "board/papers.h"
#include "controls/buttons.h"
#include "instruments/compasses.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/numtext.h"

namespace instruments {

namespace {

constexpr int steel = 13164774; // RGB(230, 224, 200)
// Red sits in the low byte: rgb(230, 224, 200) is 230 + 57344 + 13107200 = 13164774. Channels must
// stay within 0..255, or they carry into the next one.
constexpr int rgb(int r, int g, int b) { return r + 256 * g + 65536 * b; }
constexpr double degree = 3.14159265358979 / 180;
double sind(int a) { return std::sin(a * degree); }
double cosd(int a) { return std::cos(a * degree); }

// Builds the model in pixels from corners given in model units.
struct modelbuilder {
    double u;
    std::vector<pasfacet> facets;
    paspoint p(double x, double y, double z) const { return {float(x * u), float(y * u), float(z * u)}; }
    void add(std::vector<paspoint> corners, int placement, int color, bool outline, int handle, bool bodyonly) {
        pasfacet f;
        // Slot 0 is not a corner but the facet's reference point. drawpasbody starts its corners
        // at index 1 and needs the reference for placement 2, where it is the hinge point that the
        // head follows. Corners arrive already scaled by p(), so they are not scaled again here.
        f.points.push_back(placement == 2 ? p(0.25, 1150, 0) : paspoint{});
        f.points.insert(f.points.end(), corners.begin(), corners.end());
        f.placement = placement;
        f.color = color;
        f.outline = outline;
        f.handle = handle;
        f.bodyonly = bodyonly;
        facets.push_back(std::move(f));
    }
    // The angle pairs of a solid of revolution cut into strips of `step` degrees, back to front.
    static std::vector<std::pair<int, int>> strips(int step) {
        // With z = r * cosd(a), angle 180 is the far side and 0 or 360 the near one, so both loops
        // run from far to near and later strips cover earlier ones. The halves wind in opposite
        // directions, which shadecolor evens out. The step must divide 180: 15 gives 24 strips.
        std::vector<std::pair<int, int>> out;
        for (int a = 180; a < 360; a += step) out.emplace_back(a, a + step);
        for (int a = 180; a > 0; a -= step) out.emplace_back(a, a - step);
        return out;
    }
    // A cone or cylinder about the y axis, radius r1 at y1 to r2 at y2.
    void round(double r1, double y1, double r2, double y2, int placement, int color, bool outline, int handle) {
        for (auto [a1, a2] : strips(15))
            add({p(-r1 * sind(a1), y1, r1 * cosd(a1)), p(-r1 * sind(a2), y1, r1 * cosd(a2)),
                 p(-r2 * sind(a2), y2, r2 * cosd(a2)), p(-r2 * sind(a1), y2, r2 * cosd(a1))},
                placement, color, outline, handle, false);
    }
    // A 24-gon; corner(a) gives the corner for angle a in model units.
    template <class F> std::vector<paspoint> gon(F corner) const {
        std::vector<paspoint> out;
        for (int k = 1; k <= 24; ++k) out.push_back(corner(15 * (k - 1)));
        return out;
    }
    // A facet on both legs: the pivot leg's, then the drawing leg's 200 units higher.
    void bothlegs(const std::vector<paspoint>& corners, int color, bool outline, bool bodyonly) {
        add(corners, 0, color, outline, 0, bodyonly);
        // The corners are already in pixels, so the lift is scaled too. A disc centred at 250 on
        // the pivot leg comes to 450 on the drawing leg.
        std::vector<paspoint> up = corners;
        for (paspoint& q : up) q.y += float(200 * u);
        add(up, 1, color, outline, 1, bodyonly);
    }
};

} // namespace

// Builds the facets in painting order. Nothing sorts them by depth later, so a facet hides
// whatever stands before it in the list, in the picture and in the hit map alike; moving an entry
// changes what is seen and what can be grabbed. Placement 0 is the pivot leg, 1 the drawing leg
// and 2 the head. Both legs are modelled with their tip at the origin and y running up the leg.
std::vector<pasfacet> compassparts() {
    modelbuilder m{modelunit(), {}};
    auto& b = m;
    const int dark = rgb(64, 64, 64), grey = rgb(128, 128, 128);
    const int blue = rgb(128, 128, 255), lightblue = rgb(192, 192, 255);
    b.round(2, 0, 8, 200, 0, steel, false, 0);                 // needle
    // The lead takes the pen colour at the time of the call, so a list kept from earlier would
    // show an old colour.
    b.round(8, 0, 8, 30, 1, services::pen.pencolor, false, 3); // pencil lead
    b.round(12, 30, 12, 50, 1, steel, false, 3);               // collar
    b.round(17, 50, 17, 125, 1, steel, true, 3);               // holder
    // Closes the holder's top at y = 125. It comes before the pencil body, which rises from it and
    // has to cover its middle.
    b.add(b.gon([&](int a) { return b.p(-17 * cosd(a), 125, 17 * sind(a)); }), 1, grey, false, 3, false);
    b.round(12, 125, 12, 675, 1, steel, false, 3); // pencil body
    auto rect = [&](double x1, double z1, double x2, double z2, double ya, double yb) {
        return std::vector<paspoint>{b.p(x1, ya, z1), b.p(x2, ya, z2), b.p(x2, yb, z2), b.p(x1, yb, z1)};
    };
    b.add(rect(25, 25, -25, 25, 200, 1150), 0, steel, true, 0, false); // bar fronts
    b.add(rect(25, 25, -25, 25, 400, 1150), 1, steel, true, 1, false);
    b.add(rect(4, 25, -4, 25, 200, 350), 0, dark, false, 0, true); // slots
    b.add(rect(4, 25, -4, 25, 400, 550), 1, dark, false, 1, true);
    // Outer side faces: (-25, y, 25), (-25, y, -25) at the bottom, then the top.
    b.add({b.p(-25, 200, 25), b.p(-25, 200, -25), b.p(-25, 1150, -25), b.p(-25, 1150, 25)}, 0, steel, true, 0, false);
    // The drawing leg uses the same negative x as the pivot leg: drawpasbody mirrors placement 1,
    // which turns this face to the outer side there as well.
    b.add({b.p(-25, 400, 25), b.p(-25, 400, -25), b.p(-25, 1150, -25), b.p(-25, 1150, 25)}, 1, steel, true, 1, false);
    for (auto [a1, a2] : modelbuilder::strips(10)) // disc rims
        b.bothlegs({b.p(-45, 250 + 40 * sind(a1), 40 * cosd(a1)), b.p(-28, 250 + 40 * sind(a1), 40 * cosd(a1)),
                    b.p(-28, 250 + 40 * sind(a2), 40 * cosd(a2)), b.p(-45, 250 + 40 * sind(a2), 40 * cosd(a2))},
                   steel, true, false);
    b.bothlegs(b.gon([&](int a) { return b.p(-45, 250 + 40 * cosd(a), 40 * sind(a)); }), steel, true, false);
    // Lies 2 units further out than the disc face at -45 and is painted after it.
    b.bothlegs(b.gon([&](int a) { return b.p(-47, 250 + 8 * cosd(a), 8 * sind(a)); }), dark, true, true);
    b.add({b.p(-35, 1025, 30), b.p(-35, 1200, 30), b.p(95, 1200, 30), b.p(95, 1025, 30), b.p(30, 975, 30)}, 2, blue,
          true, 2, false);
    // This mark and the ones after it share z = 30 with the head's front face, so they show only
    // because they are painted later.
    b.add({b.p(-15, 1065, 30), b.p(75, 1065, 30), b.p(75, 1155, 30)}, 2, lightblue, false, 2, true);
    b.add({b.p(10, 1076, 30), b.p(65, 1076, 30), b.p(65, 1131, 30)}, 2, blue, false, 2, true);
    // Twelve pieces of a ring between radii 13 and 23 about (36, 1103), running from 45 to 225
    // degrees.
    for (int a = 45; a <= 210; a += 15) {
        const int c = a + 15;
        b.add({b.p(36 + 23 * sind(a), 1103 + 23 * cosd(a), 30), b.p(36 + 23 * sind(c), 1103 + 23 * cosd(c), 30),
               b.p(36 + 13 * sind(c), 1103 + 13 * cosd(c), 30), b.p(36 + 13 * sind(a), 1103 + 13 * cosd(a), 30)},
              2, lightblue, false, 2, true);
    }
    b.add({b.p(-35, 1200, 30), b.p(95, 1200, 30), b.p(95, 1200, -30), b.p(-35, 1200, -30)}, 2, blue, true, 2, false);
    // Angles 0 to 180 give z >= 0, so just the front half of the knob is built; the back half
    // would be hidden behind it.
    for (int a = 0; a <= 165; a += 15) {
        const int c = a + 15;
        b.add({b.p(30 - 20 * cosd(a), 1200, 20 * sind(a)), b.p(30 - 20 * cosd(c), 1200, 20 * sind(c)),
               b.p(30 - 20 * cosd(c), 1400, 20 * sind(c)), b.p(30 - 20 * cosd(a), 1400, 20 * sind(a))},
              2, steel, true, 2, false);
    }
    b.add(b.gon([&](int a) { return b.p(30 - 20 * cosd(a), 1400, 20 * sind(a)); }), 2, steel, true, 2, false);
    // A member is not moved implicitly on return, so without std::move the whole list would be
    // copied.
    return std::move(m.facets);
}

// Lights a facet by how far its normal points up the picture, where y grows downwards. The sign of
// nz first turns the normal to the viewer, so the winding of the corners does not matter. ny = -1
// gives l = 1 and 7/6 of the colour, capped at 255; ny = 1 gives half of it. For a channel of 230
// and ny = 0, l is 0.5 and the result 76.7 + 115 = 191.7, so 192.
int shadecolor(int facecolor, double ny, double nz) {
    const double l = (1 - services::signof(nz) * ny) / 2;
    int ch[3];
    controls::splitcolor(facecolor, ch[0], ch[1], ch[2]);
    for (int& c : ch) c = int(std::nearbyint(std::min(l * c / 1.5 + c / 2.0, 255.0)));
    return rgb(ch[0], ch[1], ch[2]);
}

// Takes one facet from the model to the picture: lean of the leg, tilt out of the board, turn to
// the compasses' direction, then shift to the picture's corner. It paints into compasses.pass and,
// for the body, into compasses.passhot, so drawpas must have set both surfaces, passleft and
// passtop beforehand.
void drawpasbody(const std::vector<paspoint>& points, double legsin, double legcos, double tiltsin, double tiltcos,
                 int placement, bool shadow, int facecolor, bool outline, int hotcolor) {
    if (points.size() < 2) return;
    struct p3 {
        double x, y, z;
    };
    std::vector<p3> q;
    const double x0 = points[0].x, y0 = points[0].y;
    // How far the reference point moves when its leg leans. The head is shifted by this amount
    // without being turned, so it stays upright between the legs at any opening.
    const double dx = (legcos * x0 + legsin * y0) - x0, dy = (legcos * y0 - legsin * x0) - y0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        double x = points[i].x, y = points[i].y, z = points[i].z;
        if (placement == 2) {
            x += dx;
            y += dy;
        } else {
            const double nx = legcos * x + legsin * y, ny = legcos * y - legsin * x;
            // The drawing leg is the pivot leg's lean mirrored and moved out by the radius: its
            // tip at x = 0, y = 0 lands at x = pasradius.
            x = placement == 1 ? compasses.pasradius - nx : nx;
            y = ny;
        }
        // Tilts about the x axis. ty is the foreshortened height; tz is depth, which serves the
        // normal alone, as there is no perspective.
        const double ty = tiltcos * y - tiltsin * z, tz = tiltsin * y + tiltcos * z;
        // Turns by the compasses' angle. The minus sign in sy changes from y upwards to the
        // picture's y downwards.
        const double sx = compasses.pascos * x - compasses.passin * ty,
                     sy = -(compasses.passin * x + compasses.pascos * ty);
        q.push_back({compasses.paspivotx + sx - compasses.passleft, compasses.paspivoty + sy - compasses.passtop, tz});
    }
    std::vector<platform::vertex> corners;
    // Whole pixels are for painting; the normal below is taken from the unrounded points, so
    // rounding does not make the shade jump.
    for (const p3& a : q) corners.push_back({services::roundto(a.x, 0), services::roundto(a.y, 0)});

    platform::Surface& s = compasses.pass;
    s.fillstyle = platform::fillsolid;
    if (shadow) {
        s.fillcolor = rgb(248, 240, 255);
        // The mask pen ANDs its colour into the picture. Repeating that changes nothing, so
        // overlapping facets leave no darker patches in the shadow.
        s.drawmode = platform::drawmaskpen;
        s.drawstyle = platform::styleinvisible;
    } else {
        double nx = 0, ny = 0, nz = 0;
        if (q.size() >= 3) {
            // The normal is the cross product of the first two edges, so a facet's first three
            // corners should not lie on one line.
            const p3 a{q[0].x - q[1].x, q[0].y - q[1].y, q[0].z - q[1].z};
            const p3 b{q[1].x - q[2].x, q[1].y - q[2].y, q[1].z - q[2].z};
            nx = a.y * b.z - a.z * b.y;
            ny = a.z * b.x - a.x * b.z;
            nz = a.x * b.y - a.y * b.x;
            const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
            // A facet without a plane is lit as one facing the viewer.
            if (len > 0) {
                ny /= len;
                nz /= len;
            } else {
                ny = 0;
                nz = 1;
            }
        }
        const int shaded = shadecolor(facecolor, ny, nz);
        s.fillcolor = shaded;
        s.drawmode = platform::drawcopypen;
        if (outline) {
            int r, g, b;
            controls::splitcolor(shaded, r, g, b);
            s.forecolor = rgb(int(std::nearbyint(r / 1.3)), int(std::nearbyint(g / 1.3)), int(std::nearbyint(b / 1.3)));
            s.drawstyle = platform::stylesolid;
        } else {
            s.drawstyle = platform::styleinvisible;
        }
    }
    s.polygon(corners);
    // The shadow stays out of the hit map, so it cannot be taken for a part.
    if (shadow) return;
    platform::Surface& h = compasses.passhot;
    h.fillstyle = platform::fillsolid;
    h.drawmode = platform::drawcopypen;
    // The hit map gets a solid outline in the fill's own colour even where the picture has none,
    // so its edge pixels carry the handle's value too.
    h.drawstyle = platform::stylesolid;
    h.fillcolor = hotcolor;
    h.forecolor = hotcolor;
    h.polygon(corners);
}

// Rounds to steps of 0.05 cm, with boardunit standing for 17 cm. A radius of half a boardunit
// gives 170 / 20 = 8.5 and the text " 8.50 cm ".
std::string radiuslabel(double r) {
    const double v = services::roundto(340 * r / board::papers.boardunit, 0) / 20;
    std::string t = services::numtotext(v);
    const std::size_t dot = t.find('.');
    if (dot == std::string::npos)
        t += ".00";
    else
        t += "0";
    if (!t.empty() && t[0] == '.') t = "0" + t;
    // A point is present by now, so this keeps two decimals: "17.05" became "17.050" above and is
    // cut back to "17.05".
    t = t.substr(0, t.find('.') + 3);
    return " " + t + " cm ";
}

// Rebuilds the picture and hit map from scratch: extent, board copy, marks for the mode, shadow,
// body. Mode 0 or less draws no marks, 1 a cross at the pivot, higher values the circle, radius
// line and label. The marks come before the compasses, which therefore cover them.
void drawpas(int mode) {
    snapcompasses();
    const double u = modelunit(), r = compasses.pasradius;
    double s, c;
    halfopening(r, s, c);
    const double a = bodyelevation(r), b = shadowelevation(r);

    double x0 = compasses.paspivotx - r, y0 = compasses.paspivoty - r, x1 = compasses.paspivotx + r,
           y1 = compasses.paspivoty + r;
    // Estimates the top of the knob, whose axis is at x = 30, using nearly the same hinge shift as
    // drawpasbody. The height 1450 leaves 50 units above the knob's end at 1400, and cos(a)
    // shortens it for the tilt.
    const double hx = 30 * u + 0.25 * u * c + 1150 * u * s - 0.25 * u;
    const double hy = (1450 * u + 1149.75 * u * c - 1150 * u) * std::cos(a);
    const double topx = compasses.paspivotx + compasses.pascos * hx - compasses.passin * hy,
                 topy = compasses.paspivoty - (compasses.passin * hx + compasses.pascos * hy);
    x0 = std::min(x0, topx);
    x1 = std::max(x1, topx);
    y0 = std::min(y0, topy);
    y1 = std::max(y1, topy);
    // 65 units is half the head's width, which runs from -35 to 95 about x = 30.
    x0 -= 65 * u;
    y0 -= 65 * u;
    x1 += 65 * u;
    y1 += 65 * u;
    // The near edges are limited first because the far limits count from them.
    x0 = std::max(x0, double(-board::bitmaps.papierleft));
    y0 = std::max(y0, double(-board::bitmaps.papiertop));
    x1 = std::min(x1, x0 + services::measures.screenpixelsx);
    y1 = std::min(y1, y0 + services::measures.screenpixelsy);

    // The picture over the board, holding the board's pixels under it.
    compasses.passleft = int(services::roundto(x0, 0));
    compasses.passtop = int(services::roundto(y0, 0));
    // A figure wholly outside the limits gives a negative width, for example 50 - 100, which
    // becomes an empty picture.
    const int w = std::max(0, int(services::roundto(x1 - x0, 0)));
    const int h = std::max(0, int(services::roundto(y1 - y0, 0)));
    compasses.pass = platform::Surface(w, h, platform::white);
    compasses.pass.fontname = "Arial Narrow";
    compasses.pass.fontsize = 9.75;
    for (int y = 0; y < h; ++y) {
        const int by = compasses.passtop + y;
        // Rows and columns beyond the board's picture keep the white they were created with.
        if (by < 0 || by >= board::bitmaps.papier.height()) continue;
        const std::uint32_t* src = board::bitmaps.papier.scanline(by);
        std::uint32_t* dst = compasses.pass.scanline(y);
        for (int x = 0; x < w; ++x) {
            const int bx = compasses.passleft + x;
            if (bx >= 0 && bx < board::bitmaps.papier.width()) dst[x] = src[bx];
        }
    }
    // White marks the places without a part. The handles 0 to 3 are painted as 0, 16, 32 and 48,
    // so handle 0 is black and still differs from the background.
    compasses.passhot = platform::Surface(w, h, platform::white);

    if (mode > 0 && w > 0 && h > 0) {
        compasses.pass.drawstyle = platform::stylesolid;
        const double px = services::roundto(compasses.paspivotx - compasses.passleft, 0),
                     py = services::roundto(compasses.paspivoty - compasses.passtop, 0);
        const double tx = services::roundto(compasses.paspivotx - compasses.passleft + r * compasses.pascos, 0);
        const double ty = services::roundto(compasses.paspivoty - compasses.passtop - r * compasses.passin, 0);
        if (mode == 1) {
            compasses.pass.drawmode = platform::drawinvert;
            compasses.pass.line(px - 30 * u, py, px + 30 * u, py, platform::black);
            compasses.pass.line(px, py - 30 * u, px, py + 30 * u, platform::black);
            compasses.pass.drawmode = platform::drawcopypen;
        } else {
            compasses.pass.fillstyle = platform::filltransparent;
            compasses.pass.drawmode = platform::drawinvert;
            compasses.pass.drawstyle = platform::styledot;
            compasses.pass.circle(px, py, r, platform::black);
            compasses.pass.line(px, py, tx, ty, platform::black);
            // Fill and copy mode must be back before the label, or its box would be inverted into
            // the board as well.
            compasses.pass.fillstyle = platform::fillsolid;
            compasses.pass.drawmode = platform::drawcopypen;
            compasses.pass.drawstyle = platform::stylesolid;
            const std::string t = radiuslabel(r);
            const int tw = compasses.pass.textwidth(t), th = compasses.pass.textheight(t);
            // Centres the label between pivot and drawing tip: px = 100, tx = 300 and a text width
            // of 40 give a box from 180 to 220.
            const double lx = services::roundto((px + tx - tw) / 2, 0), ly = services::roundto((py + ty - th) / 2, 0);
            compasses.pass.box(lx, ly, services::roundto((px + tx + tw) / 2, 0),
                               services::roundto((py + ty + th) / 2, 0), 0x8CFFFF, true);
            compasses.pass.forecolor = platform::black;
            compasses.pass.printat(lx, ly, t);
        }
    }

    const std::vector<pasfacet> parts = compassparts();
    // The first round paints the shadow at its own elevation, the second the body over it. Running
    // whole rounds, not facet by facet, keeps the shadow from falling on parts already painted.
    for (int body = 0; body < 2; ++body) {
        const double t = body ? a : b;
        for (const pasfacet& f : parts) {
            if (!body && f.bodyonly) continue;
            drawpasbody(f.points, s, c, std::sin(t), std::cos(t), f.placement, !body, f.color, f.outline,
                        16 * f.handle);
        }
    }
    // The facets leave their own pen and mode behind; the plain ones are restored before the hook
    // runs.
    compasses.pass.drawmode = platform::drawcopypen;
    compasses.pass.drawstyle = platform::stylesolid;
    if (host.passdrawnhook) host.passdrawnhook();
}

} // namespace instruments
