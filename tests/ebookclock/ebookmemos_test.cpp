#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QKeyEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <sys/stat.h>

#include "../services/fakekolvex.h"
#include "bookmaker.h"
#include "controls/popuplists.h"
#include "controls/popupwindow.h"
#include "ebookclock/ebookviewer.h"
#include "services/globals.h"
#include "services/hooks.h"
#include "services/kbframes.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/timesource.h"
#include "support/fakesystem.h"
#include "support/tempfolder.h"
#include "support/toolwindowfixture.h"

#include "viewerfixture.h"

using namespace ebookclock;
namespace fs = std::filesystem;

TEST(memofile, linesofmemos) {
    struct {
        std::string text;
        std::string line;
    } cases[] = {
        {"ab  \ncd \n\n", "000312500042ab\x03"
                          "cd"},
        {"", ""},
        {" \n  \n", ""},
        {"\nsecond", "000312500042\x03second"},
        {"paste\x03here\r\nx", "000312500042paste here\x03x"},
    };
    for (const auto& c : cases) EXPECT_EQ(memoline(3, 1250, 42, c.text), c.line) << c.text;

    // The page's lines go before the first greater page field; other lines keep their order;
    // empty lines go; LF alone also ends a line.
    const std::string old = "000500000000five\r\n0002000000002 old\n\r\n0001000000001\r\n0003000000003";
    EXPECT_EQ(mergememos(old, 2, {"0002111111112 new", "0002222222222 new"}),
              "0002111111112 new\r\n0002222222222 new\r\n000500000000five\r\n0001000000001\r\n0003000000003");
    EXPECT_EQ(mergememos(old, 4, {"0004000000004"}),
              "0004000000004\r\n000500000000five\r\n0002000000002 old\r\n0001000000001\r\n0003000000003");
    EXPECT_EQ(mergememos("0001000000001\r\n0002000000002", 9, {"0009000000009"}),
              "0001000000001\r\n0002000000002\r\n0009000000009");
    EXPECT_EQ(mergememos("0002000000002 old", 2, {}), "");
    EXPECT_EQ(mergememos("", 7, {"0007000000007"}), "0007000000007");
}

TEST_F(viewertest, memosstoredrelativetothepage) {
    makebook("Book", {1, 2}, 800, 600);
    ebook& v = start();
    v.memochosen("@");
    ASSERT_EQ(v.memos.size(), 1u);
    v.placememo(1, 100, 300, "first line  \nsecond  \n\n");
    v.memochosen("@");
    v.placememo(2, 400, 150, ""); // empty: not stored
    v.sbut[1]->click();           // the page changes: memos saved and removed
    EXPECT_TRUE(v.memos.empty());
    EXPECT_EQ(readbytes(books / "Book" / "memo.txt"), "000012505000first line\x03second");
    EXPECT_EQ(controls::popupitem("memos", 0), "0000 first line");
    EXPECT_EQ(controls::popupitem("memos", 1), "-");
    EXPECT_EQ(controls::popupitem("memos", 2), "new Post-it");
    screenshot("ebook-memos-popuprows.png");

    // On a page twice as wide the memo lands at twice the place.
    makepage(books / "Book" / "page0001.jpg", 1, 1600, 1200);
    v.memochosen("0000");
    EXPECT_EQ(v.pageindex, 0);
    ASSERT_EQ(v.memos.size(), 1u);
    EXPECT_EQ(v.memos.begin()->second.memoborder->pos(), QPoint(200, 600));
    EXPECT_EQ(v.memotext(1), "first line\nsecond");
    // The last memo deleted: no "memo.txt" at all.
    v.memos.begin()->second.memoweg->click();
    v.sbut[1]->click();
    EXPECT_FALSE(fs::exists(books / "Book" / "memo.txt"));
}

TEST_F(viewertest, stackingorderkeptoverapagechange) {
    makebook("Book", {1, 2}, 800, 600);
    ebook& v = start();
    for (int i = 1; i <= 3; ++i) {
        v.memochosen("@");
        v.placememo(i, 100 + 20 * i, 100 + 20 * i, "memo " + std::to_string(i));
    }
    v.memotofront(2);
    EXPECT_EQ(v.memoorder, "000100030002");
    v.sbut[1]->click();
    v.sbut[0]->click();
    ASSERT_EQ(v.memos.size(), 3u);
    EXPECT_EQ(v.memotext(1), "memo 1");
    EXPECT_EQ(v.memotext(2), "memo 3");
    EXPECT_EQ(v.memotext(3), "memo 2");
    EXPECT_EQ(v.memoorder, "000100020003");
    // The frontmost memo's controls are the last children of the page.
    const QObjectList children = v.blad->children();
    EXPECT_EQ(children.back(), v.memos[3].memoweg);
    screenshot("ebook-mode0-memos.png");
    v.ebooktoolbar(5);
    screenshot("ebook-mode1-memos.png");
    v.ebooktoolbar(5);
    screenshot("ebook-mode2-memos.png");
    EXPECT_EQ(v.memos.size(), 3u);
}

TEST_F(viewertest, draggingamemokeepsitonthepage) {
    makebook("Book", {1}, 800, 600);
    ebook& v = start();
    v.memochosen("@");
    memoslot s = v.memos[1];
    EXPECT_EQ(s.memoborder->pos(), QPoint(22, 22));
    v.grabx = 10;
    v.graby = 10;
    v.memokopmove(1, 110, 60);
    EXPECT_EQ(s.memoborder->pos(), QPoint(122, 72));
    EXPECT_EQ(s.memokop->pos(), QPoint(123, 73));
    EXPECT_EQ(s.memo->pos(), QPoint(123, 101));
    v.memokopmove(1, 5000, 5000);
    EXPECT_EQ(s.memoborder->pos(), QPoint(800 - 329, 600 - 227));
    v.memokopmove(1, -9000, -9000);
    EXPECT_EQ(s.memoborder->pos(), QPoint(0, 0));
}

TEST_F(viewertest, twentyfivememosatmost) {
    makebook("Book", {1}, 800, 600);
    ebook& v = start();
    for (int i = 0; i < 25; ++i) v.memochosen("@");
    EXPECT_EQ(v.memos.size(), 25u);
    EXPECT_EQ(v.memobeeps, 0);
    v.memochosen("@");
    EXPECT_EQ(v.memos.size(), 25u);
    EXPECT_EQ(v.memobeeps, 1);
    v.removememo(7);
    v.memochosen("@");
    EXPECT_EQ(v.memos.count(7), 1u);
}

TEST_F(viewertest, escinamemosavesandcloses) {
    makebook("Book", {1}, 800, 600);
    ebook& v = start();
    v.memochosen("@");
    platform::TextBox* memo = v.memos[1].memo;
    ASSERT_EQ(QApplication::focusWidget(), memo);
    EXPECT_EQ(v.focusmemo, 1);
    QTest::keyClicks(memo, "note");
    key(memo, Qt::Key_Escape, Qt::NoModifier, QString(QChar(27)));
    EXPECT_FALSE(v.isVisible());
    EXPECT_EQ(readbytes(books / "Book" / "memo.txt"), "000002750367note");
    EXPECT_EQ(v.memos.size(), 1u); // closing keeps the controls
}

TEST_F(viewertest, memosofonebookneverreachanother) {
    makebook("Alpha", {1}, 800, 600);
    makebook("Beta", {1}, 800, 600);
    writebytes(books / "Beta" / "memo.txt", "000000000000beta\n");
    services::putsetting("lastbook", "Alpha");
    ebook& v = start();
    v.memochosen("@");
    v.placememo(1, 0, 0, "alpha");
    v.closeviewer();
    EXPECT_EQ(readbytes(books / "Alpha" / "memo.txt"), "000000000000alpha");
    v.memos[1].memo->settext("changed after closing");
    writebytes(books / "Alpha" / "noshow", "");
    v.show();
    QApplication::processEvents();
    EXPECT_EQ(v.currentbook, "Beta");
    EXPECT_EQ(v.memotext(1), "beta"); // read with LF line ends
    EXPECT_EQ(readbytes(books / "Beta" / "memo.txt"), "000000000000beta\n");
    EXPECT_EQ(readbytes(books / "Alpha" / "memo.txt"), "000000000000alpha");
    // Choosing another book saves the memos into their own book.
    v.memos[1].memo->settext("beta 2");
    fs::remove(books / "Alpha" / "noshow");
    v.bookchosen("Alpha");
    EXPECT_EQ(readbytes(books / "Beta" / "memo.txt"), "000000000000beta 2");
    EXPECT_EQ(v.memotext(1), "alpha");
}

TEST_F(viewertest, linesnamingnopagestayinthefileasread) {
    // Lines whose page field is no four digits belong to no page: they are neither shown nor
    // listed, and open-turn-close rounds leave the file as it was (no copy, no lost letter).
    makebook("Book", {1, 2}, 800, 600);
    const std::string file = "000150005000good one\r\n"
                             "ab1200000000letters\r\n"
                             " 00100000000blank in front\r\n"
                             "00x100000000an x inside\r\n"
                             "-00100000000minus";
    writebytes(books / "Book" / "memo.txt", file);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ebook& v = start();
        EXPECT_EQ(v.pageindex, 0);
        EXPECT_TRUE(v.memos.empty());
        EXPECT_EQ(controls::popupcount("memos"), 3);
        EXPECT_EQ(controls::popupitem("memos", 0), "0001 good one");
        v.sbut[1]->click();
        ASSERT_EQ(v.memos.size(), 1u);
        EXPECT_EQ(v.memotext(1), "good one");
        v.sbut[0]->click();
        v.closeviewer();
        EXPECT_EQ(readbytes(books / "Book" / "memo.txt"), file);
    }
}

TEST_F(viewertest, apageshowsatmostitsslotsandboundedtextsnothinglost) {
    // A page whose file holds more memos than a page has slots shows the first 25; a memo
    // far too long is shown shortened. Neither loses anything in the file.
    makebook("Book", {1, 2}, 800, 600);
    std::string longtext;
    for (int i = 0; longtext.size() < 2 * memolength; ++i) longtext += "word" + std::to_string(i) + " \xC3\xA9 ";
    std::string file = "000000000000" + longtext;
    for (int i = 1; i < 30; ++i) file += "\r\n0000" + std::to_string(1000 + i * 100) + "1000memo " + std::to_string(i);
    file += "\r\n000100000000on the next page";
    writebytes(books / "Book" / "memo.txt", file);
    ebook& v = start();
    EXPECT_EQ(v.memos.size(), 25u);
    EXPECT_EQ(QString::fromStdString(v.memotext(1)).size(), qsizetype(memolength));
    EXPECT_EQ(longtext.rfind(v.memotext(1), 0), 0u);
    EXPECT_EQ(v.memotext(25), "memo 24");
    EXPECT_EQ(controls::popupcount("memos"), 33);
    EXPECT_LE(QString::fromStdString(controls::popupitem("memos", 0)).size(), qsizetype(5 + memorowlength));
    // Turning away and back, and closing, write the same file.
    v.sbut[1]->click();
    v.sbut[0]->click();
    EXPECT_EQ(v.memos.size(), 25u);
    v.closeviewer();
    EXPECT_EQ(readbytes(books / "Book" / "memo.txt"), file);
    // A new memo still finds no free slot on that page.
    ebook& w = start();
    w.memochosen("@");
    EXPECT_EQ(w.memobeeps, 1);
    // The long memo edited is stored as edited; the others stay.
    w.memos[1].memo->settext("short now");
    w.sbut[1]->click();
    const std::string after = readbytes(books / "Book" / "memo.txt");
    EXPECT_EQ(after.substr(0, after.find("\r\n")), "000000000000short now");
    EXPECT_EQ(after.substr(after.find("\r\n")), file.substr(file.find("\r\n")));
}

TEST_F(viewertest, memosarewritteninaninstalledinformalface) {
    makebook("Book", {1}, 800, 600);
    ebook& v = start();
    v.memochosen("@");
    const QFont font = v.memos[1].memo->font();
    // The face asked for is installed: never the font system's stand-in for a missing name.
    EXPECT_TRUE(QFontDatabase::hasFamily(font.family())) << font.family().toStdString();
    const QString shown = QFontInfo(font).family();
    EXPECT_TRUE(shown == "Comic Sans MS" || shown == "Comic Neue" || shown == "Liberation Sans") << shown.toStdString();
    EXPECT_TRUE(font.italic());
    EXPECT_EQ(font.pointSize(), 12);
    screenshot("ebook-memo-face.png");
}
