#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QTimer>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../services/fakekolvex.h"
#include "bookmaker.h"
#include "support/removabledisk.h"
#include "controls/popuplists.h"
#include "controls/popupwindow.h"
#include "ebookclock/ebookviewer.h"
#include "services/fatal.h"
#include "services/files.h"
#include "services/globals.h"
#include "services/hooks.h"
#include "services/kbframes.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/timesource.h"
#include "support/bigpictures.h"
#include "support/fakesystem.h"
#include "support/printdialoganswer.h"
#include "support/tempfolder.h"
#include "support/toolwindowfixture.h"

#include "viewerfixture.h"

using namespace ebookclock;
namespace fs = std::filesystem;

TEST_F(viewertest, pagesizesandplacesofthethreemodes) {
    struct {
        int w, h, mode;
        QRect page;
    } cases[] = {
        {800, 1200, 0, {560, 43, 800, 1200}}, {800, 1200, 1, {0, 43, 1920, 2880}},
        {800, 1200, 2, {615, 43, 691, 1037}}, {1000, 500, 0, {460, 312, 1000, 500}},
        {1000, 500, 1, {0, 82, 1920, 960}},   {1000, 500, 2, {0, 43, 2074, 1037}},
    };
    for (const auto& c : cases) {
        fs::remove_all(books);
        makebook("Book", {1}, c.w, c.h);
        services::putsetting("breed", c.mode);
        ebook& v = start();
        EXPECT_EQ(v.blad->geometry(), c.page) << c.w << "x" << c.h << " mode " << c.mode;
        EXPECT_TRUE(near(middlecolour(v), pagecolour(1)));
        EXPECT_FALSE(v.sbut[0]->isVisible());
        EXPECT_FALSE(v.sbut[1]->isVisible());
        screenshot("ebook-" + std::to_string(c.w) + "x" + std::to_string(c.h) + "-mode" + std::to_string(c.mode) +
                   ".png");
        v.closeviewer();
    }
    // The fit mode cycles 0, 1, 2, 0 with its button; a stored 7 shows the natural size and goes back as 0.
    services::putsetting("breed", 7);
    ebook& v = start();
    EXPECT_EQ(v.widthmode, 0);
    for (int expected : {1, 2, 0}) {
        v.ebooktoolbar(5);
        EXPECT_EQ(v.widthmode, expected);
    }
    v.ebooktoolbar(5);
    v.closeviewer();
    EXPECT_EQ(services::getsetting("breed"), "1");
    EXPECT_FALSE(v.isVisible());
}

TEST_F(viewertest, turningpageswitharrowsandkeys) {
    makebook("Book", {1, 3, 5});
    ebook& v = start();
    EXPECT_EQ(v.pageindex, 0);
    EXPECT_FALSE(v.sbut[0]->isVisible());
    EXPECT_TRUE(v.sbut[1]->isVisible());
    EXPECT_NE(v.butframelabel->text().toStdString().find("Book - Page 1"), std::string::npos);
    v.sbut[1]->click();
    EXPECT_EQ(v.pageindex, 1);
    EXPECT_TRUE(near(middlecolour(v), pagecolour(3)));
    EXPECT_NE(v.butframelabel->text().toStdString().find("Page 3"), std::string::npos);
    struct {
        int key;
        Qt::KeyboardModifiers mods;
        int from, to;
    } cases[] = {
        {Qt::Key_Home, Qt::NoModifier, 1, 0},    {Qt::Key_Home, Qt::NoModifier, 0, 0},
        {Qt::Key_End, Qt::NoModifier, 0, 1},     {Qt::Key_PageDown, Qt::NoModifier, 1, 2},
        {Qt::Key_Right, Qt::NoModifier, 2, 2},   {Qt::Key_Up, Qt::NoModifier, 2, 1},
        {Qt::Key_Left, Qt::ShiftModifier, 1, 1}, {Qt::Key_X, Qt::NoModifier, 1, 1},
    };
    for (const auto& c : cases) {
        v.pageindex = c.from;
        v.showpage();
        ASSERT_EQ(QApplication::focusWidget(), v.blad);
        key(v.blad, c.key, c.mods);
        EXPECT_EQ(v.pageindex, c.to) << c.key << " from " << c.from;
    }
    v.pageindex = 2;
    v.showpage();
    EXPECT_FALSE(v.sbut[1]->isVisible());
    EXPECT_TRUE(v.sbut[0]->isVisible());
    v.sbut[0]->click();
    EXPECT_EQ(v.pageindex, 1);
    // Closing keeps the position; "lastpage.txt" is written whole.
    v.pageindex = 2;
    v.showpage();
    key(v.blad, Qt::Key_Escape, Qt::NoModifier, QString(QChar(27)));
    EXPECT_FALSE(v.isVisible());
    EXPECT_EQ(readbytes(books / "Book" / "lastpage.txt"), "2\r\n");
    EXPECT_EQ(services::getsetting("lastbook"), "Book");
}

TEST_F(viewertest, lastpageandpagelist) {
    std::vector<int> codes;
    for (int i = 1; i <= 23; ++i) codes.push_back(i);
    makebook("Long", codes, 200, 300);
    writebytes(books / "Long" / "lastpage.txt", "12\r\n");
    ebook& v = start();
    EXPECT_EQ(v.pageindex, 12);
    EXPECT_EQ(controls::popupcount("bladzijden"), 3);
    EXPECT_EQ(controls::popupitem("bladzijden", 0), "0001 - 0010");
    EXPECT_EQ(controls::popupitem("bladzijden", 2), "0021 - 0023");
    v.pagegroupchosen("2");
    EXPECT_EQ(v.pageindex, 20);
    v.closeviewer();
    writebytes(books / "Long" / "lastpage.txt", "23\r\n");
    v.show();
    QApplication::processEvents();
    EXPECT_EQ(v.pageindex, 0);
    EXPECT_FALSE(v.toolbut[1]->isVisible());
}

TEST_F(viewertest, chaptersshowonlywhentheirpagesexist) {
    makebook("Book", {1, 3, 5, 6, 8}, 200, 300);
    writebytes(books / "Book" / "chapters.txt", "0002 Missing\n0005 Fractions\r\n-\r\n0008 Last\r\n");
    ebook& v = start();
    EXPECT_TRUE(v.toolbut[1]->isVisible());
    EXPECT_EQ(v.chapterpages, (std::vector<std::string>{"0005", "0008"}));
    v.chapterchosen("1");
    EXPECT_EQ(v.pageindex, 4);
    v.chapterchosen("0");
    EXPECT_EQ(v.pageindex, 2);
    v.chapterchosen("-1");
    EXPECT_EQ(v.pageindex, 2);
    writebytes(books / "Book" / "chapters.txt", "0002 Missing\r\n");
    v.closeviewer();
    v.show();
    QApplication::processEvents();
    EXPECT_FALSE(v.toolbut[1]->isVisible());
}

TEST_F(viewertest, swipesturnpagesonlywhenfast) {
    makebook("Book", {1, 2, 3}, 400, 600);
    ebook& v = start();
    struct {
        QTime down, up;
        double fromx, tox;
        int from, to;
    } cases[] = {
        {QTime(10, 0, 0), QTime(10, 0, 0, 500), 350, 50, 1, 1},       // 600 per second
        {QTime(10, 0, 0), QTime(10, 0, 0, 400), 350, 50, 1, 2},       // 750 per second, to the left: next
        {QTime(10, 0, 0), QTime(10, 0, 0, 400), 50, 350, 1, 0},       // to the right: previous
        {QTime(23, 59, 59, 900), QTime(0, 0, 0, 100), 350, 50, 1, 2}, // 0.2 s over midnight
        {QTime(10, 0, 0), QTime(10, 0, 0), 200, 195, 1, 1},           // a tap: 5 pixels in 0.01 s
        {QTime(10, 0, 0), QTime(10, 0, 0, 100), 350, 50, 2, 2},       // past the last page: stays
    };
    for (const auto& c : cases) {
        v.pageindex = c.from;
        v.showpage();
        now.setTime(c.down);
        v.bladmousedown(1, 0, c.fromx, 100);
        now.setTime(c.up);
        v.bladmouseup(1, 0, c.tox, 100);
        EXPECT_EQ(v.pageindex, c.to) << c.down.toString().toStdString() << " " << c.fromx << "->" << c.tox;
    }
}

TEST_F(viewertest, wheelandpanningonlymovethefinishedpage) {
    makebook("Book", {1}, 1000, 1500);
    services::putsetting("breed", 1); // 1920 x 2880
    ebook& v = start();
    const int stretched = v.stretchcount;
    EXPECT_EQ(stretched, 1);
    EXPECT_EQ(v.blad->y(), 43);
    v.bladmousemove(0, 0, platform::markermove, -1);
    EXPECT_EQ(v.blad->y(), 3);
    v.bladmousemove(0, 0, platform::markermove, 1);
    EXPECT_EQ(v.blad->y(), 43);
    v.bladmousemove(0, 0, platform::markermove, 1);
    EXPECT_EQ(v.blad->y(), 43); // not below the bar
    for (int i = 0; i < 60; ++i) v.bladmousemove(0, 0, platform::markermove, -1);
    EXPECT_EQ(v.blad->y(), 1080 - 2880);            // not above the window's bottom
    v.bladmousemove(1, 0, platform::markermove, 1); // a button held: no wheel
    EXPECT_EQ(v.blad->y(), 1080 - 2880);
    // Dragging pans within the same bounds, keeping the page point under the pointer.
    v.bladmousedown(1, 0, 500, 2000);
    v.bladmousemove(1, 0, 500, 1900);    // pointer 100 up: the page follows
    EXPECT_EQ(v.blad->y(), 1080 - 2880); // already at the bottom
    v.bladmousemove(1, 0, 500, 2100);
    EXPECT_EQ(v.blad->y(), 1080 - 2880 + 200);
    EXPECT_EQ(v.blad->x(), 0); // as wide as the window: no horizontal pan
    v.bladmouseup(1, 0, 500, 2000);
    EXPECT_EQ(v.stretchcount, stretched);
}

TEST_F(viewertest, copymodeputsthedraggedpixelsontheclipboard) {
    makebook("Book", {1}, 800, 600);
    ebook& v = start();
    v.ebooktoolbar(3);
    EXPECT_TRUE(v.copymode);
    v.memochosen("@"); // a memo on the page is not part of the copy
    v.ebooktoolbar(3);
    v.ebooktoolbar(3);
    ASSERT_TRUE(v.copymode);
    v.bladmousedown(1, 0, 300, 250);
    v.bladmousemove(1, 0, 100, 50);
    EXPECT_TRUE(v.selbox->isVisible());
    screenshot("ebook-copymode-selection.png");
    v.bladmousemove(1, 0, -40, 20); // clamped to the page
    v.bladmouseup(1, 0, -40, 20);
    ASSERT_FALSE(os->clipboard.isNull());
    EXPECT_EQ(os->clipboard.size(), QSize(300, 230));
    const QImage expected = v.blad->surface.image().copy(0, 20, 300, 230);
    EXPECT_EQ(os->clipboard.convertToFormat(QImage::Format_RGB32), expected);
    EXPECT_FALSE(v.isVisible());
    EXPECT_EQ(pastes, 1);
    EXPECT_FALSE(v.copymode);

    // A click without a drag copies nothing, yet closes and hands over to the paste tool.
    os->clipboard = QImage();
    v.show();
    QApplication::processEvents();
    v.ebooktoolbar(3);
    v.bladmousedown(1, 0, 100, 100);
    v.bladmouseup(1, 0, 100, 100);
    EXPECT_TRUE(os->clipboard.isNull());
    EXPECT_FALSE(v.isVisible());
    EXPECT_EQ(pastes, 2);
}

TEST_F(viewertest, nobookhidesthebookbutton) {
    makebook("Hidden", {1});
    writebytes(books / "Hidden" / "noshow", "");
    ebook& v = start();
    EXPECT_EQ(nobooks, 1);
    EXPECT_FALSE(v.isVisible());
    EXPECT_FALSE(v.bookopen);
    EXPECT_FALSE(fs::exists(books / "Hidden" / "lastpage.txt"));
}

TEST_F(viewertest, packagesunpackonthefirstshowingonly) {
    makebook("Source", {1, 2}, 100, 150);
    ASSERT_EQ(packbook("Source"), packresult::packed);
    fs::rename(books / "Source.bok", books / "Packed.bok");
    const std::string package = readbytes(books / "Packed.bok");
    ebook& v = start();
    EXPECT_TRUE(ebookrun.packagesdone);
    EXPECT_TRUE(isbook("Packed"));
    EXPECT_FALSE(fs::exists(books / "Packed.bok"));
    v.bookchosen("Packed");
    EXPECT_EQ(v.currentbook, "Packed");
    EXPECT_EQ(v.pages.size(), 2u);
    // Ctrl+Alt+I packs the open book next to its folder.
    key(v.blad, Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(readbytes(books / "Packed.bok"), package);
    fs::rename(books / "Packed", data.path / "away");
    v.closeviewer();
    v.show(); // a later showing unpacks nothing
    QApplication::processEvents();
    EXPECT_FALSE(fs::exists(books / "Packed"));
    EXPECT_TRUE(fs::exists(books / "Packed.bok"));
}

namespace {

// Opens the named pipes for writing again and again once the bound has passed, until the work
// of the test has ended: work held in the open of a pipe is let go, and the test ends either way.
struct pipereleaser {
    std::vector<fs::path> pipes;
    std::atomic<bool> ended{false}, released{false};
    std::thread thread;
    explicit pipereleaser(std::vector<fs::path> p) : pipes(std::move(p)) {
        thread = std::thread([this] {
            const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!ended && std::chrono::steady_clock::now() < bound)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            while (!ended) {
                for (const fs::path& pipe : pipes) {
                    const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (writer >= 0) released = true, ::close(writer);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    // Whether the work ended without being let go.
    bool endedbyitself() {
        ended = true;
        if (thread.joinable()) thread.join();
        return !released;
    }
    ~pipereleaser() { endedbyitself(); }
};

} // namespace

TEST_F(viewertest, pipesinplaceoffilesholdnothing) {
    makebook("Book", {1}, 100, 150);
    ASSERT_EQ(::mkfifo((books / "Trap.bok").c_str(), 0644), 0);
    {
        pipereleaser releaser({books / "Trap.bok"});
        ebook& v = start();
        EXPECT_TRUE(releaser.endedbyitself()) << "the first showing waited on a pipe";
        EXPECT_TRUE(v.isVisible());
        EXPECT_EQ(v.currentbook, "Book");
        EXPECT_EQ(fs::status(books / "Trap.bok").type(), fs::file_type::fifo);
        EXPECT_FALSE(fs::exists(books / "Trap"));
    }
    // A pipe of a page's name in the open book is no page of its package.
    ebook& v = *window;
    ASSERT_EQ(::mkfifo((books / "Book" / "page0002.jpg").c_str(), 0644), 0);
    {
        pipereleaser releaser({books / "Book" / "page0002.jpg"});
        key(v.blad, Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
        EXPECT_TRUE(releaser.endedbyitself()) << "the packing waited on a pipe";
    }
    const std::string page = readbytes(books / "Book" / "page0001.jpg");
    EXPECT_TRUE(readbytes(books / "Book.bok") ==
                std::to_string(100000000 + 13 + page.size()).substr(1) + "page0001.jpg|" + page);
    v.closeviewer();
}

TEST_F(viewertest, apagethatcannotbereadstaysblank) {
    makebook("Book", {1, 2}, 200, 300);
    writebytes(books / "Book" / "page0002.jpg", "not a picture");
    ebook& v = start();
    v.sbut[1]->click();
    EXPECT_EQ(v.pageindex, 1);
    EXPECT_FALSE(v.pageloaded);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], services::langtext(351));
    EXPECT_TRUE(v.isVisible());
    EXPECT_EQ(v.blad->surface.image().pixelColor(5, 5), QColor(Qt::white));
    v.sbut[0]->click();
    EXPECT_TRUE(v.pageloaded);
    fs::remove(books / "Book" / "page0002.jpg"); // gone since the listing
    v.sbut[1]->click();
    EXPECT_EQ(messages.size(), 2u);
}

namespace {

// A picture over pixels of the test's own that tells where its last copy was given back.
struct watchedpixels {
    std::vector<uchar> pixels;
    std::atomic<int> released{0};
    std::atomic<bool> onwindowthread{false};
    static void release(void* self) {
        auto* w = static_cast<watchedpixels*>(self);
        w->onwindowthread = QThread::currentThread() == QApplication::instance()->thread();
        ++w->released;
    }
    QImage picture(int width, int height) {
        pixels.assign(std::size_t(width) * height * 4, 0x80);
        return QImage(pixels.data(), width, height, width * 4, QImage::Format_RGB32, release, this);
    }
};

} // namespace

TEST_F(viewertest, thepagethatleavesthescreenisgivenbackoffthewindowsthread) {
    // Giving a huge page's memory back to the system takes a while: the picture a page turn
    // replaces goes with the worker that reads the next page, whether that page shows or is
    // refused (its blank page made there as well), never on the window's thread.
    makebook("Book", {1, 2, 3}, 200, 300);
    writebytes(books / "Book" / "page0003.jpg", "not a picture");
    ebook& v = start();
    struct row {
        int to;
        bool loaded;
    } rows[] = {{1, true}, {2, false}, {1, true}};
    for (const row& r : rows) {
        SCOPED_TRACE("to page index " + std::to_string(r.to));
        watchedpixels shown;
        v.blad->surface.image() = shown.picture(200, 300);
        if (r.to > v.pageindex)
            v.sbut[1]->click();
        else
            v.sbut[0]->click();
        EXPECT_EQ(v.pageindex, r.to);
        EXPECT_EQ(v.pageloaded, r.loaded);
        EXPECT_EQ(shown.released, 1);
        EXPECT_FALSE(shown.onwindowthread);
        // (A picture still held would outlive its pixels.)
        if (shown.released == 0) v.blad->surface.image() = QImage();
        const QColor middle = v.blad->surface.image().pixelColor(100, 150);
        if (r.loaded)
            EXPECT_TRUE(near(middle, pagecolour(r.to + 1)));
        else
            EXPECT_EQ(middle, QColor(Qt::white));
    }
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(viewertest, minimisingsetsthereturnandcloses) {
    makebook("Book", {1, 2});
    ebook& v = start();
    v.sbut[1]->click();
    v.minibut->click();
    EXPECT_EQ(minimised, 1);
    EXPECT_FALSE(v.isVisible());
    v.show();
    QApplication::processEvents();
    EXPECT_EQ(v.currentbook, "Book");
    EXPECT_EQ(v.pageindex, 1);
}

TEST_F(viewertest, thekeyboardbutton) {
    makebook("Book", {1});
    fakekolvex keyboard(services::kbsocketpath());
    keyboard.serve();
    for (int i = 0; i < 400 && !keyboard.listening(); ++i) QThread::msleep(5);
    ebook& v = start();
    v.memochosen("@");
    QApplication::processEvents();
    EXPECT_TRUE(v.kb->isVisible());
    v.kbclick();
    v.kbclick();
    v.showpage(); // the page takes the focus: the button goes
    EXPECT_FALSE(v.kb->isVisible());
    const std::vector<std::string> got = keyboard.received();
    bool configured = false, toggled = false;
    for (const std::string& r : got) {
        configured |= r.rfind("E", 0) == 0 && r.find("Arial") != std::string::npos;
        toggled |= r == "Etoggle";
    }
    EXPECT_TRUE(configured);
    EXPECT_TRUE(toggled);
    EXPECT_EQ(got.back(), "Ehide");
}

namespace {

std::string run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return p.readAllStandardOutput().toStdString();
}

} // namespace

TEST_F(viewertest, printsthepageswhosecodesareintherange) {
    makebook("Book", {1, 3, 5, 6, 8}, 400, 600);
    ebook& v = start();
    const std::string pdf = data.str() + "/pages.pdf";
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    ASSERT_TRUE(v.printpages(printer, 5, 7));
    const std::string info = run("pdfinfo", {QString::fromStdString(pdf)});
    const std::size_t at = info.find("Pages:");
    ASSERT_NE(at, std::string::npos) << info;
    EXPECT_EQ(std::stoi(info.substr(at + 6)), 2) << info;
    run("pdftoppm", {"-r", "20", "-png", QString::fromStdString(pdf), QString::fromStdString(data.str() + "/p")});
    for (int page = 1; page <= 2; ++page) {
        QImage image(QString::fromStdString(data.str() + "/p-" + std::to_string(page) + ".png"));
        ASSERT_FALSE(image.isNull()) << page;
        // The picture's box: coloured rows from near the top to near the bottom of the paper's
        // printable part, a white band above and below (a 2:3 page on A4 is fitted to the width).
        const int cx = image.width() / 2;
        int top = -1, bottom = -1;
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixelColor(cx, y).saturation() > 100) {
                if (top < 0) top = y;
                bottom = y;
            }
        }
        ASSERT_GE(top, 0);
        EXPECT_GT(top, 0);
        EXPECT_LT(bottom, image.height() - 1);
        EXPECT_NEAR(top, image.height() - 1 - bottom, 3) << "centred";
        int left = -1, right = -1;
        const int cy = (top + bottom) * 3 / 4 / 1 - top / 2;
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, cy).saturation() > 100) {
                if (left < 0) left = x;
                right = x;
            }
        }
        EXPECT_NEAR(left, image.width() - 1 - right, 3) << "centred";
        EXPECT_NEAR(double(bottom - top) / (right - left), 1.5, 0.05) << "proportions kept";
        EXPECT_TRUE(near(image.pixelColor(cx, cy), pagecolour(page == 1 ? 5 : 6))) << page;
    }

    // A cancelled dialog prints nothing and says nothing; a printer that fails says so.
    os->printtofile = data.str() + "/cancelled.pdf";
    answerdialog(false);
    v.printpage();
    EXPECT_FALSE(fs::exists(data.path / "cancelled.pdf"));
    EXPECT_TRUE(messages.empty());
    os->printtofile = data.str() + "/no/such/folder/x.pdf";
    answerdialog(true);
    v.printpage();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "A problem has occurred while printing this e-book.");
}

// The books' folders are read on a worker. A book folder that goes while it is read leaves the
// list and nothing else happens; one whose listing keeps failing stops the program on the
// window's thread, as the same reading on the window's thread did, when the viewer opens and
// when a book opens.
TEST_F(viewertest, afolderthatgoesorfailswhilereadonaworker) {
    makebook("Alpha", {1, 2});
    makebook("Beta", {1});
    makebook("Gamma", {1});
    struct restore {
        ~restore() {
            services::listingfaulthook = nullptr;
            services::diskfailurehandler = nullptr;
            services::fileretry = {};
        }
    } cleanup;
    services::fileretry.fileretries = 3;
    services::fileretry.fileretrypause = 1;
    const std::thread::id window = std::this_thread::get_id();
    std::atomic<int> readaway{0};
    std::string failing; // the folder whose listing fails, "" for none
    bool removebeta = false;
    services::listingfaulthook = [&](const std::string& path) {
        if (std::this_thread::get_id() != window) ++readaway;
        if (removebeta && path == books.string() + "/Alpha/") fs::remove_all(books / "Beta");
        return !failing.empty() && path == books.string() + "/" + failing + "/" ? EIO : 0;
    };
    struct stopped {};
    std::thread::id stoppedon;
    int stops = 0;
    services::diskfailurehandler = [&] {
        stoppedon = std::this_thread::get_id();
        ++stops;
        throw stopped();
    };
    const auto booklist = [] {
        std::vector<std::string> rows;
        for (int i = 0; i < controls::popupcount("boeken"); ++i) rows.push_back(controls::popupitem("boeken", i));
        return rows;
    };

    removebeta = true;
    ebook& v = start();
    EXPECT_GT(readaway.load(), 0) << "the folders were read on the window's thread";
    EXPECT_EQ(booklist(), (std::vector<std::string>{"Alpha", "Gamma"}));
    EXPECT_EQ(v.currentbook, "Alpha");
    EXPECT_EQ(stops, 0);
    EXPECT_TRUE(messages.empty());
    removebeta = false;

    // The viewer opened again: the e-book folder lists, Gamma's folder fails.
    failing = "Gamma";
    v.activated = false;
    EXPECT_THROW(v.showing(), stopped);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(stoppedon, window);

    // A book opened: its own folder fails.
    failing = "Alpha";
    v.currentbook = "Alpha";
    EXPECT_THROW(v.openbook(), stopped);
    EXPECT_EQ(stops, 2);
    EXPECT_EQ(stoppedon, window);
    EXPECT_TRUE(messages.empty());
    failing.clear();
}

// The message of a failed print names the e-book in the language of the table, and a language
// table made before that text (a school's own, an older one) shows the English text instead.
TEST_F(viewertest, afailedprintnamestheebookinthetableslanguage) {
    makebook("Book", {1, 2}, 400, 600);
    std::string older; // the English table without its last text, as tables were before it
    {
        QFile english(":/lang/english.txt");
        ASSERT_TRUE(english.open(QIODevice::ReadOnly));
        older = english.readAll().toStdString();
        const auto last = older.rfind("\r\n471:");
        ASSERT_NE(last, std::string::npos);
        older.resize(last);
    }
    struct row {
        const char* what;
        int langindex;
        std::string usertable; // language.txt, for the user's own table (index 9)
        std::string shown;
    } rows[] = {
        {"English", 1, "", "A problem has occurred while printing this e-book."},
        {"Dutch", 0, "", "Er is een probleem opgetreden bij het afdrukken van dit digitale boek."},
        {"German", 2, "", "Beim Drucken dieses digitalen Buches ist ein Problem aufgetreten."},
        {"a school's table of the texts before", 9, older, "A problem has occurred while printing this e-book."},
        {"a school's table of three texts", 9, "0:\r\n1:one\r\n2:two", "A problem has occurred while printing this e-book."},
        {"a school's table with the text", 9, older + "\r\n471:own e-book print failed", "own e-book print failed"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        services::config.langindex = r.langindex;
        services::resetlangtext();
        fs::remove(data.path / "language.txt");
        if (!r.usertable.empty()) writebytes(data.path / "language.txt", r.usertable);
        ebook& v = start();
        messages.clear();
        os->printtofile = data.str() + "/no/such/folder/x.pdf";
        answerdialog(true);
        v.printpage();
        EXPECT_EQ(messages, std::vector<std::string>{r.shown});
        v.closeviewer();
    }
}

// A print to a file is written whole or not at all: a page that cannot be read on the way
// leaves the old file of that name as it was and nothing beside it; a print that succeeds
// replaces the old file in one step and keeps its permission bits.
TEST_F(viewertest, aprinttoafilereplacesthetargetonlywhole) {
    makebook("Book", {1, 2, 3, 4}, 400, 600);
    ebook& v = start();
    const fs::path pdf = data.path / "out" / "pages.pdf";
    fs::create_directories(pdf.parent_path());
    {
        QPrinter old(QPrinter::HighResolution);
        old.setOutputFormat(QPrinter::PdfFormat);
        old.setOutputFileName(QString::fromStdString(pdf.string()));
        QPainter painter(&old);
        painter.drawText(100, 100, "old");
    }
    ::chmod(pdf.c_str(), 0640);
    const std::string oldbytes = readbytes(pdf);
    ASSERT_FALSE(oldbytes.empty());
    writebytes(books / "Book" / "page0003.jpg", "no picture");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf.string()));
    EXPECT_FALSE(v.printpages(printer, 1, 4));
    EXPECT_EQ(readbytes(pdf), oldbytes) << "the old print was cut";
    auto entries = [&] {
        int n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(pdf.parent_path())) ++n;
        return n;
    };
    EXPECT_EQ(entries(), 1) << "something was left beside the print";
    EXPECT_EQ(printer.outputFileName().toStdString(), pdf.string());

    ASSERT_TRUE(v.printpages(printer, 1, 2));
    const std::string info = run("pdfinfo", {QString::fromStdString(pdf.string())});
    const std::size_t at = info.find("Pages:");
    ASSERT_NE(at, std::string::npos) << info;
    EXPECT_EQ(std::stoi(info.substr(at + 6)), 2) << info;
    EXPECT_EQ(fs::status(pdf).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(entries(), 1);
}

TEST_F(viewertest, eachpopuplistopen) {
    makebook("Loose", {1}, 400, 300);
    std::vector<int> codes;
    for (int i = 1; i <= 23; ++i) codes.push_back(i);
    makebook("Fractions", codes, 400, 300);
    writebytes(books / "Fractions" / "Arithmetic.cat", "");
    writebytes(books / "Fractions" / "chapters.txt", "0001 Halves\r\n0005 Thirds\r\n-\r\n0020 Exercises\r\n");
    writebytes(books / "Fractions" / "memo.txt", "000000000000Look at the picture\r\n000500000000Exercise 3\x03"
                                                 "again");
    services::putsetting("lastbook", "Fractions");
    ebook& v = start();
    struct {
        int button;
        const char* file;
        std::string answer;
        int pageafter;
    } cases[] = {
        {0, "ebook-popup-books.png", "-1", 0},
        {1, "ebook-popup-chapters.png", "1", 4},
        {2, "ebook-popup-pages.png", "2", 20},
        {6, "ebook-popup-memos.png", "0005", 5},
    };
    for (const auto& c : cases) {
        bool shot = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (shot || !controls::fatpopup().isVisible()) return;
            shot = true;
            ::screenshot(controls::fatpopup(), c.file);
            controls::fatpopup().quit(c.answer);
        });
        poll.start();
        v.ebooktoolbar(c.button);
        poll.stop();
        EXPECT_TRUE(shot) << c.file;
        EXPECT_EQ(v.pageindex, c.pageafter) << c.file;
    }
    EXPECT_EQ(controls::popupitem("boeken", 0), "-Arithmetic");
    EXPECT_EQ(controls::popupitem("boeken", 2), "-Other books");
}

TEST_F(viewertest, closingkeysandbuttons) {
    makebook("Book", {1, 2});
    ebook& v = start();
    struct {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        {"Alt+F4", [&] { key(v.blad, Qt::Key_F4, Qt::AltModifier); }},
        {"Esc", [&] { key(v.blad, Qt::Key_Escape, Qt::NoModifier, QString(QChar(27))); }},
        {"close button", [&] { v.closebut->click(); }},
        {"window closed", [&] { v.close(); }},
    };
    for (const auto& c : cases) {
        v.show();
        QApplication::processEvents();
        ASSERT_TRUE(v.isVisible()) << c.what;
        v.pageindex = 1;
        v.showpage();
        c.act();
        EXPECT_FALSE(v.isVisible()) << c.what;
        EXPECT_FALSE(v.activated) << c.what;
        EXPECT_EQ(readbytes(books / "Book" / "lastpage.txt"), "1\r\n") << c.what;
        fs::remove(books / "Book" / "lastpage.txt");
    }
    // F4 alone closes nothing.
    v.show();
    QApplication::processEvents();
    key(v.blad, Qt::Key_F4);
    EXPECT_TRUE(v.isVisible());
}

TEST_F(viewertest, largepagesshowandpagesbeyondthemachinearerefused) {
    // A 600-dpi scan of a page (40 megapixels) shows in every mode; a file that declares
    // 30000 x 30000 pixels is refused before it is decoded, with the message.
    const QColor scan(200, 180, 90);
    ASSERT_TRUE(writeuniformjpeg(books / "Scans" / "page0001.jpg", 7300, 5480, scan));
    ASSERT_TRUE(writejpegdeclaring(books / "Scans" / "page0002.jpg", 30000, 30000));
    struct row {
        int mode;
        QSize page;
    } rows[] = {{0, {7300, 5480}}, {1, {1920, 1441}}, {2, {1381, 1037}}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.mode);
        services::putsetting("breed", r.mode);
        ebook& v = start();
        EXPECT_TRUE(v.pageloaded);
        EXPECT_EQ(v.blad->size(), r.page);
        EXPECT_TRUE(near(v.blad->surface.image().pixelColor(r.page.width() - 1, r.page.height() - 1), scan));
        screenshot("ebook-40mp-mode" + std::to_string(r.mode) + ".png");
        const std::int64_t before = peakmemory();
        v.sbut[1]->click();
        EXPECT_LT(peakmemory() - before, 256LL << 20);
        EXPECT_FALSE(v.pageloaded);
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(), services::langtext(351));
        EXPECT_EQ(v.blad->size(), QSize(1920, 1037));
        v.closeviewer();
        writebytes(books / "Scans" / "lastpage.txt", "0");
    }
    EXPECT_EQ(messages.size(), 3u);
}

TEST_F(viewertest, pagesofoddshapearescaledwithinbounds) {
    // Long thin pages would grow without end across the fitted side; they shrink to the
    // bounds, proportions kept, and stay pannable; an ordinary page keeps its fit.
    struct row {
        int w, h, mode;
        QSize page;
    } rows[] = {
        {100, 8000, 1, {410, 32767}},  {30000, 1, 2, {32767, 1}},   {8000, 100, 2, {32767, 410}},
        {1000, 1000, 1, {1920, 1920}}, {100, 8000, 0, {100, 8000}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h) + " mode " + std::to_string(r.mode));
        fs::remove_all(books);
        ASSERT_TRUE(writeuniformjpeg(books / "Odd" / "page0001.jpg", r.w, r.h, pagecolour(1)));
        services::putsetting("breed", r.mode);
        ebook& v = start();
        EXPECT_TRUE(v.pageloaded);
        EXPECT_EQ(v.blad->size(), r.page);
        EXPECT_EQ(v.blad->surface.image().size(), r.page);
        EXPECT_LE(double(r.page.width()) * r.page.height(), fittedpixels);
        EXPECT_TRUE(near(v.blad->surface.image().pixelColor(r.page.width() / 2, r.page.height() / 2), pagecolour(1)));
        screenshot("ebook-odd-" + std::to_string(r.w) + "x" + std::to_string(r.h) + "-mode" + std::to_string(r.mode) +
                   ".png");
        // A page wider than the window starts at its left edge and pans; a narrower one is centred.
        EXPECT_EQ(v.blad->x(), r.page.width() > 1920 ? 0 : (1920 - r.page.width() + 1) / 2);
        if (r.page.height() > 1037) {
            v.bladmousemove(0, 0, -32768, -1);
            EXPECT_EQ(v.blad->y(), 43 - 40);
        }
        v.closeviewer();
    }
}

// The e-book's print to a file on a disk without room for it fails: the old PDF stays byte for
// byte (pdfinfo reads it whole) and nothing is left beside it.
TEST_F(viewertest, aprintthatrunsoutofroomkeepstheoldfile) {
    makebook("Book", {1, 2, 3, 4, 5, 6}, 400, 600);
    // Pages of noise, which no compression makes much smaller.
    std::uint32_t seed = 87;
    for (int code = 1; code <= 6; ++code) {
        QImage page(800, 1200, QImage::Format_RGB32);
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x) page.setPixel(x, y, 0xFF000000u | ((seed = seed * 1103515245u + 12345u) >> 8));
        ASSERT_TRUE(page.save(QString::fromStdString((books / "Book" / ("page" + std::to_string(10000 + code).substr(1) + ".jpg")).string()), "JPG", 95));
    }
    ebook& v = start();
    auto print = [&](const std::string& pdf, int from, int to) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        return v.printpages(printer, from, to);
    };
    // How large the whole book's print is, printed where there is room.
    ASSERT_TRUE(print(data.str() + "/measure.pdf", 1, 6));
    const auto whole = fs::file_size(data.path / "measure.pdf");
    smalldisk disk(int(whole / 2 / 1024));
    if (!disk.missing.empty()) GTEST_SKIP() << "a full disk cannot be made here: " << disk.missing;
    const std::string pdf = disk.str() + "/book.pdf";
    ASSERT_TRUE(print(pdf, 1, 1));
    const std::string old = readbytes(pdf);
    ASSERT_LT(old.size(), whole / 4);

    EXPECT_FALSE(print(pdf, 1, 6));
    EXPECT_TRUE(readbytes(pdf) == old) << "the old print was cut";
    EXPECT_NE(run("pdfinfo", {QString::fromStdString(pdf)}).find("Pages:"), std::string::npos);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(disk.str())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"book.pdf"});

    // The print button with the disk full to its last byte: the page shown does not fit beside
    // the old print, and the message names the e-book, not the board.
    {
        std::ofstream filler(disk.str() + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
    }
    messages.clear();
    os->printtofile = pdf;
    answerdialog(true);
    v.printpage();
    EXPECT_EQ(messages, std::vector<std::string>{"A problem has occurred while printing this e-book."});
    EXPECT_TRUE(readbytes(pdf) == old) << "the old print was cut";
    names.clear();
    for (const auto& e : fs::directory_iterator(disk.str())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"book.pdf", "filler"}));
}

// "Print all" of a long book to a disk that is full after a few pages ends at the first write
// that fails: the pages opened after it are counted (each page's file opened once, seen by the
// kernel's inotify), not timed. The old PDF stays whole and nothing is left beside it. A test
// run by a user makes its small disk in a mount namespace of its own (unshare -rm).
TEST_F(viewertest, aprintofmanypagestoafulldiskendsatthefirstfailedwrite) {
    constexpr int pagecount = 400;
    std::vector<int> codes;
    for (int code = 1; code <= pagecount; ++code) codes.push_back(code);
    makebook("Long", codes, 200, 300);
    // Every page the same noise, which no compression makes much smaller: some 40 kB a page.
    {
        std::uint32_t seed = 96;
        QImage page(240, 320, QImage::Format_RGB32);
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x) page.setPixel(x, y, 0xFF000000u | ((seed = seed * 1103515245u + 12345u) >> 8));
        ASSERT_TRUE(page.save(QString::fromStdString((books / "Long" / "page0001.jpg").string()), "JPG", 95));
        const std::string bytes = readbytes(books / "Long" / "page0001.jpg");
        for (int code = 2; code <= pagecount; ++code)
            writebytes(books / "Long" / ("page" + std::to_string(10000 + code).substr(1) + ".jpg"), bytes);
    }
    smalldisk disk(1024);
    if (!disk.missing.empty()) {
        // Not root: the same test again as root of a user and mount namespace of its own.
        if (::getuid() == 0 || std::getenv("VIMRANO_OWN_NAMESPACE"))
            GTEST_SKIP() << "a full disk cannot be made here: " << disk.missing;
        QProcess again;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VIMRANO_OWN_NAMESPACE", "1");
        again.setProcessEnvironment(env);
        again.setProcessChannelMode(QProcess::MergedChannels);
        again.start("unshare", {"-rm", QString::fromStdString(fs::read_symlink("/proc/self/exe").string()),
                                "--gtest_filter=viewertest.aprintofmanypagestoafulldiskendsatthefirstfailedwrite"});
        ASSERT_TRUE(again.waitForFinished(600000));
        const std::string out = again.readAll().toStdString();
        if (again.exitCode() != 0 && out.find("unshare") != std::string::npos && out.find("[==========]") == std::string::npos)
            GTEST_SKIP() << "no mount namespace of its own here: " << out;
        EXPECT_EQ(again.exitCode(), 0) << out;
        EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
        return;
    }
    ebook& v = start();
    auto print = [&](const std::string& pdf, int from, int to) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        return v.printpages(printer, from, to);
    };
    const std::string pdf = disk.str() + "/book.pdf";
    ASSERT_TRUE(print(pdf, 1, 1));
    const std::string old = readbytes(pdf);
    // The pages' files opened by the print.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, (books / "Long").c_str(), IN_OPEN), 0);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(print(pdf, 1, pagecount));
    const auto took = std::chrono::steady_clock::now() - began;
    int opened = 0;
    alignas(inotify_event) char events[65536];
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
        for (char* at = events; at < events + n; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
            opened += std::string(reinterpret_cast<inotify_event*>(at)->name).rfind("page", 0) == 0;
    ::close(watch);
    std::cout << "figure: a print of " << pagecount << " pages to a full disk opened " << opened << " pages and failed after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
    // The disk takes some 25 pages beside the old print; the pipe and the printer's buffer a few more.
    EXPECT_GT(opened, 0);
    EXPECT_LT(opened, 60) << "the print went on after its writes failed";
    EXPECT_TRUE(readbytes(pdf) == old) << "the old print was cut";
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(disk.str())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"book.pdf"});
}
