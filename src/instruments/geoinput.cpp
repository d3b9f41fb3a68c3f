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

double rnd(double x) { return services::roundto(x, 0); }

void pointer(int p) {
    if (geopointerhook) geopointerhook(p);
}

bool secondtouch(int& x, int& y) { return geosecondtouchhook && geosecondtouchhook(x, y); }

// The turn handle and the drag pivot of the current kind, as distances along +u.
bool turnhandle(double& d) {
    const double S = geounit();
    switch (geomode) {
    case 0: d = 3 * S / 8; return true;
    case 1: return false;
    default: d = S / 7.4; return true;
    }
}
double dragpivot() {
    const double S = geounit();
    switch (geomode) {
    case 0: return S / 6;
    case 1: return S / 16;
    default: return 0;
    }
}

// The frame point of the instrument point (d, 0).
void frameofaxis(double d, double& fx, double& fy) {
    const double c = geocentre();
    fx = c + geocos * d;
    fy = c - geosin * d;
}

} // namespace

void geocursor(double x, double y, bool drawing) {
    const double S = geounit(), c = geocentre();
    double u, v;
    geoinstrumentpoint(x, y, u, v);
    bool nearedge = false;
    switch (geomode) {
    case 0: nearedge = u > -0.02 * S && u + std::abs(v) < c + 0.04 * S; break;
    case 1: nearedge = u > -0.02 * S && u < c / 4 + 0.02 * S && v > -c - 0.02 * S && v < c + 0.02 * S; break;
    default: {
        const double r = std::sqrt(u * u + v * v), R = c / 1.75;
        nearedge = r > R - 0.01 * S && r < R + 0.02 * S;
    }
    }
    if (geohit(x, y)) pointer(geopointermove);
    else if (nearedge) pointer(drawing ? geopointerpencil : geopointercross);
    else pointer(geopointeribeam);
}

void geomousedown(int button, int shift, double x, double y) {
    geodown = true;
    // A button held on the set square holds the board as one held on the board does (typing
    // waits for its release).
    board::boarddown = true;
    if (board::clipmousehook) board::clipmousehook(true);
    if (board::hidetoolframehook) board::hidetoolframehook(false);
    geotwofinger = false;
    int x2 = 0, y2 = 0;
    const bool two = secondtouch(x2, y2);
    geoonbody = geohit(x, y);
    if (two && geoonbody) geoonbody = geohit(x2, y2);
    if (geoonbody) {
        georotating = true;
        geotwofinger = two;
        if (two) {
            geotouch1x = x;
            geotouch1y = y;
            geotouch2x = x2;
            geotouch2y = y2;
            geograbx = geooffsetx + rnd((x + x2) / 2);
            geograby = geooffsety + rnd((y + y2) / 2);
        } else {
            geograbx = geooffsetx + x;
            geograby = geooffsety + y;
        }
    }
    geomousemove(button, shift, x, y);
}

void geomousemove(int button, int shift, double x, double y) {
    (void)shift;
    if (button && !geodown) return; // a drag that began elsewhere
    int x2 = 0, y2 = 0;
    if (geotwofinger) {
        if (!secondtouch(x2, y2)) {
            geocursor(x, y, false);
            return;
        }
    } else {
        geocursor(x, y, board::stroking > 0);
    }
    if (!button) return;
    if (!geoonbody) {
        edgestrokes(x, y);
        return;
    }
    board::stroking = 0;
    const double S = geounit(), c = geocentre();
    bool onhandle = false;
    double px, py, t;
    if (geotwofinger) {
        const double ax = x - x2, ay = y - y2;
        const double bx = geotouch1x - geotouch2x, by = geotouch1y - geotouch2y;
        geotouch1x = x;
        geotouch1y = y;
        geotouch2x = x2;
        geotouch2y = y2;
        px = geooffsetx + rnd((x + x2) / 2);
        py = geooffsety + rnd((y + y2) / 2);
        t = vectorangle(ax, ay, bx, by);
    } else {
        px = x + geooffsetx;
        py = y + geooffsety;
        double h;
        if (turnhandle(h)) {
            double hx, hy;
            frameofaxis(h, hx, hy);
            onhandle = std::hypot(geograbx - hx, geograby - hy) < S / 34;
        }
        double pivx = c, pivy = c;
        if (!onhandle) frameofaxis(dragpivot(), pivx, pivy);
        t = vectorangle(px - pivx, py - pivy, geograbx - pivx, geograby - pivy);
        if (std::abs(t) < 0.005) t = 0;
        if (!onhandle) {
            const double d = std::hypot(geograbx - pivx, geograby - pivy);
            if (d < S / 34) t = 0;
            else t = t * std::pow(2 * d / c, 1.5) / 2;
        }
    }
    // The grabbed point in instrument coordinates under the old angle.
    const double X = geograbx - c, Y = geograby - c;
    const double gu = geocos * X - geosin * Y, gv = geosin * X + geocos * Y;
    georotation += t;
    georotation -= std::floor(georotation / 2 / geopi) * geotwopi;
    if (georotation < 0 || georotation >= geotwopi) georotation = 0; // rounding at the edge
    geoangle();
    geograbx = rnd(c + geocos * gu + geosin * gv);
    geograby = rnd(c + geocos * gv - geosin * gu);
    if (onhandle) drawgeo(std::nullopt, std::nullopt, false);
    else drawgeo(geoleft + px - geograbx, geotop + py - geograby, false);
}

void geomouseup(int button, int shift, double x, double y) {
    (void)button;
    (void)shift;
    geocursor(x, y, false);
    geodown = false;
    board::boarddown = false;
    if (board::clipmousehook) board::clipmousehook(false);
    board::undotaken = false;
    board::stroking = 0;
    if (board::armbctimerhook) board::armbctimerhook();
    geocommit(!georotating, true);
    resetedgesegments();
    if (georotating) {
        georotating = false;
        drawgeo(std::nullopt, std::nullopt, false);
    }
    if (board::focuspapierhook) board::focuspapierhook();
    if (geohidepothook) geohidepothook();
}

void geokeydown(int& keycode, int shift) {
    if (geokeyhook) geokeyhook(keycode, shift);
}

void resetgeoinput() {
    geodown = geoonbody = geotwofinger = false;
    geograbx = geograby = 0;
    geotouch1x = geotouch1y = geotouch2x = geotouch2y = 0;
}

} // namespace instruments
