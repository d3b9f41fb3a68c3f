/*
 * Passes the mouse events of the paper to the board's input code and answers, through the hooks of
 * a portset, what that code asks of the window. The constructor sets the mouse handlers and the
 * arming timer; connect fills the hooks, which capture this object or the form, so both must
 * outlive their use.
 */
#include "mainwindow/boardinput.h"

#include <algorithm>

#include "board/input.h"
#include "board/polygons.h"
#include "board/tools.h"
#include "mainwindow/geoform.h"
#include "mainwindow/ports.h"
#include "mainwindow/toolframe.h"
#include "services/globals.h"
#include "services/windowhelpers.h"

namespace mainwindow {

inputwiring::inputwiring(geoform& owner) : gumstarttimer(new platform::Timer(&owner)), form(owner) {
    boardview* papier = form.papier;
    papier->mousedown = [](int button, int shift, double x, double y) { board::boardmousedown(button, shift, x, y); };
    papier->mousemove = [](int button, int shift, double x, double y) { board::boardmousemove(button, shift, x, y); };
    papier->mouseup = [](int button, int shift, double x, double y) { board::boardmouseup(button, shift, x, y); };

    gumstarttimer->name = "gumstarttimer";
    gumstarttimer->setinterval(75);
    // One shot: the first tick arms the wiper and switches the timer off, until the hook starts it
    // again.
    gumstarttimer->tick = [this] {
        board::tools.wiperarmed = true;
        gumstarttimer->setenabled(false);
    };
    services::pointercross(papier);
}

void inputwiring::connect(portset& p) {
    geoform* f = &form;
    p.board.gumstarttimerhook = [this] {
        // Off and then on, so that a delay already running starts again from zero.
        gumstarttimer->setenabled(false);
        gumstarttimer->setenabled(true);
    };
    p.board.clipmousehook = [this](bool on) { clipmouse(on); };
    p.board.hidetoolframehook = [f](bool hide) { f->controller->hidetoolframe(hide); };
    p.board.armbctimerhook = [f] { f->controller->armbctimer(); };
    p.board.focuspapierhook = [f] { services::safefocus(f->papier); };
    p.board.toolbutclickhook = [f](int index) { f->controller->toolbutclick(index); };
    p.board.subtoolbarclickhook = [f](int index) { f->controller->subtoolbarclick(index); };
    // An index outside the panel's buttons answers false instead of reading past the list.
    p.board.subtoolbarenabledhook = [f](int index) {
        return index >= 0 && std::size_t(index) < f->controller->panel->but.size() &&
               f->controller->panel->but[std::size_t(index)]->isEnabled();
    };
    p.board.askquithook = [f] { f->askquit(); };
    p.board.showpointerhook = [f] {
        f->controller->setmouse(true);
        f->controller->toolstate(13, 0);
    };
    p.board.fullpanelhook = [f] { f->controller->togglepanel(false, false); };
}

void inputwiring::clipmouse(bool on) {
    boardview* papier = form.papier;
    papier->confined = on;
    if (!on) return;
    // The part of the board that shows on the screen.
    const QPoint origin = form.mapToGlobal(QPoint(0, 0));
    // Clipped in the form's coordinates first; the form's place on the screen is added afterwards.
    // A paper at x = -200, 3000 wide, on a screen of 1920 gives l = 0 and r = 1920.
    const int l = std::max(papier->x(), 0), t = std::max(papier->y(), 0);
    const int r = std::min(papier->x() + papier->width(), services::measures.screenpixelsx);
    const int b = std::min(papier->y() + papier->height(), services::measures.screenpixelsy);
    // QRect includes both corner points, hence r - 1 and b - 1.
    papier->confinement = QRect(QPoint(l, t) + origin, QPoint(r - 1, b - 1) + origin);
    // With no part showing, the rectangle is empty and the pointer is left free.
    if (papier->confinement.isEmpty()) papier->confined = false;
}

} // namespace mainwindow
