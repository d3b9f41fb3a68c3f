#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "board/bitmaps.h"
#include "board/input.h"
#include "board/pool.h"
#include "boardfiles/boardpair.h"
#include "boardfiles/gallery.h"
#include "boardfiles/imagefiles.h"
#include "controls/popuplists.h"
#include "controls/popupwindow.h"
#include "platform/blits.h"
#include "platform/pictures.h"
#include "services/files.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/settings.h"
#include "support/freshboard.h"
#include "support/tempfolder.h"

using boardfiles::saveloadform;

namespace {

constexpr int galleryred = 0x0000FF, blue = 0xFF0000;

struct galleryfixture : ::testing::Test {
    tempfolder t;
    std::unique_ptr<saveloadform> g;
    std::vector<std::pair<int, std::string>> messages;
    bool yes = true;
    int savedlang = 0;
    void SetUp() override {
        const QSize screen = QApplication::primaryScreen()->size();
        services::measures.screenpixelsx = screen.width();
        services::measures.screenpixelsy = screen.height();
        services::measures.twipsx = services::measures.twipsy = 15;
        services::folders.datafolder = t.str();
        services::folders.boardsfolder = t.str() + "/boards/";
        std::filesystem::create_directories(t.path / "boards");
        services::folders.paperlist.clear();
        services::resetsettings();
        services::langtable.langlines.assign(services::langtextcount, "");
        for (int n = 0; n < services::langtextcount; ++n)
            services::langtable.langlines[std::size_t(n)] = "text " + std::to_string(n);
        services::langtable.langlines[38] = "Free";
        savedlang = services::config.langindex;
        services::config.langindex = 0;
        services::langtable.loadedlang = 1;
        services::messages.showmessagehook = [this](int kind, const std::string& text, const std::string&) {
            messages.emplace_back(kind, text);
            return kind == 1 && yes;
        };
        freeboardbitmaps();
        board::bitmaps = {};
        services::measures.boardwidth = 300;
        services::measures.boardheight = 200;
        board::sizeboard();
        board::newboard();
        board::host.toolbutclickhook = [](int index) {
            if (index == 15) board::newboard();
        };
        // The paper popup: the 13 drawn papers and two pictures.
        controls::popupadd("pap", "");
        for (int k = 0; k < 15; ++k) controls::popupadd("pap", "paper " + std::to_string(k));
    }
    void TearDown() override {
        g.reset();
        services::messages.showmessagehook = nullptr;
        board::host.toolbutclickhook = nullptr;
        controls::popupadd("pap", "");
        services::resetlangtext();
        services::config.langindex = savedlang;
        services::resetsettings();
        freeboardbitmaps();
        board::bitmaps = {};
    }
    saveloadform& open() {
        g = std::make_unique<saveloadform>();
        g->ensureloaded();
        g->show();
        // Settled on the screen: a late move of the window would close a popup list it opens.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(g.get()));
        QTest::qWait(50);
        return *g;
    }
    std::string slotfile(int slot, const std::string& ext) const {
        char name[32];
        std::snprintf(name, sizeof name, "board%03d", slot);
        return services::folders.boardsfolder + name + ext;
    }
    void saveslot(int slot, int w, int h, const std::string& side) {
        platform::Surface s(w, h, galleryred);
        ASSERT_TRUE(boardfiles::saveimage(s, slotfile(slot, ".png"), 85));
        std::ofstream(slotfile(slot, ".pst"), std::ios::binary) << side;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void screenshot(const std::string& name) {
        if (const char* dir = std::getenv("VIMRANO_SCREENS")) {
            std::filesystem::create_directories(dir);
            g->grab().save(QString::fromStdString(std::string(dir) + "/" + name));
        }
    }
};

} // namespace

TEST(gallerythumbs, largesttopleftthreebytwoarea) {
    struct row {
        int w, h;
        double sw, sh;
    };
    for (const row r :
         {row{1920, 1080, 1620, 1080}, row{1024, 1536, 1024, 1024.0 * 80 / 120}, row{1536, 1024, 1536, 1024}}) {
        double sw = 0, sh = 0;
        boardfiles::thumbsource(r.w, r.h, sw, sh);
        EXPECT_DOUBLE_EQ(sw, r.sw);
        EXPECT_NEAR(sh, r.sh, 1e-9);
    }
}

TEST_F(galleryfixture, thestoredpageopens) {
    struct row {
        int stored;
        int base;
        const char* label;
    };
    for (const row r :
         {row{30, 0, "text 61 1"}, row{975, 975, "text 61 40"}, row{-5, 0, "text 61 1"}, row{50, 50, "text 61 3"}}) {
        services::putsetting("bpointer", r.stored);
        open();
        EXPECT_EQ(g->pagebase, r.base) << r.stored;
        EXPECT_EQ(g->setlabel->text().toStdString(), r.label);
    }
    g->closegallery();
    EXPECT_EQ(services::getsetting("bpointer"), "50");
}

TEST_F(galleryfixture, pagingwrapsround) {
    open();
    g->arrowclick(0);
    EXPECT_EQ(g->pagebase, 975);
    g->arrowclick(1);
    EXPECT_EQ(g->pagebase, 0);
    g->arrowclick(1);
    EXPECT_EQ(g->pagebase, 25);
    EXPECT_EQ(g->stem(1), slotfile(25, ""));
    // The page chooser's third entry shows slots 50 to 74.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll] {
        if (!controls::fatpopup().isVisible()) return;
        poll->stop();
        poll->deleteLater();
        controls::fatpopup().quit("2");
    });
    poll->start(10);
    g->saveloadclick(2);
    EXPECT_EQ(g->pagebase, 50);
    EXPECT_EQ(g->stem(1), slotfile(50, ""));
    EXPECT_EQ(g->stem(25), slotfile(74, ""));
    EXPECT_EQ(g->selslot, 1);
    EXPECT_TRUE(g->isVisible());
}

TEST_F(galleryfixture, thumbnailsandfreeslots) {
    // A wide board: its thumbnail shows the top-left 1620 x 1080 only (no blue).
    platform::Surface wide(1920, 1080, galleryred);
    wide.box(1620, 0, 1919, 1079, blue, true);
    ASSERT_TRUE(boardfiles::saveimage(wide, slotfile(0, ".png"), 85));
    std::ofstream(slotfile(0, ".pst")) << "0\r\nwide board\r\n";
    open();
    ASSERT_TRUE(std::filesystem::exists(slotfile(0, ".tmb.png")));
    platform::Surface thumb;
    ASSERT_TRUE(boardfiles::loadimage(thumb, slotfile(0, ".tmb.png")));
    EXPECT_EQ(thumb.width(), 120);
    EXPECT_EQ(thumb.height(), 80);
    int bluecount = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) bluecount += thumb.point(x, y) == blue;
    EXPECT_EQ(bluecount, 0);
    EXPECT_EQ(thumb.point(119, 79), galleryred);
    EXPECT_EQ(g->textbox[1]->text().toStdString(), "wide board");
    // Shown tinted; a free slot shows its text tinted on the tint.
    EXPECT_EQ(g->bord[1]->surface.point(60, 40), galleryred & boardfiles::tintcolour);
    const platform::Surface& free = g->bord[2]->surface;
    EXPECT_EQ(free.point(2, 2), boardfiles::tintcolour);
    int lettering = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x)
            lettering += free.point(x, y) == (boardfiles::freeslotcolour & boardfiles::tintcolour);
    EXPECT_GT(lettering, 20);
    // Selected: the clean picture over the slot, buttons for a slot with a board.
    g->selectslot(1, true);
    EXPECT_TRUE(g->fbord[1]->isVisible());
    EXPECT_EQ(g->fbord[1]->surface.point(60, 40), galleryred);
    EXPECT_TRUE(g->selhasboard);
    screenshot("gallery-boards.png");
    g->selectslot(3, true);
    EXPECT_FALSE(g->selhasboard);
    EXPECT_EQ(g->fbord[1]->surface.point(2, 2), 0xFFFFFF);
}

TEST_F(galleryfixture, savingintoslots) {
    board::bitmaps.zonderruitjes.box(10, 10, 20, 20, galleryred, true);
    board::bitmaps.paperkind = 5;
    open();
    g->selectslot(2, true);
    g->textbox[2]->setText("  two  words  ");
    g->saveloadclick(1);
    EXPECT_TRUE(messages.empty()); // a free slot asks nothing
    EXPECT_FALSE(g->isVisible());
    EXPECT_EQ(read(slotfile(1, ".pst")), "5\r\ntwo words\r\n");
    platform::Surface back;
    ASSERT_TRUE(boardfiles::loadimage(back, slotfile(1, ".png")));
    EXPECT_EQ(back.point(15, 15), galleryred);
    // A used slot asks first; No leaves it as it was and still closes.
    const std::string before = read(slotfile(1, ".png"));
    board::bitmaps.zonderruitjes.fill(0xFFFFFF);
    g->show();
    g->selectslot(2, true);
    yes = false;
    g->saveloadclick(1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].second, "text 94");
    EXPECT_EQ(read(slotfile(1, ".png")), before);
    EXPECT_FALSE(g->isVisible());
    // On the second custom paper: three lines.
    services::folders.paperlist = std::string("A.png") + '\0' + "B.png" + '\0';
    board::bitmaps.paperkind = 14;
    g->show();
    g->selectslot(3, true);
    g->saveloadclick(1);
    EXPECT_EQ(read(slotfile(2, ".pst")), "14\r\n\r\nB.png\r\n");
}

// A save cut short at any step of its disk work (a kill, a power cut) leaves the slot whole:
// the old picture with the old side file, or the new picture with the new one, never a mix.
TEST_F(galleryfixture, asaveiswholeornothingwherevertheprogramstops) {
    struct cut {};
    // The opens of a write may run side by side.
    std::atomic<int> calls{0};
    int cutat = 0;
    services::filecalls.open = [&](const char* path, int flags, mode_t mode) {
        if (++calls == cutat) throw cut{};
        return ::open(path, flags, mode);
    };
    services::filecalls.write = [&](int fd, const void* data, size_t size) -> ssize_t {
        if (++calls == cutat) throw cut{};
        return ::write(fd, data, size);
    };
    services::filecalls.fsync = [&](int fd) {
        if (++calls == cutat) throw cut{};
        return ::fsync(fd);
    };
    services::filecalls.rename = [&](const char* from, const char* to) {
        if (++calls == cutat) throw cut{};
        return ::rename(from, to);
    };
    bool completed = false;
    for (cutat = 1; !completed && cutat < 200; ++cutat) {
        SCOPED_TRACE("stopped at disk call " + std::to_string(cutat));
        // The slot holds the old board; the new one is blue on paper 5 with its own caption.
        const int before = cutat;
        cutat = 0;
        saveslot(0, 50, 40, "3\r\nold\r\n");
        std::filesystem::remove(slotfile(0, ".tmb.png"));
        g.reset();
        open();
        cutat = before;
        board::bitmaps.zonderruitjes.fill(0xFFFFFF);
        board::bitmaps.zonderruitjes.box(0, 0, 30, 30, blue, true);
        board::bitmaps.paperkind = 5;
        g->selectslot(1, true);
        g->textbox[1]->setText("new");
        calls = 0;
        try {
            g->saveloadclick(1);
            completed = true;
        } catch (const cut&) {}
        // The next run: a fresh gallery reads the slot.
        const int stopped = cutat;
        cutat = 0;
        g.reset();
        open();
        platform::Surface back;
        ASSERT_TRUE(boardfiles::loadimage(back, slotfile(0, ".png")));
        const std::string side = read(slotfile(0, ".pst"));
        if (back.point(5, 5) == blue)
            EXPECT_EQ(side, "5\r\nnew\r\n");
        else
            EXPECT_EQ(side, "3\r\nold\r\n");
        EXPECT_EQ(g->textbox[1]->text().toStdString(), back.point(5, 5) == blue ? "new" : "old");
        if (completed) {
            EXPECT_EQ(back.point(5, 5), blue);
        }
        // Nothing is left waiting beside the slot.
        for (const char* ext : {".png", ".pst"})
            EXPECT_FALSE(std::filesystem::exists(boardfiles::pendingpath(slotfile(0, ext)))) << ext;
        cutat = stopped;
    }
    services::filecalls = {};
    EXPECT_TRUE(completed);
    EXPECT_GT(cutat, 6); // the save was cut at each of its steps before it completed
}

TEST_F(galleryfixture, loadingaslot) {
    services::folders.paperlist = std::string("B.png") + '\0' + "A.png" + '\0';
    saveslot(0, 50, 40, "99\r\nodd kind\r\n");
    saveslot(1, 50, 40, "14\r\n\r\nB.png\r\n");
    saveslot(2, 50, 40, "3\r\n\r\ngone.png\r\n");
    struct row {
        int box;
        int kind;
    };
    for (const row r : {row{1, 0}, row{2, 13}, row{3, 0}}) {
        board::bitmaps.zonderruitjes.fill(0xFFFFFF);
        board::bitmaps.paperkind = 7;
        if (!g)
            open();
        else
            g->show();
        g->selectslot(r.box, true);
        g->saveloadclick(0);
        EXPECT_EQ(board::bitmaps.paperkind, r.kind) << r.box;
        EXPECT_EQ(board::bitmaps.zonderruitjes.point(10, 10), galleryred);
        EXPECT_EQ(board::bitmaps.zonderruitjes.point(60, 10), 0xFFFFFF);
        EXPECT_FALSE(g->isVisible());
    }
    // A picture that cannot be read leaves the board alone.
    std::ofstream(slotfile(0, ".png")) << "broken";
    services::fileretry.fileretrypause = 1;
    board::bitmaps.zonderruitjes.fill(0);
    g->show();
    g->selectslot(1, true);
    g->saveloadclick(0);
    services::fileretry = {};
    EXPECT_EQ(board::bitmaps.zonderruitjes.point(10, 10), 0);
    EXPECT_EQ(messages.back().second, "text 351");
}

TEST_F(galleryfixture, copyanddelete) {
    saveslot(0, 50, 40, "0\r\nfirst\r\n");
    open();
    g->selectslot(1, true);
    QApplication::clipboard()->clear();
    g->coppyclick();
    EXPECT_FALSE(QApplication::clipboard()->image().isNull());
    EXPECT_EQ(QApplication::clipboard()->image().width(), 50);
    g->show();
    g->selectslot(1, true);
    yes = false;
    g->deleteclick();
    EXPECT_TRUE(std::filesystem::exists(slotfile(0, ".png")));
    yes = true;
    g->deleteclick();
    EXPECT_EQ(messages.back().second, "text 93");
    for (const char* ext : {".png", ".pst", ".tmb.png"}) EXPECT_FALSE(std::filesystem::exists(slotfile(0, ext))) << ext;
    EXPECT_TRUE(g->isVisible());
    EXPECT_EQ(g->selslot, 1);
    EXPECT_FALSE(g->selhasboard);
    EXPECT_EQ(g->textbox[1]->text().toStdString(), "");
}

TEST_F(galleryfixture, editedcaptionsarewritten) {
    saveslot(0, 50, 40, "14\r\nold\r\nB.png\r\n");
    open();
    g->textbox[1]->setFocus();
    g->captionfocus(1);
    g->textbox[1]->setText("new  caption ");
    g->textbox[2]->setText("no board here");
    screenshot("gallery-caption.png");
    g->arrowclick(1);
    EXPECT_EQ(read(slotfile(0, ".pst")), "14\r\nnew caption\r\nB.png\r\n");
    EXPECT_FALSE(std::filesystem::exists(slotfile(1, ".pst")));
    EXPECT_EQ(g->pagebase, 25);
}

// A touch on a slot moves the typing to that slot's caption: the letters typed next land in
// its box and are saved with its board, never in the caption typed before.
TEST_F(galleryfixture, atouchedslotreceivesthetyping) {
    saveslot(0, 50, 40, "0\r\nfirst\r\n");
    saveslot(2, 50, 40, "0\r\nthird\r\n");
    open();
    g->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(g.get()));
    ASSERT_EQ(QApplication::focusWidget(), g->textbox[1]);
    g->textbox[1]->end(false);
    QTest::keyClicks(QApplication::focusWidget(), "A");
    // Press and release at the middle of the third slot, as a finger does.
    platform::PictureBox* slot = g->bord[3];
    const QPoint middle = slot->mapTo(g.get(), QPoint(slot->width() / 2, slot->height() / 2));
    QWidget* under = g->childAt(middle);
    ASSERT_EQ(under, slot) << "the slot is covered at its middle";
    QTest::mousePress(under, Qt::LeftButton, {}, under->mapFrom(g.get(), middle));
    QTest::mouseRelease(under, Qt::LeftButton, {}, under->mapFrom(g.get(), middle));
    EXPECT_EQ(g->selslot, 3);
    EXPECT_EQ(QApplication::focusWidget(), g->textbox[3]);
    QTest::keyClicks(QApplication::focusWidget(), "Z");
    EXPECT_EQ(g->textbox[1]->text().toStdString(), "firstA");
    EXPECT_NE(g->textbox[3]->text().indexOf('Z'), -1) << g->textbox[3]->text().toStdString();
    g->closegallery();
    EXPECT_EQ(read(slotfile(0, ".pst")), "0\r\nfirstA\r\n");
    EXPECT_NE(read(slotfile(2, ".pst")).find('Z'), std::string::npos);
}

TEST_F(galleryfixture, longcaptionsarecut) {
    open();
    QLineEdit* t = g->textbox[4];
    t->setText("");
    t->setFocus();
    for (int k = 0; k < 60; ++k) {
        t->insert("W");
        g->captionchange(4);
    }
    EXPECT_LE(QFontMetrics(t->font()).horizontalAdvance(t->text()), t->width());
    EXPECT_GT(t->text().size(), 3);
}

// A page is filled on workers, side by side, while the window's thread keeps to its loop: a
// timer of the window's thread ticks during the fill. Every slot shows what a fill of one slot
// after another shows: a board's top-left 3:2 area smoothly shrunk (and stored), a stored
// thumbnail as it is, a thumbnail file that holds no picture built again from its board, a free
// slot its face; each with its own caption.
TEST_F(galleryfixture, apageisfilledonworkersasoneslotafteranother) {
    struct board {
        int w, h;
    };
    const board sizes[] = {{1920, 1080}, {1600, 1200}, {1024, 1536}, {2000, 1000}};
    enum kind { fresh, stored, brokenthumb, free };
    auto kindof = [](int slot) {
        return slot % 5 == 4 ? free : slot % 5 == 1 ? stored : slot % 5 == 2 ? brokenthumb : fresh;
    };
    for (int slot = 0; slot < 25; ++slot) {
        if (kindof(slot) == free) continue;
        const board b = sizes[slot % 4];
        // Soft gradients and a few lines: a shrink that took other pixels, or other weights, shows.
        QImage picture(b.w, b.h, QImage::Format_RGB32);
        for (int y = 0; y < b.h; ++y)
            for (int x = 0; x < b.w; ++x)
                picture.setPixel(x, y,
                                 qRgb((x * 255 / b.w + slot * 9) % 256, (y * 255 / b.h) % 256, (x + y + slot) % 256));
        for (int x = 0; x < b.w; x += 37) picture.setPixel(x, (x * 7 + slot) % b.h, qRgb(0, 0, 0));
        ASSERT_TRUE(picture.save(QString::fromStdString(slotfile(slot, ".png")), "PNG"));
        std::ofstream(slotfile(slot, ".pst"), std::ios::binary) << "0\r\nslot " << slot << "\r\n";
        if (kindof(slot) == stored) {
            QImage thumb(120, 80, QImage::Format_RGB32);
            thumb.fill(qRgb(slot * 10, 200, 40));
            ASSERT_TRUE(thumb.save(QString::fromStdString(slotfile(slot, ".tmb.png")), "PNG"));
        }
        if (kindof(slot) == brokenthumb) std::ofstream(slotfile(slot, ".tmb.png"), std::ios::binary) << "no picture";
    }
    // What a fill one slot after another shows, made before the page is filled.
    std::vector<QImage> expected(26);
    for (int slot = 0; slot < 25; ++slot) {
        if (kindof(slot) == free) continue;
        platform::Surface thumb(boardfiles::thumbwidth, boardfiles::thumbheight);
        platform::Surface picture;
        if (kindof(slot) == stored) {
            ASSERT_TRUE(boardfiles::loadimage(picture, slotfile(slot, ".tmb.png")));
            platform::bitblt(thumb, 0, 0, 120, 80, picture, 0, 0);
        } else {
            ASSERT_TRUE(boardfiles::loadimage(picture, slotfile(slot, ".png")));
            double sw = 0, sh = 0;
            boardfiles::thumbsource(picture.width(), picture.height(), sw, sh);
            platform::stretchblt(thumb, 0, 0, 120, 80, picture, 0, 0, sw, sh, platform::stretchhalftone);
        }
        expected[std::size_t(slot + 1)] = thumb.image();
    }
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(5);
    g = std::make_unique<saveloadform>();
    g->ensureloaded(); // fills the first page
    const int ticksduringfill = ticks;
    timer.stop();
    EXPECT_GT(ticksduringfill, 0) << "the window's thread was held for the whole fill";
    for (int i = 1; i <= 25; ++i) {
        SCOPED_TRACE("slot box " + std::to_string(i));
        const int slot = i - 1;
        if (kindof(slot) == free) {
            EXPECT_FALSE(std::filesystem::exists(slotfile(slot, ".tmb.png")));
            EXPECT_EQ(g->textbox[std::size_t(i)]->text().toStdString(), "");
            EXPECT_EQ(g->bord[std::size_t(i)]->surface.point(2, 2), boardfiles::tintcolour);
            continue;
        }
        EXPECT_EQ(g->textbox[std::size_t(i)]->text().toStdString(), "slot " + std::to_string(slot));
        EXPECT_TRUE(g->thumbs[std::size_t(i)].image().convertToFormat(QImage::Format_RGB32) ==
                    expected[std::size_t(i)].convertToFormat(QImage::Format_RGB32))
            << "not the thumbnail of a fill one slot after another";
        // The stored thumbnail is the one shown.
        platform::Surface file;
        ASSERT_TRUE(boardfiles::loadimage(file, slotfile(slot, ".tmb.png")));
        EXPECT_TRUE(file.image().convertToFormat(QImage::Format_RGB32) ==
                    expected[std::size_t(i)].convertToFormat(QImage::Format_RGB32));
        // Shown tinted.
        EXPECT_EQ(g->bord[std::size_t(i)]->surface.point(60, 40),
                  g->thumbs[std::size_t(i)].point(60, 40) & boardfiles::tintcolour);
    }
}

// A slot whose board cannot be shown (beyond the memory the process may use, or no picture at
// all) shows blank with its caption, never as a free slot; the page says so once with the
// picture message, and the slot's files stay as they were, no thumbnail made.
TEST_F(galleryfixture, aboardbeyondthememoryshowsblankandissaidonce) {
    // Usable memory of 20 MiB: the floor budget, 64 MiB, and an account of as much.
    platform::picturememory.usable = [] { return std::int64_t(20) << 20; };
    struct board {
        int w, h;
        const char* bytes; // a file of these bytes instead of a picture
    };
    const board boards[] = {{300, 200, nullptr}, {4200, 4200, nullptr}, {0, 0, "no picture"}};
    std::vector<std::string> before;
    for (int k = 0; k < 3; ++k) {
        if (boards[k].bytes) {
            std::ofstream(slotfile(k, ".png"), std::ios::binary) << boards[k].bytes;
        } else {
            QImage picture(boards[k].w, boards[k].h, QImage::Format_RGB32);
            picture.fill(qRgb(30, 60, 200));
            ASSERT_TRUE(picture.save(QString::fromStdString(slotfile(k, ".png")), "PNG"));
        }
        std::ofstream(slotfile(k, ".pst"), std::ios::binary) << "0\r\nslot " << k << "\r\n";
        before.push_back(read(slotfile(k, ".png")));
    }
    services::fileretry.fileretrypause = 1;
    open();
    services::fileretry = {};
    platform::picturememory = {};
    screenshot("gallery-unshown.png");
    // Said once for the page, as the picture too large for this computer that one of them is.
    int said = 0;
    for (const auto& m : messages) said += m.second == "text 479";
    EXPECT_EQ(said, 1) << "the page said its unshown boards once";
    EXPECT_EQ(messages.size(), 1u);
    // Shown: a thumbnail of its blue, made and stored.
    EXPECT_EQ(g->thumbs[1].point(60, 40), 0xC83C1E);
    EXPECT_TRUE(std::filesystem::exists(slotfile(0, ".tmb.png")));
    for (int box : {2, 3}) {
        SCOPED_TRACE("slot box " + std::to_string(box));
        EXPECT_EQ(g->textbox[std::size_t(box)]->text().toStdString(), "slot " + std::to_string(box - 1));
        // Blank, with no free-slot lettering anywhere.
        int lettering = 0;
        for (int y = 0; y < boardfiles::thumbheight; ++y)
            for (int x = 0; x < boardfiles::thumbwidth; ++x) lettering += g->thumbs[std::size_t(box)].point(x, y) != 0xFFFFFF;
        EXPECT_EQ(lettering, 0);
        EXPECT_FALSE(std::filesystem::exists(slotfile(box - 1, ".tmb.png")));
        EXPECT_EQ(read(slotfile(box - 1, ".png")), before[std::size_t(box - 1)]);
    }
    // The free slot after them still says so.
    int lettering = 0;
    for (int y = 0; y < boardfiles::thumbheight; ++y)
        for (int x = 0; x < boardfiles::thumbwidth; ++x) lettering += g->thumbs[4].point(x, y) == boardfiles::freeslotcolour;
    EXPECT_GT(lettering, 20);
}

// While the memory message of a page shows, the header names that page and no selection of the
// page before stands over its slots; a page whose only unshown board holds no picture says the
// loading message instead.
TEST_F(galleryfixture, theheaderandslotsagreewhilethememorymessageshows) {
    platform::picturememory.usable = [] { return std::int64_t(20) << 20; };
    saveslot(0, 300, 200, "0\r\n");
    QImage large(4200, 4200, QImage::Format_RGB32);
    large.fill(qRgb(30, 60, 200));
    ASSERT_TRUE(large.save(QString::fromStdString(slotfile(25, ".png")), "PNG"));
    std::ofstream(slotfile(50, ".png"), std::ios::binary) << "no picture";
    services::fileretry.fileretrypause = 1;
    open();
    g->selectslot(1, true);
    ASSERT_TRUE(g->fbord[1]->isVisible());
    struct seen {
        std::string text, header;
        bool selection;
    };
    std::vector<seen> during;
    services::messages.showmessagehook = [&](int, const std::string& text, const std::string&) {
        during.push_back({text, g->setlabel->text().toStdString(), g->fbord[0]->isVisible() || g->fbord[1]->isVisible()});
        return false;
    };
    g->arrowclick(1);
    // With all the memory the machine gives, a file of no size known takes no more than it may.
    platform::picturememory = {};
    g->arrowclick(1);
    services::fileretry = {};
    ASSERT_EQ(during.size(), 2u);
    EXPECT_EQ(during[0].text, "text 479");
    EXPECT_EQ(during[0].header, "text 61 2");
    EXPECT_FALSE(during[0].selection) << "the selection of the page before stood over slot 25";
    EXPECT_EQ(during[1].text, "text 351");
    EXPECT_EQ(during[1].header, "text 61 3");
    EXPECT_FALSE(during[1].selection);
}

// The boards a start set aside have a page of their own, offered last by the page chooser: its
// header says so, its slots are the boards in the order they were set aside, and one of them
// loads onto the board. Nothing is saved into that page.
TEST_F(galleryfixture, theboardssetasidehaveapageoftheirown) {
    platform::Surface first(300, 200, galleryred), second(300, 200, blue);
    ASSERT_TRUE(boardfiles::saveimage(first, services::folders.boardsfolder + "currentboard.old.png", 85));
    ASSERT_TRUE(boardfiles::saveimage(second, services::folders.boardsfolder + "currentboard.old.2.png", 85));
    std::ofstream(services::folders.boardsfolder + "currentboard.old.2.pst", std::ios::binary) << "0\r\nkept\r\n";
    open();
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll] {
        if (!controls::fatpopup().isVisible()) return;
        poll->stop();
        poll->deleteLater();
        controls::fatpopup().quit("40");
    });
    poll->start(10);
    g->saveloadclick(2);
    EXPECT_EQ(g->pagebase, saveloadform::asidepage);
    EXPECT_EQ(g->setlabel->text().toStdString(), "text 480");
    EXPECT_EQ(g->stem(1), services::folders.boardsfolder + "currentboard.old");
    EXPECT_EQ(g->stem(2), services::folders.boardsfolder + "currentboard.old.2");
    EXPECT_EQ(g->textbox[2]->text().toStdString(), "kept");
    EXPECT_EQ(g->thumbs[2].point(60, 40), blue);
    g->selectslot(3, true);
    g->saveboard();
    EXPECT_FALSE(std::filesystem::exists(services::folders.boardsfolder + "currentboard.old.none.png"));
    g->selectslot(2, true);
    g->loadboard();
    EXPECT_EQ(board::bitmaps.zonderruitjes.point(10, 10), blue);
}
