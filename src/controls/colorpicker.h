// The colour chooser: a modal tool window in which the user makes up a new pen colour from the
// RGB colour cube slices, the base colours, a magnifier over the board, six value fields
// (decimal and hexadecimal per channel) and three sliders. OK and Enter make the colour the pen
// colour; Escape, Alt+F4 and the close button leave the pen colour as it was.
#pragma once
#include <QImage>
#include <QPoint>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "controls/windowport.h"
#include "controls/dressing.h"

class QLineEdit;
class QLabel;

namespace platform {
class Frame;
}

namespace controls {

// The colour of the three-disc diagram at pixel (x, y) of a square of side w on back colour.
int basecolourat(double x, double y, int w, int back);
// Text of a channel in two upper-case hexadecimal digits.
std::string hexchannel(int value);
// Filters typed text of a value field: only decimal (or hexadecimal) digits, at most 255.
std::string filterfieldtext(const std::string& text, bool hexadecimal);

class colorpicker : public toolwindow {
public:
    explicit colorpicker(QWidget* parent = nullptr);

    void wegcol();
    void showcolor(bool selectslice);
    void magnifyboard();
    void applyslider(int i);
    // The three ways out: OK (or Enter) takes the colour; cancel keeps the pen colour.
    void acceptcolour();

    int cellsize = 10;
    int stackleft = 8, stacktop = 8;
    int slotslice = 0, pressedslice = 0;
    double pressx = 0, pressy = 0;
    bool slicedragged = false;
    int focusfield = -1, lastfield = -1;
    // The field whose own typing is being shown: the one field a display leaves alone, so
    // that text is never replaced under the caret. Picks elsewhere rewrite every field,
    // the focused one too.
    int typingfield = -1;
    bool activated = false;
    bool kbfirst = true;
    bool sliderheld = false;
    int pointcolor = 0;

    std::vector<platform::PictureBox*> cp; // the slices, 0 in front
    QWidget* cpc;                          // frame of the slot
    QLabel* justalabel;
    std::array<platform::PictureBox*, 3> colorslide{};
    platform::Frame* basiskleuren;
    platform::PictureBox* picker;
    std::array<platform::PictureBox*, 10> bas{}; // 0 the diagram, 1..9 the greys
    std::array<QLineEdit*, 6> colvalue{};
    std::array<std::string, 6> fieldmark{}; // "*": the next text change is the program's own
    platform::PictureBox* ccol;
    platform::PictureBox* but;
    platform::PictureBox* kb; // the on-screen keyboard button
    platform::Timer* mtimer;

    int fieldvalue(int i) const;
    void settext(int i, const std::string& text); // marks and sets when it differs
    void fieldchanged(int i);
    void fieldfocusin(int i);
    void fieldfocusout(int i);
    void movetick();
    QPoint slotposition() const;
    void slicedown(int k, double x, double y);
    void slicemove(int k, double x, double y);
    void sliceup(int k);
    void sliceclick();
    void sliderdown(int i, double x, double y);
    void slidermove(int i, double x, double y);
    void sliderup(int i);
    void slidewheel(int i, int y);
    bool handlekey(int key, Qt::KeyboardModifiers modifiers);

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void activate();
    void paintdiagram();
};

} // namespace controls
