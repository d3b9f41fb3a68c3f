// The control panel's events and its part of the start-up: every button, frame and caption
// handler wired, the first pictures and captions, the stored place, and the first layout.
#include <algorithm>

#include "board/bitmaps.h"
#include "board/undo.h"
#include "instruments/cover.h"
#include "controls/buttons.h"
#include "controls/captionbuttons.h"
#include "controls/dressing.h"
#include "controls/iconstore.h"
#include "controls/popuplists.h"
#include "controls/scrollbars.h"
#include "mainwindow/clock.h"
#include "mainwindow/geoform.h"
#include "mainwindow/lineoptions.h"
#include "mainwindow/panelhooks.h"
#include "mainwindow/toolframe.h"
#include "services/globals.h"
#include "services/numtext.h"
#include "services/settings.h"
#include "services/windowhelpers.h"

namespace mainwindow {

namespace {

bool ingraphpopup(int index) { return index == 7 || index == 18 || index == 19 || index == 27; }

} // namespace

panelcontroller::panelcontroller(geoform& owner)
    : panel(new toolframe(&owner)), bctimer(new platform::Timer(&owner)), slidertimer(new platform::Timer(&owner)),
      form(owner) {
    toolframe* t = panel;
    t->hide();
    bctimer->name = "bctimer";
    bctimer->setinterval(750);
    bctimer->tick = [this] { bctimertick(); };
    slidertimer->name = "slidertimer";
    slidertimer->tick = [] { controls::scrollbarrepeat(nullptr, 0); };
    controls::slidertimer = slidertimer;

    auto focusboard = [this] { services::safefocus(form.papier); };
    auto gumweg = [](int, int, double, double) { board::gumweg(); };
    auto hidepopups = [this] {
        panel->lineframe->hide();
        panel->graphframe->hide();
        showshadow(nullptr);
    };

    // Tool buttons.
    for (platform::PictureBox* b : t->toolbut) {
        const int i = b->index;
        b->mousedown = [this, i](int, int, double, double) {
            toolstate(i, 1);
            panel->lineframe->hide();
            if (!ingraphpopup(i)) {
                panel->graphframe->hide();
                showshadow(nullptr);
            }
        };
        b->mouseup = [this, focusboard](int, int, double, double) {
            toolstate(-1, 0);
            toolstate(toolindex, 0);
            focusboard();
        };
        b->mousemove = gumweg;
        b->click = [this, i] { toolbutclick(i); };
    }
    // Draw shapes.
    for (platform::PictureBox* b : t->draw) {
        const int i = b->index;
        b->mousedown = [this, b, i, hidepopups](int, int, double, double) {
            controls::setbuttonicon(b, i == 10 || drawtool != i, 0);
            hidepopups();
        };
        b->mouseup = [this, b, i, focusboard](int, int, double, double) {
            controls::setbuttonicon(b, i != 10 && drawtool == i, 0);
            focusboard();
        };
        b->mousemove = gumweg;
        b->click = [this, i] { choosedraw(i); };
    }
    // The cover sheet.
    auto coversheetshown = [] { return instruments::covershown(); };
    t->afdekken->mousedown = [this, coversheetshown](int, int, double, double) {
        controls::setbuttonicon(panel->afdekken, !coversheetshown(), 0);
    };
    t->afdekken->mouseup = [this, coversheetshown, focusboard](int, int, double, double) {
        controls::setbuttonicon(panel->afdekken, coversheetshown(), 0);
        focusboard();
    };
    t->afdekken->mousemove = gumweg;
    t->afdekken->click = [this, hidepopups, coversheetshown] {
        hidepopups();
        instruments::afdekkenclick();
        controls::setbuttonicon(panel->afdekken, coversheetshown(), 0);
    };
    // Frames of the panel.
    for (platform::Frame* f : t->bsubframe) {
        f->mousemove = gumweg;
        f->mouseup = [focusboard](int, int, double, double) { focusboard(); };
    }
    t->mousemove = gumweg;
    t->mouseup = [focusboard](int, int, double, double) { focusboard(); };
    // Sub-toolbar and line-option buttons.
    for (platform::PictureBox* b : t->but) {
        const int i = b->index;
        b->mousedown = [this, b, i](int, int, double, double) {
            if (i > 3) {
                controls::buttondown(b);
                if (i >= 20 && i <= 31) paintlineicons(i - 19);
                if (i == 35) form.instrument->paintedgebutton();
            } else {
                flipbuttonstate(i, 2);
                if (i <= 1) form.selection->rotatebutton(i, true);
            }
        };
        b->mouseup = [this, b, i, focusboard](int, int, double, double) {
            if (i > 3) {
                controls::buttonup(b);
                if (i >= 20 && i <= 31) paintlineicons(i - 19);
                if (i == 35) form.instrument->paintedgebutton(); // also when released outside
            } else {
                flipbuttonstate(i, 1);
                if (i <= 1) form.selection->rotatebutton(i, false);
            }
            focusboard();
        };
        b->mousemove = gumweg;
        b->click = [this, i] { subtoolbarclick(i); };
    }
    // The division count.
    for (platform::PictureBox* b : t->ldivbut) {
        const int i = b->index;
        // The arrows show from the start, not only once pressed.
        controls::arrowbutton(b, i == 0 ? 0 : 2, false);
        b->mousedown = [b, i](int, int, double, double) { controls::arrowbutton(b, i == 0 ? 0 : 2, true); };
        b->mouseup = [b, i, focusboard](int, int, double, double) {
            controls::arrowbutton(b, i == 0 ? 0 : 2, false);
            focusboard();
        };
        b->click = [this, i] {
            lineopts.divisions = std::min(std::max(lineopts.divisions + 2 * i - 1, 1), maxdivisions);
            paintdivline();
        };
    }
    // Wiper shapes.
    for (platform::PictureBox* b : t->gumb) {
        const int i = b->index;
        b->mousemove = gumweg;
        b->mouseup = [focusboard](int, int, double, double) { focusboard(); };
        b->click = [this, i] {
            board::paintgumb(i, 10);
            wipershape = i;
        };
    }

    // The caption bar and the title label move the panel.
    auto dragdown = [this, hidepopups](QWidget* from, double x, double y) {
        paneldragging = true;
        hidepopups();
        panelgrip = from->mapTo(panel, QPoint(int(x), int(y)));
        form.scrolling->placescrollbuttons(false);
    };
    auto dragmove = [this](QWidget* from, int button, double x, double y) {
        board::gumweg();
        if (!paneldragging || button <= 0) return;
        const QPoint cursor = panel->pos() + from->mapTo(panel, QPoint(int(x), int(y)));
        panelx = cursor.x() - panelgrip.x();
        panely = cursor.y() - panelgrip.y();
        panel->move(panelx, panely);
        form.update();
    };
    auto dragup = [this, focusboard] {
        paneldragging = false;
        form.scrolling->placescrollbuttons(true);
        focusboard();
    };
    t->titlebar->mousedown = [this, dragdown](int, int, double x, double y) { dragdown(panel->titlebar, x, y); };
    t->titlebar->mousemove = [this, dragmove](int b, int, double x, double y) { dragmove(panel->titlebar, b, x, y); };
    t->titlebar->mouseup = [dragup](int, int, double, double) { dragup(); };
    t->justalabel[0]->mousedown = [this, dragdown](int, int, double x, double y) {
        dragdown(panel->justalabel[0], x, y);
    };
    t->justalabel[0]->mousemove = [this, dragmove](int b, int, double x, double y) {
        dragmove(panel->justalabel[0], b, x, y);
        board::gumweg();
    };
    t->justalabel[0]->mouseup = [dragup](int, int, double, double) {
        dragup();
        board::gumweg();
    };
    t->justalabel[1]->click = [] {
        if (clocklabelclickhook) clocklabelclickhook();
    };

    // Caption-bar buttons: minimise, quit, collapse mode.
    auto paintbox = [this](int i, bool pressed) {
        if (i == 0)
            controls::drawminbutton(panel->toolbox[0], pressed);
        else if (i == 1)
            controls::drawclosebutton(panel->toolbox[1], pressed, -1);
        else
            controls::drawglyphbutton(panel->toolbox[2], pressed, collapsemode);
    };
    for (platform::PictureBox* b : t->toolbox) {
        const int i = b->index;
        b->mousedown = [paintbox, i](int, int, double, double) { paintbox(i, true); };
        b->mouseup = [paintbox, i, focusboard](int, int, double, double) {
            paintbox(i, false);
            focusboard();
        };
        b->mousemove = gumweg;
    }
    t->toolbox[0]->click = [this] { form.statusarea(true); };
    t->toolbox[1]->click = [this] { form.askquit(); };
    t->toolbox[2]->click = [this] { cyclenomini(); };

    // The single button of the collapsed panel.
    t->actbut->mousedown = [this](int, int, double, double) { controls::setbuttonicon(panel->actbut, true, 0); };
    t->actbut->mouseup = [this, focusboard](int, int, double, double) {
        controls::setbuttonicon(panel->actbut, false, 0);
        focusboard();
    };
    t->actbut->click = [this] {
        bctimer->setenabled(false);
        togglepanel(false, true);
    };

    form.activate = [this] { formactivate(); };
    // The title lights while it is held.
    t->justalabel[1]->mousedown = [t](int, int, double, double) {
        t->justalabel[1]->setStyleSheet("color: #FFFFFF; background: transparent;");
    };
    t->justalabel[1]->mouseup = [t](int, int, double, double) {
        t->justalabel[1]->setStyleSheet("color: #393072; background: transparent;");
    };
    controls::setwidgetbackcolour(t->shadowframe, 15129818);
}

void panelcontroller::placepanel() {
    booksshown = anybookshook && anybookshook();
    panel->toolbut[16]->setVisible(booksshown);
    const double pw = panel->width(), ph = panel->height();
    panelx = int(services::getnumber("toolframe.x", 0.0, services::measures.screenpixelsx - pw,
                                     services::measures.screenpixelsx * 0.02));
    panely = int(services::getnumber("toolframe.y", 0.0, services::measures.screenpixelsy - ph,
                                     services::measures.screenpixelsy * 0.98 - ph));
    panel->move(panelx, panely);
    setflipbuttons(false);
}

void panelcontroller::finishpanel() {
    lineoptions();
    paintdivline();
    setmode();
    showclock(panel);
    controls::roundcorners(panel->lineframe, true);
    controls::roundcorners(panel->graphframe, true);
}

} // namespace mainwindow
