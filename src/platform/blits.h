// Block copies between surfaces: plain and raster-op copies, the colour-keyed and the
// constant-alpha copy, stretching (nearest or smooth) with mirroring, and the parallelogram
// copy. Every copy is clipped to both surfaces; nothing outside either is read or written.
// Positions and sizes may be fractional; they are taken as whole pixels (halves to even).
#pragma once
#include "platform/surface.h"

namespace platform {

// Raster operations of the block copy: the source pixel S against the pixel D already there.
enum blitops : int {
    blitcopy = 0,   // S
    blitpaint = 1,  // S or D
    blitand = 2,    // S and D
    blitinvert = 3, // S xor D
};
// Stretch modes: nearest pixel, or smooth (every destination pixel the average of the source
// pixels it covers).
enum stretchmodes : int { stretchnearest = 3, stretchhalftone = 4 };

// Cuts a copy of w x h pixels from (xsrc, ysrc) of a source to (xdest, ydest) of a destination
// down to what lies inside both. First the negative positions (destination x, destination y,
// source x, source y, each moving the other side along), then the overhangs past the source's
// right and bottom edges and past the destination's. A copy that lies wholly outside ends with
// a width or height of 0 or less.
void blitclip(int srcwidth, int srcheight, int destwidth, int destheight, int& w, int& h, int& xsrc, int& ysrc,
              int& xdest, int& ydest);

void bitblt(Surface& dest, double xdest, double ydest, double w, double h, const Surface& src, double xsrc, double ysrc,
            int op = blitcopy);
// Copies the block leaving out every source pixel of exactly `colour` (a colour number).
void transparentblit(Surface& dest, double xdest, double ydest, double w, double h, const Surface& src, double xsrc,
                     double ysrc, int colour);
// Blends the block over the destination with one opacity 0..255:
// dest = alpha/255 * src + (1 - alpha/255) * dest, per channel, rounded.
void alphablit(Surface& dest, double xdest, double ydest, double w, double h, const Surface& src, double xsrc,
               double ysrc, int alpha);
// Stretches the source rectangle onto the destination rectangle. A negative width or height
// mirrors: the rectangle then runs from x + w up to x - 1 (or y likewise).
void stretchblt(Surface& dest, double xdest, double ydest, double wdest, double hdest, const Surface& src, double xsrc,
                double ysrc, double wsrc, double hsrc, int mode = stretchnearest);
// Draws the w x h source block into the parallelogram whose upper-left, upper-right and
// lower-left corners are corners[0..2] (corners of pixels, not pixel centres).
void plgblt(Surface& dest, const vertex corners[3], const Surface& src, double xsrc, double ysrc, double w, double h);

// Clears a picture to its back colour; what was drawn or loaded on it is gone.
void clearpicture(Surface& picture);
// Gives a picture the size w x h, clears it and fills it with the source's pixels at (x, y):
// the picture then shows what lies under it when it is laid over the source at (x, y).
void copyregion(Surface& picture, double w, double h, const Surface& source, double x, double y);

} // namespace platform
