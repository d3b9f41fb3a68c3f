/*
 * Registers the statistics window's show function under its form name, hands the window its two
 * button handlers, and takes the window and the handlers away once the main window is destroyed.
 */
#include "mainwindow/statwiring.h"

#include "mainwindow/geoform.h"
#include "mainwindow/panelhooks.h"
#include "statanalyses/analysisbuttons.h"
#include "statanalyses/statbuttons.h"
#include "statwindow/statform.h"
#include "statwindow/statport.h"

namespace mainwindow {

void installstatwindow(geoform* main) {
    const controls::toolwindowentry entry = statwindow::statentry();
    toolwindows[entry.formname] = entry.show;
    statwindow::buttons = statwindow::statport{
        [](statwindow::statform& form, int index) { statanalyses::analysisbuttons(form, index); },
        [](statwindow::statform& form, int index) { statanalyses::statbuttons(form, index); },
    };
    // The window goes while the toolkit still runs, before the main window's own teardown.
    QObject::connect(main, &QObject::destroyed, [unload = entry.unload] {
        unload();
        statwindow::buttons = {};
    });
}

} // namespace mainwindow
