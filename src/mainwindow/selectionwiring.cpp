#include "mainwindow/selectionwiring.h"

#include <QFont>

#include "board/bitmaps.h"
#include "board/clipboard.h"
#include "board/floating.h"
#include "board/input.h"
#include "board/pool.h"
#include "board/selection.h"
#include "boardfiles/imagecommand.h"
#include "controls/filechooser.h"
#include "controls/buttons.h"
#include "mainwindow/geoform.h"
#include "mainwindow/ports.h"
#include "mainwindow/toolframe.h"
#include "services/numtext.h"
#include "services/windowhelpers.h"

namespace mainwindow {

selectionwiring::selectionwiring(geoform& owner)
    : drtimer(new platform::Timer(&owner)), selboxview(new platform::PictureBox(owner.papier)), form(owner) {
    // A new window starts with no box and nothing afloat.
    board::sel.floating = false;
    board::dcpoolop(board::poolfree, board::sel.seldc);
    board::sel.selboxpicture = {};
    board::sel.selangle = 0;
    board::sel.selfliph = board::sel.selflipv = false;
    board::sel.selcommand.clear();
    selboxview->name = "selbox";
    selboxview->setAttribute(Qt::WA_TransparentForMouseEvents);
    selboxview->hide();

    drtimer->name = "drtimer";
    drtimer->setinterval(25);
    drtimer->setenabled(false);
    drtimer->tick = [this] {
        drtimer->setinterval(1);
        board::transformselection(false);
    };

    // The readout: yellow, bold, with a thin border, sized to its text.
    platform::Label* d = form.controller->panel->dlabel;
    QFont f("Arial");
    f.setPointSizeF(15.75);
    f.setBold(true);
    d->setFont(f);
    d->setStyleSheet("background-color: #FFFF00; color: #000000; border: 1px solid #000000;");
    d->hide();

    // The options start from their defaults at every start.
    board::defaultselectionoptions();
    setcopybuttons();
}

void selectionwiring::connect(portset& p) {
    p.board.selboxshownhook = [this] { showbox(); };
    p.board.setcutpastebuttonshook = [this](const std::string& mask) { form.controller->setcutpastebuttons(mask); };
    p.board.setflipbuttonshook = [this](bool on) { form.controller->setflipbuttons(on); };
    p.board.selpointerhook = [this](int shape) { services::setpointer(form.papier, shape); };
    p.board.anglereadouthook = [this](bool show, const std::string& text) { anglereadout(show, text); };
    p.board.drtimerstophook = [this] { drtimer->setenabled(false); };
    p.board.dropselectionhook = [] { board::dropselection(); };
    p.board.floatinghook = [] { return board::sel.floating; };
    p.selbox.visible = [this] { return form.controller->selectionshown; };
    p.selbox.mousedown = [](int button, int shift, double& x, double& y) {
        board::selmousedown(button, shift, x, y);
        return true;
    };
    p.selbox.mousemove = [](int button, int shift, double& x, double& y) { board::selmousemove(button, shift, x, y); };
    p.selbox.mouseup = [](int button, int shift, double& x, double& y) { board::selmouseup(button, shift, x, y); };
}

bool selectionwiring::subtoolbarclick(int index) {
    switch (index) {
    case 0:
    case 1: return true; // the rotate buttons work while held
    case 2:
    case 3:
        board::sel.selcommand = index == 2 ? "fh" : "fv";
        drtimer->setenabled(false);
        board::transformselection(true);
        return true;
    case 4: board::selectall(); return true;
    case 5: board::cutcopy(true); return true;
    case 6: board::cutcopy(false); return true;
    case 7: board::dopaste(); return true;
    case 8:
        board::dropselection();
        if (board::host.grabdesktophook) board::host.grabdesktophook();
        return true;
    case 9:
    case 10:
    case 11:
    case 19: {
        // An option applies to the next floating selection: one floating now is laid down.
        board::dropselection();
        bool& option = index == 9    ? board::sel.pastetransparent
                       : index == 10 ? board::sel.movingiscopying
                       : index == 11 ? board::sel.keepaspect
                                     : board::sel.copypaper;
        option = !option;
        setcopybuttons();
        return true;
    }
    case 32:
        // Picture files for the marked box; the panel's popups are put away while choosing.
        boardfiles::pasteimage([this](int mode) {
            form.controller->hidetoolframe(false);
            const std::string path = controls::choosefile(mode, boardfiles::imageextensions, "PIC");
            form.controller->armbctimer();
            return path;
        });
        return true;
    default: return false;
    }
}

void selectionwiring::rotatebutton(int index, bool down) {
    if (down) {
        board::sel.selcommand = "d" + services::numtotext(index == 0 ? -1 : 1);
        board::transformselection(false);
        drtimer->setinterval(500);
        drtimer->setenabled(true);
    } else {
        drtimer->setenabled(false);
        board::sel.selcommand = "q";
        drtimer->setinterval(1000);
        drtimer->setenabled(true);
        board::drawhandles();
    }
}

void selectionwiring::showbox() {
    const board::selectionbox& b = board::sel.selboxpicture;
    if (!b.visible || b.width() <= 0 || b.height() <= 0) {
        selboxview->hide();
        return;
    }
    selboxview->surface = b.picture;
    selboxview->setGeometry(b.left, b.top, b.width(), b.height());
    selboxview->show();
    selboxview->raise();
    selboxview->update();
}

void selectionwiring::anglereadout(bool show, const std::string& text) {
    toolframe* t = form.controller->panel;
    if (show) {
        t->dlabel->setText(QString::fromStdString(text));
        t->dlabel->adjustSize();
        t->dlabel->show();
        t->dlabel->raise();
        t->but[9]->hide();
        t->but[10]->hide();
    } else {
        t->dlabel->hide();
        t->but[9]->show();
        t->but[10]->show();
    }
}

void selectionwiring::setcopybuttons() {
    auto& but = form.controller->panel->but;
    const std::pair<int, bool> options[] = {{9, board::sel.pastetransparent},
                                            {10, board::sel.movingiscopying},
                                            {11, board::sel.keepaspect},
                                            {19, board::sel.copypaper}};
    for (const auto& [index, on] : options)
        controls::paintbutton(but[std::size_t(index)], nullptr, on, true, false, true);
}

} // namespace mainwindow
