// The set square wired to the main window.
#include "mainwindow/instrumentwiring.h"

#include <optional>

#include "board/bitmaps.h"
#include "board/input.h"
#include "board/pointers.h"
#include "board/tools.h"
#include "instruments/geo.h"
#include "instruments/geoedge.h"
#include "instruments/geoinput.h"
#include "mainwindow/geoform.h"
#include "mainwindow/panelhooks.h"
#include "mainwindow/toolframe.h"
#include "platform/widgets.h"
#include "services/hooks.h"
#include "services/windowhelpers.h"

namespace mainwindow {

namespace {
platform::PictureBox* geobox = nullptr;
bool geoplaced = false; // the first showing centres the instrument on the visible board
} // namespace

void wireinstrument(geoform& form) {
    geoform* f = &form;
    geobox = new platform::PictureBox(form.papier, 0, 0);
    geobox->name = "geo";
    geobox->setMouseTracking(true);
    geobox->hide();
    services::hookwindow(geobox, services::hookinstall, services::kindtouch);
    geoplaced = false;
    instruments::setsquare.geomode = form.geomode;
    instruments::resetgeo();
    instruments::resetgeoinput();

    instruments::host.geoshownhook = [f] {
        geobox->surface = instruments::setsquare.geo;
        geobox->setGeometry(instruments::setsquare.geoleft, instruments::setsquare.geotop, instruments::setsquare.geo.width(),
                            instruments::setsquare.geo.height());
        geobox->update();
        f->papier->update();
    };
    instruments::host.geosecondtouchhook = [](int& x, int& y) { return services::secondtouch(geobox, x, y); };
    // The set square shares the board's pointer and the pencil sprite.
    board::pointers.pointergeo = geobox;
    board::host.potinstrumenthook = [f] {
        if (!f->instrumentshown) return board::instrumentpicture{};
        return board::instrumentpicture{&instruments::setsquare.geo, geobox};
    };
    instruments::host.geopointerhook = [](int pointer) {
        switch (pointer) {
        case instruments::geopointermove: board::movepointer(); break;
        case instruments::geopointercross: board::crosspointer(); break;
        case instruments::geopointeribeam: board::ibeampointer(); break;
        default:
            if (board::host.pencilcursorhook) board::host.pencilcursorhook(1);
            break;
        }
    };
    instruments::host.geohidepothook = [] {
        if (board::host.hidepothook) board::host.hidepothook();
    };
    instruments::host.geokeyhook = [](int& keycode, int shift) { board::boardkeydown(keycode, shift); };

    // Events over the picture arrive in its own pixels; those over the rest of the board come
    // through the board's handlers, converted the same way.
    geobox->mousedown = [](int b, int s, double x, double y) { instruments::geomousedown(b, s, x, y); };
    geobox->mousemove = [](int b, int s, double x, double y) { instruments::geomousemove(b, s, x, y); };
    geobox->mouseup = [](int b, int s, double x, double y) { instruments::geomouseup(b, s, x, y); };
    board::geo.mousedown = [](int b, int s, double& x, double& y) {
        instruments::geomousedown(b, s, x, y);
        return false;
    };
    board::geo.mousemove = [](int b, int s, double& x, double& y) { instruments::geomousemove(b, s, x, y); };
    board::geo.mouseup = [](int b, int s, double& x, double& y) { instruments::geomouseup(b, s, x, y); };
    board::host.geoplacehook = [](double& left, double& top) {
        left = instruments::setsquare.geoleft;
        top = instruments::setsquare.geotop;
    };

    // A recomposed board redraws the instrument over it; the compasses' redrawing (when
    // installed before) runs when the set square is not shown.
    std::function<bool()> before = board::host.redrawinstrumenthook;
    board::host.redrawinstrumenthook = [f, before] {
        if (f->instrumentshown) {
            instruments::drawgeo(std::nullopt, std::nullopt, false);
            return true;
        }
        return before ? before() : false;
    };

    // The edge option lives in the window (saved as "tha"); strokes read their own copy.
    instruments::rim.edgeoffset = form.edgeoffset;
    instruments::resetedgesegments();
    paintthabuttonhook = [f] {
        instruments::rim.edgeoffset = f->edgeoffset;
        if (!f->panel) return;
        platform::PictureBox* b = f->panel->but[35];
        if (!b || b->surface.isnull()) return;
        instruments::paintthabutton(b->surface);
        b->refresh();
    };
    // The instrument's buttons of the sub-toolbar; every other one goes to whoever handled it
    // before.
    subtoolbarclickhook = [f, previous = subtoolbarclickhook](int index) {
        if (index == 35) {
            f->edgeoffset = !f->edgeoffset;
            if (paintthabuttonhook) paintthabuttonhook();
            return;
        }
        if (instruments::geoturnbutton(index)) return;
        if (previous) previous(index);
    };

    showinstrumenthook = [f](bool visible) {
        instruments::rim.edgeoffset = f->edgeoffset;
        if (!visible) {
            geobox->hide();
            return;
        }
        instruments::setsquare.geomode = f->geomode;
        instruments::drawgeo(std::nullopt, std::nullopt, !geoplaced);
        geoplaced = true;
        geobox->show();
        geobox->raise();
    };
}

QWidget* geoview() { return geobox; }

void unwireinstrument() {
    instruments::host.geoshownhook = nullptr;
    instruments::host.geosecondtouchhook = nullptr;
    instruments::host.geopointerhook = nullptr;
    instruments::host.geohidepothook = nullptr;
    board::host.potinstrumenthook = nullptr;
    board::pointers.pointergeo = nullptr;
    instruments::host.geokeyhook = nullptr;
    board::geo.mousedown = nullptr;
    board::geo.mousemove = nullptr;
    board::geo.mouseup = nullptr;
    board::host.geoplacehook = nullptr;
    showinstrumenthook = nullptr;
    paintthabuttonhook = nullptr;
    subtoolbarclickhook = nullptr;
    if (geobox) services::hookwindow(geobox, services::hookrestore);
    geobox = nullptr; // the board's picture owns and deletes it
}

} // namespace mainwindow
