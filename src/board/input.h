// The board's input: every press, move, release and key aimed at the visible board comes
// here and is handed, in a fixed order, to whatever lies over the board (the instrument,
// the compasses, the selection box, the wiper) or else to the current draw tool. Pen and
// touch contacts arrive as left-button mouse input; a wheel step arrives as a move with the
// marker x = -32768 and y = +1 (away from the user) or -1 (towards the user).
//
// A press on the board starts a gesture: the press point is kept, the pointer is confined to
// the board and the control panel steps aside. The release ends it: the pointer is freed, the
// panel's collapse timer is armed again and, unless a selection floats, the undoable change
// is closed, so that every gesture is one undo step.
#pragma once
#include <functional>
#include "board/windowport.h"

namespace board {

struct inputstate {
    // State that lives from a press to its release.
    bool boarddown = false;        // the board took the press of the button now held
    double pressx = 0, pressy = 0; // the press point (snapped for draw tools 1 to 8)
    int stroking = 0;              // 0 none; 1 a freehand stroke; 3 a compasses arc; the instrument's own
    int scrolldirection = 0;       // 0 left, 1 down, 2 right, 3 up: the next board scroll
};
inline inputstate input;

// Something that can lie over the board and take its input. Each is empty (never showing)
// until the part that provides it installs it. Points are board pixels, except for the
// instrument, whose handlers get points relative to its top left corner in whole pixels.
struct boardoverlay {
    std::function<bool()> visible;
    // The press; true when it goes on to the move handler at once (the compasses answer
    // false when the press missed their handles).
    std::function<bool(int button, int shift, double& x, double& y)> mousedown;
    std::function<void(int button, int shift, double& x, double& y)> mousemove;
    std::function<void(int button, int shift, double& x, double& y)> mouseup;
    bool showing() const { return visible && visible(); }
};
inline boardoverlay geo;    // the instrument (set square, ruler, compass rose, magnifier)
inline boardoverlay pass;   // the compasses
inline boardoverlay selbox; // the selection box
inline boardoverlay gum;    // the wiper sprite (its moves are the draw tools' wiper handling)
inline boardoverlay scr;    // the desktop capture; while it shows the board's keys do nothing

// The handlers of the board's mouse and key events. Points are board pixels and are passed
// by reference: snapping rewrites them in place. button: 1 while the left button is held.
// shift: 1 Shift, 2 Ctrl, 4 Alt. keycode: the key's code (8 Backspace, 27 Esc, 46 Delete,
// 65..90 letters, 115 F4); set to 0 when the key was swallowed.
void boardmousedown(int button, int shift, double& x, double& y);
void boardmousemove(int button, int shift, double& x, double& y);
void boardmouseup(int button, int shift, double& x, double& y);
void boardkeydown(int& keycode, int shift);

// One scroll step of `step` pixels in the direction `scrolldirection`, within the board's
// edges; a board no larger than the window does not move.
void scrollpapier(int step);

} // namespace board
