#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <QApplication>
#include <QDir>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include "board/bitmaps.h"
#include "boardfiles/printing.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/printdialog.h"
#include "support/fakesystem.h"
#include "support/printdialoganswer.h"
#include "support/removabledisk.h"
#include "support/tempfolder.h"

namespace {

struct printing : ::testing::Test {
    tempfolder t;
    fakesystem sys; // printers print to sys.printtofile
    std::vector<std::string> messages;
    void SetUp() override {
        services::measures.screenpixelsx = 1920;
        services::measures.screenpixelsy = 1080;
        sys.printtofile = t.str() + "/board.pdf";
        services::messages.showmessagehook = [this](int, const std::string& text, const std::string&) {
            messages.push_back(text);
            return true;
        };
        board::bitmaps.papier = platform::Surface(1536, 1024, 0xF0F0F0);
        board::bitmaps.papier.box(700, 500, 800, 560, 0xFF0000, true); // blue
    }
    void TearDown() override {
        services::config.langindex = 99;
        services::resetlangtext();
        sys.printtofile.clear();
        services::messages.showmessagehook = nullptr;
        board::bitmaps = {};
        services::measures.screenpixelsx = services::measures.screenpixelsy = 0;
    }
};

std::string printedbytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// pdfinfo's word on a file: a PDF it reads through, with its pages counted.
bool pdfinforeads(const std::string& path) {
    QProcess info;
    info.start("pdfinfo", {QString::fromStdString(path)});
    if (!info.waitForFinished(30000)) return false;
    return info.exitCode() == 0 && info.readAllStandardOutput().contains("Pages:");
}

// A board of noise, which no compression makes much smaller.
void noiseboard(int w, int h) {
    board::bitmaps.papier = platform::Surface(w, h);
    std::mt19937 random(87);
    std::uint32_t* p = board::bitmaps.papier.bits();
    for (long long i = 0; i < (long long)w * h; ++i) p[i] = 0xFF000000u | (random() & 0xFFFFFFu);
}

// The names in a folder.
std::vector<std::string> printfoldernames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(printplace, scaledandcentred) {
    EXPECT_EQ(boardfiles::printplace(1536, 1024, 4800, 6600), QRect(0, 1700, 4800, 3200));
    EXPECT_EQ(boardfiles::printplace(1500, 1000, 4500, 3000), QRect(0, 0, 4500, 3000)); // fills it
    EXPECT_EQ(boardfiles::printplace(1000, 2000, 4800, 3000), QRect(1650, 0, 1500, 3000));
    EXPECT_EQ(boardfiles::printplace(0, 10, 100, 100), QRect());
}

TEST_F(printing, theframedboardiscentredonthepage) {
    answerdialog(true);
    boardfiles::printboard(nullptr);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(board::bitmaps.ldpic.width(), 0);
    EXPECT_EQ(board::bitmaps.papier.point(0, 0), 0xF0F0F0); // the board itself has no frame
    ASSERT_TRUE(std::filesystem::exists(sys.printtofile));

    const int dpi = 100;
    QProcess render;
    render.start("pdftoppm", {"-r", QString::number(dpi), "-png", "-singlefile",
                              QString::fromStdString(sys.printtofile), QString::fromStdString(t.str() + "/page")});
    ASSERT_TRUE(render.waitForFinished(30000));
    ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    QImage page(QString::fromStdString(t.str() + "/page.png"));
    ASSERT_FALSE(page.isNull());
    if (const char* screens = std::getenv("VIMRANO_SCREENS")) {
        QDir().mkpath(screens);
        page.save(QString(screens) + "/printed-board.png");
    }
    // The black frame's box.
    int left = page.width(), right = -1, top = page.height(), bottom = -1;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (const QColor c(page.pixel(x, y)); c.value() < 180 && c.saturation() < 40) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, 0) << "no frame on the page";
    // Where it must lie: the printable area of the same printer, scaled to the rendering.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QRect paint = printer.pageLayout().paintRectPixels(printer.resolution());
    const QRect place = boardfiles::printplace(1536, 1024, printer.width(), printer.height());
    const double k = double(dpi) / printer.resolution();
    EXPECT_NEAR(left, (paint.left() + place.left()) * k, 2);
    EXPECT_NEAR(right + 1, (paint.left() + place.right() + 1) * k, 2);
    EXPECT_NEAR(top, (paint.top() + place.top()) * k, 2);
    EXPECT_NEAR(bottom + 1, (paint.top() + place.bottom() + 1) * k, 2);
    // Centred on the printable area: equal room above and below.
    EXPECT_NEAR(place.top(), printer.height() - place.bottom() - 1, 1);
    EXPECT_EQ(place.width(), printer.width());
    // The blue box shows inside the frame, in the board's proportions.
    const QPoint blue(int((paint.left() + place.left() + 750.0 / 1536 * place.width()) * k),
                      int((paint.top() + place.top() + 530.0 / 1024 * place.height()) * k));
    EXPECT_GT(QColor(page.pixel(blue)).blue(), 240);
    EXPECT_LT(QColor(page.pixel(blue)).red(), 40);
}

TEST_F(printing, cancelprintsandsaysnothing) {
    answerdialog(false);
    boardfiles::printboard(nullptr);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(std::filesystem::exists(sys.printtofile));
}

TEST_F(printing, afailedjobsaysso) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(t.str() + "/no/such/folder/x.pdf"));
    EXPECT_FALSE(boardfiles::printboardon(printer));
    EXPECT_EQ(board::bitmaps.ldpic.width(), 0);
}

// A print to a file on a disk without room for it: the printer's engine runs out of room on the
// way and says nothing. The old PDF stays byte for byte as it was (pdfinfo reads it whole), no
// cut file takes its place or stays beside it, and the board's print message shows.
TEST_F(printing, aprintthatrunsoutofroomkeepstheoldfileandsaysso) {
    // How large the noisy board's print is, printed where there is room.
    noiseboard(1536, 1024);
    answerdialog(true);
    boardfiles::printboard(nullptr);
    ASSERT_TRUE(messages.empty());
    const auto large = std::filesystem::file_size(sys.printtofile);
    ASSERT_GT(large, 1024u * 1024u);

    // A disk with room for half of it, which holds a whole print of a plain board.
    smalldisk disk(int(large / 2 / 1024));
    if (!disk.missing.empty()) GTEST_SKIP() << "a full disk cannot be made here: " << disk.missing;
    sys.printtofile = disk.str() + "/board.pdf";
    board::bitmaps.papier = platform::Surface(1536, 1024, 0xF0F0F0);
    answerdialog(true);
    boardfiles::printboard(nullptr);
    ASSERT_TRUE(messages.empty());
    const std::string old = printedbytes(sys.printtofile);
    ASSERT_TRUE(pdfinforeads(sys.printtofile));
    ASSERT_LT(old.size(), large / 4);

    // The message in English: the board's own text, not the e-book's.
    services::config.langindex = 1;
    services::resetlangtext();
    noiseboard(1536, 1024);
    answerdialog(true);
    boardfiles::printboard(nullptr);
    EXPECT_EQ(messages, std::vector<std::string>{"A problem has occurred while printing this board."});
    EXPECT_TRUE(printedbytes(sys.printtofile) == old) << "the old PDF changed";
    EXPECT_TRUE(pdfinforeads(sys.printtofile));
    EXPECT_EQ(printfoldernames(disk.str()), std::vector<std::string>{"board.pdf"});
    EXPECT_EQ(board::bitmaps.ldpic.width(), 0);
}

// A print to a file on a stick (FAT32, exFAT, NTFS as Debian mounts them) makes the PDF and
// replaces an old one, though the disk keeps no permissions to copy.
TEST_F(printing, aprinttoastickmakesandreplacesthefile) {
    for (const auto kind : {removabledisk::fat32, removabledisk::exfat, removabledisk::ntfs}) {
        SCOPED_TRACE(removabledisk::name(kind));
        removabledisk stick(kind);
        if (!stick.missing.empty()) GTEST_SKIP() << "a removable drive cannot be tried here: " << stick.missing;
        sys.printtofile = stick.mountpoint + "/Board print.pdf";
        for (const int colour : {0xF0F0F0, 0x00FF00}) {
            board::bitmaps.papier = platform::Surface(1536, 1024, colour);
            answerdialog(true);
            boardfiles::printboard(nullptr);
            EXPECT_TRUE(messages.empty()) << messages.front();
            messages.clear();
            EXPECT_TRUE(pdfinforeads(sys.printtofile));
        }
        EXPECT_EQ(printfoldernames(stick.mountpoint), std::vector<std::string>{"Board print.pdf"});
    }
}
