// The end arrows of the program's own scroll bars under a finger.
#pragma once
#include <QPoint>
#include <QTimer>
#include <QWidget>

// The middle of an end arrow of a scroll bar, in the bar's pixels: end 0 is the left or upper
// end (the value steps down), end 1 the right or lower end (the value steps up).
inline QPoint endarrow(const QWidget* bar, int end) {
    const bool vertical = bar->width() < bar->height();
    const int across = vertical ? bar->width() : bar->height(), along = vertical ? bar->height() : bar->width();
    const int at = end == 0 ? across / 2 : along - across / 2 - 1;
    return vertical ? QPoint(across / 2, at) : QPoint(at, across / 2);
}

// The timers of a window that still run, leaving out the one given (its fade-in).
inline int runningtimers(const QObject* window, const QTimer* except = nullptr) {
    int running = 0;
    for (const QTimer* t : window->findChildren<QTimer*>())
        if (t != except && t->isActive()) ++running;
    return running;
}
