// The compasses' state, their limits and snapping, and what the pointer does with them.
#include "instruments/compasses.h"

#include <algorithm>
#include <cmath>

#include "board/bitmaps.h"
#include "board/drawhelpers.h"
#include "board/figures.h"
#include "board/input.h"
#include "board/lineoptions.h"
#include "board/papers.h"
#include "board/tools.h"
#include "board/undo.h"
#include "services/globals.h"
#include "services/helpers.h"

namespace instruments {

namespace {
void setpointer(int shape) {
    if (host.passpointerhook) host.passpointerhook(shape);
}
} // namespace

// Half of the smaller of screen and board puts the pivot on the first screenful even of a larger
// board: 1280 against 2000 gives 640. A pasdragx of -10000 marks that no drag has begun.
void startcompasses(double sine, double cosine) {
    compasses.pasradius = 120;
    compasses.passin = sine;
    compasses.pascos = cosine;
    compasses.paspivotx =
        services::roundto(std::min(services::measures.screenpixelsx, services::measures.boardwidth) / 2.0, 0);
    compasses.paspivoty =
        services::roundto(std::min(services::measures.screenpixelsy, services::measures.boardheight) / 2.0, 0);
    compasses.pashandle = 0;
    compasses.pasdragx = -10000;
    compasses.pasdragy = 0;
    compasses.passlastbutton = compasses.passlastshift = 0;
    compasses.passlastx = compasses.passlasty = 0;
}

// A board unit stands for 17 cm, as the radius limits show, so this is a tenth of a millimetre on
// the board.
double modelunit() { return board::papers.boardunit / 1700.0; }
double pasminradius() { return services::roundto(6 * board::papers.boardunit / 170.0, 0); }
double pasmaxradius() { return 23 * board::papers.boardunit / 17.0; }
double holdradius(double r) { return std::min(std::max(r, pasminradius()), pasmaxradius()); }

// snappoint gets the pivot in every mode; the radius follows only in modes 1 to 3 over a square
// grid. With a board unit of 850, 170 grid units and mode 2 the step is 25, so a radius of 120
// becomes 125.
void snapcompasses() {
    board::snappoint(compasses.paspivotx, compasses.paspivoty);
    const int mode = board::lineopts.snapmode;
    if (mode > 0 && mode <= 3 && board::bitmaps.gridunitx > 0 && board::bitmaps.gridunitx == board::bitmaps.gridunity) {
        const double k = mode == 1 ? 2.5 : mode == 2 ? 5 : 10;
        const double step = k * board::papers.boardunit / board::bitmaps.gridunitx;
        const double r = services::roundto(step * services::roundto(compasses.pasradius / step, 0), 0);
        compasses.pasradius = holdradius(r);
    }
}

void halfopening(double r, double& s, double& c) {
    const double u = modelunit();
    // The legs count as 1150 units long, and 30 units come off half the radius: the least radius,
    // 60 units, gives about 0 (legs parallel) and the greatest, 2300, gives 1120 / 1150 = 0.974.
    s = (r / 2 - 30 * u) / (1150 * u);
    // Outside the radius limits the legs cannot open further than straight.
    s = std::clamp(s, -1.0, 1.0);
    c = std::sqrt(1 - s * s);
}

double bodyelevation(double r) { return 3.14159265358979 / 6 + (6.28318530717958 / 6) * r / pasmaxradius(); }

double shadowelevation(double r) {
    const double halfpi = 1.5707963267949;
    // The shadow keeps 1 / 1.8 of the body's gap to upright: a body at 30 degrees gives about
    // 56.7, and at the greatest radius both stand at 90.
    return halfpi - (halfpi - bodyelevation(r)) / 1.8;
}

int pashandleat(double x, double y) {
    const int c =
        compasses.passhot.point(int(std::floor(x - compasses.passleft)), int(std::floor(y - compasses.passtop)));
    if (c == -1) return -1;
    // Sixteen neighbouring colours share a handle, so 35 gives 2; colours from 64 up name none.
    const int h = c / 16;
    return h >= 0 && h <= 3 ? h : -1;
}

bool pasmousedown(int, int, double x, double y) {
    // Cleared before the hit test, so that a press that misses leaves no earlier drag for
    // pasmousemove to go on with.
    compasses.pasdragx = -10000;
    const int h = pashandleat(x, y);
    if (h < 0) return false;
    compasses.pashandle = h;
    compasses.pasdragx = x;
    compasses.pasdragy = y;
    // The state at the press is kept, since moving and turning are worked out from it and not from
    // the previous move; rounding therefore cannot add up.
    compasses.pasfromx = compasses.paspivotx;
    compasses.pasfromy = compasses.paspivoty;
    compasses.pasfromcos = compasses.pascos;
    compasses.pasfromsin = compasses.passin;
    compasses.pasfromradius = compasses.pasradius;
    return true;
}

namespace {
// One segment of the arc from the last direction to the present one, with the needle's mark.
void arcsegment() {
    const double r = compasses.pasradius;
    board::oepspoint(services::roundto(compasses.paspivotx - r, 0), services::roundto(compasses.paspivoty - r, 0));
    board::oepspoint(services::roundto(compasses.paspivotx + r, 0), services::roundto(compasses.paspivoty + r, 0));
    // The old end becomes the new start, so that successive segments join without a gap.
    const double a = compasses.pasarcangle;
    compasses.pasarcangle = board::polarangle(compasses.passin, compasses.pascos);
    board::drawfigure(board::figurearc, compasses.paspivotx, compasses.paspivoty, a, compasses.pasarcangle, r);
    // The needle's mark, black on the board as on the ink, so the two always agree.
    board::bitmaps.papier.drawwidth = 2;
    board::bitmaps.zonderruitjes.drawwidth = 2;
    board::bitmaps.papier.forecolor = platform::black;
    board::bitmaps.zonderruitjes.forecolor = platform::black;
    board::pendot(board::bitmaps.papier, compasses.paspivotx, compasses.paspivoty, platform::black);
    board::pendot(board::bitmaps.zonderruitjes, compasses.paspivotx, compasses.paspivoty, platform::black);
    board::refreshpapier(int(compasses.paspivotx) - 2, int(compasses.paspivoty) - 2, 5, 5);
}
} // namespace

void pasmousemove(int button, int, double x, double y) {
    if (x == -32768) return;
    const bool dragging = button != 0 && compasses.pasdragx > -10000;
    if (button != 0 && compasses.pashandle == 4)
        setpointer(2);
    else if (pashandleat(x, y) >= 0 || dragging)
        setpointer(5);
    else
        setpointer(3);
    if (!dragging) return;

    if (compasses.pashandle == 0) {
        compasses.paspivotx = compasses.pasfromx + x - compasses.pasdragx;
        compasses.paspivoty = compasses.pasfromy + y - compasses.pasdragy;
        drawpas(1);
        return;
    }
    if (compasses.pashandle == 1 || compasses.pashandle == 4) {
        const double d = std::hypot(x - compasses.paspivotx, y - compasses.paspivoty);
        if (d != 0) {
            const double cs = (x - compasses.paspivotx) / d, sn = (compasses.paspivoty - y) / d;
            const double r = holdradius(d);
            if (compasses.pashandle == 1) {
                // The first move swings the leg over and switches to handle 4; later moves with
                // the button held then follow the pointer at once.
                compasses.pasfromradius = compasses.pasradius;
                compasses.pasfromsin = compasses.passin;
                compasses.pasfromcos = compasses.pascos;
                compasses.pashandle = 4;
                // The leg swings to the pointer in four pictures, the first the old one.
                for (int i = 0; i <= 3; ++i) {
                    const double t = i / 3.0;
                    // Radius, sine and cosine are mixed separately, so the direction in a middle
                    // picture may be shorter than one; at t = 1 they are exactly the pointer's.
                    compasses.pasradius = t * r + (1 - t) * compasses.pasfromradius;
                    compasses.pascos = t * cs + (1 - t) * compasses.pasfromcos;
                    compasses.passin = t * sn + (1 - t) * compasses.pasfromsin;
                    drawpas(0);
                }
            } else {
                compasses.pasradius = r;
                compasses.pascos = cs;
                compasses.passin = sn;
                drawpas(2);
            }
        }
    } else if (compasses.pashandle == 2 || compasses.pashandle == 3) {
        const double px = x - compasses.paspivotx, py = y - compasses.paspivoty;
        const double dx = compasses.pasdragx - compasses.paspivotx, dy = compasses.pasdragy - compasses.paspivoty;
        const double m = std::sqrt((px * px + py * py) * (dx * dx + dy * dy));
        if (m != 0) {
            const double cd = (px * dx + py * dy) / m;
            // With y downwards this sign makes a counter-clockwise turn positive: a drag from (1,
            // 0) to (0, -1), seen from the needle, gives sine 1, a quarter turn.
            const double sd = (px * dy - py * dx) / m;
            const double phi =
                board::polarangle(compasses.pasfromsin, compasses.pasfromcos) + board::polarangle(sd, cd);
            compasses.passin = std::sin(phi);
            compasses.pascos = std::cos(phi);
            drawpas(0);
        }
    }
    // For the pencil, the first move only notes where the arc starts and later ones draw a
    // segment; stroking tells the two apart. Moving the pivot has returned before this point.
    if (compasses.pashandle != 3) {
        board::input.stroking = 0;
    } else if (board::input.stroking != 3) {
        compasses.pasarcangle = board::polarangle(compasses.passin, compasses.pascos);
        board::input.stroking = 3;
    } else {
        arcsegment();
    }
}

void pasmouseup(int, int, double, double) {
    compasses.pashandle = 0;
    drawpas(0);
}

bool passmovefilter(int button, int shift, double x, double y) {
    // All four values must match to count as a repeat; a repeat leaves the stored move untouched.
    if (button == compasses.passlastbutton && shift == compasses.passlastshift && x == compasses.passlastx &&
        y == compasses.passlasty)
        return false;
    compasses.passlastbutton = button;
    compasses.passlastshift = shift;
    compasses.passlastx = x;
    compasses.passlasty = y;
    return true;
}

} // namespace instruments
