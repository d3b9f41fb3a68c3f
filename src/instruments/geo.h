// The set square: one movable, turnable instrument over the board in four kinds (0 triangle,
// 1 ruler, 2 compass rose, 3 magnifier). Its state, its geometry in instrument coordinates,
// the turned drawing primitives, the build of its picture and its composition with the board.
//
// Coordinates: instrument (u, v) from the centre of rotation, u right and v down at angle 0;
// frame (fx, fy) from the top left corner O of the S x S frame, fx = c + cos u + sin v,
// fy = c + cos v - sin u; picture = frame less (geooffsetx, geooffsety); board = picture plus
// the picture's place (geoleft, geotop).
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "instruments/windowport.h"
#include "platform/surface.h"

namespace instruments {

inline constexpr double geopi = 3.14159265358979;
inline constexpr double geotwopi = 6.28318530717959;

// What the last full build was made for; unset until the first one.
struct geocachekeys {
    double angle = 0;
    int mode = 0;
    int lang = 0;
    std::string school;
};
// The kinds of instrument, numbered as the tool button steps through them and as the setting
// "geomode" stores them.
enum geokind : int { geotriangle = 0, georuler = 1, georose = 2, geomagnifier = 3 };

struct setsquarestate {
    int geomode = geotriangle;                     // a geokind
    double georotation = geopi / 3;                // radians, anticlockwise on the screen
    double geosin = 0, geocos = 1, geonegcos = -1; // set by geoangle only
    double geooffsetx = 0, geooffsety = 0;         // the picture's corner inside the frame
    bool georotating = false;                      // while turning: no texts, no caching
    // The picture as shown over the board (board pixels under it composed in), its mask (white
    // inside the outline, black outside) and the last full build on white.
    platform::Surface geo;
    platform::Surface geomask;
    platform::Surface geocachedc;
    int geoleft = 0, geotop = 0; // the picture's top left corner on the board
    std::optional<geocachekeys> geocache;
    int geobuildcount = 0; // builds made so far (a move without a turn makes none)
};
inline setsquarestate setsquare;

// The size unit S (board::boardunit), the centre of rotation c = S/2 and S/4.
double geounit();
double geocentre();
double geoquarter();

// Sets geosin, geocos (rounded to 6 decimals) and geonegcos from georotation.
void geoangle();

// Frame point (as if at angle 0) turned into picture coordinates, unrounded.
void geoturn(double x, double y, double& px, double& py);

// Drawing on the picture while it is built: a line between two frame points, a label centred
// on a frame point (size in points, angle in degrees relative to the instrument or none),
// and a handle glyph at a picture point (the arrow along v when `along`).
void geoline(double x1, double y1, double x2, double y2, int colour);
void geotext(double x, double y, const std::string& text, double size, int colour, std::optional<double> angle);
void geohandle(double x, double y, double r, bool along = false);
// The escapement (tenths of a degree) geotext gives a label of direction angle.
int geotextescapement(std::optional<double> angle);

// Builds the picture of the current kind and angle into geocachedc and the mask into geomask;
// sets the offsets and, after a full build of kinds 0 to 2, the cache keys.
void buildgeo();

// Shows the set square: left and top the picture's new place on the board (none keeps it),
// centre true places it in the middle of the board's visible part.
void drawgeo(std::optional<double> left, std::optional<double> top, bool centre);

// True when the picture point lies in the body of the current kind.
bool geohit(double x, double y);
// The instrument point of a picture point.
void geoinstrumentpoint(double x, double y, double& u, double& v);

// The angle from vector a to vector b, -pi to pi; 0 when either has no length.
double vectorangle(double ax, double ay, double bx, double by);

// Back to the start: angle pi/3, no cache, nothing held.
void resetgeo();

} // namespace instruments
