#include "board/floating.h"

#include <algorithm>
#include <cstdint>

#include <QImage>

#include "board/bitmaps.h"
#include "board/panelcodes.h"
#include "board/pool.h"
#include "board/selection.h"
#include "board/undo.h"
#include "platform/blits.h"
#include "platform/pictures.h"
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

// The kept pixels as they are, onto a picture of their size.
void copykept(platform::Surface& box, const platform::Surface& kept) {
    const int w = box.width(), h = box.height();
    std::uint32_t* to = box.bits();
    const std::uint32_t* from = kept.bits();
    const qsizetype tostride = box.stride(), fromstride = kept.stride();
    for (int y = 0; y < h; ++y, to += tostride, from += fromstride)
        for (int x = 0; x < w; ++x) to[x] = from[x] | 0xFF000000u;
}

// Lays the source under the picture: every pure white pixel of the picture takes the source's
// pixel beneath it when the picture lies at (l, t) of the source; elsewhere the picture stays.
void layunder(platform::Surface& picture, const platform::Surface& source, int l, int t) {
    int w = picture.width(), h = picture.height(), xs = l, ys = t, xd = 0, yd = 0;
    platform::blitclip(source.width(), source.height(), picture.width(), picture.height(), w, h, xs, ys, xd, yd);
    if (w <= 0 || h <= 0) return;
    for (int y = 0; y < h; ++y) {
        const std::uint32_t* under = source.scanline(ys + y) + xs;
        std::uint32_t* p = picture.scanline(yd + y) + xd;
        for (int x = 0; x < w; ++x)
            if ((p[x] & 0xFFFFFFu) == 0xFFFFFFu) p[x] = under[x] | 0xFF000000u;
    }
}

} // namespace

void transformsel() {
    double sw = 0, sh = 0;
    dcpoolsize(sel.seldc, sw, sh);
    platform::Surface& box = sel.selboxpicture.picture;
    const int bw = box.width(), bh = box.height();
    if (bw <= 0 || bh <= 0) return;
    const platform::Surface& kept = pooled(sel.seldc);
    if (sel.selangle == 0 && kept.width() == bw && kept.height() == bh && platform::wholepixel(sw) == bw &&
        platform::wholepixel(sh) == bh) {
        // Neither turned nor stretched: the kept pixels themselves, in one pass.
        copykept(box, kept);
        mirror(box, sel.selfliph, sel.selflipv);
        return;
    }
    box.fill(platform::white);
    if (sel.selangle != 0) {
        // The turn about the lifted picture's centre, on white and within its own frame.
        const double s = services::trig.sintable[std::size_t(sel.selangle)];
        const double c = services::trig.costable[std::size_t(sel.selangle)];
        const double cx = (sw - 1) / 2, cy = (sh - 1) / 2;
        int scratch = 0;
        dcpoolop(poolnew, scratch, sw, sh, platform::white);
        platform::vertex corners[3];
        const double from[3][2] = {{0, 0}, {sw, 0}, {0, sh}};
        for (int i = 0; i < 3; ++i) {
            const double x = from[i][0] - cx, y = from[i][1] - cy;
            corners[i] = {services::roundto(cx + c * x - s * y, 0), services::roundto(cy + s * x + c * y, 0)};
        }
        platform::plgblt(pooled(scratch), corners, pooled(sel.seldc), 0, 0, sw, sh);
        platform::stretchblt(box, 0, 0, bw, bh, pooled(scratch), 0, 0, sw, sh, platform::stretchhalftone);
        dcpoolop(poolfree, scratch);
    } else {
        platform::stretchblt(box, 0, 0, bw, bh, pooled(sel.seldc), 0, 0, sw, sh, platform::stretchhalftone);
    }
    mirror(box, sel.selfliph, sel.selflipv);
}

void liftselection(bool keepink) {
    const selectionbox& b = sel.selboxpicture;
    const int l = b.left, t = b.top, w = b.width(), h = b.height();
    sel.floating = true;
    setoepsbutton();
    dcpoolop(poolnew, sel.seldc, w, h, platform::white);
    platform::bitblt(pooled(sel.seldc), 0, 0, w, h, bitmaps.zonderruitjes, l, t);
    if (keepink) return;
    oepsq(l, t, false);
    oepsq(l + w - 1, t + h - 1, false);
    fillwhite(bitmaps.zonderruitjes, l, t, w, h);
    platform::bitblt(bitmaps.papier, l, t, w, h, pooled(bitmaps.paperdc), l, t);
    refreshpapier(l, t, w, h);
}

void composepreview(int l, int t, int w, int h) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    platform::Surface& box = sel.selboxpicture.picture;
    box.backcolor = platform::white;
    // The rendering sets every pixel of the box's picture: a picture of another size, or one
    // whose pixels are still shown elsewhere, is replaced by new pixels, not filled or copied.
    if (w > 0 && h > 0 && (box.width() != w || box.height() != h || !box.image().isDetached()))
        box.image() = platform::largeimage(w, h, QImage::Format_RGB32);
    sel.selboxpicture.size(w, h);
    transformsel();
    // Where the rendering is pure white, the board as seen (pastetransparent) or the bare paper
    // shows through; beyond the board it stays white.
    layunder(box, sel.pastetransparent ? bitmaps.papier : pooled(bitmaps.paperdc), l, t);
    sel.previewready = true;
}

void dropselection() {
    if (!sel.floating) {
        freeselection();
        return;
    }
    const selectionbox& b = sel.selboxpicture;
    const int x = b.left, y = b.top, w = b.width(), h = b.height();
    oepsq(x, y, false);
    oepsq(x + w - 1, y + h - 1, false);
    transformsel();
    const platform::Surface& picture = b.picture;
    if (sel.pastetransparent) {
        platform::transparentblit(bitmaps.zonderruitjes, x, y, w, h, picture, 0, 0, platform::white);
        platform::transparentblit(bitmaps.papier, x, y, w, h, picture, 0, 0, platform::white);
    } else {
        // White clears the ink under it: the paper shows there.
        platform::bitblt(bitmaps.zonderruitjes, x, y, w, h, picture, 0, 0);
        platform::bitblt(bitmaps.papier, x, y, w, h, pooled(bitmaps.paperdc), x, y);
        platform::transparentblit(bitmaps.papier, x, y, w, h, picture, 0, 0, platform::white);
    }
    sel.floating = false;
    setoepsbutton();
    freeselection();
    undo.undotaken = false;
    refreshpapier(x, y, w, h);
}

std::string anglereadout(int angle) {
    const int shown = angle > 180 ? angle - 360 : angle;
    return " " + services::numtotext(shown) + "\xC2\xB0 ";
}

void transformselection(bool final) {
    if (sel.selcommand.rfind("q", 0) == 0) {
        if (host.anglereadouthook) host.anglereadouthook(false, "");
        if (host.drtimerstophook) host.drtimerstophook();
        return;
    }
    selectionbox& b = sel.selboxpicture;
    const int l = b.left, t = b.top, w = b.width(), h = b.height();
    // A box with nothing in it has nothing to turn.
    if (!sel.floating && (w <= 0 || h <= 0)) return;
    if (sel.selcommand.rfind("d", 0) == 0) {
        const int n = int(services::texttonum(sel.selcommand.substr(1)));
        const int s = sel.selfliph != sel.selflipv ? -1 : 1;
        sel.selangle = ((sel.selangle + s * n) % 360 + 360) % 360;
    } else if (sel.selcommand == "fh") {
        sel.selfliph = !sel.selfliph;
    } else if (sel.selcommand == "fv") {
        sel.selflipv = !sel.selflipv;
    }
    if (!sel.floating) {
        // A turn or a flip always takes the ink off its place.
        setcutpastebuttons(cutpasteoff);
        liftselection(false);
    }
    composepreview(l, t, w, h);
    setoepsbutton();
    setselbox(std::nullopt, std::nullopt, std::nullopt, std::nullopt, false);
    bitmaps.ldpic.resize(0, 0);
    if (!final) {
        if (host.anglereadouthook) host.anglereadouthook(true, anglereadout(sel.selangle));
    } else {
        if (host.anglereadouthook) host.anglereadouthook(false, "");
        drawhandles();
    }
    if (host.selboxshownhook) host.selboxshownhook();
}

} // namespace board
