// Flood fill of the ink layer: the connected area of the colour under a point (or, for the
// fill through similar hues, of every colour within 16 of it in each byte) is filled with the
// pen colour. The paper is never filled: bare paper is one colour, pure white. Filling with
// the pens' white turns the area back into no ink. One fill is one undo step.
#pragma once
#include <cstdint>

namespace board {

struct fillstate {
    // Pixel depth of the screen that the ink layer follows: 16 (5-6-5 bits) or 32. The start-up
    // sets it from the screen; at 16 the fill compares and writes colours as a 16-bit screen
    // holds them.
    int colordepth = 32;
    // Largest difference of one byte for two pixels to count as the same colour: 16 for the fill
    // through similar hues (draw tool 11), 0 otherwise. Set at the start of every fill.
    int filltolerance = 0;
};
inline fillstate fill;

// True when each of the three low bytes of a and b differ by at most filltolerance.
bool fillmatch(std::uint32_t a, std::uint32_t b);

// Fills from the board point (x, y) (whole pixels; a point off the board does nothing) with
// the pen colour; shapefillhues fills through similar hues, any other tool exactly one colour.
// Records the filled area's bounding box for undo, recomposes it and ends the change.
void floodfill(double x, double y, int drawtool);

} // namespace board
