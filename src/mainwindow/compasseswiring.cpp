#include "mainwindow/compasseswiring.h"

#include <cmath>

#include "board/bitmaps.h"
#include "board/input.h"
#include "instruments/compasses.h"
#include "mainwindow/geoform.h"
#include "mainwindow/instrumentwiring.h"
#include "mainwindow/ports.h"
#include "services/helpers.h"
#include "services/windowhelpers.h"

namespace mainwindow {

compasseswiring::compasseswiring(geoform& owner) : view(new platform::PictureBox(owner.papier, 0, 0)), form(owner) {
    view->name = "pass";
    view->hide();
    view->mousedown = [this](int button, int shift, double x, double y) {
        double bx, by;
        toboard(x, y, bx, by);
        board::boardmousedown(button, shift, bx, by);
    };
    view->mousemove = [this](int button, int shift, double x, double y) {
        keeponboard(form, view, button, x, y);
        // The same move again (the picture moved under a still pointer) is not passed on.
        if (!instruments::passmovefilter(button, shift, x, y)) return;
        double bx, by;
        toboard(x, y, bx, by);
        board::boardmousemove(button, shift, bx, by);
    };
    view->mouseup = [this](int button, int shift, double x, double y) {
        double bx, by;
        toboard(x, y, bx, by);
        board::boardmouseup(button, shift, bx, by);
        services::safefocus(form.papier);
    };
}

void compasseswiring::toboard(double x, double y, double& bx, double& by) const {
    bx = services::roundto(view->x() + x, 0);
    by = services::roundto(view->y() + y, 0);
}

void compasseswiring::connect(portset& p) {
    p.instruments.passdrawnhook = [this] {
        view->place(instruments::compasses.passleft, instruments::compasses.passtop,
                    instruments::compasses.pass.width(), instruments::compasses.pass.height());
        view->surface = instruments::compasses.pass;
        view->refresh();
    };
    p.instruments.passpointerhook = [this](int shape) {
        services::setpointer(form.papier, shape);
        services::setpointer(view, shape);
    };
    p.pass.visible = [this] { return form.controller->compassesshown; };
    p.pass.mousedown = [](int button, int shift, double& x, double& y) {
        return instruments::pasmousedown(button, shift, x, y);
    };
    p.pass.mousemove = [](int button, int shift, double& x, double& y) {
        instruments::pasmousemove(button, shift, x, y);
    };
    p.pass.mouseup = [](int button, int shift, double& x, double& y) { instruments::pasmouseup(button, shift, x, y); };
    p.board.passhandlehook = [] { return instruments::compasses.pashandle; };
}

void compasseswiring::show(bool visible) {
    if (!started) {
        started = true;
        instruments::startcompasses(std::sin(3.14159265358979 / 3), std::cos(3.14159265358979 / 3));
    }
    if (visible) instruments::drawpas(0);
    view->setVisible(visible);
}

void compasseswiring::draw() {
    if (form.controller->compassesshown) instruments::drawpas(0);
}

void compasseswiring::keepplace(int dx, int dy) {
    instruments::compasses.paspivotx += dx;
    instruments::compasses.paspivoty += dy;
}

bool compasseswiring::redraw() {
    if (!form.controller->compassesshown) return false;
    // The board under the compasses was painted anew: the picture follows, and the whole
    // board is shown again, as every redraw of what lies over it does.
    instruments::drawpas(0);
    board::refreshpapier(0, 0, board::bitmaps.papier.width(), board::bitmaps.papier.height());
    return true;
}

} // namespace mainwindow
