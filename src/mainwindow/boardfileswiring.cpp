#include "mainwindow/boardfileswiring.h"

#include "boardfiles/serverexchange.h"
#include "mainwindow/geoform.h"
#include "mainwindow/panelhooks.h"

namespace mainwindow {

void installboardfiles(geoform* main) {
    shareboardhook = [] { return boardfiles::shareboard(); };
    latestversionhook = [] { return boardfiles::latestversion(); };
    QObject::connect(main, &QObject::destroyed, [] {
        shareboardhook = nullptr;
        latestversionhook = nullptr;
        boardfiles::httpsession(false);
    });
}

} // namespace mainwindow
