// Recording of board changes for undo. While a change is made its callers report the board
// points it touches (oepsq, oepspoint); the first report of a change pushes the previous
// change's rectangle of the undo base `oepsdc` onto the undo store and copies the ink layer
// into `oepsdc`. Undo pops the newest entry back into the ink layer and the visible board.
//
// Protocol for every change of the ink layer: report its extent before the first pixel
// changes, change the ink layer (and the visible board), then end it with undotaken = false.
#pragma once
#include <functional>
#include "board/windowport.h"

namespace board {

// The dirty rectangle of the change under way, inclusive; empty when greatest < least.
struct oepsrectangle {
    int leastx = 0, greatestx = -1, leasty = 0, greatesty = -1;
};
// Where the pointer goes when Backspace took back a typed character (board pixels).
struct undopoint {
    int x = 0, y = 0;
};
struct undostate {
    oepsrectangle oepsrect;
    int oepsdc = 0;             // pooled: the ink layer as it was when the change began
    bool undotaken = false;     // a snapshot has been taken for the change under way
    bool canundo = false;       // there may be something to undo
    int undoflag = 0;           // 1 when the next pushed change was one typed character
    bool backspaceundo = false; // the undo asked for came from the Backspace key
    undopoint scratchpoint;
};
inline undostate undo;

// Makes the undo base (start-up, after sizeboard) and resets the engine.
void makeundobase();
// c true: empties the rectangle and ends the change. Otherwise records that the change
// touches (x, y), taking the snapshot first when the change has none yet.
void oepsq(double x, double y, bool c);
// Records a touch of the pen at (x, y): the square of the pen's size around it.
void oepspoint(double x, double y);
// The undo engine's operations, with the numbers the program has always given them:
// reset, snapshot, and undo one step (the change under way first becomes a step of its own;
// with nothing left to take back the undo button goes off).
enum oepsop : int { oepsreset = 0, oepssnapshot = 1, oepsundo = 2 };
void oeps(oepsop op);
// Shows the undo button's state.
void setoepsbutton();

} // namespace board
