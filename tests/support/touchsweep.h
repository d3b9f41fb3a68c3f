// Touch sweeps over a shown window's controls. A finger on a shown window: a press and a release at a point of a control, sent back to back
// through the window system to the control's top-level window, which hands them to whatever
// widget lies under that point, as a touch board's contact reaches the program. A control that
// something else covers never sees the touch.
#pragma once
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <QPoint>
#include <QRegion>
#include <QTest>
#include <QWidget>
#include <QWindow>

// The point of a control that a finger aims at: its middle.
inline QPoint middleof(const QWidget* control) { return control->rect().center(); }

// The points a finger tries on a control: its middle, and 3 pixels inside each corner (on a
// shaped control, such as one with rounded corners, the first point of that corner's diagonal
// that lies inside its shape).
inline std::vector<QPoint> touchpoints(const QWidget* w) {
    const int inset = 3;
    const int l = std::min(inset, (w->width() - 1) / 2), t = std::min(inset, (w->height() - 1) / 2);
    const int r = std::max(w->width() - 1 - inset, (w->width() - 1) / 2),
              b = std::max(w->height() - 1 - inset, (w->height() - 1) / 2);
    std::vector<QPoint> points{w->rect().center()};
    const QRegion shape = w->mask();
    for (QPoint corner : {QPoint(l, t), QPoint(r, t), QPoint(l, b), QPoint(r, b)}) {
        const QPoint step(corner.x() == l ? 1 : -1, corner.y() == t ? 1 : -1);
        QPoint p = corner;
        while (!shape.isEmpty() && !shape.contains(p) && w->rect().contains(p + step)) p += step;
        points.push_back(p);
    }
    return points;
}

// The widget that a touch at `at` (pixels of the control) reaches, without touching.
inline QWidget* widgetunder(const QWidget* control, QPoint at) {
    QWidget* top = control->window();
    return top->childAt(control->mapTo(top, at));
}

// Presses and releases at `at` (pixels of the control); the control's window must be shown.
inline void fingertap(QWidget* control, QPoint at) {
    QWidget* top = control->window();
    QWindow* handle = top->windowHandle();
    if (!handle) return;
    const QPoint p = control->mapTo(top, at);
    QTest::mousePress(handle, Qt::LeftButton, {}, p);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, p);
}
inline void fingertap(QWidget* control) { fingertap(control, middleof(control)); }

// A control and what a touch on it must do: `before` readies the window for one touch, `acted`
// tells whether that touch did the control's work.
struct touchcase {
    std::string control;
    QWidget* widget;
    std::function<void()> before;
    std::function<bool()> acted;
};

// Touches every control of the table at each of its touch points, each touch readied anew;
// one line for every touch that did not act, naming the widget the touch reached instead.
inline std::vector<std::string> touchfailures(const std::vector<touchcase>& cases) {
    std::vector<std::string> failures;
    for (const touchcase& c : cases) {
        for (QPoint p : touchpoints(c.widget)) {
            if (c.before) c.before();
            QWidget* under = widgetunder(c.widget, p);
            fingertap(c.widget, p);
            if (c.acted()) continue;
            std::string reached = "nothing";
            if (under == c.widget)
                reached = "the control itself";
            else if (under)
                reached = std::string(under->metaObject()->className()) + " " + under->objectName().toStdString() +
                          " at " + std::to_string(under->x()) + "," + std::to_string(under->y());
            failures.push_back(c.control + " touched at " + std::to_string(p.x()) + "," + std::to_string(p.y()) +
                               " did not act; the touch reached " + reached);
        }
    }
    return failures;
}
