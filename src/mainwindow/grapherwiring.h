// The function grapher wired to the main window: opened by its tool button.
#pragma once
namespace mainwindow {
class geoform;
void installgraphers(geoform* main);
} // namespace mainwindow
