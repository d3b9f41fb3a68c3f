// The wiper wired to the main window: its sprite lying over the board (pointer input passes
// through it to the board beneath), the ten shape buttons of its sub-toolbar, and the parking
// of the sprite whenever the pointer leaves the board for a control.
#include <optional>

#include "board/tools.h"
#include "board/wiper.h"
#include "controls/buttons.h"
#include "mainwindow/geoform.h"
#include "mainwindow/panelhooks.h"
#include "mainwindow/toolframe.h"
#include "services/windowhelpers.h"

namespace mainwindow {

void geoform::wirewiper() {
    gum = new platform::PictureBox(papier, 0, 0);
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

    board::host.gumdrawnhook = [this] {
        const board::gumsprite& g = board::wiper.gumpicture;
        gum->surface = g.surface;
        gum->setGeometry(g.left, g.top, g.surface.width(), g.surface.height());
        gum->show();
        gum->update();
    };
    board::host.gumparkedhook = [this] { gum->move(gum->x(), board::parkedtop); };
    board::host.drawwiperhook = [](double x, double y, bool erasing) { return board::drawwiper(x, y, erasing); };
    board::host.paintgumbbuttonhook = [this](int index, bool on) {
        platform::PictureBox* b = panel->gumb[std::size_t(index)];
        controls::paintbutton(b, nullptr, on, true, false, true);
        board::drawgumbshape(b->surface, index, on);
        b->refresh();
    };
    paintgumbhook = [](int chosen, int pressed) { board::paintgumb(chosen, pressed); };
    gumweghook = [] { board::gumweg(); };
    drawwiperhook = [] { board::drawwiper(std::nullopt, 0, false); };
    showwiperhook = [this](bool visible) {
        // Shown or hidden, the sprite starts out of sight until the pointer reaches the board.
        board::wiper.gumpicture.top = board::parkedtop;
        gum->move(gum->x(), board::parkedtop);
        gum->setVisible(visible);
    };

    // The pointer passing over the panel's frames, caption bar and title parks the sprite:
    // they must hear moves without a button held.
    panel->setMouseTracking(true);
    panel->titlebar->setMouseTracking(true);
    panel->justalabel[0]->setMouseTracking(true);
    for (platform::Frame* f : panel->bsubframe) f->setMouseTracking(true);

    // While a shape button is held, the chosen one shows released when it is the one held,
    // and both show on when another is held; the click then makes the held one chosen.
    for (platform::PictureBox* b : panel->gumb) {
        const int i = b->index;
        b->mousedown = [i](int, int, double, double) {
            if (i == board::wiper.wipershape) board::paintgumb(10, 10);
            else board::paintgumb(board::wiper.wipershape, i);
        };
        b->mouseup = [this](int, int, double, double) {
            board::paintgumb(board::wiper.wipershape, 10);
            services::safefocus(papier);
        };
    }
}

void geoform::unwirewiper() {
    board::host.gumdrawnhook = nullptr;
    board::host.gumparkedhook = nullptr;
    board::host.drawwiperhook = nullptr;
    board::host.paintgumbbuttonhook = nullptr;
    paintgumbhook = nullptr;
    gumweghook = nullptr;
    drawwiperhook = nullptr;
    showwiperhook = nullptr;
}

} // namespace mainwindow
