#include "board/stamp.h"

#include "board/bitmaps.h"
#include "board/pool.h"
#include "board/undo.h"
#include "platform/blits.h"

namespace board {

void tilepattern(platform::Surface& target, int x, int y) {
    const platform::Surface& tile = pooled(stamping.rastertile);
    const int tw = tile.width(), th = tile.height();
    if (tw <= 0 || th <= 0 || target.isnull()) return;
    const int W = target.width(), H = target.height();
    // The remainder keeps the sign of -x: x = 7 starts at -1, x = -7 at 1.
    for (int row = (-y) % 6; row <= H; row += th)
        for (int col = (-x) % 6; col <= W; col += tw)
            platform::bitblt(target, col, row, tw, th, tile, 0, 0, platform::blitpaint);
}

void stamponboard(const platform::Surface& picture, int x, int y) {
    stamping.stamppoint = {x, y};
    const int w = picture.width(), h = picture.height();
    oepsq(x, y, false);
    oepsq(x + w - 1, y + h - 1, false);
    int dc = 0;
    dcpoolop(poolnew, dc, w, h, platform::white);
    platform::Surface& stamp = pooled(dc);
    platform::bitblt(stamp, 0, 0, w, h, picture, 0, 0);
    if (bitmaps.drws & 1) tilepattern(stamp, x, y);
    if (bitmaps.drws > 1) platform::transparentblit(stamp, 0, 0, w, h, bitmaps.zonderruitjes, x, y, platform::white);
    platform::transparentblit(bitmaps.zonderruitjes, x, y, w, h, stamp, 0, 0, platform::white);
    platform::transparentblit(bitmaps.papier, x, y, w, h, stamp, 0, 0, platform::white);
    refreshpapier(x, y, w, h);
    dcpoolop(poolfree, dc);
    if (stamping.groupdepth == 0) undo.undotaken = false;
}

stampgroup::~stampgroup() {
    if (--stamping.groupdepth == 0) undo.undotaken = false;
}

void stamponboard(platform::PictureBox* picture) {
    if (!picture || !stamping.boardwidget) return;
    // The picture's top left corner in the board's own pixels, through the screen.
    const QPoint at = stamping.boardwidget->mapFromGlobal(picture->mapToGlobal(QPoint(0, 0)));
    platform::Surface shown(picture->width(), picture->height());
    platform::bitblt(shown, 0, 0, picture->width(), picture->height(), picture->surface, 0, 0);
    stamponboard(shown, at.x(), at.y());
}

} // namespace board
