// The set square wired to the main window: its picture box over the board, its input, its
// pointers and its redrawing whenever the board is recomposed.
#pragma once
class QWidget;

namespace mainwindow {

class geoform;

void wireinstrument(geoform& form);
// The picture box that shows the set square (null before the wiring).
QWidget* geoview();
void unwireinstrument();

// A move with the button held over a picture lying over the board (the set square, the
// compasses), in that picture's pixels: while the pointer is confined to the visible board,
// the move is kept there as a move over the board itself is, and the pointer is put back.
void keeponboard(const geoform& form, QWidget* view, int button, double& x, double& y);

} // namespace mainwindow
