// The tool windows that are open when the program ends keep what they keep when the teacher
// closes them, before the main window writes the settings file.
#pragma once

namespace mainwindow {

// Every shown tool window writes its settings and its files as its close writes them: the
// graphers, the calculators, the fractals, the statistics, the text, the 3D figures and the
// gallery through their own hide; the e-book viewer through its close (memos, last book and
// page). The clock keeps its choices in the settings store the moment they are made. Nothing
// here asks anything or waits for a press; the windows are only hidden, never unloaded.
void keepopentoolwindows();

} // namespace mainwindow
