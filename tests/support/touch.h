// A finger on a control of a shown window, as a touch board delivers it. The press and the
// release go to the window at one point of it, so they reach whatever widget lies under that
// point (a caption lying over a button takes them, as it would take a finger). A tap delivers
// them back to back: the release is already waiting when the press is handled, so a handler
// that handles pending messages during its press sees its own release there.
//
//     QWidget* hit = touch::tap(w.fbut[2]);        // press and release at the centre
//     EXPECT_TRUE(touch::within(hit, w.fbut[2]));  // the button itself took them
//
// Typing goes as key events into the box that has the focus (touch::type), which stays
// focused: nothing leaves the box before the next touch.
#pragma once
#include <optional>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace touch {

// Where a control is touched: the window, the point in the window's pixels, and the widget that
// lies under that point.
struct spot {
    QWindow* window = nullptr;
    QPoint at;
    QWidget* under = nullptr;
};

// The point `inside` of the control (its centre when none is given) in its shown window.
inline spot spotof(QWidget* control, std::optional<QPoint> inside = std::nullopt) {
    QWidget* top = control->window();
    const QPoint p = control->mapTo(top, inside ? *inside : control->rect().center());
    return {top->windowHandle(), p, top->childAt(p)};
}

// The widget is the control or lies inside it.
inline bool within(const QWidget* widget, const QWidget* control) {
    return widget && control && (widget == control || control->isAncestorOf(widget));
}

inline QWidget* press(QWidget* control, std::optional<QPoint> inside = std::nullopt) {
    const spot s = spotof(control, inside);
    QTest::mousePress(s.window, Qt::LeftButton, {}, s.at);
    return s.under;
}

inline QWidget* release(QWidget* control, std::optional<QPoint> inside = std::nullopt) {
    const spot s = spotof(control, inside);
    QTest::mouseRelease(s.window, Qt::LeftButton, {}, s.at);
    return s.under;
}

// Press and release back to back at the control's place; gives the widget that lay under it.
inline QWidget* tap(QWidget* control, std::optional<QPoint> inside = std::nullopt) {
    const spot s = spotof(control, inside);
    QPointer<QWindow> window(s.window);
    const QPoint at = s.at;
    // Queued before the press is delivered: the first handling of pending messages (inside the
    // press's handler, or right after it) delivers the release.
    QMetaObject::invokeMethod(
        qApp,
        [window, at] {
            if (window) QTest::mouseRelease(window.data(), Qt::LeftButton, {}, at);
        },
        Qt::QueuedConnection);
    QTest::mousePress(s.window, Qt::LeftButton, {}, s.at);
    QApplication::processEvents();
    return s.under;
}

// Key events into the widget that has the focus, as a keyboard types them.
inline void type(const QString& text) {
    QWidget* focus = QApplication::focusWidget();
    if (focus) QTest::keyClicks(focus, text);
}

} // namespace touch
