// The set square wired to the main window: its picture box over the board, its input, its
// pointers, its edge-offset button and its redrawing whenever the board is recomposed.
#pragma once

class QWidget;

namespace platform {
class PictureBox;
}

namespace mainwindow {

class geoform;
struct portset;

class instrumentwiring {
public:
    explicit instrumentwiring(geoform& form);
    ~instrumentwiring();
    instrumentwiring(const instrumentwiring&) = delete;
    instrumentwiring& operator=(const instrumentwiring&) = delete;

    // Fills what the board and the instruments ask of the set square's window.
    void connect(portset& ports);
    // The picture box that shows the set square.
    QWidget* view() const;
    // Shows (drawing it, centred on the visible board the first time) or hides the set square.
    void show(bool visible);
    // Draws the set square over a recomposed board; false when it is not shown.
    bool redraw();
    // Repaints the sub-toolbar's edge-offset button.
    void paintedgebutton();
    // The set square's buttons of the sub-toolbar; false for any other button.
    bool subtoolbarclick(int index);
    // The board moved by (dx, dy) = old place - new place: the set square keeps its place on
    // the screen (it is drawn again by whoever moved the board).
    void keepplace(int dx, int dy);

private:
    geoform& form;
    platform::PictureBox* geobox;
    bool geoplaced = false; // the first showing centres the instrument on the visible board
};

// A move with the button held over a picture lying over the board (the set square, the
// compasses), in that picture's pixels: while the pointer is confined to the visible board,
// the move is kept there as a move over the board itself is, and the pointer is put back.
void keeponboard(const geoform& form, QWidget* view, int button, double& x, double& y);

} // namespace mainwindow
