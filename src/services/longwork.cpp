#include "services/longwork.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <algorithm>
#include <cerrno>

#include <sys/resource.h>
#include <unistd.h>

namespace services {

namespace {

// A worker yields the processor to the window's thread whenever both want the same core: the
// window's thread waits in its loop for the worker's result and must still repaint and answer
// the window manager at once, also on a loaded machine. Ten steps of niceness give the window's
// thread nine tenths of a core it shares with the worker; on a core of its own the work runs as
// fast as before. (Niceness is per thread on Linux; threads the work starts inherit it.)
void givewaytothewindow() {
    const auto self = id_t(::gettid());
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, self);
    if (errno == 0) ::setpriority(PRIO_PROCESS, self, std::min(now + 10, 19));
}

} // namespace

bool onwindowthread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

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
        givewaytothewindow();
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    // Queued: a worker that is done before the loop runs still ends it, from within the loop.
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    worker->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker->wait();
    delete worker;
    // The teacher's input held during the work waits in the toolkit's queue: the outer loop is
    // woken to take it in its turn, after the caller has done with the result.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) dispatcher->wakeUp();
    if (failure) std::rethrow_exception(failure);
}

} // namespace services
