// A persistent 32-bit bitmap with the drawing the program expects of its pictures:
// pixel-exact and never antialiased, because pure white (0xFFFFFF) means "no ink" on the board
// and a softened edge would turn into ink. Colours cross this layer as the program's colour
// numbers, red + 256 * green + 65536 * blue.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <QImage>

class QFont;

namespace platform {

inline constexpr int white = 0xFFFFFF;
inline constexpr int black = 0;

// Logical dots per inch used to turn font points into pixels (the start-up may set it).
inline double logicaldpi = 96;

// Drawing modes in the toolkit's numbering: what a pen or brush pixel P does to the pixel D
// already there (13 copy pen, 6 invert, 7 xor pen, 9 mask pen, 15 merge pen, ...).
enum drawmodes : int {
    drawblackness = 1,
    drawnotmergepen = 2,
    drawmasknotpen = 3,
    drawnotcopypen = 4,
    drawmaskpennot = 5,
    drawinvert = 6,
    drawxorpen = 7,
    drawnotmaskpen = 8,
    drawmaskpen = 9,
    drawnotxorpen = 10,
    drawnop = 11,
    drawmergenotpen = 12,
    drawcopypen = 13,
    drawmergepennot = 14,
    drawmergepen = 15,
    drawwhiteness = 16
};
// Line styles (they apply to lines one pixel wide; wider lines are always solid).
enum drawstyles : int {
    stylesolid = 0,
    styledash = 1,
    styledot = 2,
    styledashdot = 3,
    styledashdotdot = 4,
    styleinvisible = 5,
    styleinsidesolid = 6
};
// Fill styles of closed figures.
enum fillstyles : int { fillsolid = 0, filltransparent = 1 };
// Fill rules of polygons.
enum fillrules : int { fillalternate = 1, fillwinding = 2 };

// Applies drawing mode `mode` of pen pixel p to pixel d (24-bit colour numbers or pixels).
std::uint32_t rop2(int mode, std::uint32_t p, std::uint32_t d);

// Colour number <-> pixel value of the bitmap (0xRRGGBB).
inline std::uint32_t topixel(int colour) {
    return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}
inline int tocolour(std::uint32_t pixel) {
    return int(((pixel >> 16) & 0xFF) | (pixel & 0xFF00) | ((pixel & 0xFF) << 16));
}

// A computed coordinate as a whole pixel: halves go to the even neighbour; values beyond
// +-1e8 are held there, so no conversion overflows.
int wholepixel(double v);

struct vertex {
    double x = 0, y = 0;
};

class Surface {
public:
    Surface() = default;
    Surface(int width, int height, int colour = white);
    // A surface whose pixels are not set yet (the caller fills or copies all of them).
    struct unfilledtag {};
    static constexpr unfilledtag unfilled{};
    Surface(int width, int height, unfilledtag);

    // Size in pixels; a surface may be 0 x 0 (nothing to draw on, nothing to read).
    int width() const { return img.width(); }
    int height() const { return img.height(); }
    bool isnull() const { return img.isNull(); }
    // Gives the surface a new size; the old pixels stay at the top left, new ones get the
    // back colour. Returns false when the bitmap could not be had (the surface is then 0 x 0).
    bool resize(int width, int height);

    // Drawing state, as a picture keeps it between calls.
    int forecolor = black;
    int backcolor = white;
    int fillcolor = black;
    int drawwidth = 1;
    int drawmode = drawcopypen;
    int drawstyle = stylesolid;
    int fillstyle = filltransparent;
    int fillrule = fillalternate;
    double currentx = 0, currenty = 0;

    std::string fontname = "Arial";
    double fontsize = 12; // points
    bool fontbold = false, fontitalic = false, fontunderline = false, fontstrikethru = false;
    bool fonttransparent = true; // false: text cells are filled with the back colour first
    int fontescapement = 0;      // text angle in tenths of a degree, anticlockwise

    // Clears to the back colour and puts the current point at (0, 0).
    void cls();
    // Fills every pixel with a colour (no drawing mode).
    void fill(int colour);

    // Pixels. point() gives -1 outside the surface; pset() honours the draw width (a round dot)
    // and the drawing mode; setpixel() writes one pixel as it is. Both ignore points outside.
    int point(int x, int y) const;
    void pset(double x, double y, int colour);
    void setpixel(int x, int y, int colour);

    // A line from (x1, y1) to (x2, y2) in the draw width; one pixel wide lines leave the end
    // point unpainted, wider ones have round ends. The current point moves to (x2, y2).
    void line(double x1, double y1, double x2, double y2, int colour);
    void lineto(double x2, double y2, int colour) { line(currentx, currenty, x2, y2, colour); }
    // A box with both corners inside it; `filled` fills it with the colour itself, otherwise
    // the outline is drawn with the pen and the inside follows the fill style and fill colour.
    void box(double x1, double y1, double x2, double y2, int colour, bool filled);
    // Circle, ellipse, arc or pie around (cx, cy): r is the larger radius, aspect = height /
    // width. With start and end (radians, anticlockwise, y up) only the arc between them is
    // drawn; a negative angle also draws the radius to that end (a pie when both are negative).
    void circle(double cx, double cy, double r, int colour, double aspect = 1.0);
    void arc(double cx, double cy, double r, int colour, double start, double end, double aspect = 1.0);
    // A closed polygon: filled by the fill style and fill colour under the fill rule, outlined
    // with the pen unless the line style is invisible.
    void polygon(const std::vector<vertex>& points);
    // Opens polyline through the points (each segment as line()).
    void polyline(const std::vector<vertex>& points, int colour);

    // Text with its cell's top left corner at the current point (turned by the escapement
    // around that corner), in the fore colour; the current point moves to the end of the text.
    void print(const std::string& text);
    void printat(double x, double y, const std::string& text) {
        currentx = x;
        currenty = y;
        print(text);
    }
    int textwidth(const std::string& text) const;
    int textheight(const std::string& text = "") const;
    QFont font() const; // the font these settings describe, pixel-sized, never antialiased

    // Direct pixel access (0x??RRGGBB, the top byte has no meaning).
    std::uint32_t* scanline(int y) { return reinterpret_cast<std::uint32_t*>(img.scanLine(y)); }
    const std::uint32_t* scanline(int y) const { return reinterpret_cast<const std::uint32_t*>(img.constScanLine(y)); }
    // The first row and the distance between rows in pixels (hot loops take these once).
    std::uint32_t* bits() { return reinterpret_cast<std::uint32_t*>(img.bits()); }
    const std::uint32_t* bits() const { return reinterpret_cast<const std::uint32_t*>(img.constBits()); }
    qsizetype stride() const { return img.bytesPerLine() / 4; }
    QImage& image() { return img; }
    const QImage& image() const { return img; }
    // Copy of the pixels as an image file can store them (opaque RGB).
    QImage snapshot() const;
    bool save(const std::string& path) const;

    // Sets every pixel marked in `mask` (same size as the surface, or placed at (ox, oy))
    // to rop2(mode, colour, pixel). Used by every figure: the figure is rasterised into an
    // on/off mask first, so no partial coverage ever reaches the bitmap.
    void applymask(const QImage& mask, int ox, int oy, int colour, int mode);

private:
    QImage img;
};

} // namespace platform
