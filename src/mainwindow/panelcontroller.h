// The control panel's controller: it owns the panel (`toolframe`) with its state (the tool
// and draw buttons pressed, the sub-toolbars and their masks, the layouts, the pictures shown,
// the dragging and the collapse) and carries out what the panel's controls ask: the tools and
// their sub-toolbars, the line options, the layout, dragging and collapse, captions and the
// panel's part of the start-up.
#pragma once
#include <string>
#include <vector>

#include <QPoint>

#include "board/tools.h"
#include "board/wiper.h"
#include "platform/widgets.h"

class QWidget;

namespace mainwindow {

class geoform;
class toolframe;

class panelcontroller {
public:
    // Makes the panel inside the window, hidden, and wires its controls.
    explicit panelcontroller(geoform& form);
    panelcontroller(const panelcontroller&) = delete;
    panelcontroller& operator=(const panelcontroller&) = delete;

    toolframe* const panel;
    int collapsemode = 0;                  // 0 the panel collapses after a while, 1 it hides, 2 it stays
    int toolindex = -1;                    // the current tool button, -1 before the first
    platform::Timer* const bctimer;        // the panel's collapse timer
    platform::Timer* const slidertimer;    // the auto-repeat of the custom scroll bars
    int& drawtool = board::tools.drawtool; // the current draw shape (the board's tools read it)
    int lastdraw = 0;                      // 1 + the draw button last shown pressed, 0 for none
    std::string toolpressed = std::string(28, '0');
    std::string cutpastemask;                  // the cut, copy and paste states last applied
    std::vector<int> grouplefts;               // lefts of the right-hand group in the four layouts (pixels)
    int& wipershape = board::wiper.wipershape; // the chosen wiper shape (the board's wiper reads it)
    bool booksshown = false;
    std::string flipstate = "????";
    // The tools' pictures as the panel knows them (the board's parts draw them).
    bool compassesshown = false, instrumentshown = false, wipershown = false, selectionshown = false;
    bool paneldragging = false;
    QPoint panelgrip;
    int panelx = 0, panely = 0;
    bool panelcollapsed = false;
    double panelfullwidth = 0, panelfullheight = 0;
    bool bcticked = false;
    // One character per line-option button, the state last painted: "1" on, "0" off, "?" not yet.
    std::string optionstate;

    void toolbutclick(int index);
    void settool(int tool, bool repeat);
    void toolstate(int index, int mode);
    void choosedraw(int k);
    void showsubframe(const std::string& mask);
    void showshadow(QWidget* frame);
    void showcompasses(bool visible);
    void showwiper(bool visible);
    void showinstrument(bool visible);
    void showpen();
    void selectionmode(bool show);
    void setoepsbutton();
    void setmouse(bool how);
    void flipbuttonstate(int index, int state);
    void setflipbuttons(bool flag);
    void setmode();
    void shiftleft(const std::vector<QWidget*>& controls, const std::string& codes, int offset);
    void setcutpastebuttons(const std::string& mask);
    void hidetoolframe(bool hide);
    void lineoptions();
    void paintlineicons(int k);
    void paintdivline();
    void setlinewidth(int n);
    void lineoptionclick(int index);
    void subtoolbarclick(int index);
    void armbctimer();
    void bctimertick();
    // The panel shown whole at once, as the collapse timer's first tick would leave it, with no
    // tick left to come.
    void showpanelnow();
    void togglepanel(bool collapse, bool animate);
    // Puts the panel at its place (`panelx`, `panely`), raised or moved left as far as needed
    // for the whole of it to stay on the window.
    void keeppanelonscreen();
    void cyclenomini();
    // The window's Activate event: captions, tooltips and the paper and grid lists in the
    // current language.
    void formactivate();
    // The panel's part of the start-up: captions, the stored place inside the screen, and the
    // first layout (the start-up shows it whole with the window, showpanelnow()).
    void paintpanelcaptions();
    void placepanel();
    void finishpanel();

private:
    geoform& form;
};

} // namespace mainwindow
