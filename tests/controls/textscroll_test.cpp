// A text box with the program's own scroll bars, as the setup and statistics windows build
// it: the bars follow the text (keys, wheel, program changes through the repaint notice) and
// the text follows the bars (set directly and dragged with injected mouse input). The line
// shown at the top of the text box is read back from the text box itself.
#include <string>
#include <vector>

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "controls/scrollbars.h"
#include "controls/textscroll.h"
#include "platform/form.h"
#include "platform/widgets.h"
#include "services/helpers.h"
#include "services/hooks.h"

using namespace controls;

void savescreen(const QImage& image, const std::string& name);

namespace {

std::string numberedlines(int n, int width = 10) {
    std::string text;
    for (int i = 0; i < n; ++i) {
        std::string line = "line " + std::to_string(i);
        line.resize(std::max<size_t>(line.size(), size_t(width)), '.');
        text += line;
        if (i + 1 < n) text += "\n";
    }
    return text;
}

// The window: a text box with its bars and the corner, the handlers the windows install.
struct scrolledtext {
    platform::Form form;
    platform::TextBox* text;
    platform::PictureBox* bar[3];
    int notices = 0;

    explicit scrolledtext(const std::string& content, int wantedlines = 20) {
        form.resize(520, 700);
        text = new platform::TextBox(&form);
        text->setFont(QFont("Courier New", 10));
        text->settext(content);
        for (auto*& b : bar) b = new platform::PictureBox(&form, 10, 10);
        // A height that shows `wantedlines` lines (the last one possibly in part).
        for (int h = 100; h < 680; ++h) {
            text->setGeometry(10, 10, 400, h);
            text->tag.clear();
            attachscrollbars(text, bar[0], bar[1], bar[2]);
            if (textboxmetrics(text).visiblelines == wantedlines) break;
        }
        auto wire = [this](platform::PictureBox* b) {
            b->mousedown = [this, b](int, int, double x, double y) {
                scrollbardown(b, x, y);
                scrollfrombars(text, bar[0], bar[1]);
            };
            b->mousemove = [this, b](int button, int, double x, double y) {
                if (x == services::markermove) { // a wheel step over the bar
                    drawscrollbar(b, scrollbarvalue(b) - 8 * y, std::nullopt, std::nullopt);
                    scrollfrombars(text, bar[0], bar[1]);
                } else if (button & platform::leftbutton) {
                    scrollbarmove(b, x, y);
                    scrollfrombars(text, bar[0], bar[1]);
                }
            };
            b->mouseup = [this, b](int, int, double, double) {
                scrollbarup(b);
                scrollfrombars(text, bar[0], bar[1]);
            };
        };
        wire(bar[0]);
        wire(bar[1]);
        form.mousemove = [this](int, int, double x, double y) {
            if (x == services::markermove && y == services::markermove) {
                ++notices;
                updatescrollbars(text, bar[0], bar[1]);
            }
        };
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
        QTest::qWait(20);
    }

    // The line and column shown at the top left of the text, read from the text box.
    int topline() const { return text->cursorForPosition(QPoint(6, 6)).blockNumber(); }
    int leftcolumn() const {
        const QTextCursor c = text->cursorForPosition(QPoint(int(text->document()->documentMargin()) + 1, 6));
        return c.positionInBlock();
    }
    void press(platform::PictureBox* b, QPoint at) { QTest::mousePress(b, Qt::LeftButton, {}, at); }
    void drag(platform::PictureBox* b, QPoint to) {
        QMouseEvent move(QEvent::MouseMove, QPointF(to), b->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(b, &move);
    }
    void release(platform::PictureBox* b, QPoint at) { QTest::mouseRelease(b, Qt::LeftButton, {}, at); }
};

// The bars follow the text box from its repaint notice, which comes with the event loop's next
// paint: its turns are taken until they have followed (a loaded machine may take long for them).
template <typename Followed>
bool follows(Followed followed) {
    return QTest::qWaitFor(followed, 30000);
}

} // namespace

TEST(textscroll, attachedlayout) {
    scrolledtext w(numberedlines(100));
    const QRect box = w.text->geometry();
    EXPECT_EQ(w.bar[0]->geometry(), QRect(box.left(), box.bottom() + 1 - 32, box.width() - 32, 32));
    EXPECT_EQ(w.bar[1]->geometry(), QRect(box.right() + 1 - 32, box.top(), 32, box.height() - 32));
    EXPECT_EQ(w.bar[2]->geometry(), QRect(box.right() + 1 - 32, box.bottom() + 1 - 32, 32, 32));
    EXPECT_EQ(w.bar[2]->surface.point(16, 16), 13417140);
    // The text ends where the bars begin.
    const QRect view = w.text->viewport()->geometry();
    EXPECT_EQ(view.right() + 1, box.width() - 32);
    EXPECT_EQ(view.bottom() + 1, box.height() - 32);
    EXPECT_EQ(services::hookwindow(w.text, services::hookquery), services::kindtextbox);
    EXPECT_EQ(services::hookwindow(w.bar[0], services::hookquery), services::kindscroll);
    EXPECT_EQ(services::hookwindow(w.bar[1], services::hookquery), services::kindscroll);
}

TEST(textscroll, textfollowsthebars) {
    scrolledtext w(numberedlines(100));
    ASSERT_EQ(textboxmetrics(w.text).visiblelines, 20);
    struct barcase {
        double value;
        int line;
    };
    // (100 - 20) * value / 255: 255 gives 80, 128 gives 40.16 = 40, 0 gives 0.
    for (const barcase& c : std::vector<barcase>{{255, 80}, {128, 40}, {0, 0}, {64, 20}, {200, 63}}) {
        drawscrollbar(w.bar[1], c.value, std::nullopt, std::nullopt);
        scrollfrombars(w.text, w.bar[0], w.bar[1]);
        QTest::qWait(5);
        EXPECT_EQ(textboxmetrics(w.text).firstline, c.line) << c.value;
        EXPECT_EQ(w.topline(), c.line) << c.value;
    }
}

TEST(textscroll, draggingthebarscrollsthetext) {
    scrolledtext w(numberedlines(100));
    platform::PictureBox* v = w.bar[1];
    const int length = v->height();
    // Press on the middle of the track: the knob jumps there and the text follows.
    w.press(v, QPoint(16, length / 2));
    EXPECT_TRUE(scrollbaron(v));
    const int middle = w.topline();
    EXPECT_NEAR(middle, 40, 1);
    // Drag to the end: line 80 at the top.
    w.drag(v, QPoint(16, length + 50));
    EXPECT_EQ(scrollbarvalue(v), 255);
    EXPECT_EQ(w.topline(), 80);
    // While the bar is held, repaints of the text box do not move it.
    w.text->verticalScrollBar()->setValue(10);
    QTest::qWait(30);
    EXPECT_EQ(scrollbarvalue(v), 255);
    w.release(v, QPoint(16, length + 50));
    EXPECT_FALSE(scrollbaron(v));
    EXPECT_EQ(w.topline(), 80);
    // The high-end square steps one value; the text moves accordingly.
    w.press(v, QPoint(16, 40));
    w.release(v, QPoint(16, 40));
    w.press(v, QPoint(16, 3));
    w.release(v, QPoint(16, 3));
    EXPECT_FALSE(scrollbarbusy());
}

TEST(textscroll, barsfollowthetext) {
    scrolledtext w(numberedlines(100));
    w.notices = 0;
    // Keys scroll the text; the repaint notice reaches the parent and the bars follow.
    w.text->setFocus();
    QTest::keyClick(w.text, Qt::Key_End, Qt::ControlModifier);
    EXPECT_TRUE(follows([&] { return w.notices > 0 && scrollbarvalue(w.bar[1]) == 255; }));
    EXPECT_GT(w.notices, 0);
    // The text box may scroll past line 80 (its last line shown in part); the bar stops at
    // its end.
    EXPECT_GE(w.text->verticalScrollBar()->value(), 80);
    EXPECT_TRUE(w.bar[1]->isEnabled());
    EXPECT_EQ(scrollbarvalue(w.bar[1]), 255);
    QTest::keyClick(w.text, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_TRUE(follows([&] { return scrollbarvalue(w.bar[1]) == 0; }));
    EXPECT_EQ(scrollbarvalue(w.bar[1]), 0);
    // Redrawing the bars does not repaint the text box again: the notices settle.
    const int settled = w.notices;
    QTest::qWait(200);
    EXPECT_LE(w.notices - settled, 2);
    // The wheel over the text box scrolls it three lines a step.
    QWheelEvent wheel(QPointF(50, 50), w.text->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w.text->viewport(), &wheel);
    EXPECT_TRUE(follows([&] {
        return w.topline() > 0 && scrollbarvalue(w.bar[1]) == services::roundto(255.0 * w.topline() / 80, 0);
    }));
    const int top = w.topline();
    EXPECT_GT(top, 0);
    EXPECT_EQ(scrollbarvalue(w.bar[1]), services::roundto(255.0 * top / 80, 0));
    // The wheel over the bar arrives as a marker move there and moves the bar and the text.
    QWheelEvent barwheel(QPointF(16, 50), w.bar[1]->mapToGlobal(QPointF(16, 50)), QPoint(), QPoint(0, -120),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    const double before = scrollbarvalue(w.bar[1]);
    QApplication::sendEvent(w.bar[1], &barwheel);
    EXPECT_TRUE(follows([&] { return scrollbarvalue(w.bar[1]) > before && w.topline() > top; }));
    EXPECT_GT(scrollbarvalue(w.bar[1]), before);
    EXPECT_GT(w.topline(), top);
}

TEST(textscroll, fittingtextdisablesbothbars) {
    scrolledtext w("short\ntext");
    updatescrollbars(w.text, w.bar[0], w.bar[1]);
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(w.bar[i]->isEnabled()) << i;
        EXPECT_EQ(scrollbarvalue(w.bar[i]), 0) << i;
    }
    // With no overflow the bars scroll to the first line and column.
    drawscrollbar(w.bar[1], 255, std::nullopt, std::nullopt);
    scrollfrombars(w.text, w.bar[0], w.bar[1]);
    EXPECT_EQ(w.topline(), 0);
}

TEST(textscroll, sidewaysscrolling) {
    const std::string content = std::string(200, 'x') + "\n" + numberedlines(30);
    scrolledtext w(content);
    textmetrics m = textboxmetrics(w.text);
    ASSERT_EQ(m.longestline, 200);
    ASSERT_GT(m.visiblecolumns, 10);
    ASSERT_LT(m.visiblecolumns, 100);
    // At 255 the text scrolls to column 200 - visible columns, or as far as the text box goes
    // (the longest line's end in sight).
    drawscrollbar(w.bar[0], 255, std::nullopt, std::nullopt);
    scrollfrombars(w.text, w.bar[0], w.bar[1]);
    m = textboxmetrics(w.text);
    EXPECT_NEAR(m.firstcolumn, 200 - m.visiblecolumns, 1);
    EXPECT_NEAR(w.leftcolumn(), 200 - m.visiblecolumns, 1);
    // Half way: column roundto((200 - visible) * 128 / 255).
    drawscrollbar(w.bar[0], 128, std::nullopt, std::nullopt);
    scrollfrombars(w.text, w.bar[0], w.bar[1]);
    const double half = services::roundto((200 - m.visiblecolumns) * 128 / 255.0, 0);
    EXPECT_NEAR(textboxmetrics(w.text).firstcolumn, half, 0.1); // whole pixels of a fractional width
    EXPECT_EQ(w.leftcolumn(), half);
    drawscrollbar(w.bar[0], 0, std::nullopt, std::nullopt);
    scrollfrombars(w.text, w.bar[0], w.bar[1]);
    EXPECT_EQ(textboxmetrics(w.text).firstcolumn, 0);
    EXPECT_EQ(w.leftcolumn(), 0);
    // The bars follow the sideways position as well.
    w.text->horizontalScrollBar()->setValue(w.text->horizontalScrollBar()->maximum());
    EXPECT_TRUE(follows([&] { return scrollbarvalue(w.bar[0]) >= 250; }));
    EXPECT_GE(scrollbarvalue(w.bar[0]), 250);
    w.text->horizontalScrollBar()->setValue(0);
    EXPECT_TRUE(follows([&] { return scrollbarvalue(w.bar[0]) == 0; }));
    EXPECT_EQ(scrollbarvalue(w.bar[0]), 0);
}

TEST(textscroll, tagcache) {
    scrolledtext w(numberedlines(40));
    const textmetrics first = textboxmetrics(w.text);
    EXPECT_EQ(first.longestline, 10);
    const std::string tag = w.text->tag;
    auto head = [](const std::string& t) { return t.substr(0, t.rfind('/')); };
    EXPECT_EQ(tag, head(tag) + "/10");
    // Typing a line longer than every other updates the fifth number on the next measurement.
    w.text->setFocus();
    QTest::keyClick(w.text, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClicks(w.text, "abcdefghij");
    EXPECT_EQ(textboxmetrics(w.text).longestline, 20);
    EXPECT_EQ(w.text->tag, head(tag) + "/20");
    // A font change after the first measurement keeps the first four numbers.
    w.text->setFont(QFont("Courier New", 20));
    EXPECT_EQ(head(w.text->tag), head(tag));
    textboxmetrics(w.text);
    EXPECT_EQ(head(w.text->tag), head(tag));
    // Text put in by the program counts as a change too.
    w.text->settext(numberedlines(5, 33));
    EXPECT_EQ(textboxmetrics(w.text).longestline, 33);
    EXPECT_FALSE(w.text->document()->isModified());
}

// The box can take another document (a big text made ready elsewhere): the measures follow the
// text of whichever document it holds, from the text it has when taken on.
TEST(textscroll, anotherdocument) {
    scrolledtext w(numberedlines(40));
    ASSERT_EQ(textboxmetrics(w.text).longestline, 10);
    auto* taken = new QTextDocument(w.text);
    taken->setDocumentLayout(new QPlainTextDocumentLayout(taken));
    taken->setUndoRedoEnabled(false);
    QTextCursor(taken).insertText(QString::fromStdString(numberedlines(5, 25)));
    taken->setModified(false);
    w.text->setDocument(taken);
    EXPECT_EQ(textboxmetrics(w.text).longestline, 25) << "the document taken";
    EXPECT_EQ(textboxmetrics(w.text).linecount, 5);
    QTextCursor end(taken);
    end.movePosition(QTextCursor::End);
    end.insertText("\n" + QString(31, QLatin1Char('w')));
    EXPECT_EQ(textboxmetrics(w.text).longestline, 31) << "a change of the document taken";
}

TEST(textscroll, screenshot) {
    scrolledtext w(numberedlines(100, 60));
    drawscrollbar(w.bar[1], 128, std::nullopt, std::nullopt);
    drawscrollbar(w.bar[0], 60, std::nullopt, std::nullopt);
    scrollfrombars(w.text, w.bar[0], w.bar[1]);
    QTest::qWait(50);
    savescreen(w.form.grab().toImage(), "controls-textscroll.png");
}
