/*
 * Measures the processor time a thread spends between two signals of its event dispatcher and
 * publishes the figures through atomics. When asked, a file is mapped as shared memory and handed
 * to watchloopwork, which connects both signals to stretchends. Each signal closes one stretch and
 * opens the next, so a sleep counts as a stretch too, of almost no processor time.
 */
#include "platform/loopwork.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QObject>
#include <QThread>

namespace platform {

std::int64_t threadprocessortime() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

namespace {

void stretchends(loopwork* w) {
    const std::int64_t now = threadprocessortime();
    const std::int64_t from = w->from.load();
    // A start set in mid-stretch cuts off the earlier work: with since 100, from 250 and now 400,
    // took is 150, not 300.
    const std::int64_t took = std::max<std::int64_t>(0, now - std::max(w->since.load(std::memory_order_relaxed), from));
    if (w->longestfrom.load(std::memory_order_relaxed) != from) {
        // The first stretch ended since the watcher began anew: what was kept before is forgotten.
        w->longest.store(took);
        // Stored after longest, so a watcher that reads its own start here finds a longest that
        // belongs to its watch.
        w->longestfrom.store(from);
    } else if (took > w->longest.load(std::memory_order_relaxed)) {
        w->longest.store(took);
    }
    w->stretches.fetch_add(1);
    w->since.store(now);
}

} // namespace

void watchloopwork(loopwork& into) {
    QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance(QThread::currentThread());
    if (!loop) return;
    into.process = std::int64_t(getpid());
    into.thread = std::int64_t(syscall(SYS_gettid));
    into.since = threadprocessortime();
    loopwork* w = &into;
    QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, loop, [w] { stretchends(w); }, Qt::DirectConnection);
    QObject::connect(loop, &QAbstractEventDispatcher::awake, loop, [w] { stretchends(w); }, Qt::DirectConnection);
}

bool watchloopworkifasked() {
    const char* file = std::getenv("VIMRANO_LOOPWORK");
    if (!file || !*file) return true;
    const int fd = open(file, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    void* shared = MAP_FAILED;
    if (ftruncate(fd, sizeof(loopwork)) == 0)
        shared = mmap(nullptr, sizeof(loopwork), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping stays valid without the descriptor.
    close(fd);
    if (shared == MAP_FAILED) return false;
    // Kept for the process's life: the dispatcher's signals reach it to the end.
    watchloopwork(*new (shared) loopwork);
    return true;
}

} // namespace platform
