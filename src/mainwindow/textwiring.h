// The text window wired to the main window: opened by the control panel's text button.
#pragma once

namespace board {
class textform;
}

namespace mainwindow {

class geoform;

void installtextform(geoform* main);
// The text window, once the text button has made it; nullptr before.
board::textform* textwindow();

} // namespace mainwindow
