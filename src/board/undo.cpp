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
    dcpoolop(0, oepsdc, services::measures.boardwidth, services::measures.boardheight, platform::white);
    oeps(0);
}

void oepsq(double x, double y, bool c) {
    if (c) {
        oepsrect = {services::measures.boardwidth, -1, services::measures.boardheight, -1};
        undotaken = false;
        return;
    }
    if (!undotaken) {
        oeps(1);
        undotaken = true;
    }
    const int px = wholepixel(x), py = wholepixel(y);
    oepsrect.leastx = std::max(std::min(oepsrect.leastx, px), 0);
    oepsrect.greatestx = std::min(std::max(oepsrect.greatestx, px), services::measures.boardwidth - 1);
    oepsrect.leasty = std::max(std::min(oepsrect.leasty, py), 0);
    oepsrect.greatesty = std::min(std::max(oepsrect.greatesty, py), services::measures.boardheight - 1);
}

void oepspoint(double x, double y) {
    const double h = services::roundto(services::pen.penwidth / 2.0, 0);
    oepsq(x - h - 1, y - h - 1, false);
    oepsq(x + h, y + h, false);
}

void oeps(int op) {
    switch (op) {
    case 0:
        canundo = false;
        oepsq(0, 0, true);
        clearundo();
        undoflag = 0;
        break;
    case 1: {
        const auto& r = oepsrect;
        if (r.greatestx >= r.leastx && r.greatesty >= r.leasty) {
            pushundo(oepsdc, r.leastx, r.leasty, r.greatestx - r.leastx + 1,
                     r.greatesty - r.leasty + 1, undoflag);
            undoflag = 0;
        }
        platform::bitblt(pooled(oepsdc), 0, 0, services::measures.boardwidth, services::measures.boardheight,
                         zonderruitjes, 0, 0);
        canundo = true;
        oepsq(0, 0, true);
        break;
    }
    case 2: {
        oeps(1);
        int x, y, w, h, flag;
        if (!peekundo(x, y, w, h, flag)) {
            // Nothing to take back: the button must not offer an undo that does nothing.
            canundo = false;
            break;
        }
        if (backspaceundo && flag == 1) {
            scratchpoint = {int(services::roundhalfeven(x + w / 3.0)), y + h / 2};
            if (undopointerhook) undopointerhook(scratchpoint.x, scratchpoint.y);
            backspaceundo = false;
        }
        popundo(oepsdc);
        platform::bitblt(zonderruitjes, x, y, w, h, pooled(oepsdc), x, y);
        platform::bitblt(papier, x, y, w, h, pooled(paperdc), x, y);
        platform::transparentblit(papier, x, y, w, h, pooled(oepsdc), x, y, platform::white);
        if (!(redrawinstrumenthook && redrawinstrumenthook())) refreshpapier(x, y, w, h);
        int a, b, c, d, e;
        canundo = peekundo(a, b, c, d, e);
        break;
    }
    default: break;
    }
    setoepsbutton();
}

void setoepsbutton() {
    if (setoepsbuttonhook) setoepsbuttonhook();
}

} // namespace board
