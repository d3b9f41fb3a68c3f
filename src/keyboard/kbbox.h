// A picture box of the keyboard window: a widget that keeps what is drawn on it between
// repaints, with its own font, colours, current drawing place and a Tag, and mouse events
// handed to its owner. Geometry is kept as the fractional values it was given.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QWidget>

namespace keyboard {

class kbbox : public QWidget {
public:
    explicit kbbox(QWidget* parent, int index = -1);

    int index;
    std::string tag;
    unsigned fillcolor = 0xFFFFFF;
    QColor forecolor = Qt::black, backcolor = Qt::white;
    double currentx = 0, currenty = 0;
    double linewidth = 1;

    // The font as asked for: the name given (a symbol font is drawn in an ordinary one), the
    // size in points, the character set (kept, nothing on this system depends on it).
    std::string fontname = "Arial";
    double fontsize = 12;
    int charset = 1;
    bool bold = false, italic = false;
    QFont qfont() const;

    // Fractional place and size; the widget shows them rounded.
    double left = 0, top = 0, w = 0, h = 0;
    void place(double left, double top, double width, double height);

    void cls();
    void print(const std::string& text);
    double textwidth(const std::string& text) const;
    mutable long long measured = 0; // texts measured by textwidth so far
    double textheight(const std::string& text) const;
    void line(double x1, double y1, double x2, double y2);
    const QImage& picture() const { return image; }

    std::function<void(kbbox*, Qt::MouseButton, QPointF)> onmousedown, onmouseup, onmousemove;
    std::function<void(kbbox*)> onclick;
    // The pointer's place on the screen at the event being handled.
    QPointF globalpos;
    // The window system's own time of the press or release being handled (ms on the X
    // server's clock): when the finger did it, however late the window comes to it.
    std::uint32_t eventtime = 0;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;

private:
    QImage image;
    Qt::MouseButton pressed = Qt::NoButton;
};

// The family a font name is drawn with: symbol fonts in DejaVu Sans, others as named.
QString drawnfamily(const std::string& fontname);

} // namespace keyboard
