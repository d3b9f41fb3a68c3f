// What the control panel asks of the tool windows and of the board's parts that are made
// elsewhere. Each is empty until the part that provides it installs it; an empty one does
// nothing (a window that is not there yet simply does not open).
#pragma once
#include <functional>
#include <map>
#include <string>

namespace mainwindow {

// The tool windows, by form name ("textform", "rekform", "formuleform", "figuur3Dform",
// "saveload", "ebook", "paramform", "richtform", "linkform", "fontsform", "statform",
// "complex", "colorpicker"): each shows its window modal over the main window and returns
// when it hides or unloads. The font chooser's entry edits the board's font.
inline std::map<std::string, std::function<void()>> toolwindows;

// One-shot commands of the panel.
inline std::function<void()> printboardhook;                    // prints the board
inline std::function<std::string()> shareboardhook;             // uploads; the board's id or ""
// A link of the links menu; true when it opened at once and the window is to go to the task
// bar now (a link opened later minimises the window itself).
inline std::function<bool(const std::string& address)> openaddresshook;
inline std::function<std::string()> latestversionhook;          // the boards server's newest version, "" without an answer
// Set by the digital book when it was left by minimising the program.
inline bool reopenebook = false;
// True when the e-book folder holds a book to show.
inline std::function<bool()> anybookshook;

// The board's tools and sprites.
inline std::function<void()> clearpointshook;                  // markers of an unfinished polygon
inline std::function<void(bool visible)> showcompasseshook;    // shows (and draws) or hides the compasses
inline std::function<void(bool visible)> showinstrumenthook;   // shows (and draws) or hides the instrument
inline std::function<void(bool visible)> showwiperhook;        // the wiper sprite, parked either way
inline std::function<void(bool visible)> selectionboxhook;     // shows or hides (and frees) the selection box
inline std::function<void()> drawpashook;                      // draws the compasses anew
inline std::function<void()> drawwiperhook;                    // rebuilds the wiper sprite where it is
inline std::function<void(int dx, int dy)> keeptoolsplacehook; // the board moved: instruments stay on the screen
inline std::function<void(int chosen, int pressed)> paintgumbhook; // the wiper shape buttons
inline std::function<void()> gumweghook;                       // parks the wiper sprite
inline std::function<void(bool show)> placescrollbuttonshook;  // the board's edge scroll buttons
inline std::function<void()> titlelabelhook;                   // refits the caption-bar title
inline std::function<void()> showclockhook;                    // the caption-bar clock
inline std::function<void()> clocklabelclickhook;              // opens the analog clock
inline std::function<void()> afdekkenclickhook;                // the cover sheet on or off
inline std::function<void()> paintthabuttonhook;               // the instrument's edge-offset button
// The sub-toolbar buttons other than the line options (turning, flipping, cut, copy, paste...).
inline std::function<void(int index)> subtoolbarclickhook;

} // namespace mainwindow

namespace mainwindow {
// True while a selection floats over the board.
inline std::function<bool()> floatinghook;
} // namespace mainwindow

namespace mainwindow {
inline std::function<bool()> afdekkervisiblehook;                // the cover sheet shows
inline std::function<void(int index, bool down)> rotatebuttonhook; // a rotate button pressed or released
} // namespace mainwindow
