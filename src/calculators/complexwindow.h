// The complex-number calculator window: the boxes of c1, c2 and c3 (real part, imaginary part,
// modulus, argument), the steppers, the twelve operation buttons, the memories, the plot and
// the nine formula lines. Loaded once and then only hidden and shown; its settings are the
// "cmp." family.
#pragma once
#include <QLineEdit>
#include <array>

#include "calculators/complexmodel.h"
#include "controls/dressing.h"
#include "controls/toolwindowkit.h"
#include "platform/widgets.h"

namespace calculators {

class complexwindow : public controls::toolwindow {
public:
    complexwindow();

    platform::Frame* cmplx;
    std::array<QLineEdit*, 3> re{}, im{}, md{}, ag{};
    std::array<platform::PictureBox*, 16> pm{};
    std::array<platform::PictureBox*, 11> gb{};
    std::array<platform::PictureBox*, 12> fbut{};
    platform::PictureBox* pl;
    std::array<platform::PictureBox*, 3> pbut{};
    std::array<platform::PictureBox*, 9> expr{};
    platform::PictureBox* copybut;
    platform::PictureBox* fractal;
    platform::PictureBox* kb;
    platform::Timer* ditimer;
    QLineEdit* focustarget = nullptr;
    // The stepper pressed and not yet released, -1 when none.
    int heldstepper = -1;

    void drawargand();
    void hidecomplex();
    void refocusinput();
    void paintopbutton(int i, bool on);
    void operationclick(int i);
    void memoryclick(int b);
    void stepperdown(int p);
    void stepperup(int p);
    void copyplot();
    void stamp();
    void keyboardrequest();
    // Paints the next part of the buttons' faces not yet painted since the window was made;
    // false when all were.
    bool paintnextpart();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void activation();
    int paintedparts = 0;
    void setmemorytips();
    QLineEdit* box(int i, int kind) const;
    bool commitinputbox(int n);
    void commitfocusedbox();
    // The input boxes in the order Enter walks them: re(0), im(0), md(0), ag(0), re(1)...
    QLineEdit* inputbox(int n) const { return box(n / 4, n % 4); }
};

inline controls::toolwindowslot<complexwindow> complexslot;
controls::toolwindowentry complexentry();

} // namespace calculators
