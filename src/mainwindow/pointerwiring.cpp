#include "mainwindow/pointerwiring.h"

#include "board/pointers.h"
#include "board/tools.h"
#include "mainwindow/compasseswiring.h"
#include "mainwindow/geoform.h"
#include "mainwindow/ports.h"

namespace mainwindow {

pointerwiring::pointerwiring(geoform& form) {
    // The compasses share the board's pointer.
    board::pointers.pointerpass = form.compasses->view;
    // A new window starts with the cross as the drawing pointer; the settings choose the pencil.
    board::pointers.pencilpointer = false;
    board::makepot(form.papier);
}

pointerwiring::~pointerwiring() { board::droppot(); }

void pointerwiring::connect(portset& p) {
    p.board.crosscphook = [] { board::crosspointer(); };
    p.board.customphook = [] { board::invisiblepointer(); };
    p.board.pencilcursorhook = [](int button) { board::pencilsprite(button); };
    p.board.hidepothook = [] { board::hidepot(); };
}

} // namespace mainwindow
