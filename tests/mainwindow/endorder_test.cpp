// The end of the program as the system asks for it, on the main window: the board reaches the
// disk before the settings file's clean-end mark, nothing the end writes waits on the keyboard
// program, and a running write that hangs holds the end up only so long.
#include <sys/socket.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QThread>

#include "../services/fakekolvex.h"
#include "boardwindow.h"
#include "boardfiles/imagefiles.h"
#include "mainwindow/currentboard.h"
#include "services/fatal.h"
#include "services/files.h"
#include "services/kblink.h"
#include "services/kbframes.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "support/privateruntime.h"
#include "support/watchdog.h"

namespace {

std::string filetext(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A keyboard program that takes every connection and reads its request but never answers (one
// stopped by the system, or hung). At the moment each request comes, the test's probe looks at
// the disk. An ending one stops listening at the first request and closes every connection
// unanswered, as a keyboard program whose end has begun.
class stalledkeyboard {
public:
    stalledkeyboard(const std::string& path, std::function<std::string()> probe, bool ending = false)
        : probe(std::move(probe)), path(path), ending(ending) {
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        ::unlink(path.c_str());
        ok = ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(listener, 8) == 0;
        server = std::thread([this] { serve(); });
    }
    ~stalledkeyboard() {
        stop = true;
        server.join();
        for (int fd : peers) ::close(fd);
        ::close(listener);
    }
    bool ok = false;
    // Each request with what the probe found on the disk when it came.
    std::vector<std::pair<std::string, std::string>> requests() {
        std::lock_guard guard(lock);
        return seen;
    }

private:
    void serve() {
        std::map<int, std::string> received;
        while (!stop) {
            std::vector<pollfd> fds{{listener, POLLIN, 0}};
            for (int fd : peers) fds.push_back({fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) peers.push_back(fd);
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                char bytes[4096];
                const ssize_t n = ::read(fds[i].fd, bytes, sizeof bytes);
                if (n <= 0) continue;
                std::string& buffer = received[fds[i].fd];
                buffer.append(bytes, std::size_t(n));
                std::string request;
                while (services::kbtakeframe(buffer, request) == services::kbframestate::complete) {
                    const std::string found = probe();
                    std::lock_guard guard(lock);
                    seen.emplace_back(request, found);
                }
                if (ending && !seen.empty()) {
                    ::unlink(path.c_str());
                    ::close(listener);
                    listener = -1;
                    for (int fd : peers) ::close(fd);
                    peers.clear();
                    break;
                }
            }
        }
    }
    std::function<std::string()> probe;
    std::string path;
    bool ending = false;
    int listener = -1;
    std::vector<int> peers;
    std::atomic<bool> stop{false};
    std::thread server;
    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> seen;
};

// The main window's flag that its start-up has shown the board.
struct startedflag : mainwindow::geoform {
    static constexpr bool mainwindow::geoform::*flag = &startedflag::startupdone;
};

// The main window on a data folder of its own, ended as an end signal ends it. Every stop and
// the end of the program are recorded and thrown, so that the test sees where the end stopped.
struct endorder : boardwindow::fixture {
    struct ended {
        int code;
    };
    privateruntime runtime;
    std::filesystem::path boards, png, ini;
    std::vector<int> stops; // the text of each stop, 0 for the end of the program
    void SetUp() override {
        stops.clear();
        // No keyboard program of an earlier test: none asked, none started, no size reported.
        services::kbtiming = {};
        services::kbpending = {};
        services::kbprocesses = {};
        build(200, 150);
        // The start-up has shown the board.
        form.get()->*startedflag::flag = true;
        boards = folder.path / "boards";
        std::filesystem::create_directories(boards);
        services::folders.boardsfolder = boards.string() + "/";
        png = boards / "currentboard.png";
        ini = folder.path / services::settingsname;
        services::config.langindex = 1;
        services::resetlangtext();
        services::langtext(0);
        services::fileretry.fileretrypause = 1;
        services::diskfailurehandler = [this] {
            stops.push_back(services::textdiskfailure);
            throw ended{1};
        };
        services::endprogramhook = [this](int code) {
            stops.push_back(0);
            throw ended{code};
        };
        services::messages.showmessagehook = [](int, const std::string&, const std::string&) { return false; };
        // The start raised the abnormal-end count and wrote it, as the program's start does.
        services::putsetting("abend", 1);
        services::putsetting("keyboardsize", 4);
        services::savesettings();
        // Ink drawn since the last housekeeping tick.
        board::bitmaps.zonderruitjes.box(10, 10, 40, 40, 0x0000FF, true);
    }
    void TearDown() override {
        mainwindow::keeperwritehook = nullptr;
        services::diskfailurehandler = nullptr;
        services::endprogramhook = nullptr;
        services::messages.showmessagehook = nullptr;
        services::fatalstopunderway = false;
        services::fileretry = {};
        services::kbtiming = {};
        services::kbpending = {};
        services::kbprocesses = {};
        services::lifecycle = {};
        std::error_code ec;
        std::filesystem::remove(boards, ec);
        boardwindow::fixture::TearDown();
    }
    // The end as a signal asks for it; the code it ended with.
    int endbysignal() {
        try {
            form->sessionend();
        } catch (const ended& e) {
            return e.code;
        }
        ADD_FAILURE() << "the end returned";
        return -1;
    }
    bool boardonthedisk() const {
        platform::Surface back;
        return boardfiles::loadimage(back, png.string()) && back.point(20, 20) == 0x0000FF;
    }
    bool cleanend() const { return filetext(ini).find("ABEND=0\r\n") != std::string::npos; }
};

} // namespace

// The settings file's clean-end mark stands only beside the board of its run: written after
// the board, and not at all when the board cannot be written (the next start then counts an
// abnormal end).
TEST_F(endorder, thecleanendmarkfollowstheboard) {
    struct round {
        const char* what;
        bool boardsfolderloops;
        int code;                // how the program ended
        std::vector<int> stops;  // what stopped it
        bool board, clean;       // on the disk afterwards
    };
    const round rounds[] = {
        {"a folder that works", false, 0, {0}, true, true},
        {"a boards folder that is a link to itself", true, 1, {services::textdiskfailure}, false, false},
    };
    for (const round& r : rounds) {
        SCOPED_TRACE(r.what);
        if (r.boardsfolderloops) {
            std::filesystem::remove_all(boards);
            std::filesystem::create_symlink(boards.filename(), boards);
        }
        testsupport::watchdog guard("the end", std::chrono::seconds(120));
        EXPECT_EQ(endbysignal(), r.code);
        EXPECT_EQ(stops, r.stops);
        EXPECT_EQ(boardonthedisk(), r.board);
        EXPECT_EQ(cleanend(), r.clean) << filetext(ini);
        if (!r.clean) {
            EXPECT_NE(filetext(ini).find("ABEND=1\r\n"), std::string::npos) << filetext(ini);
        }
        // A new window for the next round.
        TearDown();
        SetUp();
    }
}

// A keyboard program that takes the connection but never answers, with a long answer wait: the
// board and the clean-end mark are on the disk before the end first asks it anything, the end
// asks and tells it to exit all the same, and its size step stays the one last known.
TEST_F(endorder, nothingtheendwriteswaitsonthekeyboardprogram) {
    services::kbtiming.kbanswerwait = 20000;
    stalledkeyboard keyboard(services::kbsocketpath(), [this] {
        return std::string(boardonthedisk() ? "board" : "") + (cleanend() ? "+clean" : "");
    });
    ASSERT_TRUE(keyboard.ok);
    testsupport::watchdog guard("the end beside a keyboard program that never answers", std::chrono::seconds(200));
    EXPECT_EQ(endbysignal(), 0);
    const auto requests = keyboard.requests();
    ASSERT_FALSE(requests.empty()) << "the keyboard program was never asked";
    for (const auto& [request, found] : requests) EXPECT_EQ(found, "board+clean") << request;
    EXPECT_EQ(requests.front().first, "Rsiz");
    EXPECT_EQ(requests.back().first, "Eexit");
    EXPECT_NE(filetext(ini).find("KEYBOARDSIZE=4\r\n"), std::string::npos) << filetext(ini);
}

// The keyboard's size step changes at the end only to what a running keyboard program reported
// in this run (the last it reported stands when it has gone since: killed, or ending with the
// program). None there says nothing of its size (it ends by itself only after a fault: a start
// that failed, a kill, the session's stop that reached it first), and neither does one this run
// started that has not opened its link yet: the size step last known stays. A keyboard program ending when
// the start's keyboard step comes (the previous run's) is not the one configured: one of this
// run's own is started, and its size step is what the end keeps.
TEST_F(endorder, thekeyboardsizechangesonlytowhatarunningkeyboardprogramreports) {
    enum keyboard { none, starting, answering, killed, endedwiththeboard, previousending };
    struct round {
        const char* what;
        bool keyboardstep; // the start's keyboard step ran
        keyboard running;
        const char* stored;
    };
    const round rounds[] = {
        {"an end before the keyboard step, no keyboard program", false, none, "4"},
        {"an end before the keyboard step, a keyboard program that answers", false, answering, "2"},
        {"the keyboard step could not start one", true, none, "4"},
        {"the one the keyboard step started is not on its link yet", true, starting, "4"},
        {"a keyboard program that answers", true, answering, "2"},
        {"a keyboard program killed before the end, after it reported its size", true, killed, "2"},
        {"a keyboard program ending with the program, after it reported its size", true, endedwiththeboard, "2"},
        {"the previous run's keyboard program ending at the keyboard step", true, previousending, "3"},
    };
    for (const round& r : rounds) {
        SCOPED_TRACE(r.what);
        tempfolder program;
        services::folders.programfolder = program.str();
        const std::string path = program.str() + "/kolvex";
        if (r.running == starting) {
            // A keyboard program that never opens its link, as one held up on a busy machine.
            std::ofstream(path) << "#!/bin/sh\nexec sleep 60\n";
            chmod(path.c_str(), 0755);
        } else if (r.running == previousending) {
            // One that serves its link and gives its size step as 3.
            std::ofstream(path) << "#!/bin/sh\nexec \"" << KBSTANDIN_PROGRAM << "\" \"$(dirname \"$0\")\"\n";
            chmod(path.c_str(), 0755);
        }
        std::optional<fakekolvex> keyboard;
        std::optional<stalledkeyboard> ending;
        if (r.running == answering || r.running == killed || r.running == endedwiththeboard) {
            keyboard.emplace(services::kbsocketpath(), "2");
            keyboard->serve();
            for (int i = 0; i < 2000 && !keyboard->listening(); ++i) QThread::msleep(5);
            ASSERT_TRUE(keyboard->listening());
        }
        if (r.running == previousending) {
            ending.emplace(services::kbsocketpath(), [] { return ""; }, true);
            ASSERT_TRUE(ending->ok);
        }
        testsupport::watchdog guard("the end", std::chrono::seconds(120));
        if (r.keyboardstep) {
            form->start->keyboard();
            // The configuration reaches a keyboard program on its link (one that never opens
            // its link is waited for as long as it runs: the end comes meanwhile).
            for (int i = 0; i < 20000 && r.running != starting && services::kbunderway(); ++i) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                QThread::msleep(1);
            }
        }
        if (r.running == killed) {
            // Gone at once, its socket's file left behind.
            keyboard.reset();
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, services::kbsocketpath().c_str(), sizeof(address.sun_path) - 1);
            ::unlink(address.sun_path);
            ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
            ::close(fd);
        } else if (r.running == endedwiththeboard) {
            keyboard.reset();
            ending.emplace(services::kbsocketpath(), [] { return ""; }, true);
            ASSERT_TRUE(ending->ok);
        }
        EXPECT_EQ(endbysignal(), 0);
        EXPECT_TRUE(cleanend()) << filetext(ini);
        EXPECT_NE(filetext(ini).find(std::string("KEYBOARDSIZE=") + r.stored + "\r\n"), std::string::npos)
            << filetext(ini);
        // A stand-in that served its own link ends once let go.
        std::ofstream(program.str() + "/letgo");
        keyboard.reset();
        ending.reset();
        TearDown();
        SetUp();
    }
}

// A running write that does not come back (a home folder on the network that hangs) holds the
// end up only so long: the teacher is told with the disk message, the program ends, and the end
// writes neither the board nor the settings over the write that still owns them. The clean-end
// mark is not written, so the next start counts an abnormal end.
TEST_F(endorder, ahungrunningwriteholdsuptheendonlysolong) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> writes{0};
    mainwindow::keeperwritehook = [released, &writes] {
        ++writes;
        // Held up far beyond the end's wait; let go at the latest after a minute.
        released.wait_for(std::chrono::seconds(60));
    };
    form->keeper.baseline();
    board::bitmaps.zonderruitjes.box(60, 60, 80, 80, 0x00FF00, true);
    ASSERT_TRUE(form->keeper.tick());
    form->keeper.endwait = std::chrono::milliseconds(300);
    testsupport::watchdog guard("the end behind a write that hangs", std::chrono::seconds(200));
    EXPECT_EQ(endbysignal(), 1);
    EXPECT_EQ(stops, std::vector<int>{services::textdiskfailure});
    EXPECT_EQ(writes, 1);
    EXPECT_FALSE(std::filesystem::exists(png)) << "the end wrote the board beside the running write";
    EXPECT_FALSE(cleanend()) << filetext(ini);
    release.set_value();
    form->keeper.finish();
    // The running write, let go, writes the board as it stood at its tick.
    EXPECT_TRUE(boardonthedisk());
    EXPECT_FALSE(cleanend()) << filetext(ini);
}

// The disk message's stop keeps the board of the lesson: after the message, answered or cut
// short by an end signal or by the loss of the display, the board and the settings are written
// wherever the disk still takes them, before the clean-up and the end with status 1. The
// abnormal-end count the start raised stays. Before the board showed there is nothing of the run
// to keep, and the last run's board stays as it was; a board that cannot be written, or one a
// running write still holds, ends the stop all the same, with nothing written over that write.
TEST_F(endorder, thediskstopkeepstheboard) {
    enum class during { ok, endsignal, displaylost };
    struct round {
        const char* what;
        during message;
        bool shown = true;         // the start has shown the board
        bool boardsloop = false;   // the boards folder is a link to itself
        bool writehangs = false;   // a running write is held up past the end's wait
        bool board = true;         // the stroke is on the disk at the end
        bool settings = true;      // the window's settings are on the disk at the end
    };
    const round rounds[] = {
        {"the message answered", during::ok},
        {"an end signal while the message shows", during::endsignal},
        {"the display lost while the message shows", during::displaylost},
        {"a stop before the board showed", during::endsignal, false, false, false, false, false},
        {"a boards folder that is a link to itself", during::endsignal, true, true, false, false, true},
        {"a running write held up", during::endsignal, true, false, true, false, false},
    };
    for (const round& r : rounds) {
        SCOPED_TRACE(r.what);
        // The last run's board, in green.
        {
            platform::Surface last(200, 150, 0xFFFFFF);
            last.box(10, 10, 40, 40, 0x00FF00, true);
            ASSERT_TRUE(boardfiles::saveimage(last, png.string(), 85));
        }
        const std::string lastboard = filetext(png);
        services::diskfailurehandler = nullptr;
        services::lifecycle.cleanuphooks.keepbeforestop = [this] { form->keepatstop(); };
        if (!r.shown) form.get()->*startedflag::flag = false;
        // The settings file as the start wrote it; the window has changed the instrument since.
        services::putsetting("geomode", 0);
        services::savesettings();
        instruments::setsquare.geomode = 2;
        std::promise<void> release;
        if (r.writehangs) {
            mainwindow::keeperwritehook = [held = release.get_future().share()] {
                held.wait_for(std::chrono::seconds(60));
            };
            form->keeper.baseline();
            board::bitmaps.zonderruitjes.box(60, 60, 80, 80, 0x00FF00, true);
            ASSERT_TRUE(form->keeper.tick());
            form->keeper.endwait = std::chrono::milliseconds(300);
        }
        if (r.boardsloop) {
            std::filesystem::remove_all(boards);
            std::filesystem::create_symlink(boards.filename(), boards);
        }
        // What happens while the message shows. The display's loss takes the message hook away
        // while it runs: the hook itself only hands over to this.
        std::vector<std::string> shown;
        const std::function<bool(const std::string&)> whileshown = [&](const std::string& text) {
            shown.push_back(text);
            if (r.message == during::endsignal) form->sessionend();
            if (r.message == during::displaylost) form->displaylost();
            return false;
        };
        services::messages.showmessagehook = [call = &whileshown](int, const std::string& text, const std::string&) {
            return (*call)(text);
        };
        testsupport::watchdog guard("the disk stop", std::chrono::seconds(120));
        int code = -1;
        testing::internal::CaptureStderr();
        try {
            services::diskfailure();
        } catch (const ended& e) {
            code = e.code;
        }
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 1);
        EXPECT_EQ(shown, std::vector<std::string>{services::langtext(services::textdiskfailure)});
        EXPECT_EQ(stops, std::vector<int>{0});
        EXPECT_EQ(boardonthedisk(), r.board) << said;
        if (!r.board && !r.boardsloop) {
            EXPECT_TRUE(filetext(png) == lastboard) << "the board on the disk was written over";
        }
        if (r.boardsloop) {
            EXPECT_NE(said.find("the board could not be written"), std::string::npos) << said;
        }
        const std::string ini = filetext(this->ini);
        EXPECT_EQ(ini.find("GEOMODE=2\r\n") != std::string::npos, r.settings) << ini;
        EXPECT_NE(ini.find("ABEND=1\r\n"), std::string::npos) << ini;
        if (r.writehangs) {
            release.set_value();
            form->keeper.finish();
        }
        mainwindow::keeperwritehook = nullptr;
        if (r.boardsloop) std::filesystem::remove(boards);
        TearDown();
        SetUp();
    }
}
