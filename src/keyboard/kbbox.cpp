#include "keyboard/kbbox.h"

#include <cmath>

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include "keyboard/kbkinds.h"

namespace keyboard {

QString drawnfamily(const std::string& fontname) {
    if (issymbolfont(fontname)) return QStringLiteral("DejaVu Sans");
    return QString::fromStdString(fontname);
}

kbbox::kbbox(QWidget* parent, int index) : QWidget(parent), index(index) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QFont kbbox::qfont() const {
    QFont f(drawnfamily(fontname));
    f.setPointSizeF(fontsize > 0 ? fontsize : 1);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

void kbbox::place(double l, double t, double width, double height) {
    left = l;
    top = t;
    w = width;
    h = height;
    setGeometry(int(std::lround(l)), int(std::lround(t)), int(std::lround(width)), int(std::lround(height)));
}

void kbbox::resizeEvent(QResizeEvent*) {
    QImage fresh(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    fresh.fill(backcolor);
    if (!image.isNull()) {
        QPainter p(&fresh);
        p.drawImage(0, 0, image);
    }
    image = fresh;
}

void kbbox::cls() {
    if (image.size() != size().expandedTo(QSize(1, 1)))
        image = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    image.fill(backcolor);
    currentx = currenty = 0;
    update();
}

void kbbox::print(const std::string& text) {
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(qfont());
    p.setPen(forecolor);
    const QFontMetricsF fm(p.font());
    p.drawText(QPointF(currentx, currenty + fm.ascent()), QString::fromStdString(text));
    currenty += fm.height();
    update();
}

double kbbox::textwidth(const std::string& text) const {
    ++measured;
    return QFontMetricsF(qfont()).horizontalAdvance(QString::fromStdString(text));
}

double kbbox::textheight(const std::string&) const { return QFontMetricsF(qfont()).height(); }

void kbbox::line(double x1, double y1, double x2, double y2) {
    QPainter p(&image);
    p.setPen(QPen(forecolor, linewidth, Qt::SolidLine, Qt::RoundCap)); // whole pixels, as the marks are designed
    p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
    update();
}

void kbbox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, image);
}

void kbbox::mousePressEvent(QMouseEvent* e) {
    pressed = e->button();
    globalpos = e->globalPosition();
    eventtime = std::uint32_t(e->timestamp());
    if (onmousedown) onmousedown(this, e->button(), e->position());
}

void kbbox::mouseReleaseEvent(QMouseEvent* e) {
    const bool click =
        pressed == Qt::LeftButton && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    if (e->button() == pressed) pressed = Qt::NoButton;
    eventtime = std::uint32_t(e->timestamp());
    if (onmouseup) onmouseup(this, e->button(), e->position());
    if (click && onclick) onclick(this);
}

void kbbox::mouseMoveEvent(QMouseEvent* e) {
    globalpos = e->globalPosition();
    if (onmousemove) onmousemove(this, e->buttons() != Qt::NoButton ? Qt::LeftButton : Qt::NoButton, e->position());
}

} // namespace keyboard
