// The one-copy lock: one process holds it; every other try sees who holds it and whether its end
// has begun (also when an end signal began it); the kernel frees it the moment the holder is gone.
// No lock is had through a name that is not a plain file of ours.
#include <csignal>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "process/copylock.h"
#include "process/endsignals.h"
#include "support/tempfolder.h"

namespace {

// A copy in a process of its own: takes the lock on `path` and says so; on 'e' marks its end, on
// 's' catches the end signals first (before it takes the lock); lives until it is killed.
struct holdingcopy {
    pid_t child = -1;
    int orders = -1;
    int said = -1;
    holdingcopy(const std::string& path, bool catchsignals) {
        int toit[2], fromit[2];
        if (pipe(toit) != 0 || pipe(fromit) != 0) return;
        child = fork();
        if (child == 0) {
            close(toit[1]);
            close(fromit[0]);
            // A signal caught in this test program before the fork would hide the one sent here.
            if (catchsignals) {
                if (process::endsignalcame()) _exit(2);
                process::catchendsignals();
            }
            const char took = process::takecopylock(path).how == process::copylook::taken ? 't' : 'f';
            if (write(fromit[1], &took, 1) != 1) _exit(1);
            char order = 0;
            while (read(toit[0], &order, 1) == 1) {
                if (order == 'e') process::markcopyending();
                if (write(fromit[1], &order, 1) != 1) _exit(1);
            }
            for (;;) pause();
        }
        close(toit[0]);
        close(fromit[1]);
        orders = toit[1];
        said = fromit[0];
    }
    // The child's answer to the last order ('t' when it took the lock); 0 when none came.
    char answer() const {
        pollfd p{said, POLLIN, 0};
        char c = 0;
        if (poll(&p, 1, 20000) <= 0 || read(said, &c, 1) != 1) return 0;
        return c;
    }
    char order(char o) const { return write(orders, &o, 1) == 1 ? answer() : 0; }
    ~holdingcopy() {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        if (orders >= 0) close(orders);
        if (said >= 0) close(said);
    }
    holdingcopy(const holdingcopy&) = delete;
    holdingcopy& operator=(const holdingcopy&) = delete;
};

} // namespace

// Whether its end is marked by the copy itself or by an end signal to it, a start sees it ending;
// once the holder is gone the lock is free at once, and held it is the only one of its kind.
TEST(copylock, astartseestheholderanditsend) {
    tempfolder folder;
    const std::string path = folder.str() + "/copy.lock";
    for (const bool bysignal : {false, true}) {
        SCOPED_TRACE(bysignal ? "an end signal" : "the copy's own end");
        holdingcopy copy(path, bysignal);
        ASSERT_GT(copy.child, 0);
        ASSERT_EQ(copy.answer(), 't');
        process::copylook look = process::takecopylock(path);
        EXPECT_EQ(look.how, process::copylook::held);
        EXPECT_EQ(look.holder, copy.child);
        EXPECT_FALSE(look.ending);
        EXPECT_FALSE(process::waitforholder(copy.child, 0));
        if (bysignal) {
            ASSERT_EQ(kill(copy.child, SIGTERM), 0);
            ASSERT_EQ(copy.order('-'), '-'); // the signal was taken before this order
        } else {
            ASSERT_EQ(copy.order('e'), 'e');
        }
        look = process::takecopylock(path);
        EXPECT_EQ(look.how, process::copylook::held);
        EXPECT_EQ(look.holder, copy.child);
        EXPECT_TRUE(look.ending);

        ASSERT_EQ(kill(copy.child, SIGKILL), 0);
        EXPECT_TRUE(process::waitforholder(copy.child, 20000)) << "the wait did not end with the holder";
        // Gone, and not yet collected: its lock went with it all the same.
        look = process::takecopylock(path);
        EXPECT_EQ(look.how, process::copylook::taken);
        EXPECT_TRUE(process::holdscopylock(path));
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // Given up at an orderly end, the lock takes its file with it.
        process::dropcopylock();
        EXPECT_FALSE(process::holdscopylock(path));
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    // The holder of the lock held in this process, seen from another: taken, and marked.
    ASSERT_EQ(process::takecopylock(path).how, process::copylook::taken);
    process::markcopyending();
    holdingcopy start(path, false);
    EXPECT_EQ(start.answer(), 'f');
    process::dropcopylock();
}

// A name that is a link, a folder or a pipe gives no lock, and nothing is made where a link
// points.
TEST(copylock, nolockthroughanamethatisnotaplainfile) {
    tempfolder folder;
    const std::string link = folder.str() + "/link.lock", dir = folder.str() + "/dir.lock",
                      fifo = folder.str() + "/fifo.lock";
    std::filesystem::create_symlink(folder.str() + "/elsewhere", link);
    std::filesystem::create_directory(dir);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {link, dir, fifo, std::string()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(process::takecopylock(path).how, process::copylook::failed);
        EXPECT_FALSE(process::holdscopylock(path));
    }
    EXPECT_FALSE(std::filesystem::exists(folder.str() + "/elsewhere"));
    // Nothing held: a mark changes nothing and costs nothing.
    process::markcopyending();
}
