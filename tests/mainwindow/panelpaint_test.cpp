// What the control panel leaves on the screen when it changes its size, its shape or its place:
// the window as it was sent to the screen (the window's backing store) equals a fresh rendering
// of the window everywhere, so no strip of the panel stays on the board and no control of the
// panel is missing from it. The panel is driven by touches at its controls' places.
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "boardwindow.h"
#include "support/touch.h"

using namespace boardwindow;

namespace {

struct panelpaintfixture : fixture {
    void SetUp() override {
        build(1920, 1080);
        form->controller->formactivate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        settle();
    }
    // Every repaint asked for has reached the screen.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
    // The pixels where the screen differs from a fresh rendering of the window.
    QRegion stale() const {
        settle();
        const QImage shown =
            QApplication::primaryScreen()->grabWindow(form->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage fresh = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (shown.size() != fresh.size()) return QRegion(form->rect());
        QRegion differ;
        for (int y = 0; y < shown.height(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(fresh.constScanLine(y));
            for (int x = 0; x < shown.width();) {
                if (a[x] == b[x]) {
                    ++x;
                    continue;
                }
                const int from = x;
                while (x < shown.width() && a[x] != b[x]) ++x;
                differ += QRect(from, y, x - from, 1);
            }
        }
        return differ;
    }
    static std::string describe(const QRegion& r) {
        int pixels = 0;
        for (const QRect& part : r) pixels += part.width() * part.height();
        const QRect b = r.boundingRect();
        return std::to_string(pixels) + " pixels within " + std::to_string(b.x()) + "," + std::to_string(b.y()) + " " +
               std::to_string(b.width()) + "x" + std::to_string(b.height());
    }
    // A touch at the middle of a control of the panel, which must lie under that point.
    void tap(QWidget* control) {
        QWidget* under = touch::tap(control);
        ASSERT_TRUE(touch::within(under, control)) << control->objectName().toStdString();
    }
};

} // namespace

// The selection's sub-toolbar widens the panel, makes it taller and raises it; the pen brings
// it back. Neither step leaves a pixel out of place: not the wide panel's bottom row and right
// edge on the board, not a button of the moved group unpainted in the wide panel.
TEST_F(panelpaintfixture, selectionwidensthepanelandthepenshrinksitcleanly) {
    EXPECT_TRUE(stale().isEmpty()) << "at the start: " << describe(stale());
    const QRect narrow = panel->geometry();
    tap(panel->toolbut[4]);
    ASSERT_GT(panel->width(), narrow.width());
    ASSERT_GT(panel->height(), narrow.height());
    const QRect wide = panel->geometry();
    EXPECT_TRUE(stale().isEmpty()) << "the wide panel: " << describe(stale());
    screenshot(form.get(), "panelpaint-wide.png");
    tap(panel->toolbut[0]);
    ASSERT_EQ(panel->geometry(), narrow);
    EXPECT_TRUE(stale().isEmpty()) << "shrunk back: " << describe(stale());
    // Where the wide panel lay, the screen shows the board's own picture again.
    const QImage shown = QApplication::primaryScreen()->grabWindow(form->winId()).toImage();
    const QImage& paper = board::bitmaps.papier.image();
    const QRegion uncovered = QRegion(wide.adjusted(-1, -1, 1, 1) & form->rect()) - QRegion(narrow);
    int notboard = 0;
    for (const QRect& r : uncovered)
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                notboard += (shown.pixel(x, y) & 0xFFFFFF) !=
                            (paper.pixel(board->mapFrom(form.get(), QPoint(x, y))) & 0xFFFFFF);
    EXPECT_EQ(notboard, 0) << "pixels of the wide panel left on the board";
    screenshot(form.get(), "panelpaint-shrunk.png");
}

// Every other change of the panel's size, shape or place: the mathematics switch (narrower and
// wider top row), the panel near the right edge moved left for the selection and back, the
// collapse to its single button and the growth back (by the timer and by a touch), and a drag
// by its caption bar.
TEST_F(panelpaintfixture, everychangeofsizeshapeorplaceleavesthescreenwhole) {
    auto* c = form->controller.get();
    struct step {
        const char* what;
        std::function<void()> act;
    };
    const std::vector<step> steps = {
        {"mathematics tools off",
         [&] {
             services::config.nomathtools = true;
             c->setmode();
         }},
        {"mathematics tools on",
         [&] {
             services::config.nomathtools = false;
             c->setmode();
         }},
        {"dragged near the right edge",
         [&] {
             QWidget* grip = panel->justalabel[0];
             const QPoint from = grip->mapTo(form.get(), QPoint(10, 5));
             const QPoint to(1920 - panel->width() + from.x() - panel->x(), from.y() - 300);
             QTest::mousePress(form->windowHandle(), Qt::LeftButton, {}, from);
             QTest::mouseMove(form->windowHandle(), to);
             QTest::mouseRelease(form->windowHandle(), Qt::LeftButton, {}, to);
         }},
        {"selection at the right edge", [&] { tap(panel->toolbut[4]); }},
        {"pen at the right edge", [&] { tap(panel->toolbut[0]); }},
        {"collapsed to its button",
         [&] {
             c->hidetoolframe(false); // a press on the board
             settle();
             c->armbctimer();
             c->bctimertick();
         }},
        {"grown back by a touch", [&] { tap(panel->actbut); }},
        {"collapsed again",
         [&] {
             c->hidetoolframe(false);
             settle();
             c->armbctimer();
             c->bctimertick();
         }},
        {"grown back by the timer", [&] { c->bctimertick(); }},
    };
    for (const step& s : steps) {
        s.act();
        EXPECT_TRUE(stale().isEmpty()) << s.what << ": " << describe(stale());
    }
    EXPECT_EQ(panel->size(), QSize(684, 101));
    EXPECT_EQ(panel->x(), 1920 - 684) << "the drag reached the right edge";
}
