// The decisions of the start-up that need no window: where the data lives, which language
// the "lang" setting names, the board measures after abnormal ends, the dot raster, and how
// a newer version is recognised.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "platform/surface.h"

namespace mainwindow {

// Looks a name up in the environment; nullopt when it is not defined.
using environmentlookup = std::function<std::optional<std::string>(const std::string& name)>;
std::optional<std::string> processenvironment(const std::string& name);

// Expands %NAME% references in one pass from left to right: an inserted value is never
// searched again, so a value naming itself stays as it is. An undefined name gives "".
// "%homedrive%%homepath%" is the home folder.
std::string expandenvironment(const std::string& text, const environmentlookup& lookup);

// The folder a "net" file names: lines run together, trimmed, "\" as "/", empty means the
// home folder, trailing separators dropped, "/Vimrano" appended, references expanded.
std::string netfolder(const std::string& filetext, const environmentlookup& lookup);

// Where the data lives, as the start-up chooses it.
struct folderchoice {
    std::string programfolder;
    std::string datafolder;
    bool fromstick = false;
    bool owndata = false; // the data lives beside the program: the machine's files are not its
};
// The folder of the school-wide files of an installed program: its "net" file is read when
// the program folder has none.
inline const std::string schoolwidefolder = "/etc/vimrano";
// executablefolder: where the program runs from; home: $HOME. The program folder's
// "Vimrano" subfolder wins when it exists and can be written; a removable drive counts only
// when the program itself runs from it; a "net" file there, or else in schoolfolder, names
// another folder; otherwise the data lives in home/Vimrano.
folderchoice choosefolders(const std::string& executablefolder, const std::string& home,
                           const environmentlookup& lookup, const std::string& schoolfolder = schoolwidefolder);
bool isremovablemount(const std::string& folder);

// The school-wide file `name` that a program in `programfolder` reads: the one beside the program
// first, else the one in schoolfolder, which a program keeping its data beside itself never
// reads. "" when there is none.
std::string schoolfile(const std::string& name, const std::string& programfolder, bool owndata,
                       const std::string& schoolfolder = schoolwidefolder);

// The boards server the share button and the version check use when the user chose none: the
// school-wide file "boards" names it ("site = host" or "host:port", "aspapp = script"; "#" starts
// a comment), else the built-in values: "vimrano-boards", a name a school can give its server on
// its own network, and the server's own script.
inline const std::string builtinserverhost = "vimrano-boards";
inline const std::string builtinserverapp = "vimrano.asp";
// The host that earlier versions stored into every user's settings at their first start; it
// names no server, so a stored copy of it is no choice of the user's.
inline const std::string formerserverhost = "boards.vimrano.example.org";
struct boardsserverchoice {
    std::string site = builtinserverhost;
    std::string app = builtinserverapp;
    bool named = false; // the text had a "site =" line
};
// The values the file's text gives, the built-in ones where it names none.
boardsserverchoice readboardsfile(const std::string& filetext);
struct schoolserverstate {
    boardsserverchoice defaults; // what a user who chose no server of their own uses
    std::string file;            // the school's boards file that was read ("" for none)
    std::string problem;         // that file, when it cannot be read or names no server
};
inline schoolserverstate schoolserver;
// Whether a stored "site" or "aspapp" is the user's own choice: not when it is empty, equal to
// the default in use or to a default an earlier version stored (`formerdefault`). Hosts compare
// without case.
bool ownserverchoice(const std::string& stored, const std::string& current, const std::string& formerdefault,
                     bool host);
// The value in use: the stored one, trimmed, when it is the user's own choice, else the default.
std::string serverinuse(const std::string& stored, const std::string& current, const std::string& formerdefault,
                        bool host);

// Tries the data folder as the start uses it: made with its parents when missing, then a small
// file made in it, written through to the disk and removed. "" when all of this works, else the
// system's own words for what failed ("Permission denied", "No space left on device").
std::string datafolderproblem(const std::string& folder, int* error = nullptr);

// The language index a "lang" setting names, 99 when none.
int languageofsetting(const std::string& value);
// The "lang" value written for a chosen index.
std::string settingoflanguage(int index);

// Board measures from the abnormal-end count (already raised) and the stored measures.
struct boardmeasures {
    int width, height;
};
boardmeasures chooseboardmeasures(int raisedabend, int bwidth, int bheight, int screenx, int screeny);

// The dot-raster tile that rastered ink is ORed with: 180 x 180 white with single black
// dots 3 pixels apart, every second row of dots shifted right by one pixel.
platform::Surface makerastertile();

// Whether the program can use the screen: 363 when it is smaller than 1024 x 600 pixels,
// 111 when its colour depth is neither 16 bits nor true colour (an X visual of 24, 30 or
// 32 bits), else 0. `colordepth` gets 16 or 32, the depth the board's bitmaps are treated as.
int screencheck(int width, int height, int depth, int& colordepth);

// A version text of the server is newer when it is greater part by part as numbers.
bool isnewerversion(const std::string& server, const std::string& own);

// The boards server's newest version, asked without waiting: the callback gets its text, ""
// without an answer.
using versionanswer = std::function<void(const std::string&)>;
using versionquestion = std::function<void(versionanswer)>;

// The look for a newer version at a start: only when the draw r (0 up to 1, single
// precision) is above 0.95, about one start in twenty, is the boards server asked. When (and
// if) its answer comes and names a version newer than `own`, `newer` gets that version.
void asknewerversion(float r, const versionquestion& latest, const std::string& own, versionanswer newer);

struct startdrawstate {
    // The draw of a start that decides whether it asks for a newer version; empty: a random one.
    std::function<float()> versiondraw;
};
inline startdrawstate startdraws;
// The draw of this start, 0 up to 1.
float versiondraw();

} // namespace mainwindow
