#include "board/floating.h"

#include <algorithm>

#include "board/bitmaps.h"
#include "board/pool.h"
#include "board/selection.h"
#include "board/undo.h"
#include "platform/blits.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/numtext.h"

namespace board {

namespace {

// Pure white over a rectangle of a picture (cut to the picture).
void fillwhite(platform::Surface& s, int l, int t, int w, int h) {
    const int x0 = std::max(l, 0), x1 = std::min(l + w, s.width());
    const int y0 = std::max(t, 0), y1 = std::min(t + h, s.height());
    for (int y = y0; y < y1; ++y) std::fill(s.scanline(y) + x0, s.scanline(y) + x1, 0xFFFFFFFFu);
}

// Mirrors a picture onto itself, left to right and/or top to bottom, pixel for pixel.
void mirror(platform::Surface& s, bool across, bool down) {
    const int w = s.width(), h = s.height();
    if (across)
        for (int y = 0; y < h; ++y) std::reverse(s.scanline(y), s.scanline(y) + w);
    if (down)
        for (int y = 0; y < h / 2; ++y) std::swap_ranges(s.scanline(y), s.scanline(y) + w, s.scanline(h - 1 - y));
}

} // namespace

void transformsel() {
    double sw = 0, sh = 0;
    dcpoolsize(seldc, sw, sh);
    platform::Surface& box = selboxpicture.picture;
    const int bw = box.width(), bh = box.height();
    if (bw <= 0 || bh <= 0) return;
    box.fill(platform::white);
    if (selangle != 0) {
        // The turn about the lifted picture's centre, on white and within its own frame.
        const double s = services::trig.sintable[std::size_t(selangle)];
        const double c = services::trig.costable[std::size_t(selangle)];
        const double cx = (sw - 1) / 2, cy = (sh - 1) / 2;
        int scratch = 0;
        dcpoolop(0, scratch, sw, sh, platform::white);
        platform::vertex corners[3];
        const double from[3][2] = {{0, 0}, {sw, 0}, {0, sh}};
        for (int i = 0; i < 3; ++i) {
            const double x = from[i][0] - cx, y = from[i][1] - cy;
            corners[i] = {services::roundto(cx + c * x - s * y, 0), services::roundto(cy + s * x + c * y, 0)};
        }
        platform::plgblt(pooled(scratch), corners, pooled(seldc), 0, 0, sw, sh);
        platform::stretchblt(box, 0, 0, bw, bh, pooled(scratch), 0, 0, sw, sh, platform::stretchhalftone);
        dcpoolop(1, scratch);
    } else {
        platform::stretchblt(box, 0, 0, bw, bh, pooled(seldc), 0, 0, sw, sh, platform::stretchhalftone);
    }
    mirror(box, selfliph, selflipv);
}

void liftselection(bool keepink) {
    const selectionbox& b = selboxpicture;
    const int l = b.left, t = b.top, w = b.width(), h = b.height();
    floating = true;
    setoepsbutton();
    dcpoolop(0, seldc, w, h, platform::white);
    platform::bitblt(pooled(seldc), 0, 0, w, h, zonderruitjes, l, t);
    if (keepink) return;
    oepsq(l, t, false);
    oepsq(l + w - 1, t + h - 1, false);
    fillwhite(zonderruitjes, l, t, w, h);
    platform::bitblt(papier, l, t, w, h, pooled(paperdc), l, t);
    refreshpapier(l, t, w, h);
}

void composepreview(int l, int t, int w, int h) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    ldpic.backcolor = platform::white;
    ldpic.resize(w, h);
    ldpic.cls();
    platform::bitblt(ldpic, 0, 0, w, h, pastetransparent ? papier : pooled(paperdc), l, t);
    selboxpicture.picture.backcolor = platform::white;
    selboxpicture.size(w, h);
    transformsel();
    platform::transparentblit(ldpic, 0, 0, w, h, selboxpicture.picture, 0, 0, platform::white);
    previewready = true;
}

void dropselection() {
    if (!floating) {
        freeselection();
        return;
    }
    const selectionbox& b = selboxpicture;
    const int x = b.left, y = b.top, w = b.width(), h = b.height();
    oepsq(x, y, false);
    oepsq(x + w - 1, y + h - 1, false);
    transformsel();
    const platform::Surface& picture = b.picture;
    if (pastetransparent) {
        platform::transparentblit(zonderruitjes, x, y, w, h, picture, 0, 0, platform::white);
        platform::transparentblit(papier, x, y, w, h, picture, 0, 0, platform::white);
    } else {
        // White clears the ink under it: the paper shows there.
        platform::bitblt(zonderruitjes, x, y, w, h, picture, 0, 0);
        platform::bitblt(papier, x, y, w, h, pooled(paperdc), x, y);
        platform::transparentblit(papier, x, y, w, h, picture, 0, 0, platform::white);
    }
    floating = false;
    setoepsbutton();
    freeselection();
    undotaken = false;
    refreshpapier(x, y, w, h);
}

std::string anglereadout(int angle) {
    const int shown = angle > 180 ? angle - 360 : angle;
    return " " + services::numtotext(shown) + "\xC2\xB0 ";
}

void transformselection(bool final) {
    if (selcommand.rfind("q", 0) == 0) {
        if (anglereadouthook) anglereadouthook(false, "");
        if (drtimerstophook) drtimerstophook();
        return;
    }
    selectionbox& b = selboxpicture;
    const int l = b.left, t = b.top, w = b.width(), h = b.height();
    // A box with nothing in it has nothing to turn.
    if (!floating && (w <= 0 || h <= 0)) return;
    if (selcommand.rfind("d", 0) == 0) {
        const int n = int(services::texttonum(selcommand.substr(1)));
        const int s = selfliph != selflipv ? -1 : 1;
        selangle = ((selangle + s * n) % 360 + 360) % 360;
    } else if (selcommand == "fh") {
        selfliph = !selfliph;
    } else if (selcommand == "fv") {
        selflipv = !selflipv;
    }
    if (!floating) {
        // A turn or a flip always takes the ink off its place.
        setcutpastebuttons("000");
        liftselection(false);
    }
    composepreview(l, t, w, h);
    setoepsbutton();
    setselbox(std::nullopt, std::nullopt, std::nullopt, std::nullopt, false);
    ldpic.resize(0, 0);
    if (!final) {
        if (anglereadouthook) anglereadouthook(true, anglereadout(selangle));
    } else {
        if (anglereadouthook) anglereadouthook(false, "");
        drawhandles();
    }
    if (selboxshownhook) selboxshownhook();
}

} // namespace board
