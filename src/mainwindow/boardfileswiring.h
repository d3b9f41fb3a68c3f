// The board files wired to the main window: sharing the board, the version check and printing.
#pragma once

namespace mainwindow {

class geoform;

void installboardfiles(geoform* main);

} // namespace mainwindow
