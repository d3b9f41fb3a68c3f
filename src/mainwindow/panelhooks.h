// What the control panel asks of the tool windows, which register here as they are built.
// Each is empty until its window installs it; an empty one does nothing (a window that is not
// there yet simply does not open).
#pragma once
#include <functional>
#include <map>
#include <string>

#include "boardfiles/serverexchange.h"

namespace mainwindow {

// The tool windows, by form name ("textform", "rekform", "formuleform", "figuur3Dform",
// "saveload", "ebook", "paramform", "richtform", "linkform", "fontsform", "statform",
// "complex", "colorpicker"): each shows its window modal over the main window and returns
// when it hides or unloads. The font chooser's entry edits the board's font.
inline std::map<std::string, std::function<void()>> toolwindows;

// One-shot commands of the panel.
inline std::function<void()> printboardhook;        // prints the board
inline std::function<boardfiles::shareresult()> shareboardhook; // uploads; the board's id or why not
// A link of the links menu; true when it opened at once and the window is to go to the task
// bar now (a link opened later minimises the window itself).
inline std::function<bool(const std::string& address)> openaddresshook;
// Asks the boards server for its newest version without waiting; the answer comes to the
// callback, "" when there is none.
inline std::function<void(std::function<void(const std::string&)>)> latestversionhook;
// True when the e-book folder holds a book to show.
inline std::function<bool()> anybookshook;
// Opens the analog clock (the caption-bar clock clicked).
inline std::function<void()> clocklabelclickhook;

} // namespace mainwindow
