// Text typed straight onto the board. While the board has the keyboard focus every typed
// character is printed at the mouse pointer in the board's font and the pen colour, and the
// pointer moves on by the character's width: the pointer is the text cursor. Enter puts it at
// the middle of the next line, under the first character of the line typed last. Each
// character is an undo step of its own, marked as typed, so that Backspace (the board's key
// handler) takes back the last character and puts the pointer where it was typed.
//
// There is no text object: what was typed lives only as ink and as marked undo snapshots;
// moving the mouse elsewhere starts typing there.
#pragma once
#include <functional>
#include "board/windowport.h"

namespace board {

// The board's handler of a typed character: code is the character's Unicode code point
// (13 Enter; other codes below 32, the C1 codes 128 to 159, Tab and Esc type nothing).
void boardkeypress(int code);

// The text height of the board's font (the height of "#"): one line of typed text.
int typedlineheight();

} // namespace board
