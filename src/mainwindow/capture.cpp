/*
 * Takes a picture of the desktop and lets the user drag out a part of it for the clipboard.
 * grabdesktop hides the form, photographs the screen and shows the result in scr, which covers the
 * form; the drag then moves dtbox over it, and releasing the button copies the band and puts scr
 * away. Whether dtbox is hidden is the shared sign that no usable band exists.
 */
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
#include "platform/system.h"
#include "services/langtext.h"
#include "services/windowhelpers.h"

namespace mainwindow {

namespace {

QImage photograph() { return platform::os.grabdesktop(); }

} // namespace

capturewiring::capturewiring(geoform& owner)
    : scr(new platform::PictureBox(&owner, 0, 0)), dtbox(new platform::PictureBox(scr, 0, 0)), form(owner) {
    scr->name = "scr";
    scr->hide();
    services::pointercross(scr);
    dtbox->name = "dtbox";
    dtbox->setEnabled(false);
    // The band lies under the pointer during a drag; the mouse events must pass through it to scr.
    dtbox->setAttribute(Qt::WA_TransparentForMouseEvents);
    dtbox->hide();
    scr->mousedown = [this](int, int, double x, double y) { capturestart = QPoint(int(x), int(y)); };
    scr->mousemove = [this](int button, int, double x, double y) { scrmousemove(button, x, y); };
    scr->mouseup = [this](int, int, double, double) { scrmouseup(); };
}

void capturewiring::connect(portset& p) {
    // isHidden tells the box's own state, where isVisible would also be false whenever the form
    // itself is hidden.
    p.scr.visible = [this] { return !scr->isHidden(); };
    p.board.grabdesktophook = [this] { grabdesktop(); };
}

void capturewiring::hideband() {
    dtbox->hide();
    dtbox->place(0, 0, 0, 0);
}

void capturewiring::scrmousemove(int button, double x, double y) {
    // A move with no button held gives an empty band, which hides the frame.
    const QRect band = button ? board::captureband(capturestart, QPoint(int(x), int(y))) : QRect();
    if (band.isEmpty()) {
        hideband();
        return;
    }
    dtbox->place(band.x(), band.y(), band.width(), band.height());
    // The frame is inverted on dtbox's own copy of the pixels, so the picture in scr stays
    // unmarked.
    platform::bitblt(dtbox->surface, 0, 0, band.width(), band.height(), scr->surface, band.x(), band.y());
    board::invertframe(dtbox->surface, 0);
    dtbox->show();
    dtbox->refresh();
    scr->refresh();
}

void capturewiring::scrmouseup() {
    if (dtbox->isHidden()) return; // no band: the image stays for another drag
    const int w = dtbox->width(), h = dtbox->height();
    platform::Surface& ld = board::bitmaps.ldpic;
    ld.backcolor = platform::white;
    ld.resize(w, h);
    ld.cls();
    // Copied from scr, not from dtbox, to keep the inverted frame out of the result. The band's
    // position is read here, so hideband, which zeroes it, has to come later.
    platform::bitblt(ld, 0, 0, w, h, scr->surface, dtbox->x(), dtbox->y());
    hideband();
    scr->hide();
    scr->place(0, 0, 0, 0);
    board::setclipboardpicture(ld);
    ld.resize(0, 0);
    form.controller->armbctimer();
    services::safefocus(form.papier);
}

void capturewiring::grabdesktop() {
    // Input cannot reach a hidden window; nothing else needs blocking here.
    const int sw = form.width(), sh = form.height();
    scr->place(0, 0, sw, sh);
    form.controller->hidetoolframe(false);
    form.hide();
    // The window must be gone from the screen before the photograph.
    const double t0 = QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
    // Events are handled during the wait, at most about 20 ms a turn, so that the hiding gets
    // carried out.
    while (!board::waitover(t0, QTime::currentTime().msecsSinceStartOfDay() / 1000.0, capturewait))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const QImage desktop = photograph().convertToFormat(QImage::Format_RGB32);
    // The test tells which points lie inside the photograph. The source area is r times the form's
    // size: with r = 2, a form of 1920 by 1080 shows 3840 by 2160 pixels of it.
    const double r = board::desktopscale(
        sw, sh, [&](int x, int y) { return x >= 0 && y >= 0 && x < desktop.width() && y < desktop.height(); });
    platform::Surface shot(desktop.width(), desktop.height(), platform::black);
    // A failed grab leaves a null image, and scr then stays black.
    if (!desktop.isNull()) shot.image() = desktop;
    scr->surface.fill(platform::black);
    platform::stretchblt(scr->surface, 0, 0, sw, sh, shot, 0, 0, r * sw, r * sh, platform::stretchhalftone);
    hideband();
    // Shown before the form, so that the form comes back with the picture already over it.
    scr->show();
    scr->raise();
    form.show();
    if (capturewarninghook)
        capturewarninghook();
    else
        controls::showmessage(services::langtext(60), 0, "");
}

} // namespace mainwindow
