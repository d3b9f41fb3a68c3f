/*
 * Drives the image file commands against a real board and real files in a temporary folder: load
 * into the selection box, save from it, delete, and the popup that picks an action. Each test sets
 * the global board and selection state, runs one or more commands, then checks the selection, the
 * board's pixels, the files on disk and the messages shown. Messages arrive through a hook that
 * records them and answers questions, so no dialog needs a user. The board and service state is
 * global, so the fixture sets it up before a test and clears it afterwards.
 */
#include <chrono>
#include <filesystem>
#include <fstream>

#include <QImage>
#include <QPainter>
#include <QTimer>

#include <gtest/gtest.h>

#include "board/bitmaps.h"
#include "board/floating.h"
#include "board/input.h"
#include "board/papers.h"
#include "board/pool.h"
#include "board/selection.h"
#include "board/undo.h"
#include "boardfiles/imagecommand.h"
#include "boardfiles/imagefiles.h"
#include "controls/popuplists.h"
#include "controls/popupwindow.h"
#include "services/files.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "support/bigpictures.h"
#include "support/freshboard.h"
#include "support/tempfolder.h"

namespace {

// Board colours hold red in the low byte and blue in the high one, the reverse of the usual RRGGBB
// order.
constexpr int red = 0x0000FF;

// A new fixture object is made for each test, so messages and yes start afresh, while the board
// and services globals carry over unless SetUp and TearDown reset them.
struct imagecommand : ::testing::Test {
    tempfolder t;
    // Kind and text of each message in the order shown; a question is recorded here too, before
    // its answer is given.
    std::vector<std::pair<int, std::string>> messages;
    // The answer given to questions; a test sets it to false to decline.
    bool yes = true;
    void SetUp() override {
        freeboardbitmaps();
        services::measures.boardwidth = 800;
        services::measures.boardheight = 700;
        board::papers.boardunit = 800;
        board::bitmaps.windowwidth = 800;
        board::bitmaps.windowheight = 700;
        // sizeboard takes no arguments, so the measures and window sizes above have to be in place
        // first.
        board::sizeboard();
        board::makeundobase();
        board::newboard();
        board::sel.floating = false;
        board::sel.selboxpicture = {};
        board::defaultselectionoptions();
        board::sel.selboxpicture.visible = true;
        board::host.dropselectionhook = [] { board::dropselection(); };
        board::host.floatinghook = [] { return board::sel.floating; };
        // Only kind 1, the kind of the overwrite question, can be answered yes; other kinds return
        // false. The lambda holds this, so TearDown has to remove it before the fixture goes away.
        services::messages.showmessagehook = [this](int kind, const std::string& text, const std::string&) {
            messages.emplace_back(kind, text);
            return kind == 1 && yes;
        };
        // A short pause keeps tests whose saves fail and are retried from taking long.
        services::fileretry.fileretrypause = 1;
    }
    void TearDown() override {
        services::messages.showmessagehook = nullptr;
        board::host.dropselectionhook = nullptr;
        board::host.floatinghook = nullptr;
        board::sel.floating = false;
        board::sel.selboxpicture = {};
        services::fileretry = {};
        freeboardbitmaps();
        board::bitmaps = {};
    }
    std::string at(const std::string& name) const { return (t.path / name).string(); }
    // Writes a plain red picture directly through saveimage, which leaves messages empty, so tests
    // can count just the messages of the command they run.
    std::string picture(const std::string& name, int w, int h) const {
        platform::Surface s(w, h, red);
        EXPECT_TRUE(boardfiles::saveimage(s, at(name), 85));
        return at(name);
    }
    // Reads in binary mode, so two results compare equal only if the files match byte for byte.
    static std::string bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

} // namespace

TEST_F(imagecommand, loadfitsthepictureintothebox) {
    const std::string file = picture("p.png", 300, 200);
    // With keep, the 300 x 200 picture takes the largest size of its own shape that fits: in 150 x
    // 150 the width limits it, giving 150 x 100, and in 600 x 600 it grows to 600 x 400. Without
    // keep it fills the box exactly. A box of 4 x 4 is too small to count as drawn, so the picture
    // comes in at its own size either way.
    struct row {
        bool keep;
        int w, h;
        int rw, rh;
    };
    for (const row r : {row{true, 4, 4, 300, 200}, row{true, 150, 150, 150, 100}, row{false, 150, 150, 150, 150},
                        row{true, 600, 600, 600, 400}, row{false, 4, 4, 300, 200}}) {
        SCOPED_TRACE(std::to_string(r.w) + (r.keep ? " keep" : ""));
        board::dropselection();
        board::sel.keepaspect = r.keep;
        // A turn and a flip left from an earlier selection must not carry over to the loaded
        // picture.
        board::sel.selangle = 1.2;
        board::sel.selfliph = true;
        board::setselbox(30, 40, r.w, r.h, true);
        boardfiles::loadimagefile(file);
        EXPECT_TRUE(board::sel.floating);
        EXPECT_EQ(board::sel.selboxpicture.left, 30);
        EXPECT_EQ(board::sel.selboxpicture.top, 40);
        EXPECT_EQ(board::sel.selboxpicture.width(), r.rw);
        EXPECT_EQ(board::sel.selboxpicture.height(), r.rh);
        EXPECT_EQ(board::sel.selangle, 0);
        EXPECT_FALSE(board::sel.selfliph);
        board::dropselection();
        // Dropping puts the picture on the board, so its centre must be red there; for 300 x 200
        // that is the point 180, 140.
        EXPECT_EQ(board::bitmaps.zonderruitjes.point(30 + r.rw / 2, 40 + r.rh / 2), red);
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(imagecommand, anunreadablefilechangesnothing) {
    std::ofstream(at("bad.png")) << "x";
    // The box is set before the failed load so that its width can show it was left as drawn.
    board::setselbox(30, 40, 100, 100, true);
    boardfiles::loadimagefile(at("bad.png"));
    EXPECT_FALSE(board::sel.floating);
    EXPECT_EQ(board::sel.selboxpicture.width(), 100);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].second, services::langtext(351));
}

TEST_F(imagecommand, savewritesthebox) {
    // The corners are inclusive, so this is a 10 x 10 square. In the saved picture, whose origin
    // is 45, 45, it covers 5 to 14, which puts 10, 10 inside it and 0, 0 outside.
    board::bitmaps.zonderruitjes.box(50, 50, 59, 59, red, true);
    board::composeall();
    board::setselbox(45, 45, 20, 30, true);
    boardfiles::saveimagefile(at("box.png"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].second, services::langtext(314));
    platform::Surface back;
    ASSERT_TRUE(boardfiles::loadimage(back, at("box.png")));
    EXPECT_EQ(back.width(), 20);
    EXPECT_EQ(back.height(), 30);
    EXPECT_EQ(back.point(10, 10), red);
    EXPECT_EQ(back.point(0, 0), 0xFFFFFF); // ink on white
    // The save must not leave a picture behind in ldpic.
    EXPECT_EQ(board::bitmaps.ldpic.width(), 0);
}

TEST_F(imagecommand, savingoverafileasksfirst) {
    const std::string file = picture("old.png", 10, 10);
    const std::string before = bytes(file);
    board::setselbox(0, 0, 20, 20, true);
    yes = false;
    boardfiles::saveimagefile(file);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, 1);
    // The question names the file without its folder.
    EXPECT_EQ(messages[0].second, services::langtext(338, std::string("old.png")));
    EXPECT_EQ(bytes(file), before);
    yes = true;
    messages.clear();
    boardfiles::saveimagefile(file);
    // The question comes first and the success message second.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].second, services::langtext(314));
    // The old file was a red 10 x 10 picture and the new one is a 20 x 20 piece of the board, so
    // the bytes must differ.
    EXPECT_NE(bytes(file), before);
}

TEST_F(imagecommand, failedsavessayso) {
    board::setselbox(0, 0, 20, 20, true);
    // Sixteen tries have fifteen pauses between them, and 15 x 5 ms gives the 75 ms expected
    // below.
    services::fileretry.fileretries = 16;
    services::fileretry.fileretrypause = 5;
    const auto start = std::chrono::steady_clock::now();
    boardfiles::saveimagefile(at("x.abc"));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(75)); // 16 tries
    // With this pause, sixteen tries would hold the test for about 30 seconds.
    services::fileretry.fileretrypause = 2000;
    boardfiles::saveimagefile(at("x")); // refused before any try
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].second, services::langtext(315));
    EXPECT_EQ(messages[1].second, services::langtext(315));
    EXPECT_FALSE(std::filesystem::exists(at("x.abc")));
    // A failing write keeps the old file whole.
    services::fileretry.fileretrypause = 1;
    const std::string file = picture("keep.png", 10, 10);
    const std::string before = bytes(file);
    // Makes the last step of a save fail, when the new contents are to take the old file's place.
    services::filecalls.rename = [](const char*, const char*) {
        errno = EIO;
        return -1;
    };
    messages.clear();
    boardfiles::saveimagefile(file);
    // TearDown resets fileretry but not filecalls, so the failing rename has to be removed here or
    // it would reach later tests.
    services::filecalls = {};
    // The overwrite question is recorded before the failure, so the last message is the one to
    // check.
    EXPECT_EQ(messages.back().second, services::langtext(315));
    EXPECT_EQ(bytes(file), before);
}

TEST_F(imagecommand, deleteremovesthechosenfileonly) {
    std::filesystem::create_directories(t.path / "only");
    // The star is part of a real file name. Read as a pattern it would match ab.png as well, which
    // must survive.
    const std::string star = at("only/a*.png");
    std::ofstream(star) << "x";
    std::ofstream(at("only/ab.png")) << "x";
    yes = false;
    boardfiles::deleteimagefile(star);
    EXPECT_TRUE(std::filesystem::exists(star));
    yes = true;
    boardfiles::deleteimagefile(star);
    EXPECT_FALSE(std::filesystem::exists(star));
    EXPECT_TRUE(std::filesystem::exists(at("only/ab.png")));
    EXPECT_EQ(messages.back().second, services::langtext(347));
    // Leaves c.png as the only file, so deleting it empties the folder.
    std::filesystem::remove(at("only/ab.png"));
    std::ofstream(at("only/c.png")) << "x";
    boardfiles::deleteimagefile(at("only/c.png"));
    EXPECT_TRUE(std::filesystem::is_directory(t.path / "only")); // the folder stays, though empty
    // The file is already gone, so this delete must report failure.
    boardfiles::deleteimagefile(at("only/c.png"));
    EXPECT_EQ(messages.back().second, services::langtext(346));
}

TEST_F(imagecommand, thecommandasksfortheaction) {
    // Gives each text its own number, so no two texts are alike while the popup is up. The table
    // is global and is reset at the end of the test.
    services::langtable.langlines.assign(services::langtextcount, "");
    for (int n = 0; n < services::langtextcount; ++n)
        services::langtable.langlines[std::size_t(n)] = "text " + std::to_string(n);
    const int savedlang = services::config.langindex;
    services::config.langindex = 0;
    services::langtable.loadedlang = 1;
    for (const char* answer : {"1", "-1"}) {
        auto* poll = new QTimer;
        // pasteimage does not return until the popup is answered, so the answer has to come from a
        // timer that fires while it waits.
        QObject::connect(poll, &QTimer::timeout, [poll, answer] {
            // The popup may not be up yet; the timer then tries again 10 ms later.
            if (!controls::fatpopup().isVisible()) return;
            poll->stop();
            // deleteLater is used because a timer must not be deleted inside its own signal.
            poll->deleteLater();
            controls::fatpopup().quit(answer);
        });
        poll->start(10);
        int asked = -1;
        board::setselbox(0, 0, 20, 20, true);
        // The callback receives the chosen action and supplies the path. Answer 1 saves the box to
        // made.png, which does not exist yet, so no overwrite question comes up.
        boardfiles::pasteimage([&](int mode) {
            asked = mode;
            return at("made.png");
        });
        EXPECT_EQ(asked, std::string(answer) == "1" ? 1 : -1);
        // Whether an action was chosen or not, the temporary popup list must be empty again.
        EXPECT_EQ(controls::popupcount("tmp"), 0);
    }
    EXPECT_TRUE(std::filesystem::exists(at("made.png")));
    services::resetlangtext();
    services::config.langindex = savedlang;
}

TEST_F(imagecommand, largepicturesloadandpicturesbeyondthemachinearerefused) {
    // A photograph of 40 megapixels loads, into a drawn box and at its own size; a file that
    // declares 30000 x 30000 pixels is refused with the message before it is decoded.
    ASSERT_TRUE(writeuniformjpeg(t.path / "photo.jpg", 7300, 5480, QColor(255, 0, 0)));
    ASSERT_TRUE(writejpegdeclaring(t.path / "huge.jpg", 30000, 30000));
    struct row {
        int w, h;
        int rw, rh;
    };
    // At width 400 the height is 400 x 5480 / 7300, about 300.3, so the first box is filled. The 4
    // x 4 box gives the picture's own size, far larger than the board.
    for (const row r : {row{400, 300, 400, 300}, row{4, 4, 7300, 5480}}) {
        SCOPED_TRACE(r.w);
        board::dropselection();
        board::sel.keepaspect = true;
        board::setselbox(30, 40, r.w, r.h, true);
        boardfiles::loadimagefile(at("photo.jpg"));
        ASSERT_TRUE(board::sel.floating);
        EXPECT_EQ(board::sel.selboxpicture.width(), r.rw);
        EXPECT_EQ(board::sel.selboxpicture.height(), r.rh);
        board::dropselection();
        const int ink = board::bitmaps.zonderruitjes.point(30 + 200, 40 + 150);
        // JPEG is lossy, so red is checked with some tolerance: a high low byte and a small green
        // byte.
        EXPECT_GT(ink & 0xFF, 0xF0);
        EXPECT_LT((ink >> 8) & 0xFF, 0x10);
    }
    EXPECT_TRUE(messages.empty());
    board::setselbox(30, 40, 100, 100, true);
    const std::int64_t before = peakmemory();
    boardfiles::loadimagefile(at("huge.jpg"));
    // Decoded at four bytes a pixel, the picture would need about 3.6 GB, so growth below 256 MiB
    // shows that it was not decoded.
    EXPECT_LT(peakmemory() - before, 256LL << 20);
    EXPECT_FALSE(board::sel.floating);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].second, services::langtext(351));
}

TEST_F(imagecommand, apicturelargerthantheboardfitsasfromitsownsize) {
    // A picture larger than the board is read at a smaller size; the selection it gives is the
    // one its own size gives, to the pixel.
    QImage image(3001, 1999, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 0));
    {
        // The inner block ends the painter before the image is saved.
        QPainter p(&image);
        p.fillRect(0, 0, 1500, 1000, QColor(0, 0, 255)); // the top left quarter blue
    }
    ASSERT_TRUE(image.save(QString::fromStdString(at("wide.jpg")), "JPG", 95));
    struct row {
        bool keep;
        int w, h;
        int rw, rh;
    };
    // The odd sizes make the divisions inexact, so a result worked out from the reduced size could
    // be a pixel off: 200 x 1999 / 3001 is 133.2, giving 133, and 100 x 3001 / 1999 is 150.1,
    // giving 150.
    for (const row r : {row{true, 200, 300, 200, 133}, row{true, 500, 100, 150, 100}, row{false, 500, 100, 500, 100},
                        row{true, 700, 600, 700, 466}, row{true, 2, 3, 3001, 1999}}) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h) + (r.keep ? " keep" : ""));
        board::dropselection();
        board::sel.keepaspect = r.keep;
        board::setselbox(10, 20, r.w, r.h, true);
        const QSize read = boardfiles::loadsize({3001, 1999});
        EXPECT_LE(read.width(), 3001);
        // A 2 x 3 box asks for the picture's own size, so the strict check is kept to the drawn
        // boxes.
        if (r.w > 4) {
            EXPECT_LT(read.width(), 3001);
        }
        boardfiles::loadimagefile(at("wide.jpg"));
        ASSERT_TRUE(board::sel.floating);
        EXPECT_EQ(board::sel.selboxpicture.width(), r.rw);
        EXPECT_EQ(board::sel.selboxpicture.height(), r.rh);
        board::dropselection();
        // Blue at the top left quarter, red at the bottom right one.
        const int x = std::min(r.rw, 790 - 10), y = std::min(r.rh, 690 - 20);
        // The mask keeps the top two bits of each channel, so small losses from JPEG and scaling
        // do not matter.
        EXPECT_EQ(board::bitmaps.zonderruitjes.point(10 + x / 4, 20 + y / 4) & 0xC0C0C0, 0xC00000);
        // At its own size, three quarters of the width is about 2250 pixels, well off the 800 wide
        // board, so there is no red point to read.
        if (r.rw < 780) {
            EXPECT_EQ(board::bitmaps.zonderruitjes.point(10 + r.rw * 3 / 4, 20 + r.rh * 3 / 4) & 0xC0C0C0, 0x0000C0);
        }
    }
    EXPECT_TRUE(messages.empty());
}
