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
    board::crosscphook = [] { board::crosspointer(); };
    board::customphook = [] { board::invisiblepointer(); };
    board::pencilcursorhook = [form](int button) {
        // The setting may change while the program runs; the sprite follows it.
        board::pointers.pencilpointer = form->pencilpointer;
        board::pencilsprite(button);
    };
    board::hidepothook = [] { board::hidepot(); };
}

void unwirepointers() {
    board::crosscphook = nullptr;
    board::customphook = nullptr;
    board::pencilcursorhook = nullptr;
    board::hidepothook = nullptr;
    board::droppot();
}

} // namespace mainwindow
