// The fractal window: the square picture of a Mandelbrot or Julia set drawn progressively,
// eight inputs that take formulas (iterations, Julia parameter, range, power), ten toggles
// that make up the colour scheme, "reset", "back" and "draw", copying, the keyboard, a zoom box
// dragged on the picture, the explanation in words, and the stamp of picture and explanation
// onto the board. Opened from the complex-number calculator; loaded once and then only hidden
// and shown; its settings are the "m." family.
#pragma once
#include <QLineEdit>
#include <QRect>
#include <array>
#include <string>

#include "calculators/fractalengine.h"
#include "calculators/fractalmodel.h"
#include "controls/dressing.h"
#include "controls/toolwindowkit.h"
#include "platform/widgets.h"

namespace calculators {

class mandelform : public controls::toolwindow {
public:
    // workers: threads that compute ahead of the painting (-1: one for each usable processor but one).
    explicit mandelform(int workers = -1);

    int W = 489;
    fractalengine engine;

    platform::PictureBox* thefield;
    platform::PictureBox* selbox;
    platform::PictureBox* timbox;
    platform::PictureBox* xplnbox;
    platform::Frame* buttonframe;
    std::array<QLineEdit*, 8> inputs{};
    std::array<QLabel*, 9> justalabel{}; // 1..8
    std::array<platform::PictureBox*, 13> choice{};
    platform::PictureBox* copybut;
    platform::PictureBox* xpln;
    platform::PictureBox* kb;
    platform::Shape* DrawingLight;
    platform::Timer* DrawTimer;
    QLineEdit* focustarget = nullptr;
    struct {
        int x = 0, y = 0;
    } zoomcorner;

    // The inputs and the buttons.
    void readfractalinputs();
    void storefractalinputs();
    void showfractalinputs(const std::string& digits);
    std::string schemefrombuttons() const;
    void applyscheme(int clicked, std::string scheme);
    void choiceclick(int i);
    void requestdrawing();
    void resetfractal();
    void hidefractal(bool stayhidden);
    void copypicture();
    void keyboardrequest();

    // The drawing.
    void startdrawing();
    void fractaltimer();

    // The zoom box, the explanation and the stamp.
    void fielddown(int x, int y);
    void fieldmove(int buttons, int x, int y);
    void selectiontoinputs();
    void explainclick();
    void stampexplanation();
    void stamp();
    // The popup choice of the zoom box: the list's answer ("0" for "Zoom in", "-1" dismissed).
    std::function<std::string()> zoommenu;

    static const controls::settingsfamily settings;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layout();
    void activation();
    void loadsettings();
    void savesettings();
    void beep();
    void refocus();
    std::array<std::string, 8> inputtexts() const;
    void setinputtexts(const std::array<std::string, 8>& texts);
    std::array<std::string, 8> designtexts;
    bool keyhandled(int key, Qt::KeyboardModifiers modifiers);
};

inline controls::toolwindowslot<mandelform> mandelslot;

// The paint callback of one drawing slice on the picture: a filled box with both corners
// included, as the surface's own filled box paints it, written straight into the bitmap (a
// slice paints a few hundred thousand boxes of mostly one or two pixels). Made for one slice:
// nothing else may draw on or resize the surface while it is used.
std::function<void(int, int, int, int, int)> fieldpainter(platform::Surface& s);
// One drawing slice painted on the picture as the window paints it: by the engine straight into
// the bitmap (as fieldpainter paints), or box by box through the surface in other draw modes.
// `changed`, when given, receives the part of the picture the slice painted (empty for none).
sliceoutcome paintslice(fractalengine& engine, platform::Surface& s, QRect* changed = nullptr);

// The complex-number calculator shown modally, and the fractal window in its place whenever it
// hands over; returns when neither is shown. Each hand-over ends one modal showing and starts
// the next, so the round trips do not nest.
void showcalculatorandfractals();

} // namespace calculators
