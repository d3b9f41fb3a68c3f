// The dot raster of the rastered grid modes, and the stamping of a tool window's picture
// onto the board.
#pragma once
#include "platform/surface.h"
#include "platform/widgets.h"

namespace board {

// The board position of the last stamp.
struct boardpoint {
    int x = 0, y = 0;
};

// ORs the dot raster over the whole target, whose top left corner lies at board position
// (x, y): the tiles' corners fall on board coordinates that are multiples of 6, so the raster
// lines up with the paper's wherever the target lies.
void tilepattern(platform::Surface& target, int x, int y);

// Stamps a picture that lies over the board with its top left corner at board position
// (x, y): records the area for undo, rasters it (grid mode bit 0), keeps the ink already there
// on top (grid mode above 1), lays it over the ink layer and the visible board with pure
// white left out, and ends the undoable change.
void stamponboard(const platform::Surface& picture, int x, int y);

struct stampstate {
    // Pooled surface of 180 x 180 pixels holding the dot raster (white with black dots), made at
    // start-up; tilepattern ORs it over pictures.
    int rastertile = 0;
    boardpoint stamppoint;
    // The widget that shows the visible board; the main window sets it.
    QWidget* boardwidget = nullptr;
    // How many stampgroups are open: while one is, stamps do not end the undoable change.
    int groupdepth = 0;
};
inline stampstate stamping;

// Stamps a picture box that lies over the board at the place where it shows.
void stamponboard(platform::PictureBox* picture);

// The pieces of one stamp (a plot and its formula lines, a picture and its explanation) are
// stamped while one of these lives: they make one undoable change, which one undo takes back
// whole.
class stampgroup {
public:
    stampgroup() { ++stamping.groupdepth; }
    ~stampgroup();
    stampgroup(const stampgroup&) = delete;
    stampgroup& operator=(const stampgroup&) = delete;
};

} // namespace board
