// An end arrow of the program's own scroll bars held by the mouse or a finger, and the ways that
// press ends; a quick tap on an arrow.
#pragma once
#include <cmath>
#include <functional>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPoint>
#include <QPointer>
#include <QPointingDevice>
#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include "support/endarrows.h"

// How a held end arrow's press ends. The first three are a mouse's, the rest a finger's on the
// touch screen, whose contact Qt turns into left-button mouse input.
enum class endrelease {
    onthebar,         // released back on the arrow, once the repeat has stepped a few times
    anotherwindow,    // over another window of the program (under a modal window the bar never sees it)
    undermodal,       // to the bar's window while a modal window that opened meanwhile keeps it away
    fingeronthebar,   // the finger lifted on the arrow
    fingerundermodal, // the finger lifted over the bar's window while a modal window that opened meanwhile
                      // is up: Qt ends the touch there as a cancel, and no release comes
    fingercancelled,  // the window system cancels the finger's touch
    modalwhileheld,   // a modal window comes up while the finger is still down (the finger lifts later)
};

inline bool byfinger(endrelease where) {
    return where != endrelease::onthebar && where != endrelease::anotherwindow && where != endrelease::undermodal;
}

// A new number for each contact of the finger, as a touch screen numbers its contacts (Qt takes
// a contact that repeats the last one's number at its place for a double click).
inline int nextcontact() {
    static int contact = 0;
    return ++contact;
}

// What became of a held end arrow.
struct endhold {
    QWidget* under = nullptr; // the widget that lay under the finger
    double atrelease = -1; // the bar's value when the press was ended
    bool endedbyhand = false; // the press had to be ended from outside (its handling never ended)
};

// A press on an end arrow of a scroll bar at the bar's place in its shown window, by the mouse
// or by `finger` (a touch device), held there; once the repeat has stepped a few times, the
// press ends as `where` says. A press whose handling has not ended `bound` ms after that is
// ended from outside by `endhand` (which lets the bar go), so that a hang shows as a result
// instead of blocking the test. `value` reads the bar's value.
inline endhold holdendarrow(QWidget* bar, int end, endrelease where, QPointingDevice* finger,
                            const std::function<double()>& value, const std::function<void()>& endhand,
                            int bound = 20000) {
    const QPoint at = bar->mapTo(bar->window(), endarrow(bar, end));
    QPointer<QWindow> window(bar->window()->windowHandle());
    const bool touch = byfinger(where);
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
    const int contact = nextcontact();
    const auto lift = [&] {
        if (!window) return;
        if (touch) QTest::touchEvent(window.data(), finger).release(contact, at);
        else QTest::mouseRelease(window.data(), Qt::LeftButton, {}, at);
    };
    const double pressed = value();
    QTimer release;
    QObject::connect(&release, &QTimer::timeout, [&] {
        // The repeat goes on beyond its first step before the press ends.
        if (std::abs(value() - pressed) < 4) return;
        release.stop();
        result.atrelease = value();
        switch (where) {
        case endrelease::onthebar:
        case endrelease::fingeronthebar: lift(); break;
        case endrelease::anotherwindow:
            other.show();
            if (other.windowHandle()) QTest::mouseRelease(other.windowHandle(), Qt::LeftButton, {}, QPoint(100, 60));
            break;
        case endrelease::undermodal:
        case endrelease::fingerundermodal:
            other.setWindowModality(Qt::ApplicationModal);
            other.show();
            lift();
            break;
        case endrelease::fingercancelled:
            if (window)
                QWindowSystemInterface::handleTouchCancelEvent<QWindowSystemInterface::SynchronousDelivery>(
                    window.data(), finger);
            break;
        case endrelease::modalwhileheld:
            other.setWindowModality(Qt::ApplicationModal);
            other.show();
            break;
        }
        rescue.start(bound);
    });
    release.start(10);
    if (window) {
        if (touch) QTest::touchEvent(window.data(), finger).press(contact, at);
        else QTest::mousePress(window.data(), Qt::LeftButton, {}, at);
    }
    release.stop();
    rescue.stop();
    // The finger held while a modal window came up lifts now, under that window.
    if (where == endrelease::modalwhileheld) lift();
    // A press whose handling ended before it was to end is lifted now (the mouse over another window).
    if (result.atrelease < 0) {
        if (touch) {
            lift();
        } else {
            other.show();
            if (other.windowHandle()) QTest::mouseRelease(other.windowHandle(), Qt::LeftButton, {}, QPoint(100, 60));
        }
    }
    other.hide();
    return result;
}

// A quick tap of `finger` on an end arrow of a shown bar: the press and the lift back to back,
// as a touch board sends them, and then a double click's time without a press. True when the
// press's handling ended by itself.
inline bool taparrow(QWidget* bar, int end, QPointingDevice* finger, int bound = 20000) {
    const QPoint at = bar->mapTo(bar->window(), endarrow(bar, end));
    QPointer<QWindow> window(bar->window()->windowHandle());
    if (!window) return false;
    const int contact = nextcontact();
    // Queued before the press is handled: the first handling of pending events lifts the finger.
    QMetaObject::invokeMethod(
        qApp,
        [window, at, finger, contact] {
            if (window) QTest::touchEvent(window.data(), finger).release(contact, at);
        },
        Qt::QueuedConnection);
    bool byitself = true;
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [&] {
        byitself = false;
        QTest::mouseRelease(window.data(), Qt::LeftButton, {}, at);
    });
    rescue.start(bound);
    QTest::touchEvent(window.data(), finger).press(contact, at);
    QCoreApplication::processEvents();
    rescue.stop();
    // A press at this place sooner than that would be the second half of a double click.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    return byitself;
}
