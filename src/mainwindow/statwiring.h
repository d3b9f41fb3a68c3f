// The statistics window wired to the main window: opened by its tool button, its buttons
// reaching the analyses.
#pragma once
namespace mainwindow {
class geoform;
void installstatwindow(geoform* main);
} // namespace mainwindow
