#include "board/bitmaps.h"

#include <algorithm>
#include <utility>

#include "board/pool.h"
#include "platform/blits.h"
#include "services/fatal.h"
#include "services/globals.h"
#include "services/helpers.h"

namespace board {

void sizeboard() {
    bitmaps.papier.backcolor = papierbackcolor;
    bitmaps.zonderruitjes.backcolor = platform::white;
    if (!bitmaps.papier.resize(services::measures.boardwidth, services::measures.boardheight) ||
        !bitmaps.zonderruitjes.resize(services::measures.boardwidth, services::measures.boardheight))
        services::memoryfailure();
}

namespace {

bool layerssized() {
    const platform::Surface& paper = pooled(bitmaps.paperdc);
    return paper.width() == bitmaps.papier.width() && paper.height() == bitmaps.papier.height() &&
           bitmaps.zonderruitjes.width() == bitmaps.papier.width() &&
           bitmaps.zonderruitjes.height() == bitmaps.papier.height();
}

// Where the ink is pure white the paper shows; out's rows follow each other by outstride pixels.
void layrows(std::uint32_t* out, qsizetype outstride, int l, int t, int r, int b) {
    const std::uint32_t* ink = std::as_const(bitmaps.zonderruitjes).bits();
    const std::uint32_t* back = pooled(bitmaps.paperdc).bits();
    const qsizetype stride = bitmaps.zonderruitjes.stride();
    for (int row = t; row < b; ++row, out += outstride) {
        const qsizetype o = row * stride;
        for (int i = l; i < r; ++i) {
            const std::uint32_t p = ink[o + i];
            const std::uint32_t m = 0u - std::uint32_t((p & 0xFFFFFFu) == 0xFFFFFFu);
            out[i - l] = (back[o + i] & m) | (p & ~m) | 0xFF000000u;
        }
    }
}

} // namespace

void compose(int x, int y, int w, int h) {
    // A board shown with its ink unlaid gets its own pixels first: a part laid into the paper's
    // would leave the rest without ink.
    wholepapier();
    const platform::Surface& paper = pooled(bitmaps.paperdc);
    // Cut to the visible board.
    int l = std::max(x, 0), t = std::max(y, 0);
    int r = std::min(x + w, bitmaps.papier.width()), b = std::min(y + h, bitmaps.papier.height());
    if (r <= l || b <= t) return;
    if (!layerssized()) {
        platform::bitblt(bitmaps.papier, l, t, r - l, b - t, paper, l, t);
        platform::transparentblit(bitmaps.papier, l, t, r - l, b - t, bitmaps.zonderruitjes, l, t, platform::white);
        return;
    }
    // Both copies in one pass.
    const qsizetype stride = bitmaps.papier.stride();
    layrows(bitmaps.papier.bits() + t * stride + l, stride, l, t, r, b);
}

void composeall() { compose(0, 0, bitmaps.papier.width(), bitmaps.papier.height()); }

void composeinto(std::uint32_t* out, qsizetype stride, int x, int t, int w, int h) {
    const int l = std::max(x, 0), r = std::min(x + w, bitmaps.papier.width());
    const int top = std::max(t, 0), b = std::min(t + h, bitmaps.papier.height());
    if (r <= l || b <= top) return;
    out += (top - t) * stride + (l - x);
    if (bitmaps.inkunlaid && layerssized()) {
        layrows(out, stride, l, top, r, b);
        return;
    }
    for (int row = top; row < b; ++row, out += stride)
        std::copy_n(std::as_const(bitmaps.papier).scanline(row) + l, r - l, out);
}

void wholepapier() {
    if (!bitmaps.inkunlaid) return;
    bitmaps.inkunlaid = false;
    bitmaps.papier.image() = QImage(bitmaps.papier.width(), bitmaps.papier.height(), QImage::Format_RGB32);
    if (bitmaps.papier.image().isNull()) services::memoryfailure();
    composeall();
}

void refreshpapier(int x, int y, int w, int h) {
    if (host.refreshpapierhook) host.refreshpapierhook(x, y, w, h);
}

void buildpaper() {
    if (vulleegpapierhook) {
        vulleegpapierhook();
        return;
    }
    // Until a paper builder is installed: blank paper.
    dcpoolop(poolnew, bitmaps.paperdc, services::measures.boardwidth, services::measures.boardheight, platform::white);
}

void changepapier(std::optional<int> kind) {
    if (kind) bitmaps.paperkind = *kind;
    if (host.dropselectionhook) host.dropselectionhook();
    buildpaper();
    composeall();
    if (host.redrawinstrumenthook) host.redrawinstrumenthook();
    refreshpapier(0, 0, bitmaps.papier.width(), bitmaps.papier.height());
    if (host.paperkindshownhook) host.paperkindshownhook(bitmaps.paperkind);
}

void newboard() {
    // The paper is laid over the whole visible board: no ink waits to be laid.
    bitmaps.inkunlaid = false;
    bitmaps.zonderruitjes.fill(platform::white);
    buildpaper();
    platform::bitblt(bitmaps.papier, 0, 0, bitmaps.papier.width(), bitmaps.papier.height(), pooled(bitmaps.paperdc), 0,
                     0);
    refreshpapier(0, 0, bitmaps.papier.width(), bitmaps.papier.height());
    setpapierpos();
}

void setpapierpos() {
    bitmaps.papierleft =
        int(services::maxof(0.0, services::roundto((bitmaps.windowwidth - services::measures.boardwidth) / 2.0, 0)));
    bitmaps.papiertop =
        int(services::maxof(0.0, services::roundto((bitmaps.windowheight - services::measures.boardheight) / 2.0, 0)));
    if (host.movepapierhook) host.movepapierhook(bitmaps.papierleft, bitmaps.papiertop);
    if (host.placescrollbuttonshook) host.placescrollbuttonshook();
}

} // namespace board
