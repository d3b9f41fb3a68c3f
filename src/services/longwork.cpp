#include "services/longwork.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <thread>


namespace services {

bool onwindowthread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void pausewindow(int milliseconds) {
    if (milliseconds <= 0) return;
    if (!onwindowthread()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Input held during the pause is taken by the outer loop once the caller is done.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) dispatcher->wakeUp();
}

namespace {
// How many waits for a worker the window's thread is inside now (a wait's loop may run a timer
// that waits again).
int workwaits = 0;
} // namespace

bool waitingforwork() { return workwaits > 0; }

void waitforworker(const std::function<void()>& work) {
    if (!onwindowthread()) {
        work();
        return;
    }
    std::exception_ptr failure;
    QEventLoop loop;
    // A thread of its own rather than a shared pool: a task may spread its own parts over every
    // core, and a task never waits for another one's turn.
    QThread* worker = QThread::create([&work, &failure] {
        // At the window's thread's own priority: the work paints and lays out text, holding the
        // toolkit's shared locks (fonts, glyphs) that the window's thread then waits on.
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    // Queued: a worker that is done before the loop runs still ends it, from within the loop.
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    worker->start();
    ++workwaits;
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    --workwaits;
    worker->wait();
    delete worker;
    // The teacher's input held during the work waits in the toolkit's queue: the outer loop is
    // woken to take it in its turn, after the caller has done with the result.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) dispatcher->wakeUp();
    if (failure) std::rethrow_exception(failure);
}

} // namespace services
