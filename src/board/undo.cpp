/*
 * Keeps a rectangle of touched pixels and a copy of the ink as it stood before they changed. The
 * first touch of a change files the previous change's rectangle, copies the ink and starts a new
 * rectangle, so the newest change reaches the undo store only when another begins or an undo is
 * asked for. Undoing therefore snapshots first, then pops an entry into the copy and repaints the
 * ink and the visible board from there.
 */
#include "board/undo.h"

#include <algorithm>
#include <cmath>

#include "board/bitmaps.h"
#include "board/pool.h"
#include "platform/blits.h"
#include "services/globals.h"
#include "services/helpers.h"

namespace board {

namespace {

int wholepixel(double v) { return platform::wholepixel(v); }

} // namespace

void makeundobase() {
    dcpoolop(poolnew, undo.oepsdc, services::measures.boardwidth, services::measures.boardheight, platform::white);
    oeps(oepsreset);
}

void oepsq(double x, double y, bool c) {
    if (c) {
        // Inside out, so that the first touch on the board sets both ends. The clamping below
        // keeps a touch off the board from filling it: px -5 gives leastx 0 but leaves greatestx
        // -1, still empty.
        undo.oepsrect = {services::measures.boardwidth, -1, services::measures.boardheight, -1};
        undo.undotaken = false;
        return;
    }
    if (!undo.undotaken) {
        oeps(oepssnapshot);
        undo.undotaken = true;
    }
    const int px = wholepixel(x), py = wholepixel(y);
    undo.oepsrect.leastx = std::max(std::min(undo.oepsrect.leastx, px), 0);
    undo.oepsrect.greatestx = std::min(std::max(undo.oepsrect.greatestx, px), services::measures.boardwidth - 1);
    undo.oepsrect.leasty = std::max(std::min(undo.oepsrect.leasty, py), 0);
    undo.oepsrect.greatesty = std::min(std::max(undo.oepsrect.greatesty, py), services::measures.boardheight - 1);
}

void oepspoint(double x, double y) {
    const double h = services::roundto(services::pen.penwidth / 2.0, 0);
    oepsq(x - h - 1, y - h - 1, false);
    oepsq(x + h, y + h, false);
}

void oeps(oepsop op) {
    switch (op) {
    case oepsreset:
        undo.canundo = false;
        oepsq(0, 0, true);
        clearundo();
        undo.undoflag = 0;
        break;
    case oepssnapshot: {
        const auto& r = undo.oepsrect;
        if (r.greatestx >= r.leastx && r.greatesty >= r.leasty) {
            pushundo(undo.oepsdc, r.leastx, r.leasty, r.greatestx - r.leastx + 1, r.greatesty - r.leasty + 1,
                     undo.undoflag);
            // Cleared only with a push, so an empty rectangle does not use up the typed mark.
            undo.undoflag = 0;
        }
        platform::bitblt(pooled(undo.oepsdc), 0, 0, services::measures.boardwidth, services::measures.boardheight,
                         bitmaps.zonderruitjes, 0, 0);
        undo.canundo = true;
        oepsq(0, 0, true);
        break;
    }
    case oepsundo: {
        oeps(oepssnapshot);
        int x, y, w, h, flag;
        if (!peekundo(x, y, w, h, flag)) {
            // Nothing to take back: the button must not offer an undo that does nothing.
            undo.canundo = false;
            break;
        }
        if (undo.backspaceundo && flag == 1) {
            // A third of the width in and half the height down: x 100, w 30, y 50, h 20 gives
            // (110, 60).
            undo.scratchpoint = {int(services::roundhalfeven(x + w / 3.0)), y + h / 2};
            if (host.undopointerhook) host.undopointerhook(undo.scratchpoint.x, undo.scratchpoint.y);
            undo.backspaceundo = false;
        }
        popundo(undo.oepsdc);
        platform::bitblt(bitmaps.zonderruitjes, x, y, w, h, pooled(undo.oepsdc), x, y);
        platform::bitblt(bitmaps.papier, x, y, w, h, pooled(bitmaps.paperdc), x, y);
        // White pixels are skipped here, so the paper must be copied first or the ink taken back
        // would stay visible.
        platform::transparentblit(bitmaps.papier, x, y, w, h, pooled(undo.oepsdc), x, y, platform::white);
        if (!(host.redrawinstrumenthook && host.redrawinstrumenthook())) refreshpapier(x, y, w, h);
        int a, b, c, d, e;
        undo.canundo = peekundo(a, b, c, d, e);
        break;
    }
    default: break;
    }
    setoepsbutton();
}

void setoepsbutton() {
    if (host.setoepsbuttonhook) host.setoepsbuttonhook();
}

} // namespace board
