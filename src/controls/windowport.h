// What the controls ask of the program around them: the QR Code encoder of the message window
// and the board area the colour chooser's magnifier copies. One instance, set as a whole by
// the main window and cleared as a whole when it goes; an empty callback does nothing.
#pragma once
#include <functional>
#include <string>

#include <QImage>
#include <QPoint>

namespace controls {

struct windowport {
    // The QR Code encoder (text, level 0..3 = M, L, H, Q) -> side x side characters, "0"
    // light, anything else dark; "" when there is no symbol. Without it no symbol is drawn.
    std::function<std::string(const std::string& text, int level)> qrencodehook;
    // The board area the magnifier copies: given a point on the screen and a size in pixels,
    // the part of the board's own drawing with its top left corner under that point. Without
    // it the magnifier stays blank.
    std::function<QImage(QPoint screenpoint, int width, int height)> boardarea;
    // Stands in for the file chooser (mode, extensions, caller id -> the chosen path, "" when
    // cancelled); without it choosefile shows the chooser window.
    std::function<std::string(int mode, const std::string& extensions, const std::string& id)> choosefilehook;
};
inline windowport host;

} // namespace controls
