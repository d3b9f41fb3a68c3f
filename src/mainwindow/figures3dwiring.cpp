/*
 * Puts the composer's show function in the tool window table and ties its unloading to the end of
 * the main window.
 */
#include "mainwindow/figures3dwiring.h"

#include "figures3d/figurewindow.h"
#include "mainwindow/geoform.h"
#include "mainwindow/panelhooks.h"

namespace mainwindow {

void installfigures3d(geoform* main) {
    const controls::toolwindowentry entry = figures3d::figureentry();
    toolwindows[entry.formname] = entry.show;
    // Captures a copy of the unload function, as entry is gone by the time the signal comes.
    QObject::connect(main, &QObject::destroyed, [unload = entry.unload] { unload(); });
}

} // namespace mainwindow
