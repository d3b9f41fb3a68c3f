// The selection box's picture file command: load a picture file into the marked box as a
// floating selection, save the part of the board under the box as a picture file, or delete
// a picture file.
#pragma once
#include <functional>
#include <string>

#include <QSize>

namespace boardfiles {

inline constexpr const char* imageextensions = "JPG|JPEG|BMP|PNG|GIF";

// Asks which of the three actions (popup list "tmp"), then a file through `choose` (given the
// chooser's mode 0 load, 1 save, 2 delete; "" when cancelled), and carries the action out.
void pasteimage(const std::function<std::string(int mode)>& choose);

// The size at which a picture file of its own size `own` is read into the marked box: its own
// size when the box was only tapped or the picture is no larger than what it can fill;
// else shrunk, proportions kept, to fill the board (or the box, where that is larger).
QSize loadsize(QSize own);

// The three actions on a chosen path.
void loadimagefile(const std::string& path);
void saveimagefile(const std::string& path);
void deleteimagefile(const std::string& path);

} // namespace boardfiles
