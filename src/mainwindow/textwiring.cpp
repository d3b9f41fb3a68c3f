#include "mainwindow/textwiring.h"

#include "board/textform.h"
#include "mainwindow/geoform.h"
#include "mainwindow/panelhooks.h"

namespace mainwindow {

void installtextform(geoform* main) {
    const controls::toolwindowentry entry = board::textentry();
    toolwindows[entry.formname] = entry.show;
    // The window goes with the main window, while Qt still runs.
    QObject::connect(main, &QObject::destroyed, entry.unload);
}

} // namespace mainwindow
