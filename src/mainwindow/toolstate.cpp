// The current tool and the pictures of the panel's buttons: which tool shows, which
// sub-toolbar goes with it, which tool button shows pressed, the draw shape, and the outline
// behind an open popup.
#include <cmath>

#include "board/bitmaps.h"
#include "board/polygons.h"
#include "board/selection.h"
#include "board/undo.h"
#include "instruments/geo.h"
#include "controls/dressing.h"
#include "controls/iconstore.h"
#include "controls/popuplists.h"
#include "mainwindow/geoform.h"
#include "mainwindow/lineoptions.h"
#include "mainwindow/panelhooks.h"
#include "mainwindow/recentcolours.h"
#include "mainwindow/toolframe.h"
#include "services/globals.h"
#include "services/windowhelpers.h"

namespace mainwindow {

namespace {

// The point at the middle of a control, in the main window's pixels.
QPoint middleof(const QWidget* control, const QWidget* window) {
    // Goes by way of global coordinates because the control can sit inside frames of its own, not
    // directly in the window. Half a width of 25 rounds to 13.
    const QPoint c(int(std::lround(control->width() / 2.0)), int(std::lround(control->height() / 2.0)));
    return window->mapFromGlobal(control->mapToGlobal(c));
}

} // namespace

// Switches the instrument, wiper, compasses and selection off first, so at most one of them is on
// afterwards. Switching off leaves the sub-toolbars as they are; only the showing calls change
// them. A tool without a case therefore keeps the sub-toolbar that was there.
void panelcontroller::settool(int tool, bool repeat) {
    showinstrument(false);
    showwiper(false);
    showcompasses(false);
    selectionmode(false);
    switch (tool) {
    case 0: hidetoolframe(true); return;
    case 2: showcompasses(true); break;
    case 3:
        // A repeated click moves on to the next kind of instrument.
        instruments::setsquare.geomode = (instruments::setsquare.geomode + (repeat ? 1 : 0)) % 4;
        showinstrument(true);
        break;
    case 4: showwiper(true); break;
    case 5: selectionmode(true); break;
    case 1:
        showpen();
        if (repeat) {
            // The pen clicked again: every pen option back to its start.
            services::setpencolor(0);
            services::pen.pickedcolor = 0;
            addcolor();
            lineopts.dashed = false;
            lineopts.dashpattern = false;
            lineopts.arrowmode = 0;
            lineopts.snapmode = 0;
            choosedraw(0);
            setlinewidth(2);
            board::bitmaps.drws = 0;
            controls::popupsetindex("drw", services::value("0"));
            // The shape buttons run from 0 to 9, so 10 names none of them and shape 2 is the only
            // one asked to show on.
            board::paintgumb(2, 10);
            wipershape = 2;
            lineopts.divisions = 1;
            lineoptions();
            paintdivline();
        }
        break;
    default: break;
    }
}

void panelcontroller::showcompasses(bool visible) {
    compassesshown = visible;
    form.compasses->show(visible);
    if (visible) showsubframe("00000");
}

void panelcontroller::showwiper(bool visible) {
    wipershown = visible;
    form.wiper->show(visible);
    if (visible) showsubframe("00001");
}

void panelcontroller::showinstrument(bool visible) {
    instrumentshown = visible;
    form.instrument->show(visible);
    if (visible) showsubframe("10000");
}

void panelcontroller::showpen() { showsubframe("00100"); }

// Character i of the mask decides frame i: '1' shows it, anything else hides it. "00100" shows
// only frame 2. A mask shorter than five leaves the remaining frames untouched.
void panelcontroller::showsubframe(const std::string& mask) {
    for (std::size_t i = 0; i < mask.size() && i < panel->bsubframe.size(); ++i)
        panel->bsubframe[i]->setVisible(mask[i] == '1');
}

// Works out the wanted states in a copy, then repaints only the buttons that differ from
// toolpressed, which must hold at least 28 characters. Buttons 0 to 4 form a group and 13 is a
// toggle; the others are only set here and are released by index -1. Any other index outside 0 to
// 27 changes nothing.
void panelcontroller::toolstate(int index, int mode) {
    std::string now = toolpressed;
    auto flip = [](char& c) { c = c == '1' ? '0' : '1'; };
    if (index == -1) {
        for (int i = 5; i < 28; ++i) now[std::size_t(i)] = '0';
        // Button 13 follows the pointer setting instead of being released with the rest: pressed
        // means the pointer is shown.
        now[13] = services::config.pointerhidden ? '0' : '1';
    } else if (index >= 0 && index <= 4) {
        // Clearing the group before the flip means the chosen button ends pressed, even if it
        // already was. Mode 1 skips the clearing, so the button toggles and its neighbours keep
        // their state.
        if (mode != 1)
            for (int i = 0; i < 5; ++i) now[std::size_t(i)] = '0';
        flip(now[std::size_t(index)]);
    } else if (index == 13) {
        flip(now[13]);
    } else if (index > 4 && index < 28) {
        now[std::size_t(index)] = '1';
    }
    // Mode 2 repaints the button even when its state stays: the instrument's next kind.
    if (mode == 2 && index >= 0 && index < 28)
        toolpressed[std::size_t(index)] = now[std::size_t(index)] == '1' ? '0' : '1';
    bool undoreleased = false;
    for (std::size_t i = 0; i < 28; ++i) {
        if (now[i] == toolpressed[i]) continue;
        // Only button 2 has pictures per instrument kind, so geomode must already hold the new
        // kind when this runs.
        controls::setbuttonicon(panel->toolbut[i], now[i] == '1', i == 2 ? instruments::setsquare.geomode : 0);
        if (i == 9 && now[i] == '0') undoreleased = true;
    }
    toolpressed = now;
    // The undo button released shows again whether there is anything to undo.
    if (undoreleased) setoepsbutton();
}

// Button 10 opens the line options and leaves the current shape alone; the other values from 0 to
// 11 become the draw shape. Whatever k is, the points collected so far are dropped.
void panelcontroller::choosedraw(int k) {
    if (k == 10) {
        QPoint p = middleof(panel->draw[10], &form);
        platform::Frame* f = panel->lineframe;
        // The popup's corner starts at the button's middle and flips to the other side if it would
        // run off. With the middle at 1800, a width of 200 and a screen of 1920, the left edge
        // becomes 1600.
        if (p.x() + f->width() > services::measures.screenpixelsx) p.rx() -= f->width();
        if (p.y() + f->height() > services::measures.screenpixelsy) p.ry() -= f->height();
        f->move(p);
        f->show();
        f->raise();
        // There is one outline frame for both popups, so the other popup closes before the outline
        // moves here.
        panel->graphframe->hide();
        showshadow(f);
    } else if (k >= 0 && k < 12) {
        // lastdraw holds the button number plus one, so 0 can mean that no button has been marked
        // yet. The old button is released before the new one is pressed, so choosing the same
        // shape again still ends pressed.
        if (lastdraw > 0) controls::setbuttonicon(panel->draw[std::size_t(lastdraw - 1)], false, 0);
        drawtool = k;
        lastdraw = k + 1;
        controls::setbuttonicon(panel->draw[std::size_t(k)], true, 0);
    }
    board::clearpoints();
}

void panelcontroller::showshadow(QWidget* frame) {
    platform::Frame* s = panel->shadowframe;
    if (!frame) {
        s->hide();
        return;
    }
    // One pixel sticks out on every side: a frame at 100, 50 of 200 by 80 gets an outline at 99,
    // 49 of 202 by 82.
    s->setGeometry(frame->x() - 1, frame->y() - 1, frame->width() + 2, frame->height() + 2);
    controls::roundcorners(s, true);
    s->show();
    // The frame is raised first and the outline then slid directly beneath it; in that order the
    // pair lies above the other siblings. stackUnder needs both to have the same parent.
    frame->raise();
    s->stackUnder(frame);
}

// A floating selection counts as something to undo, even with an empty undo store. Picture set 1
// is the look for nothing to undo, and the button then takes no clicks.
void panelcontroller::setoepsbutton() {
    const bool on = board::sel.floating || board::undo.canundo;
    platform::PictureBox* b = panel->toolbut[9];
    controls::setbuttonicon(b, false, on ? 0 : 1);
    b->setEnabled(on);
}

// False does not hide the pointer by itself; it only applies the stored setting again. True clears
// that setting first, so the pointer shows.
void panelcontroller::setmouse(bool how) {
    if (how) services::config.pointerhidden = false;
    services::setcursorshown(!services::config.pointerhidden);
}

} // namespace mainwindow
