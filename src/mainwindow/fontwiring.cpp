#include "mainwindow/fontwiring.h"

#include "board/bitmaps.h"
#include "controls/fontchooser.h"
#include "mainwindow/geoform.h"
#include "mainwindow/panelhooks.h"
#include "services/windowhelpers.h"

namespace mainwindow {

fontwiring::fontwiring() {
    toolwindows["fontsform"] = [] {
        // The chooser edits the board's own font, the visible board's, which it writes back
        // only when applied.
        controls::fontchoice.fonttarget = &board::bitmaps.papier;
        controls::fontchoice.fonttargetcharset = &board::bitmaps.papiercharset;
        services::showmodal(&controls::fontsform());
        controls::fontchoice.fonttarget = nullptr;
        controls::fontchoice.fonttargetcharset = nullptr;
    };
}

fontwiring::~fontwiring() { toolwindows.erase("fontsform"); }

} // namespace mainwindow
