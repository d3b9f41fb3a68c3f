#include "platform/boardcanvas.h"

#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/pictures.h"

namespace platform {

namespace {

// Beyond this the board is not a screen's (the start's own limit on a board is 8,388,608 pixels).
constexpr std::size_t mostbytes = std::size_t(8388608) * 4;

struct region {
    void* memory = nullptr;
    std::size_t bytes = 0;
};

// What the worker makes and the taker takes: set up once, filled by the worker, taken once.
struct ahead {
    std::mutex guard;
    std::condition_variable changed;
    bool started = false, done = false, taken = false;
    region made;
};

ahead& canvas() {
    static ahead* a = new ahead; // never destroyed: a worker still filling may outlive main
    return *a;
}

void unmap(const region& r) {
    if (r.memory) munmap(r.memory, r.bytes);
}

void freecanvas(void* info) {
    std::unique_ptr<region> r(static_cast<region*>(info));
    unmap(*r);
}

std::size_t pagesize() {
    const long p = sysconf(_SC_PAGESIZE);
    return p > 0 ? std::size_t(p) : 4096;
}

std::size_t roundedup(std::size_t bytes) {
    const std::size_t p = pagesize();
    return (bytes + p - 1) / p * p;
}

} // namespace

void prepareboardcanvas(int width, int height) {
    if (width <= 0 || height <= 0) return;
    const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
    if (bytes > mostbytes) return;
    ahead& a = canvas();
    {
        std::lock_guard<std::mutex> hold(a.guard);
        if (a.started) return;
        a.started = true;
    }
    // In large pages where the system offers them: the fill then costs a handful of faults
    // rather than one for every 4 KB (2,025 for a 1920 x 1080 board, most of the fill's time).
    void* memory = nullptr;
    std::size_t size = 0;
    if (const largememory large = maplargememory(bytes); large.memory) {
        memory = large.memory;
        size = large.length;
    } else {
        size = roundedup(bytes);
        memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) memory = nullptr;
    }
    if (!memory) {
        std::lock_guard<std::mutex> hold(a.guard);
        a.done = true;
        return;
    }
    // A child forked during the fill or after it gets none of it.
    madvise(memory, size, MADV_DONTFORK);
    // The worker takes no signal: a process's end signal goes to a thread that waits for it
    // (a look at the desktop's services waits for it with them blocked elsewhere). It is
    // started with every signal blocked and keeps that mask.
    sigset_t all, was;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &was);
    try {
        std::thread([memory, size, bytes] {
            std::memset(memory, 0xFF, bytes); // white, opaque
            ahead& c = canvas();
            std::lock_guard<std::mutex> hold(c.guard);
            c.made = {memory, size};
            c.done = true;
            c.changed.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        munmap(memory, size);
        std::lock_guard<std::mutex> hold(a.guard);
        a.done = true;
    }
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
}

QImage takeboardcanvas(int width, int height) {
    ahead& a = canvas();
    region r;
    {
        std::unique_lock<std::mutex> hold(a.guard);
        if (!a.started || a.taken) return QImage();
        a.taken = true;
        a.changed.wait(hold, [&a] { return a.done; });
        r = std::exchange(a.made, region{});
    }
    if (!r.memory) return QImage();
    const std::size_t bytes = width > 0 && height > 0 ? std::size_t(width) * std::size_t(height) * 4 : 0;
    if (bytes == 0 || bytes > r.bytes) {
        unmap(r);
        return QImage();
    }
    // What the picture does not use goes back at once.
    const std::size_t used = roundedup(bytes);
    if (used < r.bytes) {
        munmap(static_cast<char*>(r.memory) + used, r.bytes - used);
        r.bytes = used;
    }
    auto info = std::make_unique<region>(r);
    QImage picture(static_cast<uchar*>(r.memory), width, height, qsizetype(width) * 4, QImage::Format_RGB32, freecanvas,
                   info.get());
    if (picture.isNull()) {
        unmap(r);
        return QImage();
    }
    info.release(); // the picture's last copy frees it
    return picture;
}

} // namespace platform
