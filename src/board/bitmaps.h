// The board's three bitmaps of the board measures: the paper background `paperdc`, the ink
// layer `zonderruitjes` (pure white 0xFFFFFF is no ink) and the visible board `papier`, which
// is always the paper with the ink laid over it. The main window shows `papier` in its picture
// box and repaints what refreshpapier names.
#pragma once
#include <functional>
#include "board/windowport.h"
#include <optional>

#include "platform/surface.h"

namespace board {

inline constexpr int papierbackcolor = 0xC0FFC0; // seen only before the first composition
inline constexpr int palettewhite = 0xFFFFF7;    // the pens' white: ink that hides the paper

struct boardbitmaps {
    platform::Surface papier;        // the visible board; its font is the board's font
    int papiercharset = 1;           // the board font's character set, kept for the settings
    platform::Surface zonderruitjes; // the ink layer
    platform::Surface ldpic;         // scratch picture (0 x 0 between uses)
    int paperdc = 0;                 // pooled surface: the paper background
    int paperkind = 0;               // 0..12 drawn papers, 13 + n the pictures of the paper list
    // What the paper builder records for snapping: grid divisions per size unit (0 across: no
    // snapping) and the board position of the grid's top left corner.
    double gridunitx = 0, gridunity = 170;
    double gridoriginx = 0, gridoriginy = 0;
    // Grid mode of new ink: 0 normal, 1 rastered, 2 normal back, 3 rastered back (bit 0 rastered,
    // above 1 drawn behind the ink already there).
    int drws = 0;
    // The board's place in the main window, and the main window's inner size.
    int papierleft = 0, papiertop = 0;
    int windowwidth = 0, windowheight = 0;
    // The start's first frame: the visible board still shares the paper's pixels, and the ink
    // layer is laid over it only where the window paints (see composeinto) until wholepapier().
    bool inkunlaid = false;
};
inline boardbitmaps bitmaps;

// Builds paperdc for paperkind (the papers install it at the start).
inline std::function<void()> vulleegpapierhook;

// Gives the visible board and the ink layer the board measures (start-up); the memory stop
// runs when the bitmaps cannot be had.
void sizeboard();

// Lays the rectangle of the board anew: the paper, then the ink with pure white left out.
// The rectangle is cut to the board.
void compose(int x, int y, int w, int h);
void composeall();
// The visible board's rows t .. t + h - 1 as compose() lays them, written to `out` (stride in
// pixels, the first pixel of row t), with nothing kept: how a window paints a board whose ink is
// not laid yet. The rows are cut to the board as in compose().
void composeinto(std::uint32_t* out, qsizetype stride, int x, int t, int w, int h);
// The visible board gets pixels of its own with the ink laid, where the start left it showing
// the paper alone (nothing otherwise).
void wholepapier();
// Asks the main window to repaint a rectangle of the visible board.
void refreshpapier(int x, int y, int w, int h);

// Builds the paper of `kind` (or of the current kind) and shows it under the ink.
void changepapier(std::optional<int> kind);
// Empties the ink layer, builds the paper, shows it and places the board.
void newboard();
// The paper of the current kind at the board measures (bitmaps.paperdc).
void buildpaper();
// Centres the board in the main window where it is smaller than the window; where it is
// larger its edge lies at the window's edge (halves rounded away from zero).
void setpapierpos();

} // namespace board
