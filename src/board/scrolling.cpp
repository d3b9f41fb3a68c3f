#include "board/scrolling.h"

#include "board/bitmaps.h"
#include "services/globals.h"

namespace board {

bool boardbeyond(int direction) {
    switch (direction) {
    case 0: return bitmaps.papierleft < 0;
    case 1: return bitmaps.papiertop > bitmaps.windowheight - services::measures.boardheight;
    case 2: return bitmaps.papierleft > bitmaps.windowwidth - services::measures.boardwidth;
    case 3: return bitmaps.papiertop < 0;
    default: return false;
    }
}

std::string edgebuttonmask(bool show, bool panelshown) {
    std::string mask(4, '0');
    if (!show || !panelshown) return mask;
    for (int i = 0; i < 4; ++i)
        if (boardbeyond(i)) mask[std::size_t(i)] = '1';
    return mask;
}

bool insiderectangle(int x, int y, int left, int top, int width, int height) {
    return x >= left && y >= top && x < left + width && y < top + height;
}

} // namespace board
