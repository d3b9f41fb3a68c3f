// The window half of the platform layer: the picture box that shows a Surface, and thin
// controls over Qt widgets (label, frame, text box, list box, shape, timer), each with the
// Tag text the program keeps its state in. Positions and sizes are in pixels.
#pragma once
#include <functional>
#include <string>

#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>

#include "platform/surface.h"

namespace platform {

// Mouse buttons and shift states as the handlers receive them.
enum : int { leftbutton = 1, rightbutton = 2, middlebutton = 4 };
enum : int { shiftmask = 1, ctrlmask = 2, altmask = 4 };

// Mouse handler: button, shift state, x, y in pixels of the receiving control.
using mousehandler = std::function<void(int button, int shift, double x, double y)>;

// Things every control of the program carries.
struct controlstate {
    std::string tag;
    std::string name;
    int index = -1; // element of a control array, -1 when none
};

class PictureBox : public QWidget, public controlstate {
public:
    explicit PictureBox(QWidget* parent = nullptr, int width = 0, int height = 0);

    // The kept picture: what the box shows, drawn into directly.
    Surface surface;
    bool autoredraw = true;

    mousehandler mousedown, mousemove, mouseup;
    // Where on the screen the mouse event being handled happened. A handler that moves its own
    // window goes by it: the position inside the box was measured by the window system against
    // where the window stood when the event was made, which a move taken before it has changed.
    QPointF eventscreen;
    std::function<void()> click;
    std::function<void()> dblclick;
    std::function<void(QPainter&)> paintover; // drawn over the kept picture, not into it
    // Pixel-exact drawing over the kept picture, never into it: draws onto `shown`, a copy of
    // the kept picture's rectangle whose top left corner is (x, y) of the box. Only the
    // rectangles that are repainted are copied and drawn.
    std::function<void(Surface& shown, int x, int y)> drawover;
    // The box's picture as it shows in that rectangle: the kept picture with what is drawn
    // over it (beyond the kept picture, the back colour).
    Surface composed(const QRect& area) const;

    // A box far taller than what shows of it (a long list moved inside a small window) may
    // keep only a band of its picture: with a band, the kept picture keeps its own size, its
    // top left corner is at (0, bandtop) of the box, and the rest of the box shows the back
    // colour until the band is moved there.
    bool band = false;
    int bandtop = 0;

    // Moves and sizes the box; the kept picture follows the size (new area in the back colour).
    void place(int x, int y, int width, int height);
    void resizepicture(int width, int height);
    // Shows the kept picture again (the whole box, or only a rectangle of it).
    void refresh();
    void refresh(int x, int y, int w, int h);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool pressedinside = false;
};

class Label : public QLabel, public controlstate {
public:
    explicit Label(QWidget* parent = nullptr) : QLabel(parent) {}
    mousehandler mousedown, mousemove, mouseup;
    std::function<void()> click;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class Frame : public QFrame, public controlstate {
public:
    explicit Frame(QWidget* parent = nullptr) : QFrame(parent) {}
    mousehandler mousedown, mousemove, mouseup;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class TextBox : public QPlainTextEdit, public controlstate {
public:
    explicit TextBox(QWidget* parent = nullptr);
    std::string text() const;
    void settext(const std::string& text);
    std::function<void()> change;
    std::function<void(int& keyascii)> keypress;
};

class ListBox : public QListWidget, public controlstate {
public:
    explicit ListBox(QWidget* parent = nullptr) : QListWidget(parent) {}
    void additem(const std::string& text);
    std::string itemtext(int index) const;
};

// A filled shape (rectangle, circle) as the control panel's colour indicator uses.
class Shape : public QWidget, public controlstate {
public:
    explicit Shape(QWidget* parent = nullptr) : QWidget(parent) {}
    int fillcolor = 0;
    int bordercolor = 0;
    bool round = false;
    void setfillcolor(int colour) {
        fillcolor = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A timer with a Tag: Enabled, Interval (ms) and a tick handler.
class Timer : public QTimer, public controlstate {
public:
    explicit Timer(QObject* parent = nullptr);
    std::function<void()> tick;
    // Enabled and Interval as separate properties: an enabled timer without an interval
    // waits until it gets one; setting either restarts the count.
    void setenabled(bool on);
    bool enabled() const { return isenabled; }
    void setinterval(int ms);

private:
    bool isenabled = false;
};

// Colour numbers for Qt.
QColor qcolour(int colour);

// Hides a control and sizes it 0 x 0.
void hidecontrol(QWidget* control);
// Moves the box to (x, y) over the source with the size w x h, clears it and copies the
// source's pixels of that rectangle into it.
void copyregion(PictureBox* box, int w, int h, const Surface& source, int x, int y);
// Clears a box to its back colour and drops its picture; the box keeps its size.
void clearpicture(PictureBox* box);

} // namespace platform
