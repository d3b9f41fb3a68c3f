// The compasses wired to the main window: their picture lying over the board, forwarding its
// pointer input to the board's handlers in board coordinates, and their redrawing whenever
// they are shown, the board moves under them or the board is painted anew.
#pragma once

#include "platform/widgets.h"

namespace mainwindow {

class geoform;
struct portset;

class compasseswiring {
public:
    explicit compasseswiring(geoform& form);
    compasseswiring(const compasseswiring&) = delete;
    compasseswiring& operator=(const compasseswiring&) = delete;

    // Fills what the board and the instruments ask of the compasses' window.
    void connect(portset& ports);
    // Shows (and draws) or hides the compasses; the first call, from the start-up once the
    // board has its size, gives them their start place in the middle of the visible board.
    void show(bool visible);
    // Draws the compasses anew when they show.
    void draw();
    // The board moved by (dx, dy) = old place - new place: the compasses keep their place on
    // the screen.
    void keepplace(int dx, int dy);
    // Draws the compasses over a board painted anew; false when they are not shown.
    bool redraw();

    // The picture that shows the compasses over the board.
    platform::PictureBox* const view;

private:
    geoform& form;
    bool started = false;
    // A point of the compasses' picture in board pixels.
    void toboard(double x, double y, double& bx, double& by) const;
};

} // namespace mainwindow
