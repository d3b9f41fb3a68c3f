#include "mainwindow/boardfileswiring.h"

#include "boardfiles/printing.h"
#include "boardfiles/serverexchange.h"
#include "mainwindow/geoform.h"
#include "mainwindow/panelhooks.h"

namespace mainwindow {

void installboardfiles(geoform* main) {
    shareboardhook = [] { return boardfiles::shareboard(); };
    latestversionhook = [] { return boardfiles::latestversion(); };
    printboardhook = [main] { boardfiles::printboard(main); };
    QObject::connect(main, &QObject::destroyed, [] {
        shareboardhook = nullptr;
        latestversionhook = nullptr;
        printboardhook = nullptr;
        boardfiles::httpsession(false);
    });
}

} // namespace mainwindow
