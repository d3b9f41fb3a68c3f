// The geometry of the text window: where its text box and button frame go inside the window,
// the zones of its resize frame, and one step of a resize drag with its minimum sizes.
// Pure arithmetic; the window applies the results.
#pragma once

namespace board {

inline constexpr int textplacebar = 34;   // width of each place bar beside the text box
inline constexpr int textboxminimum = 36; // least height of the text box
inline constexpr int textborder = 7;      // frame border at each side of a normal window
inline constexpr int textcaption = 28;    // caption bar

struct textrect {
    int left = 0, top = 0, width = 0, height = 0;
};

// The inner layout (pixels, inside border and caption bar) of a window whose inner size is
// innerwidth x innerheight: the inner size grown to the minimum where needed, the text box
// between the place bars and the button frame under it at the right.
struct textinner {
    int width = 0, height = 0;
    textrect textbox;
    int toolframeleft = 0, toolframetop = 0;
};
textinner textinnerlayout(int innerwidth, int innerheight, int toolframewidth, int toolframeheight);

// The zone of a point of the resize frame, numbered as on a numeric keypad (1 top left,
// 5 middle, 9 bottom right), 0 outside the frame or without a grip. Frame and point in the
// frame's coordinates; grip is the grip's size.
int sizezone(int left, int top, int width, int height, int grip, double x, double y);

// The window's edges in twips.
struct textedges {
    double left = 0, top = 0, right = 0, bottom = 0;
};

// The edges during a resize drag on `zone` whose pointer is (dx, dy) pixels on the screen from
// where it was pressed, from the edges at the press: the moving edges follow the pointer but stop
// where the window would get smaller than minwidth x minheight (twips); the opposite edges stay.
// By screen positions, as the window's own origin moves with a left or top edge.
textedges resizeedges(const textedges& pressed, int zone, double dx, double dy, double minwidth, double minheight,
                      double twipsx, double twipsy);

} // namespace board
