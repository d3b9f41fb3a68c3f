// The floating selection: lifting the pixels of the marked box off the ink, rendering them
// with the pending turn, box size and mirrors, the rotate and flip commands with their angle
// readout, and dropping the selection back into the ink as one undoable change. Every
// rendering starts afresh from the untransformed pixels in seldc, so no number of turns and
// stretches wears the picture down.
#pragma once
#include <string>

namespace board {

// Renders seldc into the box's picture: turned by selangle about the lifted picture's
// centre (the corners it leaves uncovered white, what leaves its frame cut off), stretched
// smoothly to the box's size, then mirrored.
void transformsel();
// Lifts the ink under the marked box into seldc and makes the selection float. keepink: the
// ink stays where it is (moving is copying) and no undo area is recorded; otherwise the area
// is recorded for undo, its ink removed and the paper shown there.
void liftselection(bool keepink);
// Composes the preview of the floating selection for a box at (l, t) of w x h in the box's
// picture, which takes that size: the rendered selection, and where it is pure white the board
// (pastetransparent) or the bare paper there, white beyond the board.
void composepreview(int l, int t, int w, int h);
// Commits a floating selection into the ink and the visible board (white left out when
// pastetransparent, else the whole rectangle replaced), records it for undo and ends the
// undoable change; in any case frees the selection.
void dropselection();
// Carries out selcommand once: "d" and a number of degrees turns (the other way while exactly
// one mirror is on), "fh" and "fv" mirror, "q" only ends the readout. A marked box is lifted
// first, its ink always taken off its place. final false shows the angle readout; true hides
// it and blends the handles over the new preview.
void transformselection(bool final);
// The readout's text for a turn of `angle` degrees 0..359: shown from -179 to 180 as
// " <angle>° ".
std::string anglereadout(int angle);

} // namespace board
