/*
 * Shows Surface pictures in Qt widgets and turns Qt mouse, text and timer events into calls to
 * optional handlers. Drawing goes into a box's kept picture first, and refresh then asks Qt for a
 * repaint, which copies the picture to the screen with anything drawn over it. Mouse events pass
 * through shared helpers that translate buttons and modifiers into the program's own numbers.
 * Geometry changes resize the kept picture too, unless the box keeps only a band.
 */
#include "platform/widgets.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>

#include "platform/blits.h"
#include "platform/form.h"

namespace platform {

// Red sits in the lowest byte, then green, then blue: 0xFF8000 gives red 0, green 128, blue 255.
// Higher bits are ignored.
QColor qcolour(int colour) { return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF); }

namespace {
int shiftof(const QMouseEvent* e) {
    int s = 0;
    if (e->modifiers() & Qt::ShiftModifier) s |= shiftmask;
    if (e->modifiers() & Qt::ControlModifier) s |= ctrlmask;
    if (e->modifiers() & Qt::AltModifier) s |= altmask;
    return s;
}
int buttonof(Qt::MouseButton b) {
    switch (b) {
    case Qt::LeftButton: return leftbutton;
    case Qt::RightButton: return rightbutton;
    case Qt::MiddleButton: return middlebutton;
    default: return 0;
    }
}
// Moves report the set of held buttons, not a single one: left and right together give 1 | 2 = 3,
// none gives 0.
int buttonsof(Qt::MouseButtons b) {
    return (b & Qt::LeftButton ? leftbutton : 0) | (b & Qt::RightButton ? rightbutton : 0) |
           (b & Qt::MiddleButton ? middlebutton : 0);
}
void send(const mousehandler& h, int button, const QMouseEvent* e) {
    if (h) h(button, shiftof(e), e->position().x(), e->position().y());
}
} // namespace

PictureBox::PictureBox(QWidget* parent, int width, int height) : QWidget(parent), surface(width, height) {
    // Qt does not erase the background first, so paintEvent must cover every pixel it is asked
    // for.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves would arrive only while a button is held.
    setMouseTracking(true);
    resize(width, height);
}

void PictureBox::place(int x, int y, int width, int height) {
    move(x, y);
    resize(width, height);
    // A hidden box gets its resize event only when shown; its picture is drawn before that.
    resizepicture(width, height);
}

void PictureBox::resizepicture(int width, int height) {
    if (band) return;
    if (surface.width() != width || surface.height() != height) surface.resize(width, height);
}

void PictureBox::resizeEvent(QResizeEvent*) { resizepicture(width(), height()); }

void PictureBox::refresh() { update(); }
void PictureBox::refresh(int x, int y, int w, int h) { update(x, y, w, h); }

// With a 40 x 40 picture and an area of 50 x 30 at (10, 20), kept is 30 x 20: rows 20 to 39 land
// in rows 0 to 19 of the copy, and the rest stays in the back colour. An area wholly outside
// leaves kept empty and the loop does not run.
Surface PictureBox::composed(const QRect& area) const {
    Surface shown(area.width(), area.height(), surface.backcolor);
    const QRect kept = area.intersected(QRect(0, 0, surface.width(), surface.height()));
    for (int y = kept.top(); y <= kept.bottom(); ++y)
        std::copy_n(surface.scanline(y) + kept.left(), kept.width(),
                    shown.scanline(y - area.top()) + (kept.left() - area.left()));
    if (drawover) drawover(shown, area.left(), area.top());
    return shown;
}

void PictureBox::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    if (drawover) {
        // drawover runs once for each rectangle, so its result must not depend on how the region
        // is split.
        for (const QRect& r : event->region()) p.drawImage(r.topLeft(), composed(r).image());
        if (paintover) paintover(p);
        return;
    }
    const QRect r = event->rect();
    if (band) {
        p.fillRect(r, qcolour(surface.backcolor));
        // Box rows become picture rows by taking off bandtop: with bandtop 1000, box row 1010
        // comes from picture row 10.
        const QRect kept = r.intersected(QRect(0, bandtop, surface.width(), surface.height()));
        if (!kept.isEmpty()) p.drawImage(kept.topLeft(), surface.image(), kept.translated(0, -bandtop));
        if (paintover) paintover(p);
        return;
    }
    p.drawImage(r.topLeft(), surface.image(), r);
    // Area beyond the kept picture (a box larger than its picture) shows the back colour.
    if (surface.width() < width() || surface.height() < height()) {
        p.fillRect(QRect(surface.width(), 0, width() - surface.width(), height()), qcolour(surface.backcolor));
        p.fillRect(QRect(0, surface.height(), width(), height() - surface.height()), qcolour(surface.backcolor));
    }
    if (paintover) paintover(p);
}

void PictureBox::mousePressEvent(QMouseEvent* e) {
    // Set before the handler runs, as the handler may read it.
    eventscreen = e->globalPosition();
    pressedinside = e->button() == Qt::LeftButton;
    if (pressedinside) commitwindowinput(this);
    send(mousedown, buttonof(e->button()), e);
}
void PictureBox::mouseMoveEvent(QMouseEvent* e) {
    eventscreen = e->globalPosition();
    send(mousemove, buttonsof(e->buttons()), e);
}
void PictureBox::mouseReleaseEvent(QMouseEvent* e) {
    eventscreen = e->globalPosition();
    send(mouseup, buttonof(e->button()), e);
    // A click: pressed and released with the left button inside the box.
    if (e->button() == Qt::LeftButton && pressedinside && rect().contains(e->position().toPoint()) && click) click();
    // Cleared on the release of any button, so letting go of the right button while the left is
    // held cancels the click. It is written after click returns, so that handler must not delete
    // the box.
    pressedinside = false;
}
// With dblclick set, pressedinside stays false from the first release, so the second release sends
// mouseup but no click.
void PictureBox::mouseDoubleClickEvent(QMouseEvent* e) {
    // Taken as a second press; windows that want double clicks set dblclick.
    if (dblclick)
        dblclick();
    else
        mousePressEvent(e);
}

void Label::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) commitwindowinput(this);
    send(mousedown, buttonof(e->button()), e);
}
void Label::mouseMoveEvent(QMouseEvent* e) { send(mousemove, buttonsof(e->buttons()), e); }
// No press is remembered here: Qt delivers the release to the widget that took the press, so only
// button and position are tested.
void Label::mouseReleaseEvent(QMouseEvent* e) {
    send(mouseup, buttonof(e->button()), e);
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && click) click();
}

void Frame::mousePressEvent(QMouseEvent* e) { send(mousedown, buttonof(e->button()), e); }
void Frame::mouseMoveEvent(QMouseEvent* e) { send(mousemove, buttonsof(e->buttons()), e); }
void Frame::mouseReleaseEvent(QMouseEvent* e) { send(mouseup, buttonof(e->button()), e); }

TextBox::TextBox(QWidget* parent) : QPlainTextEdit(parent) {
    // Fires for settext as well as for typing, so a change handler that sets the text can re-enter
    // itself.
    connect(this, &QPlainTextEdit::textChanged, [this] {
        if (change) change();
    });
}
std::string TextBox::text() const { return toPlainText().toStdString(); }
void TextBox::settext(const std::string& text) { setPlainText(QString::fromStdString(text)); }

void ListBox::additem(const std::string& text) { addItem(QString::fromStdString(text)); }
std::string ListBox::itemtext(int index) const {
    const QListWidgetItem* it = item(index);
    // An index out of range gives a null item, and so an empty string.
    return it ? it->text().toStdString() : std::string();
}

void Shape::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(qcolour(bordercolor));
    p.setBrush(qcolour(fillcolor));
    // A one-pixel outline reaches one pixel past the rectangle's size: a 20 x 20 shape needs 19 x
    // 19 to keep its right and bottom edges visible.
    const QRect r = rect().adjusted(0, 0, -1, -1);
    if (round)
        p.drawEllipse(r);
    else
        p.drawRect(r);
}

Timer::Timer(QObject* parent) : QTimer(parent) {
    connect(this, &QTimer::timeout, [this] {
        if (tick) tick();
    });
}
void Timer::setenabled(bool on) {
    isenabled = on;
    // A QTimer with interval 0 would fire whenever the event loop is idle, so it is stopped
    // instead, while isenabled remembers the wish for setinterval.
    if (on && interval() > 0)
        start();
    else
        stop();
}
void Timer::setinterval(int ms) {
    setInterval(ms > 0 ? ms : 0);
    setenabled(isenabled);
}

void hidecontrol(QWidget* control) {
    if (!control) return;
    control->hide();
    control->resize(0, 0);
    // A hidden widget gets no resize event until shown, so the picture is shrunk directly.
    if (auto* box = dynamic_cast<PictureBox*>(control)) box->resizepicture(0, 0);
}

void copyregion(PictureBox* box, int w, int h, const Surface& source, int x, int y) {
    if (!box) return;
    // Placed first, so the picture has its new size before the pixels are copied.
    box->place(x, y, w, h);
    copyregion(box->surface, w, h, source, x, y);
    box->refresh();
}

void clearpicture(PictureBox* box) {
    if (!box) return;
    clearpicture(box->surface);
    box->refresh();
}

} // namespace platform
