// The memory of the board's first picture made ahead on a worker: what it gives, once, at which
// sizes, that its pages are there before the picture is drawn on, and that a child forked later
// gets none of it. The memory is made once per process, so each case runs in a child of its own.
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include <QImage>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/boardcanvas.h"
#include "support/largepages.h"

namespace {

// Runs `check` in a forked child; its answer (empty: all held) comes back over a pipe.
std::string inchild(const std::function<std::string()>& check) {
    int channel[2];
    if (pipe(channel) != 0) return "no pipe";
    const pid_t child = fork();
    if (child < 0) return "no child";
    if (child == 0) {
        close(channel[0]);
        const std::string said = check();
        const std::string sent = said.empty() ? std::string("ok") : said;
        [[maybe_unused]] const ssize_t n = write(channel[1], sent.data(), sent.size());
        _exit(0);
    }
    close(channel[1]);
    std::string got;
    char buffer[512];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        got.append(buffer, std::size_t(n));
    }
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status)) return "the child did not end in order";
    return got == "ok" ? std::string() : (got.empty() ? std::string("the child said nothing") : got);
}

long ownfaults() {
    rusage r{};
    getrusage(RUSAGE_THREAD, &r);
    return r.ru_minflt + r.ru_majflt;
}

bool allwhite(const QImage& picture) {
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            if (row[x] != 0xFFFFFFFFu) return false;
    }
    return true;
}

} // namespace

// Made for a 1920 x 1080 board and taken for it: a white picture of that size whose pages are all
// there already, so that drawing over every pixel costs the drawing thread (almost) no fault; taken
// once only.
TEST(boardcanvas, thepicturemadeaheadiswhiteanditspagesarethere) {
    EXPECT_EQ(inchild([] {
                  platform::prepareboardcanvas(1920, 1080);
                  QImage picture = platform::takeboardcanvas(1920, 1080);
                  if (picture.isNull()) return std::string("nothing taken");
                  if (picture.width() != 1920 || picture.height() != 1080 || picture.format() != QImage::Format_RGB32)
                      return std::string("wrong size or format");
                  if (!allwhite(picture)) return std::string("not white");
                  const std::size_t bytes = std::size_t(picture.sizeInBytes());
                  const long pages = long(bytes / std::size_t(sysconf(_SC_PAGESIZE)));
                  const long before = ownfaults();
                  std::memset(picture.bits(), 0x40, bytes); // bits(): the picture is its only user
                  const long faults = ownfaults() - before;
                  // A fresh picture would take a fault for each of its pages.
                  if (faults > pages / 4)
                      return "drawing over it took " + std::to_string(faults) + " faults of " + std::to_string(pages);
                  if (!platform::takeboardcanvas(1920, 1080).isNull()) return std::string("taken twice");
                  return std::string();
              }),
              "");
}

// Its memory starts on a large-page boundary and is advised for large pages to the board's last
// pixel, so that the worker's fill costs a handful of faults rather than one for every 4 KB (as
// the kernel lists the process's memory).
TEST(boardcanvas, itsmemoryisadvisedforlargepages) {
    EXPECT_EQ(inchild([] {
                  platform::prepareboardcanvas(1920, 1080);
                  const QImage picture = platform::takeboardcanvas(1920, 1080);
                  if (picture.isNull()) return std::string("nothing taken");
                  const auto first = reinterpret_cast<std::uintptr_t>(picture.constBits());
                  if (first % largepages::largepage != 0) return std::string("not on a large-page boundary");
                  const largepages::mappingseen head = largepages::mappingat(picture.constBits());
                  if (!head.found || !head.advised) return std::string("not advised for large pages");
                  const largepages::mappingseen tail =
                      largepages::mappingat(picture.constBits() + picture.sizeInBytes() - 1);
                  if (!tail.advised) return std::string("its last pixel is not advised for large pages");
                  return std::string();
              }),
              "");
}

// A smaller board takes it (the rest goes back); a larger one, or one not made ahead, does not,
// and a picture taken keeps its memory while copies of it live.
TEST(boardcanvas, itfitsaboardnolargerthanitwasmadefor) {
    EXPECT_EQ(inchild([] {
                  platform::prepareboardcanvas(1920, 1080);
                  const QImage picture = platform::takeboardcanvas(1536, 1024);
                  if (picture.isNull() || picture.width() != 1536 || picture.height() != 1024)
                      return std::string("a smaller board was not given it");
                  QImage copy = picture;
                  if (!allwhite(copy)) return std::string("not white");
                  return std::string();
              }),
              "");
    EXPECT_EQ(inchild([] {
                  platform::prepareboardcanvas(1920, 1080);
                  if (!platform::takeboardcanvas(1920, 1200).isNull()) return std::string("a larger board was given it");
                  // Once the first take has passed, nothing is left to give.
                  if (!platform::takeboardcanvas(1920, 1080).isNull()) return std::string("given after a refusal");
                  return std::string();
              }),
              "");
    EXPECT_EQ(inchild([] {
                  if (!platform::takeboardcanvas(1920, 1080).isNull()) return std::string("given without being made");
                  platform::prepareboardcanvas(0, 1080);
                  if (!platform::takeboardcanvas(1920, 1080).isNull()) return std::string("given for no size");
                  return std::string();
              }),
              "");
}

// A look taken in a child forked while the memory is made (or after) gets none of it: its pages
// are neither copied into the child nor shared with it, so the parent's writes to them cost no
// copy.
TEST(boardcanvas, achildforkedlatergetsnoneofit) {
    EXPECT_EQ(inchild([] {
                  platform::prepareboardcanvas(1920, 1080);
                  QImage picture = platform::takeboardcanvas(1920, 1080);
                  if (picture.isNull()) return std::string("nothing taken");
                  void* memory = picture.bits();
                  const pid_t grandchild = fork();
                  if (grandchild == 0) {
                      unsigned char resident = 0;
                      // Not mapped in this process at all.
                      const bool gone = mincore(memory, 1, &resident) != 0 && errno == ENOMEM;
                      _exit(gone ? 0 : 1);
                  }
                  int status = 0;
                  waitpid(grandchild, &status, 0);
                  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::string("the child has the memory");
                  return std::string();
              }),
              "");
}

// The worker takes none of the process's end signals: they go to the thread that waits for them
// (a look at the desktop's services waits with them blocked everywhere else). Seen in the
// worker's own blocked set while it fills; a child whose worker had already done tells nothing,
// and another child looks.
TEST(boardcanvas, theworkertakesnoendsignal) {
    std::string seen;
    for (int tries = 0; tries < 20 && seen.empty(); ++tries) {
        const std::string said = inchild([] {
            platform::prepareboardcanvas(1920, 1080);
            DIR* tasks = opendir("/proc/self/task");
            if (!tasks) return std::string("no task list");
            std::string found = "none";
            const std::string own = std::to_string(gettid());
            while (const dirent* e = readdir(tasks)) {
                const std::string tid = e->d_name;
                if (tid == "." || tid == ".." || tid == own) continue;
                std::ifstream status("/proc/self/task/" + tid + "/status");
                for (std::string line; std::getline(status, line);)
                    if (line.rfind("SigBlk:", 0) == 0) {
                        const unsigned long long blocked = std::stoull(line.substr(7), nullptr, 16);
                        found = "blocked";
                        for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
                            if (!(blocked & (1ULL << (sig - 1)))) found = "signal " + std::to_string(sig) + " open";
                    }
            }
            closedir(tasks);
            platform::takeboardcanvas(1920, 1080);
            return found;
        });
        if (said != "none") seen = said;
    }
    EXPECT_EQ(seen, "blocked");
}
