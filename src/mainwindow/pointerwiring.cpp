#include "mainwindow/pointerwiring.h"

#include "board/pointers.h"
#include "board/tools.h"
#include "mainwindow/compasseswiring.h"
#include "mainwindow/geoform.h"

namespace mainwindow {

void wirepointers(geoform* form) {
    // The compasses share the board's pointer (they are made before this).
    board::pointers.pointerpass = passview;
    board::makepot(form->papier);
    board::host.crosscphook = [] { board::crosspointer(); };
    board::host.customphook = [] { board::invisiblepointer(); };
    board::host.pencilcursorhook = [form](int button) {
        // The setting may change while the program runs; the sprite follows it.
        board::pointers.pencilpointer = form->pencilpointer;
        board::pencilsprite(button);
    };
    board::host.hidepothook = [] { board::hidepot(); };
}

void unwirepointers() {
    board::host.crosscphook = nullptr;
    board::host.customphook = nullptr;
    board::host.pencilcursorhook = nullptr;
    board::host.hidepothook = nullptr;
    board::droppot();
}

} // namespace mainwindow
