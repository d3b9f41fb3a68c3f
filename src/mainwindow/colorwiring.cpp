#include "mainwindow/colorwiring.h"

#include <memory>

#include "board/bitmaps.h"
#include "controls/colorpicker.h"
#include "mainwindow/geoform.h"
#include "mainwindow/panelhooks.h"
#include "services/windowhelpers.h"

namespace mainwindow {

namespace {
std::unique_ptr<controls::colorpicker> chooser;
}

void installcolorpicker(geoform* main) {
    chooser.reset();
    QObject::connect(main, &QObject::destroyed, [] {
        chooser.reset();
        controls::host.boardarea = nullptr;
    });
    // The magnifier copies from the board's drawing, not from the screen, so nothing lying
    // over the board shows in it.
    controls::host.boardarea = [main](QPoint screenpoint, int width, int height) {
        const QPoint p = main->papier->mapFromGlobal(screenpoint);
        return board::bitmaps.papier.image().copy(p.x(), p.y(), width, height);
    };
    toolwindows["colorpicker"] = [] {
        if (!chooser) chooser = std::make_unique<controls::colorpicker>();
        services::showmodal(chooser.get());
    };
}

} // namespace mainwindow
