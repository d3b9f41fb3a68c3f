#include "controls/progress.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include "controls/dressing.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/numtext.h"
#include "services/windowhelpers.h"

namespace controls {

namespace {

constexpr int red = 255; // RGB(255, 0, 0)

// The main window covers the whole screen: its size is the screen's.
QSize mainwindowsize() {
    int sw = services::measures.screenpixelsx, sh = services::measures.screenpixelsy;
    if (sw <= 0 || sh <= 0) {
        const QScreen* screen = QApplication::primaryScreen();
        sw = screen ? screen->size().width() : 1024;
        sh = screen ? screen->size().height() : 768;
    }
    return {sw, sh};
}

} // namespace

progressform::progressform() {
    name = "progressform";
    // Never takes the focus or any input.
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, true);
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setEnabled(false);
    setFocusPolicy(Qt::NoFocus);
    picture.fontname = "Arial";
    picture.fontsize = 20.25;
    picture.fontbold = true;
    picture.backcolor = platform::white;
    picture.forecolor = platform::black;
    resize(12420 / 15, 615 / 15);
}

void progressform::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.drawImage(1, 1, picture.image());
    // The fixed single frame line.
    p.setPen(Qt::black);
    p.drawRect(0, 0, width() - 1, height() - 1);
}

progressform& progresswindow() {
    // Made again when the window it belonged to took it along.
    static QPointer<progressform> form;
    if (!form) form = new progressform;
    return *form;
}

namespace {

// The window stands over the window the teacher works in: one that never takes the focus
// would otherwise stay below a focused full-screen board, whose place is on top of the rest.
void keepabove(progressform& f) {
    QWidget* owner = QApplication::activeWindow();
    if (owner) owner = owner->window();
    if (!owner || owner == &f || f.parentWidget() == owner) return;
    const bool shown = f.isVisible();
    // A tool window of the owner: the window manager keeps it in the owner's layer, above it.
    f.setParent(owner, (f.windowFlags() & ~Qt::WindowType_Mask) | Qt::Tool);
    if (shown) f.show();
}

} // namespace

void showprogress(double percent) {
    progressform& f = progresswindow();
    if (percent < 0) {
        f.hide();
        return;
    }
    const QSize m = mainwindowsize();
    // Outer size 0.8 x 0.1 of the main window; the picture is the inside of the frame line.
    const int outerw = std::max(3, int(services::roundto(m.width() * 0.8, 0)));
    const int outerh = std::max(3, int(services::roundto(m.height() * 0.1, 0)));
    f.resize(outerw, outerh);
    f.ensureloaded();
    keepabove(f);
    f.show();
    f.raise();
    centerform(&f);

    platform::Surface& s = f.picture;
    const int w = outerw - 2, h = outerh - 2;
    s.resize(w, h);
    const double edge = percent * w / 100;
    s.box(0, 0, edge, h, red, true);
    s.box(edge, 0, w, h, platform::white, true);
    f.label = services::numtotext(services::roundto(percent, 0)) + "%";
    s.forecolor = platform::black;
    s.printat((w - s.textwidth(f.label)) / 2.0, (h - s.textheight(f.label)) / 2.0, f.label);
    f.repaint();
    services::keepresponsive();
}

} // namespace controls
