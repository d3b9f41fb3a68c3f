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
#include "mainwindow/ports.h"
#include "mainwindow/toolframe.h"
#include "platform/widgets.h"
#include "services/hooks.h"
#include "services/windowhelpers.h"

namespace mainwindow {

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

instrumentwiring::instrumentwiring(geoform& owner) : form(owner) {
    geobox = new platform::PictureBox(form.papier, 0, 0);
    geobox->name = "geo";
    geobox->setMouseTracking(true);
    geobox->hide();
    services::hookwindow(geobox, services::hookinstall, services::kindtouch);
    // A new window starts with the triangle, its strokes on the edge; the settings read at the
    // start choose otherwise.
    instruments::setsquare.geomode = 0;
    instruments::rim.edgeoffset = false;
    instruments::resetgeo();
    instruments::resetgeoinput();
    instruments::resetedgesegments();
    // The set square shares the board's pointer and the pencil sprite.
    board::pointers.pointergeo = geobox;

    // Events over the picture arrive in its own pixels.
    geobox->mousedown = [](int b, int s, double x, double y) { instruments::geomousedown(b, s, x, y); };
    geobox->mousemove = [this](int b, int s, double x, double y) {
        keeponboard(form, geobox, b, x, y);
        instruments::geomousemove(b, s, x, y);
    };
    geobox->mouseup = [](int b, int s, double x, double y) { instruments::geomouseup(b, s, x, y); };
}

instrumentwiring::~instrumentwiring() {
    board::pointers.pointergeo = nullptr;
    services::hookwindow(geobox, services::hookrestore);
    // The board's picture owns the box and deletes it.
}

void instrumentwiring::connect(portset& p) {
    p.instruments.geoshownhook = [this] {
        geobox->surface = instruments::setsquare.geo;
        geobox->setGeometry(instruments::setsquare.geoleft, instruments::setsquare.geotop,
                            instruments::setsquare.geo.width(), instruments::setsquare.geo.height());
        geobox->update();
        form.papier->update();
        // The controls over the board (the panel, the edge buttons) are asked to paint
        // themselves, each control inside them too: when the picture changes its size, the
        // board's repaint covers them otherwise until something else repaints them.
        for (QObject* o : form.children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (!w || w == form.papier || !w->isVisible()) continue;
            for (QWidget* inner : w->findChildren<QWidget*>())
                if (inner->isVisible()) inner->update();
            w->update();
        }
    };
    p.instruments.geosecondtouchhook = [this](int& x, int& y) { return services::secondtouch(geobox, x, y); };
    p.instruments.geopointerhook = [](int pointer) {
        switch (pointer) {
        case instruments::geopointermove: board::movepointer(); break;
        case instruments::geopointercross: board::crosspointer(); break;
        case instruments::geopointeribeam: board::ibeampointer(); break;
        default:
            if (board::host.pencilcursorhook) board::host.pencilcursorhook(1);
            break;
        }
    };
    p.instruments.geohidepothook = [] {
        if (board::host.hidepothook) board::host.hidepothook();
    };
    p.instruments.geokeyhook = [](int& keycode, int shift) { board::boardkeydown(keycode, shift); };

    p.board.potinstrumenthook = [this] {
        if (!form.controller->instrumentshown) return board::instrumentpicture{};
        return board::instrumentpicture{&instruments::setsquare.geo, geobox};
    };
    p.board.geoplacehook = [](double& left, double& top) {
        left = instruments::setsquare.geoleft;
        top = instruments::setsquare.geotop;
    };
    // Events over the rest of the board come through the board's handlers, converted to the
    // picture's pixels.
    p.geo.visible = [this] { return form.controller->instrumentshown; };
    p.geo.mousedown = [](int b, int s, double& x, double& y) {
        instruments::geomousedown(b, s, x, y);
        return false;
    };
    p.geo.mousemove = [](int b, int s, double& x, double& y) { instruments::geomousemove(b, s, x, y); };
    p.geo.mouseup = [](int b, int s, double& x, double& y) { instruments::geomouseup(b, s, x, y); };
}

QWidget* instrumentwiring::view() const { return geobox; }

bool instrumentwiring::redraw() {
    if (!form.controller->instrumentshown) return false;
    instruments::drawgeo(std::nullopt, std::nullopt, false);
    return true;
}

void instrumentwiring::paintedgebutton() {
    if (!form.controller->panel) return;
    platform::PictureBox* b = form.controller->panel->but[35];
    if (!b || b->surface.isnull()) return;
    instruments::paintthabutton(b->surface);
    b->refresh();
}

void instrumentwiring::keepplace(int dx, int dy) {
    instruments::setsquare.geoleft += dx;
    instruments::setsquare.geotop += dy;
}

bool instrumentwiring::subtoolbarclick(int index) {
    if (index == 35) {
        instruments::rim.edgeoffset = !instruments::rim.edgeoffset;
        paintedgebutton();
        return true;
    }
    return instruments::geoturnbutton(index);
}

void instrumentwiring::show(bool visible) {
    if (!visible) {
        geobox->hide();
        return;
    }
    instruments::drawgeo(std::nullopt, std::nullopt, !geoplaced);
    geoplaced = true;
    geobox->show();
    geobox->raise();
}

} // namespace mainwindow
