// Text typed on the board, wired to the main window: the characters of the keys pressed on
// the board, the pointer read and placed as the text cursor, and the board's font kept in the
// settings.
#pragma once

class QKeyEvent;

namespace mainwindow {

class geoform;
struct portset;

// The main window's part of typing: where the pointer is on the board and how it is moved
// there, also when Backspace takes back a typed character.
void connecttyping(geoform& form, portset& ports);

// The characters a key pressed on the board types, handed to the board one by one. Keys held
// with Alt type nothing (they are commands); with Ctrl only their control codes arrive.
void typedcharacters(const QKeyEvent* event);

} // namespace mainwindow
