#include "board/textsizing.h"

#include <algorithm>

#include "services/helpers.h"

namespace board {

using services::roundto;

textinner textinnerlayout(int innerwidth, int innerheight, int toolframewidth, int toolframeheight) {
    textinner r;
    r.width = std::max(innerwidth, toolframewidth + 2 * textplacebar);
    r.height = std::max(innerheight, textboxminimum + toolframeheight);
    r.textbox = {textplacebar, 0, r.width - 2 * textplacebar, r.height - toolframeheight};
    r.toolframeleft = r.width - toolframewidth - textplacebar;
    r.toolframetop = r.textbox.height;
    return r;
}

int sizezone(int left, int top, int width, int height, int grip, double x, double y) {
    const int right = left + width - 1, bottom = top + height - 1;
    if (grip <= 0 || x < left || x > right || y < top || y > bottom) return 0;
    const int column = x <= left + grip ? 0 : x >= right - grip ? 2 : 1;
    const int row = y <= top + grip ? 0 : y >= bottom - grip ? 2 : 1;
    return 1 + column + 3 * row;
}

textedges resizeedges(textedges e, int zone, double x, double y, double& startx, double& starty, double minwidth,
                      double minheight, double twipsx, double twipsy) {
    if (zone == 1 || zone == 4 || zone == 7) {
        x = std::min(x, startx + roundto(((e.right - minwidth) - e.left) / twipsx, 0));
        e.left += twipsx * (x - startx);
    }
    if (zone == 3 || zone == 6 || zone == 9) {
        x = std::max(x, startx + roundto((e.left + minwidth - e.right) / twipsx, 0));
        e.right += twipsx * (x - startx);
        startx = x;
    }
    if (zone == 1 || zone == 2 || zone == 3) {
        y = std::min(y, starty + roundto(((e.bottom - minheight) - e.top) / twipsy, 0));
        e.top += twipsy * (y - starty);
    }
    if (zone == 7 || zone == 8 || zone == 9) {
        y = std::max(y, starty + roundto((e.top + minheight - e.bottom) / twipsy, 0));
        e.bottom += twipsy * (y - starty);
        starty = y;
    }
    return e;
}

} // namespace board
