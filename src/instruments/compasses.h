// The compasses lying over the board: a pivot leg with the needle, a drawing leg with the
// pencil and a head joining them. They are moved by the pivot leg, opened by the drawing leg,
// turned by the head and, turned by the pencil, draw a circle arc onto the board.
//
// Their picture `pass` is a copy of the board under them with a small three-dimensional
// model of the compasses painted over it (a shadow pass, then the body); the hidden picture
// `passhot` of the same size names, pixel by pixel, the handle painted there.
#pragma once
#include <functional>

#include "instruments/windowport.h"
#include <string>
#include <vector>

#include "platform/surface.h"

namespace instruments {

struct compassesstate {
    // The compasses' state (board pixels, y downwards; directions counter-clockwise, y up).
    double paspivotx = 0, paspivoty = 0;             // the needle tip
    double pasradius = 120;                          // from the needle tip to the pencil tip
    double passin = 0.866025403784439, pascos = 0.5; // direction to the pencil tip
    // Handle under drag: 0 pivot leg, 1 drawing leg, 2 head, 3 pencil, 4 drawing leg following
    // the pointer after its first move.
    int pashandle = 0;
    double pasdragx = -10000, pasdragy = 0; // where the drag began; -10000: none began
    double pasfromx = 0, pasfromy = 0, pasfromradius = 0, pasfromsin = 0, pasfromcos = 0;
    double pasarcangle = 0; // direction of the pencil where the last arc segment ended
    // The pictures: `pass` lies over the board at (passleft, passtop) in board pixels.
    platform::Surface pass;
    platform::Surface passhot;
    int passleft = 0, passtop = 0;
    // The last mouse move on `pass` that was passed on to the board.
    int passlastbutton = 0, passlastshift = 0;
    double passlastx = 0, passlasty = 0;
};
inline compassesstate compasses;

// The compasses' start state: pivot in the middle of the visible board, radius 120, the
// direction given.
void startcompasses(double sine, double cosine);

// Radius limits in board pixels: 0.6 cm (rounded) and 23 cm (not rounded).
double pasminradius();
double pasmaxradius();
double holdradius(double r);
// Snaps the pivot to the grid and, over a square grid, the radius to the snap step.
void snapcompasses();
// The legs' half-opening for radius r (sine and cosine), and the elevations of the
// compasses' plane (body) and of the shadow, in radians.
void halfopening(double r, double& s, double& c);
double bodyelevation(double r);
double shadowelevation(double r);
double modelunit();

// One facet of the parts model: corners 1..n (point 0 is the anchor), in pixels.
struct paspoint {
    float x = 0, y = 0, z = 0;
};
struct pasfacet {
    std::vector<paspoint> points; // points[0] the anchor, then the corners
    int placement = 0;            // 0 pivot leg, 1 drawing leg, 2 head
    int color = 0;
    bool outline = false;
    int handle = 0;
    bool bodyonly = false;
};
// The whole parts model in drawing order.
std::vector<pasfacet> compassparts();
// Paints one facet into `pass` (and, unless a shadow, into `passhot` in hotcolor).
void drawpasbody(const std::vector<paspoint>& points, double legsin, double legcos, double tiltsin, double tiltcos,
                 int placement, bool shadow, int facecolor, bool outline, int hotcolor);
// The shaded colour of a facet with unit normal component ny (downwards) and nz.
int shadecolor(int facecolor, double ny, double nz);
// The radius label: " 5.00 cm ".
std::string radiuslabel(double r);
// Draws the compasses: mode 0 plain, 1 with the pivot cross, 2 with the circle, the radius
// line and the radius label.
void drawpas(int mode);

// The handle at a board point: 0 to 3, or -1 (outside the picture or on no handle).
int pashandleat(double x, double y);

// The board's press, move and release while the compasses show. The press answers false
// when it missed the handles.
bool pasmousedown(int button, int shift, double x, double y);
void pasmousemove(int button, int shift, double x, double y);
void pasmouseup(int button, int shift, double x, double y);
// A mouse move on `pass` (picture coordinates): false when it repeats the last one passed on.
bool passmovefilter(int button, int shift, double x, double y);

} // namespace instruments
