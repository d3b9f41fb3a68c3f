#include "platform/form.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include "display/windowstates.h"
#include "platform/windowroles.h"

namespace platform {

Form::Form(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMouseTracking(true);
    keephiddenwindowshidden();
}

Form::~Form() {
    if (modalloop) modalloop->quit();
}

void Form::setalpha(int alpha) {
    currentalpha = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha;
    setWindowOpacity(currentalpha / 255.0);
    // The toolkit only queues the opacity for the X server and flushes its connection when the
    // event loop next handles an X event: a fade's steps from a timer would wait for one, and a
    // compositor would draw the window at its old opacity meanwhile.
    display::flushwindowsystem();
}

void Form::setregion(const QRegion& region) {
    if (region.isEmpty())
        clearMask();
    else
        setMask(region);
}

void Form::ensureloaded() {
    if (wasloaded) return;
    wasloaded = true;
    if (load) load();
}

void Form::showmodal(QWidget* owner) {
    ensureloaded();
    // A window shown modal is a utility window of the window it belongs to, transient for it:
    // window managers keep it above that window, also above the full-screen board. (As a modal
    // dialog, GNOME Shell would attach it to the board and dim the board while it is open.)
    if (windowType() == Qt::Window) setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Tool);
    QWidget* over = owner ? owner : ownerwindow(this);
    belongto(this, over);
    beforeshowingover(over, this);
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    QEventLoop loop;
    modalloop = &loop;
    if (isVisible()) loop.exec();
    modalloop = nullptr;
    setWindowModality(Qt::NonModal);
}

void Form::showEvent(QShowEvent* event) {
    ensureloaded();
    QWidget::showEvent(event);
}

void Form::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A window the window manager minimises or hides stays shown to the program (KWin hides the
    // utility windows of an application that is not active): it stays open, modal, and the
    // window it belongs to, and comes back with them. Only a hide of its own closes it; ending
    // the modal wait here would hand the activation back to the board, which the window manager
    // passes on to the modal window, taking it from the other program's window.
    if (isVisible()) return;
    // The window it belonged to is chosen anew at its next showing; a hint left behind could
    // make two windows each other's owner. (A window with a parent widget keeps the hint the
    // toolkit gave it for that parent.)
    if (QWindow* handle = windowHandle(); handle && handle->transientParent() && !parentWidget())
        handle->setTransientParent(nullptr);
    if (modalloop) modalloop->quit();
}

void Form::closeEvent(QCloseEvent* event) {
    // Closing hides: the window keeps its state for its next showing.
    if (queryunload && !queryunload()) {
        event->ignore();
        return;
    }
    if (unload) unload();
    event->ignore();
    hide();
}

void Form::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && activate) activate();
    QWidget::changeEvent(event);
}

int keycodeof(int qtkey) {
    switch (qtkey) {
    case Qt::Key_Escape: return 27;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Space: return 32;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Home: return 36;
    case Qt::Key_End: return 35;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_F4: return 115;
    default:
        if (qtkey >= Qt::Key_A && qtkey <= Qt::Key_Z) return qtkey; // 65..90
        if (qtkey >= Qt::Key_0 && qtkey <= Qt::Key_9) return qtkey; // 48..57
        if (qtkey >= Qt::Key_F1 && qtkey <= Qt::Key_F12) return 112 + (qtkey - Qt::Key_F1);
        return 0;
    }
}

void Form::keyPressEvent(QKeyEvent* event) {
    int shift = 0;
    if (event->modifiers() & Qt::ShiftModifier) shift |= shiftmask;
    if (event->modifiers() & Qt::ControlModifier) shift |= ctrlmask;
    if (event->modifiers() & Qt::AltModifier) shift |= altmask;
    int code = keycodeof(event->key());
    if (keydown && code) keydown(code, shift);
    if (keypress && !event->text().isEmpty()) {
        int ascii = event->text().at(0).unicode();
        keypress(ascii);
    }
    QWidget::keyPressEvent(event);
}

void commitwindowinput(QWidget* control) {
    auto* form = control ? dynamic_cast<Form*>(control->window()) : nullptr;
    if (form && form->commitinput) form->commitinput();
}

void Form::mousePressEvent(QMouseEvent* e) {
    eventscreen = e->globalPosition();
    if (mousedown) mousedown(e->button() == Qt::LeftButton ? leftbutton : 0, 0, e->position().x(), e->position().y());
}
void Form::mouseMoveEvent(QMouseEvent* e) {
    eventscreen = e->globalPosition();
    if (mousemove) mousemove(e->buttons() & Qt::LeftButton ? leftbutton : 0, 0, e->position().x(), e->position().y());
}
void Form::mouseReleaseEvent(QMouseEvent* e) {
    eventscreen = e->globalPosition();
    if (mouseup) mouseup(e->button() == Qt::LeftButton ? leftbutton : 0, 0, e->position().x(), e->position().y());
}

} // namespace platform
