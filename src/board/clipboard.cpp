#include "board/clipboard.h"

#include <algorithm>
#include <utility>

#include <QImage>
#include <QPainter>

#include "board/bitmaps.h"
#include "board/floating.h"
#include "board/panelcodes.h"
#include "board/papers.h"
#include "board/pool.h"
#include "board/selection.h"
#include "board/undo.h"
#include "platform/blits.h"
#include "platform/system.h"
#include "services/helpers.h"

namespace board {

bool clipboardhasbitmap() { return platform::os.clipboardhasimage(); }

bool getclipboardpicture(platform::Surface& into) {
    if (!clipboardhasbitmap()) return false;
    const QImage image = platform::os.clipboardimage();
    if (image.isNull()) return false;
    // Transparent parts become white, the board's "no ink".
    QImage opaque(image.size(), QImage::Format_RGB32);
    if (opaque.isNull()) return false;
    opaque.fill(Qt::white);
    {
        QPainter p(&opaque);
        p.drawImage(0, 0, image);
    }
    platform::Surface s(opaque.width(), opaque.height(), platform::Surface::unfilled);
    if (s.isnull()) return false;
    for (int y = 0; y < opaque.height(); ++y) {
        const auto* from = reinterpret_cast<const std::uint32_t*>(opaque.constScanLine(y));
        std::copy_n(from, opaque.width(), s.scanline(y));
    }
    into = std::move(s);
    return true;
}

void setclipboardpicture(const platform::Surface& picture) {
    platform::os.setclipboardimage(picture.isnull() ? QImage() : picture.snapshot());
}

void cutcopy(bool cut) {
    // Only a marked box is cut or copied; a floating one has its pixels elsewhere.
    if (sel.floating) return;
    const selectionbox& b = sel.selboxpicture;
    const int l = b.left, t = b.top, w = b.width(), h = b.height();
    if (w > 0 && h > 0) {
        bitmaps.ldpic.backcolor = platform::white;
        bitmaps.ldpic.resize(w, h);
        bitmaps.ldpic.cls();
        platform::bitblt(bitmaps.ldpic, 0, 0, w, h, sel.copypaper ? bitmaps.papier : bitmaps.zonderruitjes, l, t);
        setclipboardpicture(bitmaps.ldpic);
        bitmaps.ldpic.resize(0, 0);
        if (cut) {
            // Only the ink leaves the board; the paper stays.
            oepsq(l, t, false);
            oepsq(l + w - 1, t + h - 1, false);
            platform::bitblt(bitmaps.papier, l, t, w, h, pooled(bitmaps.paperdc), l, t);
            platform::Surface blank(w, h, platform::white);
            platform::bitblt(bitmaps.zonderruitjes, l, t, w, h, blank, 0, 0);
            refreshpapier(l, t, w, h);
        }
    }
    setcutpastebuttons(cutpasteoff);
    undo.undotaken = false;
    freeselection();
}

void dopaste() {
    if (sel.floating) return;
    platform::Surface picture;
    if (!getclipboardpicture(picture)) {
        freeselection();
        setcutpastebuttons(cutpasteoff);
        return;
    }
    floatpicture(std::move(picture));
}

void floatpicture(platform::Surface picture) {
    sel.selangle = 0;
    sel.selfliph = sel.selflipv = false;
    const int pw = picture.width(), ph = picture.height();
    const selectionbox& b = sel.selboxpicture;
    int w = b.width(), h = b.height();
    dcpooltake(sel.seldc, std::move(picture));
    const double least = papers.boardunit / 170;
    if (w <= least && h <= least) {
        // Only clicked: the picture at its own size, its corner at the click.
        w = pw;
        h = ph;
    } else if (sel.keepaspect) {
        if (double(w) / pw <= double(h) / ph)
            h = int(services::roundto(double(ph) * w / pw, 0));
        else
            w = int(services::roundto(double(pw) * h / ph, 0));
        // A very long, thin picture keeps at least one pixel across.
        w = std::max(w, 1);
        h = std::max(h, 1);
    }
    sel.floating = true;
    composepreview(b.left, b.top, w, h);
    setselbox(std::nullopt, std::nullopt, w, h, true);
    bitmaps.ldpic.resize(0, 0);
    setoepsbutton();
    setflipbuttons(true);
    setcutpastebuttons(cutpasteoff);
}

} // namespace board
