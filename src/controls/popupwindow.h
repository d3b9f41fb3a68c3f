// The popup list window: one list of the popup store shown in large print next to the pointer,
// for a finger or a pen. The row under the pointer is highlighted, a tap chooses it, the list
// scrolls by dragging and by the wheel; Esc, Alt+F4, a click outside the list and any move or
// resize of the window that was active when the list opened close it without a choice ("-1").
// The window is a popup: while it is open it takes all input, also over a modal window.
// One window for the whole run; it also holds the store of the lists.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <QPointer>

#include "controls/popuplists.h"
#include "platform/form.h"
#include "platform/widgets.h"

class QEventLoop;

namespace controls {

// Colours of the list (colour numbers).
inline constexpr int popupbackcolour = 247 + 256 * 255 + 65536 * 255;
inline constexpr int popuparrowcolour = 200 + 256 * 200 + 65536 * 255;
inline constexpr int popuprulecolour = 129 + 256 * 133 + 65536 * 146;
inline constexpr int popupheadingcolour = 255;
inline constexpr int popupdimcolour = 100 + 256 * 100 + 65536 * 150;
inline constexpr int popuphovercolour = 65536 * 255;
inline constexpr int popupchosenbar = 164 + 256 * 164 + 65536 * 255;
inline constexpr int popupbordercolour = 100 + 256 * 100 + 65536 * 150;

class fatpopupform : public platform::Form, public popupstore {
public:
    fatpopupform();
    ~fatpopupform() override;

    // The list picture, inside the one-pixel border (the client area), moved to scroll.
    QWidget* inside;
    platform::PictureBox* Pic;
    platform::Timer* timer;

    // Shows list id modal at the pointer and returns the choice ("-1" for none).
    std::string showlist(const std::string& id);
    // Ends the showing with a result; any result other than "-1" is remembered as the choice.
    void quit(const std::string& result);

    // State of the open list (read by the tests).
    std::string listid;
    std::vector<popupentry> rows;
    std::vector<int> rowtops; // top of each row in pixels of Pic, then the bottom of the last
    int hovered = -2;         // -2 right after opening, -1 none
    int lastindex = -1;
    bool dragging = false;
    // The last list was closed by the system (the toolkit closes lists when the application seems
    // to lose the focus), neither by a choice nor by the user.
    bool closedbysystem = false;
    double downy = 0;
    int lineheight = 0;
    // The most pixel rows of the list painted at a time; 0: three times the view's height.
    int bandmost = 0;

    // Opens list id at screen pixels (x, y); x = -32768 opens it at the pointer.
    void openlist(const std::string& id, int x, int y);
    // Paints the list; returns the y of the remembered row (0 when none is remembered).
    int paintlist();
    void paintswatch(int m, int colour, bool selected);
    void showhover();
    void drawhover(int i);
    // Paints the band again about the rows in view when the view has left it.
    void followview();
    int hoverindex() const;
    // The row at a point of Pic, -1 when the point lies outside the list.
    int rowat(QPoint at) const;
    int insidewidth() const;
    int insideheight() const;

    // Event handlers.
    void formkeydown(int& keycode, int shift);
    void formkeypress(int& keyascii);
    void picmousedown(int button, int shift, double x, double y);
    void picmousemove(int button, int shift, double x, double y);
    void picclick();
    void timertick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    platform::Surface formfont{1, 1}; // the window's own font: measures separator headings
    QPointer<QWidget> owner;
    QEventLoop* loop = nullptr;
    double lastx = -1e9, lasty = -1e9;
    QPoint releasedat{-1, -1}; // where the last press on the list was let go, in Pic's pixels
    // The rows under the highlight as they were before it was drawn: a change of the hovered
    // row puts them back and redraws only those rows, never the whole list.
    std::vector<std::uint32_t> underhover;
    int underhovertop = 0, underhoverwidth = 0;
    void clamptop(int& top) const;
    void keepunderhover(int y0, int y1);
    void restoreunderhover();
};

// The one popup list window, made on first use.
fatpopupform& fatpopup();

} // namespace controls
