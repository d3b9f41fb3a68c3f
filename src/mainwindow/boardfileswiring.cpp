#include "mainwindow/boardfileswiring.h"

#include "boardfiles/gallery.h"
#include "boardfiles/printing.h"
#include "boardfiles/serverexchange.h"
#include "mainwindow/geoform.h"
#include "mainwindow/panelhooks.h"
#include "services/lifecycle.h"
#include "services/windowhelpers.h"

namespace mainwindow {

void installboardfiles(geoform* main) {
    shareboardhook = [] { return boardfiles::shareboard(); };
    latestversionhook = [] { return boardfiles::latestversion(); };
    printboardhook = [main] { boardfiles::printboard(main); };
    toolwindows["saveload"] = [] {
        boardfiles::saveloadform& window = boardfiles::gallery();
        if (!window.loaded()) services::showbusy(true);
        services::showmodal(&window);
    };
    QObject::connect(main, &QObject::destroyed, [] {
        shareboardhook = nullptr;
        latestversionhook = nullptr;
        printboardhook = nullptr;
        toolwindows.erase("saveload");
        boardfiles::httpsession(false);
    });
}

} // namespace mainwindow
