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
// An end signal stops it between two files (false once one came), with every file either still
// old or converted whole (the old one deleted only once its new one is written), so that the
// next start converts the rest.
bool converttopng();
// After each converted slot file: every tenth lets the window catch up.
void convertprogress();

} // namespace boardfiles
