// The screen cover: a black sheet laid over the board to hide what is written there, slid
// aside by hand to reveal it bit by bit. It is a child of the visible board, so it lies in
// board pixels and scrolls with the board. Presses and moves over the sheet belong to the
// sheet: the covered part cannot be drawn on. The sheet changes nothing on the board and is
// never saved.
#pragma once
#include <functional>

#include "instruments/windowport.h"

class QWidget;

namespace platform {
class PictureBox;
}

namespace instruments {

struct coverstate {
    // The sheet (null until makecover), where the pointer grabbed it in its own pixels, and
    // whether it is being dragged.
    platform::PictureBox* afdekker = nullptr;
    double covergrabx = 0, covergraby = 0;
    bool coverdragging = false;
};
inline coverstate cover;

// Spare room around the board that a freshly shown sheet covers on every side.
inline constexpr int coverspare = 20;

// Makes the hidden sheet inside the visible board (made once; a second call gives the same).
platform::PictureBox* makecover(QWidget* papier);
// Forgets the sheet (it is deleted with the board) and empties the hooks.
void dropcover();
bool covershown();
// Shows the sheet when hidden and hides it when shown; either way it is placed to cover the
// whole board with room to spare, so each showing starts by covering everything.
void afdekkenclick();

// The sheet's pointer handlers, in the sheet's own pixels. button: 1 while the left button is
// held (any button grabs the sheet).
void afdekkermousedown(int button, int shift, double x, double y);
void afdekkermousemove(int button, int shift, double x, double y);
void afdekkermouseup(int button, int shift, double x, double y);

} // namespace instruments
