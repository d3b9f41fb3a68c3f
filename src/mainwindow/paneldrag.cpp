// The panel gets out of the way while the board is used: hidden while drawing, back after a
// moment, whole or collapsed to one button from which it grows back. It is moved by its
// caption bar, and its caption-bar buttons minimise, quit and change the collapse mode.
#include <QThread>

#include "controls/captionbuttons.h"
#include "controls/dressing.h"
#include "controls/iconstore.h"
#include "mainwindow/geoform.h"
#include "mainwindow/panelhooks.h"
#include "mainwindow/toolframe.h"
#include "services/windowhelpers.h"

namespace mainwindow {

void panelcontroller::armbctimer() {
    bctimer->setinterval(750);
    bctimer->setenabled(true);
}

void panelcontroller::bctimertick() {
    const bool short_ = bctimer->interval() == 750;
    bctimer->setenabled(false);
    // The first tick after start-up only shows the panel.
    const bool collapse = bcticked && short_;
    bcticked = true;
    togglepanel(collapse, true);
    form.scrolling->placescrollbuttons(true);
    if (collapse) {
        bctimer->setinterval(10000);
        bctimer->setenabled(true);
    }
}

void panelcontroller::showpanelnow() {
    bctimer->setenabled(false);
    bcticked = true;
    togglepanel(false, false);
    form.scrolling->placescrollbuttons(true);
}

void panelcontroller::togglepanel(bool collapse, bool animate) {
    toolframe* t = panel;
    if (t->isHidden() && !panelcollapsed && collapsemode == 0 && collapse) {
        panelcollapsed = true;
        panelfullwidth = t->width();
        panelfullheight = t->height();
        t->actbut->move(t->toolbut[0]->pos());
        for (QWidget* w :
             std::initializer_list<QWidget*>{t->toolbut[1], t->justalabel[0], t->toolbut[23], t->toolbut[24]})
            w->hide();
        const int left = t->actbut->x();
        t->resize(2 * left + t->actbut->width(), t->actbut->y() + t->actbut->height() + left);
        if (t->x() < 0) t->move(0, t->y());
        controls::roundcorners(t, true);
        t->show();
        t->actbut->show();
        t->actbut->raise();
        return;
    }
    if (!collapse) {
        if (!panelcollapsed) {
            panelfullwidth = t->width();
            panelfullheight = t->height();
            t->resize(42, 42);
        }
        panelcollapsed = false;
        t->actbut->hide();
        for (QWidget* w :
             std::initializer_list<QWidget*>{t->toolbut[1], t->justalabel[0], t->toolbut[23], t->toolbut[24]})
            w->show();
        const int fullw = int(panelfullwidth), fullh = int(panelfullheight);
        // The panel's own repaints while it grows leave the controls it uncovers unpainted (the
        // board stays seen where they lie): each control is asked to paint itself once the
        // panel has its full size, so that the grown panel is whole at once.
        const auto paintwhole = [t] {
            for (QWidget* w : t->findChildren<QWidget*>())
                if (w->isVisible()) w->update();
            t->update();
        };
        if (collapsemode == 0 && animate) {
            t->show();
            // Each step grows a side by 30 % and 1.3 pixels; the last lands on the full size.
            double h = t->height();
            while (h < fullh) {
                h = std::min((h + 1) * 1.3, panelfullheight);
                t->resize(t->width(), int(h));
                keeppanelonscreen();
                controls::roundcorners(t, true);
                t->repaint();
                QThread::msleep(5);
            }
            double w = t->width();
            while (w < fullw) {
                w = std::min((w + 1) * 1.3, panelfullwidth);
                t->resize(int(w), t->height());
                keeppanelonscreen();
                controls::roundcorners(t, true);
                t->repaint();
                QThread::msleep(5);
            }
            paintwhole();
            return;
        }
        t->resize(fullw, fullh);
        keeppanelonscreen();
        controls::roundcorners(t, true);
        t->repaint();
        paintwhole();
    }
    t->show();
}

void panelcontroller::cyclenomini() {
    collapsemode = (collapsemode + 1) % 3;
    controls::drawglyphbutton(panel->toolbox[2], false, collapsemode);
}

} // namespace mainwindow
