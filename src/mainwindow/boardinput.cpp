// The board's input wired to the main window: the board's mouse and key handlers, the
// receivers that may lie over the board (they take the input even while they have nothing
// to do with it yet), and what the handlers ask of the window: the pointer kept on the
// board while a button is held, the control panel stepping aside, the pointer shapes, the
// panel's keys and the scroll of the board.
#include <algorithm>

#include "board/input.h"
#include "board/polygons.h"
#include "board/tools.h"
#include "mainwindow/geoform.h"
#include "mainwindow/panelhooks.h"
#include "mainwindow/selectionwiring.h"
#include "mainwindow/toolframe.h"
#include "services/globals.h"
#include "services/windowhelpers.h"

namespace mainwindow {

void geoform::installboardinput() {
    papier->mousedown = [](int button, int shift, double x, double y) { board::boardmousedown(button, shift, x, y); };
    papier->mousemove = [](int button, int shift, double x, double y) { board::boardmousemove(button, shift, x, y); };
    papier->mouseup = [](int button, int shift, double x, double y) { board::boardmouseup(button, shift, x, y); };

    // What lies over the board takes its input while its tool is chosen.
    board::geo.visible = [this] { return instrumentshown; };
    board::pass.visible = [this] { return compassesshown; };
    board::selbox.visible = [this] { return selectionshown; };
    board::gum.visible = [this] { return wipershown; };

    gumstarttimer = new platform::Timer(this);
    gumstarttimer->name = "gumstarttimer";
    gumstarttimer->setinterval(75);
    gumstarttimer->tick = [this] {
        board::tools.wiperarmed = true;
        gumstarttimer->setenabled(false);
    };
    board::host.gumstarttimerhook = [this] {
        gumstarttimer->setenabled(false);
        gumstarttimer->setenabled(true);
    };

    board::host.clipmousehook = [this](bool on) { clipmouse(on); };
    board::host.hidetoolframehook = [this](bool hide) { hidetoolframe(hide); };
    board::host.armbctimerhook = [this] { armbctimer(); };
    board::host.focuspapierhook = [this] { services::safefocus(papier); };
    board::host.toolbutclickhook = [this](int index) { toolbutclick(index); };
    board::host.subtoolbarclickhook = [this](int index) { subtoolbarclick(index); };
    board::host.subtoolbarenabledhook = [this](int index) {
        return index >= 0 && std::size_t(index) < panel->but.size() && panel->but[std::size_t(index)]->isEnabled();
    };
    board::host.askquithook = [this] { askquit(); };
    board::host.showpointerhook = [this] {
        setmouse(true);
        toolstate(13, 0);
    };
    board::host.fullpanelhook = [this] { togglepanel(false, false); };
    board::host.floatinghook = [] { return floatinghook && floatinghook(); };
    board::host.boardscrolledhook = [this](int dx, int dy) {
        if (keeptoolsplacehook) keeptoolsplacehook(dx, dy);
        if (placescrollbuttonshook) placescrollbuttonshook(true);
        if (compassesshown && drawpashook) drawpashook();
    };
    board::host.crosscphook = [this] { services::pointercross(papier); };
    board::host.customphook = [this] { services::pointercustom(papier); };
    clearpointshook = [] { board::clearpoints(); };
    services::pointercross(papier);
    wirewiper();
    wirescrolling();
    installselection(this);
}

void geoform::uninstallboardinput() {
    uninstallselection();
    for (board::boardoverlay* o : {&board::geo, &board::pass, &board::selbox, &board::gum}) o->visible = nullptr;
    board::host.gumstarttimerhook = nullptr;
    board::host.clipmousehook = nullptr;
    board::host.hidetoolframehook = nullptr;
    board::host.armbctimerhook = nullptr;
    board::host.focuspapierhook = nullptr;
    board::host.toolbutclickhook = nullptr;
    board::host.subtoolbarclickhook = nullptr;
    board::host.subtoolbarenabledhook = nullptr;
    board::host.askquithook = nullptr;
    board::host.showpointerhook = nullptr;
    board::host.fullpanelhook = nullptr;
    board::host.floatinghook = nullptr;
    board::host.boardscrolledhook = nullptr;
    board::host.crosscphook = nullptr;
    board::host.customphook = nullptr;
    board::host.pencilcursorhook = nullptr;
    clearpointshook = nullptr;
    unwirewiper();
    unwirescrolling();
}

void geoform::clipmouse(bool on) {
    papier->confined = on;
    if (!on) return;
    // The part of the board that shows on the screen.
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    const int l = std::max(papier->x(), 0), t = std::max(papier->y(), 0);
    const int r = std::min(papier->x() + papier->width(), services::measures.screenpixelsx);
    const int b = std::min(papier->y() + papier->height(), services::measures.screenpixelsy);
    papier->confinement = QRect(QPoint(l, t) + origin, QPoint(r - 1, b - 1) + origin);
    if (papier->confinement.isEmpty()) papier->confined = false;
}

} // namespace mainwindow
