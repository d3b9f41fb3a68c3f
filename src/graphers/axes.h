// The coordinate frame the graph windows share: the distance between grid lines chosen from a
// typed step or from the range alone, the text written at a grid line, the text of a multiple
// of pi, the widening of ranges so that shown axes fit and both axes get the same scale, and
// the drawing of axis names, grids, axes, tick labels and tick marks onto a graph picture.
//
// A graph picture is W x H pixels (the graph windows use H = 400): the value x lies at column
// W * (x - xmin) / (xmax - xmin), the value y at row H - 1 - H * (y - ymin) / (ymax - ymin).
#pragma once
#include <string>

namespace platform {
class Surface;
}

namespace graphers {

// The pi constant of the graph routines: the double nearest to its 15-digit decimal.
inline constexpr double graphpi = 3.14159265358979;
// The pi sign as the graph pictures, tables and labels write it.
inline constexpr const char* pisign = "\u03C0";
// Height of the graph pictures of the grapher windows.
inline constexpr int graphheight = 400;

// Colours of the frame (colour numbers).
inline constexpr int gridcolour = 0xFFC8C8;   // axis names and grid: light blue
inline constexpr int pigridcolour = 0xC8C8FF; // grid at multiples of pi: light red

// The grid step for a typed step s (> 0) at u units per pixel (> 0): the first of s, 2s, 5s,
// 10s, 20s, ... that is more than 19 pixels.
double tickstep(double s, double u);
// The grid step for a range r (> 0) when no step was typed: about 6 to 20 steps per range.
double autostep(double r);
// The label of the grid line at v (snapped to a multiple of s when s > 0): the plain number
// text, or a shorter multiple of pi when inpi, or a fraction not longer than a plain text of
// more than 5 characters.
std::string ticklabel(double v, double s, bool inpi);
// A coefficient text followed by the pi sign ("1" the sign alone, "-1" a minus and the sign).
std::string pitext(const std::string& coefficient);
// False when v is sure to have no fraction p/q with q up to 9999 (the fraction search would
// give ""); true when it may have one.
bool mayhavefraction(double v);
// Number of characters (code points) of a UTF-8 text.
int textlength(const std::string& text);

// Widens the ranges in place: a shown x axis (showxaxis) or y axis lies inside its range with
// a twentieth of it on either side; sameratio gives one unit of y ratiofactor times the pixels
// of one unit of x on a W x H picture. Returns how far xmin moved to the left.
double fitranges(double& xmin, double& xmax, double& ymin, double& ymax, bool showxaxis, bool showyaxis, bool sameratio,
                 double W, double ratiofactor, int H = graphheight);

// Draws axis names, pi grid, grid, axes, x and y tick labels and tick marks onto a picture the
// caller cleared (font face and weight are the caller's). Leaves the pen black and 3 pixels
// wide and the font at 10 points. Every loop ends when its value stops growing.
void drawaxes(platform::Surface& picture, int W, double xmin, double xmax, double ymin, double ymax, double xstep,
              double ystep, bool xinpi, bool yinpi, int H = graphheight);

} // namespace graphers
