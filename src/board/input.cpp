#include "board/input.h"

#include <algorithm>

#include "board/bitmaps.h"
#include "board/panelcodes.h"
#include "board/polygons.h"
#include "board/tools.h"
#include "board/undo.h"
#include "services/globals.h"
#include "services/helpers.h"

namespace board {

namespace {

constexpr int wheelmarker = -32768;

bool floatingnow() { return host.floatinghook && host.floatinghook(); }

// The point relative to the instrument's top left corner, in whole pixels.
void toinstrument(double x, double y, double& rx, double& ry) {
    double left = 0, top = 0;
    if (host.geoplacehook) host.geoplacehook(left, top);
    rx = services::roundto(x - left, 0);
    ry = services::roundto(y - top, 0);
}

bool subtoolbarenabled(int index) { return host.subtoolbarenabledhook && host.subtoolbarenabledhook(index); }
void subtoolbarclick(int index) {
    if (host.subtoolbarclickhook) host.subtoolbarclickhook(index);
}
void toolbutclick(int index) {
    if (host.toolbutclickhook) host.toolbutclickhook(index);
}

} // namespace

void boardmousedown(int button, int shift, double& x, double& y) {
    input.boarddown = true;
    input.pressx = x;
    input.pressy = y;
    if (host.clipmousehook) host.clipmousehook(true);
    if (host.hidetoolframehook) host.hidetoolframehook(false);
    if (geo.showing()) {
        // The instrument takes every press while it shows, wherever it lands.
        double rx, ry;
        toinstrument(x, y, rx, ry);
        if (geo.mousedown) geo.mousedown(button, shift, rx, ry);
        return;
    }
    if (pass.showing()) {
        if (!pass.mousedown || !pass.mousedown(button, shift, x, y)) return;
    } else if (selbox.showing()) {
        if (selbox.mousedown) selbox.mousedown(button, shift, x, y);
    } else if (gum.showing()) {
        // Wiping begins with the first move after the arming delay.
        tools.wiperarmed = false;
        if (host.gumstarttimerhook) host.gumstarttimerhook();
        return;
    } else if (tools.drawtool > shapepen && tools.drawtool < shapefill) {
        snappoint(input.pressx, input.pressy);
    }
    boardmousemove(button, shift, x, y);
}

void boardmousemove(int button, int shift, double& x, double& y) {
    if (host.focuspapierhook) host.focuspapierhook();
    if (x == wheelmarker) {
        // A wheel step scrolls, except while an arc or a stroke along the instrument is drawn.
        if (geo.showing() && input.stroking != 0) return;
        if (pass.showing() && host.passhandlehook && host.passhandlehook() == 3) return;
        input.scrolldirection = int(y) + 2;
        scrollpapier(40);
        return;
    }
    // A drag that began elsewhere (on the control panel) draws nothing.
    if (button > 0 && !input.boarddown) return;
    if (geo.showing()) {
        double rx, ry;
        toinstrument(x, y, rx, ry);
        if (geo.mousemove) geo.mousemove(button, shift, rx, ry);
        return;
    }
    if (pass.showing()) {
        if (pass.mousemove) pass.mousemove(button, shift, x, y);
    } else if (selbox.showing()) {
        if (selbox.mousemove) selbox.mousemove(button, shift, x, y);
    } else if (gum.showing()) {
        wipermove(button, x, y);
    } else {
        drawtoolmove(button, shift, x, y);
    }
}

void boardmouseup(int button, int shift, double& x, double& y) {
    if (host.clipmousehook) host.clipmousehook(false);
    input.boarddown = false;
    input.stroking = 0;
    if (host.armbctimerhook) host.armbctimerhook();
    if (geo.showing()) {
        double rx, ry;
        toinstrument(x, y, rx, ry);
        if (geo.mouseup) geo.mouseup(button, shift, rx, ry);
    } else if (tools.shape.visible) {
        finishshape(x, y);
    } else if (punten[0].visible) {
        addvertex(x, y);
    } else if (pass.showing()) {
        if (pass.mouseup) pass.mouseup(button, shift, x, y);
    } else if (selbox.showing()) {
        if (selbox.mouseup) selbox.mouseup(button, shift, x, y);
    } else if ((tools.drawtool == shapefill || tools.drawtool == shapefillhues) && !gum.showing()) {
        filltoolrelease(x, y);
    } else {
        otherrelease();
    }
    // The gesture is one undo step; while a selection floats, everything up to its commit is.
    if (!floatingnow()) undo.undotaken = false;
}

void boardkeydown(int& keycode, int shift) {
    if (scr.showing()) return;
    if (services::config.pointerhidden && host.showpointerhook) host.showpointerhook();
    if (keycode == 115 && (shift & 4)) {
        keycode = 0;
        if (host.askquithook) host.askquithook();
        return;
    }
    const bool undoable = floatingnow() || undo.canundo;
    switch (keycode + (shift & 2) * 1000) {
    case 8: // Backspace
        if (undoable) {
            undo.backspaceundo = true;
            toolbutclick(toolundo);
        }
        break;
    case 27: // Esc: the figure under construction loses its markers, a selection is laid down
        clearpoints();
        if (host.dropselectionhook) host.dropselectionhook();
        break;
    case 46:   // Delete
    case 2088: // Ctrl+X
        if (subtoolbarenabled(butcut)) subtoolbarclick(butcut);
        break;
    case 2065: // Ctrl+A
        if (host.fullpanelhook) host.fullpanelhook();
        if (!selbox.showing()) toolbutclick(toolselection);
        subtoolbarclick(butselectall);
        break;
    case 2067: // Ctrl+C
        if (subtoolbarenabled(butcopy)) subtoolbarclick(butcopy);
        break;
    case 2086: // Ctrl+V
        if (subtoolbarenabled(butpaste)) subtoolbarclick(butpaste);
        break;
    case 2090: // Ctrl+Z, also with Shift
        if (undoable) toolbutclick(toolundo);
        break;
    default: break;
    }
}

void scrollpapier(int step) {
    const int w = bitmaps.windowwidth, h = bitmaps.windowheight;
    const int bw = services::measures.boardwidth, bh = services::measures.boardheight;
    int left = bitmaps.papierleft, top = bitmaps.papiertop;
    switch (input.scrolldirection) {
    case 0:
        if (left < 0) left = std::min(0, left + step);
        break;
    case 1:
        if (top > h - bh) top = std::max(top - step, h - bh);
        break;
    case 2:
        if (left > w - bw) left = std::max(left - step, w - bw);
        break;
    case 3:
        if (top < 0) top = std::min(0, top + step);
        break;
    default: break;
    }
    const int dx = bitmaps.papierleft - left, dy = bitmaps.papiertop - top;
    if (dx == 0 && dy == 0) return;
    bitmaps.papierleft = left;
    bitmaps.papiertop = top;
    if (host.movepapierhook) host.movepapierhook(left, top);
    if (host.boardscrolledhook) host.boardscrolledhook(dx, dy);
}

} // namespace board
