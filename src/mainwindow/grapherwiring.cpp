#include "mainwindow/grapherwiring.h"

#include "graphers/formuleform.h"
#include "graphers/paramform.h"
#include "graphers/richtform.h"
#include "mainwindow/geoform.h"
#include "mainwindow/panelhooks.h"

namespace mainwindow {

void installgraphers(geoform* main) {
    for (const controls::toolwindowentry& entry :
         {graphers::grapherentry(), graphers::paramentry(), graphers::richtentry()}) {
        toolwindows[entry.formname] = entry.show;
        // The window goes while the toolkit still runs, before the main window's own teardown.
        QObject::connect(main, &QObject::destroyed, [unload = entry.unload] { unload(); });
    }
}

} // namespace mainwindow
