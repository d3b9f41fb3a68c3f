// Typing on the main window's board with injected key events on the offscreen platform: the
// characters of the keys appear at the pointer in the board's font and the pen colour, the
// pointer moves on, Enter starts the next line, Backspace takes the last character back and
// brings the pointer back to it, keys held with Alt or Ctrl type no letters, and the panel
// steps aside while typing.
#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFontMetrics>
#include <QKeyEvent>
#include <gtest/gtest.h>

#include "board/bitmaps.h"
#include "board/boardfont.h"
#include "board/input.h"
#include "board/lineoptions.h"
#include "board/papers.h"
#include "board/polygons.h"
#include "board/pool.h"
#include "board/tools.h"
#include "board/undo.h"
#include "controls/buttons.h"
#include "controls/captionbuttons.h"
#include "controls/popuplists.h"
#include "mainwindow/geoform.h"
#include "mainwindow/lineoptions.h"
#include "mainwindow/panelhooks.h"
#include "mainwindow/recentcolours.h"
#include "mainwindow/toolframe.h"
#include "services/globals.h"
#include "services/settings.h"
#include "services/windowhelpers.h"
#include "boardwindow.h"
#include "support/tempfolder.h"

using namespace mainwindow;
using boardwindow::inkcount;
using boardwindow::screenshot;

namespace {

// The width of characters printed one at a time (no kerning between them).
int advance(const QString& t) {
    int w = 0;
    for (const QChar c : t) w += QFontMetrics(board::bitmaps.papier.font()).horizontalAdvance(c);
    return w;
}

struct typingfixture : boardwindow::fixture {
    void SetUp() override {
        board::undo.backspaceundo = false;
        build(1920, 1080);
        board::readboardfont(); // nothing stored: the design font
    }
    void TearDown() override {
        boardwindow::fixture::TearDown();
        board::setboardfont(board::designboardfont);
    }
    void pointerto(QPoint p) { QCursor::setPos(board->mapToGlobal(p)); }
    QPoint pointer() { return board->mapFromGlobal(QCursor::pos()); }
    void key(int qtkey, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent down(QEvent::KeyPress, qtkey, modifiers, text);
        QCoreApplication::sendEvent(board, &down);
        QKeyEvent up(QEvent::KeyRelease, qtkey, modifiers, text);
        QCoreApplication::sendEvent(board, &up);
    }
    void type(const QString& text) {
        for (const QChar c : text) {
            const int k = c.isLetter() && c.unicode() < 128 ? Qt::Key_A + (c.toUpper().unicode() - 'A')
                          : c == ' '                        ? int(Qt::Key_Space)
                                                            : 0;
            key(k, QString(c));
        }
    }
    QRgb shown(QPoint p) { return board->grab(QRect(p, QSize(1, 1))).toImage().pixel(0, 0) & 0xFFFFFF; }
};

} // namespace

TEST_F(typingfixture, keysontheboardtypeatthepointerandbackspacetakesthemback) {
    pointerto({300, 200});
    ASSERT_EQ(pointer(), QPoint(300, 200)) << "the offscreen pointer can be placed";
    services::setpencolor(0x0000FF); // red
    ASSERT_TRUE(panel->isVisible());
    type("Typed ");
    EXPECT_TRUE(panel->isHidden()) << "the panel steps aside while typing";
    EXPECT_TRUE(form->controller->bctimer->isActive()) << "the key's release arms its collapse timer";
    const QString word = QString::fromUtf8("Typed éßπ");
    key(Qt::Key_Eacute, QString::fromUtf8("é"));
    key(0, QString::fromUtf8("ß"));
    key(0, QString::fromUtf8("π"));
    EXPECT_EQ(pointer(), QPoint(300 + advance(word), 200)) << "one character's width at a time";
    QCoreApplication::processEvents();
    screenshot(form.get(), "typing-mainwindow.png");
    // Red ink on the board and on the screen, inside the line's cell.
    const int th = QFontMetrics(board::bitmaps.papier.font()).height();
    int red = 0, outside = 0;
    for (int y = 150; y < 260; ++y)
        for (int x = 280; x < 300 + advance(word) + 20; ++x) {
            const int p = board::bitmaps.zonderruitjes.point(x, y);
            if (p == platform::white) continue;
            EXPECT_EQ(p, 0x0000FF);
            ++red;
            outside += y < 200 - th / 2 || y >= 200 - th / 2 + th || x < 300;
        }
    EXPECT_GT(red, 200);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(red, inkcount());
    EXPECT_EQ(shown({300 + advance("T") / 2, 200 - th / 2 + QFontMetrics(board::bitmaps.papier.font()).ascent() - 2}),
              0xFF0000u)
        << "the T's stem shows red on the screen";
    EXPECT_TRUE(panel->toolbut[9]->isEnabled());

    // Backspace: π goes, pixel for pixel, and the pointer stands where it was typed.
    key(Qt::Key_Backspace, "\b");
    const QString without = QString::fromUtf8("Typed éß");
    EXPECT_EQ(pointer(), QPoint(300 + advance(without), 200));
    key(0, QString::fromUtf8("π"));
    const platform::Surface withpi = board::bitmaps.zonderruitjes;
    key(Qt::Key_Backspace, "\b");
    key(Qt::Key_Backspace, "\b");
    // Typing the same two letters again gives the same pixels.
    key(0, QString::fromUtf8("ß"));
    key(0, QString::fromUtf8("π"));
    EXPECT_TRUE(board::bitmaps.zonderruitjes.image() == withpi.image());
    for (int i = 0; i < word.size(); ++i) key(Qt::Key_Backspace, "\b");
    EXPECT_EQ(inkcount(), 0);
    EXPECT_EQ(pointer(), QPoint(300, 200));
}

TEST_F(typingfixture, enterstartsthenextlineunderthefirstcharacter) {
    pointerto({500, 300});
    type("ab");
    pointerto({900, 700}); // the mouse went elsewhere meanwhile
    key(Qt::Key_Return, "\r");
    const int th = QFontMetrics(board::bitmaps.papier.font()).height();
    EXPECT_EQ(pointer(), QPoint(500, 300 + th));
    type("cd");
    key(Qt::Key_Enter, "\r", Qt::KeypadModifier);
    EXPECT_EQ(pointer(), QPoint(500, 300 + 2 * th));
    type("e");
    QCoreApplication::processEvents();
    screenshot(form.get(), "typing-lines.png");
    // Three lines, each beginning at x 500.
    for (int line = 0; line < 3; ++line) {
        const int top = 300 + line * th - th / 2;
        int leftmost = 1920;
        for (int y = top; y < top + th; ++y)
            for (int x = 450; x < 700; ++x)
                if (board::bitmaps.zonderruitjes.point(x, y) != platform::white) leftmost = std::min(leftmost, x);
        EXPECT_GE(leftmost, 500) << line;
        EXPECT_LT(leftmost, 506) << line;
    }
}

TEST_F(typingfixture, keyswithaltorctrlandcontrolkeystypenoletters) {
    pointerto({400, 400});
    key(Qt::Key_A, "a", Qt::AltModifier);
    key(Qt::Key_1, "1", Qt::ControlModifier);
    key(Qt::Key_B, QString(QChar(2)), Qt::ControlModifier);
    key(Qt::Key_Tab, "\t");
    key(Qt::Key_Escape, QString(QChar(27)));
    EXPECT_EQ(inkcount(), 0);
    EXPECT_EQ(pointer(), QPoint(400, 400));
    EXPECT_FALSE(panel->toolbut[9]->isEnabled());
    // Shift gives the capital letter.
    key(Qt::Key_A, "A", Qt::ShiftModifier);
    EXPECT_GT(inkcount(), 0);
    EXPECT_EQ(pointer(), QPoint(400 + advance("A"), 400));
}

TEST_F(typingfixture, theboardsfontisthefontofthecharacters) {
    pointerto({200, 200});
    type("W");
    const int design = inkcount();
    key(Qt::Key_Backspace, "\b");
    board::setboardfont({"DejaVu Serif", 60, true, false, false, false, 1});
    pointerto({200, 200});
    type("W");
    EXPECT_GT(inkcount(), 2 * design) << "a larger, bold face";
    EXPECT_EQ(pointer(), QPoint(200 + advance("W"), 200));
}
