// The edge scroll buttons of the main window: four triangular arrow buttons at the middles of
// the window's edges that move a board larger than the window while they are held, one step
// of 10 pixels every 25 ms, and disappear where the board reaches no further.
#include <cmath>

#include "board/input.h"
#include "board/scrolling.h"
#include "board/bitmaps.h"
#include "board/wiper.h"
#include "controls/captionbuttons.h"
#include "mainwindow/geoform.h"
#include "mainwindow/ports.h"
#include "mainwindow/scrollwiring.h"
#include "mainwindow/toolframe.h"
#include "services/windowhelpers.h"

namespace mainwindow {

scrollwiring::scrollwiring(geoform& owner) : sctimer(new platform::Timer(&owner)), form(owner) {
    sctimer->name = "sctimer";
    sctimer->setinterval(board::sctimerinterval);
    for (int i = 0; i < 4; ++i) {
        auto* b = new platform::PictureBox(&form, board::edgebuttonsize, board::edgebuttonsize);
        b->name = "sbut";
        b->index = i;
        // The index is also the direction the arrow points and the board is scrolled.
        controls::arrowbutton(b, i, false);
        b->hide();
        b->mousedown = [this, b, i](int, int, double, double) {
            controls::arrowbutton(b, i, true);
            board::input.scrolldirection = i;
            sctimer->setenabled(true);
        };
        b->mouseup = [this, b, i](int, int, double, double) {
            controls::arrowbutton(b, i, false);
            sctimer->setenabled(false);
            services::safefocus(form.papier);
        };
        b->mousemove = [](int, int, double, double) { board::gumweg(); };
        sbut[std::size_t(i)] = b;
    }
    sctimer->tick = [this] {
        board::scrollpapier(board::edgescrollstep);
        // The step that reaches the edge hides the button, and the repeat ends with it. A
        // hidden button gets no release, so it is given its normal look here.
        const int d = board::input.scrolldirection;
        if (d < 0 || d > 3 || sbut[std::size_t(d)]->isHidden()) {
            sctimer->setenabled(false);
            if (d >= 0 && d <= 3) controls::arrowbutton(sbut[std::size_t(d)], d, false);
        }
    };
}

void scrollwiring::connect(portset& p) {
    p.board.placescrollbuttonshook = [this] { placescrollbuttons(true); };
}

void scrollwiring::placeedgebuttons() {
    const int w = form.width(), h = form.height();
    const auto half = [](int n) { return int(std::lround(n / 2.0)); };
    platform::PictureBox* left = sbut[0];
    platform::PictureBox* down = sbut[1];
    left->move(0, half(h - left->height()));
    sbut[2]->move(w - sbut[2]->width(), left->y());
    down->move(half(w - down->width()), h - down->height());
    sbut[3]->move(down->x(), 0);
}

void scrollwiring::placescrollbuttons(bool show) {
    placeedgebuttons();
    const std::string mask = board::edgebuttonmask(show, !form.controller->panel->isHidden());
    for (std::size_t i = 0; i < 4; ++i) {
        const bool shown = mask[i] == '1';
        sbut[i]->setVisible(shown);
        if (shown) sbut[i]->raise();
    }
}

} // namespace mainwindow
