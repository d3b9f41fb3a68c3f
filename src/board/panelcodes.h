// The numbers of the control panel's buttons that the board, the instruments and the main
// window pass to one another: the tool buttons, the sub-toolbar buttons and the mask of the
// cut, copy and paste buttons. The numbers are the panel's own and stay as they are.
#pragma once
#include <string>

namespace board {

// The tool buttons (toolbut[i]).
enum toolbutton : int {
    toolpen = 0,
    toolcompasses = 1,
    toolinstrument = 2, // clicked again: the next kind of instrument
    toolwiper = 3,
    toolselection = 4,
    tooltext = 5,
    toolcalculator = 6,
    toolformula = 7,
    toolfigures3d = 8,
    toolundo = 9,
    toolcolour = 10,
    toolprint = 11,
    toolshare = 12,
    toolpointer = 13,
    toolsaveload = 14,
    toolnewboard = 15,
    toolebook = 16,
    toollinks = 17,
    toolparameters = 18,
    tooldirections = 19,
    toolsetup = 20,
    toolfonts = 21,
    toolstatistics = 22,
    toollinewidth = 23,
    toolpaper = 24,
    toolgridmode = 25,
    toolgraphs = 26,
    toolcomplex = 27,
    toolsetupfromlinks = 99, // the setup window asked for from the links list
};

// The sub-toolbar buttons (but[i]).
enum subtoolbutton : int {
    butrotateleft = 0,
    butrotateright = 1,
    butfliphorizontal = 2,
    butflipvertical = 3,
    butselectall = 4,
    butcut = 5,
    butcopy = 6,
    butpaste = 7,
    butcopydesktop = 8,
    butpastetransparent = 9,
    butmovingiscopying = 10,
    butkeepaspect = 11,
    butgeopresetfirst = 12, // the instrument's preset angles, 12 to 18 (18: a quarter turn on)
    butgeopresetlast = 18,
    butcopypaper = 19,
    butlineoptionfirst = 20, // the line options, 20 to 31
    butlineoptionlast = 31,
    butsaveimage = 32,
    butdegreeup = 33,
    butdegreedown = 34,
    butedgeoffset = 35,
};

// The mask of the cut, copy and paste buttons: one character "1" (on) or "0" (off) each, in
// this order; the save-image button follows the cut button.
enum cutpasteplace : int { maskcut = 0, maskcopy = 1, maskpaste = 2 };
inline std::string cutpastemask(bool cut, bool copy, bool paste) {
    return std::string(cut ? "1" : "0") + (copy ? "1" : "0") + (paste ? "1" : "0");
}
inline constexpr const char* cutpasteoff = "000";

} // namespace board
