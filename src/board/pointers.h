// One pointer for the board and the two instruments lying over it, and the pencil sprite.
// The board, the instrument and the compasses always show the same pointer shape, so that it
// does not change when the pointer crosses from one to another. While the teacher writes
// with the pencil pointer on, no system pointer shows: a drawn pencil, the sprite, follows the
// pointer with its tip at the hot spot, showing the board under it with the pencil over it.
#pragma once
#include <functional>
#include "board/windowport.h"
#include <string>

#include <QPoint>

#include "platform/surface.h"

class QWidget;

namespace platform {
class PictureBox;
}

namespace board {

struct pointerstate {
    // The surfaces that share the pointer (null ones are left out).
    QWidget* pointerpapier = nullptr;
    QWidget* pointergeo = nullptr;
    QWidget* pointerpass = nullptr;
    // The sprite that is seen (a box inside the board, never taking input) and the pencil
    // drawing laid over it, on white, which is its transparent colour.
    platform::PictureBox* pot = nullptr;
    platform::Surface potm;
    bool pencilbuilt = false; // the pencil drawing exists
    int pencilbuiltcolor = 0; // the pen colour it was drawn for
    QPoint pencilcursorpos;   // the pointer's last place on the screen
    // The setting "pencil": the sprite takes the pointer's place while writing.
    bool pencilpointer = false;
};
inline pointerstate pointers;

// The outline polygons of the pencil: colour, then x y pairs with the tip at (0, 0) and y
// upwards; %1..%9 are filled with the faces' colours from the pen colour.
inline const std::string penciltemplate =
    "%1 %2 %3 1 2 7 8 7.3 7.7 1.2 1.6 .9 1.6|%4 %5 %6 2 1 8 7 7.7 7.3 1.6 1.2 1.6 .9|"
    "%7 %8 %9 1.2 1.6 7.3 7.7 7.7 7.3 1.6 1.2 1.1 1.1|"
    "210 140 90 7 8 7.22 7.56 7.56 7.22 8 7 7.78 7.40 7.4 7.77|"
    "%7 %8 %9 7.31 7.67 7.45 7.45 7.65 7.33 7.53 7.53|";

// Where the pointer is on the screen (the toolkit's pointer unless a test sets another).
inline std::function<QPoint()> pointerposhook;

// Makes the two sprite boxes inside the board (once) and registers the board's surface;
// every shared surface starts with the invisible pointer.
void makepot(QWidget* papier);
// Forgets the boxes (deleted with the board) and the surfaces.
void droppot();
bool potshown();
void hidepot();

// The eight pointer operations in one: while the sprite shows it follows the pointer instead;
// otherwise the shape (2 cross, 3 I-beam, 5 move, 6 NE-SW, 7 N-S, 8 NW-SE, 9 W-E, 99 the
// invisible pointer) goes to the board, the instrument and the compasses.
void sharedpointer(int shape);
inline void crosspointer() { sharedpointer(2); }
inline void ibeampointer() { sharedpointer(3); }
inline void movepointer() { sharedpointer(5); }
inline void neswpointer() { sharedpointer(6); }
inline void nspointer() { sharedpointer(7); }
inline void nwsepointer() { sharedpointer(8); }
inline void wepointer() { sharedpointer(9); }
inline void invisiblepointer() { sharedpointer(99); }

// The pointer while writing: the sprite when the pencil pointer is on, a button is held
// (pressed != 0) and the pointer is not hidden; the cross otherwise.
void pencilsprite(int pressed);
// Draws the pencil for the pen colour into potm (and sizes both boxes).
void drawpencil(int pencolour);

} // namespace board
