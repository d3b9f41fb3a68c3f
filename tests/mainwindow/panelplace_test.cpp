// The control panel and the board's focus around the selection and the set square: the grown
// panel stays on the screen, the "never hide" mode keeps the panel while the set square is
// dragged, and the Delete key after select-all is one undo step, typing nothing.
#include <cmath>

#include <QApplication>

#include "boardwindow.h"
#include "board/undo.h"
#include "instruments/geo.h"
#include "mainwindow/instrumentwiring.h"

using namespace boardwindow;

namespace {

struct panelplacefixture : fixture {
    // The rectangle of a control in the main window's pixels.
    QRect inwindow(const QWidget* w) const {
        return QRect(form->mapFromGlobal(w->mapToGlobal(QPoint(0, 0))), w->size());
    }
    bool onscreen(const QWidget* w) const { return form->rect().contains(inwindow(w)); }
};

} // namespace

// At its default place the panel's bottom lies 2 % above the screen's: the cut-and-paste
// sub-toolbar makes it taller, and its lower row must still be on the screen; the panel goes
// back to its place when it is short again.
TEST_F(panelplacefixture, grownpanelstaysonthescreen) {
    build(1920, 1080);
    const QPoint home = panel->pos();
    ASSERT_EQ(home, QPoint(form->controller->panelx, form->controller->panely));
    form->controller->toolbutclick(4); // cut and paste
    ASSERT_TRUE(panel->bsubframe[1]->isVisible());
    for (QWidget* w : {static_cast<QWidget*>(panel), static_cast<QWidget*>(panel->but[8]),
                       static_cast<QWidget*>(panel->but[4]), static_cast<QWidget*>(panel->but[32])})
        EXPECT_TRUE(onscreen(w)) << w->objectName().toStdString() << " at " << inwindow(w).bottom() << " of "
                                 << form->height();
    EXPECT_EQ(panel->x(), home.x());
    EXPECT_EQ(inwindow(panel).bottom(), form->height() - 1) << "raised no more than needed";

    // Collapsed and grown back with the selection's sub-toolbar: still whole on the screen.
    form->controller->hidetoolframe(false);
    form->controller->armbctimer();
    form->controller->bctimertick();
    EXPECT_TRUE(panel->actbut->isVisible());
    form->controller->bctimertick();
    EXPECT_FALSE(panel->actbut->isVisible());
    EXPECT_TRUE(onscreen(panel));
    EXPECT_TRUE(onscreen(panel->but[32]));

    // The pen again: the short panel goes back to the place it was given.
    form->controller->toolbutclick(0);
    EXPECT_FALSE(panel->bsubframe[1]->isVisible());
    EXPECT_EQ(panel->pos(), home);
    EXPECT_EQ(form->controller->panely, home.y());

    // A panel dragged near the right edge stays whole when the top row widens for the selection.
    form->controller->panelx = 1920 - panel->width();
    panel->move(form->controller->panelx, 300);
    form->controller->panely = 300;
    form->controller->toolbutclick(4);
    EXPECT_TRUE(onscreen(panel)) << inwindow(panel).right();
    form->controller->toolbutclick(0);
}

// In the "never hide" mode nothing that the board or an instrument does puts the panel away:
// a drag of the set square by its move handle, as by its body, leaves it on the board, and
// the panel is still there after the collapse timer's ticks.
TEST_F(panelplacefixture, neverhidemodekeepsthepanelwhilethesetsquareisdragged) {
    build(1920, 1080);
    form->controller->cyclenomini();
    form->controller->cyclenomini();
    ASSERT_EQ(form->controller->collapsemode, 2);
    instruments::setsquare.georotation = 0;
    instruments::geoangle();
    instruments::setsquare.geomode = 0;
    form->controller->toolbutclick(2);
    ASSERT_TRUE(form->controller->instrumentshown);
    ASSERT_TRUE(panel->isVisible());
    QWidget* view = form->instrument->view();
    ASSERT_NE(view, nullptr);
    // The move handle (a third of the way along +u) and a point of the body.
    double hx, hy, bx, by;
    instruments::geoturn(400 + 400.0 / 3, 400, hx, hy);
    instruments::geoturn(400 + 400.0 / 2, 400 - 400.0 / 6, bx, by);
    struct grip {
        const char* what;
        QPoint at;
    };
    const grip grips[] = {
        {"move handle", QPoint(int(std::lround(hx)), int(std::lround(hy)))},
        {"body", QPoint(int(std::lround(bx)), int(std::lround(by)))},
    };
    for (const grip& g : grips) {
        for (QWidget* target : {view, board}) {
            SCOPED_TRACE(std::string(g.what) + (target == view ? " on the picture" : " through the board"));
            const QPoint at =
                target == view ? g.at : g.at + QPoint(instruments::setsquare.geoleft, instruments::setsquare.geotop);
            mouse(target, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
            EXPECT_TRUE(panel->isVisible()) << "at the press";
            mouse(target, QEvent::MouseMove, at + QPoint(-30, 20), Qt::NoButton, Qt::LeftButton);
            mouse(target, QEvent::MouseMove, at + QPoint(-60, 40), Qt::NoButton, Qt::LeftButton);
            EXPECT_TRUE(panel->isVisible()) << "while dragged";
            mouse(target, QEvent::MouseButtonRelease, at + QPoint(-60, 40), Qt::LeftButton, Qt::NoButton);
            EXPECT_TRUE(panel->isVisible()) << "at the release";
            QCoreApplication::processEvents();
            EXPECT_TRUE(panel->isVisible()) << "after the release";
            if (form->controller->bctimer->isActive()) form->controller->bctimertick();
            EXPECT_TRUE(panel->isVisible()) << "after the timer's tick";
            // Back where it was, for the next grip.
            instruments::drawgeo(instruments::setsquare.geoleft + 60, instruments::setsquare.geotop - 40, false);
        }
    }
}

// Ctrl+A and Delete cut the whole board away; the Delete key types nothing at the pointer,
// so Ctrl+Z at once brings the ink back without a move of the mouse.
TEST_F(panelplacefixture, ctrlzundoesselectallanddeleteatonce) {
    build(1920, 1080);
    form->activateWindow();
    QApplication::setActiveWindow(form.get());
    board->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), board);
    // A stroke to cut away.
    press(QPoint(500, 400));
    move(QPoint(600, 400));
    move(QPoint(700, 420));
    release(QPoint(700, 420));
    QCoreApplication::processEvents();
    ASSERT_TRUE(inkat(600, 400));
    board->setFocus();
    QCoreApplication::processEvents();

    key(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), board) << "after Ctrl+A";
    {
        // As the X server gives it: the Delete key carries the DEL control character as text.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : form.get();
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QString(QChar(0x7F)));
        QCoreApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier, QString(QChar(0x7F)));
        QCoreApplication::sendEvent(target, &up);
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(inkat(600, 400)) << "Delete cut the board's ink away";
    EXPECT_EQ(QApplication::focusWidget(), board) << "after Delete";
    QWidget* keys = QApplication::focusWidget() ? QApplication::focusWidget() : form.get();
    key(keys, Qt::Key_Z, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_TRUE(inkat(600, 400)) << "Ctrl+Z brought the ink back";
}
