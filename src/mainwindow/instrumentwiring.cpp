// The set square wired to the main window.
#include "mainwindow/instrumentwiring.h"

#include <algorithm>
#include <optional>

#include <QCursor>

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
// The hooks as this wiring found them; unwiring puts them back, so that nothing left behind
// still reaches the window.
std::function<bool()> redrawbefore;
std::function<void(int)> subtoolbarbefore;
// Each wiring has its own number: a keep-place step left behind by an earlier wiring (further
// down the chain of hooks) does nothing.
int wiring = 0;
} // namespace

void keeponboard(const geoform& form, QWidget* view, int button, double& x, double& y) {
    const boardview* b = form.papier;
    if (!b || !view || !b->confined || !button || x == services::markermove) return;
    const QPointF g = view->mapToGlobal(QPointF(x, y));
    const QRect& c = b->confinement;
    const QPointF kept(std::clamp(g.x(), double(c.left()), double(c.right())),
                       std::clamp(g.y(), double(c.top()), double(c.bottom())));
    if (kept == g) return;
    QCursor::setPos(kept.toPoint());
    const QPointF at = view->mapFromGlobal(kept);
    x = at.x();
    y = at.y();
}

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

    instruments::geoshownhook = [f] {
        geobox->surface = instruments::setsquare.geo;
        geobox->setGeometry(instruments::setsquare.geoleft, instruments::setsquare.geotop, instruments::setsquare.geo.width(),
                            instruments::setsquare.geo.height());
        geobox->update();
        f->papier->update();
        // The controls over the board (the panel, the edge buttons) are asked to paint
        // themselves, each control inside them too: when the picture changes its size, the
        // board's repaint covers them otherwise until something else repaints them.
        for (QObject* o : f->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (!w || w == f->papier || !w->isVisible()) continue;
            for (QWidget* inner : w->findChildren<QWidget*>())
                if (inner->isVisible()) inner->update();
            w->update();
        }
    };
    instruments::geosecondtouchhook = [](int& x, int& y) { return services::secondtouch(geobox, x, y); };
    // The set square shares the board's pointer and the pencil sprite.
    board::pointers.pointergeo = geobox;
    board::potinstrumenthook = [f] {
        if (!f->instrumentshown) return board::instrumentpicture{};
        return board::instrumentpicture{&instruments::setsquare.geo, geobox};
    };
    instruments::geopointerhook = [](int pointer) {
        switch (pointer) {
        case instruments::geopointermove: board::movepointer(); break;
        case instruments::geopointercross: board::crosspointer(); break;
        case instruments::geopointeribeam: board::ibeampointer(); break;
        default:
            if (board::pencilcursorhook) board::pencilcursorhook(1);
            break;
        }
    };
    instruments::geohidepothook = [] {
        if (board::hidepothook) board::hidepothook();
    };
    instruments::geokeyhook = [](int& keycode, int shift) { board::boardkeydown(keycode, shift); };

    // Events over the picture arrive in its own pixels; those over the rest of the board come
    // through the board's handlers, converted the same way.
    geobox->mousedown = [](int b, int s, double x, double y) { instruments::geomousedown(b, s, x, y); };
    geobox->mousemove = [f](int b, int s, double x, double y) {
        keeponboard(*f, geobox, b, x, y);
        instruments::geomousemove(b, s, x, y);
    };
    geobox->mouseup = [](int b, int s, double x, double y) { instruments::geomouseup(b, s, x, y); };
    board::geo.mousedown = [](int b, int s, double& x, double& y) {
        instruments::geomousedown(b, s, x, y);
        return false;
    };
    board::geo.mousemove = [](int b, int s, double& x, double& y) { instruments::geomousemove(b, s, x, y); };
    board::geo.mouseup = [](int b, int s, double& x, double& y) { instruments::geomouseup(b, s, x, y); };
    board::geoplacehook = [](double& left, double& top) {
        left = instruments::setsquare.geoleft;
        top = instruments::setsquare.geotop;
    };

    // The board moved by (dx, dy) = old place - new place: the set square keeps its place on
    // the screen (it is drawn again by whoever moved the board).
    const int mine = ++wiring;
    keeptoolsplacehook = [mine, before = keeptoolsplacehook](int dx, int dy) {
        if (before) before(dx, dy);
        if (mine != wiring || !geobox) return;
        instruments::setsquare.geoleft += dx;
        instruments::setsquare.geotop += dy;
    };

    // A recomposed board redraws the instrument over it; the compasses' redrawing (when
    // installed before) runs when the set square is not shown.
    redrawbefore = board::redrawinstrumenthook;
    board::redrawinstrumenthook = [f, before = redrawbefore] {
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
    subtoolbarbefore = subtoolbarclickhook;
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
    instruments::geoshownhook = nullptr;
    instruments::geosecondtouchhook = nullptr;
    instruments::geopointerhook = nullptr;
    instruments::geohidepothook = nullptr;
    board::potinstrumenthook = nullptr;
    board::pointers.pointergeo = nullptr;
    instruments::geokeyhook = nullptr;
    board::geo.mousedown = nullptr;
    board::geo.mousemove = nullptr;
    board::geo.mouseup = nullptr;
    board::geoplacehook = nullptr;
    showinstrumenthook = nullptr;
    paintthabuttonhook = nullptr;
    subtoolbarclickhook = subtoolbarbefore;
    board::redrawinstrumenthook = redrawbefore;
    subtoolbarbefore = nullptr;
    redrawbefore = nullptr;
    if (geobox) services::hookwindow(geobox, services::hookrestore);
    geobox = nullptr; // the board's picture owns and deletes it
    ++wiring;
}

} // namespace mainwindow
