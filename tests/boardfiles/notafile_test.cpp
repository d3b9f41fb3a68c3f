// A name where the program reads a file it did not make itself (a page, a paper, a picture, a
// memo, the settings, a language table, a board file) may hold a named pipe or a device. Such a
// name is refused at once: nothing ever waits on it, and the caller goes on as for a file it
// cannot use. Each row puts a pipe at one such name and runs the reader on this thread; a guard
// thread frees a reader that waits (by opening the pipe's other end) and marks the row as blocked.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "board/bitmaps.h"
#include "board/papers.h"
#include "board/pool.h"
#include "boardfiles/conversion.h"
#include "boardfiles/imagefiles.h"
#include "platform/pictures.h"
#include "platform/surface.h"
#include "services/files.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/settings.h"
#include "support/freshstate.h"
#include "support/tempfolder.h"

namespace {

// Runs `read` on this thread. When it has not ended after a generous bound, the pipe at `pipe`
// gets a writer that closes at once, so that a reader waiting in its open or read goes on with
// nothing; the result says whether that was needed.
bool blockedon(const std::string& pipe, const std::function<void()>& read) {
    std::mutex m;
    std::condition_variable ended;
    bool done = false;
    std::atomic<bool> blocked = false;
    std::thread guard([&] {
        std::unique_lock lock(m);
        if (ended.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) return;
        blocked = true;
        while (!done) {
            lock.unlock();
            const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); // only with a reader there
            if (fd >= 0) ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            lock.lock();
        }
    });
    read();
    {
        std::lock_guard lock(m);
        done = true;
    }
    ended.notify_all();
    guard.join();
    return blocked;
}

struct notafile : ::testing::Test {
    tempfolder t;
    std::string data;
    std::vector<std::string> messages;
    void SetUp() override {
        freshstate();
        data = t.str();
        services::folders.datafolder = data;
        services::folders.boardsfolder = data + "/boards/";
        std::filesystem::create_directories(data + "/boards");
        std::filesystem::create_directories(data + "/paper");
        std::filesystem::create_directories(data + "/ebook/Book");
        services::fileretry.fileretrypause = 1;
        services::messages.showmessagehook = [this](int, const std::string& text, const std::string&) {
            messages.push_back(text);
            return true;
        };
        services::messages.showbusyhook = [](bool) {};
    }
    void TearDown() override {
        services::messages.showmessagehook = nullptr;
        services::messages.showbusyhook = nullptr;
        board::vulleegpapierhook = nullptr;
        freshstate();
        board::bitmaps = {};
    }
};

} // namespace

TEST_F(notafile, apipewhereafilebelongsisrefusedwithoutwaiting) {
    struct row {
        const char* reader;
        std::string name;             // where the pipe stands, inside the data folder
        std::function<bool()> refused; // runs the reader; whether it went on as without a file
    };
    const std::string& d = data;
    const row rows[] = {
        {"readfile (memos, last page, side files, start-up)", "/ebook/Book/lastpage.txt",
         [&] {
             int err = 0;
             return services::readfile(d + "/ebook/Book/lastpage.txt", true, &err).empty() &&
                    err == services::errnofile;
         }},
        {"readfile, a pipe put there after the look", "/ebook/Book/memo.txt",
         [&] {
             const std::string pipe = d + "/ebook/Book/memo.txt";
             // The look for the file sees a file; the open then meets the pipe.
             services::filecalls.stat = [pipe](const char* path, struct stat* st) {
                 const int r = ::stat(path, st);
                 if (r == 0 && path == pipe) st->st_mode = (st->st_mode & ~S_IFMT) | S_IFREG;
                 return r;
             };
             int err = 0;
             const bool empty = services::readfile(pipe, true, &err).empty();
             services::filecalls = {};
             return empty && err == services::errnofile;
         }},
        {"readfileexact (statistics data)", "/data.csv",
         [&] {
             int err = 0;
             return services::readfileexact(d + "/data.csv", true, &err).empty() && err == services::errnofile;
         }},
        {"readlines (a board's side file)", "/boards/board001.pst",
         [&] {
             std::vector<std::string> lines;
             return services::readlines(d + "/boards/board001.pst", lines) == -1;
         }},
        {"settings", "/Vimrano.ini",
         [&] {
             services::resetsettings();
             services::loadsettings();
             return services::getsetting("LANG").empty();
         }},
        {"the user's language table", "/language.txt",
         [&] {
             services::config.langindex = 9;
             services::langtext(7);
             return services::config.langindex == 0; // the built-in table in its place
         }},
        {"readpicture (pages, papers, pictures)", "/ebook/Book/page0001.jpg",
         [&] {
             return platform::readpicture(d + "/ebook/Book/page0001.jpg").status == platform::picturestatus::notafile;
         }},
        {"loadimage (picture files, gallery, image command), tried once", "/picture.png",
         [&] {
             platform::Surface box;
             return !boardfiles::loadimage(box, d + "/picture.png") && boardfiles::pictureread.tries == 1;
         }},
        {"a picture paper", "/paper/grid.png",
         [&] {
             services::measures.boardwidth = 400;
             services::measures.boardheight = 300;
             platform::logicaldpi = 96;
             board::installpapers();
             board::bitmaps.paperkind = 0;
             board::vulleegpapierhook();
             const QImage blank = board::pooled(board::bitmaps.paperdc).snapshot();
             board::papers.picturereads = 0;
             services::folders.paperlist = std::string("grid.png") + '\0';
             board::bitmaps.paperkind = board::drawnpaperkinds;
             board::vulleegpapierhook();
             return board::papers.picturereads <= 1 && board::pooled(board::bitmaps.paperdc).snapshot() == blank;
         }},
        {"old board files at start-up (the pipe is put aside unopened)", "/boards/board001.bmp",
         [&] {
             boardfiles::converttopng();
             const bool aside = std::filesystem::is_fifo(d + "/boards/board001.old.bmp") &&
                                !std::filesystem::exists(d + "/boards/board001.png");
             // Back under its name, for the guard and the clean-up.
             std::error_code none;
             std::filesystem::rename(d + "/boards/board001.old.bmp", d + "/boards/board001.bmp", none);
             return aside;
         }},
        {"the lock file", "/Vimrano.lck",
         [&] {
             const int err = services::openfile(d + "/Vimrano.lck", 99, 3);
             services::closefiles(99);
             return err != 0;
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.reader);
        const std::string pipe = data + r.name;
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        bool refused = false;
        EXPECT_FALSE(blockedon(pipe, [&] { refused = r.refused(); }));
        EXPECT_TRUE(refused);
        std::filesystem::remove(pipe);
    }

    // A device behind a picture's name, and a folder, are no pictures either.
    const std::string device = data + "/ebook/Book/page0002.jpg";
    std::filesystem::create_symlink("/dev/null", device);
    EXPECT_EQ(platform::readpicture(device).status, platform::picturestatus::notafile);
    EXPECT_EQ(platform::readpicture(data + "/paper").status, platform::picturestatus::notafile);
}
