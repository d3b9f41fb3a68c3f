#include "mainwindow/ports.h"

#include "board/bitmaps.h"
#include "boardfiles/qrencode.h"
#include "controls/buttons.h"
#include "controls/popuplists.h"
#include "mainwindow/boardinput.h"
#include "mainwindow/boardtyping.h"
#include "mainwindow/capture.h"
#include "mainwindow/colorwiring.h"
#include "mainwindow/compasseswiring.h"
#include "mainwindow/coverwiring.h"
#include "mainwindow/geoform.h"
#include "mainwindow/instrumentwiring.h"
#include "mainwindow/pointerwiring.h"
#include "mainwindow/scrollwiring.h"
#include "mainwindow/selectionwiring.h"
#include "mainwindow/toolframe.h"
#include "mainwindow/wiperwiring.h"
#include "services/numtext.h"
#include "services/textutil.h"

namespace mainwindow {

void applyports(const portset& p) {
    board::host = p.board;
    board::geo = p.geo;
    board::pass = p.pass;
    board::selbox = p.selbox;
    board::gum = p.gum;
    board::scr = p.scr;
    instruments::host = p.instruments;
    services::host = p.services;
    controls::host = p.controls;
}

windowconnection::windowconnection(geoform& form) {
    geoform* f = &form;
    portset p;
    f->input->connect(p);
    f->instrument->connect(p);
    connecttyping(form, p);
    f->compasses->connect(p);
    f->cover->connect(p);
    f->pointers->connect(p);
    f->selection->connect(p);
    f->wiper->connect(p);
    f->scrolling->connect(p);
    f->capture->connect(p);
    f->colours->connect(p);

    // Where more than one part answers, the window asks each in turn.
    // A recomposed board redraws the set square over it, else the compasses.
    p.board.redrawinstrumenthook = [f] { return f->instrument->redraw() || f->compasses->redraw(); };
    // The board scrolled: the instruments keep their place on the screen, the edge buttons
    // follow and what lies over the board is drawn again at its kept place.
    p.board.boardscrolledhook = [f](int dx, int dy) {
        f->keeptoolsplace(dx, dy);
        f->scrolling->placescrollbuttons(true);
        if (f->controller->compassesshown)
            f->compasses->draw();
        else if (f->controller->instrumentshown)
            f->instrument->show(true);
    };

    // The board's picture on the screen.
    p.board.refreshpapierhook = [f](int x, int y, int w, int h) { f->papier->update(x, y, w, h); };
    p.board.movepapierhook = [f](int left, int top) { f->papier->move(left, top); };
    // What the board and the services report to the panel.
    p.board.setoepsbuttonhook = [f] { f->controller->setoepsbutton(); };
    p.board.paperkindshownhook = [](int kind) {
        controls::popupsetindex("pap", services::value(services::numtotext(kind)));
    };
    p.services.showpencolor = [f](int colour) { f->controller->panel->colind->setfillcolor(colour); };
    p.services.startbell = [f] { f->bel->setenabled(true); };
    // The message window's QR Code symbols.
    p.controls.qrencodehook = [](const std::string& text, int level) { return boardfiles::qrencode(text, level); };
    applyports(p);
}

windowconnection::~windowconnection() { applyports(portset{}); }

} // namespace mainwindow
