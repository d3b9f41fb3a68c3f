// The selection box of the cut-and-paste tool: a rectangle laid over the board that first
// only marks a part of it and, once its pixels are lifted (by a drag, a turn, a flip or a
// paste), holds a floating selection until that is dropped back into the ink. This file
// keeps the box and its state, its handles, and what the board's presses, moves and releases
// do to it; the rendering, lifting and dropping of a floating selection are in floating.h,
// the clipboard in clipboard.h.
//
// Coordinates are board pixels. A parked box (no rectangle marked) lies at top -10000 with
// the size 0 x 0.
#pragma once
#include <functional>
#include "board/windowport.h"
#include <optional>
#include <string>

#include "platform/surface.h"

namespace board {

// The box: its place on the board and its picture, which is what it shows (the board under
// it while it only marks a rectangle, the preview of the floating selection otherwise, with
// the handles blended over either). A box may be 0 pixels wide and still have a height.
struct selectionbox {
    platform::Surface picture;
    int left = 0, top = -10000;
    bool visible = false;
    int width() const { return w; }
    int height() const { return h; }
    // Gives the box and its picture a new size (pixels kept at the top left).
    void size(int width, int height) {
        w = width > 0 ? width : 0;
        h = height > 0 ? height : 0;
        picture.resize(w, h);
    }

private:
    int w = 0, h = 0;
};

void defaultselectionoptions();

struct selectionstate {
    selectionbox selboxpicture;
    bool floating = false;  // the box holds lifted or pasted pixels not yet dropped
    int seldc = 0;          // pooled: those pixels untransformed, at their own size
    int selangle = 0;       // pending turn in whole degrees 0..359, clockwise on the screen
    bool selfliph = false;  // pending mirror left-right
    bool selflipv = false;  // pending mirror top-bottom
    std::string selcommand; // the next step: "d" and signed degrees, "fh", "fv" or "q"
    // The four options of the selection, set at every start and never saved.
    bool pastetransparent = true; // the ink under and around the selection stays visible
    bool movingiscopying = false; // dragging a marked box lifts a copy, the ink stays
    bool keepaspect = true;       // a pasted picture keeps its proportions in the box
    bool copypaper = false;       // cut and copy take the paper with the ink
    // The press that began the drag under way.
    double selpressx = 0, selpressy = 0;
    int selleft0 = 0, seltop0 = 0, selwidth0 = 0, selheight0 = 0; // the box at the press
    int selpresshandle = 0;                                       // the handle zone under the press
    bool clipbitmap = false;                                      // the clipboard held a picture at the press
    // The box's picture holds the preview just composed for its next place and size
    // (composepreview); setselbox shows it once instead of composing again.
    bool previewready = false;
};
inline selectionstate sel;

void setcutpastebuttons(const std::string& mask);
void setflipbuttons(bool on);

// The handle zone of the box under a board point, laid out like a telephone keypad:
// 1 top-left, 2 top, 3 top-right, 4 left, 5 inside, 6 right, 7 bottom-left, 8 bottom,
// 9 bottom-right; 0 off the box, and everywhere when a tenth of the box's width or height
// (last pixel minus first) rounds to 0.
int selhandle(double x, double y);
// Blends the handle bands, a tenth of the box wide along each edge, over the box's picture.
void drawhandles();

// Places, sizes and shows the box; an absent value keeps the place or the size. A floating
// box shows the preview (composed afresh unless the caller has just composed it);
// a marking box shows the board beneath it and sets the rotate and flip buttons by its size.
// how: blend the handles over it.
void setselbox(std::optional<int> x, std::optional<int> y, std::optional<int> ww, std::optional<int> hh, bool how);
// Frees the lifted pixels, parks the box (its visibility stays), disables cut, copy and paste
// and the rotate and flip buttons, and forgets the turn and the mirrors. `floating` stays.
void freeselection();
// The box shown with the cut-and-paste tool or hidden with any other (a floating selection
// is dropped first); hidden it is parked and its pixels freed.
void showselectionbox(bool show);
// "all": the whole board marked, with cut and copy on and paste as the clipboard allows.
void selectall();

// The board's press, move and release while the box shows.
void selmousedown(int button, int shift, double& x, double& y);
void selmousemove(int button, int shift, double& x, double& y);
void selmouseup(int button, int shift, double& x, double& y);

} // namespace board
