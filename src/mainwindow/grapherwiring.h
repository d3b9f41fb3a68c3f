// The grapher windows wired to the main window: each opened by its tool button.
#pragma once
namespace mainwindow {
class geoform;
void installgraphers(geoform* main);
} // namespace mainwindow
