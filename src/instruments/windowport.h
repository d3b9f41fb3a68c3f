// What the instruments (the set square, the compasses and the cover sheet) ask of the window
// they lie in. One instance, set as a whole by the one window that shows them and cleared as a
// whole when that window goes; an empty callback does nothing.
#pragma once
#include <functional>

namespace instruments {

struct windowport {
    // The set square: the window shows the composed picture at (geoleft, geotop) and
    // refreshes the board.
    std::function<void()> geoshownhook;
    // The set square's input.
    std::function<bool(int& x, int& y)> geosecondtouchhook; // the second contact, picture pixels
    std::function<void(int pointer)> geopointerhook;
    std::function<void(int& keycode, int shift)> geokeyhook; // the board's key handler
    std::function<void()> geohidepothook;                    // hides the pencil sprite

    // The compasses: `pass` was drawn anew (show it at passleft, passtop).
    std::function<void()> passdrawnhook;
    // The pointer shape over the board and the compasses: 2 cross, 3 I-beam, 5 move.
    std::function<void(int shape)> passpointerhook;

    // The cover sheet.
    std::function<void()> coverhidepanelhook;   // the control panel's popups close
    std::function<void()> coverarmpanelhook;    // the panel's collapse delay starts again
    std::function<void()> covermovepointerhook; // the move pointer over the sheet
};
inline windowport host;

} // namespace instruments
