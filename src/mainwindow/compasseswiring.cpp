#include "mainwindow/compasseswiring.h"

#include <cmath>

#include "board/bitmaps.h"
#include "board/input.h"
#include "instruments/compasses.h"
#include "mainwindow/geoform.h"
#include "mainwindow/panelhooks.h"
#include "services/helpers.h"
#include "services/windowhelpers.h"

namespace mainwindow {

namespace {
std::function<bool()> redrawbefore;            // the board's redraw hook as found
std::function<void(int, int)> keepplacebefore; // the keep-place hook as found
bool started = false;

// A point of the compasses' picture in board pixels.
void toboard(double x, double y, double& bx, double& by) {
    bx = services::roundto(passview->x() + x, 0);
    by = services::roundto(passview->y() + y, 0);
}
} // namespace

void installcompasses(geoform* form) {
    started = false;
    passview = new platform::PictureBox(form->papier, 0, 0);
    passview->name = "pass";
    passview->hide();
    passview->mousedown = [](int button, int shift, double x, double y) {
        double bx, by;
        toboard(x, y, bx, by);
        board::boardmousedown(button, shift, bx, by);
    };
    passview->mousemove = [](int button, int shift, double x, double y) {
        // The same move again (the picture moved under a still pointer) is not passed on.
        if (!instruments::passmovefilter(button, shift, x, y)) return;
        double bx, by;
        toboard(x, y, bx, by);
        board::boardmousemove(button, shift, bx, by);
    };
    passview->mouseup = [form](int button, int shift, double x, double y) {
        double bx, by;
        toboard(x, y, bx, by);
        board::boardmouseup(button, shift, bx, by);
        services::safefocus(form->papier);
    };

    instruments::host.passdrawnhook = [] {
        passview->place(instruments::compasses.passleft, instruments::compasses.passtop, instruments::compasses.pass.width(),
                        instruments::compasses.pass.height());
        passview->surface = instruments::compasses.pass;
        passview->refresh();
    };
    instruments::host.passpointerhook = [form](int shape) {
        services::setpointer(form->papier, shape);
        services::setpointer(passview, shape);
    };
    board::pass.mousedown = [](int button, int shift, double& x, double& y) {
        return instruments::pasmousedown(button, shift, x, y);
    };
    board::pass.mousemove = [](int button, int shift, double& x, double& y) {
        instruments::pasmousemove(button, shift, x, y);
    };
    board::pass.mouseup = [](int button, int shift, double& x, double& y) {
        instruments::pasmouseup(button, shift, x, y);
    };
    board::host.passhandlehook = [] { return instruments::compasses.pashandle; };

    showcompasseshook = [](bool visible) {
        // The first call comes from the start-up once the board has its size: the compasses
        // then take their start place in the middle of the visible board.
        if (!started) {
            started = true;
            instruments::startcompasses(std::sin(3.14159265358979 / 3), std::cos(3.14159265358979 / 3));
        }
        if (visible) instruments::drawpas(0);
        passview->setVisible(visible);
    };
    drawpashook = [form] {
        if (form->compassesshown) instruments::drawpas(0);
    };
    // The board moved by (dx, dy) = old place - new place: the compasses keep their place on
    // the screen.
    keepplacebefore = keeptoolsplacehook;
    keeptoolsplacehook = [](int dx, int dy) {
        if (keepplacebefore) keepplacebefore(dx, dy);
        instruments::compasses.paspivotx += dx;
        instruments::compasses.paspivoty += dy;
    };
    redrawbefore = board::host.redrawinstrumenthook;
    board::host.redrawinstrumenthook = [form] {
        if (redrawbefore && redrawbefore()) return true;
        if (!form->compassesshown) return false;
        // The board under the compasses was painted anew: the picture follows, and the whole
        // board is shown again, as every redraw of what lies over it does.
        instruments::drawpas(0);
        board::refreshpapier(0, 0, board::bitmaps.papier.width(), board::bitmaps.papier.height());
        return true;
    };
}

void uninstallcompasses() {
    board::pass.mousedown = nullptr;
    board::pass.mousemove = nullptr;
    board::pass.mouseup = nullptr;
    board::host.passhandlehook = nullptr;
    instruments::host.passdrawnhook = nullptr;
    instruments::host.passpointerhook = nullptr;
    showcompasseshook = nullptr;
    drawpashook = nullptr;
    keeptoolsplacehook = keepplacebefore;
    board::host.redrawinstrumenthook = redrawbefore;
    keepplacebefore = nullptr;
    redrawbefore = nullptr;
    passview = nullptr;
}

} // namespace mainwindow
