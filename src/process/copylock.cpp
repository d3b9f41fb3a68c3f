#include "process/copylock.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace process {

namespace {

// The held lock's descriptor (-1 when none), read by the end signals' handler, its file, and the
// process that took it: a child made by fork shares the descriptor but holds no lock.
std::atomic<int> heldfd{-1};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<pid_t> heldby{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);
std::string heldpath;

// The descriptor of the lock this process holds, -1 when none. Async-signal-safe.
int ownfd() { return heldby.load() == getpid() ? heldfd.load() : -1; }

// The bytes of the lock file: the copy's own, held for the whole run, and the mark of its end.
constexpr off_t copybyte = 0;
constexpr off_t endingbyte = 1;

struct flock bytelock(short type, off_t start) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = 1;
    return lock;
}

// True when the path still names the file open on the descriptor.
bool stillnamed(int fd, const std::string& path) {
    struct stat held {};
    struct stat named {};
    return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// The lock file for this user, open; -1 when it cannot be had or is not a plain file of ours.
int openlockfile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void release() {
    const int fd = ownfd();
    heldfd.store(-1);
    heldby.store(0);
    if (fd >= 0) ::close(fd);
    heldpath.clear();
}

} // namespace

copylook takecopylock(const std::string& path) {
    copylook look;
    if (path.empty()) return look;
    if (ownfd() >= 0) {
        if (path == heldpath) {
            look.how = copylook::taken;
            return look;
        }
        release();
    } else if (heldfd.load() >= 0) {
        // Taken by the process this one was forked from: its descriptor is left to it.
        heldfd.store(-1);
        heldpath.clear();
    }
    // A copy that ends in order may remove its lock file while it still holds the lock. A start
    // that opened the file just before then takes the lock of a file no longer in the folder: it
    // lets that go and tries with the file that is.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = openlockfile(path);
        if (fd < 0) return look;
        struct flock lock = bytelock(F_WRLCK, copybyte);
        if (fcntl(fd, F_SETLK, &lock) == 0) {
            if (stillnamed(fd, path)) {
                heldpath = path;
                heldby.store(getpid());
                heldfd.store(fd); // stays open: the lock lasts until dropcopylock or the process ends
                look.how = copylook::taken;
                return look;
            }
            ::close(fd);
            continue;
        }
        if (errno != EAGAIN && errno != EACCES) {
            ::close(fd);
            return look;
        }
        // Held: by whom, and whether its end has begun. A holder gone meanwhile is tried again.
        struct flock copy = bytelock(F_WRLCK, copybyte);
        struct flock end = bytelock(F_WRLCK, endingbyte);
        const bool looked = fcntl(fd, F_GETLK, &copy) == 0 && fcntl(fd, F_GETLK, &end) == 0;
        ::close(fd); // holds no lock of this process: closing it gives nothing up
        if (!looked) return look;
        if (copy.l_type == F_UNLCK) continue;
        look.how = copylook::held;
        look.holder = copy.l_pid > 0 ? copy.l_pid : 0;
        look.ending = end.l_type != F_UNLCK;
        return look;
    }
    return look;
}

bool holdscopylock(const std::string& path) { return ownfd() >= 0 && !path.empty() && path == heldpath; }

void markcopyending() {
    const int fd = ownfd();
    if (fd < 0) return;
    const int saved = errno;
    struct flock mark = bytelock(F_WRLCK, endingbyte);
    fcntl(fd, F_SETLK, &mark);
    errno = saved;
}

bool waitforholder(pid_t holder, int patience) {
    patience = patience < 0 ? 0 : patience;
    if (holder > 0) {
        // A descriptor of the process: readable the moment it has ended, its locks freed by then.
        const int pidfd = int(syscall(SYS_pidfd_open, holder, 0));
        if (pidfd < 0 && errno == ESRCH) return true;
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            const bool gone = ::poll(&p, 1, patience) > 0;
            ::close(pidfd);
            return gone;
        }
    }
    ::poll(nullptr, 0, patience);
    return false;
}

void dropcopylock() {
    const int fd = ownfd();
    if (fd < 0) return;
    if (stillnamed(fd, heldpath)) ::unlink(heldpath.c_str());
    release();
}

} // namespace process
