// The wiper: a round or square sponge in one of five sizes that erases ink from the board.
// Its sprite follows the pointer over the board, showing the board under it inside an
// inverted outline with the word "Wiper" as its label; erasing begins only when the arming
// timer has ticked after the press (the board's input and tools do the erasing). Ten shape
// buttons choose the sponge; they are repainted only where their state changed.
#pragma once
#include <functional>
#include "board/windowport.h"
#include <optional>
#include <string>

#include "board/tools.h"
#include "platform/surface.h"

namespace board {

// The sprite's side in pixels for a shape, and whether that shape is round.
int wipersize(int shape);
inline bool wiperround(int shape) { return shape < 5; }

// Where a parked sprite stands: out of sight above the board.
inline constexpr int parkedtop = -10000;

// The sprite's picture and its place on the board (top parkedtop when parked). The main
// window shows it over the visible board; pointer input over it reaches the board.
struct gumsprite {
    platform::Surface surface{0, 0};
    int left = 0, top = parkedtop;
};

// The layout of the sprite's label, kept between calls and made again only when the sprite's
// size or the language changed: the font size chosen and the label's place in the sprite.
struct wiperlabellayout {
    int size = -1;     // sprite size it was made for
    int language = -1; // language it was made for
    int x = 0, y = 0;
    double fontsize = 4;
};

struct wiperstate {
    // The chosen shape 0..9: 0 to 4 round, 5 to 9 square, each 9 + 24 x (shape mod 5) pixels.
    int wipershape = 2;
    gumsprite gumpicture;
    wiperlabellayout wiperlabel;
    // One character "0" or "1" per shape button (position index + 1), the state last painted;
    // empty until the buttons are painted the first time.
    std::string wiperbuttonstate;
};
inline wiperstate wiper;

// Builds the sprite for the present shape centred on the board point (x, y); without x it
// stays centred where it is. erasing leaves out the light label. Tells where it now lies.
wipersprite drawwiper(std::optional<double> x, double y, bool erasing);
// Parks the sprite out of sight (nothing when it is parked already).
void gumweg();
// Repaints the shape buttons so that a button shows on when its index is chosen or pressed
// (10: none); only buttons whose state changed are repainted.
void paintgumb(int chosen, int pressed);
// Draws the picture of shape button `index` onto its painted face: the shape filled light
// yellow when on, white when off, outlined dark.
void drawgumbshape(platform::Surface& face, int index, bool on);

inline constexpr int gumboutline = 8224;     // RGB(32, 32, 0)
inline constexpr int wiperyellow = 0xC8FFFF; // RGB(255, 255, 200)

} // namespace board
