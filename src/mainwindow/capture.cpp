#include "mainwindow/capture.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTime>

#include "board/bitmaps.h"
#include "board/capture.h"
#include "board/clipboard.h"
#include "board/drawhelpers.h"
#include "board/input.h"
#include "board/selection.h"
#include "controls/message.h"
#include "mainwindow/geoform.h"
#include "mainwindow/ports.h"
#include "platform/blits.h"
#include "services/langtext.h"
#include "services/windowhelpers.h"

namespace mainwindow {

namespace {

geoform* captureform = nullptr;

QImage photograph() {
    if (desktopgrabhook) return desktopgrabhook();
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(0).toImage() : QImage();
}

void hideband() {
    desktopcapture.dtbox->hide();
    desktopcapture.dtbox->place(0, 0, 0, 0);
}

void scrmousedown(int, int, double x, double y) { desktopcapture.capturestart = QPoint(int(x), int(y)); }

void scrmousemove(int button, int, double x, double y) {
    const QRect band = button ? board::captureband(desktopcapture.capturestart, QPoint(int(x), int(y))) : QRect();
    if (band.isEmpty()) {
        hideband();
        return;
    }
    desktopcapture.dtbox->place(band.x(), band.y(), band.width(), band.height());
    platform::bitblt(desktopcapture.dtbox->surface, 0, 0, band.width(), band.height(), desktopcapture.scr->surface, band.x(), band.y());
    board::invertframe(desktopcapture.dtbox->surface, 0);
    desktopcapture.dtbox->show();
    desktopcapture.dtbox->refresh();
    desktopcapture.scr->refresh();
}

void scrmouseup(int, int, double, double) {
    if (desktopcapture.dtbox->isHidden()) return; // no band: the image stays for another drag
    const int w = desktopcapture.dtbox->width(), h = desktopcapture.dtbox->height();
    platform::Surface& ld = board::bitmaps.ldpic;
    ld.backcolor = platform::white;
    ld.resize(w, h);
    ld.cls();
    platform::bitblt(ld, 0, 0, w, h, desktopcapture.scr->surface, desktopcapture.dtbox->x(), desktopcapture.dtbox->y());
    hideband();
    desktopcapture.scr->hide();
    desktopcapture.scr->place(0, 0, 0, 0);
    board::setclipboardpicture(ld);
    ld.resize(0, 0);
    if (captureform) {
        captureform->controller->armbctimer();
        services::safefocus(captureform->papier);
    }
}

} // namespace

void wirecapture(geoform* form) {
    captureform = form;
    desktopcapture.scr = new platform::PictureBox(form, 0, 0);
    desktopcapture.scr->name = "scr";
    desktopcapture.scr->hide();
    services::pointercross(desktopcapture.scr);
    desktopcapture.dtbox = new platform::PictureBox(desktopcapture.scr, 0, 0);
    desktopcapture.dtbox->name = "dtbox";
    desktopcapture.dtbox->setEnabled(false);
    desktopcapture.dtbox->setAttribute(Qt::WA_TransparentForMouseEvents);
    desktopcapture.dtbox->hide();
    desktopcapture.scr->mousedown = scrmousedown;
    desktopcapture.scr->mousemove = scrmousemove;
    desktopcapture.scr->mouseup = scrmouseup;
}

void connectcapture(portset& p) {
    p.scr.visible = [] { return desktopcapture.scr && !desktopcapture.scr->isHidden(); };
    p.board.grabdesktophook = [] { grabdesktop(); };
}

void unwirecapture() {
    desktopcapture.scr = desktopcapture.dtbox = nullptr;
    captureform = nullptr;
}

void grabdesktop() {
    geoform* form = captureform;
    if (!form || !desktopcapture.scr) return;
    // Input cannot reach a hidden window; nothing else needs blocking here.
    const int sw = form->width(), sh = form->height();
    desktopcapture.scr->place(0, 0, sw, sh);
    form->controller->hidetoolframe(false);
    form->hide();
    // The window must be gone from the screen before the photograph.
    const double t0 = QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
    while (!board::waitover(t0, QTime::currentTime().msecsSinceStartOfDay() / 1000.0, desktopcapture.capturewait))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const QImage desktop = photograph().convertToFormat(QImage::Format_RGB32);
    const double r = board::desktopscale(sw, sh, [&](int x, int y) {
        return x >= 0 && y >= 0 && x < desktop.width() && y < desktop.height();
    });
    platform::Surface shot(desktop.width(), desktop.height(), platform::black);
    if (!desktop.isNull()) shot.image() = desktop;
    desktopcapture.scr->surface.fill(platform::black);
    platform::stretchblt(desktopcapture.scr->surface, 0, 0, sw, sh, shot, 0, 0, r * sw, r * sh, platform::stretchhalftone);
    hideband();
    desktopcapture.scr->show();
    desktopcapture.scr->raise();
    form->show();
    if (capturewarninghook) capturewarninghook();
    else controls::showmessage(services::langtext(60), 0, "");
}

} // namespace mainwindow
