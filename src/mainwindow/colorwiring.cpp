#include "mainwindow/colorwiring.h"

#include "board/bitmaps.h"
#include "controls/colorpicker.h"
#include "mainwindow/geoform.h"
#include "mainwindow/panelhooks.h"
#include "mainwindow/ports.h"
#include "services/windowhelpers.h"

namespace mainwindow {

colorwiring::colorwiring(geoform& owner) : form(owner) {
    toolwindows["colorpicker"] = [this] {
        if (!chooser) chooser = std::make_unique<controls::colorpicker>();
        services::showmodal(chooser.get());
    };
}

colorwiring::~colorwiring() { toolwindows.erase("colorpicker"); }

void colorwiring::connect(portset& p) {
    // The magnifier copies from the board's drawing, not from the screen, so nothing lying
    // over the board shows in it.
    p.controls.boardarea = [this](QPoint screenpoint, int width, int height) {
        const QPoint at = form.papier->mapFromGlobal(screenpoint);
        return board::bitmaps.papier.image().copy(at.x(), at.y(), width, height);
    };
}

} // namespace mainwindow
