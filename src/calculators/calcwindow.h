// The scientific calculator window: one line that takes a typed formula and shows its value
// after Enter, a degrees/radians switch, a fraction button, two history arrows, a font button,
// the keyboard button and the two place bars that stamp the shown text onto the board. Loaded
// once and then only hidden and shown; its settings are the "c." family.
#pragma once
#include <QLineEdit>
#include <string>

#include "calculators/calcengine.h"
#include "controls/dressing.h"
#include "controls/toolwindowkit.h"
#include "platform/surface.h"
#include "platform/widgets.h"

namespace calculators {

class calcwindow : public controls::toolwindow {
public:
    calcwindow();

    QLineEdit* display;
    platform::Frame* xframe;
    platform::PictureBox* but[4] = {}; // 1 fraction, 2 older, 3 newer
    platform::PictureBox* grad;
    platform::Frame* toolframe;
    platform::PictureBox* fontbut;
    platform::PictureBox* kb;
    // The display's font as the font chooser edits it and the stamp prints it.
    platform::Surface displayfont{1, 1};

    // Runs one key through the calculator as a typed key or a button would.
    void calcstep(int key);
    void calclayout();
    void hidecalc();
    void stamp();
    void choosefont();
    void keyboardrequest();
    void toggleangle();
    // The display text printed on white in its font and colour, as the stamp lays it on the
    // board.
    platform::Surface stamppicture() const;

    static const controls::settingsfamily settings;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadsettings();
    void savesettings();
    void paintangle();
    void activation();
    void applyfont();
    void settext(const std::string& text);
};

inline controls::toolwindowslot<calcwindow> calcslot;
controls::toolwindowentry calcentry();

} // namespace calculators
