// The layout of the control panel: the right-hand group moved for the mathematics switch and
// the selection tools, the panel's height for the sub-toolbars shown, the enabled states of
// cut, copy and paste, and the panel put away while the board is used.
#include <algorithm>
#include <optional>

#include "board/selection.h"
#include "controls/buttons.h"
#include "controls/dressing.h"
#include "controls/iconstore.h"
#include "mainwindow/geoform.h"
#include "mainwindow/panelhooks.h"
#include "mainwindow/toolframe.h"
#include "services/globals.h"

namespace mainwindow {

namespace {

void repaintenabled(platform::PictureBox* b, bool enabled) {
    controls::paintbutton(b, nullptr, std::nullopt, enabled, false, true);
}

char at(const std::string& s, std::size_t i) { return i < s.size() ? s[i] : '\0'; }

template <class T, std::size_t N> std::vector<QWidget*> aslist(const std::array<T*, N>& controls) {
    return std::vector<QWidget*>(controls.begin(), controls.end());
}

} // namespace

void panelcontroller::setmode() {
    toolframe* t = panel;
    auto left = [](const QWidget* w) { return w->x(); };
    if (grouplefts.empty()) {
        // Taken once from the design layout, before anything has moved.
        const int space = left(t->toolbut[9]) - left(t->toolbut[16]) - t->toolbut[16]->width();
        const int a = left(t->toolbut[15]);
        grouplefts = {a, left(t->toolbut[22]) + t->toolbut[22]->width() + space, a, left(t->toolbut[26]) + space};
    }
    for (int i : {8, 22, 26}) t->toolbut[std::size_t(i)]->setVisible(!services::config.nomathtools);
    const int target = services::config.nomathtools ? (selectionshown ? grouplefts[2] : grouplefts[3])
                                                    : (selectionshown ? grouplefts[0] : grouplefts[1]);
    const int offset = target - left(t->toolbut[15]);
    if (offset == 0) return;
    shiftleft(aslist(t->toolbut), "0911121415161720", offset);
    shiftleft(aslist(t->toolbox), "000102", offset);
    shiftleft(aslist(t->bsubframe), "00020304", offset);
    shiftleft(aslist(t->justalabel), "01", offset);
    t->titlebar->resize(t->titlebar->width() + offset, t->titlebar->height());
    t->resize(t->width() + offset, t->height());
    controls::roundcorners(t, true);
    keeppanelonscreen();
}

void panelcontroller::keeppanelonscreen() {
    const int x = panelx + panel->width() > form.width() ? std::max(0, form.width() - panel->width()) : panelx;
    const int y = panely + panel->height() > form.height() ? std::max(0, form.height() - panel->height()) : panely;
    if (panel->pos() != QPoint(x, y)) panel->move(x, y);
}

void panelcontroller::shiftleft(const std::vector<QWidget*>& controls, const std::string& codes, int offset) {
    for (std::size_t i = 0; i + 1 < codes.size(); i += 2) {
        const std::size_t index = std::size_t(std::stoi(codes.substr(i, 2)));
        if (index < controls.size() && controls[index])
            controls[index]->move(controls[index]->x() + offset, controls[index]->y());
    }
}

void panelcontroller::setcutpastebuttons(const std::string& mask) {
    auto& but = panel->but;
    if (mask.empty()) {
        // The buttons get back the states of the last mask; the image button with them.
        for (std::size_t i = 1; i <= 3; ++i) repaintenabled(but[4 + i], at(cutpastemask, i - 1) == '1');
        repaintenabled(but[32], at(cutpastemask, 0) == '1');
        return;
    }
    for (std::size_t i = 1; i <= 3; ++i)
        if (at(cutpastemask, i - 1) != at(mask, i - 1)) repaintenabled(but[4 + i], at(mask, i - 1) == '1');
    if (at(cutpastemask, 0) != at(mask, 0)) repaintenabled(but[32], at(mask, 0) == '1');
    cutpastemask = mask;
}

void panelcontroller::hidetoolframe(bool hide) {
    if (hide || collapsemode < 2) panel->hide();
    bctimer->setenabled(false);
    panel->lineframe->hide();
    panel->graphframe->hide();
    showshadow(nullptr);
    form.scrolling->placescrollbuttons(false);
}

void panelcontroller::selectionmode(bool show) {
    selectionshown = show;
    board::showselectionbox(show);
    setflipbuttons(false);
    const platform::Frame* last = panel->bsubframe[show ? 1 : 0];
    if (show) {
        showsubframe("01010");
        setcutpastebuttons("000");
    }
    panel->resize(panel->width(), last->y() + last->height() + 1);
    controls::roundcorners(panel, true);
    setmode();
    keeppanelonscreen();
}

void panelcontroller::flipbuttonstate(int index, int state) {
    const char digit = char('0' + state);
    if (flipstate[std::size_t(index)] == digit) return;
    flipstate[std::size_t(index)] = digit;
    platform::PictureBox* b = panel->but[std::size_t(index)];
    b->setEnabled(state > 0);
    // Icon Tag + 100 x state: the disabled, enabled and pressed looks.
    controls::setbuttonicon(b, state == 1, state == 2 ? 1 : 0);
}

void panelcontroller::setflipbuttons(bool flag) {
    for (int i = 0; i < 4; ++i) flipbuttonstate(i, flag ? 1 : 0);
}

} // namespace mainwindow
