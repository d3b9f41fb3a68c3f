// What the board asks of the window it lies in: showing its picture, the control panel's
// buttons, the pointer, and the parts lying over it (the instrument, the compasses, the
// selection box, the wiper sprite). One instance, set as a whole by the one window that shows
// the board and cleared as a whole when that window goes; an empty callback does nothing.
#pragma once
#include <functional>
#include <string>

#include "platform/surface.h"

class QWidget;

namespace board {

// The wiper sprite's place on the board and its kind, as drawwiper left it.
struct wipersprite {
    int left = 0, top = -10000, width = 0, height = 0;
    bool round = true; // circular shapes 0 to 4, square 5 to 9
};

// The instrument's picture and its box while the instrument shows (else nulls): what the
// sprite shows where it lies over the instrument.
struct instrumentpicture {
    const platform::Surface* picture = nullptr;
    QWidget* box = nullptr;
};

struct windowport {
    // The visible board.
    std::function<void()> dropselectionhook;                           // commits a floating selection
    std::function<bool()> redrawinstrumenthook;                        // redraws a visible set square or
                                                                       // compasses; true when one was redrawn
    std::function<void(int x, int y, int w, int h)> refreshpapierhook; // repaint on screen
    std::function<void(int kind)> paperkindshownhook;                  // selects the kind in the paper list
    std::function<void()> placescrollbuttonshook;                      // shows or hides the edge buttons
    std::function<void(int left, int top)> movepapierhook;             // moves the board's picture

    // The board's input.
    // The instrument's top left corner on the board.
    std::function<void(double& left, double& top)> geoplacehook;
    // The compasses' handle under a drag (3 while an arc is drawn).
    std::function<int()> passhandlehook;
    // Starts the wiper's 75 ms arming timer (its tick sets wiperarmed).
    std::function<void()> gumstarttimerhook;
    std::function<void(bool on)> clipmousehook;           // confine the pointer to the board
    std::function<void(bool hide)> hidetoolframehook;     // the control panel steps aside
    std::function<void()> armbctimerhook;                 // the panel's collapse timer again
    std::function<void()> focuspapierhook;                // the board takes the keyboard focus
    std::function<void(int index)> toolbutclickhook;      // a tool button's action
    std::function<void(int index)> subtoolbarclickhook;   // a sub-toolbar button's action
    std::function<bool(int index)> subtoolbarenabledhook; // that button is enabled
    std::function<void()> askquithook;
    std::function<void()> showpointerhook; // shows the hidden pointer, its button follows
    std::function<void()> fullpanelhook;   // the control panel whole at once
    std::function<bool()> floatinghook;    // a selection floats over the board
    // The board was scrolled by (dx, dy): the instrument and the compasses keep their place on
    // the screen and are drawn again; the edge scroll buttons follow.
    std::function<void(int dx, int dy)> boardscrolledhook;

    // The draw tools' wiper sprite and the pointers over the board.
    // Builds the wiper sprite centred on the board point (erasing: without its light label) and
    // tells where it lies.
    std::function<wipersprite(double x, double y, bool erasing)> drawwiperhook;
    // Pointers over the board (the board, the instrument and the compasses alike).
    std::function<void()> crosscphook;                // the cross
    std::function<void()> customphook;                // the program's own pointer
    std::function<void(int button)> pencilcursorhook; // the pencil while drawing, else the cross
    std::function<void()> hidepothook;                // the pencil sprite goes

    // Typing on the board.
    // The mouse pointer's place in board pixels; false when it cannot be read.
    std::function<bool(int& x, int& y)> pointerplacehook;
    // Puts the mouse pointer on a board point, only when that point lies inside the main window.
    std::function<void(int x, int y)> movemousehook;

    // Undo.
    // The undo button's state changed (the main window shows it); and, when an undo took back a
    // typed character by Backspace, the board point where that character was typed.
    std::function<void()> setoepsbuttonhook;
    std::function<void(int x, int y)> undopointerhook;

    // The selection box.
    std::function<void()> selboxshownhook; // show the box as it now is (place, picture, visibility)
    std::function<void(const std::string& mask)> setcutpastebuttonshook; // cut, copy, paste on or off
    std::function<void(bool on)> setflipbuttonshook;                     // the rotate and flip buttons on or off
    // The pointer over the board by the toolkit's shape numbers: 5 move, 6 north-east/south-west,
    // 7 north-south, 8 north-west/south-east, 9 west-east sizing (the cross goes through crosscp).
    std::function<void(int shape)> selpointerhook;
    // Shows the angle readout with its text in place of two option buttons, or hides it.
    std::function<void(bool show, const std::string& text)> anglereadouthook;
    std::function<void()> drtimerstophook; // the rotate repeat stops
    std::function<void()> grabdesktophook; // "copy from desktop" begins

    // The wiper.
    std::function<void()> gumdrawnhook;                          // the sprite was drawn: show it at its place
    std::function<void()> gumparkedhook;                         // the sprite went out of sight
    std::function<void(int index, bool on)> paintgumbbuttonhook; // repaint one shape button

    // The pencil sprite.
    // The instrument's picture and its box while it shows (the sprite shows it where it lies
    // over the instrument).
    std::function<instrumentpicture()> potinstrumenthook;
};
inline windowport host;

} // namespace board
