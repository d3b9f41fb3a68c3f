#include "mainwindow/boardtyping.h"

#include <QCursor>
#include <QKeyEvent>

#include "board/typing.h"
#include "board/undo.h"
#include "mainwindow/geoform.h"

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

void installtyping(geoform* form) {
    board::host.pointerplacehook = [form](int& x, int& y) {
        const QPoint p = form->papier->mapFromGlobal(QCursor::pos());
        x = p.x();
        y = p.y();
        return true;
    };
    board::host.movemousehook = [form](int x, int y) { movemouse(form, x, y); };
    board::host.undopointerhook = [form](int x, int y) { movemouse(form, x, y); };
}

void uninstalltyping() {
    board::host.pointerplacehook = nullptr;
    board::host.movemousehook = nullptr;
    board::host.undopointerhook = nullptr;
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
