/*
 * Works out the text window's inner layout, the zone under a point of its resize frame and the
 * edges during a resize drag; textform passes in sizes and positions and applies the results to
 * the widgets.
 */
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
    // Where two grips overlap in a narrow frame, the left column wins. Width 100, grip 10 and x =
    // 89 give column 2, which in the middle row is zone 6.
    const int column = x <= left + grip ? 0 : x >= right - grip ? 2 : 1;
    const int row = y <= top + grip ? 0 : y >= bottom - grip ? 2 : 1;
    return 1 + column + 3 * row;
}

textedges resizeedges(const textedges& pressed, int zone, double dx, double dy, double minwidth, double minheight,
                      double twipsx, double twipsy) {
    // Whole pixels: an edge and the window's size rounded apart would move the opposite edge.
    const double movex = twipsx * roundto(dx, 0), movey = twipsy * roundto(dy, 0);
    textedges e = pressed;
    // The limit counts from the opposite edge: with left 0, right 3000 and minwidth 2000, a move
    // of 1500 stops left at 1000.
    if (zone == 1 || zone == 4 || zone == 7) e.left = std::min(pressed.left + movex, pressed.right - minwidth);
    if (zone == 3 || zone == 6 || zone == 9) e.right = std::max(pressed.right + movex, pressed.left + minwidth);
    if (zone == 1 || zone == 2 || zone == 3) e.top = std::min(pressed.top + movey, pressed.bottom - minheight);
    if (zone == 7 || zone == 8 || zone == 9) e.bottom = std::max(pressed.bottom + movey, pressed.top + minheight);
    return e;
}

} // namespace board
