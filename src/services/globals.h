// Start-up state that every module reads: folders, language and school settings, pen,
// screen and board measures, the sine tables. The start-up sets it; tests set it directly
// and reset it whole with `= {}`.
#pragma once
#include <array>
#include <string>

namespace services {

// The data folder and the folders and lists found in it.
struct folderglobals {
    std::string datafolder;    // the data folder, without a trailing "/"
    std::string programfolder; // the folder that holds the program files
    std::string boardsfolder;
    std::string ebookfolder;
    std::string paperlist;
};
inline folderglobals folders;

// The language and what the setup window keeps for the school.
struct configglobals {
    int langindex = 99; // 0..9; 99 while the start-up settles the language
    std::string schoolname;
    std::string serverhost;
    std::string serverapp;
    std::string bellplan;
    bool bellmuted = false;
    bool nomathtools = false;
    bool pointerhidden = false;
    std::string fontlist;
};
inline configglobals config;

// The pen of the board and the fade of the tool windows.
struct penglobals {
    int pencolor = 0;
    int penwidth = 1;
    int pickedcolor = 0;
    int fadealpha = 0;
};
inline penglobals pen;

// Board measures in pixels, the screen in pixels and in layout units, twips per pixel.
struct measureglobals {
    int boardwidth = 0;
    int boardheight = 0;
    int screenpixelsx = 0;
    int screenpixelsy = 0;
    double screenwidth = 0; // layout units
    double screenheight = 0;
    double twipsx = 15;
    double twipsy = 15;
};
inline measureglobals measures;

// Sine and cosine of the whole degrees 0..360.
struct trigtables {
    std::array<double, 361> sintable{};
    std::array<double, 361> costable{};
};
inline trigtables trig;

// Fills the sine and cosine tables of whole degrees 0..360.
void filltrigtables();

} // namespace services
