// The board-sized pictures the start makes before the board's first frame, counted as the
// blocks of memory they take (tests/support/largeallocs.h): each costs a board's worth of page
// faults on the way to the first frame, so a start that makes one more than its first frame
// needs fails here, on any machine. From a fresh home the frame is the paper alone; from a warm
// one it is the last board's paper and its ink (the picture read from the disk is the ink layer
// itself), laid over the paper where the window paints; the visible board of its own comes once
// the board shows.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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

std::string readbytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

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
    // the data folder as the test left it; the count runs from the board's making to the
    // window's showing (the first frame shows what the board holds then).
    int startcounted() {
        // Nothing of an earlier board: the program starts with none.
        freeboardbitmaps();
        board::bitmaps = {};
        makewindow(boardw, boardh);
        services::folders.boardsfolder = folder.str() + "/boards/";
        std::filesystem::create_directories(folder.path / "boards");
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

// The board as it is to show: the saved ink (none where the file is white or beyond it) over
// the paper.
QImage expectedboard(const QImage& file, const platform::Surface& paper) {
    const QImage saved = file.convertToFormat(QImage::Format_RGB32);
    QImage board(paper.width(), paper.height(), QImage::Format_RGB32);
    for (int y = 0; y < board.height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(board.scanLine(y));
        const std::uint32_t* back = paper.scanline(y);
        for (int x = 0; x < board.width(); ++x) {
            const QRgb ink = saved.valid(x, y) ? reinterpret_cast<const QRgb*>(saved.constScanLine(y))[x] & 0xFFFFFFu
                                               : 0xFFFFFFu;
            out[x] = 0xFF000000u | (ink != 0xFFFFFFu ? ink : back[x]);
        }
    }
    return board;
}

// The first pixel where two pictures of the same measures differ, as "x,y seen expected";
// empty when none.
std::string firstdifference(const QImage& shown, const QImage& expected) {
    const QImage seen = shown.convertToFormat(QImage::Format_RGB32);
    if (seen.size() != expected.size()) return "measures differ";
    for (int y = 0; y < seen.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(seen.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
        for (int x = 0; x < seen.width(); ++x)
            if ((a[x] & 0xFFFFFFu) != (b[x] & 0xFFFFFFu))
                return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(a[x] & 0xFFFFFFu) + " " +
                       std::to_string(b[x] & 0xFFFFFFu);
    }
    return "";
}

TEST_F(startmemory, thefirstframemakesonlythepicturesitshows) {
    const struct {
        const char* home;
        int savedwidth, savedheight, kind; // the last board (none: width 0)
        int pictures;                      // board-sized pictures made before the first frame
    } rows[] = {
        {"fresh", 0, 0, 0, 1},
        {"warm, the last board on squared paper", boardw, boardh, 2, 2},
        {"warm, the last board on blank paper", boardw, boardh, 0, 2},
        // A board kept on a smaller screen is laid into an ink layer of the board's measures.
        {"warm, the last board smaller than the board", 1600, 900, 2, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.home);
        std::filesystem::remove_all(folder.path / "boards");
        if (row.savedwidth) keeplastboard(folder.path, row.savedwidth, row.savedheight, row.kind);
        const std::filesystem::path file = folder.path / "boards" / "currentboard.png";
        const std::string before = row.savedwidth ? readbytes(file) : "";
        const int made = startcounted();
        // Every start makes its paper: a count of none would be a count that saw nothing.
        ASSERT_GE(made, 1) << "no allocation was counted";
        EXPECT_LE(made, row.pictures);
        EXPECT_EQ(board::bitmaps.paperkind, row.kind);
        EXPECT_EQ(board::bitmaps.papier.width(), boardw);
        // The first frame as the window paints it: the last board's ink over its paper, the
        // paper where there is none.
        const QImage saved = row.savedwidth ? QImage(QString::fromStdString(file.string())) : QImage();
        const QImage expected = expectedboard(saved, board::pooled(board::bitmaps.paperdc));
        EXPECT_EQ(expected.pixel(150, 150) & 0xFFFFFFu, row.savedwidth ? 0xFF0000u : expected.pixel(50, 50) & 0xFFFFFFu);
        EXPECT_EQ(firstdifference(form->papier->grab().toImage(), expected), "");
        // Once the board shows, its layers are whole: the visible board is the same picture and
        // the ink layer holds the last board's ink alone; the file is as it was.
        form->start->settle();
        EXPECT_EQ(firstdifference(board::bitmaps.papier.image(), expected), "");
        EXPECT_EQ(firstdifference(form->papier->grab().toImage(), expected), "");
        EXPECT_EQ(board::bitmaps.zonderruitjes.width(), boardw);
        EXPECT_EQ(board::bitmaps.zonderruitjes.point(150, 150), row.savedwidth ? inkcolour : platform::white);
        EXPECT_EQ(board::bitmaps.zonderruitjes.point(400, 400), platform::white);
        EXPECT_EQ(board::bitmaps.zonderruitjes.point(1700, 1000), platform::white);
        EXPECT_EQ(board::pooled(board::undo.oepsdc).width(), boardw);
        if (row.savedwidth) {
            EXPECT_EQ(readbytes(file), before) << "the last board's file changed";
        }
        TearDown();
    }
}

} // namespace
