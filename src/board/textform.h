// The text window: the teacher types or pastes a text in any installed font and stamps it
// onto the board in the pen colour. Typed codes "#hh;" become the character with that code.
// The window keeps its text, font, size and maximised mode in the settings "t.*" between
// runs; it is laid out, maximised, moved and resized by the routines of textlayout.cpp.
#pragma once
#include <string>

#include <QPointF>

#include "board/textsizing.h"
#include "controls/dressing.h"
#include "controls/toolwindowkit.h"
#include "platform/surface.h"
#include "platform/widgets.h"

namespace board {

class textform : public controls::toolwindow {
public:
    textform();
    ~textform() override;

    platform::TextBox* textbox;
    QWidget* toolframe;
    platform::PictureBox* fontbut; // Tag "51"
    platform::PictureBox* kb;      // Tag "22"
    platform::PictureBox* txtpic;  // marks the rectangle that is stamped; never shown

    // The text box's font (name, size in points, style) and its character set, which is kept
    // and handed on but selects nothing.
    platform::Surface textfont{1, 1};
    int textcharset = 1;

    int toolframewidth = 0;
    bool activated = false;
    bool kbfirst = false;

    // Layout and sizing state.
    bool fixedwindow = false;
    struct bounds {
        double left = 0, top = 0, width = 0, height = 0; // twips
        bool held = false;
    } normalbounds;
    bool capdragging = false;
    double capstartx = 0, capstarty = 0; // the point pressed, from the window's top left corner
    bool sizing = false;
    int sizingzone = 0;
    QPointF sizescreen;    // the screen point pressed on the frame
    textedges sizepressed; // the window's edges (twips) at the press

    // The settings "t.*".
    static inline const controls::settingsfamily settings{"t."};

    // Runs once before the first showing (also by showing the window).
    void loadtext();
    // Writes the size, the maximised mode, the text and the font into the settings.
    void savetext();
    void activation();
    void textchange();
    void placeonboard();
    void hidetext();
    void textkeyboard(int kind, bool visible);
    void kbclick();
    void fontbutclick();
    // Gives the text box the window's font.
    void applytextfont();
    // The text box's pixels as shown, without caret or selection: white ground, the text in
    // the pen colour, never antialiased.
    platform::Surface textpicture();

    // Layout and sizing.
    void textlayout(bool save);
    void settextfixed(bool fixed);
    void showtextcontrols(bool visible);
    int sizezone(double x, double y) const;
    void capmousedown(int button, double x, double y);
    void capmousemove(double x, double y);
    void capmouseup();
    // Resizing by the frame: (x, y) in the frame, for the zone and the pointer's shape; screen,
    // where the event happened on the screen, for the edges.
    void sizmousedown(int button, double x, double y, QPointF screen);
    void sizmousemove(double x, double y, QPointF screen);
    void sizmouseup();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool convertingcodes = false;
    void wirecontrols();
};

// The one text window, and its entry for the control panel's text button.
inline controls::toolwindowslot<textform> textslot;
controls::toolwindowentry textentry();

} // namespace board
