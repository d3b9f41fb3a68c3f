#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "board/bitmaps.h"
#include "board/input.h"
#include "board/pool.h"
#include "board/selection.h"
#include "boardfiles/boardnames.h"
#include "boardfiles/boardpair.h"
#include "boardfiles/imagefiles.h"
#include "mainwindow/currentboard.h"
#include "services/files.h"
#include "services/fatal.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/settings.h"
#include "support/bigpictures.h"
#include "support/freshboard.h"
#include "support/tempfolder.h"
#include "support/watchdog.h"

namespace {

// The board's hooks left by other fixtures point at windows that are gone: none here.
void clearboardhooks() {
    board::vulleegpapierhook = nullptr;
    board::host.dropselectionhook = nullptr;
    board::host.redrawinstrumenthook = nullptr;
    board::host.refreshpapierhook = nullptr;
    board::host.paperkindshownhook = nullptr;
    board::host.placescrollbuttonshook = nullptr;
    board::host.movepapierhook = nullptr;
}

struct currentboard : ::testing::Test {
    tempfolder t;
    void SetUp() override {
        clearboardhooks();
        services::folders.datafolder = t.str();
        services::folders.boardsfolder = t.str() + "/boards/";
        std::filesystem::create_directories(t.path / "boards");
        services::measures.boardwidth = 60;
        services::measures.boardheight = 40;
        board::bitmaps = {};
        board::sizeboard();
        board::newboard();
    }
    void TearDown() override {
        clearboardhooks();
        freeboardbitmaps();
        board::bitmaps = {};
        services::folders.paperlist.clear();
    }
    std::string side() const {
        std::ifstream in(t.path / "boards" / "currentboard.pst", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

} // namespace

TEST_F(currentboard, inkandkindcomeback) {
    board::bitmaps.zonderruitjes.box(10, 10, 20, 20, 0x0000FF, true);
    board::bitmaps.paperkind = 5;
    mainwindow::savecurrentboard();
    EXPECT_EQ(side(), "5\r\n");
    board::bitmaps.paperkind = 0;
    board::newboard();
    mainwindow::loadcurrentboard();
    EXPECT_EQ(board::bitmaps.paperkind, 5);
    EXPECT_EQ(board::bitmaps.zonderruitjes.point(15, 15), 0x0000FF);
    EXPECT_EQ(board::bitmaps.papier.point(15, 15), 0x0000FF); // the ink lies over the paper
    EXPECT_EQ(board::bitmaps.zonderruitjes.point(30, 30), 0xFFFFFF);
    EXPECT_EQ(board::bitmaps.ldpic.width(), 0);
}

// At the start the blank board on its paper shows already: the last board's paper is built
// again only when it is another kind, and the ink comes back either way.
TEST_F(currentboard, thestartsblankpaperisnotbuiltagain) {
    int built = 0;
    board::vulleegpapierhook = [&built] {
        ++built;
        board::dcpoolop(board::poolnew, board::bitmaps.paperdc, services::measures.boardwidth,
                        services::measures.boardheight, board::bitmaps.paperkind == 0 ? 0xFFFFFF : 0x00FF00);
    };
    const struct {
        int saved;
        int builds;
        int paper; // the board where there is no ink
    } rows[] = {{0, 0, 0xFFFFFF}, {2, 1, 0x00FF00}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.saved);
        board::bitmaps.paperkind = row.saved;
        board::bitmaps.zonderruitjes.fill(0xFFFFFF);
        board::bitmaps.zonderruitjes.box(10, 10, 20, 20, 0x0000FF, true);
        mainwindow::savecurrentboard();
        // The start's blank board on paper 0.
        board::bitmaps.paperkind = 0;
        board::newboard();
        built = 0;
        mainwindow::loadcurrentboard(0);
        EXPECT_EQ(built, row.builds);
        EXPECT_EQ(board::bitmaps.paperkind, row.saved);
        EXPECT_EQ(board::bitmaps.papier.point(15, 15), 0x0000FF);
        EXPECT_EQ(board::bitmaps.papier.point(30, 30), row.paper);
        EXPECT_EQ(board::bitmaps.zonderruitjes.point(30, 30), 0xFFFFFF);
    }
}

TEST_F(currentboard, custompapersbyname) {
    services::folders.paperlist = std::string("A.png") + '\0' + "B.png" + '\0';
    board::bitmaps.paperkind = 14;
    mainwindow::savecurrentboard();
    EXPECT_EQ(side(), "14\r\nB.png\r\n");
    services::folders.paperlist = std::string("B.png") + '\0';
    mainwindow::loadcurrentboard();
    EXPECT_EQ(board::bitmaps.paperkind, 13);
    // One paper only: no name line, and the kind reads back as the blank paper.
    services::folders.paperlist = std::string("A.png") + '\0';
    board::bitmaps.paperkind = 14;
    mainwindow::savecurrentboard();
    EXPECT_EQ(side(), "14\r\n");
    mainwindow::loadcurrentboard();
    EXPECT_EQ(board::bitmaps.paperkind, 0);
}

TEST_F(currentboard, smallerpicturefillsthetopleft) {
    platform::Surface small(10, 8, 0x00FF00);
    ASSERT_TRUE(boardfiles::saveimage(small, services::folders.boardsfolder + "currentboard.png", 85));
    board::bitmaps.zonderruitjes.fill(0x000000);
    mainwindow::loadcurrentboard();
    EXPECT_EQ(board::bitmaps.zonderruitjes.point(9, 7), 0x00FF00);
    EXPECT_EQ(board::bitmaps.zonderruitjes.point(10, 7), 0xFFFFFF);
    EXPECT_EQ(board::bitmaps.paperkind, 0); // no side file: kind 0
}

TEST_F(currentboard, nopicturereadsnothing) {
    std::ofstream(t.path / "boards" / "currentboard.pst") << "7\r\n";
    board::bitmaps.paperkind = 3;
    board::bitmaps.zonderruitjes.setpixel(1, 1, 0);
    mainwindow::loadcurrentboard();
    EXPECT_EQ(board::bitmaps.paperkind, 3);
    EXPECT_EQ(board::bitmaps.zonderruitjes.point(1, 1), 0);
}

TEST_F(currentboard, unreadablepictureleavestheboarderased) {
    std::ofstream(t.path / "boards" / "currentboard.png") << "garbage";
    std::ofstream(t.path / "boards" / "currentboard.pst") << "4\r\n";
    services::fileretry.fileretrypause = 1;
    board::bitmaps.zonderruitjes.setpixel(1, 1, 0);
    mainwindow::loadcurrentboard();
    services::fileretry = {};
    EXPECT_EQ(board::bitmaps.paperkind, 4);
    EXPECT_EQ(board::bitmaps.zonderruitjes.point(1, 1), 0xFFFFFF);
}

namespace {

// The files' contents as they stand on the disk ("" for a missing file).
std::string filetext(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The names in the boards folder.
std::set<std::string> boardfilenames(const std::filesystem::path& boards) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(boards)) names.insert(e.path().filename().string());
    return names;
}

// How often the text stands in the whole.
int occurrences(const std::string& whole, const std::string& text) {
    int n = 0;
    for (std::size_t at = whole.find(text); at != std::string::npos; at = whole.find(text, at + 1)) ++n;
    return n;
}

} // namespace


// While the program runs, the housekeeping tick writes the board and the settings when they
// changed, and only then: never during a gesture, never the same board twice. The keeper knows
// when the board as it is now is the one its last write put on the disk (the end then need not
// write it again); the board the start found is not known to be on the disk.
TEST_F(currentboard, runningboardandsettingsarekeptonthedisk) {
    services::resetsettings();
    mainwindow::boardkeeper keeper;
    keeper.baseline();
    const auto png = t.path / "boards" / "currentboard.png";
    const auto ini = t.path / services::settingsname;
    struct step {
        const char* what;
        std::function<void()> change;
        bool written;     // a write starts on this tick
        bool boardonfile; // the board on file is the board in memory afterwards
        bool ondisk;      // the keeper knows it so
    };
    const std::vector<step> steps = {
        {"nothing changed since the start", [] {}, false, false, false},
        {"a stroke under way", [] {
             board::input.boarddown = true;
             board::bitmaps.zonderruitjes.box(1, 1, 5, 5, 0x0000FF, true);
         }, false, false, false},
        {"the stroke ended", [] { board::input.boarddown = false; }, true, true, true},
        {"the same board again", [] {}, false, true, true},
        {"a floating selection", [] {
             board::sel.floating = true;
             board::bitmaps.zonderruitjes.box(30, 10, 35, 15, 0x00FF00, true);
         }, false, false, false},
        {"the selection dropped", [] { board::sel.floating = false; }, true, true, true},
        {"another paper only", [] { board::bitmaps.paperkind = 4; }, true, true, true},
        {"a setting only", [] { services::putsetting("geomode", 2); }, true, true, true},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        EXPECT_EQ(keeper.tick(), s.written);
        keeper.finish();
        EXPECT_EQ(keeper.boardondisk(), s.ondisk);
        if (!s.boardonfile) continue;
        platform::Surface back;
        ASSERT_TRUE(boardfiles::loadimage(back, png.string()));
        EXPECT_EQ(back.image(), board::bitmaps.zonderruitjes.image().convertToFormat(back.image().format()));
        EXPECT_EQ(side(), std::to_string(board::bitmaps.paperkind) + "\r\n");
    }
    EXPECT_EQ(filetext(ini), services::settingsfiletext());
    EXPECT_NE(filetext(ini).find("GEOMODE=2"), std::string::npos);
    services::resetsettings();
}

// The tick takes its picture and returns: the board may be drawn on while the picture is being
// written, and what is written is the board as it stood at the tick.
TEST_F(currentboard, drawingwhileawriteisunderway) {
    services::resetsettings();
    mainwindow::boardkeeper keeper;
    keeper.baseline();
    board::bitmaps.zonderruitjes.box(1, 1, 5, 5, 0x0000FF, true);
    ASSERT_TRUE(keeper.tick());
    for (int x = 10; x < 50; ++x) board::bitmaps.zonderruitjes.setpixel(x, 20, 0x00FF00);
    keeper.finish();
    platform::Surface back;
    ASSERT_TRUE(boardfiles::loadimage(back, (t.path / "boards" / "currentboard.png").string()));
    EXPECT_EQ(back.point(3, 3), 0x0000FF);
    EXPECT_EQ(back.point(20, 20), 0xFFFFFF);
    // The next tick writes the line drawn meanwhile.
    EXPECT_TRUE(keeper.tick());
    keeper.finish();
    ASSERT_TRUE(boardfiles::loadimage(back, (t.path / "boards" / "currentboard.png").string()));
    EXPECT_EQ(back.point(20, 20), 0x00FF00);
    services::resetsettings();
}

namespace {

// The colour on file at the board's (3, 3), -1 without a readable picture.
int filecolour(const std::filesystem::path& png) {
    platform::Surface back;
    if (!boardfiles::loadimage(back, png.string())) return -1;
    return back.point(3, 3);
}

} // namespace

// The keeper's snapshots share their pixels with the write under way and with the board known to
// be on the disk: writes held up while the board goes on being drawn, and a write that fails and
// leaves an older board on the disk, never change a picture something still holds. After each
// step the file holds the board of the last write that ended well, and the keeper knows whether
// that is the board in memory.
TEST_F(currentboard, heldandfailedwriteskeeptheirpictures) {
    services::resetsettings();
    services::fileretry.fileretrypause = 1;
    int told = 0;
    services::messages.showmessagehook = [&told](int, const std::string&, const std::string&) {
        ++told;
        return false;
    };
    mainwindow::boardkeeper keeper;
    keeper.baseline();
    const auto boards = t.path / "boards";
    const auto png = boards / "currentboard.png";
    constexpr int red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF, yellow = 0xFFFF00;
    struct step {
        const char* what;
        int colour;     // drawn before the tick (0: nothing)
        bool broken;    // the boards folder is a plain file during the write
        int during;     // drawn while the write is held up, then ticked again (0: not held)
        bool written;   // the tick starts a write
        int onfile;     // the colour on file afterwards
        bool ondisk;    // the board in memory is the one on the disk
    };
    const std::vector<step> steps = {
        {"red, held while green is drawn", red, false, green, true, red, false},
        {"the green drawn meanwhile", 0, false, 0, true, green, true},
        {"nothing new", 0, false, 0, false, green, true},
        {"blue on a broken folder", blue, true, 0, true, green, false},
        {"red on the broken folder again", red, true, 0, true, green, false},
        {"green drawn back, on the broken folder", green, true, 0, true, green, true},
        {"yellow, held while green is drawn", yellow, false, green, true, yellow, false},
        {"green again", 0, false, 0, true, green, true},
        {"blue, held while red is drawn", blue, false, red, true, blue, false},
        {"red on a broken folder", 0, true, 0, true, blue, false},
        {"green, held while blue is drawn", green, false, blue, true, green, false},
        {"the blue", 0, false, 0, true, blue, true},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.colour != 0) board::bitmaps.zonderruitjes.box(1, 1, 5, 5, s.colour, true);
        if (s.broken) {
            std::filesystem::rename(boards, t.path / "boards.away");
            std::ofstream(boards) << "not a folder";
        }
        std::promise<void> release;
        if (s.during != 0) {
            mainwindow::keeperwritehook = [held = release.get_future().share()] {
                held.wait_for(std::chrono::seconds(60));
            };
        }
        const QImage attick = board::bitmaps.zonderruitjes.image().copy();
        EXPECT_EQ(keeper.tick(), s.written);
        if (s.during != 0) {
            ASSERT_TRUE(keeper.writing());
            board::bitmaps.zonderruitjes.box(1, 1, 5, 5, s.during, true);
            EXPECT_FALSE(keeper.tick()); // a write is under way
            EXPECT_TRUE(keeper.lastsnapshot() == attick) << "the picture being encoded changed";
            release.set_value();
        }
        keeper.finish();
        mainwindow::keeperwritehook = nullptr;
        if (s.broken) {
            std::filesystem::remove(boards);
            std::filesystem::rename(t.path / "boards.away", boards);
        }
        EXPECT_EQ(filecolour(png), s.onfile);
        EXPECT_EQ(keeper.boardondisk(), s.ondisk);
        if (s.ondisk) {
            platform::Surface back;
            ASSERT_TRUE(boardfiles::loadimage(back, png.string()));
            EXPECT_EQ(back.image(), board::bitmaps.zonderruitjes.image().convertToFormat(back.image().format()));
        }
    }
    EXPECT_EQ(told, 1); // the failing writes are told once
    services::messages.showmessagehook = nullptr;
    services::fileretry = {};
    services::resetsettings();
}

// A board that keeps changing is snapshotted tick after tick into the keeper's own buffers: a
// tick takes a fresh picture only while its buffers are all held, not each time (each fresh one
// is a whole board's worth of memory taken and faulted in on the window's thread).
TEST_F(currentboard, steadyticksreusethesnapshotbuffers) {
    services::resetsettings();
    mainwindow::boardkeeper keeper;
    keeper.baseline();
    const auto png = t.path / "boards" / "currentboard.png";
    // A picture's serial number is new for every buffer made and stays with a buffer written into.
    std::vector<qint64> buffers;
    std::vector<const uchar*> addresses;
    for (int tick = 0; tick < 12; ++tick) {
        SCOPED_TRACE(tick);
        const int colour = 0x010203 * (tick + 1);
        board::bitmaps.zonderruitjes.box(1, 1, 5, 5, colour, true);
        ASSERT_TRUE(keeper.tick());
        keeper.finish();
        EXPECT_EQ(filecolour(png), colour);
        EXPECT_TRUE(keeper.boardondisk());
        const QImage& snapshot = keeper.lastsnapshot();
        EXPECT_TRUE(snapshot == board::bitmaps.zonderruitjes.image());
        const qint64 serial = snapshot.cacheKey() >> 32;
        if (std::find(buffers.begin(), buffers.end(), serial) == buffers.end()) buffers.push_back(serial);
        if (std::find(addresses.begin(), addresses.end(), snapshot.constBits()) == addresses.end())
            addresses.push_back(snapshot.constBits());
    }
    EXPECT_LE(buffers.size(), 3u) << "a fresh picture at every tick";
    EXPECT_LE(addresses.size(), 3u);
    services::resetsettings();
}

// Past the baseline's own copy, the buffers the ticks copy the board into are made on a worker
// ahead of the tick that needs one: a tick only copies pixels into pages already taken.
TEST_F(currentboard, thesnapshotbuffersaremadeaheadonaworker) {
    services::resetsettings();
    mainwindow::boardkeeper keeper;
    keeper.baseline();
    keeper.finish();
    EXPECT_EQ(keeper.buffersmadeonwindowthread(), 1);
    std::vector<const uchar*> addresses;
    for (int tick = 0; tick < 8; ++tick) {
        SCOPED_TRACE(tick);
        board::bitmaps.zonderruitjes.box(1, 1, 5, 5, 0x010203 * (tick + 1), true);
        ASSERT_TRUE(keeper.tick());
        keeper.finish();
        EXPECT_TRUE(keeper.lastsnapshot() == board::bitmaps.zonderruitjes.image());
        const uchar* at = keeper.lastsnapshot().constBits();
        if (std::find(addresses.begin(), addresses.end(), at) == addresses.end()) addresses.push_back(at);
    }
    EXPECT_EQ(keeper.buffersmadeonwindowthread(), 1) << "a tick made a buffer on the window's thread";
    EXPECT_LE(addresses.size(), 3u);
    services::resetsettings();
}

// A write of the board cut short is settled at the next start: before the new picture took
// its place the old board comes back whole, after it the new board with its own paper.
TEST_F(currentboard, acutshortwriteissettledatthestart) {
    board::bitmaps.zonderruitjes.box(1, 1, 5, 5, 0x0000FF, true);
    board::bitmaps.paperkind = 2;
    mainwindow::savecurrentboard();
    const auto boards = t.path / "boards";
    const std::string stem = services::folders.boardsfolder + "currentboard";
    // Before: both new files wait, the old pair stands.
    std::ofstream(boardfiles::pendingpath(stem + ".png")) << "half a picture";
    std::ofstream(boardfiles::pendingpath(stem + ".pst")) << "7\r\n";
    board::newboard();
    mainwindow::loadcurrentboard();
    EXPECT_EQ(board::bitmaps.paperkind, 2);
    EXPECT_EQ(board::bitmaps.zonderruitjes.point(3, 3), 0x0000FF);
    EXPECT_FALSE(std::filesystem::exists(boardfiles::pendingpath(stem + ".png")));
    EXPECT_FALSE(std::filesystem::exists(boardfiles::pendingpath(stem + ".pst")));
    // After: the new picture stands, its side file waits.
    std::ofstream(boardfiles::pendingpath(stem + ".pst")) << "6\r\n";
    mainwindow::loadcurrentboard();
    EXPECT_EQ(board::bitmaps.paperkind, 6);
    EXPECT_EQ(side(), "6\r\n");
    EXPECT_FALSE(std::filesystem::exists(boardfiles::pendingpath(stem + ".pst")));
}

namespace {

// The data folder lives one level down, so that the test can put something else in its place.
// Every stop and every message is recorded with the thread it came from; a stop throws.
struct unreachablefolder : currentboard {
    struct stopped {};
    std::filesystem::path data;
    std::mutex lock;
    std::vector<std::thread::id> stops;
    std::vector<std::pair<std::thread::id, std::string>> shown;
    void SetUp() override {
        currentboard::SetUp();
        data = t.path / "data";
        std::filesystem::create_directories(data / "boards");
        services::folders.datafolder = data.string();
        services::folders.boardsfolder = data.string() + "/boards/";
        services::config.langindex = 1;
        services::resetlangtext();
        services::langtext(0); // the language table is read in at the start, as in the program
        services::fileretry.fileretrypause = 1;
        auto stop = [this] {
            {
                std::lock_guard guard(lock);
                stops.push_back(std::this_thread::get_id());
            }
            throw stopped{};
        };
        services::diskfailurehandler = stop;
        services::memoryfailurehandler = stop;
        services::endprogramhook = [stop](int) { stop(); };
        services::messages.showmessagehook = [this](int, const std::string& text, const std::string&) {
            std::lock_guard guard(lock);
            shown.emplace_back(std::this_thread::get_id(), text);
            return false;
        };
        services::resetsettings();
        services::putsetting("geomode", 1); // the settings are read in before the folder goes
    }
    void TearDown() override {
        services::diskfailurehandler = nullptr;
        services::memoryfailurehandler = nullptr;
        services::endprogramhook = nullptr;
        services::messages.showmessagehook = nullptr;
        services::fatalstopunderway = false;
        services::fileretry = {};
        services::resetsettings();
        std::error_code ec;
        std::filesystem::permissions(data, std::filesystem::perms::owner_all, ec);
        currentboard::TearDown();
    }
};

} // namespace

// The running write meets a data folder it cannot reach. Nothing on the worker stops the program
// or shows a window, so the exit's wait for the worker ends; the board stays owed and is written
// at a later tick once the folder is back; the teacher hears of the failure once, from the
// window's thread, and never in the middle of a stroke.
TEST_F(unreachablefolder, afailedrunningwriteistriedagainandtoldonce) {
    struct breakage {
        const char* what;
        bool needsnonroot; // permissions do not hold back root
        std::function<void(const std::filesystem::path&)> breakfolder, mendfolder;
    };
    const auto remake = [](const std::filesystem::path& d) {
        std::filesystem::remove(d);
        std::filesystem::create_directories(d / "boards");
    };
    const std::vector<breakage> cases = {
        {"the data folder is a link to itself", false,
         [](const std::filesystem::path& d) {
             std::filesystem::remove_all(d);
             std::filesystem::create_symlink(d.filename(), d);
         },
         remake},
        {"the boards folder is a plain file", false,
         [](const std::filesystem::path& d) {
             std::filesystem::remove_all(d / "boards");
             std::ofstream(d / "boards") << "not a folder";
         },
         [](const std::filesystem::path& d) {
             std::filesystem::remove(d / "boards");
             std::filesystem::create_directories(d / "boards");
         }},
        {"the data folder may not be searched", true,
         [](const std::filesystem::path& d) { std::filesystem::permissions(d, std::filesystem::perms::none); },
         [](const std::filesystem::path& d) { std::filesystem::permissions(d, std::filesystem::perms::owner_all); }},
    };
    const auto png = data / "boards" / "currentboard.png";
    int colour = 0x0000FF;
    for (const breakage& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsnonroot && geteuid() == 0) continue;
        stops.clear();
        shown.clear();
        mainwindow::boardkeeper keeper;
        keeper.baseline();
        c.breakfolder(data);
        colour += 0x001000;
        board::bitmaps.zonderruitjes.box(1, 1, 5, 5, colour, true);
        services::putsetting("geomode", colour);
        ASSERT_TRUE(keeper.tick());
        // The exit's wait: it ends, and nothing on the worker asked for a stop.
        testsupport::watchdog guard("the wait for a failing running write", std::chrono::seconds(120));
        EXPECT_NO_THROW(keeper.finish());
        EXPECT_TRUE(stops.empty());
        EXPECT_TRUE(shown.empty()); // not during the write itself
        // What failed is not on the disk: the end writes it.
        EXPECT_FALSE(keeper.boardondisk());
        // The next ticks: the failure is told once, on this thread, not while a stroke is drawn.
        board::input.boarddown = true;
        EXPECT_FALSE(keeper.tick());
        EXPECT_TRUE(shown.empty());
        board::input.boarddown = false;
        for (int tick = 0; tick < 3; ++tick) {
            EXPECT_TRUE(keeper.tick()) << "the owed write is tried again at tick " << tick;
            keeper.finish();
        }
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].first, std::this_thread::get_id());
        EXPECT_EQ(shown[0].second, services::langtext(315));
        EXPECT_TRUE(stops.empty());
        // The folder is back: the next tick writes the board and the settings as they stand.
        c.mendfolder(data);
        EXPECT_TRUE(keeper.tick());
        keeper.finish();
        platform::Surface back;
        ASSERT_TRUE(boardfiles::loadimage(back, png.string()));
        EXPECT_EQ(back.point(3, 3), colour);
        EXPECT_TRUE(keeper.boardondisk());
        EXPECT_NE(filetext(data / services::settingsname).find("GEOMODE=" + std::to_string(colour)), std::string::npos);
        // Written: nothing more is owed, and nothing more is told.
        EXPECT_FALSE(keeper.tick());
        EXPECT_EQ(shown.size(), 1u);
        EXPECT_TRUE(stops.empty());
    }
}

// A last board the start cannot read whole is the teacher's all the same: it is set aside with
// its side file under a name of its own, its bytes as they were, and said once on the error
// channel and in the message the start shows (what happened, the name it is kept under). The
// board starts on the paper its side file names, erased (or with the part a file cut short
// held); the end writes the new board beside the one kept. The next start finds the
// new board and sets nothing aside; a later board that cannot be read takes another name,
// never the first one's.
TEST_F(currentboard, aboardthatcannotbereadissetasideandneverwrittenover) {
    const auto boards = t.path / "boards";
    // A whole picture of the board with ink in its top-left corner, as the end writes it.
    board::bitmaps.zonderruitjes.box(1, 1, 5, 5, 0x0000FF, true);
    mainwindow::savecurrentboard();
    const std::string whole = filetext(boards / "currentboard.png");
    ASSERT_GT(whole.size(), 12u);
    struct row {
        const char* what;
        std::string bytes;
        bool partshown; // the ink of the part read is on the board
        const char* told;
    };
    const row rows[] = {
        {"a picture larger than any machine takes", pngdeclaring(20000, 20000), false,
         "The last board could not be read: the picture is too large for this computer./It is kept among the "
         "set-aside boards of the gallery as currentboard.old.png."},
        {"a file that holds no picture", "not a picture at all", false,
         "The last board could not be read: the file is damaged or holds no picture./It is kept among the "
         "set-aside boards of the gallery as currentboard.old.png."},
        {"a file of 0 bytes", "", false,
         "The last board could not be read: the file is damaged or holds no picture./It is kept among the "
         "set-aside boards of the gallery as currentboard.old.png."},
        {"a picture cut short in its data", whole.substr(0, whole.size() - 20), true,
         "The last board was cut short: what it holds is on the board./The whole file is kept among the "
         "set-aside boards of the gallery as currentboard.old.png."},
        {"a picture short of its last byte", whole.substr(0, whole.size() - 1), true,
         "The last board was cut short: what it holds is on the board./The whole file is kept among the "
         "set-aside boards of the gallery as currentboard.old.png."},
    };
    services::fileretry.fileretrypause = 1;
    const int language = std::exchange(services::config.langindex, 1);
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        for (const auto& e : std::filesystem::directory_iterator(boards)) std::filesystem::remove_all(e.path());
        std::ofstream(boards / "currentboard.png", std::ios::binary) << r.bytes;
        std::ofstream(boards / "currentboard.pst", std::ios::binary) << "4\r\n";
        board::bitmaps.paperkind = 0;
        board::bitmaps.zonderruitjes.fill(0x00FF00);
        testing::internal::CaptureStderr();
        EXPECT_EQ(mainwindow::loadcurrentboard(), r.told);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(board::bitmaps.paperkind, 4);
        EXPECT_EQ(board::bitmaps.zonderruitjes.point(3, 3), r.partshown ? 0x0000FF : 0xFFFFFF);
        EXPECT_EQ(board::bitmaps.zonderruitjes.point(30, 30), 0xFFFFFF);
        EXPECT_EQ(boardfilenames(boards), (std::set<std::string>{"currentboard.old.png", "currentboard.old.pst"}));
        EXPECT_TRUE(filetext(boards / "currentboard.old.png") == r.bytes) << "the board set aside changed";
        EXPECT_EQ(filetext(boards / "currentboard.old.pst"), "4\r\n");
        EXPECT_EQ(occurrences(said, "currentboard.old.png"), 1) << said;
        // The end: the new board beside the one kept.
        board::bitmaps.zonderruitjes.box(10, 10, 12, 12, 0xFF0000, true);
        mainwindow::savecurrentboard();
        EXPECT_EQ(filecolour(boards / "currentboard.png"), r.partshown ? 0x0000FF : 0xFFFFFF);
        EXPECT_TRUE(filetext(boards / "currentboard.old.png") == r.bytes);
        // The next start brings the new board back and sets nothing aside.
        board::newboard();
        testing::internal::CaptureStderr();
        EXPECT_EQ(mainwindow::loadcurrentboard(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(board::bitmaps.zonderruitjes.point(11, 11), 0xFF0000);
        EXPECT_EQ(boardfilenames(boards), (std::set<std::string>{"currentboard.png", "currentboard.pst",
                                                                 "currentboard.old.png", "currentboard.old.pst"}));
        // Another board that cannot be read, with no side file: a name of its own.
        std::filesystem::remove(boards / "currentboard.pst");
        std::ofstream(boards / "currentboard.png", std::ios::binary | std::ios::trunc) << "damaged again";
        testing::internal::CaptureStderr();
        mainwindow::loadcurrentboard();
        EXPECT_EQ(occurrences(testing::internal::GetCapturedStderr(), "currentboard.old.2.png"), 1);
        EXPECT_EQ(boardfilenames(boards),
                  (std::set<std::string>{"currentboard.old.png", "currentboard.old.pst", "currentboard.old.2.png"}));
        EXPECT_TRUE(filetext(boards / "currentboard.old.png") == r.bytes);
        EXPECT_EQ(filetext(boards / "currentboard.old.2.png"), "damaged again");
        // The gallery's page of boards set aside: both, in the order they were set aside.
        EXPECT_EQ(boardfiles::asidestems(25), (std::vector<std::string>{services::folders.boardsfolder + "currentboard.old",
                                                                         services::folders.boardsfolder + "currentboard.old.2"}));
    }
    services::fileretry = {};
    services::config.langindex = language;
}

// A board picture cut at half its bytes brings its top rows as they were, the rest white: rows of
// noise, which no compression shortens, so the bytes carry the rows evenly.
TEST_F(currentboard, aboardcutathalfitsbytesbringsitstophalf) {
    const auto boards = t.path / "boards";
    QImage noise(60, 40, QImage::Format_RGB32);
    std::uint32_t seed = 96;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, 0xFF000000u | ((seed = seed * 1103515245u + 12345u) >> 8));
    ASSERT_TRUE(noise.save(QString::fromStdString((boards / "whole.png").string()), "PNG"));
    const std::string whole = filetext(boards / "whole.png");
    std::filesystem::remove(boards / "whole.png");
    std::ofstream(boards / "currentboard.png", std::ios::binary) << whole.substr(0, whole.size() / 2);
    services::fileretry.fileretrypause = 1;
    mainwindow::loadcurrentboard();
    services::fileretry = {};
    int same = 0;
    while (same < 40) {
        bool row = true;
        for (int x = 0; x < 60 && row; ++x) {
            // The board's colours read blue, green, red from the high byte down.
            const QRgb c = noise.pixel(x, same);
            row = board::bitmaps.zonderruitjes.point(x, same) == (qRed(c) | qGreen(c) << 8 | qBlue(c) << 16);
        }
        if (!row) break;
        ++same;
    }
    EXPECT_GE(same, 16) << "the rows the half holds are not on the board";
    EXPECT_LE(same, 24);
    for (int y = same + 1; y < 40; ++y)
        for (int x = 0; x < 60; ++x) ASSERT_EQ(board::bitmaps.zonderruitjes.point(x, y), 0xFFFFFF) << x << "," << y;
}
