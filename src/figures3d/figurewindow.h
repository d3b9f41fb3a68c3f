// The 3D figure composer's window: the figure picture, the catalogue of 36 thumbnail buttons
// with the copy button, the six draw-mode buttons and the strip of fourteen sliders. Every way
// of closing it hides it; all its state stays for the next opening.
#pragma once
#include <array>
#include <string>

#include "controls/dressing.h"
#include "controls/toolwindowkit.h"
#include "figures3d/sliders.h"
#include "platform/surface.h"

namespace figures3d {

class figuur3Dform : public controls::toolwindow {
public:
    figuur3Dform();
    ~figuur3Dform() override;

    platform::PictureBox* figuur;
    platform::Frame* xframe;  // catalogue
    platform::Frame* xframe1; // sliders
    platform::Frame* xframe2; // draw modes
    platform::Frame* xframe3; // the slider strip
    platform::Frame* xframe4; // the window onto the strip
    std::array<platform::PictureBox*, 36> figbut{};
    std::array<platform::Surface, 36> shadowbut; // thumbnails, rendered once per run
    std::array<int, 36> shadowfigure{};          // which figure each holds (-1 none yet)
    figurestate thumbstate;                      // the figure settings the thumbnails are drawn with
    platform::Timer* thumbtimer;                 // draws the thumbnails not drawn yet, a few a tick
    platform::PictureBox* txtbut;
    std::array<platform::PictureBox*, 6> modebut{};
    std::array<platform::PictureBox*, 15> colscroll{};

    // Draws the next part of what a new window shows (the chosen figure's button, the picture,
    // the sliders in two halves); false once all are drawn. A first opening draws one part at
    // each turn of the window's loop before it shows; a showing draws what is still left.
    bool loadnextpart();

    // Actions, as the controls run them.
    void choosefigure(int i);
    void choosemode(int i);
    void copyfigure();
    void stamp();
    void hide3d();
    void drawthumbnails(int i);
    void paintmodebutton(int i, bool pressed);
    void paintmodebuttons();
    void setslider(int i);
    void showsliders();
    void showsliderrange(int from, int to);
    void slidercaptions();
    void writecaption(int i, const std::string& text);
    void redraw(int clickx = -1, int clicky = -1);

    // Slider and picture input.
    void sliderdown(int i, double x, double y);
    void slidermove(int i, int button, double x, double y);
    void sliderup(int i);
    void figuurdown(double x, double y);
    void figuurmove(int button, double x, double y);
    void figuurup(double x, double y);
    void drawdragged();

    bool activated = false;
    int pressedmode = 0;
    bool dragging = false;
    bool dragredrawpending = false; // moves of a drag wait for one picture
    double dragstartx = 0, dragstarty = 0;
    int heldslider = -1; // the slider whose press loop runs

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void activate3d();
    void endrepeat();
    void snapstrip();
    bool figuurinput = false;
    int loadpart = 0;            // the next part loadnextpart() draws
    bool captionsfresh = false;  // the sliders' captions were written by the load, for this showing
};

// The window's one instance and the entry the main window installs for tool button 8.
inline controls::toolwindowslot<figuur3Dform> figureslot;
controls::toolwindowentry figureentry();

} // namespace figures3d
