// The text window wired to the main window: opened by the control panel's text button.
#pragma once

namespace mainwindow {

class geoform;

void installtextform(geoform* main);

} // namespace mainwindow
