#include "mainwindow/geoform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "board/bitmaps.h"
#include "board/boardfont.h"
#include "board/input.h"
#include "board/polygons.h"
#include "board/pool.h"
#include "board/undo.h"
#include "controls/iconstore.h"
#include "controls/message.h"
#include "instruments/geo.h"
#include "instruments/geoedge.h"
#include "mainwindow/boardtyping.h"
#include "mainwindow/boardfileswiring.h"
#include "mainwindow/calculatorwiring.h"
#include "mainwindow/clockwiring.h"
#include "mainwindow/figures3dwiring.h"
#include "mainwindow/grapherwiring.h"
#include "mainwindow/statwiring.h"
#include "mainwindow/capture.h"
#include "mainwindow/clock.h"
#include "mainwindow/currentboard.h"
#include "mainwindow/fontwiring.h"
#include "mainwindow/linkform.h"
#include "mainwindow/recentcolours.h"
#include "mainwindow/textwiring.h"
#include "mainwindow/toolframe.h"
#include "mainwindow/toolwindowskeep.h"
#include "platform/blits.h"
#include "platform/loopwork.h"
#include "platform/windowroles.h"
#include "process/copylock.h"
#include "process/endsignals.h"
#include "services/fatal.h"
#include "services/files.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/hooks.h"
#include "services/kblink.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/settings.h"
#include "services/windowhelpers.h"

namespace mainwindow {

using services::putsetting;

boardview::boardview(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

namespace {

// The rows of a band laid at once where the visible board's ink is not laid yet: a small
// picture used again for each band, rather than a board-sized one made for the first frame.
constexpr int bandrows = 64;

// Paints the board's paper with its ink laid over it, band by band.
void paintunlaid(QPainter& p, const QRect& r) {
    QImage band(r.width(), std::min(bandrows, r.height()), QImage::Format_RGB32);
    if (band.isNull()) return;
    for (int top = r.top(); top <= r.bottom(); top += band.height()) {
        const int rows = std::min(band.height(), r.bottom() + 1 - top);
        board::composeinto(reinterpret_cast<std::uint32_t*>(band.bits()), band.bytesPerLine() / 4, r.left(), top,
                           r.width(), rows);
        p.drawImage(QPoint(r.left(), top), band, QRect(0, 0, r.width(), rows));
    }
}

} // namespace

void boardview::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRect r = event->rect();
    if (board::bitmaps.inkunlaid)
        paintunlaid(p, r);
    else
        p.drawImage(r.topLeft(), board::bitmaps.papier.image(), r);
    // The markers of a figure under construction: filled red circles.
    p.setPen(Qt::NoPen);
    p.setBrush(platform::qcolour(board::markercolour));
    for (const board::vertexmarker& m : board::punten) {
        const QRect box(m.left, m.top, m.width, m.height);
        if (m.visible && box.intersects(r)) p.drawEllipse(box);
    }
    // The rubber-band preview of a line or shape.
    const board::previewpicture& s = board::tools.shape;
    if (s.visible && s.surface.width() > 0) {
        const QRect box(s.left, s.top, s.surface.width(), s.surface.height());
        const QRect part = box.intersected(r);
        if (!part.isEmpty()) p.drawImage(part.topLeft(), s.surface.image(), part.translated(-box.topLeft()));
    }
}

namespace {

int shiftof(const QInputEvent* e) {
    int shift = 0;
    if (e->modifiers() & Qt::ShiftModifier) shift |= platform::shiftmask;
    if (e->modifiers() & Qt::ControlModifier) shift |= platform::ctrlmask;
    if (e->modifiers() & Qt::AltModifier) shift |= platform::altmask;
    return shift;
}

void sendmouse(const platform::mousehandler& h, QMouseEvent* e, int button, QPointF at) {
    if (h) h(button, shiftof(e), at.x(), at.y());
}

} // namespace

// Only the left button (pen and touch contacts arrive as it) reaches the board's handlers.
void boardview::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) sendmouse(mousedown, e, platform::leftbutton, e->position());
}

void boardview::mouseMoveEvent(QMouseEvent* e) {
    const int button = e->buttons() & Qt::LeftButton ? platform::leftbutton : 0;
    QPointF at = e->position();
    if (confined && button && at.x() != services::markermove) {
        // The pointer stays on the part of the board that shows.
        const QPointF g = mapToGlobal(at);
        const QPointF kept(std::clamp(g.x(), double(confinement.left()), double(confinement.right())),
                           std::clamp(g.y(), double(confinement.top()), double(confinement.bottom())));
        if (kept != g) {
            QCursor::setPos(kept.toPoint());
            at = mapFromGlobal(kept);
        }
    }
    sendmouse(mousemove, e, button, at);
}

void boardview::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) sendmouse(mouseup, e, platform::leftbutton, e->position());
}

void boardview::keyPressEvent(QKeyEvent* e) {
    int code = platform::keycodeof(e->key());
    if (code) {
        board::boardkeydown(code, shiftof(e));
        // A key the board swallowed (Alt+F4) goes no further.
        if (!code) {
            e->accept();
            return;
        }
    }
    typedcharacters(e);
    QWidget::keyPressEvent(e);
}

void boardview::keyReleaseEvent(QKeyEvent* e) {
    // Every key released on the board restarts the panel's collapse timer.
    if (auto* form = dynamic_cast<geoform*>(parentWidget()); form && form->controller) form->controller->armbctimer();
    QWidget::keyReleaseEvent(e);
}

void boardview::focusInEvent(QFocusEvent* e) { e->accept(); }

void boardview::focusOutEvent(QFocusEvent* e) { e->accept(); }

geoform::geoform() {
    name = "geoform";
    setWindowFlag(Qt::FramelessWindowHint);
    // The program's other windows belong to the board when no other window has the focus.
    platform::setmainwindow(this);
    papier = new boardview(this);
    Klok = new platform::Timer(this);
    Klok->name = "Klok";
    Klok->setinterval(5000);
    Klok->tick = [this] { kloktick(); };
    bel = new platform::Timer(this);
    bel->name = "bel";
    bel->setinterval(1);
    bel->tick = [this] { belltick(bel); };
    controller = std::make_unique<panelcontroller>(*this);
    input = std::make_unique<inputwiring>(*this);
    wiper = std::make_unique<wiperwiring>(*this);
    scrolling = std::make_unique<scrollwiring>(*this);
    selection = std::make_unique<selectionwiring>(*this);
    instrument = std::make_unique<instrumentwiring>(*this);
    compasses = std::make_unique<compasseswiring>(*this);
    cover = std::make_unique<coverwiring>(*this);
    pointers = std::make_unique<pointerwiring>(*this);
    capture = std::make_unique<capturewiring>(*this);
    installlinkform(this);
    fonts = std::make_unique<fontwiring>();
    colours = std::make_unique<colorwiring>(*this);
    installgraphers(this);
    installstatwindow(this);
    installfigures3d(this);
    installboardfiles(this);
    installcalculators(this);
    wireclock(this);
    installebook(this);
    installtextform(this);
    connection = std::make_unique<windowconnection>(*this);
    start = std::make_unique<startphases>(*this);
}

geoform::~geoform() {
    // The start-up's and the window's connections go first, then the wirings and the panel in
    // the reverse order of their making (as members), then the widgets with the window.
    start.reset();
    connection.reset();
}

void geoform::keeptoolsplace(int dx, int dy) {
    instrument->keepplace(dx, dy);
    compasses->keepplace(dx, dy);
}

void geoform::stop(int text) {
    // An end signal while the message stands ends the program as its OK does.
    exiting = true;
    process::markcopyending();
    process::endbegins();
    if (text) controls::showmessage(services::langtext(text), 0, "");
    services::restoresystem();
    process::dropcopylock();
    std::_Exit(0);
}

bool geoform::startup() {
    // The window thread's work between its returns to the loop, kept for a watcher that asks.
    if (!platform::watchloopworkifasked()) std::fprintf(stderr, "vimrano: the loop's figures cannot be kept\n");
    caption = services::titletext();
    setWindowTitle(QString::fromStdString(caption));
    if (!start->firstcopy()) return false;
    // An end signal is read by the event loop, which does not run during the start unless a
    // window waits for an answer: one that came meanwhile is looked for after every phase, and
    // last right before the window shows.
    using phase = void (startphases::*)();
    const auto run = [this](phase step) {
        (start.get()->*step)();
        abandonifsignalled();
    };
    abandonifsignalled();
    controls::holdbusy(startbusydelay);
    run(&startphases::screen);
    if (!start->foldersandlanguage()) stop(0);
    abandonifsignalled();
    for (phase step :
         {&startphases::settings, &startphases::panelpictures, &startphases::coverscreen, &startphases::makeboard,
          &startphases::readypanel, &startphases::lastboard, &startphases::greetings, &startphases::finish})
        run(step);
    // The window is made and its widgets polished before the last look, so that little more
    // than its mapping comes after it. From that look on the board shows: an end takes the exit
    // path.
    create();
    ensurePolished();
    abandonifsignalled();
    startupdone = true;
    controls::releasebusy();
    // The board's layers, the baseline of what the disk holds and the keyboard program once
    // the window shows.
    start->settlesoon();
    showFullScreen();
    // The panel shows with the board's first frame (painted once the event loop runs): the first
    // tap, however soon, meets the panel's buttons and not the bare board.
    controller->showpanelnow();
    raise();
    activateWindow();
    return true;
}

void geoform::abandonifsignalled() {
    if (process::takeendsignal()) abandonstart();
}

void geoform::abandonstart() {
    // The end is taken here: a signal's bound does not cut it short.
    process::endbegins();
    // The system asked for the end: a message of it (the settings that cannot be written) does
    // not wait for a press.
    services::lifecycle.endasked = true;
    // The teacher has not had the board yet: there is no drawing of this run to keep.
    exiting = true;
    start->abandon();
    services::restoresystem();
    services::endprogram(0);
}

void geoform::armklok(const std::string& command) {
    // A quit request, once made, is never replaced: the next tick ends the program.
    if (Klok->tag == "quit" && command != "quit") return;
    Klok->setenabled(false);
    Klok->setinterval(1);
    Klok->tag = command;
    Klok->setenabled(true);
}

bool geoform::ending() const { return exiting || Klok->tag == "quit"; }

void geoform::askquit() {
    process::markcopyending();
    setEnabled(false);
    controls::showbusy(true);
    armklok("quit");
}

void geoform::sessionend() {
    // The system is waiting and nobody may be there: from now on no message waits for a press.
    services::lifecycle.endasked = true;
    process::markcopyending();
    // A stop under way (its message waiting for OK) ends as it would after the message, its
    // board kept.
    if (services::fatalstopunderway) services::fatalend();
    if (exiting) {
        // The end is under way: a message of it is answered as its OK would, and the end goes on.
        controls::closemessages();
        return;
    }
    if (services::lifecycle.cleanupunderway) {
        services::restoresystem();
        services::endprogram(1);
    }
    if (!startupdone) abandonstart();
    // The board is not drawn again on its way out: disabled below, it would repaint whole in
    // the end's waits, and over a display reached through the network that is a full-screen
    // image sent and a moment of the bound gone. The busy indicator is a window of its own.
    setUpdatesEnabled(false);
    // Not by the timer: a tool window's own loop may hold it up, and the system is waiting.
    askquit();
    exitpath(true);
}

void geoform::kloktick() {
    board::trimundo(false);
    showclock(controller->panel);
    const QScreen* screen = QApplication::primaryScreen();
    const bool screenchanged = screen && (screen->size().width() != services::measures.screenpixelsx ||
                                          screen->size().height() != services::measures.screenpixelsy);
    if (Klok->tag == "quit" || screenchanged) {
        exitpath(Klok->tag == "quit");
        return;
    }
    if (Klok->tag == "focus") {
        Klok->tag.clear();
        Klok->setinterval(5000);
        services::safefocus(papier);
    }
    keeper.tick();
}

void geoform::displaylost() {
    // Nobody may be there to answer, and no window can show: a message goes to the error
    // channel, the busy indicator nowhere.
    services::lifecycle.endasked = true;
    services::lifecycle.displaygone = true;
    process::markcopyending();
    services::messages = {};
    // What is still on its way to the keyboard program is dropped, and a keyboard program this
    // run started is ended through its process.
    services::kbpending = {};
    // A stop under way (its message waiting for OK) ends as it would after the message, its
    // board kept.
    if (services::fatalstopunderway) services::fatalend();
    if (services::lifecycle.cleanupunderway) {
        // The clean-up met the lost display in a wait of its own. The exit path starts it only
        // once all is kept; the keyboard program this run started is still ended.
        services::kbendstarted();
        services::endprogram(startupdone && exiting ? 0 : 1);
    }
    // As an end signal during the start.
    if (!startupdone) abandonstart();
    // Also when the exit path had begun and met the lost display in a step's own loop: its
    // steps run again from the start, each keeps the same again.
    exiting = true;
    keepandend(true);
}

void geoform::exitpath(bool quit) {
    if (exiting) return;
    exiting = true;
    process::markcopyending();
    process::endbegins();
    keepandend(quit);
}

void geoform::keepandend(bool quit) {
    // However long the writes take, an end signal's bound does not cut them short.
    process::endbegins();
    Klok->setenabled(false);
    // Nothing of the end waits long on the keyboard program from here on.
    services::kbendbegins();
    // A board left before its layers were made is written as the paper it showed.
    if (start) start->boardlayers();
    if (board::host.dropselectionhook) board::host.dropselectionhook();
    // Nothing has been written yet: what the windows still hold goes into the store here.
    keepopentoolwindows();
    // "keyboardsize" keeps the size step last known until the keyboard program is asked, last.
    storewindowsettings();
    // A write of the running board or settings ends before the last ones replace them. One that
    // does not end in time (a folder that hangs) still owns those files: the end writes neither
    // over it, and stops with the disk message, the clean-end mark not written.
    if (!keeper.finish(keeper.endwait)) {
        endwaitmissed = true;
        services::diskfailure();
    }
    // The board first, then the settings with the clean-end mark: a clean end on the disk always
    // comes with the board of its run. A board that cannot be written stops here (the disk
    // message), and the next start counts the end as abnormal. A board the running writes have
    // already put on the disk as it is now is not written again.
    if (!keeper.boardondisk()) savecurrentboard();
    boardwritten = true;
    putsetting("abend", "0");
    services::savesettings();
    // Only now the keyboard program, with a short wait: the size step a running one reports
    // (the teacher's own choice through its size button, or the one it was given). None running
    // or answering says nothing of its size: a keyboard program ends by itself only after a
    // fault (a crash, a kill, a start that failed, the session's stop that reached it first),
    // and the size step last known stays for the next one.
    const int size = services::kbsize();
    if (size > 0) {
        const std::string before = services::getsetting("keyboardsize");
        putsetting("keyboardsize", size);
        if (services::getsetting("keyboardsize") != before) services::savesettings();
    }
    if (!quit) controls::showmessage(services::langtext(361), 0, "");
    services::restoresystem();
    services::endprogram(0);
}

void geoform::storewindowsettings() {
    putsetting("toolframe.x", controller->panelx);
    putsetting("nomini", controller->collapsemode);
    putsetting("toolframe.y", controller->panely);
    putsetting("geomode", instruments::setsquare.geomode);
    saverecentcolours();
    board::writeboardfont();
    putsetting("tha", instruments::rim.edgeoffset);
}

void geoform::keepatstop() {
    // Before the board showed, this run has drawn nothing: the board on the disk stays the last
    // run's, whatever the start has shown of it.
    if (!startupdone) return;
    // Nothing of the stop's end may wait for a window or a tick from here on.
    Klok->setenabled(false);
    // A running write ends first; one that does not end in time (or did not in the end's own
    // wait) still holds the files, and nothing is written over it.
    if (!keeper.finish(endwaitmissed ? std::chrono::milliseconds(0) : keeper.endwait)) {
        std::fputs("Vimrano: a write of the board was still under way; the board was not written again.\n", stderr);
        std::fflush(stderr);
        return;
    }
    // Memory that cannot be had for the picture fails its write, not the settings' after it.
    try {
        if (start) start->boardlayers();
        if (board::host.dropselectionhook) board::host.dropselectionhook();
        if (!boardwritten && !keeper.boardondisk()) {
            if (const int error = writecurrentboard())
                std::fprintf(stderr, "Vimrano: the board could not be written (error %d).\n", error);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Vimrano: the board could not be written (%s).\n", e.what());
    }
    // The settings as the window holds them; the abnormal-end count the start raised stays, as
    // this run did not end in order.
    try {
        storewindowsettings();
        int error = 0;
        services::writefile(services::settingspath(), services::settingsfiletext(), true, &error);
        if (error) std::fprintf(stderr, "Vimrano: the settings could not be written (error %d).\n", error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Vimrano: the settings could not be written (%s).\n", e.what());
    }
    std::fflush(stderr);
}

void geoform::statusarea(bool how) {
    if (how && !minimised) {
        minimised = true;
        showMinimized();
    } else if (!how && minimised) {
        minimised = false;
        showFullScreen();
        forceforegroundwindow(this);
        // Left by minimising from the digital book: the book comes back with the panel whole.
        if (reopenebook) {
            reopenebook = false;
            controller->togglepanel(false, false);
            controller->toolbutclick(16);
        }
    }
}

void geoform::comeforward() {
    // While the start is under way the start shows the board itself, once it is whole.
    if (!startupdone) return;
    if (minimised) {
        statusarea(false);
    } else if (isMinimized()) {
        // Minimised by the window manager or with the desktop shown: back to full screen.
        showFullScreen();
    }
    platform::bringforward(this);
}

void geoform::forceforegroundwindow(QWidget* w) {
    if (!w) return;
    w->show();
    w->raise();
    // Asking the window system to activate a window waits for the display's answer (the
    // toolkit syncs after it): a window that is active already is not asked again, as when its
    // own activation brings it here.
    if (!w->isActiveWindow()) w->activateWindow();
    services::safefocus(w);
}

void geoform::closeEvent(QCloseEvent* event) {
    // Whatever asks to close the window: the unload is cancelled and the quit path runs.
    event->ignore();
    askquit();
}

void geoform::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        // A minimised window keeps its full-screen flag beside the minimised one: it counts
        // as minimised, or the minimise request would undo itself at once.
        for (int twice = 0; twice < 2; ++twice) {
            const Qt::WindowStates state = windowState();
            if (!(state & Qt::WindowMinimized) && (state & (Qt::WindowFullScreen | Qt::WindowMaximized))) {
                statusarea(false);
                services::showtaskbar(false);
                armklok("focus");
            } else {
                services::showtaskbar(true);
            }
        }
    }
    platform::Form::changeEvent(event);
}

void geoform::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() == Qt::NoButton) statusarea(false);
    platform::Form::mouseMoveEvent(event);
}

} // namespace mainwindow
