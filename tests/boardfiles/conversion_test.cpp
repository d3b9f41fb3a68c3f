#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

#include <QImage>

#include <gtest/gtest.h>

#include "board/bitmaps.h"
#include "boardfiles/conversion.h"
#include "boardfiles/imagefiles.h"
#include "platform/pictures.h"
#include "process/endsignals.h"
#include "services/fatal.h"
#include "services/files.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "support/tempfolder.h"

namespace {

struct conversion : ::testing::Test {
    tempfolder t;
    std::vector<std::string> messages;
    int busy = 0;
    void SetUp() override {
        services::folders.boardsfolder = t.str() + "/";
        services::fileretry.fileretrypause = 1;
        services::fileretry.fileretries = 2;
        boardfiles::conversion = {};
        services::messages.showmessagehook = [this](int, const std::string& text, const std::string&) {
            messages.push_back(text);
            return true;
        };
        services::messages.showbusyhook = [this](bool on) { busy += on; };
    }
    void TearDown() override {
        services::messages.showmessagehook = nullptr;
        services::messages.showbusyhook = nullptr;
        services::diskfailurehandler = nullptr;
        services::fileretry = {};
        board::bitmaps = {};
    }
    void bmp(const std::string& name, int colour, QSize size = QSize(30, 20)) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor::fromRgb(colour));
        ASSERT_TRUE(image.save(QString::fromStdString(t.str() + "/" + name), "BMP"));
    }
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(t.path)) names.insert(e.path().filename().string());
        return names;
    }
};

} // namespace

TEST_F(conversion, oldslotfilesbecomepng) {
    bmp("board007.bmp", 0x123456);
    bmp("board007.tmb", 0x00FF00);
    bmp("currentboard.bmp", 0xFF0000);
    boardfiles::converttopng();
    EXPECT_EQ(files(), (std::set<std::string>{"board007.png", "board007.tmb.png", "currentboard.png"}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], services::langtext(194));
    platform::Surface back;
    ASSERT_TRUE(boardfiles::loadimage(back, t.str() + "/board007.tmb.png"));
    EXPECT_EQ(back.width(), 30);
    EXPECT_EQ(QImage(QString::fromStdString(t.str() + "/board007.png")).pixel(3, 3) & 0xFFFFFF, 0x123456u);
    EXPECT_EQ(board::bitmaps.ldpic.width(), 0);
    // A second start finds nothing more to do and says nothing.
    messages.clear();
    boardfiles::converttopng();
    EXPECT_TRUE(messages.empty());
}

TEST_F(conversion, anallpngfoldershowsnothing) {
    std::ofstream(t.path / "board001.png") << "x";
    std::ofstream(t.path / "board001.tmb.png") << "x";
    std::ofstream(t.path / "boardx.bmp") << "x"; // not a slot
    boardfiles::converttopng();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(busy, 0);
    EXPECT_EQ(files().size(), 3u);
}

TEST_F(conversion, unreadablefilesstay) {
    std::ofstream(t.path / "board002.bmp") << "not a picture";
    std::ofstream(t.path / "board002.tmb") << "not a picture";
    boardfiles::converttopng();
    EXPECT_EQ(files(), (std::set<std::string>{"board002.old.bmp", "board002.tmb.bmp"}));
    messages.clear();
    boardfiles::converttopng(); // both were put aside: nothing is looked at again
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(files(), (std::set<std::string>{"board002.old.bmp", "board002.tmb.bmp"}));
}

TEST_F(conversion, thewindowcatchesupeverytenthfile) {
    for (int i = 0; i < 13; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "board%03d.bmp", i);
        bmp(name, 0);
    }
    for (int i = 0; i < 12; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "board%03d.tmb", i);
        bmp(name, 0);
    }
    boardfiles::converttopng();
    EXPECT_EQ(busy, 3); // at the start, after the 10th and after the 20th
    EXPECT_EQ(boardfiles::conversion.convertcount, 5);
    EXPECT_EQ(files().size(), 25u);
}

namespace {

// The old slot files of a boards folder, each a picture of a colour of its own, and what each
// becomes.
struct oldboard {
    std::string old, converted;
    int colour;
};

std::string filebytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

// The end the system asks for during the conversion stops it after the file under way: every old
// file is then either as it was or gone beside its new picture, written whole, and the next start
// converts the rest. The end comes in a process of its own (the signal handlers belong to the
// whole process) at a chosen moment: as the conversion message shows, or while the n-th new file
// is written (the signal, or the system's kill that no handler sees, just before it takes its
// name).
TEST_F(conversion, anendstopsitbetweenfilesandthenextstartconvertstherest) {
    // The child works on this test's own folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    struct moment {
        const char* what;
        int signal;
        int atwrite;   // 0: as the message shows
        int converted; // the files converted before the end
    };
    // The current board is converted first, then the six boards, then the four thumbnails.
    const moment moments[] = {
        {"an end signal as the message shows", SIGTERM, 0, 0},
        {"an end signal as the current board is written", SIGTERM, 1, 1},
        {"an end signal as the fourth file is written", SIGTERM, 4, 4},
        {"an end signal as a thumbnail is written", SIGTERM, 9, 9},
        {"a kill as the first thumbnail is written", SIGKILL, 8, 7},
    };
    for (const moment& m : moments) {
        SCOPED_TRACE(m.what);
        for (const auto& e : std::filesystem::directory_iterator(t.path)) std::filesystem::remove(e.path());
        std::vector<oldboard> olds{{"currentboard.bmp", "currentboard.png", 0x102030}};
        for (int i = 1; i <= 6; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "board%03d", i * 7);
            olds.push_back({std::string(name) + ".bmp", std::string(name) + ".png", 0x203040 + i * 0x010101});
        }
        for (int i = 1; i <= 4; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "board%03d", i * 7);
            olds.push_back({std::string(name) + ".tmb", std::string(name) + ".tmb.png", 0x405060 + i * 0x010101});
        }
        std::map<std::string, std::string> before;
        for (const oldboard& o : olds) {
            bmp(o.old, o.colour);
            before[o.old] = filebytes(t.path / o.old);
        }
        const auto endnow = [&] { ::kill(::getpid(), m.signal); };
        const auto endat = [&] {
            if (m.signal != SIGKILL) process::catchendsignals();
            int writes = 0;
            services::filecalls.rename = [&](const char* from, const char* to) {
                if (++writes == m.atwrite) endnow();
                return ::rename(from, to);
            };
            services::messages.showmessagehook = [&](int, const std::string&, const std::string&) {
                if (m.atwrite == 0) endnow();
                return true;
            };
            boardfiles::converttopng();
            std::_Exit(0);
        };
        if (m.signal == SIGKILL)
            EXPECT_EXIT(endat(), ::testing::KilledBySignal(SIGKILL), "");
        else
            EXPECT_EXIT(endat(), ::testing::ExitedWithCode(0), "");
        // Each old file as it was, or its new picture whole and the old one gone.
        int converted = 0;
        for (const oldboard& o : olds) {
            const bool old = std::filesystem::exists(t.path / o.old);
            const bool now = std::filesystem::exists(t.path / o.converted);
            if (old) {
                EXPECT_EQ(filebytes(t.path / o.old), before[o.old]) << o.old;
                EXPECT_FALSE(now) << o.converted << " beside its old file";
                continue;
            }
            ++converted;
            EXPECT_TRUE(now) << o.old << " gone without its new picture";
            const QImage back(QString::fromStdString((t.path / o.converted).string()), "PNG");
            EXPECT_EQ(back.size(), QSize(30, 20)) << o.converted;
            if (!back.isNull()) {
                EXPECT_EQ(back.pixel(29, 19) & 0xFFFFFF, unsigned(o.colour)) << o.converted;
            }
        }
        EXPECT_EQ(converted, m.converted);
        // The next start converts the rest: nothing of the old files is left.
        boardfiles::converttopng();
        std::set<std::string> all;
        for (const oldboard& o : olds) all.insert(o.converted);
        EXPECT_EQ(files(), all);
        for (const oldboard& o : olds) {
            const QImage back(QString::fromStdString((t.path / o.converted).string()), "PNG");
            EXPECT_FALSE(back.isNull()) << o.converted;
            if (!back.isNull()) {
                EXPECT_EQ(back.pixel(0, 0) & 0xFFFFFF, unsigned(o.colour)) << o.converted;
            }
        }
    }
}

// The case of two boards read one after the other, the second cut to half its bytes: its new
// picture holds its own rows and white where the file ends, never the first board's pixels left
// in memory; its cut original is kept beside it, and the next start has nothing to convert.
TEST_F(conversion, aboardcutshortshowsnootherboardandkeepsitsoriginal) {
    const QSize size(200, 150);
    bmp("board005.bmp", 0x2050A0, size);
    bmp("board006.bmp", 0xC03020, size);
    const std::string whole = filebytes(t.path / "board006.bmp");
    const std::string cut = whole.substr(0, whole.size() / 2);
    std::ofstream(t.path / "board006.bmp", std::ios::binary | std::ios::trunc) << cut;
    boardfiles::converttopng();
    EXPECT_EQ(files(), (std::set<std::string>{"board005.png", "board006.png", "board006.old.bmp"}));
    EXPECT_TRUE(filebytes(t.path / "board006.old.bmp") == cut) << "the cut original changed";
    const QImage back(QString::fromStdString((t.path / "board006.png").string()), "PNG");
    ASSERT_EQ(back.size(), size);
    int own = 0, white = 0;
    for (int y = 0; y < back.height(); ++y)
        for (int x = 0; x < back.width(); ++x) {
            const QRgb c = back.pixel(x, y) & 0xFFFFFF;
            own += c == 0xC03020;
            white += c == 0xFFFFFF;
        }
    EXPECT_EQ(own + white, size.width() * size.height());
    // The rows of a BMP run from the bottom up: the half the file holds is the lower one.
    EXPECT_EQ(back.pixel(0, size.height() - 1) & 0xFFFFFF, 0xC03020u);
    EXPECT_EQ(back.pixel(0, 0) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_GT(own, 0);
    EXPECT_GT(white, 0);
    messages.clear();
    boardfiles::converttopng();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(files(), (std::set<std::string>{"board005.png", "board006.png", "board006.old.bmp"}));
}

// A name in the boards folder that holds no picture to convert never stops the start and loses
// nothing. A file that cannot be converted is put aside once beside it, under a name no start
// converts again, so the conversion message does not come back for it; a name that leads to no
// file (a folder, a link to itself or to nothing) is left as it is and not looked at.
TEST_F(conversion, anamethatcannotbeconvertedisputasideonceorleft) {
    services::diskfailurehandler = [] { throw std::runtime_error("the stop for a failing disk"); };
    const auto write = [](const std::string& bytes) {
        return [bytes](const std::filesystem::path& p) { std::ofstream(p, std::ios::binary) << bytes; };
    };
    struct row {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        const char* endsas; // the name it has afterwards
        bool message;       // whether the first start shows the conversion message
        bool unreadable;    // its reading is taken away once made (permissions do not hold back root)
    };
    const row rows[] = {
        {"a file of 0 bytes", write(""), "board005.old.bmp", true, false},
        {"a file that holds no picture", write("BM not a picture"), "board005.old.bmp", true, false},
        {"a header that declares 30000 x 30000 pixels",
         [&](const std::filesystem::path& p) {
             bmp(p.filename().string(), 0x102030);
             std::string b = filebytes(p);
             for (const std::size_t at : {std::size_t(18), std::size_t(22)}) {
                 b[at] = char(30000 & 0xFF);
                 b[at + 1] = char(30000 >> 8);
             }
             std::ofstream(p, std::ios::binary | std::ios::trunc) << b;
         },
         "board005.old.bmp", true, false},
        {"a named pipe", [](const std::filesystem::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "board005.old.bmp", true, false},
        {"a file that may not be read", [&](const std::filesystem::path& p) { bmp(p.filename().string(), 0x102030); },
         "board005.old.bmp", true, true},
        {"a folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }, "board005.bmp",
         false, false},
        {"a link to itself", [](const std::filesystem::path& p) { std::filesystem::create_symlink(p.filename(), p); },
         "board005.bmp", false, false},
        {"a link to nothing", [](const std::filesystem::path& p) { std::filesystem::create_symlink("gone.bmp", p); },
         "board005.bmp", false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.unreadable && geteuid() == 0) continue;
        for (const auto& e : std::filesystem::directory_iterator(t.path)) std::filesystem::remove_all(e.path());
        const std::filesystem::path name = t.path / "board005.bmp";
        r.make(name);
        const std::filesystem::file_type kind = std::filesystem::symlink_status(name).type();
        const std::string bytes = kind == std::filesystem::file_type::regular ? filebytes(name) : "";
        if (r.unreadable) std::filesystem::permissions(name, std::filesystem::perms::none);
        messages.clear();
        EXPECT_NO_THROW(boardfiles::converttopng());
        EXPECT_EQ(messages.size(), r.message ? 1u : 0u);
        EXPECT_EQ(files(), std::set<std::string>{r.endsas});
        EXPECT_EQ(std::filesystem::symlink_status(t.path / r.endsas).type(), kind);
        if (kind == std::filesystem::file_type::regular) {
            std::filesystem::permissions(t.path / r.endsas, std::filesystem::perms::owner_read, std::filesystem::perm_options::add);
            EXPECT_EQ(filebytes(t.path / r.endsas), bytes);
        }
        // The next start finds nothing to convert.
        messages.clear();
        EXPECT_NO_THROW(boardfiles::converttopng());
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(files(), std::set<std::string>{r.endsas});
    }
    // A board put aside earlier keeps its name: the next one takes another.
    for (const auto& e : std::filesystem::directory_iterator(t.path)) std::filesystem::remove_all(e.path());
    std::ofstream(t.path / "board005.old.bmp") << "put aside before";
    std::ofstream(t.path / "board005.bmp") << "";
    boardfiles::converttopng();
    EXPECT_EQ(files(), (std::set<std::string>{"board005.old.bmp", "board005.old.2.bmp"}));
    EXPECT_EQ(filebytes(t.path / "board005.old.bmp"), "put aside before");
}

// An old board that changes while it is converted is never deleted: cut short or copied over
// between two of the reader's reads, or copied over after it was read and before its old file
// would go (as the new picture takes its name). It is kept as "<name>.old.bmp", as it is then,
// beside a new picture made from what was read.
TEST_F(conversion, aboardthatchangeswhileitisconvertediskept) {
    const QSize size(300, 200);
    bmp("other.bmp", 0x20C040, size);
    const std::string copy = filebytes(t.path / "other.bmp");
    std::filesystem::remove(t.path / "other.bmp");
    const std::string board = (t.path / "board004.bmp").string();
    const auto cut = [&] { ASSERT_EQ(::truncate(board.c_str(), 4000), 0); };
    const auto copyover = [&] { std::ofstream(board, std::ios::binary | std::ios::trunc) << copy.substr(0, copy.size() / 3); };
    struct row {
        std::string what;
        int atread;   // after this read of the reader; 0: as the new picture takes its name
        std::function<void()> change;
    };
    std::vector<row> rows;
    for (int read = 1; read <= 3; ++read) {
        rows.push_back({"cut after read " + std::to_string(read), read, cut});
        rows.push_back({"copied over after read " + std::to_string(read), read, copyover});
    }
    rows.push_back({"cut as the new picture takes its name", 0, cut});
    rows.push_back({"copied over as the new picture takes its name", 0, copyover});
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        for (const auto& e : std::filesystem::directory_iterator(t.path)) std::filesystem::remove(e.path());
        bmp("board004.bmp", 0x2050A0, size);
        bool changed = false;
        platform::picturereadhook = [&](int reads) {
            if (reads != r.atread) return;
            r.change();
            changed = true;
        };
        services::filecalls.rename = [&](const char* from, const char* to) {
            const int done = ::rename(from, to);
            if (r.atread == 0 && !changed && std::string(to).find("board004.png") != std::string::npos) {
                r.change();
                changed = true;
            }
            return done;
        };
        boardfiles::converttopng();
        platform::picturereadhook = nullptr;
        services::filecalls = {};
        if (!changed) continue; // the reader made fewer reads
        EXPECT_EQ(files(), (std::set<std::string>{"board004.png", "board004.old.bmp"}));
        EXPECT_FALSE(std::filesystem::exists(t.path / "board004.bmp"));
    }
}

// A board name that the file layer would open as another (a backslash reads as a folder's end)
// is left out, as a link loop is: it is neither converted nor put aside, and the conversion
// message does not come back for it at each start.
TEST_F(conversion, aboardnamethatcannotbeopenedasitiswrittenisleftout) {
    bmp("board\\01.bmp", 0x123456);
    bmp("board\\01.tmb", 0x123456);
    for (int start = 0; start < 2; ++start) {
        messages.clear();
        boardfiles::converttopng();
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(busy, 0);
        EXPECT_EQ(files(), (std::set<std::string>{"board\\01.bmp", "board\\01.tmb"}));
    }
}

// A board whose name holds "*", "?" or "[" is deleted as that one name once converted: every
// other board, converted before or after it, ends as its own new picture, and a file that is no
// board stays as it was.
TEST_F(conversion, aboardnamewithwildcardsdeletesonlythatboard) {
    struct row {
        const char* what;
        std::vector<std::string> boards; // slot files, each converted to its own picture
        std::vector<std::string> others; // files that are no slot file and stay
    } rows[] = {
        {"a star in the middle", {"board*01.bmp", "board001.bmp", "board101.bmp", "board*01.tmb", "board001.tmb"}, {}},
        {"a star at the end", {"board00*.bmp", "board001.bmp", "board002.bmp"}, {"board00.bmp"}},
        {"a question mark", {"board?01.bmp", "board001.bmp", "boardz01.bmp", "board?01.tmb", "boardz01.tmb"}, {}},
        {"brackets round a star", {"board[*].bmp", "board[0].bmp"}, {"board*.bmp", "board0.bmp"}},
    };
    const std::string top = services::folders.boardsfolder;
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::filesystem::path folder = t.path / std::to_string(++n);
        std::filesystem::create_directories(folder);
        services::folders.boardsfolder = folder.string() + "/";
        std::map<std::string, int> colours;
        const auto make = [&](const std::string& name) {
            const int colour = 0x102030 + 0x050403 * int(colours.size());
            colours[name] = colour;
            QImage image(30, 20, QImage::Format_RGB32);
            image.fill(QColor::fromRgb(colour));
            ASSERT_TRUE(image.save(QString::fromStdString((folder / name).string()), "BMP"));
        };
        for (const std::string& name : r.boards) make(name);
        std::map<std::string, std::string> kept;
        for (const std::string& name : r.others) {
            make(name);
            kept[name] = filebytes(folder / name);
        }
        boardfiles::converttopng();
        std::set<std::string> expected;
        for (const std::string& name : r.others) expected.insert(name);
        for (const std::string& name : r.boards) {
            const bool thumbnail = name.substr(name.size() - 4) == ".tmb";
            const std::string png = thumbnail ? name + ".png" : name.substr(0, name.size() - 4) + ".png";
            expected.insert(png);
            const QImage back(QString::fromStdString((folder / png).string()));
            EXPECT_FALSE(back.isNull()) << png;
            if (!back.isNull()) {
                EXPECT_EQ(back.pixel(3, 3) & 0xFFFFFF, unsigned(colours[name])) << png;
            }
        }
        std::set<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(folder)) found.insert(e.path().filename().string());
        EXPECT_EQ(found, expected);
        for (const auto& [name, bytes] : kept) EXPECT_TRUE(filebytes(folder / name) == bytes) << name << " changed";
    }
    services::folders.boardsfolder = top;
}
