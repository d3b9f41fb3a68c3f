// The end arrows of the program's own scroll bars under a finger.
#pragma once
#include <cmath>
#include <functional>

#include <QPoint>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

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

// Where the release of a held end arrow goes.
enum class endrelease {
    onthebar,      // back on the arrow, once the repeat has stepped a few times
    anotherwindow, // over another window of the program (under a modal window the bar never sees it)
    undermodal,    // to the bar's window while a modal window that opened meanwhile keeps it away
};

// What became of a held end arrow.
struct endhold {
    QWidget* under = nullptr; // the widget that lay under the finger
    double atrelease = -1; // the bar's value when the release was sent
    bool endedbyhand = false; // the press had to be ended from outside (its handling never ended)
};

// A finger pressed on an end arrow of a scroll bar at the bar's place in its shown window and
// held there; while the press is being handled, the release goes where `where` says. A press
// whose handling has not ended `bound` ms after the release is ended from outside by `endhand`
// (which lets the bar go), so that a hang shows as a result instead of blocking the test.
// `value` reads the bar's value.
inline endhold holdendarrow(QWidget* bar, int end, endrelease where, const std::function<double()>& value,
                            const std::function<void()>& endhand, int bound = 20000) {
    const QPoint at = bar->mapTo(bar->window(), endarrow(bar, end));
    QPointer<QWindow> window(bar->window()->windowHandle());
    endhold result;
    result.under = bar->window()->childAt(at);
    QWidget other;
    other.resize(200, 120);
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [&] {
        result.endedbyhand = true;
        endhand();
    });
    const double pressed = value();
    QTimer release;
    QObject::connect(&release, &QTimer::timeout, [&] {
        // Held on the bar, the repeat goes on beyond its first step before the finger lifts.
        if (where == endrelease::onthebar && std::abs(value() - pressed) < 4) return;
        release.stop();
        result.atrelease = value();
        if (where == endrelease::onthebar) {
            if (window) QTest::mouseRelease(window.data(), Qt::LeftButton, {}, at);
        } else if (where == endrelease::anotherwindow) {
            other.show();
            if (other.windowHandle()) QTest::mouseRelease(other.windowHandle(), Qt::LeftButton, {}, QPoint(100, 60));
        } else {
            other.setWindowModality(Qt::ApplicationModal);
            other.show();
            if (window) QTest::mouseRelease(window.data(), Qt::LeftButton, {}, at);
        }
        rescue.start(bound);
    });
    release.start(10);
    if (window) QTest::mousePress(window.data(), Qt::LeftButton, {}, at);
    release.stop();
    rescue.stop();
    // A press whose handling ended before its release lifts the finger now, elsewhere.
    if (result.atrelease < 0) {
        other.show();
        if (other.windowHandle()) QTest::mouseRelease(other.windowHandle(), Qt::LeftButton, {}, QPoint(100, 60));
    }
    other.hide();
    return result;
}
