// The school bell's MIDI output and the analog clock, wired to the main window.
#pragma once

class QObject;

namespace mainwindow {

// Gives the bell its MIDI output and the caption-bar clock its analog clock; both are taken
// away again when `owner` goes.
void wireclock(QObject* owner);

} // namespace mainwindow
