// The paper background of the board: blank, writing, squared and graph paper here, the
// logarithmic, probability, lattice, polar and music papers in specialpapers.h, and the
// user's pictures from the data folder's "paper" folder. Every paper is drawn on a picture of its
// own at board size, shifted into its margins, framed, signed with the school name down the left
// margin, and left in the pooled surface `paperdc`; a drawn paper is made on a worker.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "platform/surface.h"

namespace board {

// Colours of the papers (colour numbers, red in the low byte).
inline constexpr int paperblue = 0xFFC8C8;   // ordinary lines and the frame: RGB(200, 200, 255)
inline constexpr int paperred = 0xC8C8FF;    // secondary lines and the writing margin
inline constexpr int paperstrong = 0xFF0000; // emphasised lines: pure blue

// The drawn paper kinds 0..12; kind 13 + n is the (n + 1)-th picture of the paper list.
inline constexpr int drawnpaperkinds = 13;
// Language text numbers that name the drawn kinds in the paper list.
inline constexpr int papertexts[drawnpaperkinds] = {65, 66, 67, 68, 69, 70, 71, 72, 121, 122, 123, 124, 125};

// A font description as the rotated texts of the board use it: face, character height in
// pixels (negative: the height of the characters; positive: of the whole cell), escapement and
// orientation in tenths of a degree anticlockwise, and weight (400 normal, 700 and up bold).
struct fontdescription {
    std::string facename = "Arial";
    int height = 0;
    int escapement = 0;
    int orientation = 0;
    int weight = 400;
    bool italic = false;
};
struct paperstate {
    // The size unit of papers and instruments in pixels (800 times the icon store's scale);
    // every spacing of a paper is a fraction of it.
    double boardunit = 800;
    // Shared by the school name on the paper, the instrument's scale text and the pencil pointer;
    // each user sets height, escapement, orientation and weight before use.
    fontdescription rotfont;
    // The pictures of the paper folder that were read whole but gave no picture, by path, each
    // with the size and time of change (nanoseconds) its file had: not decoded again until the
    // file changes.
    std::map<std::string, std::pair<std::uintmax_t, std::int64_t>> brokenpictures;
    // How often a picture of the paper folder was decoded (tests count them).
    int picturereads = 0;
};
inline paperstate papers;

// Gives a surface the font of a description (face, pixel height, weight, escapement).
void selectfont(platform::Surface& surface, const fontdescription& font);

// The ruling of a paper kind: the grid periods across and down (used to centre the ruling in
// the margins) and the grid divisions per size unit that snapping reads (0 across: none).
struct paperruling {
    double px = 1, py = 1;
    double gridunitx = 170, gridunity = 170;
};

// Builds the paper of `paperkind` into `paperdc` and records the grid for snapping.
void vulleegpapier();
// Prints a scale label at the paper's left edge, centred on height y, over a one-pixel white
// halo.
void paperlabel(platform::Surface& s, const std::string& text, double y);
// Makes vulleegpapier the board's paper builder.
void installpapers();

// The line loops of the papers: v = a, a + s, a + 2s, ... (each the previous one plus s) while
// v <= b.
template <class F> void steps(double a, double b, double s, F f) {
    if (!(s > 0)) return;
    for (double v = a; v <= b; v += s) f(v);
}
// A line end point: rounded to a whole pixel, halves away from zero.
double rd(double v);

} // namespace board
