// The control panel floating over the board: caption bar with title, clock and its three
// buttons, the top row of large tool buttons, the second row of small buttons and the
// sub-toolbars. Controls are placed at their design places (layout units, 15 per pixel at
// 96 dots per inch, converted with twipsx and twipsy). The panel also makes the three popups
// that float beside it as children of the main window: the graph tools, the line options and
// the outline drawn behind whichever of them is open.
#pragma once
#include <array>

#include "platform/widgets.h"

namespace mainwindow {

class toolframe : public platform::Frame {
public:
    explicit toolframe(QWidget* parent);

    platform::Frame* titlebar;
    std::array<platform::Label*, 2> justalabel{};
    std::array<platform::PictureBox*, 3> toolbox{};
    std::array<platform::PictureBox*, 28> toolbut{};
    platform::PictureBox* afdekken;
    platform::PictureBox* actbut;
    platform::Shape* colind; // the pen colour, inside the pen button
    std::array<platform::Frame*, 5> bsubframe{};

    // The option buttons of the sub-toolbars and of the line options (one array).
    std::array<platform::PictureBox*, 36> but{};
    std::array<platform::PictureBox*, 12> draw{};
    std::array<platform::PictureBox*, 10> gumb{};
    platform::Label* dlabel; // the angle readout of a turning selection

    // Popups of the main window.
    platform::Frame* graphframe;  // the graph tools: tool buttons 7, 18, 19 and 27
    platform::Frame* lineframe;   // the line options
    platform::Frame* shadowframe; // the one-pixel outline behind an open popup
    std::array<platform::PictureBox*, 2> ldivbut{};
    platform::PictureBox* divlinepic;

    // Places a control at a design place given in layout units.
    static void placetwips(QWidget* control, double left, double top, double width, double height);
    // Gives every icon button its picture (off, picture set 0; the instrument button shows set geomode).
    void paintbuttons(int geomode);
};

} // namespace mainwindow
