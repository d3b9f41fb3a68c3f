// Strokes along the set square's edges and rim, the edge-offset icon and the turning buttons.
#include "instruments/geoedge.h"

#include <cmath>
#include <optional>

#include "board/drawhelpers.h"
#include "board/figures.h"
#include "board/input.h"
#include "board/panelcodes.h"
#include "board/undo.h"
#include "instruments/geo.h"
#include "services/globals.h"
#include "services/helpers.h"

namespace instruments {

namespace {

double edgernd(double x) { return services::roundto(x, 0); }

// Half the pen width when strokes lie beside the edge.
double offset() { return rim.edgeoffset ? services::pen.penwidth / 2.0 : 0; }

// The board point of a frame point, whole pixels.
edgepoint boardofframe(double fx, double fy) {
    // The offset comes off and the corner goes on before the single rounding, so a point is
    // rounded once and not once per term.
    return {int(edgernd(setsquare.geoleft - setsquare.geooffsetx + fx)),
            int(edgernd(setsquare.geotop - setsquare.geooffsety + fy))};
}
// The board point of an instrument point.
edgepoint boardofinstrument(double u, double v) {
    const double c = geocentre();
    return boardofframe(c + setsquare.geocos * u + setsquare.geosin * v,
                        c + setsquare.geocos * v - setsquare.geosin * u);
}

bool emptyslot(const edgeslot& s) { return s[0].x == edgeempty; }

// Edge n uses slot n - 1. Whatever the slots held is dropped, so segments still needed must be
// committed first.
void freshsegments(int edges) {
    edgesegments.assign(std::size_t(edges), edgeslot{edgepoint{edgeempty, 0}, edgepoint{edgeempty, 0}});
}

// Grows the segment of an edge so that it covers P.
void extend(int edge, edgepoint p) {
    if (edge < 1 || std::size_t(edge) > edgesegments.size()) return;
    edgeslot& s = edgesegments[std::size_t(edge - 1)];
    if (emptyslot(s)) {
        s[0] = s[1] = p;
        return;
    }
    const double dx = s[1].x - s[0].x, dy = s[1].y - s[0].y;
    // The products with the segment's direction tell on which side P lies. With start (100, 50),
    // end (200, 50) and P (230, 50) the first is -13000 and the second -3000, so the end moves to
    // P; a P between the ends changes nothing. While start and end coincide both products are 0
    // and the start moves.
    if ((s[0].x - p.x) * dx + (s[0].y - p.y) * dy >= 0)
        s[0] = p;
    else if ((s[1].x - p.x) * dx + (s[1].y - p.y) * dy <= 0)
        s[1] = p;
}

// The edge of the triangle under the instrument point (u, v) and its board point; 0 for none.
int triangleedge(double u, double v, double e, edgepoint& p) {
    const double S = geounit(), c = geocentre();
    const double along = u + std::abs(v);
    // The legs are the lines u + |v| = c. With S = 800 and c = 400 the band runs from 384 to 432.
    const bool inlegs = along > c - 0.02 * S && along < c + 0.04 * S;
    // Inside the leg band the long side gives up its strip within the body, so a pen near a corner
    // goes to the leg. With S = 800, (4, 390) belongs to a leg while (4, 100) belongs to the long
    // side.
    const double b = inlegs ? 0 : 0.01 * S;
    if (u > -0.02 * S && u < b) {
        p = boardofinstrument(-e, v);
        return 1;
    }
    if (!inlegs) return 0;
    const double r = std::sqrt(u * u + v * v);
    if (!(r > 0)) return 0;
    const double du = u / r, dv = v / r;
    double t = c;
    if (u != 0) {
        // The ray from the centre through the pen meets the leg at (w, c - w), and t is its length
        // up to there. For c = 400 and the pen at (310, 100), w is about 302.4 and the point lands
        // near (302.4, 97.6), so it is pulled towards the centre, not square to the leg.
        const double w = c * std::abs(u) / (std::abs(u) + std::abs(v));
        t = std::sqrt((c - w) * (c - w) + w * w);
    }
    const double lu = du * t, lv = dv * t;
    const int sigma = services::signof(v);
    const double q = 0.785398163397449 * sigma + setsquare.georotation;
    // The factors of e are the leg's outward unit normal, already turned into frame axes. For v >
    // 0 the first equals (cos + sin) / sqrt 2 and the second (cos - sin) / sqrt 2.
    p = boardofframe(
        c + setsquare.geocos * lu + setsquare.geosin * lv + e * (1.4142135623731 * setsquare.geocos - std::cos(q)),
        c + setsquare.geocos * lv - setsquare.geosin * lu - e * (1.4142135623731 * setsquare.geosin - std::sin(q)));
    // Edge 2 is the leg with v < 0, edge 3 the one with v > 0.
    return (sigma + 1) / 2 + 2;
}

// The edge of the ruler under (u, v) and its board point; 0 for none.
int ruleredge(double u, double v, double e, edgepoint& p) {
    const double S = geounit(), c = geocentre(), q = c / 4;
    if (u > -0.02 * S && u < 0.01 * S && v > -c && v < c) {
        p = boardofinstrument(-e, v);
        return 1;
    }
    if (u > q - 0.02 * S && u < q + 0.01 * S && v > -c && v < c) {
        p = boardofinstrument(q + e, v);
        return 2;
    }
    // The long sides are tested first and so win at the corners. The caller limits v to -c..c,
    // which fails their strict test, so a pen beyond an end still falls to edge 3 or 4 as long as
    // u is between 0 and q.
    if (v > -c - 0.02 * S && v < -c + 0.01 * S && u > 0 && u < q) {
        p = boardofinstrument(u, -c - e);
        return 3;
    }
    if (v > c - 0.02 * S && v < c + 0.01 * S && u > 0 && u < q) {
        p = boardofinstrument(u, c + e);
        return 4;
    }
    return 0;
}

// Pulls the pen point radially onto the circle of radius R + e and draws the arc from the previous
// rim angle to the new one. The first move only records its angle. A move outside the band leaves
// rimangle alone, so the next arc starts where the last one ended.
void rimstroke(double x, double y, double u, double v, double e) {
    const double S = geounit(), R = geocentre() / 1.75;
    const double r = std::sqrt(u * u + v * v);
    // The lower limit also keeps r above zero for the division by r below.
    if (!(r > R - 0.01 * S && r < R + 0.02 * S)) return;
    const double k = (R + e) / r, cw = (setsquare.geo.width() - 1) / 2.0;
    const double qx = cw + k * (x - cw), qy = cw + k * (y - cw);
    // Picture y runs down, so it is negated to give an anticlockwise angle.
    const double a = board::polarangle(-(qy - cw) / R, (qx - cw) / R);
    if (board::input.stroking == 1) {
        board::oepspoint(setsquare.geoleft - e, setsquare.geotop - e);
        board::oepspoint(setsquare.geoleft + setsquare.geo.width() - 1 + e,
                         setsquare.geotop + setsquare.geo.height() - 1 + e);
        board::drawfigure(board::figurearc, edgernd(setsquare.geoleft + R), edgernd(setsquare.geotop + R), rim.rimangle, a,
                          R + e);
        rim.rimangle = a;
        board::drawfigure(board::figurepoint, edgernd(setsquare.geoleft + qx), edgernd(setsquare.geotop + qy));
    } else {
        board::input.stroking = 1;
        rim.rimangle = a;
    }
    drawgeo(std::nullopt, std::nullopt, false);
}

} // namespace

void edgestrokes(double x, double y) {
    const double c = geocentre(), e = offset();
    double u, v;
    geoinstrumentpoint(x, y, u, v);
    // Limiting u and v to the instrument's extent keeps a segment from running past the ends of an
    // edge.
    if (std::abs(u) > c) u = services::signof(u) * c;
    if (std::abs(v) > c) v = services::signof(v) * c;
    if (setsquare.geomode >= georose) {
        rimstroke(x, y, u, v, e);
        return;
    }
    // Slots are renewed only until a first edge is met; after that stroking is nonzero and the
    // segments grow. One stroke can therefore fill several edges, for example when the pen rounds
    // a corner.
    if (board::input.stroking == 0) freshsegments(setsquare.geomode == geotriangle ? 3 : 4);
    edgepoint p;
    const int edge = setsquare.geomode == geotriangle ? triangleedge(u, v, e, p) : ruleredge(u, v, e, p);
    if (edge) {
        board::input.stroking = edge;
        extend(edge, p);
    }
    geocommit(true, false);
}

// The segments stay in their slots afterwards. The caller must reset them after a commit, or the
// next commit would take back a change and paint them again.
void geocommit(bool redraw, bool commit) {
    bool drew = false;
    for (const edgeslot& s : edgesegments) {
        if (emptyslot(s)) continue;
        if (commit && !drew) board::oeps(board::oepsundo); // takes back the preview of this stroke
        drew = true;
        board::oepspoint(s[0].x, s[0].y);
        board::oepspoint(s[1].x, s[1].y);
        board::drawfigure(board::figuresegment, s[0].x, s[0].y, s[1].x, s[1].y, 0);
    }
    if (drew && redraw) drawgeo(std::nullopt, std::nullopt, false);
    if (drew && commit) board::undo.undotaken = false;
}

void resetedgesegments() { freshsegments(1); }

void paintthabutton(platform::Surface& face) {
    const double W = face.width(), H = face.height();
    face.box(0, H / 2, W, H, 0xFFA4A4, true);
    if (rim.edgeoffset) {
        face.box(0, H / 4, W, H / 2 - 1, platform::black, true);
    } else {
        // The bar reaches across the middle line, with its lower part in another colour to show
        // the stroke running under the instrument; with the offset on it stops above that line.
        face.box(0, H / 3, W, H / 2, platform::black, true);
        face.box(0, H / 2, W, 0.6 * H, 0x966464, true);
        face.line(0, H / 2 - 1, W, H / 2 - 1, 0xFFA4A4);
    }
}

void geopreset(int index) {
    static const double targets[] = {1.5707963267949,      21.99114857512853 / 12, geotwopi / 3,
                                     9.42477796076937 / 4, 15.70796326794895 / 6,  34.55751918948769 / 12};
    double a = setsquare.georotation;
    // Only 12 to 18 are valid here, since the index goes into the table unchecked.
    double t = index == 18 ? a + 1.5707963267949 : targets[index - 12];
    setsquare.georotating = true;
    // Already at the preset, the target is mirrored about 90 degrees: 105 becomes 75. Otherwise a
    // turn back of more than half a circle goes forward instead: from 330 to 90 degrees the target
    // becomes 450, a turn of 120.
    if (std::abs(t - a) < 0.0001 && index < 18)
        t = geopi - t;
    else if (a - t > geopi)
        t += geotwopi;
    const double step = (t - a) / 7;
    do {
        a += step;
        // Snapping makes a exactly equal to t, which the loop condition relies on. Short turns end
        // early: 15 degrees is about 0.262, and the rest drops below 0.1 at the fifth step.
        if (std::abs(t - a) < 0.1) a = t;
        setsquare.georotation = a;
        geoangle();
        drawgeo(std::nullopt, std::nullopt, false);
    } while (a != t);
    // Cleared before the last drawgeo so that the resting picture is built with its texts and can
    // be cached.
    setsquare.georotating = false;
    if (a >= geotwopi) a -= geotwopi;
    setsquare.georotation = a;
    geoangle();
    drawgeo(std::nullopt, std::nullopt, false);
}

void geodegree(int sign) {
    double a = setsquare.georotation + sign * geotwopi / 360;
    if (a < 0)
        a += geotwopi;
    else if (a >= geotwopi)
        a -= geotwopi; // the angle stays below a full turn
    setsquare.georotation = a;
    // drawgeo relies on geosin and geocos, which only geoangle brings up to date.
    geoangle();
    drawgeo(std::nullopt, std::nullopt, false);
}

bool geoturnbutton(int index) {
    if (index >= board::butgeopresetfirst && index <= board::butgeopresetlast)
        geopreset(index);
    else if (index == board::butdegreeup)
        geodegree(1);
    else if (index == board::butdegreedown)
        geodegree(-1);
    else
        return false;
    return true;
}

} // namespace instruments
