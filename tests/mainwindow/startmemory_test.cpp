// The board-sized pictures the start makes before the board's first frame, counted as the
// blocks of memory they take (tests/support/largeallocs.h): each costs a board's worth of page
// faults on the way to the first frame, so a start that makes one more than its first frame
// needs fails here, on any machine. From a fresh home the frame is the paper alone; from a warm
// one it is the last board's paper, its ink (the picture read from the disk is the ink layer
// itself) and the visible board laid from the two.
#include <filesystem>
#include <fstream>

#include <QImage>
#include <QPainter>

#include "boardwindow.h"
#include "mainwindow/startphases.h"
#include "support/freshboard.h"
#include "support/largeallocs.h"

namespace {

constexpr int boardw = 1920, boardh = 1080;
constexpr std::size_t boardbytes = std::size_t(boardw) * boardh * 4;
constexpr int inkcolour = 0x0000FF; // red, in the program's colour numbers

// A last board as the program keeps one: its ink as a picture (white where there is none, a red
// box at 100, 100 - 299, 249) and its side file with the paper kind, CR LF.
void keeplastboard(const std::filesystem::path& data, int width, int height, int kind) {
    std::filesystem::create_directories(data / "boards");
    QImage ink(width, height, QImage::Format_RGB32);
    ink.fill(Qt::white);
    QPainter(&ink).fillRect(100, 100, 200, 150, QColor(255, 0, 0));
    ASSERT_TRUE(ink.save(QString::fromStdString((data / "boards" / "currentboard.png").string()), "PNG"));
    std::ofstream((data / "boards" / "currentboard.pst").string(), std::ios::binary) << kind << "\r\n";
}

struct startmemory : boardwindow::fixture {
    void TearDown() override {
        largeallocs::stop();
        fixture::TearDown();
        freeboardbitmaps();
        board::bitmaps = {};
    }
    // The start's phases from the panel's pictures to its finish, in the start-up's order, over
    // the data folder as the test left it, on a 1920 x 1080 screen; the count runs from the
    // board's making to the window's showing (the first frame shows what the board holds then).
    int startcounted() {
        services::folders.datafolder = folder.str();
        services::folders.boardsfolder = folder.str() + "/boards/";
        std::filesystem::create_directories(folder.path / "boards");
        services::resetsettings();
        services::config.langindex = 1;
        services::measures.twipsx = services::measures.twipsy = 15;
        services::measures.screenpixelsx = boardw;
        services::measures.screenpixelsy = boardh;
        services::measures.boardwidth = boardw;
        services::measures.boardheight = boardh;
        services::config.nomathtools = false;
        services::config.pointerhidden = false;
        services::pen.pencolor = 0;
        services::folders.paperlist.clear();
        services::filltrigtables();
        controls::popupadd("", "");
        mainwindow::toolwindows.clear();
        // Nothing of an earlier board: the program starts with none.
        freeboardbitmaps();
        board::bitmaps = {};
        form = std::make_unique<mainwindow::geoform>();
        panel = form->controller->panel;
        board = form->papier;
        form->setGeometry(0, 0, boardw, boardh);
        controls::colorform(form.get());
        form->startingup = true;
        form->start->panelpictures();
        largeallocs::count(boardbytes);
        form->start->coverscreen();
        form->start->makeboard();
        form->start->readypanel();
        form->start->lastboard();
        form->start->finish();
        largeallocs::stop();
        return largeallocs::made();
    }
};

TEST_F(startmemory, thefirstframemakesonlythepicturesitshows) {
    const struct {
        const char* home;
        int savedwidth, savedheight, kind; // the last board (none: width 0)
        int pictures;                      // board-sized pictures made before the first frame
    } rows[] = {
        {"fresh", 0, 0, 0, 1},
        {"warm, the last board on squared paper", boardw, boardh, 2, 3},
        {"warm, the last board on blank paper", boardw, boardh, 0, 3},
        // A board kept on a smaller screen is laid into an ink layer of the board's measures.
        {"warm, the last board smaller than the board", 1600, 900, 2, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.home);
        std::filesystem::remove_all(folder.path / "boards");
        if (row.savedwidth) keeplastboard(folder.path, row.savedwidth, row.savedheight, row.kind);
        const int made = startcounted();
        // Every start makes its paper: a count of none would be a count that saw nothing.
        ASSERT_GE(made, 1) << "no allocation was counted";
        EXPECT_LE(made, row.pictures);
        // The first frame: the last board's ink over its paper, the paper where there is none.
        const platform::Surface& paper = board::pooled(board::bitmaps.paperdc);
        EXPECT_EQ(board::bitmaps.paperkind, row.kind);
        EXPECT_EQ(board::bitmaps.papier.width(), boardw);
        EXPECT_EQ(board::bitmaps.papier.point(150, 150), row.savedwidth ? inkcolour : paper.point(150, 150));
        for (const QPoint p : {QPoint(50, 50), QPoint(400, 400), QPoint(1700, 1000)})
            EXPECT_EQ(board::bitmaps.papier.point(p.x(), p.y()), paper.point(p.x(), p.y())) << p.x() << "," << p.y();
        // Once the board shows, its layers are whole and the last board's ink is in its layer.
        form->start->settle();
        EXPECT_EQ(board::bitmaps.zonderruitjes.width(), boardw);
        EXPECT_EQ(board::bitmaps.zonderruitjes.point(150, 150), row.savedwidth ? inkcolour : platform::white);
        EXPECT_EQ(board::bitmaps.zonderruitjes.point(400, 400), platform::white);
        EXPECT_EQ(board::bitmaps.papier.point(150, 150), row.savedwidth ? inkcolour : paper.point(150, 150));
        EXPECT_EQ(board::pooled(board::undo.oepsdc).width(), boardw);
        TearDown();
    }
}

} // namespace
