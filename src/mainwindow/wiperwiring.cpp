#include "mainwindow/wiperwiring.h"

#include "board/tools.h"
#include "board/wiper.h"
#include "controls/buttons.h"
#include "mainwindow/geoform.h"
#include "mainwindow/ports.h"
#include "mainwindow/toolframe.h"
#include "services/windowhelpers.h"

namespace mainwindow {

wiperwiring::wiperwiring(geoform& owner) : gum(new platform::PictureBox(owner.papier, 0, 0)), form(owner) {
    gum->name = "gum";
    // Presses and moves over the sprite belong to the board under it.
    gum->setAttribute(Qt::WA_TransparentForMouseEvents);
    gum->setEnabled(false);
    gum->hide();
    board::wiper.wipershape = 2;
    board::wiper.wiperbuttonstate.clear();
    board::wiper.wiperlabel = {};
    board::wiper.gumpicture = {};
    board::wiper.gumpicture.surface.fillcolor = board::wiperyellow;
    board::wiper.gumpicture.surface.forecolor = board::gumboutline;
    board::tools.wiperarmed = false;

    // The pointer passing over the panel's frames, caption bar and title parks the sprite:
    // they must hear moves without a button held.
    toolframe* panel = form.controller->panel;
    panel->setMouseTracking(true);
    panel->titlebar->setMouseTracking(true);
    panel->justalabel[0]->setMouseTracking(true);
    for (platform::Frame* f : panel->bsubframe) f->setMouseTracking(true);

    // While a shape button is held, the chosen one shows released when it is the one held,
    // and both show on when another is held; the click then makes the held one chosen.
    for (platform::PictureBox* b : panel->gumb) {
        const int i = b->index;
        b->mousedown = [i](int, int, double, double) {
            if (i == board::wiper.wipershape)
                board::paintgumb(10, 10);
            else
                board::paintgumb(board::wiper.wipershape, i);
        };
        b->mouseup = [this](int, int, double, double) {
            board::paintgumb(board::wiper.wipershape, 10);
            services::safefocus(form.papier);
        };
    }
}

void wiperwiring::connect(portset& p) {
    p.board.gumdrawnhook = [this] {
        const board::gumsprite& g = board::wiper.gumpicture;
        gum->surface = g.surface;
        gum->setGeometry(g.left, g.top, g.surface.width(), g.surface.height());
        gum->show();
        gum->update();
    };
    p.board.gumparkedhook = [this] { gum->move(gum->x(), board::parkedtop); };
    p.board.drawwiperhook = [](double x, double y, bool erasing) { return board::drawwiper(x, y, erasing); };
    p.board.paintgumbbuttonhook = [this](int index, bool on) {
        platform::PictureBox* b = form.controller->panel->gumb[std::size_t(index)];
        controls::paintbutton(b, nullptr, on, true, false, true);
        board::drawgumbshape(b->surface, index, on);
        b->refresh();
    };
    p.gum.visible = [this] { return form.controller->wipershown; };
}

void wiperwiring::show(bool visible) {
    board::wiper.gumpicture.top = board::parkedtop;
    gum->move(gum->x(), board::parkedtop);
    gum->setVisible(visible);
}

} // namespace mainwindow
