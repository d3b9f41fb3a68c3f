#include "mainwindow/boardtyping.h"

#include <QCursor>
#include <QKeyEvent>

#include "board/typing.h"
#include "board/undo.h"
#include "mainwindow/geoform.h"
#include "mainwindow/ports.h"

namespace mainwindow {

namespace {

// Puts the pointer on a board point when that lies inside the main window (right and bottom
// edges excluded); otherwise it stays where it is.
void movemouse(geoform* form, int x, int y) {
    const QPoint screen = form->papier->mapToGlobal(QPoint(x, y));
    const QRect window(form->mapToGlobal(QPoint(0, 0)), form->size());
    if (window.contains(screen)) QCursor::setPos(screen);
}

} // namespace

void connecttyping(geoform& form, portset& p) {
    geoform* f = &form;
    p.board.pointerplacehook = [f](int& x, int& y) {
        const QPoint at = f->papier->mapFromGlobal(QCursor::pos());
        x = at.x();
        y = at.y();
        return true;
    };
    p.board.movemousehook = [f](int x, int y) { movemouse(f, x, y); };
    p.board.undopointerhook = [f](int x, int y) { movemouse(f, x, y); };
}

void typedcharacters(const QKeyEvent* event) {
    const Qt::KeyboardModifiers m = event->modifiers();
    if (m & Qt::AltModifier) return;
    const bool ctrl = m & Qt::ControlModifier;
    for (const char32_t c : event->text().toUcs4()) {
        if (ctrl && c >= 32) continue;
        board::boardkeypress(int(c));
    }
}

} // namespace mainwindow
