// The drawing tools on the board: what a press, the moves with the button held and the
// release do when nothing lies over the board. The pen draws freehand; lines and shapes
// show a rubber-band preview while they are dragged and reach the ink only at the release;
// curves and polygons grow by one vertex a click; the fill tools fill at the release point;
// the wiper erases under its sprite. Every mark goes through the figure painter into the ink
// layer and the visible board, and is recorded for undo before it is painted.
#pragma once
#include <functional>
#include "board/windowport.h"
#include <string>

#include "platform/surface.h"

namespace board {

// The rubber-band preview of a line or a shape: a picture lying over the visible board with
// its top left corner at (left, top), showing the board under it with the figure on it and a
// dotted inverted frame. tag: "line" or "shape", the kind of figure the release paints.
struct previewpicture {
    platform::Surface surface;
    int left = 0, top = 0;
    bool visible = false;
    std::string tag;
};

// The draw shapes, numbered as their buttons in the panel's shape list (10 is the button
// that opens the line options, no shape).
enum drawshape : int {
    shapepen = 0,
    shapeline = 1,
    shaperectangle = 2,
    shapefilledrectangle = 3,
    shapeellipse = 4,
    shapefilledellipse = 5,
    shapecurve = 6,
    shapepolygon = 7,
    shapefilledpolygon = 8,
    shapefill = 9,
    shapelineoptions = 10,
    shapefillhues = 11, // flood fill through similar hues
};

struct toolsstate {
    int drawtool = shapepen; // the current draw shape, a drawshape
    previewpicture shape;
    // The wiper: erasing begins only when the arming timer ticked after the press.
    bool wiperarmed = false;
};
inline toolsstate tools;

void crosscp();
void customp();
void pencilcursor(int button);

// Moves the point, in place, onto the nearest point of the snap grid: snap modes 1, 2 and 3
// step 2.5, 5 or 10 grid units of the paper (f x boardunit / gridunitx across). Nothing when
// snapping is off or the paper has no grid.
void snappoint(double& x, double& y);

// A move routed to the draw tool, with or without a button held (the press comes as such a
// move); and the releases by what is showing.
void drawtoolmove(int button, int shift, double& x, double& y);
void finishshape(double& x, double& y);   // the release with the preview showing
void addvertex(double& x, double& y);     // the release while a curve or polygon is built
void filltoolrelease(double x, double y); // the release of the fill tools
void otherrelease();                      // any other release that reaches the draw tool
// A move routed to the wiper.
void wipermove(int button, double x, double y);

// Shows again on the screen what the division ticks of a straight line from (x1, y1) to
// (x2, y2) may have reached across it; nothing when lines get no ticks now.
void refreshticks(double x1, double y1, double x2, double y2);

// Paints the preview of the line or shape from (pressx, pressy) to (x, y) for the current
// draw tool (1 to 5).
void drawpreview(double x, double y);

} // namespace board
