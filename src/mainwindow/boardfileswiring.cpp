/*
 * Points global hooks and a tool window entry at the board files' functions, and clears them when
 * the main window is destroyed, so that no hook keeps a pointer to a dead window.
 */
#include "mainwindow/boardfileswiring.h"

#include "boardfiles/gallery.h"
#include "boardfiles/printing.h"
#include "boardfiles/serverexchange.h"
#include "controls/filechooser.h"
#include "mainwindow/geoform.h"
#include "mainwindow/panelhooks.h"

namespace mainwindow {

void installboardfiles(geoform* main) {
    shareboardhook = [] { return boardfiles::sharevisibleboard(); };
    latestversionhook = [main](std::function<void(const std::string&)> answered) {
        boardfiles::latestversion(main, std::move(answered));
    };
    printboardhook = [main] { boardfiles::printboard(main); };
    const controls::toolwindowentry gallery = boardfiles::galleryentry();
    toolwindows[gallery.formname] = gallery.show;
    // The signal comes from the QObject destructor, when the geoform part of main is already gone,
    // so this lambda captures nothing and works on globals.
    QObject::connect(main, &QObject::destroyed, [] {
        shareboardhook = nullptr;
        latestversionhook = nullptr;
        printboardhook = nullptr;
        toolwindows.erase("saveload");
        // The windows go while the application still runs.
        boardfiles::galleryentry().unload();
        controls::fileselectslot.unload();
        boardfiles::httpsession(false);
    });
}

} // namespace mainwindow
