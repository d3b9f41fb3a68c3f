/*
 * Watches widgets through event filters: it swallows unwanted mouse input and turns wheel turns
 * and text box repaints into marker mouse moves, posted events whose x is markermove. hookwindow
 * keeps one registry entry and one filter for each watched widget, and hookform applies it to a
 * form and its children. Touch filters leave the second contact in two shared variables, which
 * secondtouch reads later. Apart from the registry, a presswatch listens on the whole application
 * to learn when the left-button press under way has ended.
 */
#include "platform/inputfilter.h"

#include <vector>

#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTouchEvent>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

namespace platform {

namespace {

class inputfilter;

// The window pointer empties itself when the widget is destroyed. The filter pointer does not, so
// it may be used only while window is still set.
struct hookentry {
    QPointer<QWidget> window;
    int kind;
    inputfilter* filter;
};
std::vector<hookentry> registry;

QPointer<QWidget> touchwindow;
QPointF secondcontact; // global position of the second contact

// The event is queued, so the target handles it later from the event loop and not inside the paint
// or wheel event that caused it. The queue takes ownership, hence the plain new.
void postmarker(QWidget* target, int y) {
    if (!target) return;
    auto* move = new QMouseEvent(QEvent::MouseMove, QPointF(markermove, y), QPointF(markermove, y), Qt::NoButton,
                                 Qt::NoButton, Qt::NoModifier);
    QCoreApplication::postEvent(target, move);
}

// Keys or buttons other than the left button held while the left button is up.
bool othersheld(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    // A left-button drag goes on whatever else is held. With the left button up, Shift, Ctrl or
    // another button is enough to swallow a move or wheel turn; Alt is not counted.
    if (buttons & Qt::LeftButton) return false;
    return (buttons & ~Qt::MouseButtons(Qt::LeftButton)) || (modifiers & (Qt::ShiftModifier | Qt::ControlModifier));
}

// Mouse messages the program never wants: true when the event is to be swallowed.
bool mousefilter(QWidget* window, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonDblClick: return true;
    case QEvent::ContextMenu:
        // The menu request the window system makes of a right click (the menu key still works).
        return static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Mouse;
    case QEvent::MouseButtonPress:
    case QEvent::NonClientAreaMouseButtonPress: return static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton;
    case QEvent::MouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) return false;
        // Release a capture unless the left button is still down.
        if (!(e->buttons() & Qt::LeftButton) && QWidget::mouseGrabber() == window) window->releaseMouse();
        return true;
    }
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->position().x() == markermove) return false; // our own markers always pass
        return othersheld(e->buttons(), e->modifiers());
    }
    case QEvent::Wheel: {
        auto* e = static_cast<QWheelEvent*>(event);
        return othersheld(e->buttons(), e->modifiers());
    }
    default: return false;
    }
}

class inputfilter : public QObject {
public:
    // Being a child of the window, the filter is deleted along with it, so its plain window
    // pointer does not outlive the widget.
    inputfilter(QWidget* window, int kind) : QObject(window), window(window), kind(kind) {}
    QWidget* window;
    int kind;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (mousefilter(window, event)) return true;
        switch (kind) {
        case kindscroll:
        case kindboard:
            if (event->type() == QEvent::Wheel) {
                // Only the direction is passed on: a delta of -120 posts y = -1, one of 120 posts
                // y = 1. The wheel event itself still reaches the widget.
                const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
                postmarker(window, delta < 0 ? -1 : 1);
            }
            break;
        case kindtextbox:
            // After each repaint the parent learns that the text may have moved.
            if (event->type() == QEvent::Paint) postmarker(window->parentWidget(), markermove);
            break;
        case kindtouch:
            if (event->type() == QEvent::TouchBegin || event->type() == QEvent::TouchUpdate ||
                event->type() == QEvent::TouchEnd) {
                auto* t = static_cast<QTouchEvent*>(event);
                if (t->points().size() == 2) {
                    // One pair of variables serves all touch windows, so a touch event with any
                    // other number of contacts, on whichever of them, clears it.
                    touchwindow = window;
                    secondcontact = t->points()[1].globalPosition();
                } else {
                    touchwindow = nullptr;
                }
                // Not accepted: the first contact goes on as left-button mouse input.
                event->ignore();
                return false;
            }
            break;
        default: break;
        }
        (void)watched;
        return false;
    }
};

void detach(hookentry& entry) {
    // A destroyed window has already deleted its child filter, so the entry's pointer must not be
    // touched.
    if (!entry.window) return;
    entry.window->removeEventFilter(entry.filter);
    if (auto* text = qobject_cast<QPlainTextEdit*>(entry.window.data()))
        text->viewport()->removeEventFilter(entry.filter);
    delete entry.filter;
}

void prune() {
    std::erase_if(registry, [](const hookentry& e) { return e.window.isNull(); });
}

} // namespace

int hookwindow(QWidget* window, int op, int kind) {
    prune();
    // Without a window, op and kind are ignored and all hooks are removed.
    if (!window) {
        for (auto& entry : registry) detach(entry);
        registry.clear();
        return 0;
    }
    auto it = std::find_if(registry.begin(), registry.end(), [&](const hookentry& e) { return e.window == window; });
    if (op == hookinstall) {
        // A second install changes nothing: the window keeps its first kind until it is restored.
        if (it != registry.end() || kind < 1 || kind > 7) return 0;
        auto* filter = new inputfilter(window, kind);
        window->installEventFilter(filter);
        // A text box paints and scrolls through its viewport.
        if (auto* text = qobject_cast<QPlainTextEdit*>(window)) text->viewport()->installEventFilter(filter);
        if (kind == kindtouch) window->setAttribute(Qt::WA_AcceptTouchEvents);
        registry.push_back({window, kind, filter});
        return 0;
    }
    if (it == registry.end()) return 0;
    // Read before the erase below invalidates the iterator. An op that neither installs nor
    // restores just reports this kind.
    const int registered = it->kind;
    if (op == hookrestore) {
        detach(*it);
        registry.erase(it);
    }
    return registered;
}

void hookform(QWidget* form) {
    if (!form) return;
    hookwindow(form, hookinstall, kindform);
    // The search takes in nested children that exist now; later ones need their own hook. A
    // control hooked earlier with a special kind keeps it, as the install is then refused.
    for (QWidget* child : form->findChildren<QWidget*>()) {
        // Inner parts of composite widgets (a text box's viewport) belong to their owner.
        if (child->parentWidget() && qobject_cast<QAbstractScrollArea*>(child->parentWidget())) continue;
        hookwindow(child, hookinstall, kindcontrol);
    }
}

int hookedcount() {
    prune();
    return int(registry.size());
}

bool secondtouch(QWidget* window, int& x, int& y) {
    // On false, x and y keep the caller's values.
    if (!window || touchwindow != window) return false;
    // Mapped at the time of the call, so the result fits where the window stands now.
    const QPointF local = window->mapFromGlobal(secondcontact);
    x = int(std::lround(local.x()));
    y = int(std::lround(local.y()));
    return true;
}

presswatch::presswatch(QWidget* control)
    : QObject(control), window(control ? control->window() : nullptr),
      handle(control ? control->window()->windowHandle() : nullptr) {
    // On the application object the filter also sees events sent to other windows, such as a
    // release that lands outside the control's own.
    QCoreApplication::instance()->installEventFilter(this);
}

presswatch::~presswatch() {
    // The application object may already be gone when a late control deletes its watch.
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

// Once ended is set it stays set, so a new press does not revive an old watch.
bool presswatch::pressover() const {
    // Qt's button state also ends a press whose release it took in but kept from every window.
    return ended || !(QGuiApplication::mouseButtons() & Qt::LeftButton);
}

presswatch* watchpress(QWidget* control) {
    if (!control || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    // With no left button down there is nothing to watch, so callers must expect null. Otherwise
    // the control owns the watch.
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) return nullptr;
    return new presswatch(control);
}

bool presswatch::inheldwindow(QObject* watched) const {
    if (!watched) return false;
    // An event can be delivered to the native window as well as to a widget in it; both count.
    if (watched == handle.data()) return true;
    const auto* widget = qobject_cast<QWidget*>(watched);
    return widget && window && widget->window() == window.data();
}

bool presswatch::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonRelease:
        // A left release counts wherever it arrives, while a touch's end or a modal block counts
        // only in the held window.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) ended = true;
        break;
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::WindowBlocked:
        if (inheldwindow(watched)) ended = true;
        break;
    default: break;
    }
    return false;
}

} // namespace platform
