// The 3D figure composer wired to tool button 8.
#pragma once

namespace mainwindow {

class geoform;

// Registers the composer's window for its tool button; it is freed when `main` goes.
void installfigures3d(geoform* main);

} // namespace mainwindow
