#include "controls/progress.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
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

// The stop on offer, and the watch for Escape while it is.
struct stopoffer : QObject {
    std::function<void()> stop;
    // Looked at before anything else: the window is held disabled while its owner is (a share
    // runs from the panel), and a disabled window's presses never reach it.
    bool eventFilter(QObject*, QEvent* e) override;
};
stopoffer& offer() {
    static stopoffer o;
    return o;
}

} // namespace

QRect progressform::stoparea() const {
    if (!offer().stop) return {};
    const int side = height() - 2;
    return {width() - 1 - side, 1, side, side};
}

bool stopoffer::eventFilter(QObject*, QEvent* e) {
    if (!stop) return false;
    bool hit = e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape;
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::TouchBegin) {
        const progressform& f = progresswindow();
        QRect area = f.stoparea();
        area.moveTopLeft(f.mapToGlobal(area.topLeft()));
        QPoint at;
        if (e->type() == QEvent::MouseButtonPress)
            at = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
        else if (!static_cast<QTouchEvent*>(e)->points().isEmpty())
            at = static_cast<QTouchEvent*>(e)->points().first().globalPosition().toPoint();
        hit = f.isVisible() && area.contains(at);
    }
    if (!hit) return false;
    const std::function<void()> s = stop;
    s();
    return true;
}

void setprogressstop(std::function<void()> stop) {
    stopoffer& o = offer();
    const bool had = bool(o.stop);
    o.stop = std::move(stop);
    if (!qApp) return;
    if (o.stop && !had) qApp->installEventFilter(&o);
    if (!o.stop && had) qApp->removeEventFilter(&o);
    progressform& f = progresswindow();
    // Presses reach the window only while there is something to press.
    f.setAttribute(Qt::WA_TransparentForMouseEvents, !o.stop);
    f.setEnabled(bool(o.stop));
}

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
    if (const QRect stop = f.stoparea(); !stop.isEmpty()) {
        // The stop square: white, framed, with a cross.
        const QRect in = stop.translated(-1, -1);
        s.box(in.left(), in.top(), in.right() + 1, in.bottom() + 1, platform::white, true);
        s.box(in.left(), in.top(), in.right(), in.bottom(), platform::black, false);
        const int m = in.width() / 4;
        s.drawwidth = std::max(2, in.width() / 12);
        s.line(in.left() + m, in.top() + m, in.right() - m, in.bottom() - m, platform::black);
        s.line(in.right() - m, in.top() + m, in.left() + m, in.bottom() - m, platform::black);
        s.drawwidth = 1;
    }
    f.repaint();
    services::keepresponsive();
}

} // namespace controls
