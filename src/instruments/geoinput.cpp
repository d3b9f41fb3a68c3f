// Grabbing, moving and turning the set square.
#include "instruments/geoinput.h"

#include <cmath>

#include "board/input.h"
#include "board/undo.h"
#include "instruments/geo.h"
#include "instruments/geoedge.h"
#include "services/helpers.h"

namespace instruments {

namespace {

double inputrnd(double x) { return services::roundto(x, 0); }

void pointer(int p) {
    if (host.geopointerhook) host.geopointerhook(p);
}

bool secondtouch(int& x, int& y) { return host.geosecondtouchhook && host.geosecondtouchhook(x, y); }

// The turn handle and the drag pivot of the current kind, as distances along +u.
bool turnhandle(double& d) {
    // With S = 800 the handle lies 300 from the centre on the triangle and about 108 on the rose
    // and the magnifier. The ruler has none and leaves d unset, so d may be read only after a true
    // result.
    const double S = geounit();
    switch (setsquare.geomode) {
    case geotriangle: d = 3 * S / 8; return true;
    case georuler: return false;
    default: d = S / 7.4; return true;
    }
}
double dragpivot() {
    // The pivot is the middle of the body: a third of the triangle's height c, half the ruler's
    // width c / 4, and the centre itself for the round kinds.
    const double S = geounit();
    switch (setsquare.geomode) {
    case geotriangle: return S / 6;
    case georuler: return S / 16;
    default: return 0;
    }
}

// The frame point of the instrument point (d, 0).
void frameofaxis(double d, double& fx, double& fy) {
    const double c = geocentre();
    fx = c + setsquare.geocos * d;
    fy = c - setsquare.geosin * d;
}

} // namespace

// The outer limits match the bands in which edgestrokes accepts the pen, so the pointer shows
// beforehand whether a press will draw. Points in the body also pass the triangle and ruler tests,
// which is why geohit is asked first.
void geocursor(double x, double y, bool drawing) {
    const double S = geounit(), c = geocentre();
    double u, v;
    geoinstrumentpoint(x, y, u, v);
    bool nearedge = false;
    switch (setsquare.geomode) {
    case geotriangle: nearedge = u > -0.02 * S && u + std::abs(v) < c + 0.04 * S; break;
    case georuler: nearedge = u > -0.02 * S && u < c / 4 + 0.02 * S && v > -c - 0.02 * S && v < c + 0.02 * S; break;
    default: {
        const double r = std::sqrt(u * u + v * v), R = c / 1.75;
        nearedge = r > R - 0.01 * S && r < R + 0.02 * S;
    }
    }
    if (geohit(x, y))
        pointer(geopointermove);
    else if (nearedge)
        pointer(drawing ? geopointerpencil : geopointercross);
    else
        pointer(geopointeribeam);
}

// Decides once, at the press, whether this is a drag or a stroke; geomousemove follows geoonbody
// until the next press. With two touches both must lie on the body, otherwise the press counts as
// a stroke.
void geomousedown(int button, int shift, double x, double y) {
    geotouch.geodown = true;
    // A button held on the set square holds the board as one held on the board does (typing
    // waits for its release).
    board::input.boarddown = true;
    if (board::host.clipmousehook) board::host.clipmousehook(true);
    if (board::host.hidetoolframehook) board::host.hidetoolframehook(false);
    geotouch.geotwofinger = false;
    int x2 = 0, y2 = 0;
    const bool two = secondtouch(x2, y2);
    geotouch.geoonbody = geohit(x, y);
    if (two && geotouch.geoonbody) geotouch.geoonbody = geohit(x2, y2);
    if (geotouch.geoonbody) {
        setsquare.georotating = true;
        geotouch.geotwofinger = two;
        if (two) {
            geotouch.geotouch1x = x;
            geotouch.geotouch1y = y;
            geotouch.geotouch2x = x2;
            geotouch.geotouch2y = y2;
            // The grabbed point is kept in frame coordinates, rounded just as geomousemove rounds
            // the midpoint, so the first move sees no shift.
            geotouch.geograbx = setsquare.geooffsetx + inputrnd((x + x2) / 2);
            geotouch.geograby = setsquare.geooffsety + inputrnd((y + y2) / 2);
        } else {
            geotouch.geograbx = setsquare.geooffsetx + x;
            geotouch.geograby = setsquare.geooffsety + y;
        }
    }
    // The press counts as a first move, so a stroke starts at the pressed point. The grab fields
    // must be set by then.
    geomousemove(button, shift, x, y);
}

void geomousemove(int button, int shift, double x, double y) {
    (void)shift;
    if (button && !geotouch.geodown) return; // a drag that began elsewhere
    int x2 = 0, y2 = 0;
    if (geotouch.geotwofinger) {
        // With the second finger lifted the drag pauses and does not go on with one finger, which
        // would take the remaining finger for the midpoint.
        if (!secondtouch(x2, y2)) {
            geocursor(x, y, false);
            return;
        }
    } else {
        geocursor(x, y, board::input.stroking > 0);
    }
    if (!button) return;
    // Tested by the press and not by the present position, so a stroke may cross the body and a
    // drag may leave it.
    if (!geotouch.geoonbody) {
        edgestrokes(x, y);
        return;
    }
    board::input.stroking = 0;
    const double S = geounit(), c = geocentre();
    bool onhandle = false;
    double px, py, t;
    if (geotouch.geotwofinger) {
        const double ax = x - x2, ay = y - y2;
        const double bx = geotouch.geotouch1x - geotouch.geotouch2x, by = geotouch.geotouch1y - geotouch.geotouch2y;
        // The touches are stored anew at each move, so t is the turn since the last move and not
        // since the press.
        geotouch.geotouch1x = x;
        geotouch.geotouch1y = y;
        geotouch.geotouch2x = x2;
        geotouch.geotouch2y = y2;
        px = setsquare.geooffsetx + inputrnd((x + x2) / 2);
        py = setsquare.geooffsety + inputrnd((y + y2) / 2);
        // The angle runs from the new direction to the old one; swapping the pairs would turn the
        // instrument against the fingers.
        t = vectorangle(ax, ay, bx, by);
    } else {
        px = x + setsquare.geooffsetx;
        py = y + setsquare.geooffsety;
        double h;
        if (turnhandle(h)) {
            double hx, hy;
            frameofaxis(h, hx, hy);
            // The grabbed point is turned along with the instrument below, so it stays near the
            // handle and this test keeps its answer during a drag.
            onhandle = std::hypot(geotouch.geograbx - hx, geotouch.geograby - hy) < S / 34;
        }
        double pivx = c, pivy = c;
        if (!onhandle) frameofaxis(dragpivot(), pivx, pivy);
        t = vectorangle(px - pivx, py - pivy, geotouch.geograbx - pivx, geotouch.geograby - pivy);
        // Turns below about 0.3 degrees are dropped, so a small tremor does not rotate the
        // instrument.
        if (std::abs(t) < 0.005) t = 0;
        if (!onhandle) {
            const double d = std::hypot(geotouch.geograbx - pivx, geotouch.geograby - pivy);
            if (d < S / 34)
                t = 0;
            else
                t = t * std::pow(2 * d / c, 1.5) / 2;
        }
    }
    // The grabbed point in instrument coordinates under the old angle.
    const double X = geotouch.geograbx - c, Y = geotouch.geograby - c;
    // This undoes the frame rotation and must come before geoangle, which replaces the old sine
    // and cosine.
    const double gu = setsquare.geocos * X - setsquare.geosin * Y, gv = setsquare.geosin * X + setsquare.geocos * Y;
    setsquare.georotation += t;
    // Brings the angle into 0 to a full turn: -0.1 has floor -1 and gains geotwopi. A tiny
    // negative angle can round up to exactly geotwopi, which the next test turns into 0.
    setsquare.georotation -= std::floor(setsquare.georotation / 2 / geopi) * geotwopi;
    if (setsquare.georotation < 0 || setsquare.georotation >= geotwopi)
        setsquare.georotation = 0; // rounding at the edge
    geoangle();
    geotouch.geograbx = inputrnd(c + setsquare.geocos * gu + setsquare.geosin * gv);
    geotouch.geograby = inputrnd(c + setsquare.geocos * gv - setsquare.geosin * gu);
    // On the handle the instrument turns in place. Otherwise it is also shifted by the gap between
    // the pointer and the grabbed point's new position, which keeps that point under the pointer.
    if (onhandle)
        drawgeo(std::nullopt, std::nullopt, false);
    else
        drawgeo(setsquare.geoleft + px - geotouch.geograbx, setsquare.geotop + py - geotouch.geograby, false);
}

void geomouseup(int button, int shift, double x, double y) {
    (void)button;
    (void)shift;
    geocursor(x, y, false);
    geotouch.geodown = false;
    board::input.boarddown = false;
    if (board::host.clipmousehook) board::host.clipmousehook(false);
    board::undo.undotaken = false;
    board::input.stroking = 0;
    if (board::host.armbctimerhook) board::host.armbctimerhook();
    // Must run before the slots are reset. After a drag the slots are empty and nothing is
    // painted; the redraw is left to the block below, which draws once georotating is off and so
    // gets the full picture.
    geocommit(!setsquare.georotating, true);
    resetedgesegments();
    if (setsquare.georotating) {
        setsquare.georotating = false;
        drawgeo(std::nullopt, std::nullopt, false);
    }
    if (board::host.focuspapierhook) board::host.focuspapierhook();
    if (host.geohidepothook) host.geohidepothook();
}

void geokeydown(int& keycode, int shift) {
    if (host.geokeyhook) host.geokeyhook(keycode, shift);
}

// Clears the grab only; georotating and the segments are left as they are.
void resetgeoinput() {
    geotouch.geodown = geotouch.geoonbody = geotouch.geotwofinger = false;
    geotouch.geograbx = geotouch.geograby = 0;
    geotouch.geotouch1x = geotouch.geotouch1y = geotouch.geotouch2x = geotouch.geotouch2y = 0;
}

} // namespace instruments
