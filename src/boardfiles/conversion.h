// Boards of earlier versions were stored as BMP pictures (".bmp" boards, ".tmb" thumbnails):
// they are turned into the PNG files the program reads, once, at the first start that finds
// them.
#pragma once

namespace boardfiles {

struct conversionstate {
    int convertcount = 0; // files converted since the window last caught up
};
inline conversionstate conversion;

// Converts "currentboard.bmp", "board???.bmp" and "board???.tmb" of the boards folder; when
// there is none, nothing is shown. A picture that cannot be read or written stays as it was.
void converttopng();
// After each converted slot file: every tenth lets the window catch up.
void convertprogress();

} // namespace boardfiles
