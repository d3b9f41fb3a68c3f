// The school bell's MIDI output, the analog clock and the e-book viewer, wired to the main window.
#pragma once

class QObject;

namespace mainwindow {

// Gives the bell its MIDI output and the caption-bar clock its analog clock; both are taken
// away again when `owner` goes.
void wireclock(QObject* owner);

class geoform;
// Gives the main window its e-book viewer: the tool window "ebook", the question whether any
// book is there, the setup window's test of a book folder, and the viewer's port (the paste
// tool after a copy, the book button gone when no book is left, minimising). All of it is
// taken away again when the main window goes.
void installebook(geoform* main);

} // namespace mainwindow
