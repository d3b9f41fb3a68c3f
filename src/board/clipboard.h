// Cut, copy and paste between the selection box and the system clipboard. Pictures cross
// the clipboard as plain images; a picture with transparent parts is laid on white first,
// since white is what "no ink" looks like on the board.
#pragma once
#include "platform/surface.h"

namespace board {

// The clipboard holds a picture.
bool clipboardhasbitmap();
// The clipboard's picture as an opaque surface; false (and `into` unchanged) when it holds none.
bool getclipboardpicture(platform::Surface& into);
// Puts the picture on the clipboard in place of whatever it held.
void setclipboardpicture(const platform::Surface& picture);

// Puts the marked rectangle on the clipboard: the board as seen when copypaper, else the ink
// on white. cut: its ink also leaves the board (the paper stays), as an undo step of its own.
// The box is freed afterwards.
void cutcopy(bool cut);
// Pastes the clipboard's picture into the marked box as a floating selection: at its own size
// when the box was only clicked, else fitted into the box (keeping its proportions when
// keepaspect) or stretched to it. With no picture on the clipboard the box is freed.
void dopaste();
// Makes a picture the floating selection in the marked box, as pasting does: at its own size
// when the box was only clicked, else fitted into the box (keeping its proportions when
// keepaspect) or stretched to it; an earlier turn and mirroring are reset. The picture's pixels
// become the selection's kept pixels (a caller that moves its picture in spares a copy).
void floatpicture(platform::Surface picture);

} // namespace board
