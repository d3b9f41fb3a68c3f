// What the three grapher windows (functions, parametric curves, slope fields) share beside the
// axes and the point labels: controls made from the designed layout, the messages of a failed
// drawing, reading of value texts, the selection box dragged over a graph, and the keys the
// windows answer alike.
#pragma once
#include <functional>
#include <string>

#include "controls/dressing.h"
#include "platform/widgets.h"

class QCloseEvent;
class QEvent;
class QKeyEvent;
class QLabel;
class QObject;
class QWidget;

namespace graphers {

// Back colour of a graph picture (a near-white that stays visible when stamped).
inline constexpr int graphbackcolour = 16777207; // &HFFFFF7

// Twips of the designed layout to pixels.
int px(double twips);
// A one-line formula or range box, a picture button with its Tag, a right-aligned caption (a
// caption lets every touch through to what lies below it).
platform::TextBox* makebox(QWidget* parent, int left, int top, int width, int height);
platform::PictureBox* makebutton(QWidget* parent, int left, int top, int width, int height, const char* tag);
QLabel* makelabel(QWidget* parent, int left, int top, int width);
// The button painted with the first three characters of its Tag and a new caption.
void repaintwithtag(platform::PictureBox* button, const std::string& caption, bool enabled = true);

// Shows language text `text` with the language texts `first` and `second` (0: none) as its
// arguments in the message window.
void graphmessage(int text, int first = 0, int second = 0);
// The text without leading and trailing blanks.
std::string trimmed(const std::string& text);
// The number of a value text of the engine.
double valueoftext(const std::string& v);

// Clears a graph picture to the graph back colour with a black frame.
void cleargraphpicture(platform::Surface& s, int W, int H);

// A one-pixel line from (x1, y1) to (x2, y2) straight into the pixels, its end point left
// unpainted as the picture's own lines do; clipped to the picture.
void thinsegment(platform::Surface& picture, double x1, double y1, double x2, double y2, int colour);
// A full-height column or full-width row of one pixel (grid lines); nothing off the picture.
void gridcolumn(platform::Surface& picture, double c, int colour);
void gridrow(platform::Surface& picture, double r, int colour);

// A 3-pixel wide line along a column (x1 = x2) or a row (y1 = y2), with its round ends, as a
// filled rectangle one pixel wider on every side; clipped to the picture.
void thickbar(platform::Surface& picture, double x1, double y1, double x2, double y2, int colour);

// The selection box over a graph picture (a hidden child of the picture).
struct boxrange {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};
// Spans the box between the press and the pointer when both differ by more than 3 pixels;
// true when it was shown.
bool dragselbox(platform::PictureBox* grafiek, platform::PictureBox* selbox, double pressx, double pressy, double x,
                double y);
// A press strictly inside the shown box (its outermost pixels count as outside).
bool insideselbox(const platform::PictureBox* selbox, double x, double y);
// The box's ranges on a graph of the given ranges, W x H pixels.
boxrange selboxrange(const platform::PictureBox* selbox, double xmin, double xmax, double ymin, double ymax, double W,
                     double H);
// The box cut to the picture at the release.
void trimselbox(platform::PictureBox* selbox, int W, int H);

// What the three grapher windows do alike with keys and closing: Alt+F4, Esc and the close
// box hide the window; Enter draws; in a text box Ctrl+A selects its text, and the box that last
// got the focus gets it back after a drawing or a click on the graph.
class grapherform : public controls::toolwindow {
public:
    using controls::toolwindow::toolwindow;
    // Hidden at once (the settings are saved as the window hides; a colouring goes on).
    void hidegrapher();
    // The window's own answer to Enter: its drawing.
    virtual void drawnow() = 0;
    // 13 draws and gives the focus back, 27 hides; true when the key was taken.
    bool formkey(int keyascii);
    // The keyboard button and the mouse on the graph: each window's own.
    virtual void kbclick() = 0;
    virtual void grafiekmousedown(int button, int shift, double x, double y) = 0;
    virtual void grafiekmousemove(int button, int shift, double x, double y) = 0;
    virtual void grafiekmouseup(int button, int shift, double x, double y) = 0;

protected:
    QWidget* lastfocus = nullptr;
    void restorefocus();
    // Wires what every grapher has alike: the keyboard button, the close button's face, the
    // stamp bars (the graph onto the board, then the window hidden) and the mouse on the graph.
    void wirecommon(platform::PictureBox* kb, platform::PictureBox* graph);
    // A picture button that pushes in while pressed and gives the focus back after.
    void pushlike(platform::PictureBox* b, std::function<void()> click);
    // The choice of the selection box's list "tmp", -1 when dismissed.
    static int boxlistchoice();
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Alt+F4, Enter and Esc; true when taken.
    bool windowkey(QKeyEvent* event);
};

} // namespace graphers
